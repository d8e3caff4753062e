/*
 * Carries one run from the project's settings to its finished card. start() picks the clone or the
 * synchronisation path by the card's type; both write the program file before runProc() launches
 * the tool, because that file's path is the tool's first argument. From then on events drive the
 * run: readChunk() splits the output into lines, processLine() acts on them by prefix, and
 * outputEnded() judges the result. The process card is the shared state, since marks left by one
 * line decide whether later lines count and how the end is reported. Handling a line can turn the
 * event loop, so the output methods guard against re-entry.
 */
#include "IQVProc.h"

#include "IProcController.h"
#include "ISynchron.h"
#include "ISynchronProcController.h"
#include "MessageOptions.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "QVProcProgram.h"

#include "platform/Bundle.h"
#include "platform/Process.h"
#include "platform/ProcessWatcher.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace {

// Unlike the other tags, this one is longer than four bytes and has no "::", so its value is cut
// by the tag's own length and not by textAfterTag().
constexpr const char* kPidTag = "zi_duvi_pid";
// Output lines this long are cut; the run tool never writes one.
constexpr qsizetype kMaxLine = 5999;

// The tag must stand at the first byte and match in case; a tag further inside a line does not
// count.
bool hasTag(const QByteArray& line, const char* tag)
{
    return line.startsWith(tag);
}

// Relies on tags of two letters and "::", four bytes in all: "pi::42.5" gives "42.5". A line
// shorter than that gives an empty text.
QByteArray textAfterTag(const QByteArray& line)
{
    return line.mid(4);
}

} // namespace

// When start() fails, the runner is destroyed on return, and its destructor removes a program file
// that was already written.
std::unique_ptr<IQVProc> IQVProc::startProjectWithController(ISynchron* project, IProcController* controller)
{
    if (!project || !controller)
        return nullptr;
    QVFullLog(QStringLiteral("startFunc startProject:"));
    auto runner = std::make_unique<IQVProc>(project, controller);
    if (!runner->start())
        return nullptr;
    return runner;
}

std::unique_ptr<IQVProcRun> QVProcStarter::startProjectWithController(ISynchron* project,
                                                                      ISynchronProcController* controller)
{
    return IQVProc::startProjectWithController(project, controller);
}

IQVProc::IQVProc(ISynchron* project, IProcController* controller, QObject* parent)
    : QObject(parent)
    , _project(project)
    , _controller(controller)
{
}

// The watcher has no parent, so it is deleted by hand. That happens in the body, before the
// members are destroyed, because it was built on the raw pointer that m_sharedProcess keeps alive.
// The program file is still named here only if outputEnded() did not get to remove it.
IQVProc::~IQVProc()
{
    delete m_watcher;
    if (!m_programFile.isEmpty())
        QFile::remove(m_programFile);
}

IProcessCard* IQVProc::card() const
{
    return _project ? _project->card() : nullptr;
}

// An empty answer is how a missing or non-executable tool is reported; runProc() turns it into a
// tool start error on the card.
QString IQVProc::qvProcPath() const
{
    const QString path = m_toolPath.isEmpty()
        ? platform::Bundle::main().resourcePath() + QStringLiteral("/zi_duvi")
        : m_toolPath;
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable() ? path : QString();
}

QString IQVProc::programTemplateForKey(const QString& name) const
{
    return QVProcProgram::programTemplateForKey(name);
}

// The card's type is the reverse of the project's kind: ISynchron::setSynchronType() gives a clone
// project (kind 1) card type 0 and a synchronisation (kind 0) type 1. Other types start nothing.
bool IQVProc::start()
{
    if (!_project)
        return false;
    if (card()->type() == 0)
        return startClone(_project);
    if (card()->type() == 1)
        return startSync(_project);
    return false;
}

