// A second program for the tests with the real sudo: started as a user who is not root, it runs one
// tool as root the way the program does and tells what happened.
//   sudo_probe BUNDLE program TOOL ARGS...  through the authoriser (holding the pair) and
//                                           IProcController::executeRootedToolArguments
//   sudo_probe BUNDLE wrap TOOL ARGS...     straight through Sudo::wrap with the password
//   sudo_probe BUNDLE access FOLDER         the access level of the folder as a destination that wants
//                                           hard links, without and with administrator rights
//                                           ("user=" and "admin=")
//   sudo_probe BUNDLE share URL TOOLS       mounts the share as the program does, its mount tools taken
//                                           from the folder TOOLS ("mounted=" the mount point or empty)
//   sudo_probe BUNDLE backup SOURCE DEST [KB/s]  a backup run with administrator rights of the project
//                                           "Probe" from SOURCE into the volume mounted at DEST (the
//                                           copy slowed to KB/s when given), as the program runs it
//   sudo_probe BUNDLE archive FOLDER NAME ARCHIVE  one build step of an archive project with
//                                           administrator rights: tar archives NAME of FOLDER into
//                                           ARCHIVE; it prints its "message" lines, the step's "status",
//                                           the "files" and "folders" its listing counted, and "result"
//   sudo_probe BUNDLE image TOOL DEST HELPER  the disk image of an administrator project in the folder
//                                           DEST, attached and detached as root with the disk-image
//                                           tool TOOL from the running event loop, through the rooted
//                                           helper of a run when HELPER is 1: it prints "attached=" the
//                                           mount point, "notice=<base64>" for each wait notice (the
//                                           detach's tool is let go from inside its notice), "detach="
//                                           the detach's status, "gone=1" once the mount point's folder
//                                           is gone, and with the helper "during=" the rooted
//                                           permission of the mount point asked from inside that
//                                           notice and "served=" how many requests the helper served
//   sudo_probe BUNDLE restore ARCHIVE FOLDER MEMBER  a restore of the one member MEMBER (and what is
//                                           below it) of the tar archive ARCHIVE into FOLDER with
//                                           administrator rights, as the program runs a restore of
//                                           chosen items; it prints its "message" lines, the step's
//                                           "status" and "result"
// BUNDLE is the application bundle whose helpers it uses. Standard input: the password line, then
// the tool's own input. It prints "key=value" lines: nopassword and check (what sudo answers without
// and with the password), status (executeRootedToolArguments' answer) or wrapped (0 or 1), started,
// exit (the code, or -1 after a signal), and out and err in base64. A backup prints "go" just before
// the run starts, "pass=<pid of the started process>" when its pass has started, a line
// "message=<base64>" for each of its messages, and "result=<code>" at its end. It never prints the
// password.
#include "CBackup.h"
#include "CBackupContainer.h"
#include "CBackupTaskDesc.h"
#include "CBFileNameCodec.h"
#include "CVolumeMounter.h"
#include "DiskImageToolRunner.h"
#include "IAuthorizer.h"
#include "IBackup.h"
#include "IBackup3.h"
#include "IBackup3Container.h"
#include "IBackup3Processor.h"
#include "IDiskImage.h"
#include "ILocation.h"
#include "IVolumeBase.h"
#include "IProcController.h"
#include "QVLog.h"
#include "QVAdminInfoStore.h"

#include "platform/Bundle.h"
#include "platform/NetworkMounts/ShareMounter.h"
#include "platform/ProcessRunner.h"
#include "platform/RootSession.h"
#include "platform/Sudo.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

// No keychain and no preference: only the held pair counts.
class NoStore : public QVAdminInfoStore {
public:
    bool isAdminInfoSaveToKeychain() override { return false; }
    void setAdminInfoSaveToKeychain(bool) override {}
    bool hasItem(const QString&) override { return false; }
    QString readItem(const QString&) override { return {}; }
    bool writeItem(const QString&, const QString&, const QString&, const QString&) override { return false; }
    void deleteItem(const QString&, const QString&, const QString&) override {}
};

const char* answerName(platform::Sudo::Answer answer)
{
    switch (answer) {
    case platform::Sudo::Answer::Accepted:
        return "Accepted";
    case platform::Sudo::Answer::Refused:
        return "Refused";
    case platform::Sudo::Answer::Failed:
        break;
    }
    return "Failed";
}

void print(const char* key, const QByteArray& value)
{
    std::printf("%s=%s\n", key, value.constData());
    std::fflush(stdout);
}
void print(const char* key, qint64 value) { print(key, QByteArray::number(value)); }

