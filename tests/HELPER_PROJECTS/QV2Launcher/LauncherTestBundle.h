#pragma once
// A throw-away application bundle for the launcher tests: "Test Vessora.app" with a copy of the real
// launcher in its LoginItems and the recorder as its main program, plus a home, data and config
// folder of its own. The launcher runs from there with the test's session bus; what the recorder
// saw arrives as record files.
#include "LauncherConnect.h"

#include "TestSupport.h"

#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

#include <csignal>
#include <unistd.h>

namespace launchertest {

// Runs the event loop until the condition holds; false after the limit.
inline bool waitFor(const std::function<bool()>& condition, int limitMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

inline bool copyExecutable(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    return QFile::copy(from, to)
        && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                         | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

// A launcher left running by another test (its home gone, it quits at its next tick): stopped now,
// as the main application stops one, through the owner of its bus name. True when the name is free.
inline bool stopLeftoverLauncher()
{
    qint64 pid = 0;
    qint64 uid = -1;
    if (LauncherConnect::nameOwnerProcess(QLatin1String(kQVLauncherBusName), &pid, &uid) && uid == qint64(::getuid())
        && pid > 0 && pid != qint64(::getpid()))
        ::kill(pid_t(pid), SIGTERM);
    return waitFor([] { return LauncherConnect::nameOwner(QLatin1String(kQVLauncherBusName)).isEmpty(); });
}

class TestBundle {
public:
    // mainProgram: the executable that stands in for the main application.
    explicit TestBundle(const QString& mainProgram, bool fullLog = false)
    {
        const QString root = m_dir.path();
        m_bundle = root + QStringLiteral("/Test Vessora.app");
        m_home = root + QStringLiteral("/home");
        m_records = root + QStringLiteral("/records");
        QDir().mkpath(m_home);
        QDir().mkpath(m_records);
        QDir().mkpath(dataHome());
        QDir().mkpath(configHome());

        const QString contents = m_bundle + QStringLiteral("/Contents");
        QVariantMap info{{QStringLiteral("CFBundleExecutable"), QStringLiteral("Test Vessora")},
                         {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.mellorin.MellorinVessora")},
                         {QStringLiteral("CFBundleVersion"), QStringLiteral("100")}};
        bool ok = QDir().mkpath(contents + QStringLiteral("/MacOS"))
            && platform::PropertyList::writeFile(contents + QStringLiteral("/Info.plist"), info)
            && copyExecutable(mainProgram, contents + QStringLiteral("/MacOS/Test Vessora"));

        const QString realLauncher = testsupport::bundlePath() + QStringLiteral("/Contents/Library/LoginItems/MVRLauncher.app");
        QVariantMap launcherInfo;
        ok = ok && platform::PropertyList::readDictionary(realLauncher + QStringLiteral("/Contents/Info.plist"), &launcherInfo);
        launcherInfo.insert(QStringLiteral("FullLogDebug"), fullLog);
        ok = ok && QDir().mkpath(launcherBundle() + QStringLiteral("/Contents/MacOS"))
            && platform::PropertyList::writeFile(launcherBundle() + QStringLiteral("/Contents/Info.plist"), launcherInfo)
            && copyExecutable(realLauncher + QStringLiteral("/Contents/MacOS/MVRLauncher"), launcherExecutable());
        m_ok = ok;
    }
    ~TestBundle() { stopLauncher(); }

    bool isMade() const { return m_ok; }
    QString bundlePath() const { return m_bundle; }
    QString launcherBundle() const { return m_bundle + QStringLiteral("/Contents/Library/LoginItems/MVRLauncher.app"); }
    QString launcherExecutable() const { return launcherBundle() + QStringLiteral("/Contents/MacOS/MVRLauncher"); }
    QString home() const { return m_home; }
    QString dataHome() const { return m_dir.path() + QStringLiteral("/data"); }
    QString configHome() const { return m_dir.path() + QStringLiteral("/config"); }
    QString storePath() const { return dataHome() + QStringLiteral("/MVRLauncher/MVRLauncher.plist"); }
    QString autostartPath() const { return configHome() + QStringLiteral("/autostart/com.mellorin.MVRLauncher.desktop"); }
    QString recordsFolder() const { return m_records; }

    bool writeStore(const QVariantMap& store) const
    {
        QDir().mkpath(QFileInfo(storePath()).absolutePath());
        return platform::PropertyList::writeFile(storePath(), store);
    }
    QVariantMap store() const
    {
        QVariantMap map;
        platform::PropertyList::readDictionary(storePath(), &map);
        return map;
    }

    // The environment the programs of this bundle run with.
    QProcessEnvironment environment(int tickMs = 100) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
        env.insert(QStringLiteral("MV_LAUNCHER_TICK_MS"), QString::number(tickMs));
        env.insert(QStringLiteral("MV_RECORDER_DIR"), m_records);
        env.remove(QStringLiteral("XPC_SERVICE_NAME"));
        env.remove(QStringLiteral("MV_BUNDLE_PATH"));
        return env;
    }

    // Starts the launcher and waits until it owns its bus name; extra: variables set beside ours.
    bool startLauncher(int tickMs = 100, const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment env = environment(tickMs);
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        m_launcher.setProgram(launcherExecutable());
        m_launcher.setProcessEnvironment(env);
        m_launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_launcher.start();
        if (!m_launcher.waitForStarted(10000))
            return false;
        return waitFor([this] {
            qint64 pid = 0;
            return m_launcher.state() == QProcess::Running
                && LauncherConnect::nameOwnerProcess(QLatin1String(kQVLauncherBusName), &pid, nullptr)
                && pid == m_launcher.processId();
        });
    }
    QProcess& launcher() { return m_launcher; }

    // SIGTERM (an orderly quit), then a kill when it does not end.
    void stopLauncher()
    {
        if (m_launcher.state() == QProcess::NotRunning)
            return;
        m_launcher.terminate();
        if (!m_launcher.waitForFinished(10000)) {
            m_launcher.kill();
            m_launcher.waitForFinished(10000);
        }
    }

    // The recorder's records, oldest first.
    QList<QJsonObject> records() const
    {
        QList<QJsonObject> list;
        const QFileInfoList files = QDir(m_records).entryInfoList({QStringLiteral("start-*.json")}, QDir::Files, QDir::Time | QDir::Reversed);
        for (const QFileInfo& file : files)
            list.append(QJsonDocument::fromJson(testsupport::readFile(file.absoluteFilePath())).object());
        return list;
    }
    bool awaitRecords(qsizetype count, int limitMs = 30000) const
    {
        return waitFor([&] { return records().size() >= count; }, limitMs);
    }

private:
    QTemporaryDir m_dir;
    QString m_bundle;
    QString m_home;
    QString m_records;
    QProcess m_launcher;
    bool m_ok = false;
};

} // namespace launchertest
