/*
 * Creates, checks, measures and resizes an ext4 file system held in a regular file, using
 * mkfs.ext4, e2fsck and resize2fs through SystemTools. The superblock is read straight from the
 * file's bytes, and minimumSize() needs its block size because resize2fs answers in blocks. make()
 * and resize() round the wanted size down to whole blocks before testing it against the limits.
 * The tools and the file's length must change in a fixed order, since the file may never be
 * shorter than the file system in it.
 */
#include "Ext4Image.h"

#include "ErrorText.h"

#include "SystemTools.h"

#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// ext4 stores its numbers little-endian; putting them together byte by byte works on any host and
// at any alignment. Each byte is widened first, as shifting a promoted int by 24 could run into
// its sign bit.
quint32 le32(const unsigned char* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// The bytes 0x53, 0xEF give 0xEF53.
quint16 le16(const unsigned char* p)
{
    return quint16(p[0] | p[1] << 8);
}

} // namespace

// 10000 becomes 8192. Zero and negative sizes become 0, which the callers' lower limit then
// refuses.
qint64 Ext4Image::roundSize(qint64 bytes)
{
    return bytes <= 0 ? 0 : bytes - bytes % BlockSize;
}

QString Ext4Image::labelFor(const QString& volumeName)
{
    QString label = volumeName;
    // The limit counts UTF-8 bytes while the string is cut in UTF-16 units, so it is measured anew
    // after each cut: nine "é" take 18 bytes and lose one to fit 16. A surrogate pair goes as a
    // whole, as half of one is no character.
    while (label.toUtf8().size() > 16)
        label.chop(label.size() >= 2 && label.at(label.size() - 1).isLowSurrogate() ? 2 : 1);
    return label;
}

bool Ext4Image::setFileLength(const QString& file, qint64 length, QString* error)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(error, QStringLiteral("Cannot open %1: %2").arg(file, errnoText(errno)));
    struct stat st {};
    // Tested on the open descriptor, so the file examined is the very one whose length is set.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(error, QStringLiteral("%1 is not a regular file").arg(file));
    }
    int rc = ::ftruncate(fd, length);
    const int err = errno;
    // Puts the new length on disk before success is answered.
    if (rc == 0)
        rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0)
        return fail(error, QStringLiteral("Cannot set the length of %1: %2").arg(file, errnoText(err)));
    return true;
}

bool Ext4Image::make(const QString& file, qint64 sizeBytes, const QString& volumeName, uid_t owner, gid_t group,
                     QString* error)
{
    const qint64 size = roundSize(sizeBytes);
    if (size < MinimumSize)
        return fail(error, QStringLiteral("The size is below the smallest image of %1 bytes").arg(MinimumSize));
    if (size > MaximumSize)
        return fail(error, QStringLiteral("The size is above the largest image of %1 bytes").arg(MaximumSize));
    const QByteArray encoded = QFile::encodeName(file);
    // O_EXCL refuses an existing file, so the removals after a failure below can only hit the file
    // created here.
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(error, QStringLiteral("Cannot create %1: %2").arg(file, errnoText(errno)));
    const int rc = ::ftruncate(fd, size);
    // Saved at once, because close() may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (rc != 0) {
        ::unlink(encoded.constData());
        return fail(error, QStringLiteral("Cannot size the image file: %1").arg(errnoText(err)));
    }
    // The file is new and sparse, so it reads as zeros: mkfs need not write its tables out, and
    // the image stays as small as the data in it.
    const QStringList arguments = {
        QStringLiteral("-F"), QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ext4"),
        QStringLiteral("-b"), QString::number(BlockSize), QStringLiteral("-I"), QStringLiteral("256"),
        QStringLiteral("-i"), QStringLiteral("16384"), QStringLiteral("-m"), QStringLiteral("0"),
        QStringLiteral("-L"), labelFor(volumeName),
        QStringLiteral("-E"),
        QStringLiteral("root_owner=%1:%2,assume_storage_prezeroed=1,nodiscard").arg(owner).arg(group),
        QStringLiteral("--"), file};
    // No size is among the arguments: mkfs takes it from the file, which therefore has its full
    // length already.
    const RunResult made = SystemTools::run(QStringLiteral("mkfs.ext4"), arguments);
    // A half-made file would also make the next attempt fail on O_EXCL.
    if (!made.success()) {
        ::unlink(encoded.constData());
        return fail(error, QStringLiteral("mkfs.ext4 failed: ") + SystemTools::outputText(made));
    }
    return true;
}

bool Ext4Image::check(const QString& file, CheckMode mode, QString* error)
{
    QStringList arguments;
    switch (mode) {
    case CheckMode::Preen:
        arguments << QStringLiteral("-p");
        break;
    case CheckMode::ReadOnly:
        arguments << QStringLiteral("-n");
        break;
    case CheckMode::Full:
        // Without -f, e2fsck passes over a file system marked clean, and resize2fs asks for a
        // forced check before it works offline.
        arguments << QStringLiteral("-f") << QStringLiteral("-p");
        break;
    }
    arguments << QStringLiteral("--") << file;
    const RunResult checked = SystemTools::run(QStringLiteral("e2fsck"), arguments);
    // 0: clean; 1: problems fixed; 2: fixed, the system should be rebooted (not ours: an image).
    if (checked.started() && !checked.timedOut && checked.result.exitedNormally()
        && checked.result.exitCode >= 0 && checked.result.exitCode <= 2)
        return true;
    return fail(error, QStringLiteral("The file system of the image needs repair: ") + SystemTools::outputText(checked));
}

