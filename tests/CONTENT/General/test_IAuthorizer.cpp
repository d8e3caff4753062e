/*
 * Checks how rights for privileged runs are won, used and given up, with a fake sudo, a scripted
 * user and an in-memory keychain in place of the real ones. A typical test queues the user's
 * answers, asks for authorization, then looks at the granted kind, the dialogs and alerts raised,
 * and the state left in the store. Some tests go further and wrap a process request with the
 * rights and run it through the fake sudo. Time comes from a manual clock, so the pause after a
 * cancel and the idle life of a held pair are tested without waiting. Launcher flag, sudo program,
 * log hooks and debug switch are global, so a test that changes one must put it back.
 */
#include "IAuthorizer.h"

#include "AdminTestSupport.h"
#include "FullLogTestSupport.h"
#include "QVLog.h"
#include "WorkspaceFixture.h"

#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/ProcessRunner.h"

#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using admintest::FakePrompter;
using admintest::FakeStore;
using admintest::kGoodPassword;
using Kind = IAuthorizer::AuthorizationKind;

namespace {

// Both passwords are also searched for as text in captured logs, so keep them distinctive: a
// common word could turn up there by chance.
const QString kGood = QString::fromUtf8(kGoodPassword);
const QString kWrong = QStringLiteral("not the password");

// A user who is not root, the fake sudo, a scripted user and a keychain of our own; a clock that
// only moves when told.
class AuthorizerTest : public ::testing::Test {
protected:
    // The clock starts at a fixed moment and is installed before the authorizer is built, so
    // elapsed time in a test is exactly the sum of its advance calls.
    AuthorizerTest()
        : fake(kGoodPassword)
        , clock(QDateTime(QDate(2024, 5, 1), QTime(12, 0)))
        , scopedClock(&clock)
        , authorizer(&store, &prompter)
    {
        // Without this the outcome would depend on who runs the tests: as root no password would
        // be needed.
        authorizer.setRootTest([] { return false; });
    }
    // The flag is global and would block dialogs in later tests. Clearing it here works even when
    // a test stops at a fatal assertion.
    ~AuthorizerTest() override { g_startedByLauncher = false; }

    // Fatal assertions cannot be used in a constructor, so the fake sudo is checked here; a
    // failure skips the test body.
    void SetUp() override { ASSERT_TRUE(fake.isValid()); }

    // The keychain pair is two separate items, the user name under one account and the password
    // under the other, so either can be missing alone.
    QString nameAccount() const { return QString::fromLatin1(cnsKeychainAdminNameUser); }
    QString passwordAccount() const { return QString::fromLatin1(cnsKeychainAdminPasswordUser); }

    // Keep this order: members are built from top to bottom and destroyed in reverse, so the
    // authorizer, which is given pointers to the store and the prompter, goes before them, and the
    // scoped clock before the clock it installs.
    testsupport::FakeSudo fake;
    platform::ManualClock clock;
    platform::ScopedClock scopedClock;
    FakeStore store;
    FakePrompter prompter;
    IAuthorizer authorizer;
};

} // namespace

TEST_F(AuthorizerTest, RootNeedsNoCredentialsAndRunsTheToolDirectly)
{
    // Replaces the test set by the fixture, for this authorizer only.
    authorizer.setRootTest([] { return true; });
    ASSERT_TRUE(authorizer.authorize());
    EXPECT_EQ(authorizer.authorizationRef(), Kind::Root);
    EXPECT_TRUE(prompter.requests.isEmpty());
    EXPECT_TRUE(fake.calls().isEmpty()) << "sudo is not asked";

    // For root, applyTo succeeds but leaves the request as it was; other kinds put sudo in front
    // of the program.
    platform::ProcessRequest procRequest("/bin/echo", {"x"});
    ASSERT_TRUE(authorizer.applyTo(procRequest));
    EXPECT_EQ(procRequest.program, "/bin/echo");
    EXPECT_EQ(procRequest.arguments, QStringList{"x"});
    authorizer.release();
    EXPECT_EQ(authorizer.authorizationRef(), Kind::None);
}

