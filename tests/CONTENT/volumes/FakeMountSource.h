#pragma once
// A volume source that answers what the test put in: volumes of any kind, including System/Data
// pairs, volume groups and snapshot roots that this system never produces. A read can be held at a
// gate, so that a test sees the table while the background fill is under way.
#include "IVolumeSource.h"

#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include <atomic>

class FakeMountSource : public IVolumeSource {
public:
    bool read(VolumeSourceSnapshot* snapshot, QString* error = nullptr) const override
    {
        if (m_gated.exchange(false)) {
            m_held = true;
            m_gate.acquire();
            m_held = false;
        }
        QMutexLocker lock(&m_mutex);
        ++m_reads;
        m_lastReadThread = QThread::currentThread();
        if (m_fail) {
            if (error)
                *error = QStringLiteral("unreadable");
            return false;
        }
        if (snapshot)
            *snapshot = m_snapshot;
        return true;
    }

    bool startWatching(ChangeHandler handler, QString* = nullptr) override
    {
        m_handler = std::move(handler);
        return true;
    }
    void stopWatching() override { m_handler = nullptr; }
    bool isWatching() const override { return bool(m_handler); }

    void setSnapshot(const VolumeSourceSnapshot& snapshot)
    {
        QMutexLocker lock(&m_mutex);
        m_snapshot = snapshot;
    }
    void setEntries(const QList<VolumeSourceEntry>& entries, const QString& rootSource = QStringLiteral("/dev/sda1"))
    {
        setSnapshot({entries, rootSource});
    }
    void setFailing(bool fail)
    {
        QMutexLocker lock(&m_mutex);
        m_fail = fail;
    }
    // The next read waits until open() is called.
    void holdNextRead() { m_gated = true; }
    void open() { m_gate.release(); }
    bool isHeld() const { return m_held.load(); }

    // Reports changes as the live source does, from the event loop's thread.
    void report(const VolumeSourceChanges& changes)
    {
        if (m_handler)
            m_handler(changes);
    }

    int reads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_reads;
    }
    QThread* lastReadThread() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lastReadThread;
    }

private:
    mutable QMutex m_mutex;
    mutable QSemaphore m_gate;
    mutable std::atomic<bool> m_gated{false};
    mutable std::atomic<bool> m_held{false};
    mutable int m_reads = 0;
    mutable QThread* m_lastReadThread = nullptr;
    VolumeSourceSnapshot m_snapshot;
    bool m_fail = false;
    ChangeHandler m_handler;
};

// Entries as tests write them.
inline VolumeSourceEntry volumeEntry(int mountId, const QString& mountPoint, const QString& source,
                                     const QString& fsType, qint32 kind = vdkInternal)
{
    VolumeSourceEntry e;
    e.mountId = mountId;
    e.mountPoint = mountPoint;
    e.source = source;
    e.fsTypeName = fsType;
    e.writable = true;
    e.sizesKnown = true;
    e.totalBytes = 1000000000;
    e.freeBytes = 400000000;
    e.availableBytes = 350000000;
    e.hasDescription = true;
    e.mediaName = source.startsWith(QLatin1String("/dev/")) ? source.mid(5) : QString();
    e.volumeKind = fsType;
    e.deviceKind = kind;
    e.volumePath = mountPoint;
    return e;
}