// Builds the JSON program from the template chosen by the card, writes it to a file and keeps the
// file's path and the extra arguments in members for runProc(). Each failure sends a message and
// returns before anything is launched.
bool IQVProc::makeProgramFile(ISynchron* project)
{
    // The run controller's marks for a new run, and the program name for the card.
    IProcessCard& c = *project->card();
    c.set(errorClear);
    c.set(reasonClear);
    c.set(phaseWorking);
    c.set(stateRunning);
    m_programName = QVProcProgram::templateNameForCard(c);
    const QString text = programTemplateForKey(m_programName);
    // A card without a matching template name and a name without template text end the same way,
    // before any parsing.
    if (m_programName.isEmpty() || text.isEmpty()) {
        project->processMessageOptionsSender(
            QVFormat(QStringLiteral("Program template \"%@\" not found."), m_programName), kOptRunLogWindowNow, this);
        return false;
    }
    CJSONPtr program = QVProcProgram::programFromTemplate(text);
    CJSONPtr startParams(cJSON_CreateObject());
    if (!program) {
        project->processMessageOptionsSender(
            QVFormat(QStringLiteral("Program template \"%@\" not found."), m_programName), kOptRunLogWindowNow, this);
        return false;
    }
    QVProcProgram::Inputs inputs;
    // The resources are looked for beside the tool, so a path set by setQVProcPath() moves both:
    // "/x/res/zi_duvi" gives "/x/res".
    inputs.resourcesPath = QFileInfo(qvProcPath()).absolutePath();
    // The extra input depends on the program: a synchronisation gets the option list, and other
    // programs get the system excludes file, except kCloneASR, which gets neither.
    if (m_programName == QLatin1String(QVProcProgram::kSynchronize))
        inputs.syncOptions = ISynchronProcController::syncOptionsForProject(project, true);
    else if (m_programName != QLatin1String(QVProcProgram::kCloneASR))
        inputs.cloneSystemExcludes = QVProcProgram::cloneSystemExcludesFile(*project, QStringLiteral("clone_system_excludes"));
    // Has to run before the program is written and before the start arguments are read below,
    // since both objects are handed over here to be filled.
    QVProcProgram::initParamsForProject(project, m_programName, program.get(), startParams.get(), inputs);
    QString error;
    m_programFile = QVProcProgram::writeProgramFile(program.get(), m_programName, &error);
    QVFullLog(QStringLiteral("program writeToFile: tmpFileName"));
    // An empty path is the sign that writing failed; the reason is then in error.
    if (m_programFile.isEmpty()) {
        project->processMessageOptionsSender(error, kOptRunLogWindowNow, this);
        return false;
    }
    m_startParams = QVProcProgram::startArguments(startParams.get());
    return true;
}

// A clone is launched with administrator rights whatever the project's own setting, hence the
// fixed true passed to runProc().
bool IQVProc::startClone(ISynchron* project)
{
    QVFullLog(QStringLiteral("startFunc - (BOOL) startClone: (IProject*) project"));
    if (!makeProgramFile(project))
        return false;
    QVFullLog(QStringLiteral("_controller QVProcStartInfoToLog: _project"));
    if (_controller)
        _controller->QVProcStartInfoToLog(project);
    QVFullLog(QStringLiteral("startFunc run ProcWithRoot: [self qvProcPath] programFilePath: tmpFileName"));
    if (!runProc(qvProcPath(), m_programFile, m_startParams, true))
        return false;
    QVFullLog(QStringLiteral("start output processing..."));
    return true;
}

// Differs from a clone in two ways: the rights follow the project's setting, and the controller is
// told which process is running.
bool IQVProc::startSync(ISynchron* project)
{
    if (!makeProgramFile(project))
        return false;
    if (_controller)
        _controller->QVProcStartInfoToLog(project);
    if (!runProc(qvProcPath(), m_programFile, m_startParams, project->isUseAdminPrivilegesForPass(-1)))
        return false;
    // Must follow runProc(), which sets m_sharedProcess; its success means the handle is there to
    // be read. The pid comes from that handle and so does not wait for the tool's first output
    // line, which fills _processID.
    if (_controller) {
        _controller->setProject(project);
        ExecutiveProcess executive;
        executive.pid = quint64(m_sharedProcess->pid());
        executive.pname = QStringLiteral("zi_duvi");
        _controller->setExecutiveProcess(executive);
    }
    return true;
}

