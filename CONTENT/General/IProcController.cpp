#include "IProcController.h"

#include "IRsyncOptionsProject.h"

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
