// What the blocks of the catalogue files hold: the project record, the items blocks and the item
// records with their history. One operation per class both writes and reads; every field is read
// only from the format version that introduced it.
#include "CBackup.h"
#include "CBackupItem.h"
#include "CUDArch.h"

#include "IBackup3.h"
#include "ISynchron.h"
#include "QVLog.h"

#include <QtEndian>

#include <cstring>

namespace {

// These numbers are stored in the catalogue and checked again on reading, so changing one makes
// existing files unreadable. A project block comes first, then an items block. In that, each path
// is followed by an item block, and a folder's item block by an items block of its own.
enum BlockType : quint8 {
    btProject = 1,
    btItems = 2,
    btItem = 3,
};

// The colour field holds the stored colour form of every project kind; the older system's archived
// colour is read when it decodes. The date field holds our own tagged form: a 3-letter tag, a
// version byte and the double of seconds since 1970. Anything else is skipped and the default kept.
const char kDateTag[] = {'M', 'V', 'd', 1};

// One path component: not empty, no "/" or NUL, not "." or "..".
bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// Tries our own stored form first and the archived form only when that gives no valid colour. On
// failure the caller's colour is left untouched.
bool colourFromBlob(const QByteArray& blob, QColor* colour)
{
    QColor decoded = IBackup3::colorFromData(blob);
    if (!decoded.isValid())
        decoded = ISynchron::colorFromArchivedData(blob);
    if (!decoded.isValid())
        return false;
    *colour = decoded;
    return true;
}

// Builds 12 bytes: the four of the tag, then the double's bit pattern with its highest byte first,
// whatever the machine's byte order. 1500 ms becomes 1.5 s, whose bits 0x3FF8000000000000 are
// stored as 3F F8 and six zero bytes.
QByteArray dateBlob(const QDateTime& date)
{
    QByteArray blob(kDateTag, 4);
    const double seconds = double(date.toMSecsSinceEpoch()) / 1000.0;
    quint64 bits = 0;
    // The bits are copied rather than converted: a cast to quint64 would drop the fraction and
    // store a different value.
    std::memcpy(&bits, &seconds, sizeof bits);
    for (int i = 7; i >= 0; --i)
        blob.append(char((bits >> (8 * i)) & 0xFF));
    return blob;
}

// The reverse of dateBlob. The date is written only on success, so the caller can keep its present
// value when the field is empty or has another form.
bool dateFromBlob(const QByteArray& blob, QDateTime* date)
{
    if (blob.size() != 12 || !blob.startsWith(QByteArray(kDateTag, 4)))
        return false;
    quint64 bits = 0;
    // The cast to unsigned char matters where char is signed: a byte such as F8 would otherwise be
    // extended with ones and overwrite the bits already gathered.
    for (int i = 4; i < 12; ++i)
        bits = (bits << 8) | static_cast<unsigned char>(blob.at(i));
    double seconds = 0;
    std::memcpy(&seconds, &bits, sizeof seconds);
    // Written as a positive range test so that NaN, which fails every comparison, is refused too.
    // The bound also keeps the product with 1000 at 1e15 at most, well within a qint64.
    if (!(seconds > -1e12 && seconds < 1e12))
        return false;
    *date = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), Qt::UTC);
    return true;
}

// A length byte and that many bytes.
void writeBlob(CUDArch& arch, const QByteArray& blob)
{
    arch.writeU8(quint8(blob.size()));
    arch.writeBytes(blob.left(255));
}

// The length byte lets a field be passed over even when its content is not understood, so the next
// field is still read from its right place. A length of 0 gives an empty blob.
QByteArray readBlob(CUDArch& arch)
{
    const quint8 length = arch.readU8();
    return arch.readBytes(length);
}

// For reading only: the writing side calls BeginBlock directly. A block of another type ends the
// load with CUDArchDamaged instead of having its bytes taken for other fields.
void requireBlock(CUDArch& arch, quint8 type)
{
    if (!arch.BeginBlock(type))
        throw CUDArchDamaged{"unexpected block type"};
}

// Attribute bits are stored as they stand in memory: little-endian.
void writeAttributes(CUDArch& arch, quint32 attributes) { arch.writeU32(qbswap(attributes)); }

quint32 readAttributes(CUDArch& arch) { return qbswap(arch.readU32()); }

} // namespace

// ---------------------------------------------------------------------------------------------
// Project block

