// A second program for the tests with the real sudo: started as a user who is not root, it runs one
// synchronisation or clone project with administrator rights as the program's queue runs it.
//   user_synchron_probe BUNDLE sync|clone FIRST SECOND [--user] [--both] [--mounted-for-run] [--heartbeat]
// sync: a one-way synchronisation from the folder FIRST into the folder SECOND; clone: a clone of the
// volume mounted at FIRST onto the volume mounted at SECOND; both with delete on. "--user": a
// synchronisation without administrator rights; "--both": a synchronisation both ways instead; "--mounted-for-run": the volume of SECOND is marked
// as the run's own mount of a fixed disk, as the run's automount leaves it, so that the run unmounts it. Standard input: the
// password line of the user. It prints "message=<base64>" for each message the run sends and
// "result=<code>" at its end. "--heartbeat": the queue starts the run from the running event loop, as
// the program's does, and the main thread ticks meanwhile; "gap=<the longest ms the thread was held
// from its loop>" and "ticks=<count>" come before the result.
#include "IAuthorizer.h"
#include "ILocation.h"
#include "ISynchron.h"
#include "ISynchronContainer.h"
#include "ISynchronProcController.h"
#include "ISynchronRunPrompter.h"
#include "IVolumeBase.h"
#include "QVLog.h"

#include "platform/Bundle.h"

#include "SlowTools.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A person who started the run: a clone goes on past its warning.
class StartedByAPerson : public ISynchronRunPrompter {
public:
    qint32 executeLocationParentWindow(ISynchron*, const ILocationPtr&) override { return 0; }
    bool executeFilerLocationPrompt(ISynchron*, const ILocationPtr&, const QString&) override { return false; }
    bool showForClone(ISynchron*) override { return true; }
    bool confirmEmptySource(ISynchron*, const QString&) override { return true; }
};

void print(const char* key, const QByteArray& value)
{
    std::printf("%s=%s\n", key, value.constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool admin = true;
    bool mountedForRun = false;
    bool both = false;
    bool heartbeat = false;
    for (int i = 5; i < argc; ++i) {
        if (std::strcmp(argv[i], "--user") == 0)
            admin = false;
        else if (std::strcmp(argv[i], "--both") == 0)
            both = true;
        else if (std::strcmp(argv[i], "--mounted-for-run") == 0)
            mountedForRun = true;
        else if (std::strcmp(argv[i], "--heartbeat") == 0)
            heartbeat = true;
        else
            argc = 0;
    }
    if (argc < 5 || (std::strcmp(argv[2], "sync") != 0 && std::strcmp(argv[2], "clone") != 0)) {
        std::fprintf(stderr, "usage: user_synchron_probe BUNDLE sync|clone FIRST SECOND [--user] [--both] [--mounted-for-run] "
                             "[--heartbeat]\n");
        return 64;
    }
    platform::Bundle::setMainBundlePath(QFile::decodeName(argv[1]));
    const bool clone = std::strcmp(argv[2], "clone") == 0;
    std::string line;
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n')
        line.push_back(char(c));
    const QString password = QString::fromStdString(line);

    // The program's own authoriser, as main() installs it: the synchronisation engine asks it.
    IAuthorizer& authorizer = IAuthorizer::shared();
    authorizer.setLoginPassword(IAuthorizer::loginName(), password);
    QVAdminRights::setShared(&authorizer);
    QVSetMessageRouter([](const QString& text, qint64, QObject*) { print("message", text.toUtf8().toBase64()); });
    StartedByAPerson person;
    ISynchronRunPrompter::setShared(&person);
    // As the application at its start: the shared volume table, locations answering from it.
    IVolumeBase::shared().fill();
    ISynchronContainer list;
    ISynchronProcController* controller = list.syncProc();
    ISynchron* project = list.createNewSynchronType(QStringLiteral("Probe"), clone ? kSyncTypeClone : kSyncTypeSynchron);
    project->setUseAdminPrivileges(admin);
    if (!clone)
        project->setDirection(both ? kSyncDirectionBoth : kSyncDirectionFirstToSecond);
    // What the second side holds beyond the first goes.
    project->setOptionDelete(true);
    ILocationPtr first = ILocation::create();
    ILocationPtr second = ILocation::create();
    if (!first->setupWithPath(QFile::decodeName(argv[3])) || !second->setupWithPath(QFile::decodeName(argv[4])))
        return 65;
    if (mountedForRun) {
        // The loop volume of the tests stands for a fixed disk, the kind the run mounts by its device.
        if (second->getDeviceType() == ldtDiskImage)
            second->setDeviceType(ldtFixed);
        second->addFlag(lfUnmountAfterRun);
        project->setUSBAutomountForProcess(true);
    }
    project->setFirstLocation(first);
    project->setSecondLocation(second);
    qint64 result = -1;
    QObject::connect(controller, &ISynchronProcController::runFinished, &app, [&](qint64 code) {
        result = code;
        QCoreApplication::exit(0);
    });
    list.addSynchronToProcessingList(project);
    if (heartbeat) {
        const testsupport::EventLoopGaps gaps;
        QTimer::singleShot(0, &app, [&list] { list.processNext(); });
        QCoreApplication::exec();
        print("gap", QByteArray::number(gaps.longest()));
        print("ticks", QByteArray::number(gaps.ticks()));
    } else {
        list.processNext();
        if (result < 0)
            QCoreApplication::exec();
    }
    print("result", QByteArray::number(result));
    ISynchronRunPrompter::setShared(nullptr);
    QVSetMessageRouter(nullptr);
    QVAdminRights::setShared(nullptr);
    return 0;
}
