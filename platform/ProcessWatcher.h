#pragma once
// Sees a child's end on the event loop of the thread it lives in: a socket notifier on the pidfd
// reaps the child and emits finished(). It can also read standard output and error there and hand
// them on in chunks; every byte the child wrote before it ended comes before finished().
// Delivery never nests: while a chunk is handed on (while any slot of it runs, whatever that slot
// does, an event pass included) the watcher reads nothing and reports no end; it goes on once the
// slots have returned. So a receiver sees its output in order, one chunk at a time.
#include "ProcessResult.h"

#include <QByteArray>
#include <QObject>

#include <memory>

class QSocketNotifier;
class QTimer;

namespace platform {

class Process;

class ProcessWatcher : public QObject {
    Q_OBJECT
public:
    enum class Output {
        Read,       // read the pipes here and emit readyRead...() (makes them non-blocking)
        LeaveAlone, // the caller reads the pipes itself
    };

    // Watches a process that the caller owns and keeps alive as long as the watcher.
    explicit ProcessWatcher(Process* process, Output output = Output::Read, QObject* parent = nullptr);
    // Watches a process and owns it.
    explicit ProcessWatcher(std::unique_ptr<Process> process, Output output = Output::Read, QObject* parent = nullptr);
    ~ProcessWatcher() override;

    // True while this thread is inside a watcher's delivery: a chunk of output or the end is being
    // handed on and its slots run. An event pass made there would serve other tools' notifiers and
    // the program's timers under the tool's handler, so the program's event pump makes none.
    static bool isHandingOn();
    // Marks this thread as handing on a tool's output or end while it lives: for readers that hand
    // output on by another route (a reader thread's queued calls).
    class HandingOn {
    public:
        HandingOn();
        ~HandingOn();
        HandingOn(const HandingOn&) = delete;
        HandingOn& operator=(const HandingOn&) = delete;
    };

    Process* process() const { return m_process; }
    bool isFinished() const { return m_finished; }
    ProcessResult result() const { return m_result; }

signals:
    void readyReadStandardOutput(const QByteArray& chunk);
    void readyReadStandardError(const QByteArray& chunk);
    // Emitted once, after the child has been reaped. A receiver that wants to delete the watcher
    // uses deleteLater().
    void finished(const platform::ProcessResult& result);

private:
    struct Stream {
        int fd = -1;
        QSocketNotifier* notifier = nullptr;
        bool standardError = false;
        bool atEnd = false; // the pipe is closed or broken: nothing more to read
    };

    void setUp(Output output);
    // Reads up to limit bytes that are there now and emits them; false when the watcher is gone.
    bool readStream(Stream& stream, qint64 limit);
    void checkEnd();
    void stopNotifiers();
    // The stream notifiers follow the delivery: off while a chunk is handed on, else on while
    // their stream may still bring something.
    void setStreamNotifiers(bool enabled);

    Process* m_process = nullptr;
    std::unique_ptr<Process> m_owned;
    Stream m_streams[2];
    QSocketNotifier* m_endNotifier = nullptr;
    QTimer* m_endPoll = nullptr;
    bool m_finished = false;
    bool m_delivering = false; // a chunk is being handed on
    bool m_endPending = false; // the end was noticed while a chunk was handed on
    ProcessResult m_result;
};

} // namespace platform
