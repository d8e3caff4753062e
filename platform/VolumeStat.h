#pragma once
// statvfs of a mount point, with a time-out for volumes that may not answer (a network server
// gone away, a stuck FUSE daemon). The call then runs on a thread of its own; when it does not
// answer in time the caller goes on without sizes and the thread is left to finish whenever the
// kernel lets it. While such a call is still pending, further calls for the same path answer
// "timed out" at once instead of starting another thread that would hang as well.
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

struct statvfs;

namespace platform {

struct VolumeSpace {
    bool ok = false;       // statvfs answered
    bool timedOut = false; // no answer in time (or an earlier call for the path is still pending)
    quint64 blockSize = 0; // fragment size, the unit of the counts below
    quint64 totalBytes = 0;
    quint64 freeBytes = 0;
    quint64 availableBytes = 0;
    bool readOnly = false; // ST_RDONLY
    bool writable = false; // this process may write to the path (access W_OK)
    QString error;
};

class VolumeStat {
public:
    using StatFunction = std::function<int(const char* path, struct statvfs* out)>;

    // On the calling thread.
    static VolumeSpace statNow(const QString& path);
    // On a worker thread, waiting at most timeoutMs. The stat function can be replaced (tests).
    static VolumeSpace statWithTimeout(const QString& path, int timeoutMs, const StatFunction& stat = {});
    // Several paths at once, all within one time-out: one dead server costs the wait once.
    static QList<VolumeSpace> statAllWithTimeout(const QStringList& paths, int timeoutMs,
                                                 const StatFunction& stat = {});
    // Calls that timed out and have not answered yet.
    static int pendingCount();
};

} // namespace platform
