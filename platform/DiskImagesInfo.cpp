/*
 * Answers questions about images without attaching or unlocking them. The listing reads the
 * recorded state, tidies it when the lock happens to be free, and then compares it with the live
 * mount table. Questions about one image open its bundle and work from its stored details and the
 * space it takes on disk. The dictionary builders turn attached-image records into nested property
 * maps, with the same entity map used for a fresh attach and for the listing.
 */
#include "DiskImagesInternal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>

// Answers about images: the attached ones, what one image is, and the property-list shapes of
// the tool's answers.

namespace platform {

namespace {

using namespace diskimages;

// Counts the space really taken, not the file length, so holes in a sparse file add nothing. Linux
// gives st_blocks in units of 512 bytes whatever the file system's block size, so 8 blocks are
// 4096 bytes. Folders add their own blocks and their contents; links are counted but not followed,
// and a path that cannot be examined counts as 0.
qint64 allocatedBytes(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    qint64 total = qint64(st.st_blocks) * 512;
    if (S_ISDIR(st.st_mode)) {
        // Hidden and System bring in dot files and entries such as broken links, which Qt would
        // otherwise leave out of the sum.
        const QFileInfoList entries =
            QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries)
            total += allocatedBytes(entry.filePath());
    }
    return total;
}

// Start and length are in sectors of 512 bytes, the block size imageInfo reports beside the
// entries.
QVariantMap partitionEntry(const QString& name, qint64 start, qint64 length, const QString& hint)
{
    QVariantMap entry;
    entry.insert(QStringLiteral("partition-name"), name);
    entry.insert(QStringLiteral("partition-start"), start);
    entry.insert(QStringLiteral("partition-length"), length);
    entry.insert(QStringLiteral("partition-hint"), hint);
    return entry;
}

} // namespace

using namespace diskimages;

Status DiskImages::attachedImages(QList<AttachedImage>* images)
{
    images->clear();
    QList<AttachedImage> recorded;
    QString error;
    // No state file means nothing is recorded, which is an empty answer and not an error.
    if (!exists(m_state.stateFile()))
        return {};
    // This first read is made without the lock, so there is something to answer with when another
    // process holds it.
    if (!m_state.load(&recorded, &error))
        return failed(error);
    Session session;
    // Tidying up needs the lock; a listing never waits for it.
    if (m_state.lock(&session.lock, false)) {
        // The records may have changed before the lock was taken, so they are read again and
        // pruning works on the current ones. If this second read fails, the answer falls back on
        // the first.
        if (m_state.load(&session.images, &error)) {
            session.table = liveTable();
            prune(&session);
            recorded = session.images;
        }
    }
    // The records may not have been pruned, so they are still sorted against a newly read mount
    // table before being answered.
    AttachedImages::split(recorded, liveTable(), images, nullptr);
    return {};
}

