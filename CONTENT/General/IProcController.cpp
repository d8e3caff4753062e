#include "IProcController.h"

#include "IPathUtil.h"
#include "IRsyncOptionsProject.h"
#include "QVAdminRights.h"

#include "platform/Bundle.h"
#include "platform/HardLinks.h"
#include "platform/ProcessRunner.h"
#include "platform/ProcessTable.h"
#include "platform/SecretWipe.h"
#include "platform/Sudo.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

std::atomic<qint32> g_lastProcessResult{0};
std::atomic<qint32> g_terminationReason{kRootedToolReasonNone};

void setComment(QString* comment, const QString& text)
{
    if (comment)
        *comment = text;
}

QString errnoText(int code) { return QString::fromLocal8Bit(::strerror(code)); }

// A system tool by its fixed place: a tool run as root is never looked up in the user's PATH.
QString systemTool(const char* name)
{
    for (const char* dir : {"/usr/bin/", "/bin/"}) {
        const QString path = QString::fromLatin1(dir) + QString::fromLatin1(name);
        if (::access(QFile::encodeName(path).constData(), X_OK) == 0)
            return path;
    }
    return QStringLiteral("/usr/bin/") + QString::fromLatin1(name);
}

// Obtains the rights and builds the ProcessSpec of one privileged start; the rights are freed again once
// the ProcessSpec carries them. Status as executeRootedToolArguments answers it.
qint32 prepareRootedSpec(const QStringList& arguments, IProcController::RootedStreams streams,
                         const QByteArray& standardInput, platform::ProcessSpec* procSpec)
{
    g_terminationReason = kRootedToolReasonNone;
    QVAdminRights& rights = QVAdminRights::shared();
    if (!rights.authorize()) {
        rights.release();
        g_terminationReason = kRootedToolReasonNotAuthorized;
        g_lastProcessResult = kLastProcessResultNoRights;
        return kRootedToolNotAuthorized;
    }

    *procSpec = platform::ProcessSpec(arguments.value(0), arguments.mid(1));
    switch (streams) {
    case IProcController::RootedStreams::Separate:
        procSpec->outputMode = platform::ProcessSpec::OutputMode::Separate;
        break;
    case IProcController::RootedStreams::Joined:
    case IProcController::RootedStreams::None:
        procSpec->outputMode = platform::ProcessSpec::OutputMode::Merged;
        break;
    case IProcController::RootedStreams::OutputOnly:
        procSpec->outputMode = platform::ProcessSpec::OutputMode::ErrorToParent;
        break;
    }
    procSpec->standardInput = standardInput;

    // A tool that cannot be executed is told apart from missing rights before anything runs.
    const QString tool = platform::Sudo::resolveProgram(*procSpec);
    if (tool.isEmpty()) {
        rights.release();
        g_terminationReason = kRootedToolReasonExecuteFailed;
        return errAuthorizationToolExecuteFailure;
    }
    procSpec->program = tool;

    const bool applied = rights.applyTo(*procSpec);
    rights.release();
    if (!applied) {
        platform::wipeSecret(procSpec->standardInput);
        g_terminationReason = kRootedToolReasonNotAuthorized;
        g_lastProcessResult = kLastProcessResultNoRights;
        return kRootedToolNotAuthorized;
    }
    return kRootedToolStarted;
}

// Starts a prepared ProcessSpec; with no streams wanted, both go to /dev/null.
std::unique_ptr<platform::Process> startRooted(platform::ProcessSpec& procSpec, IProcController::RootedStreams streams)
{
    int nullFd = -1;
    if (streams == IProcController::RootedStreams::None) {
        nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nullFd < 0) {
            platform::wipeSecret(procSpec.standardInput);
            return nullptr;
        }
        procSpec.standardOutputFd = nullFd;
    }
    std::unique_ptr<platform::Process> process = platform::Process::start(procSpec);
    if (nullFd >= 0)
        ::close(nullFd);
    platform::wipeSecret(procSpec.standardInput);
    return process;
}

// One tool as root, waited for, with its output and error output.
struct RootedRun {
    bool started = false;
    platform::RunResult run;