// Launches the tool and connects its output. On failure the card gets the finished state, the
// reason "terminated by errors" and an error mark that tells the cause, and no watcher is made, so
// outputEnded() does not run for such a start.
bool IQVProc::runProc(const QString& toolPath, const QString& programFile, const QStringList& startParams,
                      bool withRoot)
{
    IProcessCard& c = *card();
    c.set(stateRunning);
    // The program file comes first, the start parameters after it.
    const QStringList arguments = QStringList{programFile} + startParams;
    std::unique_ptr<platform::Process> process;
    if (toolPath.isEmpty()) {
        c.add(errorToolStart);
        c.add(stateFinished);
        c.set(reasonTerminatedByErrors);
        return false;
    }
    if (withRoot) {
        bool started = false;
        process = IProcController::runRootedToolWithArgsArray(QStringList{toolPath} + arguments, true, &started);
        if (!process) {
            // Read directly after the failed call, because the reason is kept apart from the
            // returned handle. A failed execution counts as a tool start error; whatever else
            // stopped the start is put down to authorization.
            if (IProcController::runRootedToolTerminationReason() == kRootedToolReasonExecuteFailed) {
                c.add(errorToolStart);
            } else {
                c.add(errorAuthorization);
            }
            c.set(reasonTerminatedByErrors);
            c.add(stateFinished);
            return false;
        }
    } else {
        platform::ProcessRequest procRequest(toolPath, arguments);
        // The watcher's signal connected below carries standard output, so error output has to be
        // merged into it to reach processLine().
        procRequest.outputMode = platform::ProcessRequest::OutputMode::Merged;
        process = platform::Process::start(procRequest);
        if (!process) {
            c.add(errorToolStart);
            c.add(stateFinished);
            c.set(reasonTerminatedByErrors);
            return false;
        }
    }
    m_sharedProcess = std::move(process);
    // The project gets the handle too, because terminate() stops the tool through the project's
    // killProcInSystem().
    _project->setWorkingProcess(m_sharedProcess);
    c.set(errorClear);
    c.set(stateRunning);
    // Read on the main thread as the output comes; the end comes once all of it was read.
    m_watcher = new platform::ProcessWatcher(m_sharedProcess.get(), platform::ProcessWatcher::Output::Read);
    connect(m_watcher, &platform::ProcessWatcher::readyReadStandardOutput, this, &IQVProc::readChunk);
    connect(m_watcher, &platform::ProcessWatcher::finished, this, &IQVProc::outputEnded);
    return true;
}

// Chunks can break anywhere, so bytes without a line end wait in m_pending. For example, "pi::4"
// followed by "2\npi" handles the line "pi::42" and leaves "pi" waiting.
void IQVProc::readChunk(const QByteArray& chunk)
{
    m_pending.append(chunk);
    // A line's handling may turn the event loop (the destination's correction does): output that
    // comes meanwhile only joins the pending bytes, which the pass below goes on to handle.
    if (m_handlingOutput)
        return;
    // Handling a line calls out to the project and to handlers, which may destroy this runner;
    // after that no member may be touched, not even to reset the flag.
    const QPointer<IQVProc> self(this);
    m_handlingOutput = true;
    qsizetype start = 0;
    // The buffer is searched anew in every round, so bytes that a nested call appended are found.
    // Such a call only appends, which keeps start a valid offset.
    for (;;) {
        QByteArray line;
        if (const qsizetype at = m_pending.indexOf('\n', start); at >= 0) {
            line = m_pending.mid(start, at - start);
            start = at + 1;
        } else if (m_pending.size() - start > kMaxLine) {
            // An overlong line is cut: its first part is handled, what came of the rest is dropped.
            line = m_pending.mid(start, kMaxLine);
            // No line end follows start in this branch, so no complete line is lost. Of 7000 such
            // bytes, 5999 are handled and 1001 dropped; bytes that arrive later begin a new line.
            start = m_pending.size();
        } else {
            break;
        }
        // The result is not needed here: after a line that ended the run, processLine() itself
        // turns the following ones away by the card's finished state.
        processLine(line);
        if (!self)
            return;
    }
    // The handled bytes are removed in one go, leaving just the unfinished line, and before the
    // flag falls, since outputEnded() treats what is left as the last line.
    m_pending.remove(0, start);
    m_handlingOutput = false;
    // The tool may have ended while its last lines were being handled: the run is judged by them.
    if (m_endPending)
        outputEnded();
}

