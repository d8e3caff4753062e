#pragma once
// An X server of the test's own, and the windows a program shows on it as a window manager sees
// them: asked of xdotool and xprop on that display.
#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>

namespace testsupport {

// What the X tool prints on the display; nothing when it fails.
inline QByteArray x11Tool(const QString& display, const QString& program, const QStringList& arguments)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(env);
    tool.start(program, arguments);
    if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QByteArray();
    return tool.readAllStandardOutput();
}

// Whether a dialog window of exactly that title shows on the display, waiting for it up to the limit
// for as long as the program runs.
inline bool x11DialogShows(const QString& display, const QString& title, int limitMs,
                           const std::function<bool()>& running)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < limitMs && running()) {
        const QByteArray ids = x11Tool(display, QStringLiteral("xdotool"),
                                       {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                        QLatin1Char('^') + title + QLatin1Char('$')});
        for (const QByteArray& id : ids.split('\n')) {
            if (!id.trimmed().isEmpty()
                && x11Tool(display, QStringLiteral("xprop"),
                           {QStringLiteral("-id"), QString::fromLatin1(id.trimmed()), QStringLiteral("_NET_WM_WINDOW_TYPE")})
                       .contains("_NET_WM_WINDOW_TYPE_DIALOG"))
                return true;
        }
        QTest::qWait(100);
    }
    return false;
}

// Xvfb on a display it picks itself, open to every local user (a program started as another user
// draws there too); it ends with the object.
class ScopedXServer {
public:
    ScopedXServer() = default;
    ScopedXServer(const ScopedXServer&) = delete;
    ScopedXServer& operator=(const ScopedXServer&) = delete;
    ~ScopedXServer() { stop(); }

    // Starts the server and waits until it takes connections: it says its display number then.
    bool start()
    {
        m_server.setProgram(QStringLiteral("Xvfb"));
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp"), QStringLiteral("-ac"), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("1024x768x24")});
        m_server.start();
        if (!m_server.waitForStarted(10000) || !QTest::qWaitFor([this] { return m_server.canReadLine(); }, 20000))
            return false;
        m_display = QStringLiteral(":") + QString::fromLatin1(m_server.readLine().trimmed());
        return true;
    }

    QString display() const { return m_display; }

    // Ends the server: what it kept alive of a program's (a helper that holds the display) ends too.
    void stop()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(10000);
        }
    }

private:
    QProcess m_server;
    QString m_display;
};

} // namespace testsupport