    bool success() const { return started && run.success(); }
    QString errorText() const
    {
        QString text = QString::fromLocal8Bit(run.err);
        while (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        return text;
    }
};

RootedRun runRooted(const QStringList& arguments, const QByteArray& input = QByteArray())
{
    RootedRun rooted;
    platform::ProcessSpec procSpec;
    if (prepareRootedSpec(arguments, IProcController::RootedStreams::Separate, input, &procSpec) != kRootedToolStarted)
        return rooted;
    rooted.run = platform::ProcessRunner::run(procSpec);
    platform::wipeSecret(procSpec.standardInput);
    if (!rooted.run.started()) {
        g_terminationReason = kRootedToolReasonExecuteFailed;
        return rooted;
    }
    rooted.started = true;
    return rooted;
}

// What stat tells about a path as root. follow: symbolic links are followed.
struct RootedStat {
    bool started = false;
    bool exists = false;
    mode_t mode = 0;
    quint64 inode = 0;
    QString error;
};

RootedStat statRooted(const QString& path, bool follow)
{
    QStringList arguments{systemTool("stat")};
    if (follow)
        arguments << QStringLiteral("-L");
    // Raw mode in hex and the inode number: numbers, not words of any language.
    arguments << QStringLiteral("--format=%f %i") << QStringLiteral("--") << path;
    const RootedRun run = runRooted(arguments);
    RootedStat st;
    st.started = run.started;
    if (!run.started)
        return st;
    if (!run.run.result.success()) {
        st.error = run.errorText();
        return st;
    }
    const QList<QByteArray> fields = run.run.out.trimmed().split(' ');
    bool modeOk = false;
    bool inodeOk = false;
    if (fields.size() == 2) {
        st.mode = mode_t(fields.at(0).toUInt(&modeOk, 16));
        st.inode = fields.at(1).toULongLong(&inodeOk);
    }
    st.exists = modeOk && inodeOk;
    return st;
}

// Hands what root made to the real user; a failure leaves it as it is.
void handToUser(const QString& path)
{
    runRooted({systemTool("chown"), QStringLiteral("-h"), QStringLiteral("--"), QString::number(::getuid()), path});
}

bool statAsUser(const QString& path, bool follow, struct stat* st)
{
    const QByteArray p = QFile::encodeName(path);
    return (follow ? ::stat(p.constData(), st) : ::lstat(p.constData(), st)) == 0;
}

// The user's removal: the item with everything in it; a missing item counts as removed.
bool removeItemAsUser(const QString& path, QString* comment)
{
    if (path.isEmpty()) {
        setComment(comment, errnoText(ENOENT));
        return false;
    }
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error) {
        setComment(comment, QString::fromLocal8Bit(error.message().c_str()));
        return false;
    }
    return true;
}

} // namespace

IProcController::IProcController(IProcControllerProject* project, QObject* controller, QObject* parent)
    : QObject(parent)
    , _controller(controller)
    , _project(project)
{
}

IProcController::~IProcController() = default;

std::unique_ptr<IProcController> IProcController::createWithProjectAndController(IProcControllerProject* project,
                                                                                 QObject* controller)
{
    return std::make_unique<IProcController>(project, controller);
}

void IProcController::setExecutiveProcess(const ExecutiveProcess& process)
{
    if (_project && _project->card())
        _project->card()->setExecutiveProcess(process);
}

ExecutiveProcess IProcController::executiveProcess() const
{
    if (_project && _project->card())
        return _project->card()->executiveProcess();
    return ExecutiveProcess{};
}

QString IProcController::qvProcPath() const
{
    const QString path = platform::Bundle::main().resourcePath() + QStringLiteral("/zi_duvi");
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable() ? path : QString();
}

bool IProcController::startClone(QObject*) { return false; }
void IProcController::processFinished(QObject*) {}
void IProcController::ITProcessFinished(QObject*) {}
void IProcController::QVProcStartInfoToLog(QObject*) {}

// ---- Tools as root

