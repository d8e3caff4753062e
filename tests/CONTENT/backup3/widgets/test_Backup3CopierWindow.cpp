// The disk-image copier window over the in-process copier: a copy the user confirms, a copy the user
// cancels (nothing at the target), and "Move" of a project's image, which switches the project to the
// new place only after a complete, confirmed copy.
#include "../Backup3TestSupport.h"
#include "../FakeBackup3DiskImage.h"
#include "../../shell/widgets/WidgetTestSupport.h"

#include "Backup3CopierWindow.h"
#include "Backup3DiskImageDialogs.h"
#include "IBackup3DiskImagePrompter.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace backup3test;

namespace {

// Presses the copier window's OK button at a turn of the event loop (the copy lets events through
// after each chunk) once the button reads `label` (and, for Cancel, once the copy has begun); keeps
// what the window showed then.
class WindowPress : public QObject {
public:
    explicit WindowPress(const QString& label) : m_label(label)
    {
        connect(&m_timer, &QTimer::timeout, this, &WindowPress::poll);
        m_timer.start(0);
    }
    bool pressed() const { return m_pressed; }
    QString status() const { return m_status; }
    QString topText() const { return m_topText; }
    bool buttonsShown() const { return m_buttonsShown; }
    int progress() const { return m_progress; }

private:
    void poll()
    {
        Backup3CopierWindow* window = Backup3CopierWindow::current();
        if (m_pressed || !window || !window->isVisible() || window->okButton()->text() != m_label)
            return;
        // Cancel is pressed once the copy has begun.
        if (m_label == QStringLiteral("Cancel") && window->findChild<QProgressBar*>(QStringLiteral("progress"))->value() == 0)
            return;
        m_status = window->findChild<QLabel*>(QStringLiteral("status"))->text();
        m_topText = window->findChild<QLabel*>(QStringLiteral("topText"))->text();
        m_progress = window->findChild<QProgressBar*>(QStringLiteral("progress"))->value();
        m_buttonsShown = window->showInFinderButton()->isVisibleTo(window) && window->logButton()->isVisibleTo(window);
        if (m_label == QStringLiteral("Ok"))
            widgettest::grab(window, QStringLiteral("copier-window-done"));
        else
            widgettest::grab(window, QStringLiteral("copier-window-copying"));
        m_pressed = true;
        window->okButton()->click();
    }
    QString m_label;
    QTimer m_timer;
    bool m_pressed = false;
    QString m_status, m_topText;
    bool m_buttonsShown = false;
    int m_progress = 0;
};

// A sparse file of `size` bytes with data only at its start and end.
bool writeSparse(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(4096, 'a')) != 4096 || !file.resize(size))
        return false;
    return file.seek(size - 4096) && file.write(QByteArray(4096, 'z')) == 4096;
}

qint64 allocatedBytes(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_blocks) * 512 : -1;
}

TEST(Backup3CopierWindow, TheUserConfirmsACompleteCopy)
{
    QTemporaryDir tmp;
    const QString source = tmp.path() + QStringLiteral("/Img.sparsebundle");
    const qint64 size = 64 << 20;
    ASSERT_TRUE(writeSparse(source + QStringLiteral("/bands/0"), size));
    ASSERT_TRUE(writeTestFile(source + QStringLiteral("/info.plist"), "<plist/>"));
    const QString target = tmp.path() + QStringLiteral("/to/Img.sparsebundle");
    ASSERT_TRUE(QDir().mkpath(tmp.path() + QStringLiteral("/to")));

    WindowPress press(QStringLiteral("Ok"));
    EXPECT_TRUE(Backup3CopierWindow::copyWithProgress(source, target, QStringLiteral("Copying disk image"),
                                                      QStringLiteral("Please wait until the process completes"),
                                                      nullptr));
    ASSERT_TRUE(press.pressed());
    EXPECT_EQ(press.topText(), QStringLiteral("Process has been completed"));
    EXPECT_EQ(press.status(), QStringLiteral("Files: Files transferred successfully"));
    EXPECT_EQ(press.progress(), 10000);
    EXPECT_TRUE(press.buttonsShown());
    EXPECT_EQ(QFileInfo(target + QStringLiteral("/bands/0")).size(), size);
    EXPECT_EQ(readTestFile(target + QStringLiteral("/info.plist")), QByteArray("<plist/>"));
    // The holes stayed holes.
    EXPECT_LT(allocatedBytes(target + QStringLiteral("/bands/0")), size / 4);
    EXPECT_FALSE(Backup3CopierWindow::current());
}

