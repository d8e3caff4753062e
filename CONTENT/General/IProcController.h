#pragma once
// Base of the run controllers of synchronisation and clone projects, and the program's way of running
// a tool as root: every operation that needs administrator rights starts its tool through
// runRootedToolWithArgsArray() or executeRootedToolArguments(). The common options of every rsync
// run and the file operations with or without administrator rights (making and removing folders and
// files, existence, hard links, identifiers, permissions) are class operations here too.
//
// A tool run as root is an argument array, never a shell line: every argument reaches the tool as it
// is, however many there are. Root itself runs the tool directly; any other user runs it through sudo
// (see IAuthorizer), and the tool's standard input carries only the tool's own input. The process we start is the one to wait for
// and to stop; through sudo, the tool itself is its child (executiveProcessOfRootedTool()).
//
// Rights come from QVAdminRights::shared(): each privileged run obtains them anew and frees them
// once the tool has started.
//
// The class is kept in files by duty: IProcControllerRootedTools.cpp runs tools as root,
// IProcControllerFileOps.cpp holds the file operations, IProcController.cpp the rest.
#include "IProcessCard.h"

#include "platform/Process.h"
#include "platform/ProcessRunner.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class IRsyncOptionsProject;
namespace platform {
class RootSession;
}

// What a run controller needs of its project: the process card.
class IProcControllerProject {
public:
    virtual ~IProcControllerProject() = default;
    virtual IProcessCard* card() = 0;
};

// Termination reasons of the last privileged run.
inline constexpr qint32 kRootedToolReasonNone = 0;
inline constexpr qint32 kRootedToolReasonNotAuthorized = 8;
inline constexpr qint32 kRootedToolReasonExecuteFailed = 16;
// What lastProcessResult holds after a privileged run that did not get its rights.
inline constexpr qint32 kLastProcessResultNoRights = 6;
// Statuses of executeRootedToolArguments.
inline constexpr qint32 kRootedToolStarted = 0;
inline constexpr qint32 kRootedToolNotAuthorized = 1;
inline constexpr qint32 errAuthorizationInternal = -60008;
inline constexpr qint32 errAuthorizationToolExecuteFailure = -60031;
// Bits of permissionForPathWithAdminComment.
inline constexpr qint64 kPathPermissionReadable = 1;
inline constexpr qint64 kPathPermissionWritable = 2;

class IProcController : public QObject {
    Q_OBJECT
public:
    // Which output streams of a privileged tool come back.
    enum class RootedStreams {
        Separate,   // output and error output, each on a pipe of its own
        Joined,     // error output joined to output on one pipe
        OutputOnly, // output on a pipe; error output goes where ours goes
        None,       // neither (both discarded)
    };

    explicit IProcController(IProcControllerProject* project = nullptr, QObject* controller = nullptr,
                             QObject* parent = nullptr);
    ~IProcController() override;
    static std::unique_ptr<IProcController> createWithProjectAndController(IProcControllerProject* project,
                                                                           QObject* controller);

    // The project and the pane controller of the run; not owned, they outlive the run.
    void setProject(IProcControllerProject* project) { _project = project; }
    IProcControllerProject* project() const { return _project; }
    void setController(QObject* controller) { _controller = controller; }
    QObject* controller() const { return _controller; }

    // The process working for the project, kept on its card; zeros without a card.
    void setExecutiveProcess(const ExecutiveProcess& process);
    ExecutiveProcess executiveProcess() const;
    // The outside run tool "zi_duvi" in the bundle's resources; empty when it is missing or not executable.
    QString qvProcPath() const;

    // What the subclasses answer.
    virtual bool startClone(QObject* sender);
    virtual void processFinished(QObject* sender);
    virtual void ITProcessFinished(QObject* sender);
    virtual void QVProcStartInfoToLog(QObject* sender);