std::unique_ptr<platform::Process> IProcController::runRootedToolWithArgsArray(const QStringList& arguments,
                                                                               bool withOutput, bool* started)
{
    const RootedStreams streams = withOutput ? RootedStreams::Joined : RootedStreams::None;
    platform::ProcessSpec procSpec;
    const qint32 lastResult = g_lastProcessResult;
    const qint32 status = prepareRootedSpec(arguments, streams, QByteArray(), &procSpec);
    // Only the second form reports through the last process result.
    g_lastProcessResult = lastResult;
    if (status != kRootedToolStarted)
        return nullptr;
    std::unique_ptr<platform::Process> process = startRooted(procSpec, streams);
    if (!process) {
        g_terminationReason = kRootedToolReasonExecuteFailed;
        return nullptr;
    }
    if (started)
        *started = true;
    return process;
}

qint32 IProcController::executeRootedToolArguments(const QStringList& arguments, RootedStreams streams,
                                                   std::unique_ptr<platform::Process>* process,
                                                   const QByteArray& standardInput)
{
    g_lastProcessResult = 0;
    platform::ProcessSpec procSpec;
    const qint32 status = prepareRootedSpec(arguments, streams, standardInput, &procSpec);
    if (status != kRootedToolStarted)
        return status;
    std::unique_ptr<platform::Process> started = startRooted(procSpec, streams);
    if (!started) {
        g_terminationReason = kRootedToolReasonExecuteFailed;
        return errAuthorizationToolExecuteFailure;
    }
    if (process)
        *process = std::move(started);
    return kRootedToolStarted; // a process nobody took is reaped once it ends
}

qint32 IProcController::runRootedToolTerminationReason() { return g_terminationReason; }

qint32 IProcController::lastProcessResult() { return g_lastProcessResult; }

void IProcController::setLastProcessResult(qint32 result) { g_lastProcessResult = result; }

ExecutiveProcess IProcController::executiveProcessOfRootedTool(const platform::Process& process)
{
    ExecutiveProcess executive;
    if (process.pid() <= 0)
        return executive;
    const pid_t tool = platform::Sudo::toolProcess(process.pid());
    executive.pid = quint64(tool);
    platform::ProcessRecord record;
    if (platform::ProcessTable::readOne(tool, &record))
        executive.pname = record.name;
    return executive;
}

// ---- rsync

void IProcController::rsyncOptionsForProjectPassNeedStatictics(QStringList* options,
                                                               const IRsyncOptionsProject* project, qint64 pass,
                                                               bool needStatictics)
{
    if (!options || !project) {
        qWarning("Params Error: rsyncOptions: argumets is nil!");
        return;
    }
    QStringList& o = *options;

    const bool macToMac = project->isMacSrcDestForPass(pass);
    const bool admin = project->isUseAdminPrivilegesForPass(-1);
    const qint32 attrsMode = project->extendedAttrsProcessType();
    const bool restore = project->needRestore();

    if (attrsMode == 2 || (attrsMode == 0 && macToMac))
        o << QStringLiteral("-X");

    if (restore) {
        // The version being restored may hold attributes that a run without rights stored in
        // extended attributes (owners, set-id bits, symbolic links kept as small files): the reading
        // side interprets them, and the writing side makes real links and files again, as root
        // when the project has the rights.
        o << QStringLiteral("--fake-super") << (admin ? QStringLiteral("-M--super") : QStringLiteral("-M--no-super"));
    } else if (!admin) {
        o << QStringLiteral("--fake-super");
    }

    const qint32 kind = project->synchronType();

    o << QStringLiteral("-t");
    if (!project->isExcludeAliases()) {
        o << QStringLiteral("-l");
        if (macToMac)
            o << QStringLiteral("-H");
    }
    o << QStringLiteral("-x") << QStringLiteral("-S") << QStringLiteral("-v");
    o << (project->useBDI() ? QStringLiteral("-po") : QStringLiteral("-pgo"));
    o << QStringLiteral("-r") << QStringLiteral("--no-inc-recursive") << QStringLiteral("--ignore-errors");
    if (project->isOptionConsiderModDate())
        o << QStringLiteral("-u");
    o << QStringLiteral("--progress");
    if (needStatictics)
        o << QStringLiteral("--stats");
    // A restore only ever adds to the place it writes into.
    if (project->isOptionDelete() && !restore)
        o << QStringLiteral("--delete-before") << QStringLiteral("--delete-excluded");
    // File names are bytes on this system: no charset conversion, which would refuse (and so leave
    // out) every name that is not valid UTF-8.
    if (kind != 1 && project->isSourceDoubleVolumeSystemForPass(pass))
        o << QStringLiteral("--exclude=System/Volumes/Data/*");
}

