// A second program for the tests with the real sudo: started as a user who is not root, it keeps one
// backup project and runs it as the program does, step by step as its standard input asks.
//   user_backup_probe BUNDLE DEST KIND ADMIN
// DEST: the mounted volume the project writes into; KIND: folder, image or encrypted (the project
// writes into a disk image there, encrypted or not), or attached (a plain image made in DEST and
// attached as the creation dialog does, whose volume the project writes into); ADMIN: 1 for
// administrator rights, else 0. MV_PROBE_IMAGE_GB in the environment: the size of the project's image
// in GB (at least, and by default, 0.2).
// Standard input: the password line of the user, the password line of the image, then one command
// a line:
//   sources PATH...            the project's sources (absolute paths, no blanks)
//   keep N                     keep the newest N versions (0: keep all)
//   run [KB/s]                 one backup run (its copy slowed to KB/s when given)
//   scheduled                  one backup run as the schedule starts it
//   unattended                 from now on as started by the launcher: no dialog, and the user's
//                              password forgotten
//   restore RELATIVE TARGET    restores the item RELATIVE (below the first source) of the newest
//                              version into the folder TARGET
//   stopwait VERB              one backup run started from the event loop, as the program starts
//                              it, stopped while it waits for the disk-image tool's VERB (attach
//                              or detach): the tool waits while the file "gate-VERB" in the home
//                              folder exists, which goes once the stop was asked; prints
//                              "stop=pending" (or "stop=ended" when the stop ended the run inside the
//                              wait)
// Each command ends with "ready". A run prints "pass=<pid of its started tool>" when a pass starts,
// "message=<base64>" for each message and "result=<code>" at its end, then "version=<name>" (the
// newest version folder), "folder=<name>" (the project folder in DEST; empty for an image) and
// "copy=<path>" (where the first source's copy is in a version).
#include "Backup3DiskImage.h"
#include "IAuthorizer.h"
#include "IBackup3.h"
#include "IBackup3Container.h"
#include "IBackup3DiskImage.h"
#include "IDiskImage.h"
#include "IDiskImageToolRunner.h"
#include "IBackup3Processor.h"
#include "ILocation.h"
#include "IProcController.h"
#include "IVolumeBase.h"

#include "platform/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void print(const char* key, const QByteArray& value)
{
    std::printf("%s=%s\n", key, value.constData());
    std::fflush(stdout);
}

bool readLine(QByteArray* line)
{
    std::string text;
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n')
        text.push_back(char(c));
    if (c == EOF && text.empty())
        return false;
    *line = QByteArray::fromStdString(text);
    return true;
}

// A project whose messages are printed as they come, and whose new image takes the given password.
class ProbeProject : public IBackup3 {
public:
    QString imagePassword;

    void processMessageOptionsSender(const QString& message, qint64 options, QObject* sender) override
    {
        print("message", message.toUtf8().toBase64());
        IBackup3::processMessageOptionsSender(message, options, sender);
    }
    bool getBackupDIMaxSizeByUserPasswordPasswordInKeychain(double* sizeInGB, QString* password,
                                                           bool* passwordInKeychain) override
    {
        if (sizeInGB)
            *sizeInGB = DIMaxSizeCustomValue();
        *password = imagePassword;
        *passwordInKeychain = false;
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: user_backup_probe BUNDLE DEST folder|image|encrypted 0|1\n");
        return 64;
    }
    platform::Bundle::setMainBundlePath(QFile::decodeName(argv[1]));
    const QString dest = QFile::decodeName(argv[2]);
    const QByteArray kind = argv[3];
    QByteArray password;
    QByteArray imagePassword;
    if (!readLine(&password) || !readLine(&imagePassword))
        return 65;

    // The program's own authoriser, as main() installs it, holding the user's pair.
    IAuthorizer& authorizer = IAuthorizer::shared();
    authorizer.setLoginPassword(IAuthorizer::loginName(), QString::fromUtf8(password));
    QVAdminRights::setShared(&authorizer);
    // As main() installs them: locations and projects drive their images through the bundle's tool.
    IDiskImage::installLocationFactory();
    Backup3DiskImage::installFactory();
    IVolumeBase::shared().fill();
    IBackup3Container list;
    ProbeProject project;
    project.imagePassword = QString::fromUtf8(imagePassword);
    project.setName(QStringLiteral("Probe"));
    // Named as a project list names its projects.
    project.setUUID(QStringLiteral("0B0B0B0B-1111-4222-8333-555555555555"));
    project.setFileName(QStringLiteral("Probe_") + project.UUID());
    project.setUseAdminPrivileges(std::strcmp(argv[4], "1") == 0);
    if (kind == "image" || kind == "encrypted") {
        project.setBackupTargetType(kind == "image" ? kB3TargetDiskImage : kB3TargetEncryptedDiskImage);
        project.setDIMaxSizeType(1);
        // A small image unless the caller needs room for a large tree.
        bool sized = false;
        const double gigabytes = qEnvironmentVariable("MV_PROBE_IMAGE_GB").toDouble(&sized);
        project.setDIMaxSizeCustomValue(sized && gigabytes > 0.2 ? gigabytes : 0.2);
    }
    QString into = dest;
    if (kind == "attached") {
        // As "Create Disk Image..." makes one: created and attached as the user.
        ILocationPtr file = ILocation::create();
        if (!file->setupWithPath(dest + QStringLiteral("/Made.sparsebundle")))
            return 70;
        const IDiskImage::Ptr made = IDiskImage::createWithLocation(file);
        made->setFSType(IDiskImage::kFSTypeHFS);
        made->setInternalName(QStringLiteral("Made"));
        QString comment;
        if (made->makeDIWithPasswordSizeLimitInGBComment(QString(), 0.2, &comment).isEmpty()) {
            std::fprintf(stderr, "create: %s\n", qPrintable(comment));
            return 71;
        }
        into = made->attachDIWithPasswordComment(QString(), &comment);
        if (into.isEmpty()) {
            std::fprintf(stderr, "attach: %s\n", qPrintable(comment));
            return 72;
        }
        print("attached", QFile::encodeName(into));
        IVolumeBase::shared().fill();
    }
    ILocationPtr to = ILocation::create();
    if (!to->setupWithPath(into))
        return 66;
    project.setDestLocation(to);
    IBackup3Processor engine;
    engine.setContainer(&list);
    engine.setToolPath(QStringLiteral("/usr/bin/rsync"));
    QObject::connect(&engine, &IBackup3Processor::passStarted, &engine, [&](qint64) {
        const std::shared_ptr<platform::Process> process = project.workingProcess().lock();
        print("pass", QByteArray::number(process ? qint64(process->pid()) : 0));
    });
    QObject::connect(&engine, &IBackup3Processor::runFinished, &engine, [](qint64 result) {
        print("result", QByteArray::number(result));
        QCoreApplication::exit(0);
    });
    // One run of the engine to its end.
    const auto runOnce = [&]() {
        if (engine.startProcessForBackup3(&project, false))
            QCoreApplication::exec();
        print("version", project.lastProcessFolder().toUtf8());
        print("imagestate", QByteArray::number(project.BDIlastWorkingState().code));
        print("folder", project.useBDI() ? QByteArray() : project.projectBackupFolder().toUtf8());
        // Where the first source's copy is inside a version.
        if (const ILocationPtr source = project.srcLocations().value(0))
            print("copy", (IBackup3::topLevelItemWrapperLocation(*source) + QLatin1Char('/')
                           + QFileInfo(source->getUnverifiedFullPath()).fileName()).toUtf8());
    };

