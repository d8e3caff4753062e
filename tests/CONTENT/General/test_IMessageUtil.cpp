/*
 * Sends a notification over the D-Bus session bus to a server object inside the test and checks
 * what arrives. The server records each Notify call, and pumping the event loop lets the message
 * pass between the two connections of this one process. The delivery test is skipped when there is
 * no session bus or another server owns the name. Escaping of markup is also checked by itself.
 */
#include "IMessageUtil.h"

#include "QVLog.h"

#include "platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QCoreApplication>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A notification server of our own on the session bus, on a connection apart from the sender's.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Received {
        QString appName, summary, body;
        QVariantMap hints;
    };
    QList<Received> received;

public slots:
    // The parameter types form the D-Bus signature that the sender's call has to match, so the
    // unused ones must stay. The id returned is the list size after the append and so starts at 1;
    // 0 isn't a valid notification id.
    uint Notify(const QString& appName, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int)
    {
        received.append({appName, summary, body, hints});
        return uint(received.size());
    }
};

// Runs the event loop until done() holds, for ten seconds at most. The server's slot runs on this
// thread, so merely sleeping would never deliver the call. The closing done() also catches a
// condition met in the last round.
bool waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace

TEST(IMessageUtilTest, NotificationReachesTheServerEscaped)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run the tests inside dbus-run-session)";
    QDBusConnection serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-notifications");
    ASSERT_TRUE(serverBus.isConnected());
    FakeNotificationServer server;
    // The object is registered before the name is claimed, so whoever sees the name finds the
    // object behind it.
    ASSERT_TRUE(serverBus.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots));
    if (!serverBus.registerService("org.freedesktop.Notifications"))
        GTEST_SKIP() << "another notification server owns the name on this bus";

    IMessageUtil::shared()->showLocalNotificationTitleText("Backup \"Photos\"", "Done <b>1 & 2</b> files");
    // Other tests on the same bus may notify meanwhile: look for this one.
    const auto ours = [&] {
        return std::find_if(server.received.cbegin(), server.received.cend(),
                            [](const auto& n) { return n.summary == "Backup \"Photos\""; });
    };
    ASSERT_TRUE(waitFor([&] { return ours() != server.received.cend(); }));
    const auto n = *ours();
    EXPECT_EQ(n.appName, QVAppName());
    EXPECT_EQ(n.summary, "Backup \"Photos\"");
    // Servers may read the body as markup, so it is sent escaped, while the quotes in the summary
    // arrive unchanged.
    EXPECT_EQ(n.body, "Done &lt;b&gt;1 &amp; 2&lt;/b&gt; files");
    EXPECT_EQ(n.hints.value("sound-name").toString(), "message-new-instant");
    EXPECT_TRUE(IMessageUtil::shared()->shouldPresentNotification());

    // The server lives on the stack, so the name and the object are withdrawn before it goes.
    serverBus.unregisterService("org.freedesktop.Notifications");
    serverBus.unregisterObject("/org/freedesktop/Notifications");
    QDBusConnection::disconnectFromBus("fake-notifications");
}

TEST(IMessageUtilTest, NoServerIsNoError)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        // Without a bus the sender reports false.
        EXPECT_FALSE(platform::DesktopNotifications::notify("app", "title", "text"));
        return;
    }
    // With or without a server on this bus the call returns at once and nothing fails.
    IMessageUtil::shared()->showLocalNotificationTitleText("title", "text");
    QCoreApplication::processEvents();
    SUCCEED();
}

TEST(IMessageUtilTest, MarkupEscaping)
{
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"plain", "plain"},
        {"<i>x</i>", "&lt;i&gt;x&lt;/i&gt;"},
        {"a & b", "a &amp; b"},
        {"\"q\"", "&quot;q&quot;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::DesktopNotifications::escapeMarkup(c.text), QString::fromUtf8(c.escaped)) << c.text;
}

#include "test_IMessageUtil.moc"