// Reads both pipes of a started process to their end, then waits for it.
void finish(platform::Process& process, QByteArray* out, QByteArray* err)
{
    pollfd fds[2] = {{process.stdoutFd(), POLLIN, 0}, {process.stderrFd(), POLLIN, 0}};
    QByteArray* sinks[2] = {out, err};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (::poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof(buffer));
            if (n > 0)
                sinks[i]->append(buffer, n);
            else
                fds[i].fd = -1;
        }
    }
    process.wait();
}

void printEnd(bool started, const platform::ProcessResult& result, const QByteArray& out, const QByteArray& err)
{
    print("started", started ? 1 : 0);
    print("exit", result.exitedNormally() ? result.exitCode : -1);
    print("out", out.toBase64());
    print("err", err.toBase64());
}

// A project whose messages are printed as they come.
class PrintingProject : public IBackup3 {
public:
    void processMessageOptionsSender(const QString& message, qint64 options, QObject* sender) override
    {
        print("message", message.toUtf8().toBase64());
        IBackup3::processMessageOptionsSender(message, options, sender);
    }
};

// The backup mode: one run with administrator rights, the rights from the held pair.
int backup(const QStringList& arguments, const QByteArray& password)
{
    if (arguments.size() < 2)
        return 64;
    NoStore store;
    IAuthorizer authorizer(&store, nullptr);
    authorizer.setLoginPassword(IAuthorizer::loginName(), QString::fromUtf8(password));
    QVAdminRights::setShared(&authorizer);
    IVolumeBase::shared().fill();
    IBackup3Container list;
    PrintingProject project;
    project.setName(QStringLiteral("Probe"));
    project.setFileName(QStringLiteral("Probe-project"));
    project.setUUID(QStringLiteral("0B0B0B0B-1111-4222-8333-444444444444"));
    project.setUseAdminPrivileges(true);
    ILocationPtr from = ILocation::create();
    ILocationPtr to = ILocation::create();
    if (!from->setupWithPath(arguments.at(0)) || !to->setupWithPath(arguments.at(1)))
        return 65;
    project.addSrcLocation(from);
    project.setDestLocation(to);
    IBackup3Processor engine;
    engine.setContainer(&list);
    engine.setToolPath(QStringLiteral("/usr/bin/rsync"));
    if (arguments.size() > 2)
        engine.setExtraToolArguments({QStringLiteral("--bwlimit=") + arguments.at(2)});
    QObject::connect(&engine, &IBackup3Processor::passStarted, &engine, [&](qint64) {
        const std::shared_ptr<platform::Process> process = project.workingProcess().lock();
        print("pass", process ? qint64(process->pid()) : 0);
    });
    QObject::connect(&engine, &IBackup3Processor::runFinished, &engine, [](qint64 result) {
        print("result", result);
        QCoreApplication::exit(0);
    });
    print("go", 1);
    if (!engine.startProcessForBackup3(&project, true))
        return 0; // it has ended and said so
    const int status = QCoreApplication::exec();
    QVAdminRights::setShared(nullptr);
    return status;
}

// The archive mode: one build step of a project with administrator rights, the rights from the
// held pair, its output parsed as the program parses it.
int archive(const QStringList& arguments, const QByteArray& password)
{
    if (arguments.size() < 3)
        return 64;
    NoStore store;
    IAuthorizer authorizer(&store, nullptr);
    authorizer.setLoginPassword(IAuthorizer::loginName(), QString::fromUtf8(password));
    QVAdminRights::setShared(&authorizer);
    QVSetMessageRouter([](const QString& text, qint64, QObject*) { print("message", text.toUtf8().toBase64()); });
    CBackup project(QStringLiteral("Probe"));
    project.setUseAdminRights(true);
    auto* runner = dynamic_cast<IBackup*>(&project.runner());
    if (!runner)
        return 65;
    print("go", 1);
    runner->startTar(QStringList{CBackupContainer::systemTarPath(), QStringLiteral("-cvvf"), arguments.at(2),
                                 QStringLiteral("-C"), arguments.at(0), QStringLiteral("--"), arguments.at(1)},
                     std::nullopt, std::nullopt, 0, toBuild, kTaskLastOfGroup, 0, 2);
    while (runner->stepEndCount() == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1000);
    print("status", runner->lastStepEnd().status);
    print("files", qint64(runner->analitics().procFileCount));
    print("folders", qint64(runner->analitics().procFolderCount));
    print("result", 0);
    QVSetMessageRouter(nullptr);
    QVAdminRights::setShared(nullptr);
    return 0;
}

