#pragma once
// Run tools made slow, and how long the main thread goes without turning its event loop.
//
// SlowTools puts a stand-in over each named system tool inside the test's own mount namespace: it
// waits a moment, then runs a copy of the real tool with the same arguments, so every step of a run
// that starts a tool takes at least that long. EventLoopGaps ticks on the main thread and keeps the
// longest time the thread was held from its event loop.
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include <pthread.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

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

// How long the main thread was held from its event loop: the tick is due but does not come. A tick
// that is late because the machine is busy (the thread waits to be scheduled) is no hold; a hold is
// the time the thread slept in something else than its event loop while the tick was due (waiting
// for a tool, a lock, the disk) and the time it ran code of its own meanwhile. A thread of its own
// looks at the main thread's state and processor time every few milliseconds to tell them apart.
class EventLoopGaps {
public:
    explicit EventLoopGaps(int tickMs = 10)
        : m_tickMs(tickMs)
        , m_mainThread(::pthread_self())
        , m_mainTid(pid_t(::syscall(SYS_gettid)))
    {
        m_timer.setInterval(tickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_lastTick = nowNs();
            ++m_ticks;
        });
        m_lastTick = nowNs();
        m_timer.start();
        m_watch = std::thread([this] { watch(); });
    }
    ~EventLoopGaps()
    {
        m_stop = true;
        m_watch.join();
    }
    EventLoopGaps(const EventLoopGaps&) = delete;
    EventLoopGaps& operator=(const EventLoopGaps&) = delete;

    // The longest hold in ms so far.
    qint64 longest() const { return m_longestNs.load() / 1000000; }
    qint64 ticks() const { return m_ticks; }
    // Starts again from nothing (a new run).
    void reset() { m_longestNs = 0; }

private:
    static qint64 nowNs()
    {
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    // The main thread's state letter from /proc ('R' running or runnable, 'S' asleep, 'D' in the disk).
    char mainState() const
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", int(m_mainTid));
        FILE* file = std::fopen(path, "re");
        if (!file)
            return '?';
        char text[512] = {};
        const size_t read = std::fread(text, 1, sizeof text - 1, file);
        std::fclose(file);
        // "<tid> (<name>) <state> ...": the name may hold blanks and parentheses.
        const char* close = std::strrchr(text, ')');
        return close && size_t(close - text) + 2 < read ? close[2] : '?';
    }
    qint64 mainCpuNs() const
    {
        clockid_t clock{};
        timespec t{};
        if (::pthread_getcpuclockid(m_mainThread, &clock) != 0 || ::clock_gettime(clock, &t) != 0)
            return 0;
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    void watch()
    {
        const qint64 dueAfterNs = qint64(m_tickMs) * 2000000;
        qint64 lastSample = nowNs();
        qint64 lastCpu = mainCpuNs();
        qint64 tickSeen = m_lastTick;
        qint64 held = 0;
        while (!m_stop) {
            ::usleep(3000);
            const qint64 now = nowNs();
            const qint64 cpu = mainCpuNs();
            const qint64 tick = m_lastTick;
            if (tick != tickSeen) {
                tickSeen = tick;
                held = 0;
            } else if (now - tick > dueAfterNs) {
                const char state = mainState();
                held += (state == 'S' || state == 'D') ? now - lastSample : cpu - lastCpu;
                if (held > m_longestNs)
                    m_longestNs = held;
            }
            lastSample = now;
            lastCpu = cpu;
        }
    }

    const int m_tickMs;
    const pthread_t m_mainThread;
    const pid_t m_mainTid;
    QTimer m_timer;
    std::atomic<qint64> m_lastTick{0};
    std::atomic<qint64> m_longestNs{0};
    std::atomic<bool> m_stop{false};
    qint64 m_ticks = 0;
    std::thread m_watch;
};

} // namespace testsupport
