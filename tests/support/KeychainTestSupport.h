#pragma once
// Helpers of the keychain tests. They write into a Secret Service, so they only ever run against the
// private one that scripts/test starts on its own session bus, never against a user's keyring.
#include "platform/Keychain.h"

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <gtest/gtest.h>

namespace testsupport {

// Empty when the private Secret Service runs; otherwise why the keychain tests cannot run.
inline QString privateSecretServiceMissing()
{
    if (!qEnvironmentVariable("MV_TEST_SECRET_SERVICE").isEmpty())
        return {};
    const QString why = qEnvironmentVariable("MV_TEST_SECRET_SERVICE_ABSENT");
    return why.isEmpty() ? QStringLiteral("no private Secret Service: run the tests through scripts/test, which "
                                          "starts gnome-keyring on a session bus of its own")
                         : why;
}

#define MV_SKIP_WITHOUT_SECRET_SERVICE()                                                             \
    do {                                                                                             \
        const QString missing = testsupport::privateSecretServiceMissing();                          \
        if (!missing.isEmpty())                                                                      \
            GTEST_SKIP() << missing.toStdString();                                                   \
    } while (false)

// An account no other test uses (tests run in parallel against one keyring).
inline QString uniqueAccount()
{
    return QStringLiteral("mv-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Deletes every item of the account when the test ends, passed or not.
class AccountCleaner {
public:
    explicit AccountCleaner(const QString& account) : m_account(account) {}
    ~AccountCleaner()
    {
        QList<platform::Keychain::Item> items;
        if (platform::Keychain::find(m_account, QString(), &items) == platform::Keychain::Status::Ok)
            for (const auto& item : items)
                platform::Keychain::remove(item);
    }
    AccountCleaner(const AccountCleaner&) = delete;
    AccountCleaner& operator=(const AccountCleaner&) = delete;

private:
    QString m_account;
};

// Result of one run of the keychain probe (tests/support/KeychainProbe.cpp).
struct ProbeRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
};

// Runs the probe with an argument array, the given bytes on its standard input and, when given, its
// own environment; a probe that hangs is killed after the bound and reported as not finished.
inline ProbeRun runKeychainProbe(const QStringList& arguments, const QByteArray& input = {},
                                 const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                                 int boundMs = 60000)
{
    ProbeRun run;
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    probe.start(QStringLiteral(MV_KEYCHAIN_PROBE), arguments);
    if (!probe.waitForStarted(10000))
        return run;
    probe.write(input);
    probe.closeWriteChannel();
    if (!probe.waitForFinished(boundMs)) {
        probe.kill();
        probe.waitForFinished(5000);
        return run;
    }
    run.finished = probe.exitStatus() == QProcess::NormalExit;
    run.exitCode = probe.exitCode();
    run.output = probe.readAllStandardOutput();
    return run;
}

} // namespace testsupport