// Where the rights come from, in order: held pair, keychain pair (preference on), dialog.
TEST_F(AuthorizerTest, RightsComeFromTheSourcesInTheirOrder)
{
    // Each row gives the starting state, the scripted user and the expected outcome. A QString
    // written as {} is null and means "not there", which differs from an empty text.
    const struct {
        const char* name;
        QString held;                              // password of a held pair; null: none
        bool preference;
        QString keychainName, keychainPassword;    // null: the item is missing
        bool mayAsk;
        std::deque<QVAdminPrompter::PasswordAnswer> answers;
        std::deque<int> alertAnswers;
        bool granted;
        int dialogs;
        QStringList alerts;
        // A keychain pair that turns out incomplete, wrong or of another user switches the
        // preference off; a password accepted with the keychain box ticked switches it on.
        bool preferenceAfter;
        // Only a pair that came from the caller or the dialog is held. A good keychain pair grants
        // the rights without becoming held, as the second row shows.
        bool heldAfter;
    } cases[] = {
        {"held pair, silently", kGood, false, {}, {}, true, {}, {}, true, 0, {}, false, true},
        {"keychain pair while the preference is on", {}, true, IAuthorizer::loginName(), kGood, true, {}, {}, true, 0,
         {}, true, false},
        {"keychain pair unused while the preference is off", {}, false, IAuthorizer::loginName(), kGood, false, {}, {},
         false, 0, {}, false, false},
        {"no asking: no at once, no dialog, no alert", {}, false, {}, {}, false, {}, {}, false, 0, {}, false, false},
        {"one keychain item missing", {}, true, IAuthorizer::loginName(), {}, false, {}, {}, false, 0,
         {IAuthorizer::wrongKeychainTitle()}, false, false},
        {"wrong keychain password, then the dialog", {}, true, IAuthorizer::loginName(), kWrong, true,
         {FakePrompter::ok(kGood)}, {}, true, 1, {IAuthorizer::wrongKeychainTitle()}, false, true},
        {"keychain name of another account", {}, true, QStringLiteral("someone-else"), kGood, false, {}, {}, false, 0,
         {IAuthorizer::wrongKeychainTitle()}, false, false},
        {"held pair gone wrong, then the dialog", kWrong, false, {}, {}, true, {FakePrompter::ok(kGood)}, {}, true, 1,
         {}, false, true},
        {"dialog accepted", {}, false, {}, {}, true, {FakePrompter::ok(kGood)}, {}, true, 1, {}, false, true},
        {"dialog accepted, saved in the keychain", {}, false, {}, {}, true, {FakePrompter::ok(kGood, true)}, {}, true, 1,
         {}, true, true},
        {"dialog cancelled", {}, false, {}, {}, true, {FakePrompter::cancel()}, {}, false, 1, {}, false, false},
        {"wrong password, then Cancel", {}, false, {}, {}, true, {FakePrompter::ok(kWrong)}, {1}, false, 1,
         {IAuthorizer::passwordMismatchText()}, false, false},
        {"wrong password, Try Again, right", {}, false, {}, {}, true, {FakePrompter::ok(kWrong), FakePrompter::ok(kGood)},
         {0}, true, 2, {IAuthorizer::passwordMismatchText()}, false, true},
    };
    // Every row gets its own store, prompter and authorizer. The clock stands still here, so with
    // a shared authorizer a cancel in one row would suppress the dialog of the next, and a held
    // pair would carry over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStore caseStore;
        FakePrompter casePrompter;
        IAuthorizer auth(&caseStore, &casePrompter);
        auth.setRootTest([] { return false; });
        if (!c.held.isNull())
            auth.setLoginPassword(IAuthorizer::loginName(), c.held);
        caseStore.preference = c.preference;
        if (!c.keychainName.isNull())
            caseStore.items.insert(nameAccount(), c.keychainName);
        if (!c.keychainPassword.isNull())
            caseStore.items.insert(passwordAccount(), c.keychainPassword);
        casePrompter.answers = c.answers;
        casePrompter.alertAnswers = c.alertAnswers;

        // Take "wrong keychain password, then the dialog": no pair is held, the preference is on
        // and the stored password fails, so one alert appears and the preference goes off. Asking
        // is allowed, so one dialog follows; its right password gives Kind::Password and stays
        // held.
        EXPECT_EQ(auth.authorizeWithUser(c.mayAsk), c.granted);
        EXPECT_EQ(auth.authorizationRef(), c.granted ? Kind::Password : Kind::None);
        EXPECT_EQ(casePrompter.requests.size(), c.dialogs);
        QStringList alerts;
        // The texts are compared as a list, so both the number of alerts and their order count.
        for (const auto& a : casePrompter.alerts)
            alerts << a.messageText;
        EXPECT_EQ(alerts, c.alerts);
        // The alert names the option to turn on again as the Preferences show it.
        for (const auto& a : casePrompter.alerts)
            if (a.messageText == IAuthorizer::wrongKeychainTitle())
                EXPECT_EQ(a.informativeText, QStringLiteral("In the Preferences dialog, please re-enter it using the "
                                                            "\"Keep the administrator's password in the keychain\" option."));
        EXPECT_EQ(caseStore.preference, c.preferenceAfter);
        EXPECT_EQ(!auth.isAdminDataEmpty(), c.heldAfter);
    }
}

