/*
 * Shares one prompter through an atomic pointer without owning it, so whoever installs it must
 * keep it alive while installed.
 */
#include "IBackup3DiskImagePrompter.h"

#include <atomic>

namespace {
std::atomic<IBackup3DiskImagePrompter*> g_prompter{nullptr};
}

IBackup3DiskImagePrompter::~IBackup3DiskImagePrompter() = default;

void IBackup3DiskImagePrompter::setShared(IBackup3DiskImagePrompter* prompter)
{
    g_prompter.store(prompter);
}

IBackup3DiskImagePrompter* IBackup3DiskImagePrompter::shared()
{
    return g_prompter.load();
}