// The rights of the probe's run: the pair held for the logged-in user, as after the dialog.
class HeldPair {
public:
    explicit HeldPair(const QByteArray& password)
    {
        m_authorizer.setLoginPassword(IAuthorizer::loginName(), QString::fromUtf8(password));
        QVAdminRights::setShared(&m_authorizer);
    }
    ~HeldPair() { QVAdminRights::setShared(nullptr); }
    HeldPair(const HeldPair&) = delete;
    HeldPair& operator=(const HeldPair&) = delete;

private:
    NoStore m_store;
    IAuthorizer m_authorizer{&m_store, nullptr};
};

// The restore mode: a restore step of one chosen member with administrator rights, and whatever
// steps the runner adds to it, until the restore has ended.
int restore(const QStringList& arguments, const QByteArray& password)
{
    if (arguments.size() < 3)
        return 64;
    const HeldPair rights(password);
    QVSetMessageRouter([](const QString& text, qint64, QObject*) { print("message", text.toUtf8().toBase64()); });
    CBackup project(QStringLiteral("Probe"));
    project.setUseAdminRights(true);
    auto* runner = dynamic_cast<IBackup*>(&project.runner());
    const QByteArray member = fileNameToBytes(arguments.at(2));
    const QString list = CBackup::writeRestoreMemberList({member});
    if (!runner || list.isEmpty())
        return 65;
    project.addTmpFile(list);
    runner->setExpectedMembersOfNextStep(1);
    runner->setRequestOfNextStep(std::make_shared<QList<hardlinkrestore::RequestGroup>>(
        QList<hardlinkrestore::RequestGroup>{{arguments.at(1), {}, {member}}}));
    CBArchivePath where;
    where.name = arguments.at(0);
    print("go", 1);
    runner->startTar(CBackup::restoreTarArguments(CBackupContainer::systemTarPath(), false, QString(),
                                                  {CBackup::RestoreGroup{arguments.at(1), QString(), list}}),
                     std::nullopt, std::nullopt, 0, toRestore, 0, 0, 2, where);
    while (runner->stepEndCount() == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1000);
    print("status", runner->lastStepEnd().status);
    print("result", 0);
    project.deleteTmpFiles();
    QVSetMessageRouter(nullptr);
    return 0;
}

int share(const QStringList& arguments, const QByteArray& password)
{
    if (arguments.size() < 2)
        return 64;
    const HeldPair rights(password);
    platform::ShareMounter::setToolFolder(arguments.at(1));
    CVolumeMounter mounter;
    print("mounted", mounter.mountShareURL(arguments.at(0)).toUtf8());
    return 0;
}

int access(const QStringList& arguments, const QByteArray& password)
{
    if (arguments.isEmpty())
        return 64;
    const HeldPair rights(password);
    IVolumeBase::shared().fill();
    ILocationPtr folder = ILocation::create();
    if (!folder->setupWithPath(arguments.at(0)))
        return 65;
    print("user", folder->getAccessWithAdminAutomountCloneHardLinkTest(false, false, false, true));
    print("admin", folder->getAccessWithAdminAutomountCloneHardLinkTest(true, false, false, true));
    return 0;
}

