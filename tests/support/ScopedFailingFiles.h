#pragma once
// A folder of files that fail as a test asks: a small FUSE file system of one flat folder, served
// by a thread of the test's own process through the kernel's /dev/fuse protocol (no library), for
// the tools a run starts to meet real errors. Each file can refuse to be opened with an errno (a
// file removed between a tool's look at it and its open: ENOENT; ELOOP, EIO...) or fail every read
// with one, always or for its first opens; the failures can be switched while the folder is
// mounted. Needs root (mount).
#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <utility>
#include <vector>
#include <memory>
#include <mutex>
#include <thread>

namespace testsupport {

class ScopedFailingFiles {
public:
    struct File {
        QByteArray content;
        int openError = 0; // errno that an open answers; 0 opens
        int readError = 0; // errno that every read answers; 0 reads
        int failures = -1; // opens that fail (reads that fail: the reads of so many opens); -1 all
    };

    // Mounts an empty folder at mountPoint (which must exist), its files owned by owner.
    explicit ScopedFailingFiles(const QString& mountPoint, uid_t owner = 0, gid_t group = 0);
    ~ScopedFailingFiles();
    ScopedFailingFiles(const ScopedFailingFiles&) = delete;
    ScopedFailingFiles& operator=(const ScopedFailingFiles&) = delete;

    bool isMounted() const { return m_mounted; }
    QString error() const { return m_error; }
    QString mountPoint() const { return m_mountPoint; }

    // Adds or replaces the file of that name (one path component).
    void setFile(const QByteArray& name, const File& file);
    // Every file opens and reads from now on.
    void heal();

private:
    void serve();
    void answer(const char* request, size_t length);

    QString m_mountPoint;
    uid_t m_owner;
    gid_t m_group;
    int m_fd = -1;
    bool m_mounted = false;
    QString m_error;
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<std::pair<QByteArray, File>> m_files; // inode: 2 + the position
};

} // namespace testsupport
