// A second program for the tests with the real sudo: started as a user who is not root, it builds one
// archive of an archive project with administrator rights as the program's queue builds it, and
// restores it into a folder.
//   user_archive_probe BUNDLE SOURCE STORE TARGET [OPTION...]
// SOURCE: the folder archived; STORE: the folder the archive goes into; TARGET: the folder it is
// restored into. Options: "--user" builds and restores without administrator rights, "--plain"
// without compression; "--incremental SCRIPT" builds incrementally, runs the shell script SCRIPT
// after the first build and builds once more, and the restore takes the chain of the newest archive;
// "--source PATH" archives that folder too; "--at-build SCRIPT" runs the shell script SCRIPT once,
// when the first build's list is written and its tools are about to start. "--mounted-for-run": the
// volume of STORE is marked as the build's own mount, as the build's automount leaves it, so that the
// build unmounts it; no restore follows.
// "--onmount SECOND MOUNTPOINT": no build by hand and no restore; as the launcher started the program
// (nobody to give the password, none kept), a second project without administrator rights that
// archives SOURCE into SECOND comes before the first in the list, both run when the volume at
// MOUNTPOINT is mounted, and the mount of it starts them; "second=<0|1>" and "secondarchives=<count>"
// tell how the second one ended. "--file-name NAME": the project's archive folder in STORE is NAME.
// "--heartbeat": the first build starts from the running event loop, as the program's queue starts
// it, and the main thread ticks meanwhile; "gap=<the longest ms the thread was held from its loop>"
// and "ticks=<count>" come after it. "--quit-at-root" (with "--heartbeat"): as the program's quit, once
// the build has waited a moment for a tool of root's; no restore follows.
// Standard input: the password line of the user. It prints "message=<base64>" for each message,
// "built=<0|1>" after each build (1: it failed), "archives=<count>", and "restored=<count of archives started>" once the restore has ended.
#include "CBackup.h"
#include "CBackupContainer.h"
#include "IAuthorizer.h"
#include "ILocation.h"
#include "IDiskImageToolRunner.h"
#include "IVolumeBase.h"
#include "QVOpenQuestions.h"
#include "QVLog.h"

#include "platform/Bundle.h"

#include "SlowTools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include <sys/wait.h>

