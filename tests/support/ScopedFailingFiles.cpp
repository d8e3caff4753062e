/*
 * Mounts a small FUSE file system and answers the kernel's requests for it from a list of files in
 * memory. The constructor opens /dev/fuse, mounts with that descriptor and starts a thread in
 * serve(), which reads one request at a time and passes it to answer(), and the reply goes back
 * through the same descriptor. The test's thread changes the list through setFile() and heal()
 * while requests come in, so m_lock guards it. The destructor has to end the connection before it
 * joins the thread, and closes the descriptor last.
 */
#include "ScopedFailingFiles.h"

#include <QFile>

#include <linux/fuse.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr quint64 kRoot = FUSE_ROOT_ID;
// Well above the 65536 bytes that the FUSE_INIT reply allows for one write: the kernel fails a
// read whose buffer cannot hold the largest request.
constexpr size_t kBuffer = 1 << 20;
// Every node shows this one time, so replacing a file's content never shows in its mtime.
constexpr time_t kTime = 1700000000;

} // namespace

ScopedFailingFiles::ScopedFailingFiles(const QString& mountPoint, uid_t owner, gid_t group)
    : m_mountPoint(mountPoint), m_owner(owner), m_group(group)
{
    m_fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = QStringLiteral("/dev/fuse: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // The rootmode is octal for a directory. Without allow_other the kernel would turn away
    // processes of users other than user_id.
    const QByteArray options = "fd=" + QByteArray::number(m_fd) + ",rootmode=40000,user_id=0,group_id=0,allow_other";
    if (::mount("mvfailing", QFile::encodeName(mountPoint).constData(), "fuse.mvfailing", MS_NOSUID | MS_NODEV,
                options.constData())
        != 0) {
        // Taken before the close, which may change errno.
        m_error = QStringLiteral("mount: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(m_fd);
        // Keeps the destructor from closing the same number again.
        m_fd = -1;
        return;
    }
    m_mounted = true;
    // The mount does not wait for its FUSE_INIT to be answered, so the thread can start after it.
    // From here on m_fd stays unchanged until the join, as serve() reads it without the lock.
    m_thread = std::thread([this] { serve(); });
}

ScopedFailingFiles::~ScopedFailingFiles()
{
    if (m_mounted) {
        // Gone from the tree at once; the connection ends with it, and the server's read with that.
        struct stat st {};
        // Must come before the unmount: afterwards the path leads to the folder underneath, with
        // another device number. The running thread still answers this stat.
        const bool known = ::stat(QFile::encodeName(m_mountPoint).constData(), &st) == 0;
        ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
        if (known) {
            // The kernel names each connection by its minor device number: device 0:52 has
            // connections/52/abort. A detached mount lives on while a process holds a file in it;
            // the abort ends it anyway, so that the join below cannot wait for that process.
            const QByteArray abort = "/sys/fs/fuse/connections/" + QByteArray::number(minor(st.st_dev)) + "/abort";
            const int fd = ::open(abort.constData(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                (void)!::write(fd, "1", 1);
                ::close(fd);
            }
        }
    }
    // The join comes before the close, since the thread uses m_fd until serve() returns.
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

// A known name is replaced where it stands, so that it keeps its position and thus its inode
// number; new names go to the end. The failure count starts again with the new File.
void ScopedFailingFiles::setFile(const QByteArray& name, const File& file)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& [known, kept] : m_files)
        if (known == name) {
            kept = file;
            return;
        }
    m_files.emplace_back(name, file);
}

// The failure counts stay, but without an errno they have no effect. An open that already carries
// a read error in its handle keeps it.
void ScopedFailingFiles::heal()
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& entry : m_files) {
        entry.second.openError = 0;
        entry.second.readError = 0;
    }
}

