// The windows of the disk-image creation dialog, driven offscreen with the bundle's real tool (root
// only), and the dialog the application gets once they are installed.
#include "DiskImageCreaterWindows.h"
#include "../DiskImageTestSupport.h"
#include "IDiskImageCreater.h"

#include "platform/MountPoints.h"
#include "platform/PropertyList.h"

#include "TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using Control = IDiskImageCreater::Control;

namespace {

// Plays the user on whatever window of the dialog is open: fills the panel, the password sheet
// and the replace question as told, and clicks their buttons.
class Robot : public QObject {
public:
    // The robot starts ticking as soon as it is built, but its timers fire only while an event
    // loop runs. It is therefore made before runModal, whose loop drives it.
    Robot(DiskImageCreaterWindows* windows, QString folder, QString name, QString password)
        : m_windows(windows)
        , m_folder(std::move(folder))
        , m_name(std::move(name))
        , m_password(std::move(password))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { step(); });
        m_timer.start();
        // A dialog that does not end in time is cancelled, so that the test fails instead of hanging
        // (and still detaches what it attached).
        m_watchdog.setSingleShot(true);
        // The watchdog only raises a flag after 120000 ms, two minutes; the next step does the
        // cancelling, on whatever window is then active.
        QObject::connect(&m_watchdog, &QTimer::timeout, this, [this] { m_givingUp = true; });
        m_watchdog.start(120000);
    }
    // The windows met, in order of appearance. The test compares this list exactly, so a window
    // handled twice fails it as well.
    QStringList seen;

private:
    // Clicked from the event loop: what the click starts may run windows of its own, and this
    // timer does not fire again while its own step is running.
    static void press(QAbstractButton* button)
    {
        // The button is the context object of the timer, so a click still pending when the button
        // is destroyed is dropped.
        QTimer::singleShot(0, button, &QAbstractButton::click);
    }

    // Each tick handles the one modal window that is active, if there is one. Message boxes are
    // recognised by type and the other windows by object name, and an unknown window is left alone
    // until the watchdog's flag is up.
    void step()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // Giving up comes before the normal handling and is repeated on each tick, so windows
        // lying on top of each other are closed one after another.
        if (m_givingUp) {
            seen << QStringLiteral("gave up");
            for (const char* name : {"cancel", "button"}) {
                if (auto* b = modal->findChild<QPushButton*>(QLatin1String(name)); b && b->isEnabled() && b->isVisible())
                    press(b);
            }
            if (auto* alert = qobject_cast<QMessageBox*>(modal))
                QTimer::singleShot(0, alert, &QDialog::reject);
            return;
        }
        if (auto* alert = qobject_cast<QMessageBox*>(modal)) {
            seen << QStringLiteral("replace");
            // The button is found by its text. If none matches, nothing is pressed and the run
            // ends through the watchdog.
            for (QAbstractButton* b : alert->buttons())
                if (b->text() == QLatin1String(IDiskImageCreater::kReplaceButton))
                    press(b);
            return;
        }
        const QString name = modal->objectName();
        if (name == QLatin1String("wPassword")) {
            seen << name;
            for (const char* field : {"password", "confirmPassword"}) {
                auto* edit = modal->findChild<QLineEdit*>(QLatin1String(field));
                edit->setText(m_password);
                // setText does not emit textEdited, which Qt keeps for typing by the user, so the
                // signal is sent by hand for handlers that listen to it.
                emit edit->textEdited(m_password);
            }
            press(modal->findChild<QPushButton*>(QStringLiteral("ok")));
        } else if (name == QLatin1String("wCreatePanel") && !m_panelDone) {
            seen << name;
            // The panel can be the active window again on later ticks; the flag keeps it from
            // being filled in and submitted a second time.
            m_panelDone = true;
            m_windows->folderField()->setText(m_folder);
            m_windows->fileNameField()->setText(m_name);
            auto* kind = modal->findChild<QComboBox*>(QStringLiteral("diskImageType"));
            // The entry is looked up by its data value, so the order and wording of the list may
            // change without breaking this.
            kind->setCurrentIndex(kind->findData(IDiskImageCreater::ditAPFSEncrypted));
            // As with textEdited, activated is emitted only for a choice by the user, not by
            // setCurrentIndex.
            emit kind->activated(kind->currentIndex());
            auto* sizeType = modal->findChild<QComboBox*>(QStringLiteral("maxSizeType"));
            sizeType->setCurrentIndex(sizeType->findData(IDiskImageCreater::dmstCustom));
            emit sizeType->activated(sizeType->currentIndex());
            auto* volumeName = modal->findChild<QLineEdit*>(QStringLiteral("internalName"));
            volumeName->setText(QStringLiteral("Vault Volume"));
            emit volumeName->textEdited(volumeName->text());
            press(modal->findChild<QPushButton*>(QStringLiteral("create")));
        } else if (name == QLatin1String("wCreation")) {
            // Only a problem leaves the progress sheet waiting for its button.
            auto* close = modal->findChild<QPushButton*>(QStringLiteral("button"));
            if (close->isEnabled() && close->isVisible()) {
                seen << name;
                press(close);
            }
        }
    }

    DiskImageCreaterWindows* m_windows;
    QString m_folder;
    QString m_name;
    QString m_password;
    bool m_panelDone = false;
    bool m_givingUp = false;
    QTimer m_timer;
    QTimer m_watchdog;
};