namespace {

void print(const char* key, const QByteArray& value)
{
    std::printf("%s=%s\n", key, value.constData());
    std::fflush(stdout);
}

// Turns the event loop until the project's tools have ended (at most two minutes).
void waitForTheTools(CBackupContainer& container, CBackup* project)
{
    QElapsedTimer clock;
    clock.start();
    while ((container.isQueueNotEmpty() || CBackup::m_nTarRunning > 0 || project->runner().isInProcess())
           && !clock.hasExpired(120000))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool admin = true;
    bool compressed = true;
    QString between;
    QString atBuild;
    QStringList sources;
    QString second;
    QString mountPoint;
    bool mountedForRun = false;
    bool heartbeat = false;
    bool quitAtRoot = false;
    QString fileName;
    for (int i = 5; i < argc; ++i) {
        const QByteArray option = argv[i];
        if (option == "--user")
            admin = false;
        else if (option == "--plain")
            compressed = false;
        else if (option == "--incremental" && i + 1 < argc)
            between = QFile::decodeName(argv[++i]);
        else if (option == "--source" && i + 1 < argc)
            sources << QFile::decodeName(argv[++i]);
        else if (option == "--at-build" && i + 1 < argc)
            atBuild = QFile::decodeName(argv[++i]);
        else if (option == "--mounted-for-run")
            mountedForRun = true;
        else if (option == "--heartbeat")
            heartbeat = true;
        else if (option == "--quit-at-root")
            quitAtRoot = true;
        else if (option == "--file-name" && i + 1 < argc)
            fileName = QFile::decodeName(argv[++i]);
        else if (option == "--onmount" && i + 2 < argc) {
            second = QFile::decodeName(argv[++i]);
            mountPoint = QFile::decodeName(argv[++i]);
        }
        else
            argc = 0;
    }
    if (argc < 5) {
        std::fprintf(stderr, "usage: user_archive_probe BUNDLE SOURCE STORE TARGET [--user] [--plain] "
                             "[--incremental SCRIPT] [--source PATH] [--at-build SCRIPT] [--onmount SECOND MOUNTPOINT] "
                             "[--mounted-for-run] [--file-name NAME] [--heartbeat] [--quit-at-root]\n");
        return 64;
    }
    platform::Bundle::setMainBundlePath(QFile::decodeName(argv[1]));
    std::string line;
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n')
        line.push_back(char(c));
    // The program's own authoriser, as main() installs it.
    IAuthorizer& authorizer = IAuthorizer::shared();
    authorizer.setLoginPassword(IAuthorizer::loginName(), QString::fromStdString(line));
    QVAdminRights::setShared(&authorizer);
    QVSetMessageRouter([&atBuild](const QString& text, qint64, QObject*) {
        print("message", text.toUtf8().toBase64());
        // The step's first line comes once its list is written, just before its tools start.
        if (atBuild.isEmpty() || text != QLatin1String("Building backup"))
            return;
        QProcess script;
        script.start(std::exchange(atBuild, QString()), {});
        const bool ran = script.waitForFinished(60000) && script.exitStatus() == QProcess::NormalExit
            && script.exitCode() == 0;
        print("at-build", ran ? "0" : "1");
    });
    CBackupContainer::checkCreateAppSupportPath();
    IVolumeBase::shared().fill();
    CBackupContainer& container = CBackupContainer::m_globalBackupContainer;
    CBackup* other = nullptr;
    if (!second.isEmpty()) {
        other = container.addNewBackup(QStringLiteral("Second"));
        other->setUseAdminRights(false);
        ILocationPtr into = ILocation::create();
        if (!into->setupWithPath(second))
            return 65;
        other->setLocation(into.get(), true);
        other->setBackupMethod(bmFull);
        other->setUseCompression(compressed);
        other->addItemFromDisk(QFile::decodeName(argv[2]));
        other->setProcessOnMount(true);
    }
    CBackup* project = container.addNewBackup(QStringLiteral("Probe"));
    if (!fileName.isEmpty())
        project->setFileName(fileName);
    project->setUseAdminRights(admin);
    ILocationPtr place = ILocation::create();
    if (!place->setupWithPath(QFile::decodeName(argv[3])))
        return 65;
    project->setLocation(place.get(), true);
    if (mountedForRun)
        project->location().addFlag(lfUnmountAfterRun);
    project->setBackupMethod(between.isEmpty() ? bmFull : bmIncremental);
    project->setUseCompression(compressed);
    project->addItemFromDisk(QFile::decodeName(argv[2]));
    for (const QString& source : sources)
        project->addItemFromDisk(source);
    if (other) {
        project->setProcessOnMount(true);
        // Started by the launcher: no window to ask in, and no password kept.
        g_startedByLauncher = true;
        authorizer.setLoginPassword(IAuthorizer::loginName(), QString());
        container.checkNeedBackupingOnMount(mountPoint);
        waitForTheTools(container, project);
        waitForTheTools(container, other);
        print("built", project->lastBuildFailed() ? "1" : "0");
        print("archives", QByteArray::number(project->archives().size()));
        print("second", other->lastBuildFailed() ? "1" : "0");
        print("secondarchives", QByteArray::number(other->archives().size()));
        QVSetMessageRouter(nullptr);
        QVAdminRights::setShared(nullptr);
        return 0;
    }
    const auto build = [&] {
        project->setSelection(true);
        container.buildSelectedBackups(nullptr);
        waitForTheTools(container, project);
        project->setSelection(false);
        print("built", project->lastBuildFailed() ? "1" : "0");
    };
    if (heartbeat) {
        const testsupport::EventLoopGaps gaps;
        QTimer idle;
        idle.setInterval(20);
        QObject::connect(&idle, &QTimer::timeout, &app, [&] {
            if (!container.isQueueNotEmpty() && CBackup::m_nTarRunning == 0 && !project->runner().isInProcess())
                QCoreApplication::exit(0);
        });
        bool quit = false;
        if (quitAtRoot) {
            IDiskImageToolRunner::setWaitNotice([&](const QString& text) {
                if (quit || !text.startsWith(QStringLiteral("Waiting for the administrator's tool")))
                    return;
                quit = true;
                QVOpenQuestions::setQuitPending(true);
                container.stopTar();
            });
        }
        QTimer::singleShot(0, &app, [&] {
            project->setSelection(true);
            container.buildSelectedBackups(nullptr);
            idle.start();
        });
        QCoreApplication::exec();
        IDiskImageToolRunner::setWaitNotice(nullptr);
        project->setSelection(false);
        print("gap", QByteArray::number(gaps.longest()));
        print("ticks", QByteArray::number(gaps.ticks()));
        print("built", project->lastBuildFailed() ? "1" : "0");
        if (quitAtRoot) {
            print("quit", quit ? "1" : "0");
            print("archives", QByteArray::number(project->archives().size()));
            QVOpenQuestions::setQuitPending(false);
            QVSetMessageRouter(nullptr);
            QVAdminRights::setShared(nullptr);
            return 0;
        }
    } else {
        build();
    }
    if (!between.isEmpty()) {
        QProcess script;
        script.start(between, {});
        if (!script.waitForFinished(60000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
            return 66;
        build();
    }
    print("archives", QByteArray::number(project->archives().size()));
    if (mountedForRun) {
        QVSetMessageRouter(nullptr);
        QVAdminRights::setShared(nullptr);
        return 0;
    }
    // As the restore window does: the archive chosen, then the whole of it restored.
    project->setSelectedArchiveIndex(int(project->archives().size()) - 1);
    const int started = project->restoreBegining(QFile::decodeName(argv[4]), std::nullopt, false);
    waitForTheTools(container, project);
    // The program lives on after a restore: what it started at the end (the hand-over of the restored
    // folder to the user) runs to its end before the probe goes.
    QElapsedTimer handing;
    handing.start();
    while (!handing.hasExpired(60000)) {
        if (::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD)
            break;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    print("restored", QByteArray::number(started));
    QVSetMessageRouter(nullptr);
    QVAdminRights::setShared(nullptr);
    return 0;
}
