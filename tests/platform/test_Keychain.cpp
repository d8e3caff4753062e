/*
 * Runs Keychain against the session's Secret Service: items are added under accounts made for the
 * test, then read, changed and removed through the Item that a search gave. These tests begin with
 * a check that skips them where there is no service, and set up an AccountCleaner before they add
 * anything. One test reads an item back with another program. The last test goes the other way and
 * starts child processes whose bus settings lead to no Secret Service, to check the status they
 * report.
 */
#include "platform/Keychain.h"

#include "KeychainTestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::Keychain;
using testsupport::AccountCleaner;
using testsupport::uniqueAccount;

namespace {

// Items here are stored under this service or a name built from it, so it is the account that
// keeps one test's items apart from another's.
const QString kService = QStringLiteral("com.mellorin.MellorinVessora.tests");

// Walks the 94 printable codes from '!' (33) to '~' (126) again and again: i = 93 gives '~' and i
// = 94 is back at '!'. The 5000 bytes hold no space and no line break.
QByteArray longSecret()
{
    QByteArray bytes;
    for (int i = 0; i < 5000; ++i)
        bytes.append(char('!' + i % 94));
    return bytes;
}

// Every byte but NUL, over and over: not text, but nothing a C string would cut.
QByteArray binaryishSecret()
{
    QByteArray bytes;
    // Three rounds of the codes 1 to 255 make 765 bytes. Code 128 straight after 127 is not valid
    // UTF-8, so a store that passed the secret through text would not give the same bytes back.
    for (int round = 0; round < 3; ++round)
        for (int b = 1; b < 256; ++b)
            bytes.append(char(b));
    return bytes;
}

// A secret to store and the value it is later changed to; name goes into the item's label and into
// the trace of a failure.
struct SecretCase {
    const char* name;
    QByteArray secret;
    QByteArray changed;
};

// The changes also alter the length: long goes from 5000 to 4322 bytes and binaryish from 765 to
// 758. The empty case begins with a secret of no bytes, which must be kept as an item and read
// back as empty, not count as missing.
std::vector<SecretCase> secretCases()
{
    return {
        {"plain", QByteArray("s3cret"), QByteArray("other")},
        {"long", longSecret(), longSecret().left(4321) + "!"},
        {"utf8", QStringLiteral(u"Pässwörd – 密码 🔑 ñ").toUtf8(), QStringLiteral(u"новый пароль").toUtf8()},
        {"binaryish", binaryishSecret(), binaryishSecret().mid(7)},
        {"empty", QByteArray(""), QByteArray("now set")},
    };
}

// Searches by account, across services when service is left out. A search without a hit must still
// answer Ok, so an empty list from here means that nothing was found; a failed search is reported
// as a test failure of its own.
QList<Keychain::Item> findAll(const QString& account, const QString& service = QString())
{
    QList<Keychain::Item> items;
    QString message;
    EXPECT_EQ(Keychain::find(account, service, &items, &message), Keychain::Status::Ok) << message.toStdString();
    return items;
}

} // namespace

TEST(Keychain, AddReadModifyAndDeleteByAccount)
{
    MV_SKIP_WITHOUT_SECRET_SERVICE();
    for (const SecretCase& c : secretCases()) {
        SCOPED_TRACE(c.name);
        // A new account for each secret keeps the item counts below about this secret alone.
        const QString account = uniqueAccount();
        // Set up before the add, so that its destructor runs however the round ends, an early
        // return from an ASSERT included.
        AccountCleaner cleaner(account);
        QString message;
        ASSERT_EQ(Keychain::add(QStringLiteral("Label – %1").arg(QLatin1String(c.name)), kService, account,
                                QStringLiteral("test kind"), c.secret, &message),
                  Keychain::Status::Ok)
            << message.toStdString();

        QList<Keychain::Item> items = findAll(account);
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0].label, QStringLiteral("Label – %1").arg(QLatin1String(c.name)));
        EXPECT_EQ(items[0].service, kService);
        EXPECT_EQ(items[0].account, account);
        EXPECT_EQ(items[0].kind, QStringLiteral("test kind"));
        EXPECT_FALSE(items[0].objectPath.isEmpty());
        EXPECT_GT(items[0].created, 0);

        QByteArray read;
        ASSERT_EQ(Keychain::readSecret(items[0], &read, &message), Keychain::Status::Ok) << message.toStdString();
        // Compared apart from the content, so that a secret cut short shows up as two plain
        // numbers.
        EXPECT_EQ(read.size(), c.secret.size());
        EXPECT_EQ(read, c.secret);

        ASSERT_EQ(Keychain::setSecret(items[0], c.changed, &message), Keychain::Status::Ok) << message.toStdString();
        // A new search shows what the service holds now: still one item, and with the new secret.
        // The read and the remove below go through this fresh Item.
        items = findAll(account);
        ASSERT_EQ(items.size(), 1) << "changing the secret adds no item";
        ASSERT_EQ(Keychain::readSecret(items[0], &read), Keychain::Status::Ok);
        EXPECT_EQ(read, c.changed);
        EXPECT_EQ(items[0].label, QStringLiteral("Label – %1").arg(QLatin1String(c.name))) << "label stays";

        ASSERT_EQ(Keychain::remove(items[0], &message), Keychain::Status::Ok) << message.toStdString();
        EXPECT_TRUE(findAll(account).isEmpty());
    }
}

