#pragma once
// One xorriso run on a disc device (a burn or an erase) on the event loop of the thread it lives in.
// Its output is handed on as it comes and kept (the last part of it) to name the reason of a
// failure; its end is seen from our own handle on the process. Stopping it stops xorriso's whole
// process group.
#include "DiscDevice.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace platform {

class ProcessWatcher;

class DiscJob : public QObject {
    Q_OBJECT
public:
    enum class State { NotStarted, Running, Done, Failed };

    explicit DiscJob(const DiscDevice& device, QObject* parent = nullptr);
    // A job still running is stopped.
    ~DiscJob() override;

    DiscDevice device() const { return m_device; }
    State state() const { return m_state; }
    bool isRunning() const { return m_state == State::Running; }
    bool isFinished() const { return m_state == State::Done || m_state == State::Failed; }
    bool succeeded() const { return m_state == State::Done; }
    // "none", "running", "done" or "failed".
    QString stateName() const;
    // Why the job failed; empty otherwise.
    QString errorText() const { return m_error; }
    // The last per cent reported; -1 before the first report.
    double percentDone() const { return m_percent; }
    // The arguments of the last run (after xorriso's leading ones), for the log.
    QStringList arguments() const { return m_arguments; }

    // Stops a running job; it then ends as failed with "Stopped by the user".
    void stop();
    // Runs a local event loop until the job ends (or timeoutMs passes); true when it ended.
    bool waitForFinished(int timeoutMs = -1);

signals:
    void outputReceived(const QByteArray& chunk);
    void progressChanged(double percent);
    void finished(bool success);

protected:
    // Starts xorriso with these arguments; false (and the job failed) when it cannot be started or
    // another run of this job has not ended.
    bool startRun(const QStringList& arguments);
    void failBeforeStart(const QString& error);

private:
    void onOutput(const QByteArray& chunk);
    void onFinished();

    DiscDevice m_device;
    State m_state = State::NotStarted;
    QString m_error;
    double m_percent = -1;
    QStringList m_arguments;
    QByteArray m_output;
    QByteArray m_pendingLine;
    bool m_stopped = false;
    std::unique_ptr<ProcessWatcher> m_watcher;
};

} // namespace platform
