// ISynchronProcController: the argument vector of rsync3, the parameter texts of the bundle and the
// hooks the run-tool runner asks of its controller.
#include "ISynchronProcController.h"

#include "ISynchron.h"
#include "QVProcProgram.h"

#include "ProcessCardFlag.h"

#include "Bundle.h"
#include "PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The folder of ours inside each destination of a two-way run that holds rsync's temporary files.
const QString kPassTempName = QStringLiteral(".mellorin-vessora.partial");

} // namespace

QStringList ISynchronProcController::prepareTaskArgs()
{
    if (m_pass < 0 || !m_synchron)
        return {};
    QStringList args{m_toolPath};
    if (m_synchron->synchronType() == kSyncTypeClone) {
        prepareTaskOptionsCLONE(&args);
        prepareTaskExcludesCLONE(&args);
        args.append(_extraArguments);
        prepareTaskFoldersCLONE(&args);
    } else {
        prepareTaskOptionsSYNCNeedStats(&args, true);
        prepareTaskExcludesSYNC(&args);
        prepareTaskTempFolderSYNC(&args);
        args.append(_extraArguments);
        prepareTaskFoldersSYNC(&args);
    }
    m_synchron->validateProcessFlags();
    return args;
}

void ISynchronProcController::prepareTaskOptionsSYNCNeedStats(QStringList* args, bool needStats) const
{
    args->append(syncOptionsForProject(m_synchron, needStats, m_pass));
}

QStringList ISynchronProcController::syncOptionsForProject(const ISynchron* project, bool needStats, qint32 pass)
{
    QStringList options;
    IProcController::rsyncOptionsForProjectPassNeedStatictics(&options, project, 0, needStats);
    if (project && project->direction() == kSyncDirectionBoth) {
        // Each pass of a two-way run only adds, and never puts an older copy over a newer one,
        // whatever options an older list stored for the project.
        options.removeAll(QStringLiteral("--delete-before"));
        options.removeAll(QStringLiteral("--delete-excluded"));
        if (!options.contains(QStringLiteral("-u"))) {
            const qsizetype progress = options.indexOf(QStringLiteral("--progress"));
            options.insert(progress < 0 ? options.size() : progress, QStringLiteral("-u"));
        }
        // Without rights the copies are the user's: the pass back would hand the user's group to
        // the other accounts' files it came from, which it may not.
        const qsizetype owners = options.indexOf(QStringLiteral("-pgo"));
        if (owners >= 0 && !project->isUseAdminPrivilegesForPass(-1))
            options[owners] = QStringLiteral("-p");
        // A newer file or link takes the place of an older folder, all that it holds being older.
        if (project->passKeptEntries().replacesFolder[pass == 1 ? 1 : 0])
            options.insert(options.indexOf(QStringLiteral("-r")) + 1, QStringLiteral("--force"));
    }
    return options;
}

QString ISynchronProcController::passTempFolder(const QString& destination)
{
    return destination.isEmpty() ? QString() : QDir(destination).filePath(kPassTempName);
}

void ISynchronProcController::prepareTaskTempFolderSYNC(QStringList* args)
{
    _passTempFolder.clear();
    if (m_synchron->direction() != kSyncDirectionBoth)
        return;
    // Left out of both passes, so that neither carries the other's leftovers; an analysis writes
    // nothing, so it needs no folder.
    args->append(QStringLiteral("--exclude=/%1/").arg(kPassTempName));
    const QString destination = m_pass == 0 ? m_synchron->secondFolder() : m_synchron->firstFolder();
    if (m_synchron->isInState(kSyncOperationAnalyze) || destination.isEmpty())
        return;
    _passTempFolder = passTempFolder(destination);
    args->append(QStringLiteral("--temp-dir=%1").arg(_passTempFolder));
}

bool ISynchronProcController::preparePassTempFolder()
{
    if (_passTempFolder.isEmpty())
        return true;
    // Ours alone: whatever a pass cut short left in it goes before the next pass (a link in its
    // place goes as a link, never what it points to).
    if (QFileInfo(_passTempFolder).isSymLink())
        QFile::remove(_passTempFolder);
    removeOwnFolder(_passTempFolder);
    if (QDir().mkpath(_passTempFolder))
        return true;
    // Without the folder (no right to make it) rsync keeps its temporary files beside their files.
    _args.removeAll(QStringLiteral("--temp-dir=%1").arg(_passTempFolder));
    _passTempFolder.clear();
    return false;
}

void ISynchronProcController::removePassTempFolder()
{
    if (_passTempFolder.isEmpty())
        return;
    removeOwnFolder(_passTempFolder);
    _passTempFolder.clear();
}

void ISynchronProcController::removeOwnFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.isDir() && !info.isSymLink())
        QDir(folder).removeRecursively();
}

void ISynchronProcController::prepareTaskOptionsCLONE(QStringList* args) const
{
    IProcController::rsyncOptionsForProjectPassNeedStatictics(args, m_synchron, 0, true);
}

