#pragma once
// The end of a tool's whole process group. When a tool's lead process has ended, its own children
// (rsync's receiver and generator, killed as it was) may outlive it for a moment and go on writing
// into the destination: what is left of the group is killed, and the run goes on only once no
// process of the group lives. Nothing signals a group's end, so it looks again every 20 ms.
#include <QObject>
#include <QTimer>

#include <functional>

#include <sys/types.h>

class ToolGroupEnd : public QObject {
    Q_OBJECT
public:
    explicit ToolGroupEnd(QObject* parent = nullptr);

    // False when nothing of the group lives (done is not called: the caller goes on at once).
    // Otherwise kills what is left (through the rooted runner when the group is root's) and calls
    // done from the event loop once the whole group has gone.
    bool waitFor(pid_t group, bool rooted, std::function<void()> done);
    // A run that ends otherwise (stopped, torn down) no longer waits.
    void cancel();
    bool isWaiting() const { return m_group > 0; }

private:
    void check();

    QTimer m_poll;
    pid_t m_group = 0;
    std::function<void()> m_done;
};