    // ---- Tools as root
    // The tool (first the program's path, then its arguments) with its error output joined to its
    // output on the returned process's stdoutFd() (none without withOutput: both are discarded then).
    // Null when it did not start: runRootedToolTerminationReason() says 8 (no rights) or 16 (the
    // tool cannot be executed). The caller owns the process, its descriptors and its end.
    static std::unique_ptr<platform::Process> runRootedToolWithArgsArray(const QStringList& arguments,
                                                                         bool withOutput = true,
                                                                         bool* started = nullptr);
    // The tool with the streams asked for; the input bytes are written to its standard input.
    // 0 when started (the process in *process), 1 without rights (lastProcessResult() 6),
    // errAuthorizationToolExecuteFailure when it cannot be executed.
    static qint32 executeRootedToolArguments(const QStringList& arguments, RootedStreams streams,
                                             std::unique_ptr<platform::Process>* process,
                                             const QByteArray& standardInput = QByteArray());
    // Starts an rsync pass with its output and error output apart (the error rules read only the
    // error output): as root through the privileged start when rooted, else as the user with the
    // descriptors given. Starting is no file operation: lastProcessResult() stays as it was.
    // Without a process, startError is the message to show ("Authorization Error!" or "RSYNC
    // starting Error!") and reason the start's own words, if any; rooted says a privileged start failed.
    struct ToolPassStart {
        std::unique_ptr<platform::Process> process;
        QString startError;
        QString reason;
        bool rooted = false;
    };
    // The tool of a rooted pass is given the lock descriptor of inheritedFds (through sudo, by the
    // rooted helper, which takes it over from us and becomes the tool), so the lock lasts as long as it.
    static ToolPassStart startToolPass(const QStringList& arguments, bool rooted, const QList<int>& inheritedFds = {});
    // The tool as root, waited for (through the run's rooted helper when one serves), the input
    // bytes on its standard input: its end, output and error output apart. *started is false when
    // the rights were refused (lastProcessResult() 6) or the tool could not run.
    static platform::RunResult runRootedToolWaiting(const QStringList& arguments, const QByteArray& input,
                                                    bool* started);
    // The same, started and returned at once: `finished` runs on the calling thread's event loop
    // with what runRootedToolWaiting would answer, once the tool has ended (at once when it did not
    // start). The rights are obtained on the calling thread (a rights dialog stays on it); the run's
    // rooted helper serves the request from a thread of its own, one request at a time.
    using RootedFinished = std::function<void(const platform::RunResult& run, bool started)>;
    static void startRootedTool(const QStringList& arguments, const QByteArray& input, RootedFinished finished);
    // For its scope, the rooted operations that block their caller until the tool has ended (the file
    // operations below, runRootedToolWaiting, the start of a run's rooted helper) wait for it through
    // `wait` instead: a run's step that expects its stop or a quit meanwhile opens one. `wait` runs the
    // work off the main thread while the main thread's events come in, and returns once the work has
    // run (false: the wait was ended before); off the main thread the work runs at once, as without
    // a scope. Scopes nest; the innermost one waits.
    using EventsInWait = bool (*)(const QString& waitText, std::function<void()> work);
    class RootedWaitsLetEventsIn {
    public:
        explicit RootedWaitsLetEventsIn(EventsInWait wait);
        ~RootedWaitsLetEventsIn();
        RootedWaitsLetEventsIn(const RootedWaitsLetEventsIn&) = delete;
        RootedWaitsLetEventsIn& operator=(const RootedWaitsLetEventsIn&) = delete;

    private:
        EventsInWait _outer;
    };
    // For its scope, on this thread, a rooted operation that blocks until its tool has ended first
    // asks `stopped`: when it answers YES (the run was stopped or the program quits meanwhile), the
    // tool does not start and the operation answers as one that could not run. A run's steps open
    // one, so that a stop never waits through every step that follows it. Scopes nest; the
    // innermost one asks.
    class RootedStepsEndOnStop {
    public:
        explicit RootedStepsEndOnStop(std::function<bool()> stopped);
        ~RootedStepsEndOnStop();
        RootedStepsEndOnStop(const RootedStepsEndOnStop&) = delete;
        RootedStepsEndOnStop& operator=(const RootedStepsEndOnStop&) = delete;

    private:
        std::function<bool()> _stopped;
        const std::function<bool()>* _outer;
    };
    // The innermost RootedStepsEndOnStop of this thread answers YES.
    static bool isRootedStepStopped();
    // The rooted helper of the bundle ("rootrun" in its resources).
    static QString rootHelperPath();
    // Starts the rooted helper that serves a run's file operations (one authentication for all of
    // them): made current (platform::RootSession::setCurrent), the file operations below go through it.
    // Null as root (nothing to save) or when it did not start (error tells; the operations then obtain
    // their rights one by one, as before).
    static std::shared_ptr<platform::RootSession> openRootSession(QString* error = nullptr);
    // Kills what is left of a process group that runs as root (the rooted helper of the run serves it
    // when there is one); false when the kill could not be run.
    static bool killRootedProcessGroup(pid_t group);
    static qint32 runRootedToolTerminationReason();
    static qint32 lastProcessResult();
    static void setLastProcessResult(qint32 result);
    // The tool that a privileged start runs: the started process itself, or, through sudo, its child
    // (waits briefly for sudo to start it).
    static ExecutiveProcess executiveProcessOfRootedTool(const platform::Process& process);