    QByteArray line;
    while (readLine(&line)) {
        const QList<QByteArray> words = line.split(' ');
        const QByteArray verb = words.value(0);
        if (verb == "sources") {
            project.setSrcLocations({});
            for (qsizetype i = 1; i < words.size(); ++i) {
                ILocationPtr from = ILocation::create();
                if (!from->setupWithPath(QFile::decodeName(words.at(i))))
                    return 67;
                project.addSrcLocation(from);
            }
        } else if (verb == "keep") {
            const qint64 count = words.value(1).toLongLong();
            project.setBackupCuttingType(count > 0 ? 2 : 0);
            project.setBackupCuttingCount(count);
        } else if (verb == "run") {
            engine.setExtraToolArguments(words.size() > 1 ? QStringList{QStringLiteral("--bwlimit=") + QString::fromUtf8(words.at(1))}
                                                          : QStringList());
            runOnce();
        } else if (verb == "stopwait" && words.size() == 2) {
            engine.setExtraToolArguments({});
            const QByteArray tool = words.at(1);
            const QString gate = QDir::home().filePath(QStringLiteral("gate-") + QString::fromUtf8(tool));
            QFile held(gate);
            if (!held.open(QIODevice::WriteOnly))
                return 70;
            held.close();
            const QString doing = tool == "attach" ? QStringLiteral("attaching") : QStringLiteral("detaching");
            bool acted = false;
            IDiskImageToolRunner::setWaitNotice([&](const QString& text) {
                if (acted || !text.contains(doing))
                    return;
                acted = true;
                engine.stopProcess();
                print("stop", engine.isProcessActive() ? "pending" : "ended");
                QFile::remove(gate);
            });
            QTimer::singleShot(0, &engine, [&] {
                if (!engine.startProcessForBackup3(&project, false))
                    QCoreApplication::exit(0);
            });
            QCoreApplication::exec();
            IDiskImageToolRunner::setWaitNotice(nullptr);
            QFile::remove(gate);
        } else if (verb == "scheduled") {
            engine.setExtraToolArguments({});
            if (engine.startProcessForBackup3(&project, true))
                QCoreApplication::exec();
            print("failed", project.isLastProcessFailed() ? "1" : "0");
        } else if (verb == "unattended") {
            g_startedByLauncher = true;
            authorizer.setLoginPassword(IAuthorizer::loginName(), QString());
        } else if (verb == "restore" && words.size() == 3) {
            engine.setExtraToolArguments({});
            // As the restore sheet does: the image is attached while the items are chosen in it.
            IBackup3RestoreItem item;
            project.setRestoreData({item});
            QString root;
            if (project.useBDI()) {
                // The table of mounted volumes as it is now: no event loop ran since the last run.
                IVolumeBase::shared().fill();
                if (!project.isBDICurrentlyActivated() && !project.openBDI())
                    return 68;
                root = project.getBDI()->mountedContentPath();
            } else {
                root = QDir(dest).filePath(project.projectBackupFolder());
            }
            const ILocationPtr source = project.srcLocations().value(0);
            if (!source)
                return 69;
            const QString version = QDir(root).filePath(project.lastProcessFolder());
            item.archivePath = QDir(version).filePath(IBackup3::topLevelItemWrapperLocation(*source) + QLatin1Char('/')
                                                      + QFileInfo(source->getUnverifiedFullPath()).fileName()
                                                      + QLatin1Char('/') + QFile::decodeName(words.at(1)));
            item.srcLocation = source;
            item.isFolder = QFileInfo(item.archivePath).isDir();
            project.setRestoreData({item});
            project.setRestorePath(QFile::decodeName(words.at(2)));
            project.setRestoreProjectFolder(root);
            runOnce();
        } else if (verb == "quit") {
            break;
        } else {
            print("unknown", line);
        }
        print("ready", "1");
    }
    QVAdminRights::setShared(nullptr);
    return 0;
}