TEST_F(AuthorizerTest, DialogOffersOnlyTheLoggedInUserAndAnUncheckedKeychainBox)
{
    // A cancel is enough here: the request is recorded whatever the user answers.
    prompter.answers = {FakePrompter::cancel()};
    // The target ends up in the prompt as "for backup process" and counts for one request only,
    // even a cancelled one.
    authorizer.setTargetString(QStringLiteral("backup"));
    EXPECT_FALSE(authorizer.authorize());
    ASSERT_EQ(prompter.requests.size(), 1);
    const auto& request = prompter.requests.first();
    EXPECT_EQ(request.userName, IAuthorizer::loginName());
    EXPECT_FALSE(request.userName.isEmpty());
    EXPECT_TRUE(request.showSaveToKeychain);
    EXPECT_FALSE(request.saveToKeychainValue);
    EXPECT_EQ(request.prompt, QStringLiteral("Enter your admin password to allow\n%1 to use it for backup process").arg(QVAppName()));
    EXPECT_TRUE(authorizer.targetString().isNull()) << "the target is reset after each request";
    EXPECT_FALSE(authorizer.isSaveToKeychainEnabledWithValue(nullptr)) << "the box is hidden again";

    // An empty target falls back to the word "current".
    EXPECT_EQ(IAuthorizer::promptForProcess(QString()),
              QStringLiteral("Enter your admin password to allow\n%1 to use it for current process").arg(QVAppName()));
}

TEST_F(AuthorizerTest, KeychainPairAcceptedInTheDialogIsStoredAndThePreferenceTurnedOn)
{
    // The second argument stands for the ticked keychain box; without it the pair would only be
    // held.
    prompter.answers = {FakePrompter::ok(kGood, true)};
    ASSERT_TRUE(authorizer.authorize());
    EXPECT_TRUE(store.preference);
    EXPECT_EQ(store.items.value(nameAccount()), IAuthorizer::loginName());
    EXPECT_EQ(store.items.value(passwordAccount()), kGood);
}

