#pragma once
// Run tools made slow, and how long the main thread goes without turning its event loop.
//
// SlowTools puts a stand-in over each named system tool inside the test's own mount namespace: it
// waits a moment, then runs a copy of the real tool with the same arguments, so every step of a run
// that starts a tool takes at least that long. EventLoopGaps ticks on the main thread and keeps the
// longest time between two ticks.
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

class SlowTools {
public:
    // Call inside a private mount namespace (enterPrivateMountNamespace): the binds go with it. The
    // stand-ins are kept in a temporary folder inside `folder` (empty: the temporary folder).
    SlowTools(const QStringList& tools, const QString& delaySeconds, const QString& folder = QString())
        : m_dir((folder.isEmpty() ? QDir::tempPath() : folder) + QStringLiteral("/slow-tools-XXXXXX"))
    {
        // A run as a user who is not root starts them too.
        if (!m_dir.isValid()
            || !QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                        | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup)) {
            m_error = QStringLiteral("no temporary folder");
            return;
        }
        for (const QString& tool : tools) {
            const QString name = QFileInfo(tool).fileName();
            const QString real = m_dir.filePath(QStringLiteral("real-") + name);
            const QString standIn = m_dir.filePath(QStringLiteral("slow-") + name);
            if (!QFile::copy(QFileInfo(tool).canonicalFilePath(), real)
                || !QFile::setPermissions(real, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther)) {
                m_error = QStringLiteral("cannot copy ") + tool;
                return;
            }
            const QByteArray script = "#!/bin/sh\n/usr/bin/sleep " + delaySeconds.toUtf8() + "\nexec '" + QFile::encodeName(real)
                                      + "' \"$@\"\n";
            if (!writeFile(standIn, script)
                || !QFile::setPermissions(standIn, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther)) {
                m_error = QStringLiteral("cannot write ") + standIn;
                return;
            }
            if (::mount(QFile::encodeName(standIn).constData(), QFile::encodeName(tool).constData(), nullptr, MS_BIND, nullptr) != 0) {
                m_error = QStringLiteral("cannot bind over %1: %2").arg(tool, QString::fromLocal8Bit(std::strerror(errno)));
                return;
            }
            m_bound << tool;
        }
    }
    ~SlowTools()
    {
        for (const QString& tool : m_bound)
            ::umount2(QFile::encodeName(tool).constData(), MNT_DETACH);
    }
    SlowTools(const SlowTools&) = delete;
    SlowTools& operator=(const SlowTools&) = delete;

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QStringList m_bound;
    QString m_error;
};

class EventLoopGaps {
public:
    explicit EventLoopGaps(int tickMs = 10)
    {
        m_timer.setInterval(tickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceTick.restart());
            ++m_ticks;
        });
        m_sinceTick.start();
        m_timer.start();
    }
    // The longest time in ms between two ticks so far, the time since the last one included.
    qint64 longest() const { return std::max(m_longest, m_sinceTick.elapsed()); }
    qint64 ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
    qint64 m_ticks = 0;
};

} // namespace testsupport