void CBackup::serialize(CUDArch& arch, bool topLevelOnly)
{
    const bool reading = arch.isReading();
    const quint32 version = arch.formatVersion();
    if (reading)
        requireBlock(arch, btProject);
    else
        arch.BeginBlock(btProject);

    // Up to version 13 the record is in the project block in every mode. From version 14 it is
    // there only in the two header modes, and the block is written empty in the body modes.
    bool withRecord = false;
    switch (arch.mode()) {
    case CUDArch::modeWrite:
    case CUDArch::modeRead:
        withRecord = version <= 13;
        break;
    case CUDArch::modeWriteHeader:
    case CUDArch::modeReadHeader:
        withRecord = true;
        break;
    }
    if (withRecord) {
        // At this load level the record is jumped over, so the project's fields keep what they
        // hold. The block must still be ended below, as in the other cases.
        if (reading && m_loadLevel == cbllTopLevel)
            arch.JumpToEndBlock();
        else
            serializeRecord(arch);
    }
    arch.EndBlock();

    // The counterpart of withRecord: a header from version 14 on ends after the project block,
    // while up to version 13 the items follow in every mode.
    const bool withItems = version <= 13 || arch.mode() == CUDArch::modeWrite || arch.mode() == CUDArch::modeRead;
    if (withItems)
        CBackupItemsContainer::serialize(arch, topLevelOnly);
}

