/*
 * Keeps a list of child pids under one mutex and polls them with a waitpid() that does not block.
 * adopt() polls once and stores the pid only while the child still runs; reapFinished() polls the
 * whole list and drops what is gone. No thread or signal handler works here, so children are
 * reaped only during these calls.
 */
#include "ChildReaper.h"

#include <algorithm>
#include <cerrno>
#include <sys/wait.h>

namespace platform {

namespace {
// True when the child is gone: reaped now, or not ours to wait for any more.
bool reapIfEnded(pid_t pid, bool* reaped)
{
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            *reaped = true;
            return true;
        }
        if (r == 0)
            return false;
        if (errno == EINTR)
            continue;
        *reaped = false; // ECHILD: someone else reaped it
        return true;
    }
}
} // namespace

ChildReaper& ChildReaper::instance()
{
    static ChildReaper* reaper = new ChildReaper; // children may still be handed over at exit
    return *reaper;
}

void ChildReaper::adopt(pid_t pid)
{
    // waitpid() takes 0 and negative values as a process group or any child, which would consume
    // exit statuses that belong to others.
    if (pid <= 0)
        return;
    std::lock_guard guard(m_lock);
    if (std::find(m_pids.begin(), m_pids.end(), pid) != m_pids.end())
        return;
    bool reaped = false;
    if (!reapIfEnded(pid, &reaped))
        m_pids.push_back(pid);
}

int ChildReaper::reapFinished()
{
    std::lock_guard guard(m_lock);
    int count = 0;
    // A child reaped elsewhere leaves the list but is not counted: of three held pids, one ended,
    // one reaped elsewhere and one running, the count is 1 and one pid stays.
    auto gone = [&count](pid_t pid) {
        bool reaped = false;
        if (!reapIfEnded(pid, &reaped))
            return false;
        if (reaped)
            ++count;
        return true;
    };
    m_pids.erase(std::remove_if(m_pids.begin(), m_pids.end(), gone), m_pids.end());
    return count;
}

int ChildReaper::pendingCount() const
{
    std::lock_guard guard(m_lock);
    return int(m_pids.size());
}

bool ChildReaper::isPending(pid_t pid) const
{
    std::lock_guard guard(m_lock);
    return std::find(m_pids.begin(), m_pids.end(), pid) != m_pids.end();
}

QList<pid_t> ChildReaper::pending() const
{
    std::lock_guard guard(m_lock);
    return QList<pid_t>(m_pids.begin(), m_pids.end());
}

} // namespace platform