bool Ext4Image::readSuperblock(const QString& file, Ext4Superblock* superblock, QString* error)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(error, QStringLiteral("Cannot open %1: %2").arg(file, errnoText(errno)));
    unsigned char sb[1024];
    // The superblock lies 1024 bytes into the file whatever the block size is. A file shorter than
    // 2048 bytes gives a short read and is reported as holding no ext4.
    const ssize_t n = ::pread(fd, sb, sizeof sb, 1024);
    ::close(fd);
    if (n != ssize_t(sizeof sb) || le16(sb + 56) != 0xEF53)
        return fail(error, QStringLiteral("The image holds no ext4 file system"));
    const quint32 logBlockSize = le32(sb + 24);
    // The field is a power of two over 1024: 2 means 4096 bytes and 6 means 64 KiB. The limit also
    // keeps the shift below within range for a damaged image.
    if (logBlockSize > 6)
        return fail(error, QStringLiteral("The image's file system has an invalid block size"));
    Ext4Superblock out;
    out.blockSize = quint64(1024) << logBlockSize;
    quint64 blocks = le32(sb + 4);
    const quint32 incompat = le32(sb + 96);
    // The upper half of the block count means something only with this feature set; an upper half
    // of 1 adds 4294967296 blocks.
    if (incompat & 0x80) // 64bit
        blocks |= quint64(le32(sb + 0x150)) << 32;
    out.blockCount = blocks;
    out.uuid = QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(sb + 104), 16))
                   .toString(QUuid::WithoutBraces);
    // A label that fills all 16 bytes has no terminating zero, so the length is bounded.
    out.label = QString::fromUtf8(reinterpret_cast<const char*>(sb + 120), qstrnlen(reinterpret_cast<const char*>(sb + 120), 16));
    const quint16 state = le16(sb + 58);
    // Bit 0x1 says cleanly unmounted and 0x2 says errors were found: a state of 1 is clean, 0 and
    // 3 are not.
    out.clean = (state & 0x1) && !(state & 0x2);
    if (superblock)
        *superblock = out;
    return true;
}

bool Ext4Image::minimumSize(const QString& file, qint64* bytes, QString* error)
{
    Ext4Superblock sb;
    if (!readSuperblock(file, &sb, error))
        return false;
    const RunResult estimated = SystemTools::run(QStringLiteral("resize2fs"), {QStringLiteral("-P"), QStringLiteral("--"), file});
    const QString text = SystemTools::outputText(estimated);
    static const QRegularExpression pattern(QStringLiteral("minimum size of the filesystem: (\\d+)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!estimated.success() || !match.hasMatch())
        return fail(error, QStringLiteral("resize2fs cannot estimate the smallest size: ") + text);
    const qint64 mib = 1024 * 1024;
    qint64 minimum = match.captured(1).toLongLong() * qint64(sb.blockSize);
    // 5000 blocks of 4096 bytes are 20480000 bytes, about 19.5 MiB, and become 20 MiB or 20971520.
    minimum = (minimum + mib - 1) / mib * mib;
    if (bytes)
        *bytes = std::max(minimum, MinimumSize);
    return true;
}

bool Ext4Image::resize(const QString& file, qint64 newSizeBytes, QString* error)
{
    const qint64 size = roundSize(newSizeBytes);
    if (size < MinimumSize)
        return fail(error, QStringLiteral("The size is below the smallest image of %1 bytes").arg(MinimumSize));
    if (size > MaximumSize)
        return fail(error, QStringLiteral("The size is above the largest image of %1 bytes").arg(MaximumSize));
    struct stat st {};
    if (::lstat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail(error, QStringLiteral("The image file is missing"));
    const qint64 oldLength = st.st_size;
    if (!check(file, CheckMode::Full, error))
        return false;
    // The direction follows from the file's real length. When that already equals the new size,
    // the length stays alone but resize2fs still runs, so a smaller file system is fitted to its
    // file.
    const bool grows = size > oldLength;
    if (grows && !setFileLength(file, size, error))
        return false;
    // The size is a multiple of 4096, so the division is exact: 16 MiB is passed as 16384K.
    const RunResult resized = SystemTools::run(
        QStringLiteral("resize2fs"), {QStringLiteral("--"), file, QString::number(size / 1024) + QLatin1Char('K')});
    if (!resized.success()) {
        // Takes back the lengthening; when shrinking, the length has not been touched yet.
        if (grows)
            setFileLength(file, oldLength);
        return fail(error, QStringLiteral("resize2fs failed: ") + SystemTools::outputText(resized));
    }
    // Cut only now that resize2fs has moved everything below the new end; earlier, blocks still in
    // use would be lost.
    if (!grows && size != oldLength && !setFileLength(file, size, error))
        return false;
    return true;
}

} // namespace platform