// Items one and two share an account under different services, while three has the service of one
// under another account. Searching by account alone must give one and two, adding the service
// narrows that to one, and three must show up in neither.
TEST(Keychain, FindsByAccountAloneOrWithService)
{
    MV_SKIP_WITHOUT_SECRET_SERVICE();
    const QString account = uniqueAccount();
    const QString otherAccount = uniqueAccount();
    AccountCleaner cleaner(account), otherCleaner(otherAccount);
    ASSERT_EQ(Keychain::add(QStringLiteral("one"), kService, account, QString(), "1"), Keychain::Status::Ok);
    ASSERT_EQ(Keychain::add(QStringLiteral("two"), kService + QStringLiteral(".other"), account, QString(), "2"),
              Keychain::Status::Ok);
    ASSERT_EQ(Keychain::add(QStringLiteral("three"), kService, otherAccount, QString(), "3"), Keychain::Status::Ok);

    const QList<Keychain::Item> both = findAll(account);
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[0].label, QStringLiteral("one")) << "oldest first";
    EXPECT_EQ(both[1].label, QStringLiteral("two"));

    const QList<Keychain::Item> one = findAll(account, kService);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].label, QStringLiteral("one"));
    EXPECT_TRUE(findAll(account, QStringLiteral("no.such.service")).isEmpty());
}

// Service and account together are the key: another label and another secret do not make the
// second add a new item. The first item must keep its label and its secret, which shows that the
// refused add overwrote nothing.
TEST(Keychain, RefusesASecondItemForTheSameServiceAndAccount)
{
    MV_SKIP_WITHOUT_SECRET_SERVICE();
    const QString account = uniqueAccount();
    AccountCleaner cleaner(account);
    ASSERT_EQ(Keychain::add(QStringLiteral("first"), kService, account, QStringLiteral("k"), "first secret"),
              Keychain::Status::Ok);
    QString message;
    EXPECT_EQ(Keychain::add(QStringLiteral("second"), kService, account, QStringLiteral("k"), "second secret",
                            &message),
              Keychain::Status::DuplicateItem);
    EXPECT_FALSE(message.isEmpty());
    const QList<Keychain::Item> items = findAll(account);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].label, QStringLiteral("first"));
    QByteArray read;
    ASSERT_EQ(Keychain::readSecret(items[0], &read), Keychain::Status::Ok);
    EXPECT_EQ(read, QByteArray("first secret"));
}

// Covers two kinds of Item that lead to nothing: one built by default, and one whose stored item
// was removed after the search. Reading, changing and removing must each answer NotFound for both.
TEST(Keychain, MissingItemsAnswerNotFound)
{
    MV_SKIP_WITHOUT_SECRET_SERVICE();
    const QString account = uniqueAccount();
    AccountCleaner cleaner(account);
    EXPECT_TRUE(findAll(account).isEmpty());

    // An item that no search gave.
    QByteArray read("stale");
    QString message;
    EXPECT_EQ(Keychain::readSecret(Keychain::Item(), &read, &message), Keychain::Status::NotFound);
    // read held "stale" before the call, so a failed read must clear its output and not leave old
    // bytes that a caller could take for the secret.
    EXPECT_TRUE(read.isEmpty());
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(Keychain::setSecret(Keychain::Item(), "x"), Keychain::Status::NotFound);
    EXPECT_EQ(Keychain::remove(Keychain::Item()), Keychain::Status::NotFound);

    // An item deleted after it was found.
    ASSERT_EQ(Keychain::add(QStringLiteral("gone"), kService, account, QString(), "gone"), Keychain::Status::Ok);
    const QList<Keychain::Item> items = findAll(account);
    ASSERT_EQ(items.size(), 1);
    ASSERT_EQ(Keychain::remove(items[0]), Keychain::Status::Ok);
    EXPECT_EQ(Keychain::readSecret(items[0], &read, &message), Keychain::Status::NotFound) << message.toStdString();
    // The Item still carries its label, service and account, yet changing its secret must not
    // create the stored item anew; the search at the end confirms that.
    EXPECT_EQ(Keychain::setSecret(items[0], "again", &message), Keychain::Status::NotFound) << message.toStdString();
    EXPECT_EQ(Keychain::remove(items[0], &message), Keychain::Status::NotFound) << message.toStdString();
    EXPECT_TRUE(findAll(account).isEmpty()) << "nothing came back";
}