// A cancelled dialog is not shown again within 1.0 s: one failed run must not raise a row of them.
TEST_F(AuthorizerTest, NoSecondDialogWithinASecondOfACancelledOne)
{
    // The limit is inclusive: at exactly 1000 ms the dialog is still held back, at 2000 ms it
    // shows again.
    const struct {
        const char* name;
        qint64 afterMs;
        bool dialog;
    } cases[] = {
        {"0.5 s later", 500, false},
        {"1.0 s later", 1000, false},
        {"2 s later", 2000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePrompter casePrompter;
        FakeStore caseStore;
        IAuthorizer auth(&caseStore, &casePrompter);
        auth.setRootTest([] { return false; });
        // Two answers are queued in every row, so the number of requests depends on the elapsed
        // time and not on the script running out.
        casePrompter.answers = {FakePrompter::cancel(), FakePrompter::cancel()};
        EXPECT_FALSE(auth.authorize());
        clock.advanceMSecs(c.afterMs);
        EXPECT_FALSE(auth.authorize());
        EXPECT_EQ(casePrompter.requests.size(), c.dialog ? 2 : 1);
    }
}

namespace {

// Asks the authoriser again while its dialog shows, as a dialog that tests its destination again
// when a volume comes or goes meanwhile does.
class AskingAgainPrompter : public FakePrompter {
public:
    // Set after construction, because the authorizer itself needs the prompter's address in its
    // constructor.
    IAuthorizer* authorizer = nullptr;
    // Empty until the inner check has returned, so a test can tell "refused" from "was not asked
    // at all". Once it is set, later dialogs do not ask again.
    std::optional<bool> nested;
    PasswordAnswer askForPassword(const PasswordRequest& request) override
    {
        // The inner check runs before the outer dialog has its answer, so at this point there is
        // no pair to fall back on.
        if (authorizer && !nested)
            nested = authorizer->authorize();
        return FakePrompter::askForPassword(request);
    }
};

} // namespace

TEST_F(AuthorizerTest, ACheckWhileTheDialogShowsRaisesNoSecondDialog)
{
    AskingAgainPrompter asking;
    FakeStore caseStore;
    IAuthorizer auth(&caseStore, &asking);
    auth.setRootTest([] { return false; });
    asking.authorizer = &auth;
    // The spare good answer is there so that an unwanted dialog in the last check would succeed
    // and be caught by the request count.
    asking.answers = {FakePrompter::ok(kGood), FakePrompter::ok(kGood)};
    EXPECT_TRUE(auth.authorize());
    ASSERT_TRUE(asking.nested.has_value());
    // The inner check is refused at once; it neither waits for the open dialog nor shares its
    // later answer.
    EXPECT_FALSE(*asking.nested);
    EXPECT_EQ(asking.requests.size(), 1);
    EXPECT_TRUE(asking.alerts.isEmpty());
    // The answer given serves the next check without a dialog.
    EXPECT_TRUE(auth.authorize());
    EXPECT_EQ(asking.requests.size(), 1);
}

TEST_F(AuthorizerTest, NoDialogWhileTheLauncherStartedTheApplication)
{
    // The fixture's destructor clears this again.
    g_startedByLauncher = true;
    // With a right answer waiting, a refusal can only come from the launcher flag.
    prompter.answers = {FakePrompter::ok(kGood)};
    EXPECT_FALSE(authorizer.authorize());
    EXPECT_TRUE(prompter.requests.isEmpty());

    // The keychain pair still serves an unattended run.
    store.preference = true;
    // This time the same call is granted while the flag is still set: the flag stops the dialog,
    // not the rights.
    store.setPair(IAuthorizer::loginName(), kGood);
    EXPECT_TRUE(authorizer.authorize());
    EXPECT_TRUE(prompter.requests.isEmpty());
}

// Follows a held pair from the check through the wrapped request to the run, and makes sure that
// the password shows neither in the arguments nor in the standard input.
TEST_F(AuthorizerTest, RightsGoThroughSudoWithThePasswordFromTheHelperOnly)
{
    authorizer.setLoginPassword(IAuthorizer::loginName(), kGood);
    ASSERT_TRUE(authorizer.authorize());
    platform::ProcessRequest procRequest("/bin/cat");
    procRequest.standardInput = "own input\n";
    ASSERT_TRUE(authorizer.applyTo(procRequest));
    // Released before the run on purpose: a request that is already wrapped must still work
    // afterwards.
    authorizer.release();
    EXPECT_EQ(authorizer.authorizationRef(), Kind::None);
    EXPECT_EQ(procRequest.program, fake.program());
    // With -A sudo gets the password from a helper program, with -k it ignores cached credentials,
    // and -- ends its own options so that those of the tool are left alone. Standard input thus
    // stays free for the tool.
    EXPECT_EQ(procRequest.arguments, (QStringList{"-A", "-k", "--", "/bin/cat"}));
    EXPECT_EQ(procRequest.standardInput, "own input\n");
    const platform::RunResult run = platform::ProcessRunner::run(procRequest, 30000);
    ASSERT_TRUE(run.success()) << run.err.toStdString();
    EXPECT_EQ(run.out, "own input\n");
    // Because of -k the successful check is not remembered, so the run asks the helper once more:
    // one ask for -v and one for /bin/cat.
    EXPECT_EQ(fake.asks(), 2) << "the helper was asked by the check and by the run";

    // Freed rights wrap nothing.
    platform::ProcessRequest after("/bin/true");
    EXPECT_FALSE(authorizer.applyTo(after));

    // Read only after the run, so the search for the password below covers the check and the run
    // alike.
    const QList<QStringList> calls = fake.calls();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.first(), (QStringList{"-n", "-k", "-v"})) << "first: does sudo want a password at all?";
    EXPECT_TRUE(calls.contains(QStringList{"-A", "-k", "-v"})) << "the pair is checked before use";
    EXPECT_FALSE(fake.callsText().contains(kGoodPassword));
}