// Closes the run once, however often it is called. While lines are being handled it only notes the
// request, and readChunk() calls it again when it is done.
void IQVProc::outputEnded()
{
    if (m_ended)
        return;
    if (m_handlingOutput) {
        m_endPending = true;
        return;
    }
    // Set before the last line is handled, because that may turn the event loop and bring a second
    // end, which must find the run already closed.
    m_ended = true;
    m_endPending = false;
    // A last line without a line end is still waiting here; it may be the one that marks the run
    // as completed.
    if (!m_pending.isEmpty())
        processLine(m_pending);
    m_pending.clear();

    IProcessCard& c = *card();
    c.add(stateFinished);
    // The user's stop is tested first, so a tool that was stopped on request is not reported as a
    // crash. A completed run needs no text; an end without the completed mark counts as
    // unexpected.
    if (c.isFlag(reasonTerminatedByUser)) {
        sendText(QVLocalized("Terminated by user"), kOptRunStatusLogNow);
    } else if (!c.isFlag(reasonCompleted)) {
        send("Commandline Util: The process terminated unexpectedly", kOptBytesRunLogWindowNow);
        c.add(reasonTerminatedByUnknownReason);
        c.add(errorRuntime);
    }
    // The controller is told while the card still holds the task and the final marks; clearing the
    // task comes after. With no task left, processLine() ignores further lines.
    if (_controller)
        _controller->ITProcessFinished(_project);
    c.set(taskClear);
    // Clearing the name keeps the destructor from removing the file a second time.
    if (!m_programFile.isEmpty()) {
        QFile::remove(m_programFile);
        m_programFile.clear();
    }
    emit finished();
}

// Output messages name the project as their sender, unlike the failures in makeProgramFile(),
// which name the runner.
void IQVProc::send(const QByteArray& text, qint64 options)
{
    _project->processMessageBytesOptionsSender(text, options, _project);
}

void IQVProc::sendText(const QString& text, qint64 options)
{
    _project->processMessageOptionsSender(text, options, _project);
}

