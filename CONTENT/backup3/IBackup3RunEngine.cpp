/*
 * Keeps one process-wide engine pointer, which stays null until setShared installs one.
 */
#include "IBackup3RunEngine.h"

namespace {
IBackup3RunEngine* g_sharedEngine = nullptr;
}

IBackup3RunEngine* IBackup3RunEngine::shared()
{
    return g_sharedEngine;
}

void IBackup3RunEngine::setShared(IBackup3RunEngine* engine)
{
    g_sharedEngine = engine;
}
