/*
 * Drives a disc job through one modal run and turns its signals into the panel's own. runModal
 * hooks up the job's output, progress and end, starts it and waits in a local event loop; onOutput
 * cuts the output into lines, and setStatus passes on only text that changes the status. The code
 * runModal returns comes from abortModal or stopModalWithCode. These only store it and do not end
 * the wait, so when neither was called by the time jobEnded returns, the job's success decides.
 */
#include "DiscProgressPanel.h"

#include "QVFormat.h"
#include "platform/DiscJob.h"
#include "platform/Xorriso.h"

#include <QEventLoop>

#include <cstring>

namespace {
constexpr qint64 kWorkBufferSize = 4096;
} // namespace

DiscProgressPanel::DiscProgressPanel(QObject* parent)
    : QObject(parent)
    , m_work(kWorkBufferSize)
{
    // The splitter works in this memory through a raw pointer, so m_work must not be resized
    // afterwards.
    m_splitter.setWorkBuffer(m_work.data(), kWorkBufferSize);
}

DiscProgressPanel::~DiscProgressPanel()
{
    emit closeRequested();
}

void DiscProgressPanel::setDescription(const QString& text)
{
    m_description = text;
    emit descriptionChanged(text);
}

void DiscProgressPanel::setStatus(const QString& text)
{
    if (text.isEmpty() || text == m_status)
        return;
    m_status = text;
    emit statusChanged(text);
}

void DiscProgressPanel::onOutput(const QByteArray& chunk)
{
    // The splitter wants each block ended by a NUL behind its last byte.
    m_block.assign(chunk.constData(), chunk.constData() + chunk.size());
    m_block.push_back('\0');
    m_splitter.setSrcBuffer(m_block.data(), chunk.size());
    while (m_splitter.getNextLine()) {
        const QByteArray line(m_splitter.workBuffer());
        if (m_verbose)
            setStatus(platform::Xorriso::messageText(line));
    }
}

int DiscProgressPanel::runModal(platform::DiscJob* job, const std::function<bool()>& start,
                                const std::function<void()>& jobEnded)
{
    m_job = job;
    m_running = true;
    m_modalDone = false;
    m_code = 0;
    m_percent = -1;
    m_splitter.reset();
    emit started();

    const QMetaObject::Connection output = connect(job, &platform::DiscJob::outputReceived, this, &DiscProgressPanel::onOutput);
    const QMetaObject::Connection progress = connect(job, &platform::DiscJob::progressChanged, this, [this](double value) {
        m_percent = value;
        if (!m_verbose)
            setStatus(QVFormat(QVLocalized("%.1f%% done"), value));
        emit progressChanged(value);
    });
    bool jobDone = false;
    const QMetaObject::Connection finished = connect(job, &platform::DiscJob::finished, this, [&jobDone] { jobDone = true; });

    start();
    // A job that ends inside start() has already set jobDone; entering the loop then would wait
    // for a finished signal that is past.
    if (!jobDone) {
        // The burn's window waits for the user and for the job: never inside a tool's output or end
        // (an archive step that ends with a burn ends on a turn of its own).
        QEventLoop loop;
        const QMetaObject::Connection quit = connect(job, &platform::DiscJob::finished, &loop, &QEventLoop::quit);
        loop.exec();
        disconnect(quit);
    }
    // The finished handler refers to the local jobDone, so its connection must not outlive this
    // call.
    disconnect(output);
    disconnect(progress);
    disconnect(finished);

    if (m_splitter.getLastLine() && m_verbose)
        setStatus(platform::Xorriso::messageText(QByteArray(m_splitter.workBuffer())));
    if (job->succeeded()) {
        m_percent = 100;
        emit progressChanged(100);
    }
    // Cleared before jobEnded, so a delegate that asks isRunning() there already gets NO.
    m_running = false;
    jobEnded();
    // Without a delegate that ends the run, the job's own end ends it.
    if (!m_modalDone)
        stopModalWithCode(job->succeeded() ? kModalSucceeded : kModalFailed);
    emit ended();
    return m_code;
}

void DiscProgressPanel::stop()
{
    if (m_job && m_job->isRunning())
        m_job->stop();
}

void DiscProgressPanel::abortModal()
{
    m_modalDone = true;
    m_code = kModalAborted;
}

void DiscProgressPanel::stopModalWithCode(int code)
{
    m_modalDone = true;
    m_code = code;
}

void DiscProgressPanel::orderOut()
{
    emit closeRequested();
}
