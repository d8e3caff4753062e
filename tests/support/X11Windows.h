#pragma once
// The windows a program shows on an X server of the test's own, as a window manager sees them:
// asked of xdotool and xprop on that display.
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

} // namespace testsupport