TEST_F(AuthorizerTest, SudoWithoutPasswordGetsNoPasswordLine)
{
    fake.setNoPassword(true);
    // An answer is ready, yet it must stay unused: the first question to sudo already settles that
    // no password is needed.
    prompter.answers = {FakePrompter::ok(kGood)};
    ASSERT_TRUE(authorizer.authorize());
    EXPECT_EQ(authorizer.authorizationRef(), Kind::NoPassword);
    EXPECT_TRUE(prompter.requests.isEmpty());
    platform::ProcessRequest procRequest("/bin/cat");
    ASSERT_TRUE(authorizer.applyTo(procRequest));
    // Here -n takes the place of -A: sudo must not ask, and no helper is involved.
    EXPECT_EQ(procRequest.arguments, (QStringList{"-n", "-k", "--", "/bin/cat"}));
    EXPECT_TRUE(procRequest.standardInput.isEmpty());
}

TEST_F(AuthorizerTest, OnlyTheLoggedInUsersNameIsAccepted)
{
    // The name is compared before sudo is started. The empty call list has to be checked before
    // the two calls with the right name, as those do reach sudo.
    EXPECT_FALSE(authorizer.isValidAuthorizationWithLoginPassword(QStringLiteral("someone-else"), kGood));
    EXPECT_FALSE(authorizer.isValidAuthorizationWithLoginPassword(QString(), kGood));
    EXPECT_TRUE(fake.calls().isEmpty()) << "refused without asking sudo";
    EXPECT_FALSE(authorizer.isValidAuthorizationWithLoginPassword(IAuthorizer::loginName(), kWrong));
    EXPECT_TRUE(authorizer.isValidAuthorizationWithLoginPassword(IAuthorizer::loginName(), kGood));
    EXPECT_EQ(authorizer.authorizationRef(), Kind::Password);
}

// The held pair lives only as long as runs need it.
TEST_F(AuthorizerTest, HeldPairIsDroppedOnceNoRunNeedsIt)
{
    authorizer.setLoginPassword(IAuthorizer::loginName(), kGood);
    // With N for the idle limit: the pair is used at N-10, which restarts the count. Another N-10
    // later it is 2N-20 old but only N-10 idle, so it stays; 20 s more make N+10 idle, and it
    // goes.
    clock.advanceSecs(qint64(IAuthorizer::kHeldPairIdleSecs) - 10);
    ASSERT_TRUE(authorizer.createAuthorizationWithAdminData()) << "a use restarts the idle time";
    clock.advanceSecs(qint64(IAuthorizer::kHeldPairIdleSecs) - 10);
    authorizer.expireAdminData();
    EXPECT_FALSE(authorizer.isAdminDataEmpty());
    clock.advanceSecs(20);
    authorizer.expireAdminData();
    EXPECT_TRUE(authorizer.isAdminDataEmpty());

    // While a run holds it, it stays however long the run takes; the idle time starts at its end.
    authorizer.setLoginPassword(IAuthorizer::loginName(), kGood);
    {
        // The hold ends with this block. Three times the limit passes inside it without effect,
        // and the count starts anew when the block is left.
        IAuthorizer::RunHold hold = authorizer.holdForRun();
        clock.advanceSecs(3 * qint64(IAuthorizer::kHeldPairIdleSecs));
        authorizer.expireAdminData();
        EXPECT_FALSE(authorizer.isAdminDataEmpty());
    }
    // N-1 seconds after the hold ended the pair is still there; the 2 s that follow make N+1, past
    // the limit.
    clock.advanceSecs(qint64(IAuthorizer::kHeldPairIdleSecs) - 1);
    authorizer.expireAdminData();
    EXPECT_FALSE(authorizer.isAdminDataEmpty());
    clock.advanceSecs(2);
    prompter.answers = {FakePrompter::cancel()};
    // expireAdminData is not called this time: authorize drops the old pair itself and so has to
    // show the dialog, which the request count confirms.
    EXPECT_FALSE(authorizer.authorize()) << "every request drops an expired pair first";
    EXPECT_EQ(prompter.requests.size(), 1);

    authorizer.setLoginPassword(IAuthorizer::loginName(), kGood);
    authorizer.clearAdminData();
    EXPECT_TRUE(authorizer.isAdminDataEmpty());
}