// ---- Process table

ExecutiveProcess IProcController::childProcessNameOrNameForParentLast(const QString& name, const QString& orName,
                                                                     quint64 forParent, bool last)
{
    ExecutiveProcess found;
    const pid_t parent = forParent == 0 ? ::getpid() : pid_t(forParent);
    QList<platform::ProcessRecord> processes;
    if (platform::ProcessTable::read(&processes) != 0)
        return found;
    const QString second = orName.isNull() ? QString(QLatin1String("")) : orName;
    for (const platform::ProcessRecord& p : processes) {
        if (p.parentPid != parent)
            continue;
        if (!name.isNull() && p.name != name && p.name != second)
            continue;
        const bool better = found.pid == 0 || (last ? quint64(p.pid) > found.pid : quint64(p.pid) < found.pid);
        if (better) {
            found.pid = quint64(p.pid);
            found.pname = p.name.left(127);
        }
    }
    return found;
}

quint64 IProcController::lastChildProcessNameOrNameForParent(const QString& name, const QString& orName,
                                                             quint64 forParent)
{
    // A null first name would match every name here, which this search never wants.
    return childProcessNameOrNameForParentLast(name.isNull() ? QString(QLatin1String("")) : name, orName,
                                               forParent, true)
        .pid;
}

QString IProcController::generateUUID() { return IPathUtil::generateUUID(); }

// ---- File operations

bool IProcController::makeDirWithAdminComment(const QString& path, bool withAdmin, QString* comment)
{
    if (!withAdmin) {
        if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
            return true;
        const int error = errno;
        setComment(comment, errnoText(error));
        struct stat st = {};
        return error == EEXIST && statAsUser(path, true, &st) && S_ISDIR(st.st_mode);
    }
    const RootedRun run = runRooted({systemTool("mkdir"), QStringLiteral("--"), path});
    if (!run.started)
        return false;
    if (!run.run.success()) {
        setComment(comment, run.errorText());
        const RootedStat st = statRooted(path, true);
        if (!st.exists || !S_ISDIR(st.mode))
            return false;
    }
    handToUser(path);
    return true;
}

bool IProcController::makeFileWithAdminComment(const QString& path, bool withAdmin, QString* comment)
{
    if (!withAdmin) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            setComment(comment, errnoText(errno));
            return false;
        }
        ::close(fd);
        return true;
    }
    // tee writes its input into the file named after "--", whatever that name looks like.
    const RootedRun run = runRooted({systemTool("tee"), QStringLiteral("--"), path}, QByteArrayLiteral("It's a new file\n"));
    if (!run.started)
        return false;
    if (!run.run.success()) {
        setComment(comment, run.errorText());
        return false;
    }
    handToUser(path);
    return true;
}

bool IProcController::removeDirWithAdminComment(const QString& path, bool withAdmin, QString* comment)
{
    if (!withAdmin)
        return removeItemAsUser(path, comment);
    const RootedRun run = runRooted({systemTool("rmdir"), QStringLiteral("--"), path});
    if (!run.started)
        return false;
    if (run.run.success())
        return true;
    setComment(comment, run.errorText());
    // Gone is gone, whoever removed it: stat finds no such name.
    const RootedStat st = statRooted(path, false);
    return st.started && !st.exists;
}

bool IProcController::removeFileWithAdminComment(const QString& path, bool withAdmin, QString* comment)
{
    if (!withAdmin)
        return removeItemAsUser(path, comment);
    // -f: a missing file is no failure, and nothing is asked.
    const RootedRun run = runRooted({systemTool("rm"), QStringLiteral("-f"), QStringLiteral("--"), path});
    if (!run.started)
        return false;
    if (run.run.success())
        return true;
    setComment(comment, run.errorText());
    return false;
}

bool IProcController::fileExistsAtPathIsDirWithAdminComment(const QString& path, bool* isDir, bool withAdmin,
                                                            QString* comment)
{
    if (isDir)
        *isDir = false;
    if (!withAdmin) {
        struct stat st = {};
        if (!statAsUser(path, true, &st))
            return false;
        if (isDir)
            *isDir = S_ISDIR(st.st_mode);
        return true;
    }
    const RootedStat st = statRooted(path, true);
    if (!st.exists) {
        if (st.started)
            setComment(comment, st.error);
        return false;
    }
    if (isDir)
        *isDir = S_ISDIR(st.mode);
    return true;
}