// Stores through Keychain and looks the item up with secret-tool by the attributes service and
// account. Those two names are what other programs search by, so storing under different ones
// would fail here even if Keychain could still find its own items.
TEST(Keychain, AnotherProgramReadsTheItem)
{
    MV_SKIP_WITHOUT_SECRET_SERVICE();
    const QString secretTool = QStandardPaths::findExecutable(QStringLiteral("secret-tool"));
    if (secretTool.isEmpty())
        GTEST_SKIP() << "secret-tool is not installed (libsecret-tools; scripts/install-deps installs it)";
    const QString account = uniqueAccount();
    AccountCleaner cleaner(account);
    // Mixes non-ASCII text with a part that takes it past 5000 bytes. The tool's output is
    // compared untrimmed, so each byte counts.
    const QByteArray secret = QStringLiteral(u"shared – ключ").toUtf8() + longSecret();
    ASSERT_EQ(Keychain::add(QStringLiteral("shared"), kService, account, QString(), secret), Keychain::Status::Ok);

    QProcess tool;
    tool.start(secretTool, {QStringLiteral("lookup"), QStringLiteral("service"), kService,
                            QStringLiteral("account"), account});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_EQ(tool.readAllStandardOutput(), secret);
}

// Without a Secret Service every call fails at once with NoService and the bus's reason. Each case
// runs in a probe process of its own, since a process keeps the session bus it first reached.
TEST(Keychain, NoSecretServiceGivesACleanError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // A session bus without any Secret Service (and nothing it could start).
    QProcess bus;
    const QString dbusDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    QString busAddress;
    // Without dbus-daemon the address stays empty, and the two cases that need no running bus are
    // still tried.
    if (!dbusDaemon.isEmpty()) {
        const QString config = dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The configuration names no service folder, which is why this bus has nothing to start on
        // request. Its socket goes into the temporary folder.
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=" + QFile::encodeName(dir.path())
                   + "</listen><auth>EXTERNAL</auth>"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                     "</busconfig>\n");
        file.close();
        // With --nofork the daemon stays the direct child of this QProcess, so it can be killed at
        // the end; --print-address=1 sends the address to standard output, where the loop below
        // waits for it.
        bus.start(dbusDaemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                               QStringLiteral("--print-address=1")});
        ASSERT_TRUE(bus.waitForStarted(10000));
        // The address may arrive in pieces, so this waits for a whole line. It gives up once 10
        // seconds pass without new output, and if nothing came at all the check for an empty
        // address stops the test.
        while (!bus.canReadLine() && bus.waitForReadyRead(10000)) {
        }
        busAddress = QString::fromUtf8(bus.readLine()).trimmed();
        ASSERT_FALSE(busAddress.isEmpty()) << bus.readAllStandardError().toStdString();
    }

    struct Case {
        const char* name;
        QString address; // empty: no session bus at all
    };
    std::vector<Case> cases = {
        {"no bus at the address", QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus"))},
        {"no session bus", QString()},
    };
    if (!busAddress.isEmpty())
        cases.push_back({"bus without a Secret Service", busAddress});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A client without a bus address may look for a bus in XDG_RUNTIME_DIR or through the X
        // display. Left as they are, these variables could lead the probe to the desktop's real
        // bus and its Secret Service.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        if (c.address.isEmpty())
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        else
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), c.address);

        const testsupport::ProbeRun run =
            testsupport::runKeychainProbe({QStringLiteral("find"), uniqueAccount()}, {}, env);
        ASSERT_TRUE(run.finished) << "the probe hung or crashed";
        // The probe's exit code is the number of the Status it met. Its output is read line by
        // line: the status name, the reason, then a 0.
        EXPECT_EQ(run.exitCode, static_cast<int>(Keychain::Status::NoService)) << run.output.toStdString();
        const QList<QByteArray> lines = run.output.split('\n');
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines[0], Keychain::statusName(Keychain::Status::NoService).toUtf8());
        EXPECT_FALSE(lines[1].trimmed().isEmpty()) << "the bus's reason";
        EXPECT_EQ(lines[2], QByteArray("0"));
    }

    // An ASSERT that fails above returns before this point; the QProcess destructor then kills the
    // daemon.
    if (bus.state() != QProcess::NotRunning) {
        bus.kill();
        bus.waitForFinished(10000);
    }
}
