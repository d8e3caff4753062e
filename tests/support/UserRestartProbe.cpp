// One start of the program for the tests with the real sudo, as a user who is not root: it reads the
// backup project list from its file as a start does, does one step with the project there, and ends
// as a quit does, the list saved. So every step of a test runs in a program started anew.
//   user_restart_probe BUNDLE STEP ARGUMENTS...
//   create URL SOURCE ADMIN    a new project "Share" that backs the folder SOURCE up into the sftp
//                              share URL (mounted by each run as the program mounts it), with
//                              administrator rights when ADMIN is 1
//   admin 0|1                  turns the project's administrator rights off or on
//   run                        one backup run of the list's project
//   restore VERSION TARGET     restores the whole of the version folder VERSION into the folder TARGET
// Standard input: the password line of the user. MV_PROBE_SSH_OPTIONS in the environment: ssh options
// ("Name=value", one a line) for every sftp mount. Prints "message=<base64>" for each message,
// "result=<code>" at the end of a run, then "version=<name>" (the newest version) and "folder=<name>"
// (the project folder on the share), and "ready=1" as the last line.
#include "IAuthorizer.h"
#include "IBackup3.h"
#include "IBackup3Container.h"
#include "IBackup3Processor.h"
#include "ILocation.h"
#include "IPathUtil.h"
#include "IVolumeBase.h"
#include "QVLog.h"

#include "platform/Bundle.h"
#include "platform/NetworkMounts/SftpMounter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <string>

namespace {

void print(const char* key, const QByteArray& value)
{
    std::printf("%s=%s\n", key, value.constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: user_restart_probe BUNDLE create URL SOURCE 0|1 | run | restore VERSION TARGET\n");
        return 64;
    }
    platform::Bundle::setMainBundlePath(QFile::decodeName(argv[1]));
    const QByteArray step = argv[2];
    std::string password;
    for (int c = 0; (c = std::getchar()) != EOF && c != '\n';)
        password.push_back(char(c));

    IAuthorizer& authorizer = IAuthorizer::shared();
    authorizer.setLoginPassword(IAuthorizer::loginName(), QString::fromStdString(password));
    QVAdminRights::setShared(&authorizer);
    const QString sshOptions = qEnvironmentVariable("MV_PROBE_SSH_OPTIONS");
    if (!sshOptions.isEmpty())
        platform::SftpMounter::setExtraSshOptions(sshOptions.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    QVSetMessageRouter([](const QString& text, qint64, QObject*) { print("message", text.toUtf8().toBase64()); });
    IVolumeBase::shared().fill();
    // As a start does: the program's folders are there before anything is read or written.
    QString why;
    if (!IPathUtil::createWorkspaceFolders(&why)) {
        std::fprintf(stderr, "workspace: %s\n", qPrintable(why));
        return 70;
    }

    // The list as the last quit left it.
    IBackup3Container list;
    if (list.loadState() != IBackup3Container::LoadState::Loaded && step != "create") {
        std::fprintf(stderr, "the list did not load: %s\n", qPrintable(list.lastLoadError()));
        return 65;
    }
    IBackup3Processor engine;
    engine.setContainer(&list);
    engine.setToolPath(QStringLiteral("/usr/bin/rsync"));
    list.setRunEngine(&engine);
    QObject::connect(&engine, &IBackup3Processor::runFinished, &engine, [](qint64 result) {
        print("result", QByteArray::number(result));
        QCoreApplication::exit(0);
    });
    const auto runOnce = [&](IBackup3* project) {
        if (engine.startProcessForBackup3(project, false))
            QCoreApplication::exec();
        print("version", project->lastProcessFolder().toUtf8());
        print("folder", project->projectBackupFolder().toUtf8());
    };

    int status = 0;
    if (step == "create" && argc == 6) {
        IBackup3* project = list.createNewBackup3(QStringLiteral("Share"));
        project->setUseAdminPrivileges(std::string(argv[5]) == "1");
        project->setFullAutomount(true);
        // The share as its destination is kept once chosen: by its URL, mounted before each run.
        ILocationPtr to = ILocation::create();
        to->setDeviceType(ldtNetworkURL);
        to->setURLStr(QString::fromUtf8(argv[3]));
        to->setDisplayName(QStringLiteral("Share"));
        to->setAutomount(true);
        to->setActive(false);
        project->setDestLocation(to);
        ILocationPtr from = ILocation::create();
        if (!from->setupWithPath(QFile::decodeName(argv[4])))
            return 66;
        project->addSrcLocation(from);
    } else if (step == "admin" && argc == 4 && list.countOfBackups3() == 1) {
        list.backup3ByIndex(0)->setUseAdminPrivileges(std::string(argv[3]) == "1");
    } else if (step == "run" && list.countOfBackups3() == 1) {
        runOnce(list.backup3ByIndex(0));
    } else if (step == "restore" && argc == 5 && list.countOfBackups3() == 1) {
        IBackup3* project = list.backup3ByIndex(0);
        // The destination mounted for the restore, as for a run: the run's end unmounts it.
        project->doMountForRun(true);
        IVolumeBase::shared().fill();
        const ILocationPtr dest = project->destLocation();
        const ILocationPtr source = project->srcLocations().value(0);
        if (!dest || !source || dest->getFullPath().isEmpty())
            return 67;
        const QString root = QDir(dest->getFullPath()).filePath(project->projectBackupFolder());
        IBackup3RestoreItem item;
        item.archivePath = QDir(root).filePath(QFile::decodeName(argv[3]) + QLatin1Char('/')
                                               + IBackup3::topLevelItemWrapperLocation(*source) + QLatin1Char('/')
                                               + QFileInfo(source->getUnverifiedFullPath()).fileName());
        item.srcLocation = source;
        item.isFolder = QFileInfo(item.archivePath).isDir();
        project->setRestoreData({item});
        project->setRestorePath(QFile::decodeName(argv[4]));
        project->setRestoreProjectFolder(root);
        runOnce(project);
    } else {
        status = 68;
    }
    // A quit: the list is written back.
    if (!list.save())
        status = 69;
    QVSetMessageRouter(nullptr);
    QVAdminRights::setShared(nullptr);
    print("ready", "1");
    return status;
}
