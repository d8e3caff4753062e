// A second program for the tests with the real sudo: started as a user who is not root, it keeps one
// backup project and runs it as the program does, step by step as its standard input asks.
//   user_backup_probe BUNDLE DEST KIND ADMIN
// DEST: the mounted volume the project writes into; KIND: folder, image or encrypted (the project
// writes into a disk image there, encrypted or not), or attached (a plain image made in DEST and
// attached as the creation dialog does, whose volume the project writes into), or share (DEST is an
// sftp URL: the project's destination is that share, mounted by the run as the program mounts it);
// ADMIN: 1 for administrator rights, else 0. MV_PROBE_SSH_OPTIONS in the environment: ssh options
// ("Name=value", one a line) for every sftp mount, such as the test server's key and known hosts. MV_PROBE_IMAGE_GB in the environment: the size of the project's image
// in GB (at least, and by default, 0.2).
// Standard input: the password line of the user, the password line of the image, then one command
// a line:
//   sources PATH...            the project's sources (absolute paths, no blanks)
//   keep N                     keep the newest N versions (0: keep all)
//   run [KB/s]                 one backup run (its copy slowed to KB/s when given)
//   scheduled                  one backup run as the schedule starts it
//   unattended                 from now on as started by the launcher: no dialog, and the user's
//                              password forgotten
//   mount                      mounts the destination as the mount button of the properties does
//   status                     the destination status line of the properties dialog, as it opens
//                              for the project: "status=<base64 text>"
//   mountedforrun              marks the destination as mounted by the run (the run unmounts it)
//   restore RELATIVE TARGET    restores the item RELATIVE (below the first source) of the newest
//                              version into the folder TARGET (a share mounted for it, as for a run)
//   stopwait VERB              one backup run started from the event loop, as the program starts
//                              it, stopped while it waits for the disk-image tool's VERB (attach
//                              or detach): the tool waits while the file "gate-VERB" in the home
//                              folder exists, which goes once the stop was asked; prints
//                              "stop=pending" (or "stop=ended" when the stop ended the run inside the
//                              wait)
//   stoppable                  one backup run started from the event loop, as the program starts
//                              it; a line "stop" on standard input meanwhile stops it as the process
//                              button and a quit do (prints "stop=pending", or "stop=ended" when
//                              the stop ended the run at once)
//   heartbeat                  one backup run started from the event loop, as the schedule starts
//                              it, with the main thread ticking meanwhile: prints "gap=<the longest
//                              ms between two ticks>" and "ticks=<count>" once the run has ended
//   quitattach                 attaches the project's image from the event loop, as the restore
//                              sheet does, and quits the program while the tool attaches it (the
//                              tool is held while the file "gate-attach" in the home folder exists,
//                              which goes once the quit began); prints "opened=<0|1>" and
//                              "attached=<mount point the image has, or nothing>" once it returned
// Each command ends with "ready". A run prints "pass=<pid of its started tool>" when a pass starts,
// "message=<base64>" for each message and "result=<code>" at its end, then "version=<name>" (the
// newest version folder), "folder=<name>" (the project folder in DEST; empty for an image) and
// "copy=<path>" (where the first source's copy is in a version).
//
//   user_backup_probe BUNDLE DEST program
// The program's own pieces as main() puts them together instead: the shared table of mounted volumes
// following the mounts, the project list read from "Projects.plist" of the home's workspace (so a
// second start finds what the first one saved), its run engine, and the pane's core with a window
// that answers every question with Cancel; ssh options for every sftp mount from MV_PROBE_SSH_OPTIONS
// as above. Standard input: the password line of the user, then:
//   image NAME                 "Create Disk Image..." makes DEST/NAME.sparsebundle (ext4, 1 GB) with
//                              the volume name NAME and attaches it; prints "attached=<mount point>"
//   project MOUNTPOINT PATH    a project added in the pane (administrator rights on, as for every
//                              new project) backing up PATH into the volume at MOUNTPOINT, saved
//   run                        the current project's run, from the pane's main button
//   eject [MENU]               a volume menu as its core builds it, its entries printed
//                              ("menu=<base64>" an entry) and its first eject entry chosen; prints
//                              "ejected=1" when the entry went with its image, and "chosen=<base64>",
//                              the title of the entry chosen in the menu, before and after. MENU:
//                              backup (the current project's properties dialog opened from the pane,
//                              the default), archive (the properties dialog of a new archive project
//                              into DEST), clonesource or clonetarget (the clone pane with a new clone
//                              of "/" onto the volume of DEST; prints "sides=<base64>", the mount
//                              points of the clone's two sides, at the end)
//   restore N TARGET           the restore sheet opened from the pane, its version N (0: the
//                              oldest) restored whole into the folder TARGET; prints "sheet=0"
//                              when the sheet did not open
//   restorecancel              the restore sheet opened from the pane and ended with its Cancel;
//                              prints "sheet=0" when the sheet did not open
//   quitsheet                  the restore sheet opened from the pane's menu on the event loop,
//                              and the program quits (as main's quit: closing, every open question
//                              Cancel) while the sheet mounts the share; prints "quit=1" once the
//                              quit came inside the mount's wait
//   add PATH                   File+ of the pane: PATH (its bytes, as the chooser gives them) added
//                              to the current project's sources, saved
//   rights 0|1                 the current project's administrator rights off or on, saved
//   automount 0|1              the current project mounts its destination for each run, or not, saved
//   untick PATH                the box of PATH (below a source) cleared in the pane's source tree,
//                              saved
//   share URL                  the current project's destination becomes the sftp share at URL, kept
//                              by its URL and mounted by each run as a chosen share is, saved
//   target image|encrypted     the current project writes into a disk image of its own (0.2 GB) in
//                              its destination, plain or encrypted, saved
//   imagepassword              the next line is what the user types into every password window of
//                              an encrypted image from now on (never kept in the keychain)
//   destination MOUNTPOINT     the current project's properties dialog opened from the pane, the
//                              entry of the volume mounted at MOUNTPOINT chosen in its destination
//                              menu and OK clicked, saved; prints "destination=<base64 title>"
// Each command ends with "ready"; "message=<base64>" for each line of a run, "alert=<base64>" for each
// question, "window=<base64>" for each line that reaches the log window, "result=<code>" at the end of a run or restore, then "versions=<count>" and
// "version=<name>" (the newest version folder) and "folder=<name>" (the project folder).
#include "AttachedImageEjects.h"
#include "Backup3DiskImage.h"
#include "CBackup.h"
#include "CBFileNameCodec.h"
#include "CBackupContainer.h"
#include "IAuthorizer.h"
#include "IB3RestoreController.h"
#include "IBackup3.h"
#include "IBackup3Container.h"
#include "IBackup3Controller.h"
#include "IBackup3DiskImage.h"
#include "IBackup3Processor.h"
#include "IBackup3PropertiesController.h"
#include "IBackup3RunEngine.h"
#include "IBSettingsViewController.h"
#include "IDiskImage.h"
#include "IDiskImageCreater.h"
#include "IDiskImageToolRunner.h"
#include "ILocation.h"
#include "IPasswordInputDialog.h"
#include "IPathUtil.h"
#include "IProcController.h"
#include "IQV3FileSystemItem.h"
#include "ISynchron.h"
#include "ISynchronContainer.h"
#include "ISynchronizeController.h"
#include "IVolumeBase.h"
#include "MessageOptions.h"
#include "QV3InfoFile.h"
#include "QVLog.h"
#include "QVOpenQuestions.h"

