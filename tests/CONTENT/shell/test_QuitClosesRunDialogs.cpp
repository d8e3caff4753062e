// The windows that a backup run started by hand waits in, as main() installs them: the wait for the
// destination, the choice of a destination folder, the run comment and the disk-image questions
// (alert, new folder and the warning that refuses one, new size, the copier window of a moved image
// while its copy waits for "Ok"). The session ends (SIGTERM, taken in by the program's own signal
// watch inside the window's loop) while one of them waits: it answers as its Cancel within
// seconds, the quit goes ahead, and the window does not show again while the program closes.
#include "Backup3CopierWindow.h"
#include "Backup3DiskImageDialogs.h"
#include "IInputDialog.h"
#include "ILocation.h"
#include "ILocationDialog.h"
#include "IOpenDialog.h"
#include "QuitWhileAskingSupport.h"

#include "../General/WorkspaceFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

class QuitClosesRunDialogs : public WorkspaceFixture {
protected:
    void TearDown() override
    {
        g_appClosing = false;
        WorkspaceFixture::TearDown();
    }
};

struct DialogCase {
    const char* what;
    // Shows the window and answers whether its answer was its Cancel.
    std::function<bool()> ask;
    // The window the signal comes in (any by default).
    std::function<bool(QWidget*)> isTheWindow = {};
};

} // namespace

TEST_F(QuitClosesRunDialogs, ASigtermWhileAWindowOfARunWaitsAnswersItCancel)
{
    Backup3DiskImageDialogs imageDialogs;
    const QString folder = home();
    const DialogCase cases[] = {
        {"wait for the destination",
         [] {
             ILocationPtr location = ILocation::create();
             location->setVolumeUUID(QStringLiteral("0A1B2C3D-0000-4000-8000-00000000DEAD"));
             location->setMountPoint(QStringLiteral("/media/no-such-volume"));
             location->setDisplayName(QStringLiteral("Gone"));
             return ILocationDialog::sharedLocationDialog()->executeLocationParentWindow(location, nullptr) != 1;
         }},
        {"destination folder",
         [folder] {
             return !IOpenDialog::shared()->executePrompt(QStringLiteral("Choose"), QStringLiteral("Choose"), folder, true,
                                                          false, false);
         }},
        {"run comment",
         [] {
             return IInputDialog::sharedInputDialog()
                 ->executeTitle(QStringLiteral("Comment for process"), QStringLiteral("Input comment"),
                                QStringLiteral("typed"), nullptr)
                 .isNull();
         }},
        {"disk image alert",
         [&imageDialogs] {
             return imageDialogs.runAlert(QStringLiteral("Space Shortage"), QStringLiteral("Full."),
                                          {QStringLiteral("Move"), QStringLiteral("Cancel")})
                 == IBackup3DiskImagePrompter::abAlternate;
         }},
        {"disk image folder",
         [&imageDialogs, folder] {
             return imageDialogs.chooseFolder(folder, QStringLiteral("Move"), QStringLiteral("Move"), {}).isEmpty();
         }},
        {"disk image folder refused",
         [&imageDialogs, folder] {
             // The user's hand chooses a folder, which the check refuses; the signal comes in its warning.
             QTimer chooser;
             QObject::connect(&chooser, &QTimer::timeout, [] {
                 if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); dialog && dialog->isVisible())
                     static_cast<QDialog*>(dialog)->accept();
             });
             chooser.start(10);
             return imageDialogs
                 .chooseFolder(folder, QStringLiteral("Move"), QStringLiteral("Move"),
                               [](const QStringList&) { return QStringLiteral("Attention: not enough space."); })
                 .isEmpty();
         },
         [](QWidget* window) { return qobject_cast<QMessageBox*>(window) != nullptr; }},
        {"disk image copy waits for Ok",
         [&imageDialogs, folder] {
             const QString source = folder + QStringLiteral("/image.sparseimage");
             const QString target = folder + QStringLiteral("/moved/image.sparseimage");
             EXPECT_TRUE(testsupport::writeFile(source, QByteArray(64 * 1024, 'i')));
             EXPECT_TRUE(QDir().mkpath(QFileInfo(target).path()));
             const bool copied = imageDialogs.copyWithProgress(source, target, QStringLiteral("Copying disk image"),
                                                                QStringLiteral("Please wait until the process completes"));
             return !copied;
         },
         [](QWidget* window) {
             auto* copier = qobject_cast<Backup3CopierWindow*>(window);
             return copier && copier->okButton()->text() == QStringLiteral("Ok");
         }},
        {"disk image size",
         [&imageDialogs] {
             double size = 0;
             return !imageDialogs.askNewSizeInGB(2.0, &size);
         }},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.what);
        quittest::sigtermWhileItAsks(c.ask, true, c.isTheWindow);
    }
}
