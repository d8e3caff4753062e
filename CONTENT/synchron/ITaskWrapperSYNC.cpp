/*
 * Starts one command through the platform's process runner and passes on its output and its end.
 * startProcess makes the process and a watcher whose signals drive the rest: chunks go to the
 * controller, and the end leads through onFinished to stopProcess. terminateProcess reaches the
 * same stopProcess directly. Two flags tie these paths together: one cuts off the output after a
 * stop, the other lets the finish be told once.
 */
#include "ITaskWrapperSYNC.h"

#include "IProject.h"

#include "ProcessRunner.h"

#include <QTimer>

ITaskWrapperSYNC::ITaskWrapperSYNC(ITaskWrapperController* controller, const QStringList& arguments,
                                   qint64 taskToolCode, qint64 generalTaskCode, QObject* parent)
    : QObject(parent)
    , controller(controller)
    , arguments(arguments)
    , m_taskToolCode(taskToolCode)
    , m_generalTaskCode(generalTaskCode)
{
}

ITaskWrapperSYNC::~ITaskWrapperSYNC()
{
    // The watcher works on the raw pointer of the process, so it goes first, while task still
    // keeps the process alive.
    delete _watcher;
    _watcher = nullptr;
    if (task && !task->isReaped())
        task->stop(1000);
    if (_project)
        _project->setWorkingProcess({});
}

bool ITaskWrapperSYNC::startProcess()
{
    if (controller)
        controller->processStarted();
    m_terminateByUser = false;
    // task stays set after the tool has ended, so one object starts one tool and a second call
    // answers false.
    if (arguments.isEmpty() || task)
        return false;
    platform::ProcessRequest procRequest(arguments.first(), arguments.mid(1));
    procRequest.outputMode = platform::ProcessRequest::OutputMode::Separate;
    std::unique_ptr<platform::Process> process = platform::ProcessRunner::start(procRequest);
    if (!process)
        return false;
    task = std::shared_ptr<platform::Process>(std::move(process));
    if (_project)
        _project->setWorkingProcess(task);
    m_taskStoped = true;
    m_stopProcessFlag = false;
    _watcher = new platform::ProcessWatcher(task.get(), platform::ProcessWatcher::Output::Read, this);
    // Bytes, not text: a chunk may end inside a character, whose rest comes with the next chunk.
    connect(_watcher, &platform::ProcessWatcher::readyReadStandardOutput, this, [this](const QByteArray& chunk) {
        if (controller && !m_stopProcessFlag)
            controller->appendOutputFromTaskToolStdErrorGeneralTaskCode(chunk, 0, false, m_generalTaskCode);
    });
    connect(_watcher, &platform::ProcessWatcher::readyReadStandardError, this, [this](const QByteArray& chunk) {
        if (controller && !m_stopProcessFlag)
            controller->appendOutputFromTaskToolStdErrorGeneralTaskCode(chunk, m_taskToolCode, true,
                                                                         m_generalTaskCode);
    });
    connect(_watcher, &platform::ProcessWatcher::finished, this, &ITaskWrapperSYNC::onFinished);
    return true;
}

void ITaskWrapperSYNC::onFinished(const platform::ProcessResult&)
{
    if (m_stopProcessFlag)
        return;
    // The tool has ended and all it wrote is read: the pass closes in the next turn of the event loop.
    QTimer::singleShot(0, this, [this] { stopProcess(); });
}

bool ITaskWrapperSYNC::isRunning() const
{
    return task && !task->isReaped();
}

int ITaskWrapperSYNC::terminationStatus(int number) const
{
    if (number != 1 || !task || !task->isReaped())
        return 0;
    const platform::ProcessResult result = task->result();
    // exitCode counts only after a normal exit. A tool ended by a signal gives 0, the same as
    // success, so result() is what tells them apart.
    return result.exitedNormally() ? result.exitCode : 0;
}

bool ITaskWrapperSYNC::hasEnded() const
{
    return task && task->isReaped();
}

platform::ProcessResult ITaskWrapperSYNC::result() const
{
    return hasEnded() ? task->result() : platform::ProcessResult();
}

qint64 ITaskWrapperSYNC::processId() const
{
    return task ? qint64(task->pid()) : 0;
}

void ITaskWrapperSYNC::stopProcess()
{
    // Raised before the controller is called, so chunks that arrive from now on are dropped, even
    // during that call.
    m_stopProcessFlag = true;
    if (_finishedTold)
        return;
    // Set before the call, so a controller that calls terminateProcess from processFinished is not
    // told twice.
    _finishedTold = true;
    if (controller)
        controller->processFinished();
}

bool ITaskWrapperSYNC::terminateProcess()
{
    if (task && !task->isReaped()) {
        if (_project)
            _project->killProcInSystem();
        else
            task->terminate();
    }
    stopProcess();
    return true;
}