Status DiskImages::imageInfo(const QString& path, QVariantMap* info)
{
    SparseBundle bundle;
    QString error;
    if (!SparseBundle::open(path, &bundle, &error))
        return failed(error);
    const qint64 size = bundle.sizeBytes();
    const qint64 sectors = size / 512;
    // For an encrypted image the cipher folder is measured as it lies on disk, so no password is
    // needed.
    const qint64 used = allocatedBytes(bundle.isEncrypted() ? bundle.cipherPath() : bundle.plainImagePath());

    QVariantMap properties;
    properties.insert(QStringLiteral("Encrypted"), bundle.isEncrypted());
    properties.insert(QStringLiteral("Partitioned"), false);
    properties.insert(QStringLiteral("Checksummed"), false);
    properties.insert(QStringLiteral("Compressed"), QStringLiteral("no"));
    properties.insert(QStringLiteral("Software License Agreement"), false);
    properties.insert(QStringLiteral("Kernel Compatible"), true);

    QVariantMap sizes;
    sizes.insert(QStringLiteral("Total Bytes"), size);
    sizes.insert(QStringLiteral("Sector Count"), sectors);
    sizes.insert(QStringLiteral("Total Non-Empty Bytes"), used);
    // File-system or encryption overhead can make the space used larger than the nominal size; the
    // empty part then stays at 0.
    sizes.insert(QStringLiteral("Total Empty Bytes"), std::max<qint64>(0, size - used));

    // The partition map in the shape the application reads a new volume's identity from: the
    // entries of a GUID map around one volume. The image itself is the ext4 volume alone; the other
    // entries only complete the shape.
    const qint64 volumeStart = 40;
    // Taken off are the 40 sectors before the volume, the 33 of the backup table and header, and 6
    // free ones. With 204800 sectors the length is 204721: the volume ends before 204761, the free
    // entry fills up to 204767, and the backup table starts there, at sectors - 33. Changing one
    // of these numbers means changing the entries below as well.
    const qint64 volumeLength = std::max<qint64>(0, sectors - volumeStart - 33 - 6);
    // The hint is the label chosen at creation and can name another file system than the ext4
    // given under partition-filesystems.
    QVariantMap volume = partitionEntry(bundle.volumeName(), volumeStart, volumeLength, bundle.contentHint());
    volume.insert(QStringLiteral("partition-number"), qint64(1));
    volume.insert(QStringLiteral("partition-UUID"), bundle.volumeUuid());
    volume.insert(QStringLiteral("partition-filesystems"), QVariantMap{{QStringLiteral("ext4"), bundle.volumeName()}});
    // Entries are in order of their start sector. Only the volume has a number, a UUID and file
    // systems, which sets it apart from the entries around it.
    const QVariantList list = {
        partitionEntry(QStringLiteral("Protective Master Boot Record"), 0, 1, QStringLiteral("MBR")),
        partitionEntry(QStringLiteral("GPT Header"), 1, 1, QStringLiteral("Primary GPT Header")),
        partitionEntry(QStringLiteral("GPT Partition Data"), 2, 32, QStringLiteral("Primary GPT Table")),
        partitionEntry(QString(), 34, 6, QStringLiteral("Apple_Free")),
        volume,
        partitionEntry(QString(), volumeStart + volumeLength, 6, QStringLiteral("Apple_Free")),
        partitionEntry(QStringLiteral("GPT Partition Data"), sectors - 33, 32, QStringLiteral("Backup GPT Table")),
        partitionEntry(QStringLiteral("GPT Header"), sectors - 1, 1, QStringLiteral("Backup GPT Header")),
    };
    QVariantMap partitions;
    partitions.insert(QStringLiteral("partition-scheme"), QStringLiteral("GUID"));
    partitions.insert(QStringLiteral("block-size"), qint64(512));
    partitions.insert(QStringLiteral("burnable"), false);
    partitions.insert(QStringLiteral("partitions"), list);

    QVariantMap answer;
    answer.insert(QStringLiteral("Format"), QStringLiteral("UDSB"));
    answer.insert(QStringLiteral("Format Description"), QStringLiteral("sparse bundle disk image"));
    answer.insert(QStringLiteral("Checksum Type"), QStringLiteral("none"));
    answer.insert(QStringLiteral("Properties"), properties);
    answer.insert(QStringLiteral("Size Information"), sizes);
    answer.insert(QStringLiteral("partitions"), partitions);
    answer.insert(QStringLiteral("image-path"), bundle.path());
    answer.insert(QStringLiteral("volume-name"), bundle.volumeName());
    answer.insert(QStringLiteral("file-system"), QStringLiteral("ext4"));
    if (info)
        *info = answer;
    return {};
}

// Needs neither a password nor the state lock, as the bundle itself tells. On failure encrypted is
// left unchanged.
Status DiskImages::isEncrypted(const QString& path, bool* encrypted)
{
    SparseBundle bundle;
    QString error;
    if (!SparseBundle::open(path, &bundle, &error))
        return failed(error);
    if (encrypted)
        *encrypted = bundle.isEncrypted();
    return {};
}

// Describes the mounted volume of one image. Both hint keys carry the same recorded value, while
// volume-kind names the real file system.
QVariantMap DiskImages::entityDictionary(const AttachedImage& image)
{
    QVariantMap entity;
    entity.insert(QStringLiteral("content-hint"), image.contentHint);
    entity.insert(QStringLiteral("unmapped-content-hint"), image.contentHint);
    entity.insert(QStringLiteral("dev-entry"), image.mount.deviceEntry());
    entity.insert(QStringLiteral("mount-point"), image.mount.mountPoint);
    entity.insert(QStringLiteral("potentially-mountable"), true);
    entity.insert(QStringLiteral("volume-kind"), QStringLiteral("ext4"));
    return entity;
}

// The single entity is still wrapped in a list, under the same key as in infoDictionary, so one
// reader can handle both answers.
QVariantMap DiskImages::attachDictionary(const AttachedImage& image)
{
    return {{QStringLiteral("system-entities"), QVariantList{entityDictionary(image)}}};
}

// With no images the answer still has the images key, holding an empty list.
QVariantMap DiskImages::infoDictionary(const QList<AttachedImage>& images)
{
    QVariantList list;
    for (const AttachedImage& image : images) {
        QVariantMap entry;
        entry.insert(QStringLiteral("image-path"), image.imagePath);
        entry.insert(QStringLiteral("image-type"), QStringLiteral("sparse bundle disk image"));
        entry.insert(QStringLiteral("image-encrypted"), image.encrypted);
        entry.insert(QStringLiteral("writeable"), !image.readOnly);
        entry.insert(QStringLiteral("removable"), true);
        entry.insert(QStringLiteral("system-entities"), QVariantList{entityDictionary(image)});
        list.append(entry);
    }
    return {{QStringLiteral("images"), list}};
}

} // namespace platform
