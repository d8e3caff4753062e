// The views the application installs at start: with them, the engines' questions open their windows
// (the password dialog, the disk-image creation dialog, the alert about a found disk image) and a
// view is redrawn; without them nothing is shown and the safe answer comes back.
#include "ApplicationViews.h"

#include "DiskImageCreaterWindows.h"
#include "IDiskImage.h"
#include "IDiskImageCreater.h"
#include "ILocation.h"
#include "IPasswordInputDialog.h"
#include "PasswordInputWindows.h"
#include "QVLog.h"

#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Plays the user on the window that opens during the call: notes its name and ends it.
class User {
public:
    explicit User(std::function<void(QWidget*)> end)
    {
        QTimer::singleShot(0, &m_context, [this, end = std::move(end)] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            shown = modal->objectName().isEmpty() ? QString::fromLatin1(modal->metaObject()->className())
                                                  : modal->objectName();
            visible = modal->isVisible();
            end(modal);
        });
        // A window left open is closed, so that a failing test cannot hang.
        QTimer::singleShot(20000, &m_context, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
    }
    QString shown;
    bool visible = false;

private:
    QObject m_context;
};

void pressButton(QWidget* window, const char* name)
{
    auto* button = window->findChild<QPushButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

class CountingWidget : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(ApplicationViews, ThePasswordDialogOpensItsWindow)
{
    ApplicationViews views;
    IPasswordInputDialog* dialog = IPasswordInputDialog::sharedPasswordInputDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setTitle(QStringLiteral("Documents"));
    dialog->setUUID(QStringLiteral("UUID-1"));
    User user([](QWidget* window) { pressButton(window, "cancel"); });
    EXPECT_FALSE(dialog->executeTypeTestPasswordMD5CanChangePasswordIncrementalBackup(
        IPasswordInputDialog::kTypeEnter, std::nullopt, false, false));
    EXPECT_EQ(user.shown, QStringLiteral("wSmallDlg"));
    EXPECT_TRUE(user.visible);
}

TEST(ApplicationViews, TheDiskImageCreationDialogOpensItsPanel)
{
    ApplicationViews views;
    IDiskImageCreater* dialog = IDiskImageCreater::shared();
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dynamic_cast<DiskImageCreaterWindows*>(dialog->view()), nullptr);
    QTemporaryDir folder;
    dialog->setup();
    dialog->setStartFolder(folder.path());
    dialog->setWaitReturn(true);
    User user([](QWidget* window) { pressButton(window, "cancel"); });
    EXPECT_FALSE(dialog->runModal());
    EXPECT_EQ(user.shown, QStringLiteral("wCreatePanel"));
    EXPECT_TRUE(user.visible);
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

TEST(ApplicationViews, AFoundDiskImageIsAskedAboutOnlyWhileInstalled)
{
    QTemporaryDir folder;
    const QString existing = folder.filePath(QStringLiteral("Docs.sparsebundle"));
    const QString saved = folder.filePath(QStringLiteral("Docs.qv_saved.sparsebundle"));
    ASSERT_TRUE(QDir().mkpath(existing));
    const IDiskImage::Ptr image = IDiskImage::createWithLocation(ILocation::create());
    {
        ApplicationViews views;
        User user([](QWidget* window) {
            auto* box = qobject_cast<QMessageBox*>(window);
            ASSERT_NE(box, nullptr);
            box->button(QMessageBox::Cancel)->click();
        });
        EXPECT_EQ(image->askAndRenameExistingFilePathNewFilePath(existing, saved), IDiskImage::raCancel);
        EXPECT_EQ(user.shown, QStringLiteral("QMessageBox"));
        EXPECT_TRUE(user.visible);
    }
    // Removed with the views: no window, and the image stays where it is.
    User nobody([](QWidget* window) { window->close(); });
    EXPECT_EQ(image->askAndRenameExistingFilePathNewFilePath(existing, saved), IDiskImage::raCancel);
    QCoreApplication::processEvents();
    EXPECT_TRUE(nobody.shown.isEmpty());
    EXPECT_TRUE(QFileInfo(existing).isDir());
    EXPECT_FALSE(QFileInfo::exists(saved));
}

TEST(ApplicationViews, AViewIsRedrawnAtOnceOnlyWhileInstalled)
{
    CountingWidget widget;
    widget.resize(40, 40);
    widget.show();
    QCoreApplication::processEvents();
    {
        ApplicationViews views;
        const int before = widget.paints;
        QVControlRedraw(&widget);
        EXPECT_GT(widget.paints, before);
    }
    const int before = widget.paints;
    QVControlRedraw(&widget);
    EXPECT_EQ(widget.paints, before);
}

} // namespace
