#pragma once
// An advisory lock (flock) on a file, held through one open descriptor. The lock belongs to that
// open file: a child that gets the descriptor (ProcessRequest::inheritedFds) holds it too, so the lock
// lasts until the last holder has ended, even when we end first. Another open of the same file, in
// this process or any other, is refused while it lasts.
//
// The file is made when missing. Anything but a plain file at the path (a symlink, a folder, a
// device) is refused, so a lock file on a shared volume can never send our open elsewhere.
#include <QString>

namespace platform {

class FileLock {
public:
    enum class Mode {
        Exclusive, // one holder only
        Shared,    // any number of shared holders, no exclusive one
    };
    enum class Result {
        Locked,      // the lock is ours
        Held,        // someone else holds a lock that excludes ours
        Unsupported, // the file system keeps no such locks
        Failed,      // the file cannot be made or opened, or is no plain file (error tells)
    };

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock without waiting. A lock already held by this object is given up first.
    Result lock(const QString& path, Mode mode = Mode::Exclusive, QString* error = nullptr);
    // Gives up our descriptor; children that got it hold the lock until they end.
    void release();

    bool isLocked() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    // The descriptor to hand to a child (close-on-exec here); -1 when not locked.
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    QString m_path;
};

} // namespace platform