TEST(Backup3CopierWindow, CancelDuringTheCopyLeavesNothingAtTheTarget)
{
    QTemporaryDir tmp;
    const QString source = tmp.path() + QStringLiteral("/Img.sparsebundle");
    // Real data in several chunks, so that the copy is still running when Cancel is pressed.
    ASSERT_TRUE(writeTestFile(source + QStringLiteral("/bands/0"), QByteArray(8 << 20, 'd')));
    const QString folder = tmp.path() + QStringLiteral("/to");
    ASSERT_TRUE(QDir().mkpath(folder));

    WindowPress press(QStringLiteral("Cancel"));
    EXPECT_FALSE(Backup3CopierWindow::copyWithProgress(source, folder + QStringLiteral("/Img.sparsebundle"),
                                                       QStringLiteral("Copying disk image"), QString(), nullptr));
    EXPECT_TRUE(press.pressed());
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// The project's image as a real folder; the rest of the image answers as a plain fake.
struct ImageOnDisk : FakeBackup3DiskImage {
    QString path;
    QString name = QStringLiteral("Work_0123ABCD.sparsebundle");
    QString imagePathVerified(bool) const override { return path; }
    QString fileName() const override { return name; }
    qint32 detachDIWithWaiting(bool) override { return 0; }
};

// The application's disk-image dialogs with the user's answers to the alert and the folder panel
// given by the test; the copier window is the real one.
struct AnsweringDialogs : Backup3DiskImageDialogs {
    QString folder;
    QStringList chooseFolder(const QString&, const QString&, const QString&, const Validator&) override
    {
        return {folder};
    }
    int runAlert(const QString&, const QString&, const QStringList&) override { return abDefault; } // "Move"
};

class MoveTheImage : public Backup3Fixture {
protected:
    void SetUp() override
    {
        Backup3Fixture::SetUp();
        ASSERT_TRUE(tmp.isValid());
        const QString root = QFileInfo(tmp.path()).canonicalFilePath();
        image = std::make_shared<ImageOnDisk>();
        image->path = root + QStringLiteral("/dest/") + image->name;
        ASSERT_TRUE(writeTestFile(image->path + QStringLiteral("/bands/0"), QByteArray(8 << 20, 'b')));
        project.setName(QStringLiteral("Work"));
        project.setBackupTargetType(kB3TargetDiskImage);
        project.setDestLocation(locationAt(root + QStringLiteral("/dest")));
        project.setBDI(image);
        project.setBDILastWorkingState(BDIWorkingState{kBDIStateImageFull, 0.0});
        dialogs.folder = root + QStringLiteral("/other");
        ASSERT_TRUE(QDir().mkpath(dialogs.folder));
        IBackup3DiskImagePrompter::setShared(&dialogs);
    }
    void TearDown() override
    {
        IBackup3DiskImagePrompter::setShared(nullptr);
        Backup3Fixture::TearDown();
    }
    QString destPath() const { return project.destLocation() ? project.destLocation()->getFullPath() : QString(); }

    QTemporaryDir tmp;
    std::shared_ptr<ImageOnDisk> image;
    IBackup3 project;
    AnsweringDialogs dialogs;
};

TEST_F(MoveTheImage, ACancelledCopyLeavesTheProjectOnItsImage)
{
    const QString before = destPath();
    WindowPress press(QStringLiteral("Cancel"));
    EXPECT_FALSE(project.changeTargetForBDIbyUserCreationOnly(false));
    EXPECT_TRUE(press.pressed());
    EXPECT_EQ(destPath(), before);
    EXPECT_FALSE(QFileInfo::exists(dialogs.folder + QLatin1Char('/') + image->name));
    EXPECT_TRUE(QDir(dialogs.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(MoveTheImage, AConfirmedCopyMakesTheNewFolderTheDestination)
{
    WindowPress press(QStringLiteral("Ok"));
    EXPECT_TRUE(project.changeTargetForBDIbyUserCreationOnly(false));
    EXPECT_TRUE(press.pressed());
    EXPECT_EQ(destPath(), dialogs.folder);
    EXPECT_EQ(QFileInfo(dialogs.folder + QLatin1Char('/') + image->name + QStringLiteral("/bands/0")).size(), 8 << 20);
    EXPECT_TRUE(QFileInfo::exists(image->path)); // the original stays
}

} // namespace