// Runs the dialog twice for the same name and folder. Round 0 creates the image and leaves it
// attached; round 1 must then ask about replacing, detach the old image and attach a new one.
TEST(DiskImageCreaterWindowsTest, TheDialogCreatesAnEncryptedImageAndReplacesItWhileAttached)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop devices and FUSE)";
    ditest::RealToolFixture fixture;
    ASSERT_TRUE(fixture.isValid());
    auto source = std::make_shared<locationtest::FakeVolumeSource>();
    locationtest::ScopedVolumeSource installed(source);
    ditest::folderLocation(source, fixture.work(), QString());

    IDiskImageCreater dialog(nullptr);
    auto owned = std::make_unique<DiskImageCreaterWindows>(&dialog);
    // The plain pointer is taken before ownership moves into the dialog. It stays usable for the
    // robots because the dialog outlives both rounds.
    DiskImageCreaterWindows* windows = owned.get();
    dialog.setView(std::move(owned));
    const QString bundle = fixture.path(QStringLiteral("Vault.sparsebundle"));

    QString firstMountPoint;
    for (int round = 0; round < 2; ++round) {
        // A new robot for each round starts with an empty list and an unfilled panel, and the
        // previous one's timers are gone with it.
        Robot robot(windows, fixture.work(), QStringLiteral("Vault"), QStringLiteral("robot secret"));
        dialog.setWaitReturn(true);
        dialog.setStartFolder(fixture.work());
        dialog.setup();
        ASSERT_TRUE(dialog.runModal()) << "round " << round << ": " << robot.seen.join(' ').toStdString() << " / "
                                       << dialog.controlState(Control::CreationWindowText).text.toStdString();
        EXPECT_EQ(dialog.bundlePath(), bundle);
        // The replace question belongs between the panel and the password sheet: the user agrees
        // to lose the old image before choosing a password for the new one.
        const QStringList expected = round == 0 ? QStringList{"wCreatePanel", "wPassword"}
                                                : QStringList{"wCreatePanel", "replace", "wPassword"};
        EXPECT_EQ(robot.seen, expected) << "round " << round;

        const QString mountPoint = IDiskImage::getMountPointForDIPath(bundle);
        ASSERT_FALSE(mountPoint.isEmpty()) << "round " << round << ": the new image is attached";
        EXPECT_TRUE(platform::MountPoints::isMountPoint(mountPoint));
        QVariantMap info;
        ASSERT_TRUE(platform::PropertyList::readDictionary(bundle + QStringLiteral("/info.plist"), &info));
        EXPECT_TRUE(info.value(QStringLiteral("encrypted")).toBool());
        EXPECT_EQ(info.value(QStringLiteral("made")).toString(), QStringLiteral("Quorvin"));
        EXPECT_EQ(info.value(QStringLiteral("volume-name")).toString(), QStringLiteral("Vault Volume"));
        if (round == 0) {
            firstMountPoint = mountPoint;
            // A marker inside the first image. If round 1 kept or reopened that image, the file
            // would still be there.
            ASSERT_TRUE(testsupport::writeFile(mountPoint + QStringLiteral("/old.txt"), "first image"));
        } else {
            EXPECT_FALSE(QFileInfo::exists(mountPoint + QStringLiteral("/old.txt"))) << "a new image";
            const QVariantList images = IDiskImage::mountVolumesInfo().value(QStringLiteral("images")).toList();
            EXPECT_EQ(images.size(), 1) << "the first image was detached before it was replaced";
        }
    }
    // The second image may be mounted elsewhere, so the first mount point is checked too: the old
    // content must not be visible there either.
    EXPECT_FALSE(QFileInfo::exists(firstMountPoint + QStringLiteral("/old.txt")));
}

} // namespace