bool IProcController::makeLinkAtPathToPathWithAdminComment(const QString& linkPath, const QString& existingPath,
                                                           bool withAdmin, QString* comment)
{
    if (!withAdmin) {
        QString error;
        if (platform::HardLinks::link(existingPath, linkPath, &error))
            return true;
        setComment(comment, error);
        return false;
    }
    // -P: a symbolic link is linked itself, as link(2) does; -T: the link's name is never taken as a
    // folder to put the link in.
    const RootedRun run = runRooted({systemTool("ln"), QStringLiteral("-P"), QStringLiteral("-T"), QStringLiteral("--"),
                                     existingPath, linkPath});
    if (!run.started)
        return false;
    if (run.run.success())
        return true;
    setComment(comment, run.errorText());
    return false;
}

qint64 IProcController::IDForPathWithAdminComment(const QString& path, bool withAdmin, QString* comment)
{
    if (!withAdmin) {
        platform::FileIdentity id;
        return platform::HardLinks::identity(path, &id) ? qint64(id.inode) : 0;
    }
    const RootedStat st = statRooted(path, false);
    if (!st.exists) {
        if (st.started)
            setComment(comment, st.error);
        return 0;
    }
    return qint64(st.inode);
}

qint64 IProcController::permissionForPathWithAdminComment(const QString& path, bool withAdmin, QString* comment)
{
    g_lastProcessResult = 0;
    if (!withAdmin) {
        const QByteArray p = QFile::encodeName(path);
        qint64 permission = 0;
        if (!p.isEmpty() && ::access(p.constData(), R_OK) == 0)
            permission |= kPathPermissionReadable;
        if (!p.isEmpty() && ::access(p.constData(), W_OK) == 0)
            permission |= kPathPermissionWritable;
        return permission;
    }
    // test decides by the number of its arguments: with two, the second is always the path, so it
    // takes no "--". Exit 0 yes, 1 no, anything else an error.
    qint64 permission = 0;
    const struct {
        const char* test;
        qint64 bit;
    } checks[] = {{"-w", kPathPermissionWritable}, {"-r", kPathPermissionReadable}};
    for (const auto& check : checks) {
        const RootedRun run = runRooted({systemTool("test"), QString::fromLatin1(check.test), path});
        if (!run.started)
            return 0;
        if (!run.run.result.exitedNormally() || run.run.result.exitCode > 1) {
            setComment(comment, run.errorText());
            return 0;
        }
        if (run.run.result.exitCode == 0)
            permission |= check.bit;
    }
    return permission;
}

bool IProcController::isFolderSupportHardLinksWithAdminComment(const QString& folder, bool withAdmin,
                                                              QString* comment)
{
    setComment(comment, QString());
    g_lastProcessResult = 0;
    if (!fileExistsAtPathIsDirWithAdminComment(folder, nullptr, withAdmin, nullptr))
        return false;
    if (!(permissionForPathWithAdminComment(folder, withAdmin, nullptr) & kPathPermissionWritable)) {
        // Without rights nothing was learnt about the folder; lastProcessResult says so.
        if (g_lastProcessResult != kLastProcessResultNoRights)
            setComment(comment, QStringLiteral("no writable"));
        return false;
    }
    const QString file = folder + QLatin1Char('/') + generateUUID();
    const QString link = file + QStringLiteral("_hardlink");
    if (!makeFileWithAdminComment(file, withAdmin, comment))
        return false;
    if (!makeLinkAtPathToPathWithAdminComment(link, file, withAdmin, comment)) {
        removeFileWithAdminComment(file, withAdmin, nullptr);
        return false;
    }
    const qint64 fileId = IDForPathWithAdminComment(file, withAdmin, nullptr);
    const qint64 linkId = fileId != 0 ? IDForPathWithAdminComment(link, withAdmin, nullptr) : 0;
    removeFileWithAdminComment(file, withAdmin, nullptr);
    removeFileWithAdminComment(link, withAdmin, nullptr);
    return fileId != 0 && fileId == linkId;
}
