// The preferences dialog with a keyring that never answers: a Secret Service stand-in on a session bus
// of the test's own takes the dialog's look-up and never replies. The dialog opens without waiting for
// it, says why the keychain switch could not be checked, and leaves the setting as it was.
#include "../../General/WorkspaceFixture.h"
#include "CBackupContainer.h"
#include "PreferencesDialog.h"
#include "QuietPreferencesHost.h"

#include "SilentKeyring.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The program's own services, with nothing shown outside the dialog; no log files deleted.
class KeyringServices : public QuietPreferencesHost {
public:
    bool confirmClearLogs(const QString&, const QStringList&) override { return false; }
};

class PreferencesKeyring : public WorkspaceFixture {};

} // namespace

TEST_F(PreferencesKeyring, TheDialogOpensWithoutWaitingForAKeyringThatNeverAnswers)
{
    testsupport::SilentKeyring keyring(QStringLiteral(MV_SECRET_STANDIN));
    ASSERT_TRUE(keyring.isReady()) << "no private bus or stand-in";
    keyring.useInThisProcess();
    makeBundle({{"Pref identifier", "com.mellorin.MellorinVessora"}});
    CBackupContainer::checkCreateAppSupportPath();
    CBackupContainer container;
    container.setAdminInfoSaveToKeychain(true);
    KeyringServices services;
    IBPreferencesController core(&container, &services);
    core.setOpenLogFilesSource([] { return QStringList(); });
    PreferencesDialog dialog(&core);
    services.setWindow(&dialog);

    // The dialog runs modally, as the menu item runs it; what it shows is looked at from inside.
    bool shown = false;
    qint64 openedMs = -1;
    QElapsedTimer opening;
    QByteArray call;
    QString problem;
    bool switchOn = false;
    QTimer::singleShot(0, &dialog, [&] {
        shown = dialog.isVisible();
        openedMs = opening.elapsed();
        call = keyring.nextCall();
        const auto* label = dialog.findChild<QLabel*>(QStringLiteral("keyringProblem"));
        problem = label && label->isVisible() ? label->text() : QString();
        const auto* check = dialog.findChild<QCheckBox*>(QStringLiteral("adminInfoSaveToKeychainCheck"));
        switchOn = check && check->isChecked();
        dialog.reject();
    });
    opening.start();
    dialog.runDialog();
    services.setWindow(nullptr);
    // For the record (the limit itself is the dialog's: half a second for the keyring's answer).
    RecordProperty("opened_ms", int(openedMs));
    std::printf("the dialog showed %lld ms after it was asked for\n", static_cast<long long>(openedMs));

    EXPECT_TRUE(shown);
    // The look-up reached the keyring, which has not answered it (and never will).
    EXPECT_TRUE(call.startsWith("call ")) << call.toStdString();
    EXPECT_TRUE(problem.contains(QStringLiteral("does not answer"))) << problem.toStdString();
    // Nothing is known about the stored pair: the setting stays.
    EXPECT_TRUE(switchOn);
    EXPECT_TRUE(container.isAdminInfoSaveToKeychain());
}