    // ---- rsync
    // Appends the common rsync options of the project's pass to the caller's argument array, which
    // already holds the tool (and, for an analysis, "-n"); the caller appends its exclusions, the
    // hard-link folder and the two folders behind them. Never fails towards the caller: a missing
    // array or project leaves a console line and appends nothing.
    static void rsyncOptionsForProjectPassNeedStatictics(QStringList* options, const IRsyncOptionsProject* project,
                                                         qint64 pass, bool needStatictics);

    // ---- Process table
    // The highest pid among the children of parent (0: this program) whose command name is name or
    // orName (an empty orName matches only an empty name); 0 when none.
    static quint64 lastChildProcessNameOrNameForParent(const QString& name, const QString& orName, quint64 forParent);
    // The child with the highest (last) or lowest pid; a null name matches every name. Pid 0 when none.
    static ExecutiveProcess childProcessNameOrNameForParentLast(const QString& name, const QString& orName,
                                                                quint64 forParent, bool last);
    static QString generateUUID();

    // ---- File operations, as the user or as root
    // Every path reaches its tool as one argument after "--". An operation whose privileged run did
    // not get its rights answers NO (or 0) and leaves 6 in lastProcessResult(). *comment, when
    // given, gets the system's or the tool's message on failure.
    //
    // YES when the folder exists now (made, or there already as a folder). One made as root is
    // handed to the user, and so is one that was there already.
    static bool makeDirWithAdminComment(const QString& path, bool withAdmin, QString* comment = nullptr);
    // YES when the file was made (an existing one is emptied). Made as root it holds "It's a new
    // file" and a line feed and is handed to the user; made as the user it is empty.
    static bool makeFileWithAdminComment(const QString& path, bool withAdmin, QString* comment = nullptr);
    // YES when the folder is gone (also when it was not there). As the user it goes with everything
    // in it; as root only an empty folder is removed.
    static bool removeDirWithAdminComment(const QString& path, bool withAdmin, QString* comment = nullptr);
    // YES when the file is gone (also when it was not there). As the user a folder goes with
    // everything in it; as root a folder is refused.
    static bool removeFileWithAdminComment(const QString& path, bool withAdmin, QString* comment = nullptr);
    // YES when nothing is left at the path (also when nothing was there): the item with everything
    // in it, as the user, or as root (whoever owns what is inside; never across into another volume).
    static bool removeTreeWithAdminComment(const QString& path, bool withAdmin, QString* comment = nullptr);
    // The same removal as root in two halves, for a caller that runs the tool without waiting for
    // it (startRootedTool): the tool's arguments, and the verdict once it has ended.
    static QStringList removeTreeAsRootArguments(const QString& path);
    static bool removedTreeAsRoot(const QString& path, const platform::RunResult& run, bool started,
                                  QString* comment = nullptr);
    // YES when the item was renamed; as root only when the user may not (both names in one folder
    // or one volume: nothing is copied).
    static bool renameItemWithAdminComment(const QString& from, const QString& to, bool withAdmin,
                                           QString* comment = nullptr);
    // YES when the file holds the bytes now, written whole or not at all (a new file beside it,
    // flushed, then renamed over it). As root only for a folder the user may not write: the file is
    // made and renamed there by root and handed to the user.
    static bool writeFileAtomicallyWithAdminComment(const QString& path, const QByteArray& bytes, bool withAdmin,
                                                    QString* comment = nullptr);
    // YES when something exists at the path (symbolic links followed); *isDir tells a folder.
    static bool fileExistsAtPathIsDirWithAdminComment(const QString& path, bool* isDir, bool withAdmin,
                                                      QString* comment = nullptr);
    // YES when the hard link was made at linkPath to the existing file.
    static bool makeLinkAtPathToPathWithAdminComment(const QString& linkPath, const QString& existingPath,
                                                     bool withAdmin, QString* comment = nullptr);
    // The inode number of the name itself; 0 when it cannot be read.
    static qint64 IDForPathWithAdminComment(const QString& path, bool withAdmin, QString* comment = nullptr);
    // kPathPermissionReadable | kPathPermissionWritable as the path allows; resets lastProcessResult().
    static qint64 permissionForPathWithAdminComment(const QString& path, bool withAdmin, QString* comment = nullptr);
    // YES when a hard link can be made in the folder: it must exist and be writable ("no writable"
    // otherwise), and a test file and a link to it must get the same inode. Leaves nothing behind.
    static bool isFolderSupportHardLinksWithAdminComment(const QString& folder, bool withAdmin,
                                                         QString* comment = nullptr);

protected:
    bool _taskStoped = false;

private:
    QPointer<QObject> _controller;
    IProcControllerProject* _project = nullptr;
};