// Sends right and wrong passwords through the dialog, the keychain and a missing sudo while all
// three log paths are captured: the message router, Qt's own messages and the full log file.
TEST_F(AuthorizerTest, PasswordsReachNoLog)
{
    // The full log is the real file, in a home of the test's own.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ScopedEnv homeEnv("MV_HOME", QFile::encodeName(home.path()));
    // Built only after MV_HOME points to the temporary home, and reset before that home goes away.
    std::optional<FullLogReader> fullLog(std::in_place);
    QByteArray logged;
    // From here until the hooks are restored use EXPECT only. A fatal assertion would return early
    // and leave the global router and handler writing to a local that no longer exists.
    g_fullLogDebug = true;
    QVSetMessageRouter([&](const QString& text, qint64, QObject*) { logged += text.toUtf8(); });
    // Qt takes a plain function pointer as handler, so the lambda cannot capture anything and
    // reaches the buffer through this static pointer.
    static QByteArray* qtMessages = nullptr;
    qtMessages = &logged;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { *qtMessages += text.toUtf8(); });

    // One request carries both passwords: the wrong one, Try Again (answer 0), then the right one
    // with saving to the keychain.
    prompter.answers = {FakePrompter::ok(kWrong), FakePrompter::ok(kGood, true)};
    prompter.alertAnswers = {0};
    EXPECT_TRUE(authorizer.authorize());
    store.preference = true;
    store.setPair(IAuthorizer::loginName(), kWrong);
    // The good pair from the dialog is still held and would be used first; it must go for the
    // wrong keychain pair to be tried.
    authorizer.clearAdminData();
    EXPECT_FALSE(authorizer.authorizeWithUser(false));
    // Covers the messages written when sudo cannot be started at all.
    platform::Sudo::setProgram(QStringLiteral("/no/such/sudo"));
    EXPECT_FALSE(authorizer.authorizeWithUser(false));
    platform::Sudo::setProgram(fake.program());

    // The hooks come off before the buffer is searched, and the full log is read before its reader
    // is reset.
    qInstallMessageHandler(previous);
    logged += fullLog->bytes();
    fullLog.reset();
    QVSetMessageRouter(nullptr);
    g_fullLogDebug = false;
    EXPECT_FALSE(logged.contains(kGoodPassword));
    EXPECT_FALSE(logged.contains(kWrong.toUtf8()));
    EXPECT_FALSE(fake.callsText().contains(kGoodPassword));
    EXPECT_FALSE(fake.callsText().contains(kWrong.toUtf8()));
}

TEST_F(AuthorizerTest, WithoutSudoThereAreNoRightsAndNoDialog)
{
    // A good pair and a good answer are both at hand, so only the missing program can be the cause
    // of the refusal.
    platform::Sudo::setProgram(QStringLiteral("/no/such/sudo"));
    store.preference = true;
    store.setPair(IAuthorizer::loginName(), kGood);
    prompter.answers = {FakePrompter::ok(kGood)};
    EXPECT_FALSE(authorizer.authorize());
    EXPECT_TRUE(prompter.requests.isEmpty());
    EXPECT_TRUE(prompter.alerts.isEmpty()) << "the keychain pair is not blamed";
    // A wrong pair would switch the preference off; here the pair could not be checked, so the
    // setting must survive.
    EXPECT_TRUE(store.preference);
    platform::Sudo::setProgram(fake.program());
}

TEST_F(AuthorizerTest, QVAuthorizeAsksWithTheAdministratorPromptEvenRightAfterACancel)
{
    prompter.answers = {FakePrompter::cancel(), FakePrompter::ok(kGood)};
    EXPECT_FALSE(authorizer.authorize());
    // The clock has not moved since the cancel, so authorize() would be refused here without a
    // dialog. QVAuthorize skips that pause, and its dialog has no keychain box.
    EXPECT_TRUE(authorizer.QVAuthorize());
    ASSERT_EQ(prompter.requests.size(), 2);
    EXPECT_FALSE(prompter.requests.at(1).showSaveToKeychain);
    EXPECT_EQ(prompter.requests.at(1).prompt,
              QStringLiteral("Enter the administrator password to allow %1 to use it for administrative privileges.")
                  .arg(QVAppName()));
}

