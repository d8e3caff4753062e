// A second program on the session bus that speaks the launcher's side of the message protocol, for
// the exchange tests. It owns the launcher's bus name, answers build, data and start-parameter
// requests, keeps the newer agent state, and reports on standard output what it heard and did, one
// line each:
//   ready | drop <text> | accept <type> <json> | adopted <state> | answered | sent <type>
// A line "request" on standard input makes it ask for the other side's state (type 3); the end of
// standard input ends it.
//
// Usage: connect_peer <token> <state bits> <stamp> <build> <launching reason> [<status menu item tag>]
// (the tag of a status-menu start defaults to 3, "show the window").
// Every message it sends carries "MVTestToken" = <token>, and it answers only messages that carry it,
// so tests that share one bus cannot confuse each other.
#include "LauncherConnect.h"
#include "QVAgentState.h"
#include "QVConnectMessage.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

QString g_token;
QVAgentState g_state;
double g_build = 0;
qint64 g_reason = 0;
qint64 g_menuTag = 3;

void say(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

bool sendMessage(QVConnectMessage message)
{
    message.setStringForKey(g_token, QStringLiteral("MVTestToken"));
    const bool sent = message.send();
    if (sent)
        say(QStringLiteral("sent %1").arg(message.type()));
    return sent;
}

QVConnectMessage ownState(qint64 type)
{
    QVConnectMessage message = QVConnectMessage::messageWithSenderAndType(type);
    message.setAgentState(g_state);
    return message;
}

void heard(const QString& text)
{
    const QVConnectMessage message = QVConnectMessage::messageWithString(text);
    if (!message.isAcceptedByLauncher()
        || message.stringForKeyDefault(QStringLiteral("MVTestToken"), QString()) != g_token) {
        say(QStringLiteral("drop ") + text);
        return;
    }
    say(QStringLiteral("accept %1 %2").arg(message.type()).arg(message.string()));
    switch (message.type()) {
    case cmtBuildRequest: {
        QVConnectMessage reply = QVConnectMessage::messageWithSenderAndType(cmtBuildReply);
        reply.setFloatForKey(g_build, QLatin1String(cnsConnectBuild));
        sendMessage(reply);
        break;
    }
    case cmtDataRequest:
        sendMessage(ownState(cmtActiveData));
        break;
    case cmtActiveData: {
        QVAgentState incoming = QVAgentState::agentState();
        if (!message.getAgentStateTo(&incoming))
            break;
        if (g_state.adoptIfNotOlder(incoming)) {
            say(QStringLiteral("adopted %1").arg(g_state.getInt()));
        } else {
            say(QStringLiteral("answered"));
            sendMessage(ownState(cmtActiveData));
        }
        break;
    }
    case cmtStartParamsRequest: {
        QVConnectMessage reply = ownState(cmtStartParams);
        reply.setIntForKey(g_reason, QLatin1String(cnsConnectLaunchingReason));
        if (g_reason == lrStatusMenu)
            reply.setIntForKey(g_menuTag, QLatin1String(cnsConnectStatusMenuSelectedItemTag));
        if (g_reason == lrVolumeMount)
            reply.setStringForKey(QStringLiteral("/media/user/Backup Disk"), QLatin1String(cnsConnectLastMountedVolume));
        sendMessage(reply);
        break;
    }
    default:
        // Launch data and debug lines are taken without an answer.
        break;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6 && args.size() != 7) {
        std::fprintf(stderr, "usage: connect_peer <token> <state> <stamp> <build> <reason> [<menu tag>]\n");
        return 2;
    }
    g_token = args.at(1);
    g_state.setModifyIntervalScheduleResumeDate(args.at(2).toInt(), args.at(3).toDouble(), QDateTime());
    g_build = args.at(4).toDouble();
    g_reason = args.at(5).toLongLong();
    if (args.size() == 7)
        g_menuTag = args.at(6).toLongLong();

    QVConnectMessage::setSenderProgramType(cptLauncher);
    QString error;
    if (!LauncherConnect::registerProgramName(QLatin1String(kQVLauncherBusName), &error)) {
        std::fprintf(stderr, "connect_peer: %s\n", error.toUtf8().constData());
        return 3;
    }
    LauncherConnect link;
    QObject::connect(&link, &LauncherConnect::messageReceived, &heard);
    if (!link.observe()) {
        std::fprintf(stderr, "connect_peer: cannot listen on the session bus\n");
        return 4;
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (command == "request")
                sendMessage(QVConnectMessage::messageWithSenderAndType(cmtDataRequest));
        }
    });

    say(QStringLiteral("ready"));
    return app.exec();
}