#include "platform/Bundle.h"
#include "platform/NetworkMounts/SftpMounter.h"

#include "SlowTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>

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


// The creation dialog's windows: nothing to show, every sheet ends at once.
class SilentCreaterView : public IDiskImageCreater::View {
public:
    int runPanel(const QString&, const QString&, bool) override { return 0; }
    bool runReplaceAlert(const QString&, const QString&) override { return false; }
    void openSheet(IDiskImageCreater::Window) override {}
    int runModal(IDiskImageCreater::Window) override { return 0; }
    void stopModal(IDiskImageCreater::Window, int) override {}
    void closeWindow(IDiskImageCreater::Window) override {}
    void focus(IDiskImageCreater::Control) override {}
    void beep() override {}
    bool openFolder(const QString&) override { return true; }
};

// The pane's window: every question is printed and answered with Cancel; a folder chooser gets the
// folder it was told.
class ProbePaneView : public IBackup3PaneView {
public:
    QStringList paths;
    int sheets = 0;
    // A new project keeps the name it is offered.
    QString inputText(const QString&, const QString&, const QString& defaultText) override { return defaultText; }
    int runAlert(const QString& title, const QString& text, const QStringList&) override
    {
        print("alert", (title + QLatin1Char('\n') + text).toUtf8().toBase64());
        return -1;
    }
    QStringList choosePaths(const IBackup3OpenPanelRequest&) override
    {
        const QStringList answer = paths;
        paths.clear();
        return answer;
    }
    void openRestoreSheet() override { ++sheets; }
};

