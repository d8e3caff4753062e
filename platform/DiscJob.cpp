/*
 * Runs xorriso for a disc job, one process at a time, and reports through signals. startRun()
 * clears the previous run's results, starts the process and connects its watcher; onOutput() then
 * keeps the tail of the output and extracts progress, and onFinished() settles state and error
 * before emitting finished(). A job that is done or failed can be started again. stop() only asks
 * the process to end, and the outcome still arrives through onFinished().
 */
#include "DiscJob.h"

#include "ProcessRunner.h"
#include "Xorriso.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace platform {

namespace {
// Enough of the tail of xorriso's output to find the message that says why it failed.
constexpr qsizetype KeptOutput = 256 * 1024;
} // namespace

DiscJob::DiscJob(const DiscDevice& device, QObject* parent)
    : QObject(parent)
    , m_device(device)
{
}

DiscJob::~DiscJob()
{
    // A process still running when the job goes away is told to stop here, while the watcher that
    // holds it still exists.
    if (m_watcher && !m_watcher->isFinished() && m_watcher->process())
        m_watcher->process()->stop(2000);
}

QString DiscJob::stateName() const
{
    switch (m_state) {
    case State::NotStarted: return QStringLiteral("none");
    case State::Running: return QStringLiteral("running");
    case State::Done: return QStringLiteral("done");
    case State::Failed: return QStringLiteral("failed");
    }
    return QString();
}

// State and error are set before the signal, so a slot can read them. The signal comes from inside
// the starting call.
void DiscJob::failBeforeStart(const QString& error)
{
    m_state = State::Failed;
    m_error = error;
    emit finished(false);
}

bool DiscJob::startRun(const QStringList& arguments)
{
    // Refuses without emitting finished() or touching any field, so the run in progress keeps its
    // output and state.
    if (m_state == State::Running)
        return false;
    m_arguments = arguments;
    m_output.clear();
    m_pendingLine.clear();
    m_error.clear();
    m_percent = -1;
    m_stopped = false;
    // Destroying the old watcher also cuts its connections, so it cannot signal into the new run.
    m_watcher.reset();
    if (!m_device.isValid()) {
        failBeforeStart(QStringLiteral("No device"));
        return false;
    }
    Process::StartError startError;
    std::unique_ptr<Process> process = ProcessRunner::start(Xorriso::procRequest(arguments), &startError);
    if (!process) {
        failBeforeStart(startError.text);
        return false;
    }
    m_state = State::Running;
    m_watcher = std::make_unique<ProcessWatcher>(std::move(process));
    connect(m_watcher.get(), &ProcessWatcher::readyReadStandardOutput, this, &DiscJob::onOutput);
    connect(m_watcher.get(), &ProcessWatcher::finished, this, &DiscJob::onFinished);
    return true;
}

void DiscJob::onOutput(const QByteArray& chunk)
{
    m_output.append(chunk);
    if (m_output.size() > KeptOutput)
        m_output.remove(0, m_output.size() - KeptOutput);

    // Progress is read here line by line; the lines themselves are the caller's to show.
    m_pendingLine.append(chunk);
    // A chunk may end in mid-line. From "abc\rde" the line "abc" is examined and "de" waits for
    // the next chunk. A carriage return counts as a line end because progress output can rewrite
    // its line in place.
    qsizetype start = 0;
    for (;;) {
        qsizetype end = -1;
        for (qsizetype i = start; i < m_pendingLine.size(); ++i) {
            if (m_pendingLine[i] == '\n' || m_pendingLine[i] == '\r') {
                end = i;
                break;
            }
        }
        if (end < 0)
            break;
        if (const auto percent = Xorriso::progressFromLine(m_pendingLine.mid(start, end - start))) {
            m_percent = *percent;
            emit progressChanged(m_percent);
        }
        start = end + 1;
    }
    m_pendingLine.remove(0, start);
    // Drops an unfinished line longer than 4096 bytes, which bounds the buffer and the rescan on
    // each chunk.
    if (m_pendingLine.size() > 4096)
        m_pendingLine.clear();
    emit outputReceived(chunk);
}

void DiscJob::onFinished()
{
    const ProcessResult result = m_watcher->result();
    // A job that completed before the stop reached it has done its work.
    if (result.success()) {
        m_state = State::Done;
        m_percent = 100;
        emit progressChanged(m_percent);
    } else if (m_stopped) {
        m_state = State::Failed;
        m_error = QStringLiteral("Stopped by the user");
    } else {
        // xorriso's own message is preferred; the process result is described only when no message
        // is found in the kept output.
        m_state = State::Failed;
        m_error = Xorriso::lastProblem(m_output);
        if (m_error.isEmpty())
            m_error = QStringLiteral("xorriso: ") + result.describe();
    }
    emit finished(m_state == State::Done);
}

void DiscJob::stop()
{
    if (m_state != State::Running || !m_watcher || !m_watcher->process())
        return;
    // Set before the signal is sent, so that onFinished() can tell a requested stop from a
    // failure.
    m_stopped = true;
    // SIGTERM lets xorriso release the drive; the group kill follows only when it does not end.
    m_watcher->process()->terminate();
    QPointer<DiscJob> self(this);
    // With this as context object, the call is dropped when the job is destroyed within the 5
    // seconds.
    QTimer::singleShot(5000, this, [self] {
        if (self && self->isRunning() && self->m_watcher && self->m_watcher->process())
            self->m_watcher->process()->kill();
    });
}

bool DiscJob::waitForFinished(int timeoutMs)
{
    if (m_state != State::Running)
        return isFinished();
    // The nested loop keeps handling events, so other slots of the program can run before this
    // call returns.
    QEventLoop loop;
    connect(this, &DiscJob::finished, &loop, &QEventLoop::quit);
    QTimer timer;
    // A negative timeout starts no timer and waits until the job ends. When the time runs out only
    // the waiting stops; the job carries on.
    if (timeoutMs >= 0) {
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
    }
    if (m_state == State::Running)
        loop.exec();
    return isFinished();
}

} // namespace platform
