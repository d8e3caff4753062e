#pragma once
// Keeps the children of ours that nobody waits for any more (a Process dropped while its child
// still runs, or handed over with detach()) and reaps them once they have ended, so that no zombie
// stays behind. It only ever waits on the pids it holds: other children of the program (QProcess's)
// keep their exit statuses.
#include <QList>

#include <mutex>
#include <sys/types.h>
#include <vector>

namespace platform {

class ChildReaper {
public:
    static ChildReaper& instance();

    // Takes over a started, not yet reaped child of ours; reaps it at once when it has ended.
    void adopt(pid_t pid);
    // Reaps the held children that have ended; returns how many it reaped.
    int reapFinished();

    int pendingCount() const;
    bool isPending(pid_t pid) const;
    QList<pid_t> pending() const;

    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;

private:
    ChildReaper() = default;
    mutable std::mutex m_lock;
    std::vector<pid_t> m_pids;
};

} // namespace platform
