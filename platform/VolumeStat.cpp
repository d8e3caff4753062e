/*
 * Measures volumes without letting a silent one block the caller beyond its time-out. startCall
 * marks the path as pending and hands runStat to a detached worker; finishCall waits for that
 * worker's Call until the deadline and otherwise abandons it. The pending set and the count of
 * abandoned calls are shared by all callers under g_pendingLock. Where both locks are held,
 * Call::lock is taken first and g_pendingLock second; the opposite order could deadlock.
 */
#include "VolumeStat.h"

#include <QFile>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// Paths whose worker has not returned yet; a worker leaves the set before it reports.
QMutex g_pendingLock;
QSet<QString> g_pending;
int g_abandoned = 0;

VolumeSpace runStat(const QByteArray& path, const VolumeStat::StatFunction& stat)
{
    VolumeSpace space;
    struct statvfs st = {};
    const int rc = stat ? stat(path.constData(), &st) : ::statvfs(path.constData(), &st);
    if (rc != 0) {
        const int err = errno;
        // A replaced stat function may fail without setting errno; EIO then stands in, so the text
        // does not report success.
        space.error = QString::fromLocal8Bit(std::strerror(err ? err : EIO));
        return space;
    }
    space.ok = true;
    // The block counts are in units of f_frsize; f_bsize serves only where that is 0. For example,
    // 1000 blocks of 4096 make 4096000 bytes.
    space.blockSize = st.f_frsize ? st.f_frsize : st.f_bsize;
    space.totalBytes = quint64(st.f_blocks) * space.blockSize;
    space.freeBytes = quint64(st.f_bfree) * space.blockSize;
    space.availableBytes = quint64(st.f_bavail) * space.blockSize;
    space.readOnly = (st.f_flag & ST_RDONLY) != 0;
    space.writable = !space.readOnly && ::access(path.constData(), W_OK) == 0;
    return space;
}

// Shared by the waiting caller and its worker; the shared_ptr keeps it alive for whichever
// finishes last. The fields below the condition variable are touched only under lock.
struct Call {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    VolumeSpace result;
};

} // namespace

VolumeSpace VolumeStat::statNow(const QString& path)
{
    return runStat(QFile::encodeName(path), {});
}

namespace {

// Starts a worker for the path; answers at once (without a call) when one is still pending for it
// or no thread can be started.
std::shared_ptr<Call> startCall(const QString& path, const VolumeStat::StatFunction& stat, VolumeSpace* immediate)
{
    {
        QMutexLocker lock(&g_pendingLock);
        if (g_pending.contains(path)) {
            immediate->timedOut = true;
            immediate->error = QStringLiteral("An earlier query of this volume has not answered yet");
            return nullptr;
        }
        g_pending.insert(path);
    }
    auto call = std::make_shared<Call>();
    const QByteArray encoded = QFile::encodeName(path);
    try {
        // Everything is captured by value, since the caller may have returned long before the
        // kernel answers.
        std::thread([call, encoded, path, stat] {
            VolumeSpace result = runStat(encoded, stat);
            {
                QMutexLocker lock(&g_pendingLock);
                g_pending.remove(path);
            }
            std::lock_guard<std::mutex> lock(call->lock);
            // The caller gave up and counted this call; the late answer takes it off the count
            // again. Both sides decide under call->lock, so the count stays balanced.
            if (call->abandoned) {
                QMutexLocker pendingLock(&g_pendingLock);
                --g_abandoned;
            }
            call->result = std::move(result);
            call->finished = true;
            call->done.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        QMutexLocker lock(&g_pendingLock);
        // No worker will ever clear the path, so it is removed here; left in the set, it would
        // have each later query refused.
        g_pending.remove(path);
        immediate->error = QStringLiteral("Cannot start a thread: ") + QString::fromLocal8Bit(e.what());
        return nullptr;
    }
    return call;
}

VolumeSpace finishCall(const std::shared_ptr<Call>& call, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(call->lock);
    // The predicate is checked first, so a call that has already finished yields its result even
    // when the deadline has passed.
    if (call->done.wait_until(lock, deadline, [&] { return call->finished; }))
        return call->result;
    call->abandoned = true;
    {
        QMutexLocker pendingLock(&g_pendingLock);
        ++g_abandoned;
    }
    VolumeSpace space;
    space.timedOut = true;
    space.error = QStringLiteral("The volume did not answer in time");
    return space;
}

} // namespace

VolumeSpace VolumeStat::statWithTimeout(const QString& path, int timeoutMs, const StatFunction& stat)
{
    return statAllWithTimeout({path}, timeoutMs, stat).value(0);
}

QList<VolumeSpace> VolumeStat::statAllWithTimeout(const QStringList& paths, int timeoutMs, const StatFunction& stat)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(qMax(0, timeoutMs));
    QList<VolumeSpace> results(paths.size());
    QList<std::shared_ptr<Call>> calls(paths.size());
    // All workers start before the first wait and share one deadline: three silent volumes with a
    // timeoutMs of 2000 cost about two seconds, not six.
    for (qsizetype i = 0; i < paths.size(); ++i)
        calls[i] = startCall(paths[i], stat, &results[i]);
    for (qsizetype i = 0; i < paths.size(); ++i)
        if (calls[i])
            results[i] = finishCall(calls[i], deadline);
    return results;
}

int VolumeStat::pendingCount()
{
    QMutexLocker lock(&g_pendingLock);
    return g_abandoned;
}

} // namespace platform
