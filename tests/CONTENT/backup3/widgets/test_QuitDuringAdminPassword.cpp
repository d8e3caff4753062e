// The administrator's password window (the program's own dialog behind the authoriser over sudo, as
// main() installs them) waits for its answer when the session ends: the SIGTERM, taken in by the
// program's own signal watch inside the window's loop, closes the window as its Cancel, the quit goes
// ahead without anyone answering, and no window shows after it.
#include "../PaneRunFixture.h"
#include "../../General/AdminTestSupport.h"

#include "IAuthorizerDialog.h"
#include "MainWndController.h"
#include "QVApplication.h"
#include "QVDialogAdminPrompter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <optional>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace backup3test;

namespace {

class QuitDuringAdminPassword : public PaneRunFixture {
protected:
    void TearDown() override
    {
        g_appClosing = false;
        PaneRunFixture::TearDown();
    }
};

} // namespace

TEST_F(QuitDuringAdminPassword, ASigtermClosesThePasswordWindowAsCancelAndTheQuitGoesAhead)
{
    testsupport::FakeSudo sudo(admintest::kGoodPassword);
    ASSERT_TRUE(sudo.isValid());
    admintest::FakeStore store;
    QVDialogAdminPrompter windows;
    IAuthorizer authorizer(&store, &windows);
    // A user who is not root: rights come from the password window.
    authorizer.setRootTest([] { return false; });
    admintest::ScopedRights installed(&authorizer);

    MainWndController hub;
    QVApplication::watchTermination(&hub);
    QSignalSpy quit(&hub, &MainWndController::quitRequested);

    // The session ends while the window waits for the password.
    bool windowSeen = false;
    QElapsedTimer sinceSignal;
    QTimer logout;
    QObject::connect(&logout, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<IAuthorizerDialog*>(QApplication::activeModalWidget());
        if (!windowSeen && dialog && dialog->isVisible()) {
            windowSeen = true;
            sinceSignal.start();
            ::kill(::getpid(), SIGTERM);
        } else if (dialog && sinceSignal.isValid() && sinceSignal.elapsed() > 10000) {
            // The window stayed: it goes, so that the test ends (and fails below).
            dialog->reject();
        }
    });
    logout.start(10);
    // What a run's step asks before its first rooted tool.
    std::optional<bool> authorized;
    qint64 answeredAfter = -1;
    QTimer::singleShot(0, &hub, [&] {
        authorized = authorizer.authorizeWithUser(true);
        answeredAfter = sinceSignal.isValid() ? sinceSignal.elapsed() : -1;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return authorized.has_value() && quit.size() == 1; }, 30000))
        << "window seen: " << windowSeen << ", quit: " << quit.size();
    logout.stop();
    EXPECT_TRUE(windowSeen);
    EXPECT_FALSE(*authorized) << "the window answered as its OK";
    EXPECT_GE(answeredAfter, 0);
    EXPECT_LT(answeredAfter, 5000);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(g_appClosing.load());

    // Asked again while the program closes: no window, no rights.
    windowSeen = false;
    logout.start(10);
    EXPECT_FALSE(authorizer.authorizeWithUser(true));
    logout.stop();
    EXPECT_FALSE(windowSeen);
    EXPECT_EQ(quit.size(), 1);
}