// The fields carry no tags, so both halves must keep exactly the same order and widths. The
// writing half has no version tests: what it writes is what the reading half expects from version
// 22 on. A new field therefore needs a new version number and a test on the reading side.
void CBackup::serializeRecord(CUDArch& arch)
{
    if (!arch.isReading()) {
        arch.writeText(m_name);
        arch.writeText(m_fileName);
        arch.writeU32(quint32(m_location->getDeviceType()));
        // The reader turns this empty text into "Unknown device", then replaces it with the
        // display name written three fields further on.
        arch.writeText(QString()); // device name
        arch.writeText(m_destPath);
        arch.writeText(m_location->getDisplayName());
        // The device type is written a second time because the reader takes it twice: once in the
        // oldest part of the record and again among the fields that came with version 3.
        arch.writeU32(quint32(m_location->getDeviceType()));
        arch.writeText(m_location->getPathFromMountPoint());
        arch.writeText(m_location->getURLStr());
        arch.writeBool(m_location->isAutomount());
        arch.writeText(m_location->getMountPoint());
        arch.writeText(m_location->getVolumeUUID());
        arch.writeBool(m_location->isRemovable());
        arch.writeU32(m_backupMethod);
        arch.writeBool(m_useCompression);
        arch.writeU64(m_archiveSizeLimit);
        arch.writeU32(m_filterBits);
        arch.writeText(m_excludePattern);
        arch.writeBool(m_schedule.use);
        arch.writeU32(m_schedule.intervalType);
        arch.writeU16(m_schedule.hour);
        arch.writeU16(m_schedule.minute);
        arch.writeU16(m_schedule.everyMinutes);
        arch.writeU16(m_schedule.weekDays);
        arch.writeU16(m_schedule.monthDay);
        arch.writeBool(m_processOnMount);
        arch.writeBool(m_lastBuildFailed);
        arch.writeBool(m_useAdminRights);
        arch.writeBool(m_automountDestination);
        arch.writeDate(m_lastBuiltDate);
        arch.writeText(m_selectedArchiveName);
        arch.writeU32(quint32(m_archives.size()));
        for (const CBArchivePath& entry : m_archives) {
            arch.writeText(entry.name);
            arch.writeU32(quint32(entry.deviceType));
            arch.writeText(entry.pathFromMountPoint);
            arch.writeText(entry.url);
        }
        writeBlob(arch, IBackup3::colorData(m_color));
        writeBlob(arch, m_nextProcessDate.isValid() ? dateBlob(m_nextProcessDate) : QByteArray());
        arch.writeU32(m_encryptionMethod);
        // Padded with zeros or cut to exactly 16 bytes, because the reader takes 16 without a
        // length before them.
        arch.writeBytes(m_passwordDigest.leftJustified(16, '\0', true));
        arch.writeBool(m_passwordInKeychain);
        arch.writeText(m_uuid);
        arch.writeBool(m_startLate);
        return;
    }

    const quint32 version = arch.formatVersion();
    const QString name = arch.readText();
    // Before version 18 there was one name for both uses, so the project's name also serves as its
    // file name.
    const QString fileName = version >= 18 ? arch.readText() : name;
    // The stored name becomes a path in the Backups folder and at the destination: one that is not
    // a plain name of its own is ignored, and the project keeps the name of the file it came from.
    if (isPlainFileName(fileName))
        setFileName(fileName);
    setName(name);
    m_location->setDeviceType(qint32(arch.readU32()));
    const QString deviceName = arch.readText();
    m_location->setDisplayName(deviceName.isEmpty() ? QStringLiteral("Unknown device") : deviceName);
    const QString destFolder = arch.readText();
    setDestPath(destFolder);
    m_location->setPathFromMountPoint(destFolder);
    m_location->setEmpty(false);
    // From here the location's fields overwrite the values just derived from the older ones; files
    // of versions 1 and 2 keep the derived values.
    if (version >= 3) {
        m_location->setDisplayName(arch.readText());
        m_location->setDeviceType(qint32(arch.readU32()));
        m_location->setPathFromMountPoint(arch.readText());
        m_location->setURLStr(arch.readText());
        m_location->setAutomount(arch.readBool());
    }
    if (version >= 8)
        m_location->setMountPoint(arch.readText());
    if (version >= 19) {
        m_location->setVolumeUUID(arch.readText());
        m_location->setRemovable(arch.readBool());
    }
    const quint32 method = arch.readU32();
    // The location is reset while m_backupMethod still holds the previous method; the new one is
    // stored only afterwards. An unchanged method leaves the location as it was read.
    if (method != m_backupMethod) {
        resetLocationInBackup();
        m_changed = true;
        m_backupMethod = method;
    }
    m_useCompression = arch.readBool();
    m_archiveSizeLimit = arch.readU64();
    m_filterBits = arch.readU32();
    setExcludePattern(arch.readText());
    // Works on a copy, so a field the file's version lacks, such as everyMinutes before 17, keeps
    // its present value, and the interval type can still be compared with the old one.
    Schedule schedule = m_schedule;
    schedule.use = arch.readBool();
    const quint32 intervalType = arch.readU32();
    if (intervalType != m_schedule.intervalType)
        m_changed = true;
    schedule.intervalType = intervalType;
    schedule.hour = arch.readU16();
    schedule.minute = arch.readU16();
    if (version >= 17)
        schedule.everyMinutes = arch.readU16();
    // From version 18 this is a bit mask; before that it was a single day number. The old number n
    // becomes bit n - 1, so 3 gives 0x04. Both 0 and 7 give 0x40, and a number above 16 gives no
    // day at all.
    const quint16 weekDays = arch.readU16();
    if (version >= 18)
        schedule.weekDays = weekDays;
    else
        schedule.weekDays = weekDays == 0 ? 0x40 : (weekDays <= 16 ? quint16(1u << (weekDays - 1)) : 0);
    schedule.monthDay = arch.readU16();
    m_schedule = schedule;
    if (version >= 19) {
        m_processOnMount = arch.readBool();
        m_lastBuildFailed = arch.readBool();
    }
    if (version >= 20)
        m_useAdminRights = arch.readBool();
    if (version >= 22)
        m_automountDestination = arch.readBool();
    setLastBuiltDate(arch.readDate());
    setSelectedArchive(arch.readText());
    const quint32 archiveCount = arch.readU32();
    // Emptied first, so the stored list replaces the present one instead of being added to it.
    removeAllArchNames();
    for (quint32 i = 0; i < archiveCount; ++i) {
        CBArchivePath entry;
        entry.name = arch.readText();
        if (version >= 15) {
            entry.deviceType = qint32(arch.readU32());
            entry.pathFromMountPoint = arch.readText();
            entry.url = arch.readText();
        }
        addArchPath(entry);
    }
    // Version 4 alone has 24 bytes here. They are read and dropped, and none of the later fields
    // exists in that version.
    if (version == 4)
        arch.readBytes(24);
    if (version >= 5) {
        QColor colour;
        if (colourFromBlob(readBlob(arch), &colour))
            setColor(colour);
    }
    // An invalid date was written as an empty blob, which dateFromBlob refuses, so the present
    // next date then stays.
    if (version >= 6) {
        QDateTime next;
        if (dateFromBlob(readBlob(arch), &next))
            setNextProcessDate(next);
    }
    if (version >= 9)
        m_encryptionMethod = arch.readU32();
    if (version >= 10) {
        const QByteArray digest = arch.readBytes(16);
        if (digest != m_passwordDigest)
            m_changed = true;
        m_passwordDigest = digest;
    }
    if (version >= 11)
        m_passwordInKeychain = arch.readBool();
    if (version >= 13)
        setUUID(arch.readText());
    if (version >= 21)
        m_startLate = arch.readBool();
}

// ---------------------------------------------------------------------------------------------
// Items blocks

