#pragma once
// Sees a child's end on the event loop of the thread it lives in: a socket notifier on the pidfd
// reaps the child and emits finished(). It can also read standard output and error there and hand
// them on in chunks; every byte the child wrote before it ended comes before finished().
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
    };

    void setUp(Output output);
    // Reads up to limit bytes that are there now and emits them; false when the watcher is gone.
    bool readStream(Stream& stream, qint64 limit);
    void checkEnd();
    void stopNotifiers();

    Process* m_process = nullptr;
    std::unique_ptr<Process> m_owned;
    Stream m_streams[2];
    QSocketNotifier* m_endNotifier = nullptr;
    QTimer* m_endPoll = nullptr;
    bool m_finished = false;
    ProcessResult m_result;
};

} // namespace platform
