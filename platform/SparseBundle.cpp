/*
 * Finds, checks and describes a sparse bundle on disk. open() resolves the path, reads the
 * information file and checks that the image or the encrypted folder is there, then fills the
 * object; the getters answer from that loaded dictionary without touching the disk again. Paths
 * inside the bundle are built on the resolved path, while the path as named serves for display and
 * the fallback volume name. setSizeBytes() is the one method that writes.
 */
#include "SparseBundle.h"

#include "ErrorText.h"

#include "PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace platform {

namespace {

// lstat: a symlink counts as neither.
bool isRealFolder(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRealFile(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

QString SparseBundle::withExtension(const QString& path)
{
    QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Only the last suffix counts, and case matters: "/a/disk.img" becomes
    // "/a/disk.img.sparsebundle", and "/a/x.SPARSEBUNDLE" gets the extension added too.
    if (QFileInfo(absolute).suffix() != extension())
        absolute += QLatin1Char('.') + extension();
    return absolute;
}

bool SparseBundle::open(const QString& path, SparseBundle* bundle, QString* error)
{
    if (path.isEmpty())
        return fail(error, QStringLiteral("No image path"));
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Empty when the path does not exist or is a dangling link. The folder check below runs on the
    // resolved path, so a link that leads to a bundle opens as well.
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    if (canonical.isEmpty())
        return fail(error, QStringLiteral("No such file or directory"));
    if (!isRealFolder(canonical))
        return fail(error, QStringLiteral("Not a sparse bundle: ") + absolute);
    QVariantMap info;
    QString readError;
    if (!PropertyList::readDictionary(canonical + QLatin1Char('/') + infoFileName(), &info, &readError))
        return fail(error, QStringLiteral("The image's information file cannot be read: ") + readError);
    if (info.value(QStringLiteral("image-format")).toString() != imageFormat())
        return fail(error, QStringLiteral("The image is of a format that this tool does not know"));
    const QVariant size = info.value(QStringLiteral("size"));
    // The type is tested because toLongLong() would also convert a string or a real; a missing key
    // fails here too.
    if (size.typeId() != QMetaType::LongLong || size.toLongLong() <= 0)
        return fail(error, QStringLiteral("The image's information file holds no valid \"size\""));

    // Filled apart, so a failure leaves the caller's bundle as it was. With a null bundle the call
    // only checks.
    SparseBundle opened;
    opened.m_path = absolute;
    opened.m_canonicalPath = canonical;
    opened.m_info = info;
    if (opened.isEncrypted()) {
        if (!isRealFolder(opened.cipherPath()) || !isRealFile(opened.cipherPath() + QStringLiteral("/gocryptfs.conf")))
            return fail(error, QStringLiteral("The encrypted part of the image is missing"));
    } else if (!isRealFile(opened.plainImagePath())) {
        return fail(error, QStringLiteral("The image file is missing"));
    }
    if (bundle)
        *bundle = opened;
    return true;
}

QVariantMap SparseBundle::newInfo(qint64 sizeBytes, bool encrypted, const QString& volumeName,
                                  const QString& volumeUuid, const QString& contentHint)
{
    QVariantMap info;
    info.insert(QStringLiteral("size"), sizeBytes);
    info.insert(QStringLiteral("image-format"), imageFormat());
    // Cast to the integer type that property lists use; a plain int would make a QVariant of
    // another type.
    info.insert(QStringLiteral("image-version"), qint64(ImageVersion));
    info.insert(QStringLiteral("encrypted"), encrypted);
    info.insert(QStringLiteral("volume-name"), volumeName);
    info.insert(QStringLiteral("volume-uuid"), volumeUuid);
    info.insert(QStringLiteral("content-hint"), contentHint);
    return info;
}

QString SparseBundle::infoPath() const
{
    return m_canonicalPath + QLatin1Char('/') + infoFileName();
}

QString SparseBundle::plainImagePath() const
{
    return m_canonicalPath + QLatin1Char('/') + imageFileName();
}

QString SparseBundle::cipherPath() const
{
    return m_canonicalPath + QLatin1Char('/') + cipherFolderName();
}

bool SparseBundle::isEncrypted() const
{
    return m_info.value(QStringLiteral("encrypted")).toBool();
}

qint64 SparseBundle::sizeBytes() const
{
    return m_info.value(QStringLiteral("size")).toLongLong();
}

QString SparseBundle::volumeName() const
{
    const QString name = m_info.value(QStringLiteral("volume-name")).toString();
    // Without a stored name, "/a/My.Disk.sparsebundle" gives "My.Disk": only the last suffix is
    // cut.
    return name.isEmpty() ? QFileInfo(m_path).completeBaseName() : name;
}

QString SparseBundle::volumeUuid() const
{
    return m_info.value(QStringLiteral("volume-uuid")).toString();
}

QString SparseBundle::contentHint() const
{
    const QString hint = m_info.value(QStringLiteral("content-hint")).toString();
    return hint.isEmpty() ? QStringLiteral("Apple_HFS") : hint;
}

// Changes the recorded size only; the image file keeps its length.
bool SparseBundle::setSizeBytes(qint64 sizeBytes, QString* error)
{
    // Read again: another program may have added keys since we opened it.
    QVariantMap info;
    if (!PropertyList::readDictionary(infoPath(), &info, error))
        return false;
    info.insert(QStringLiteral("size"), sizeBytes);
    if (!PropertyList::writeFile(infoPath(), info, PropertyList::Format::Xml, error))
        return false;
    // Replaced only after the write succeeded, so a failure leaves the loaded values alone. It
    // also picks up keys that others added.
    m_info = info;
    return true;
}

} // namespace platform