int image(const QStringList& arguments, const QByteArray& password)
{
    if (arguments.size() < 3)
        return 64;
    const HeldPair rights(password);
    IDiskImage::setToolRunner(std::make_shared<DiskImageToolRunner>(arguments.at(0)));
    IVolumeBase::shared().fill();
    IBackup3 project;
    project.setName(QStringLiteral("Probe"));
    project.setUUID(QStringLiteral("0B0B0B0B-1111-4222-8333-666666666666"));
    project.setFileName(QStringLiteral("Probe_") + project.UUID());
    project.setUseAdminPrivileges(true);
    project.setBackupTargetType(kB3TargetDiskImage);
    ILocationPtr to = ILocation::create();
    if (!to->setupWithPath(arguments.at(1)))
        return 65;
    project.setDestLocation(to);
    std::shared_ptr<platform::RootSession> session;
    if (arguments.at(2) == QLatin1String("1")) {
        session = IProcController::openRootSession();
        if (!session)
            return 66;
        platform::RootSession::setCurrent(session);
    }
    const IDiskImage::Ptr disk = IDiskImage::createWithBackup(&project);
    QString mountPoint;
    bool detaching = false;
    IDiskImageToolRunner::setWaitNotice([&](const QString& text) {
        print("notice", text.toUtf8().toBase64());
        if (text.isEmpty() || !detaching)
            return;
        // Only a main thread that keeps running gets here: the detach's tool is let go.
        QFile release(mountPoint);
        if (release.open(QIODevice::WriteOnly))
            release.write("go\n");
        release.close();
        // The helper takes one request at a time: this one is served once the detach has ended.
        if (session)
            print("during", IProcController::permissionForPathWithAdminComment(mountPoint, true));
    });
    QTimer::singleShot(0, [&] {
        QString comment;
        mountPoint = disk->attachDIWithPasswordComment(QString(), &comment);
        print("attached", mountPoint.toUtf8());
        if (!mountPoint.isEmpty()) {
            detaching = true;
            print("detach", disk->detachDIWithWaiting(true));
            print("gone", QFileInfo::exists(QFileInfo(mountPoint).path()) ? 0 : 1);
        } else {
            print("comment", comment.toUtf8().toBase64());
        }
        QCoreApplication::exit(0);
    });
    const int status = QCoreApplication::exec();
    IDiskImageToolRunner::setWaitNotice(nullptr);
    platform::RootSession::setCurrent(nullptr);
    if (session)
        print("served", session->served());
    IDiskImage::setToolRunner(nullptr);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4 || (std::strcmp(argv[2], "program") != 0 && std::strcmp(argv[2], "wrap") != 0
                     && std::strcmp(argv[2], "backup") != 0 && std::strcmp(argv[2], "archive") != 0
                     && std::strcmp(argv[2], "access") != 0 && std::strcmp(argv[2], "share") != 0
                     && std::strcmp(argv[2], "image") != 0 && std::strcmp(argv[2], "restore") != 0)) {
        std::fprintf(stderr, "usage: sudo_probe BUNDLE program|wrap TOOL ARGS... | BUNDLE backup SOURCE DEST [KB/s]"
                             " | BUNDLE archive FOLDER NAME ARCHIVE | BUNDLE access FOLDER | BUNDLE share URL TOOLS"
                             " | BUNDLE image TOOL DEST HELPER | BUNDLE restore ARCHIVE FOLDER MEMBER\n");
        return 64;
    }
    platform::Bundle::setMainBundlePath(QFile::decodeName(argv[1]));
    QStringList command;
    for (int i = 3; i < argc; ++i)
        command << QFile::decodeName(argv[i]);

    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 65;
    const QByteArray all = in.readAll();
    const qsizetype end = all.indexOf('\n');
    const QByteArray password = end < 0 ? all : all.left(end);
    const QByteArray input = end < 0 ? QByteArray() : all.mid(end + 1);

    if (std::strcmp(argv[2], "backup") == 0)
        return backup(command, password);
    if (std::strcmp(argv[2], "archive") == 0)
        return archive(command, password);
    if (std::strcmp(argv[2], "restore") == 0)
        return restore(command, password);
    if (std::strcmp(argv[2], "access") == 0)
        return access(command, password);
    if (std::strcmp(argv[2], "share") == 0)
        return share(command, password);
    if (std::strcmp(argv[2], "image") == 0)
        return image(command, password);

    print("nopassword", answerName(platform::Sudo::checkWithoutPassword()));
    print("check", answerName(platform::Sudo::checkPassword(password)));

    if (std::strcmp(argv[2], "program") == 0) {
        NoStore store;
        IAuthorizer authorizer(&store, nullptr);
        authorizer.setLoginPassword(IAuthorizer::loginName(), QString::fromUtf8(password));
        QVAdminRights::setShared(&authorizer);
        std::unique_ptr<platform::Process> process;
        const qint32 status = IProcController::executeRootedToolArguments(
            command, IProcController::RootedStreams::Separate, &process, input);
        QVAdminRights::setShared(nullptr);
        print("status", status);
        QByteArray out;
        QByteArray err;
        if (process)
            finish(*process, &out, &err);
        printEnd(process != nullptr, process ? process->result() : platform::ProcessResult(), out, err);
        return 0;
    }

    platform::ProcessRequest procRequest(command.value(0), command.mid(1));
    procRequest.standardInput = input;
    QString error;
    const bool wrapped = platform::Sudo::wrap(procRequest, &password, &error);
    print("wrapped", wrapped ? 1 : 0);
    if (!wrapped) {
        print("error", error.toUtf8().toBase64());
        return 0;
    }
    const platform::RunResult run = platform::ProcessRunner::run(procRequest, 120000);
    printEnd(run.started(), run.result, run.out, run.err);
    return 0;
}