TEST_F(AuthorizerTest, SavingFromThePreferencesStoresTheCheckedPair)
{
    // Alert answer 0 means Try Again and 1 means Cancel. The pair is stored only if the last
    // password given was right.
    const struct {
        const char* name;
        std::deque<QVAdminPrompter::PasswordAnswer> answers;
        std::deque<int> alertAnswers;
        bool saved;
    } cases[] = {
        {"right at once", {FakePrompter::ok(kGood)}, {}, true},
        {"cancelled", {FakePrompter::cancel()}, {}, false},
        {"wrong, then Cancel", {FakePrompter::ok(kWrong)}, {1}, false},
        {"wrong, Try Again, cancelled", {FakePrompter::ok(kWrong), FakePrompter::cancel()}, {0}, false},
        {"wrong, Try Again, right", {FakePrompter::ok(kWrong), FakePrompter::ok(kGood)}, {0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePrompter casePrompter;
        FakeStore caseStore;
        IAuthorizer auth(&caseStore, &casePrompter);
        auth.setRootTest([] { return false; });
        casePrompter.answers = c.answers;
        casePrompter.alertAnswers = c.alertAnswers;
        EXPECT_EQ(auth.userAuthorize(), c.saved);
        // A missing item reads as a null QString, which equals the expected QString().
        EXPECT_EQ(caseStore.items.value(passwordAccount()), c.saved ? kGood : QString());
        // Saving also makes the checked pair the held one, so runs that follow need no dialog.
        EXPECT_EQ(!auth.isAdminDataEmpty(), c.saved);
        // Unlike a ticked box in authorize(), which turns the preference on itself.
        EXPECT_FALSE(caseStore.preference) << "the preferences dialog owns the switch";
        ASSERT_FALSE(casePrompter.requests.isEmpty());
        EXPECT_FALSE(casePrompter.requests.first().showSaveToKeychain);
        EXPECT_EQ(casePrompter.requests.first().prompt,
                  QStringLiteral("Type your admin password to allow %1 to save it in Keychain and use it when required "
                                 "for backup/sync processes")
                      .arg(QVAppName()));
    }
}

TEST_F(AuthorizerTest, KeychainPairIsWrittenChangedAndCleared)
{
    authorizer.writeToKeychainNamePassword(QStringLiteral("me"), QStringLiteral("one"));
    // The second write meets items that already exist and must replace them: "two" takes the place
    // of "one". The name is stored as given, without comparing it with the logged-in user.
    authorizer.writeToKeychainNamePassword(QStringLiteral("me"), QStringLiteral("two"));
    EXPECT_EQ(store.items.value(nameAccount()), "me");
    EXPECT_EQ(store.items.value(passwordAccount()), "two");
    authorizer.clearKeychain();
    EXPECT_TRUE(store.items.isEmpty());
    authorizer.clearKeychain(); // nothing there: nothing happens
    EXPECT_TRUE(store.items.isEmpty());
}

// A program started as root says whether it really started, and the caller can have its end.
TEST_F(AuthorizerTest, RunAsRootProgramReportsItsRealStatus)
{
    // The exit code counts only in rows where the program starts; in the others it is a filler.
    const struct {
        const char* name;
        bool held;
        bool keychain;
        QString program;
        QStringList arguments;
        bool started;
        int exitCode;
    } cases[] = {
        {"held pair", true, false, "/bin/sh", {"-c", "exit 3"}, true, 3},
        {"keychain pair", false, true, "/bin/true", {}, true, 0},
        {"no pair", false, false, "/bin/true", {}, false, 0},
        {"no such program", true, false, "/no/such/program", {}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // These rows share the fixture's authorizer and store, so each must first drop the pair
        // and the items left by the one before.
        authorizer.clearAdminData();
        store.items.clear();
        if (c.held)
            authorizer.setLoginPassword(IAuthorizer::loginName(), kGood);
        if (c.keychain)
            store.setPair(IAuthorizer::loginName(), kGood);
        // Filled only when the program really started, so a null pointer and a false result go
        // together; the caller then owns the process and can wait for it.
        std::unique_ptr<platform::Process> process;
        EXPECT_EQ(authorizer.runAsRootProgramArgsArray(c.program, c.arguments, &process), c.started);
        EXPECT_EQ(bool(process), c.started);
        if (process) {
            const platform::ProcessResult end = process->wait(30000);
            EXPECT_TRUE(end.exitedNormally());
            EXPECT_EQ(end.exitCode, c.exitCode);
        }
    }
    // Checked after the loop for all rows together: even the row without a pair fails silently
    // instead of asking.
    EXPECT_TRUE(prompter.requests.isEmpty()) << "never asks";
}