void ScopedFailingFiles::serve()
{
    std::vector<char> buffer(kBuffer + 4096);
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
        if (n < 0) {
            // ENOENT means that the request was withdrawn before it could be read; the next one
            // may be fine.
            if (errno == EINTR || errno == EAGAIN || errno == ENOENT)
                continue;
            return; // ENODEV: unmounted
        }
        // answer() subtracts the header's size from the unsigned length, which would wrap around
        // for a shorter read.
        if (size_t(n) < sizeof(fuse_in_header))
            continue;
        answer(buffer.data(), size_t(n));
    }
}

void ScopedFailingFiles::answer(const char* request, size_t length)
{
    fuse_in_header in {};
    std::memcpy(&in, request, sizeof in);
    const char* body = request + sizeof in;
    const size_t bodyLength = length - sizeof in;
    // Header and data go out in one writev, as the kernel takes each write for one whole reply and
    // matches it to its request by unique. An error is sent negated and without data:
    // reply(ENOENT) sends 16 bytes with error -2.
    const auto reply = [&](int error, const void* data = nullptr, size_t size = 0) {
        fuse_out_header out {};
        out.len = uint32_t(sizeof out + (error ? 0 : size));
        out.error = -error;
        out.unique = in.unique;
        iovec parts[2] = {{&out, sizeof out}, {const_cast<void*>(data), error ? 0 : size}};
        (void)!::writev(m_fd, parts, error || !size ? 1 : 2);
    };
    // Held until the request is answered: fileOf() gives a pointer into m_files, which setFile()
    // could move by adding a file.
    std::lock_guard<std::mutex> hold(m_lock);
    const auto fileOf = [&](quint64 node) -> std::pair<QByteArray, File>* {
        // With three files, nodes 2 to 4 are files; the root and node 5 give null.
        if (node < 2 || node - 2 >= m_files.size())
            return nullptr;
        return &m_files[size_t(node - 2)];
    };
    const auto attrOf = [&](quint64 node, fuse_attr& attr) {
        attr = {};
        attr.ino = node;
        attr.atime = attr.mtime = attr.ctime = quint64(kTime);
        attr.uid = m_owner;
        attr.gid = m_group;
        attr.blksize = 4096;
        if (node == kRoot) {
            attr.mode = S_IFDIR | 0755;
            attr.nlink = 2;
            return true;
        }
        const auto* file = fileOf(node);
        if (!file)
            return false;
        attr.mode = S_IFREG | 0644;
        attr.nlink = 1;
        attr.size = quint64(file->second.content.size());
        // In units of 512 bytes, rounded up: 1000 bytes make 2 blocks.
        attr.blocks = (attr.size + 511) / 512;
        return true;
    };

    switch (in.opcode) {
    case FUSE_INIT: {
        fuse_init_in init {};
        // A kernel with a shorter request leaves the remaining fields at 0.
        std::memcpy(&init, body, std::min(bodyLength, sizeof init));
        fuse_init_out out {};
        out.major = FUSE_KERNEL_VERSION;
        // Both sides then speak the older of the two minor versions. The flags stay 0, so no
        // optional feature is switched on and listings arrive as plain FUSE_READDIR.
        out.minor = std::min<uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
        out.max_readahead = init.max_readahead;
        out.max_background = 16;
        out.congestion_threshold = 12;
        out.max_write = 65536;
        out.time_gran = 1;
        reply(0, &out, sizeof out);
        return;
    }
    case FUSE_LOOKUP: {
        if (in.nodeid != kRoot)
            return reply(ENOENT);
        const QByteArray name(body, qsizetype(::strnlen(body, bodyLength)));
        for (size_t i = 0; i < m_files.size(); ++i) {
            if (m_files[i].first != name)
                continue;
            // The validity times stay 0, here and in FUSE_GETATTR, so the kernel asks again
            // instead of keeping an old size after setFile().
            fuse_entry_out out {};
            out.nodeid = 2 + i;
            attrOf(out.nodeid, out.attr);
            reply(0, &out, sizeof out);
            return;
        }
        return reply(ENOENT);
    }
    case FUSE_GETATTR: {
        fuse_attr_out out {};
        if (!attrOf(in.nodeid, out.attr))
            return reply(ENOENT);
        return reply(0, &out, sizeof out);
    }
    case FUSE_OPEN: {
        auto* file = fileOf(in.nodeid);
        if (!file)
            return reply(ENOENT);
        File& f = file->second;
        // Decided before the count goes down: with failures = 2 the first two opens fail and the
        // third works, while -1 is never counted down. If both errors are set, openError wins and
        // no read is reached.
        const bool failing = f.failures != 0;
        if (f.failures > 0)
            --f.failures;
        if (failing && f.openError)
            return reply(f.openError);
        fuse_open_out out {};
        // The handle tells the reads of this open whether they fail.
        out.fh = failing && f.readError ? quint64(f.readError) : 0;
        // Every read comes here: no cache answers one.
        out.open_flags = FOPEN_DIRECT_IO;
        return reply(0, &out, sizeof out);
    }
    case FUSE_READ: {
        fuse_read_in read {};
        std::memcpy(&read, body, std::min(bodyLength, sizeof read));
        const auto* file = fileOf(in.nodeid);
        if (!file)
            return reply(EBADF);
        // The errno stored at the open decides, not the count, which may have reached 0 since.
        if (read.fh)
            return reply(int(read.fh));
        const QByteArray& content = file->second.content;
        // Both values are cut to the content: of 10 bytes, a read of 4096 at offset 8 gets 2, and
        // one at offset 20 gets none, which is the end of the file.
        const quint64 from = std::min<quint64>(read.offset, quint64(content.size()));
        const quint64 size = std::min<quint64>(read.size, quint64(content.size()) - from);
        return reply(0, content.constData() + from, size);
    }
    case FUSE_OPENDIR: {
        if (in.nodeid != kRoot)
            return reply(ENOTDIR);
        fuse_open_out out {};
        return reply(0, &out, sizeof out);
    }
    case FUSE_READDIR: {
        fuse_read_in read {};
        std::memcpy(&read, body, std::min(bodyLength, sizeof read));
        std::vector<std::pair<QByteArray, quint64>> entries = {{".", kRoot}, {"..", kRoot}};
        for (size_t i = 0; i < m_files.size(); ++i)
            entries.emplace_back(m_files[i].first, 2 + i);
        QByteArray out;
        // The offset is the index of the next entry, as each entry's off is its own index plus 1.
        // Files added between two calls go to the end and shift nothing.
        for (size_t k = size_t(read.offset); k < entries.size(); ++k) {
            const QByteArray& name = entries[k].first;
            // Entries are padded to 8 bytes: a name of 5 after the 24 fixed bytes takes 32, and
            // namelen keeps the true length.
            const size_t size = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + size_t(name.size()));
            // What does not fit waits for the next call; an empty reply ends the listing.
            if (size_t(out.size()) + size > read.size)
                break;
            QByteArray entry(qsizetype(size), '\0');
            auto* dirent = reinterpret_cast<fuse_dirent*>(entry.data());
            dirent->ino = entries[k].second;
            dirent->off = k + 1;
            dirent->namelen = uint32_t(name.size());
            dirent->type = entries[k].second == kRoot ? DT_DIR : DT_REG;
            std::memcpy(entry.data() + FUSE_NAME_OFFSET, name.constData(), size_t(name.size()));
            out += entry;
        }
        return reply(0, out.constData(), size_t(out.size()));
    }
    case FUSE_STATFS: {
        fuse_statfs_out out {};
        out.st.bsize = out.st.frsize = 4096;
        out.st.namelen = 255;
        return reply(0, &out, sizeof out);
    }
    // Nothing is kept for an open file, so a bare success is enough.
    case FUSE_RELEASE:
    case FUSE_RELEASEDIR:
    case FUSE_FLUSH:
        return reply(0);
    // The kernel expects no reply to a forget. An interrupt needs none either, since requests are
    // answered one after the other.
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT:
        return;
    // Writing, creating, renaming and removing end here, so content changes through setFile()
    // alone.
    default:
        return reply(ENOSYS);
    }
}

} // namespace testsupport