void ISynchronProcController::prepareTaskExcludesSYNC(QStringList* args) const
{
    // The same rules as every analysis pass gets: hidden entries and the user's patterns, the paths
    // left out (with their protection on the receiving side), the system list.
    args->append(m_synchron->switchExcludeArguments());
    if (m_synchron->saveCustomExcludesIntoTmpFileForPass(m_pass))
        args->append(QStringLiteral("--exclude-from=%1").arg(m_synchron->customExcludesTmpFileName()));
    args->append(m_synchron->customExcludesArguments());
    prepareTaskSystemExcludesSYNC(args);
}

void ISynchronProcController::prepareTaskSystemExcludesSYNC(QStringList* args) const
{
    if (m_synchron->saveSystemExcludesIntoTmpFileForPass(m_pass))
        args->append(QStringLiteral("--exclude-from=%1").arg(m_synchron->systemExcludesTmpFileName()));
}

void ISynchronProcController::prepareTaskExcludesCLONE(QStringList* args) const
{
    // The pipeline's own list where the parameters hold one; else the run tool's, so that a clone of
    // the running system never copies /proc, /sys and the like.
    const QString own = QStringLiteral("clone_monosystem_excludes");
    const QString key = QVProcProgram::paramsTextForKey(own).trimmed().isEmpty()
        ? QStringLiteral("clone_system_excludes")
        : own;
    const QString file = QVProcProgram::cloneSystemExcludesFile(*m_synchron, key);
    if (!file.isEmpty()) {
        m_synchron->setExcludesTmpFileNameCustomSystem(QString(), file);
        args->append(QStringLiteral("--exclude-from=%1").arg(m_synchron->systemExcludesTmpFileName()));
    }
    if (m_synchron->saveCustomExcludesIntoTmpFileForPass(m_pass))
        args->append(QStringLiteral("--exclude-from=%1").arg(m_synchron->customExcludesTmpFileName()));
    args->append(m_synchron->customExcludesArguments());
}

void ISynchronProcController::prepareTaskFoldersSYNC(QStringList* args) const
{
    QString source;
    QString destination;
    const qint32 direction = m_synchron->direction();
    const bool firstToSecond = (direction == kSyncDirectionFirstToSecond && m_pass == 0)
                            || (direction == kSyncDirectionBoth && m_pass == 0);
    const bool secondToFirst = (direction == kSyncDirectionSecondToFirst && m_pass == 0)
                            || (direction == kSyncDirectionBoth && m_pass == 1);
    if (firstToSecond) {
        source = m_synchron->firstFolder();
        destination = m_synchron->secondFolder();
    } else if (secondToFirst) {
        source = m_synchron->secondFolder();
        destination = m_synchron->firstFolder();
    } else {
        return;
    }
    if (source.isEmpty() || destination.isEmpty())
        return;
    // The source's content goes into the destination, never the source folder itself.
    if (!source.endsWith(QLatin1Char('/')))
        source += QLatin1Char('/');
    args->append(source);
    args->append(destination);
}

void ISynchronProcController::prepareTaskFoldersCLONE(QStringList* args) const
{
    QString source = m_synchron->firstFolder();
    const QString destination = m_synchron->secondFolder();
    if (source.isEmpty() || destination.isEmpty())
        return;
    if (!source.endsWith(QLatin1Char('/')))
        source += QLatin1Char('/');
    args->append(source);
    args->append(destination);
}

// ---------------------------------------------------------------------------------------------
// Parameter texts

QString ISynchronProcController::paramForKey(const QString& key)
{
    const QString path = platform::Bundle::main().pathForResource(QStringLiteral("ParamProc.plist"));
    QVariantMap dict;
    if (path.isEmpty() || !QFileInfo(path).isFile() || !platform::PropertyList::readDictionary(path, &dict))
        return QString();
    return dict.value(key).toString();
}

QString ISynchronProcController::tempFileWithParamsForKeySuffix(const QString& key, const QString& suffix)
{
    return QVProcProgram::tempFileWithParamsForKey(key, suffix);
}

// ---------------------------------------------------------------------------------------------
// Run-tool hooks

bool ISynchronProcController::QVProcPrepareForProject(ISynchron* project)
{
    if (IProcessCard* card = project ? project->card() : nullptr) {
        card->set(errorClear);
        card->set(reasonClear);
        card->set(phaseWorking);
        card->set(stateRunning);
    }
    _programName.clear();
    return true;
}

QString ISynchronProcController::QVProcGetParamsTemplateNameForProject(ISynchron* project)
{
    if (!project)
        return QString();
    // A clone's method flags are on the card of the project being run.
    const IProcessCard* card = project->card();
    if (card->type() == 0 && m_synchron && m_synchron->card()->type() == 0)
        card = m_synchron->card();
    const QString name = QVProcProgram::templateNameForCard(*card);
    if (!name.isEmpty())
        _programName = name;
    return name;
}

void ISynchronProcController::QVProcStartInfoToLog(QObject* sender)
{
    if (auto* project = qobject_cast<ISynchron*>(sender))
        project->printStartStatisticToLog();
}