// The password windows of an image: the user types the password the probe was told, never keeping
// it in the keychain; Cancel when none was told.
class TypingPasswordView : public IPasswordInputDialog::View {
public:
    explicit TypingPasswordView(IPasswordInputDialog* dialog)
        : m_dialog(dialog)
    {
    }
    static QString& password()
    {
        static QString typed;
        return typed;
    }
    int runModal(IPasswordInputDialog::Window window) override
    {
        using Control = IPasswordInputDialog::Control;
        m_code.reset();
        if (password().isEmpty()) {
            m_dialog->clickCancel();
        } else if (window == IPasswordInputDialog::Window::DICreation) {
            m_dialog->typeText(Control::DIPassword, password());
            m_dialog->typeText(Control::DIVerify, password());
            m_dialog->setSwitch(Control::DIRemember, false);
            m_dialog->click(Control::DIOk);
        } else if (window == IPasswordInputDialog::Window::Small) {
            m_dialog->typeText(Control::SmallPassword, password());
            m_dialog->setSwitch(Control::SmallRemember, false);
            m_dialog->click(Control::SmallOk);
        } else {
            m_dialog->typeText(Control::FullPassword, password());
            m_dialog->typeText(Control::FullVerify, password());
            m_dialog->setSwitch(Control::FullRemember, false);
            m_dialog->click(Control::FullOk);
        }
        return m_code.value_or(-1);
    }
    void stopModal(IPasswordInputDialog::Window, int code) override { m_code = code; }
    void closeWindow(IPasswordInputDialog::Window) override {}
    void showCriticalSheet(IPasswordInputDialog::Window, const QString& text, std::function<void()> ended) override
    {
        print("alert", text.toUtf8().toBase64());
        ended();
    }
    void beep() override {}

private:
    IPasswordInputDialog* m_dialog;
    std::optional<int> m_code;
};

