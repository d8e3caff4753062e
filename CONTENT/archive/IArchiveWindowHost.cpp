/*
 * Keeps one process-wide host pointer, which it does not own, with a do-nothing host as fallback.
 */
#include "IArchiveWindowHost.h"

namespace {

IArchiveWindowHost* g_host = nullptr;

} // namespace

IArchiveWindowHost::~IArchiveWindowHost() = default;

void IArchiveWindowHost::setShared(IArchiveWindowHost* host) { g_host = host; }

IArchiveWindowHost& IArchiveWindowHost::shared()
{
    static IArchiveWindowHost none;
    return g_host ? *g_host : none;
}