// Acts on one line by its tag. The order of the tests matters: whether the run still accepts lines
// comes first, then the full disk, then the tags that return at once, then those that become
// messages. A line that matches nothing is accepted without effect.
bool IQVProc::processLine(const QByteArray& rawLine)
{
    QByteArray line = rawLine;
    // Lines are split at "\n", so a "\r\n" ending leaves a "\r" that would spoil the endsWith()
    // tests below.
    if (line.endsWith('\r'))
        line.chop(1);
    IProcessCard& c = *card();
    // Used up before any early return, so an ignored first line counts as well and a pid tag on a
    // later line is not taken.
    const bool first = m_firstLine;
    m_firstLine = false;
    if (c.isFlag(stateFinished) || c.sector(ProcessCardSector::task) == 0)
        return false;
    if (g_fullLogDebug.load())
        QVFullLog(QStringLiteral("%@"), QString::fromUtf8(line));
    // terminateByUser() sets this phase, so output still arriving after the user's stop changes
    // neither the messages nor the card.
    if (c.isFlag(stateFinished) || c.isOnlyFlag(phaseFinishing))
        return false;
    // A line that is not UTF-8 matches no tag.
    if (QString::fromUtf8(line).toUtf8() != line)
        return true;

    const QByteArray text = textAfterTag(line);
    // Only the copy's diagnostics tell of a full disk: a name of its list ("wi::") is only a name.
    if ((hasTag(line, "er::") || hasTag(line, "wg::")) && line.endsWith("No space left on device (28)")) {
        send("Error: No space left on destination device", kOptBytesRunLogWindowNow);
        c.add(reasonTerminatedByErrors);
        c.add(errorRuntime);
        // Marked finished before the stop, so the lines the tool still writes while it ends are
        // turned away at the top.
        c.set(stateFinished);
        terminate();
        return false;
    }
    // For example, "zi_duvi_pid 812" stores 812. Text that is not a number gives 0, which
    // terminate() reads as no pid known.
    if (hasTag(line, kPidTag)) {
        // Only the tool's first line names its pid; it serves no signal, only the log.
        if (first)
            _processID = line.mid(qsizetype(qstrlen(kPidTag))).trimmed().toLongLong();
        return true;
    }
    // The device is only remembered here and applied at the "ic::" end line. Malformed JSON or a
    // "device" that is not a string leaves the earlier value, as cJSON's lookups accept a null
    // object.
    if (hasTag(line, "id::")) {
        CJSONPtr object(cJSON_Parse(text.constData()));
        if (cJSON* device = cJSON_GetObjectItemCaseSensitive(object.get(), "device"); cJSON_IsString(device))
            m_newDestDevice = QString::fromUtf8(device->valuestring);
        return true;
    }
    if (hasTag(line, "pi::")) {
        bool ok = false;
        const double position = text.trimmed().toDouble(&ok);
        // A text that is not a number leaves the indicator where it was.
        if (ok)
            _project->ITSetIndicatorPosition(position);
        return true;
    }
    // The tool's own statement that it is done. Without the completed mark set here, outputEnded()
    // reports an unexpected end. The destination is corrected first, while the run is not yet
    // marked finished.
    if (hasTag(line, "ic::") && line.endsWith("end")) {
        if (!m_newDestDevice.isEmpty())
            _project->ITCorrectDestinationDevice(m_newDestDevice);
        c.set(stateFinished);
        c.add(reasonCompleted);
        return false;
    }
    if (hasTag(line, "wp::")) {
        send(text, kOptBytesRunStatusLogNow);
    } else if (hasTag(line, "er::")) {
        // An error line marks the card but does not stop the run; the tool goes on and may still
        // complete.
        send(text, kOptBytesRunLogWindowNow);
        c.add(errorRuntime);
        if (m_errorLine)
            m_errorLine(QString::fromUtf8(text));
    } else if (hasTag(line, "wg::")) {
        send(text, kOptBytesRunFullLogNow);
        c.add(warningRuntime);
    } else if (hasTag(line, "ii::") && text.endsWith("Phase not completed")) {
        // This test stands before the other "ii::" one; the mark alone is set, and the tool is not
        // stopped here.
        send("Commandline Util: The process terminated unexpectedly 2", kOptBytesRunLogWindowNow);
        c.add(reasonTerminatedByUnknownReason);
        c.add(errorRuntime);
    } else if (hasTag(line, "ii::") && text.startsWith("command_line")) {
        // 17 is the four-byte tag, the 12 letters of "command_line" and one separator:
        // "ii::command_line:abc" logs "abc".
        sendText(QVFormat(QStringLiteral("command line: %s"), QString::fromUtf8(line.mid(17))), kOptRunFullLog);
    } else if (hasTag(line, "wi::") && c.isFlag(taskAnalyze)) {
        // In an analysis these lines are data for the handler and do not reach the status line, as
        // they do in other runs.
        if (m_workInfo)
            m_workInfo(QString::fromUtf8(text));
    } else if (hasTag(line, "wi::")) {
        send(text, kOptBytesStatusNow);
    } else if (hasTag(line, "st::")) {
        send(text, kOptBytesRunLogWindowNow);
    } else if (hasTag(line, "db::") && g_fullLogDebug.load()) {
        // Sent whole, tag included, unlike the other messages.
        send(line, kOptBytesRunFullLog);
    }
    return true;
}

// The marks are set before the stop, so that the end of the output it causes is judged as the
// user's doing. They stay even when terminate() finds nothing to stop.
bool IQVProc::terminateByUser()
{
    IProcessCard& c = *card();
    c.set(phaseFinishing);
    c.set(reasonTerminatedByUser);
    sendText(QVLocalized("Terminating..."), kOptStatusNow);
    return terminate();
}

// A reaped process is left alone, because the system may have given its pid to another one.
bool IQVProc::terminate()
{
    // A tool that never said its pid is not known to run our program: nothing to stop.
    if (_processID == 0 || !m_sharedProcess || m_sharedProcess->isReaped())
        return false;
    return _project->killProcInSystem();
}