// The program as main() builds it, driven a command a line.
int runProgram(const QString& dest)
{
    QByteArray password;
    if (!readLine(&password))
        return 65;
    IAuthorizer& authorizer = IAuthorizer::shared();
    authorizer.setLoginPassword(IAuthorizer::loginName(), QString::fromUtf8(password));
    QVAdminRights::setShared(&authorizer);
    QVSetMessageRouter([](const QString& text, qint64 options, QObject*) {
        print("message", text.toUtf8().toBase64());
        if (options & moLogWindow)
            print("window", text.toUtf8().toBase64());
    });
    // ssh options of the test's server for every sftp mount, also of a share chosen where it is mounted.
    if (const QString sshOptions = qEnvironmentVariable("MV_PROBE_SSH_OPTIONS"); !sshOptions.isEmpty())
        platform::SftpMounter::setExtraSshOptions(sshOptions.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    IVolumeBase::shared().fill();
    IDiskImage::installLocationFactory();
    Backup3DiskImage::installFactory();
    // The image password windows, as main() installs them, with the probe's own view.
    IPasswordInputDialog::setViewFactory(
        [](IPasswordInputDialog* dialog) { return std::make_unique<TypingPasswordView>(dialog); });
    // The workspace's folders, as the start-up makes them.
    QDir().mkpath(IPathUtil::getBackupsPath());
    IBackup3Container list; // loads its list; the shared container from now on
    IBackup3Processor engine;
    engine.setToolPath(QStringLiteral("/usr/bin/rsync"));
    IBackup3RunEngine::setShared(&engine);
    list.followVolumeBase(&IVolumeBase::shared());
    IBackup3Controller pane(&list);
    ProbePaneView view;
    pane.setView(&view);
    engine.setPrompter(&pane);
    list.initFirstBackup3();
    // The pane shows the current project, as its window does once it is up.
    pane.eventProjectChanged();

    bool ended = false;
    QObject::connect(&engine, &IBackup3Processor::runFinished, &engine, [&ended](qint64 result) {
        print("result", QByteArray::number(result));
        ended = true;
        QCoreApplication::exit(0);
    });
    const auto waitForEnd = [&ended, &engine] {
        if (!ended && engine.isProcessActive())
            QCoreApplication::exec();
        if (!ended)
            print("result", "none");
    };
    const auto report = [&list] {
        IBackup3* project = list.currentBackup3();
        if (!project)
            return;
        QV3InfoFile info(project->QV3InfoPath());
        print("versions", QByteArray::number(info.load() == QV3InfoFile::LoadResult::Loaded ? info.versions().size() : -1));
        print("version", project->lastProcessFolder().toUtf8());
        print("folder", project->projectBackupFolder().toUtf8());
    };

    QByteArray line;
    while (readLine(&line)) {
        const QList<QByteArray> words = line.split(' ');
        const QByteArray verb = words.value(0);
        ended = false;
        if (verb == "image" && words.size() == 2) {
            const QString name = QString::fromUtf8(words.at(1));
            IDiskImageCreater dialog(std::make_unique<SilentCreaterView>());
            dialog.setup();
            dialog.typeText(IDiskImageCreater::Control::InternalName, name);
            dialog.selectTag(IDiskImageCreater::Control::DiskImageType, IDiskImageCreater::ditHFS);
            dialog.selectTag(IDiskImageCreater::Control::DIMaxSizeType, IDiskImageCreater::dmstCustom);
            dialog.typeText(IDiskImageCreater::Control::DIMaxSizeCustomValue, QStringLiteral("1"));
            dialog.leaveField(IDiskImageCreater::Control::DIMaxSizeCustomValue);
            if (!dialog.panelValidateURL(dest + QLatin1Char('/') + name))
                return 71;
            print("attached", QFile::encodeName(IDiskImage::getMountPointForDIPath(dialog.bundlePath())));
        } else if (verb == "project" && words.size() == 3) {
            pane.actAddProject();
            IBackup3* project = list.currentBackup3();
            if (!project)
                return 72;
            project->setUseAdminPrivileges(true);
            pane.addFilesToContent({fileNameFromBytes(words.at(2))});
            // The destination menu lists the volumes of the table.
            ILocationPtr to = ILocation::create();
            if (!to->setupWithPath(QFile::decodeName(words.at(1))))
                return 73;
            project->setDestLocation(to);
            pane.eventProjectChanged();
            if (!list.save())
                return 74;
            print("project", project->UUID().toUtf8());
        } else if (verb == "run") {
            pane.mainButtonClickedOn();
            waitForEnd();
            report();
        } else if (verb == "restore" && words.size() == 3) {
            IBackup3* project = list.currentBackup3();
            if (!project)
                return 75;
            const int sheets = view.sheets;
            pane.actRestoreProject();
            IB3RestoreController* sheet = pane.restoreController();
            if (view.sheets == sheets || !sheet->isSheetVisible()) {
                print("sheet", "0");
            } else {
                const qsizetype wanted = words.at(1).toLongLong();
                qsizetype position = -1;
                qsizetype seen = 0;
                const QList<IB3RestoreController::VersionItem> items = sheet->versionItems();
                // The tag of an item is its version's place in the info file, oldest first.
                for (qsizetype i = 0; i < items.size(); ++i) {
                    if (items.at(i).tag < 0)
                        continue;
                    ++seen;
                    if (items.at(i).tag == wanted)
                        position = i;
                }
                print("sheetversions", QByteArray::number(seen));
                if (position >= 0) {
                    sheet->changeBackupArchive(position);
                    sheet->setRestoreTarget(IB3RestoreController::kTargetFolder);
                    view.paths = {QFile::decodeName(words.at(2))};
                    sheet->restoreButton(IB3RestoreController::kButtonEverything);
                    waitForEnd();
                }
            }
        } else if (verb == "quitsheet") {
            if (!list.currentBackup3())
                return 75;
            bool quit = false;
            IDiskImageToolRunner::setWaitNotice([&](const QString& text) {
                if (quit || !text.contains(QStringLiteral("Mounting a share")))
                    return;
                quit = true;
                g_appClosing = true;
                QVOpenQuestions::closeAll();
            });
            QTimer::singleShot(0, QCoreApplication::instance(), [&] {
                pane.actRestoreProject();
                QCoreApplication::exit(0);
            });
            QCoreApplication::exec();
            IDiskImageToolRunner::setWaitNotice(nullptr);
            print("quit", quit ? "1" : "0");
        } else if (verb == "restorecancel") {
            if (!list.currentBackup3())
                return 75;
            const int sheets = view.sheets;
            pane.actRestoreProject();
            IB3RestoreController* sheet = pane.restoreController();
            if (view.sheets == sheets || !sheet->isSheetVisible())
                print("sheet", "0");
            else
                sheet->restoreButton(IB3RestoreController::kButtonCancel);
        } else if (verb == "eject") {
            // A volume menu as its core builds it: its entries printed, its first eject entry chosen.
            const QByteArray kind = words.value(1, "backup");
            const auto eject = [](const auto& menu, auto choose, const auto& chosenTitle) {
                qint64 tag = -1;
                for (const auto& item : menu()) {
                    print("menu", item.title.toUtf8().toBase64());
                    if (tag < 0 && !item.separator && item.tag >= AttachedImageEjects::kTagFirst)
                        tag = item.tag;
                }
                print("chosen", chosenTitle().toUtf8().toBase64());
                if (tag < 0)
                    return;
                choose(tag);
                bool left = false;
                for (const auto& item : menu())
                    left = left || (!item.separator && item.tag == tag);
                print("ejected", left ? "0" : "1");
                print("chosen", chosenTitle().toUtf8().toBase64());
            };
            // The title of the entry of a tag in a menu.
            const auto titleOf = [](const auto& menu, qint64 tag) {
                for (const auto& item : menu)
                    if (!item.separator && item.tag == tag)
                        return item.title;
                return QString();
            };
            if (kind == "backup") {
                // The properties dialog of the current project.
                IBackup3* project = list.currentBackup3();
                IBackup3PropertiesController* core = pane.propertiesController();
                if (!project || !core)
                    return 76;
                core->showWindowFor(project);
                eject([core] { return core->destinationMenu(); }, [core](qint64 tag) { core->changeBackupdrive(tag); },
                      [core, &titleOf] { return titleOf(core->destinationMenu(), core->form().selectedDeviceTag); });
                core->clickCancel();
            } else if (kind == "archive") {
                // The properties dialog of an archive project into DEST.
                CBackupContainer::checkCreateAppSupportPath();
                CBackup* project = CBackupContainer::m_globalBackupContainer.addNewBackup(QStringLiteral("Probe"));
                ILocationPtr place = ILocation::create();
                if (!project || !place->setupWithPath(dest))
                    return 77;
                project->setLocation(place.get(), true);
                IBSettingsViewController core;
                core.showWindowForBackup(project);
                eject([&core] { return core.destinationMenu(); }, [&core](qint64 tag) { core.changeBackupdrive(tag); },
                      [&core, &titleOf] { return titleOf(core.destinationMenu(), core.archiveForm().selectedDeviceTag); });
                core.clickCancel();
            } else if (kind == "clonesource" || kind == "clonetarget") {
                // The clone pane with a clone of the running system onto the volume of DEST.
                ISynchronContainer clones;
                ISynchron* project = clones.createNewSynchronType(QStringLiteral("Probe"), kSyncTypeClone);
                ILocationPtr first = ILocation::create();
                ILocationPtr second = ILocation::create();
                if (!project || !first->setupWithPath(QStringLiteral("/")) || !second->setupWithPath(dest))
                    return 78;
                project->setFirstLocation(first);
                project->setSecondLocation(second);
                clones.setCurrentSynchronByIndexType(0, kSyncTypeClone);
                ISynchronizeController clonePane(&clones);
                const bool source = kind == "clonesource";
                clonePane.setupDiskList(project, true);
                clonePane.setupDiskList(project, false);
                eject([&clonePane, source] { return clonePane.diskMenu(source); },
                      [&clonePane, source](qint64 tag) {
                          if (source)
                              clonePane.actChooseSourceDisk(tag);
                          else
                              clonePane.actChooseDestinationDisk(tag);
                      },
                      [&clonePane, &titleOf, source] {
                          return titleOf(clonePane.diskMenu(source), clonePane.selectedDiskTag(source));
                      });
                // Neither side of the project changed.
                print("sides", (project->firstLocation()->getMountPoint() + QLatin1Char('|')
                                + project->secondLocation()->getMountPoint()).toUtf8().toBase64());
            } else {
                print("unknown", line);
            }
        } else if (verb == "add" && words.size() == 2) {
            IBackup3* project = list.currentBackup3();
            if (!project)
                return 79;
            pane.addFilesToContent({fileNameFromBytes(words.at(1))});
            if (!list.save())
                return 74;
        } else if (verb == "untick" && words.size() == 2) {
            // The item's box in the source tree cleared, its folders opened on the way as a click does.
            const QString wanted = fileNameFromBytes(words.at(1));
            IQV3FileSystemItem* found = nullptr;
            QList<IQV3FileSystemItem*> level = pane.topLevelItems();
            while (!found && !level.isEmpty()) {
                IQV3FileSystemItem* next = nullptr;
                for (IQV3FileSystemItem* item : std::as_const(level)) {
                    if (item->path() == wanted)
                        found = item;
                    else if (wanted.startsWith(item->path() + QLatin1Char('/')))
                        next = item;
                }
                level.clear();
                if (found || !next)
                    break;
                pane.outlineViewItemDidExpand(next);
                for (qsizetype i = 0, n = pane.numberOfChildrenOfItem(next); i < n; ++i)
                    level << pane.childOfItem(i, next);
            }
            if (!found)
                return 76;
            pane.setIncluded(found, false);
            if (!list.save())
                return 74;
        } else if (verb == "rights" && words.size() == 2) {
            IBackup3* project = list.currentBackup3();
            if (!project)
                return 79;
            project->setUseAdminPrivileges(words.at(1) == "1");
            pane.eventProjectChanged();
            if (!list.save())
                return 74;
        } else if (verb == "automount" && words.size() == 2) {
            IBackup3* project = list.currentBackup3();
            if (!project || !project->destLocation())
                return 79;
            // The properties' switch: each run mounts the destination when it is not mounted.
            project->setFullAutomount(words.at(1) == "1");
            project->destLocation()->setAutomount(words.at(1) == "1");
            pane.eventProjectChanged();
            if (!list.save())
                return 74;
        } else if (verb == "share" && words.size() == 2) {
            IBackup3* project = list.currentBackup3();
            if (!project)
                return 79;
            // As a share is kept once chosen: by its URL, mounted before each run.
            ILocationPtr to = ILocation::create();
            to->setDeviceType(ldtNetworkURL);
            to->setURLStr(QString::fromUtf8(words.at(1)));
            to->setDisplayName(QStringLiteral("Share"));
            to->setAutomount(true);
            to->setActive(false);
            project->setDestLocation(to);
            project->setFullAutomount(true);
            pane.eventProjectChanged();
            if (!list.save())
                return 74;
        } else if (verb == "target" && words.size() == 2) {
            IBackup3* project = list.currentBackup3();
            if (!project)
                return 79;
            project->setBackupTargetType(words.at(1) == "encrypted" ? kB3TargetEncryptedDiskImage : kB3TargetDiskImage);
            project->setDIMaxSizeType(1);
            project->setDIMaxSizeCustomValue(0.2);
            pane.eventProjectChanged();
            if (!list.save())
                return 74;
        } else if (verb == "imagepassword") {
            QByteArray typed;
            if (!readLine(&typed))
                return 65;
            TypingPasswordView::password() = QString::fromUtf8(typed);
        } else if (verb == "destination" && words.size() == 2) {
            IBackup3* project = list.currentBackup3();
            IBackup3PropertiesController* core = pane.propertiesController();
            if (!project || !core)
                return 76;
            IVolumeBase::shared().fill();
            core->showWindowFor(project);
            const QString point = QFile::decodeName(words.at(1));
            for (const IBackup3DestinationMenuItem& item : core->destinationMenu()) {
                if (item.separator || item.tag >= IBackup3DestinationDevices::kTagSelectDestination)
                    continue;
                const ILocationPtr volume = core->findBLDeviceByIndex(item.tag);
                if (volume && QDir::cleanPath(volume->getMountPoint()) == QDir::cleanPath(point)) {
                    core->changeBackupdrive(item.tag);
                    print("destination", item.title.toUtf8().toBase64());
                    break;
                }
            }
            core->clickOk();
            pane.eventProjectChanged();
            if (!list.save())
                return 74;
        } else if (verb == "quit") {
            break;
        } else {
            print("unknown", line);
        }
        print("ready", "1");
    }
    engine.setPrompter(nullptr);
    IBackup3RunEngine::setShared(nullptr);
    QVSetMessageRouter(nullptr);
    QVAdminRights::setShared(nullptr);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[3], "program") == 0) {
        platform::Bundle::setMainBundlePath(QFile::decodeName(argv[1]));
        return runProgram(QFile::decodeName(argv[2]));
    }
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
    const QString sshOptions = qEnvironmentVariable("MV_PROBE_SSH_OPTIONS");
    if (!sshOptions.isEmpty())
        platform::SftpMounter::setExtraSshOptions(sshOptions.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    ILocationPtr to = ILocation::create();
    if (kind == "share") {
        // As a share is kept once chosen: by its URL, mounted before each run.
        to->setDeviceType(ldtNetworkURL);
        to->setURLStr(dest);
        to->setDisplayName(QStringLiteral("Share"));
        to->setAutomount(true);
        to->setActive(false);
        project.setFullAutomount(true);
    } else if (!to->setupWithPath(into)) {
        return 66;
    }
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
        } else if (verb == "stoppable") {
            engine.setExtraToolArguments({});
            // The stop comes through the event loop while the run waits, as a click or a quit does.
            QSocketNotifier input(0, QSocketNotifier::Read);
            QByteArray typed;
            QObject::connect(&input, &QSocketNotifier::activated, &engine, [&] {
                char c = 0;
                if (::read(0, &c, 1) != 1) {
                    input.setEnabled(false);
                    return;
                }
                if (c != '\n') {
                    typed.append(c);
                    return;
                }
                if (typed == "stop") {
                    engine.stopProcess();
                    print("stop", engine.isProcessActive() ? "pending" : "ended");
                }
                typed.clear();
            });
            QTimer::singleShot(0, &engine, [&] {
                if (!engine.startProcessForBackup3(&project, false))
                    QCoreApplication::exit(0);
            });
            QCoreApplication::exec();
            print("version", project.lastProcessFolder().toUtf8());
            print("folder", project.useBDI() ? QByteArray() : project.projectBackupFolder().toUtf8());
        } else if (verb == "heartbeat") {
            // The main thread ticks from the moment the loop runs; the longest time between two
            // ticks, up to the run's end (after its unmount), is the longest any step held it.
            engine.setExtraToolArguments({});
            const testsupport::EventLoopGaps gaps;
            QTimer::singleShot(0, &engine, [&] {
                if (!engine.startProcessForBackup3(&project, true))
                    QCoreApplication::exit(0);
            });
            QCoreApplication::exec();
            print("gap", QByteArray::number(gaps.longest()));
            print("ticks", QByteArray::number(gaps.ticks()));
            print("version", project.lastProcessFolder().toUtf8());
            print("folder", project.useBDI() ? QByteArray() : project.projectBackupFolder().toUtf8());
        } else if (verb == "mount") {
            project.doMount();
            IVolumeBase::shared().fill();
        } else if (verb == "status") {
            IVolumeBase::shared().fill();
            IBackup3PropertiesController properties;
            properties.showWindowFor(&project);
            print("status", properties.destinationStatus().text.toUtf8().toBase64());
        } else if (verb == "mountedforrun") {
            project.destLocation()->addFlag(IBackup3::kLocationFlagMountedForRun);
        } else if (verb == "quitattach") {
            const QString gate = QDir::home().filePath(QStringLiteral("gate-attach"));
            QFile held(gate);
            if (!held.open(QIODevice::WriteOnly))
                return 70;
            held.close();
            bool quit = false;
            IDiskImageToolRunner::setWaitNotice([&](const QString& text) {
                if (quit || !text.contains(QStringLiteral("attaching")))
                    return;
                quit = true;
                // As the program's quit: every event loop is told to end.
                QCoreApplication::exit(0);
                QFile::remove(gate);
            });
            bool opened = false;
            QTimer::singleShot(0, &engine, [&] {
                IVolumeBase::shared().fill();
                opened = project.openBDI();
                QCoreApplication::exit(0);
            });
            QCoreApplication::exec();
            IDiskImageToolRunner::setWaitNotice(nullptr);
            QFile::remove(gate);
            print("opened", opened ? "1" : "0");
            const auto image = project.getBDI();
            print("attached", image ? image->mountedContentPath().toUtf8() : QByteArray());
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
            } else if (kind == "share") {
                // The share mounted for the restore, as for a run: the run's end unmounts it. The
                // table first learns that the last run's end unmounted it.
                IVolumeBase::shared().fill();
                project.doMountForRun(true);
                IVolumeBase::shared().fill();
                root = QDir(project.destLocation()->getFullPath()).filePath(project.projectBackupFolder());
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
