/*
 * Kills what remains of a process group, then polls on a timer until the group is gone and runs
 * the callback once.
 */
#include "ToolGroupEnd.h"

#include "IProcController.h"

#include "platform/ProcessTable.h"

#include <csignal>

namespace {
constexpr int kGroupPollMs = 20;
}

ToolGroupEnd::ToolGroupEnd(QObject* parent)
    : QObject(parent)
{
    m_poll.setInterval(kGroupPollMs);
    connect(&m_poll, &QTimer::timeout, this, &ToolGroupEnd::check);
}

bool ToolGroupEnd::waitFor(pid_t group, bool rooted, std::function<void()> done)
{
    cancel();
    // Group 0 must not reach kill, where it would mean the caller's own process group.
    if (group <= 0 || !platform::ProcessTable::isProcessGroupAlive(group))
        return false;
    if (rooted)
        IProcController::killRootedProcessGroup(group);
    else
        ::kill(-group, SIGKILL);
    m_group = group;
    m_done = std::move(done);
    m_poll.start();
    return true;
}

void ToolGroupEnd::cancel()
{
    m_poll.stop();
    m_group = 0;
    m_done = nullptr;
}

void ToolGroupEnd::check()
{
    if (platform::ProcessTable::isProcessGroupAlive(m_group))
        return;
    // Taken out before cancel clears it, and called last, so that the callback may start a new
    // wait.
    const std::function<void()> done = std::move(m_done);
    cancel();
    if (done)
        done();
}
