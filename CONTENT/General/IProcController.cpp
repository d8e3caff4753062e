#include "IProcController.h"

#include "IPathUtil.h"
#include "IRsyncOptionsProject.h"

#include "platform/Bundle.h"
#include "platform/ProcessTable.h"

#include <QFileInfo>

#include <unistd.h>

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

    const bool attributesKept = project->isExtendedAttributesKeptForPass(pass);
    const bool hardLinksKept = project->isHardLinksKeptForPass(pass);
    const bool admin = project->isUseAdminPrivilegesForPass(-1);
    const qint32 attrsMode = project->extendedAttrsProcessType();
    const bool restore = project->needRestore();

    if (attrsMode == 2 || (attrsMode == 0 && attributesKept))
        o << QStringLiteral("-X");

    if (restore) {
        // The version being restored may hold attributes that a run without rights stored in
        // extended attributes (owners, set-id bits, symbolic links kept as small files): the reading
        // side interprets them, and the writing side makes real links and files again, as root
        // when the project has the rights.
        o << QStringLiteral("--fake-super") << (admin ? QStringLiteral("-M--super") : QStringLiteral("-M--no-super"));
    } else if (!admin && project->isFakeSuperKeptForPass(pass)) {
        // Only the writing side records: a sending side in that mode reads an attribute of every
        // name it looks at, also of one that is excluded, and a file the user may not read (left
        // out of the backup) would make every run end with a warning.
        o << QStringLiteral("-M--fake-super");
    }
    // Root writes into a FUSE mount through the file system's own process (an sftp share the user
    // mounted), which can neither give a file to another owner or group nor keep extended
    // attributes for them: owners and groups are left as that process sets them. The same without
    // rights where the mount keeps no user attributes: its groups are the server's. Such a process
    // sets a link's times on what the link points to, which may not be there yet.
    const bool fuseDest = !restore && !project->isDestDiskImageForPass(pass)
                          && project->destFileSystemTypeForPass(pass).startsWith(QLatin1String("fuse"));
    const bool ownersKept = !(fuseDest && (admin || !project->isFakeSuperKeptForPass(pass)));
    // A version that holds no owners of its own shows the accounts of the server behind its mount:
    // its restored files go to the user who restores, never to whichever local account has that id.
    const bool ownersRestored = !restore || project->isRestoreSourceHoldingOwnersForPass(pass);

    const qint32 kind = project->synchronType();

    o << QStringLiteral("-t");
    if (!project->isExcludeAliases()) {
        o << QStringLiteral("-l");
        if (!ownersKept)
            o << QStringLiteral("--omit-link-times");
        if (hardLinksKept)
            o << QStringLiteral("-H");
    }
    o << QStringLiteral("-x") << QStringLiteral("-S") << QStringLiteral("-v");
    o << (!ownersKept || !ownersRestored ? QStringLiteral("-p")
          : project->useBDI()                ? QStringLiteral("-po")
                                             : QStringLiteral("-pgo"));
    if (!ownersRestored && admin)
        o << QStringLiteral("--chown=%1:%2").arg(::getuid()).arg(::getgid());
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