void CBackupItemsContainer::serialize(CUDArch& arch, bool topLevelOnly)
{
    // Null when this container is the project itself, otherwise the folder whose children are
    // handled. That decides which form of path is accepted below.
    CBackupItem* asItem = dynamic_cast<CBackupItem*>(this);
    if (!arch.isReading()) {
        arch.BeginBlock(btItems);
        arch.writeU32(quint32(m_children.size()));
        for (const auto& child : m_children) {
            // A child of a folder is stored under its stored path and a top-level item under its
            // absolute path, matching the two checks made on reading.
            arch.writeText(child->getParent() ? child->storedPath() : child->getAbsolutePath());
            child->serialize(arch, topLevelOnly);
        }
        arch.EndBlock();
        return;
    }

    requireBlock(arch, btItems);
    const quint32 count = arch.readU32();
    CBackup* project = itemsProject();
    for (quint32 i = 0; i < count; ++i) {
        const QString path = arch.readText();
        if (path.isEmpty())
            throw CUDArchDamaged{"item without a name"};
        // A name is one path component below a folder.
        if (asItem && (path.contains(QLatin1Char('/')) || path == QLatin1String(".") || path == QLatin1String("..")))
            throw CUDArchDamaged{"item name is not one path component"};
        if (!asItem && !path.startsWith(QLatin1Char('/')))
            throw CUDArchDamaged{"top-level item without an absolute path"};
        // Names that differ in case only are items of their own.
        CBackupItem* item = insertNewItem(path, asItem);
        if (project)
            project->countProgress();
        // The item is already in the tree when it reads its own block, and a folder fills in its
        // children from here, so the two serialize methods call each other down the tree.
        item->serialize(arch, topLevelOnly);
        // Tested only now because the attributes come from the item's block, and that block has to
        // be consumed in any case to reach the next path. Dropped are "._" items known from an
        // archive listing but not present on disk.
        const quint32 attributes = item->attributes();
        if (item->getName().startsWith(QLatin1String("._")) && (attributes & cbiaFromArchiveListing)
            && !(attributes & cbiaExistsOnDisk))
            removeItem(item);
    }
    arch.EndBlock();
}

// ---------------------------------------------------------------------------------------------
// Item block

void CBackupItem::serialize(CUDArch& arch, bool topLevelOnly)
{
    if (!arch.isReading()) {
        arch.BeginBlock(btItem);
        arch.writeDate(m_modificationDate);
        arch.writeU64(m_size);
        writeAttributes(arch, m_attributes);
        if (!isFolder()) {
            arch.writeU32(m_creatorCode);
            arch.writeU32(m_typeCode);
        }
        arch.writeDate(m_lastBackupDate);
        serializeItemHistoryBlock(arch);
        arch.writeBool(m_removed);
        arch.EndBlock();
        // The children go into a block after the item's own, not inside it, so the item block must
        // be closed first. Writing stores the whole tree whatever topLevelOnly says.
        if (isFolder())
            CBackupItemsContainer::serialize(arch, topLevelOnly);
        return;
    }

    const quint32 version = arch.formatVersion();
    requireBlock(arch, btItem);
    setModificationDate(arch.readDate());
    m_size = arch.readU64();
    m_attributes = readAttributes(arch);
    if (version >= 2 && !isFolder()) {
        m_creatorCode = arch.readU32();
        m_typeCode = arch.readU32();
    }
    if (version >= 12)
        m_lastBackupDate = arch.readDate();
    if (version >= 15)
        serializeItemHistoryBlock(arch);
    if (version >= 16)
        m_removed = arch.readBool();
    arch.EndBlock();
    if (!isFolder())
        return;
    // The children are not loaded, but their block must still be passed over, or the parent's loop
    // would take it for the next item's path.
    if (topLevelOnly) {
        requireBlock(arch, btItems);
        arch.JumpToEndBlock();
        arch.EndBlock();
    } else {
        CBackupItemsContainer::serialize(arch, false);
    }
}

// An entry takes four bytes, two for the archive index and two for the state, each with its low
// byte first: the bytes 02 01 are read as 0x0102, which is 258.
void CBackupItem::serializeItemHistoryBlock(CUDArch& arch)
{
    // Reading or writing a large catalogue is long work on the main thread; the pump lets the window
    // draw now and then, but makes no pass inside a tool's output or end (a build's end saves).
    QVProcessEventsNowAndThen();
    if (!arch.isReading()) {
        arch.writeU32(quint32(m_history.size()));
        for (const CBIHistoryState& entry : std::as_const(m_history)) {
            arch.writeU16(qbswap(entry.archiveIndex));
            arch.writeU16(qbswap(entry.state));
        }
        return;
    }
    const quint32 count = arch.readU32();
    if (count == 0)
        return;
    // Four bytes an entry must be there before anything is kept.
    const QByteArray raw = arch.readBytes(qint64(count) * 4);
    // Filled apart and assigned at the end, so a read that throws leaves the item's present
    // history alone. A count of 0 returned above and leaves it unchanged too.
    QVector<CBIHistoryState> history;
    history.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        const auto at = [&](int k) { return static_cast<unsigned char>(raw.at(int(i) * 4 + k)); };
        history.append({quint16(at(0) | (at(1) << 8)), quint16(at(2) | (at(3) << 8))});
    }
    m_history = history;
}
