#pragma once
// A progress panel without its window: it starts a disc job, runs modally (a local event loop) until
// the job ends and the delegate ends the modal run, and tells its view what the job reports: the
// per cent done and, with verbose progress, xorriso's own messages line by line.
#include "IUTF8Tool.h"
#include "platform/DiscJob.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class DiscProgressPanel : public QObject {
    Q_OBJECT
public:
    // What a modal run answers.
    static constexpr int kModalSucceeded = 1;
    static constexpr int kModalFailed = 0;
    static constexpr int kModalAborted = -1;

    explicit DiscProgressPanel(QObject* parent = nullptr);
    ~DiscProgressPanel() override;

    void setDescription(const QString& text);
    QString description() const { return m_description; }
    void setVerboseProgressStatus(bool verbose) { m_verbose = verbose; }
    bool verboseProgressStatus() const { return m_verbose; }

    QString statusText() const { return m_status; }
    double percent() const { return m_percent; }
    bool isRunning() const { return m_running; }
    platform::DiscJob* job() const { return m_job; }

    // The stop button: the job is stopped and ends as failed.
    void stop();
    // End the modal run (the delegate calls one of them when the job has ended).
    void abortModal();
    void stopModalWithCode(int code);
    // Hides the view.
    void orderOut();

signals:
    void descriptionChanged(const QString& text);
    void statusChanged(const QString& text);
    void progressChanged(double percent);
    void started();
    void ended();
    void closeRequested();

protected:
    // Runs the job: start starts it, jobEnded is called once it ended (the delegate's answer).
    // Answers the code the modal run was stopped with (-1 when aborted).
    int runModal(platform::DiscJob* job, const std::function<bool()>& start, const std::function<void()>& jobEnded);

private:
    void onOutput(const QByteArray& chunk);
    void setStatus(const QString& text);

    QString m_description;
    QString m_status;
    double m_percent = -1;
    bool m_verbose = false;
    bool m_running = false;
    bool m_modalDone = false;
    int m_code = 0;
    QPointer<platform::DiscJob> m_job;
    IUTF8Tool m_splitter;
    std::vector<char> m_work;
    std::vector<char> m_block;
};
