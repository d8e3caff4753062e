// Menu titles, tool tips and log descriptions of a location. Every text is made from the fields on
// demand; nothing here changes the location.
#include "ILocation.h"

#include "ILocationVolumeSource.h"

#include "ICommon.h"
#include "QVFormat.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// Formats of the sized titles: with a size text, with an unknown size, and of a plain volume.
struct TitleForms {
    // The placeholders must match the arguments of the title methods. withSize takes the word and
    // the size, unknownSize the word alone, and the clone forms one more slot for the read-only
    // note. other takes the word, the size and the file-system mark.
    const char* withSize;
    const char* unknownSize;
    const char* other;
};

const TitleForms kUsedParenthesised = {" (%@: %@)", " (%@: --- GB)", " (%@: %@) %@"};
const TitleForms kUsedSeparated = {" :|:|:|:|%@: %@:|:|:|:|", " :|:|:|:|%@: --- GB:|:|:|:|",
                                   " :|:|:|:|%@: %@:|:|:|:| %@"};
const TitleForms kCloneParenthesised = {" (%@: %@)%@", " (%@: --- GB)%@", " (%@: %@)%@"};
const TitleForms kCloneSeparated = {" :|:|:|:|%@: %@:|:|:|:|%@", " :|:|:|:|%@: --- GB:|:|:|:|%@",
                                    " :|:|:|:|%@: %@:|:|:|:|%@"};

// Megabytes are decimal here: 1500 MB becomes 1500000000 bytes before it is turned into text.
QString spaceText(double megabytes)
{
    return ICommon::spaceToString(megabytes * 1000000.0);
}

QString lastPathComponent(QString path)
{
    // QFileInfo gives an empty file name for a path ending in a slash, so "/media/backup/" is cut
    // to "/media/backup" and yields "backup". A lone "/" is kept and yields an empty name.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QFileInfo(path).fileName();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// File-system mark and space figures

QString ILocation::ownMacFS() const
{
    if (_volumeFS == LocationVolumeItem::kFSExFAT)
        return QStringLiteral(" ExFAT");
    if (!isHFS() && !isAPFS() && !isFUSE())
        return QString(QLatin1String(""));
    if (isFUSE())
        return QStringLiteral(" FUSE");
    if (isHFS())
        return QStringLiteral(" HFS+");
    if (!_grouped)
        return QStringLiteral(" APFS");
    // The last letter carries meaning: a capital S stands for a system group present by snapshot,
    // a small s for one that is not. getMenuItemTooltip() reads these endings back with
    // case-sensitive tests, so changing a mark here changes the tool tip too.
    if (isFlag(lfBigSurSystemGroup))
        return isPresentBySnapshot() ? QStringLiteral(" APFS vgS") : QStringLiteral(" APFS vgs");
    return QStringLiteral(" APFS vg");
}

QString ILocation::macFS() const
{
    if (isBDI()) {
        const QString content = _BDI->mountedContentPath();
        if (content.isEmpty())
            return QString(QLatin1String(""));
        // The mark of the image's content volume.
        const ILocationPtr contentLocation = create();
        contentLocation->setupWithPath(content);
        // ownMacFS() and not macFS() is called, so the lookup goes one level deep and never
        // follows an image inside the image.
        return contentLocation->ownMacFS();
    }
    return ownMacFS();
}

qint64 ILocation::getUsedSpace() const
{
    // APFS figures come from the recorded used sizes, for a grouped volume from that of the whole
    // group, because total minus free need not equal what one volume uses when volumes share a
    // container. Elsewhere it is the difference: 500000 MB in all with 120000 free gives 380000.
    if (isAPFS())
        return _grouped ? _groupUsedSizeMB : _usedSizeMB;
    return qint64(m_TotalMB) - qint64(m_FreeMB);
}

qint64 ILocation::getSpaceForCloneMB() const
{
    if (!isBDI())
        return qint64(m_TotalMB);
    // For a disk image the size limit counts, not the volume it lies on: a limit of 1.5 GB gives
    // 1500 MB. Encrypted images and images without a positive limit give 0, which here means that
    // no figure is known.
    const double limit = _BDI->getDISizeLimitInGB();
    if (_BDI->isEncrypted() || !(limit > 0))
        return 0;
    return qint64(limit * 1000.0);
}

// ---------------------------------------------------------------------------------------------
// Menu titles

QString ILocation::getMenuTitleFreeSpace() const
{
    // A system volume counts as writable even when m_Writable is false, so it still gets its free
    // space. Burn targets, other read-only volumes, inactive ones and those with no free megabytes
    // show the bare name.
    const bool writable = m_Writable || _role == LocationVolumeItem::kRoleSystem;
    if (m_DeviceType == ldtBurnApp || !writable || m_FreeMB == 0 || !m_Active)
        return m_DisplayName;
    QString mark = macFS();
    if (isNetwork()) {
        const auto source = ILocationVolumeSource::shared();
        const QString fsName = source ? source->fileSystemString(_volumeFS) : QString();
        // For a network volume the table's type name replaces the mark, with the same leading
        // space. Without a source or a name the mark from macFS() stays.
        if (!fsName.isEmpty())
            mark = QLatin1Char(' ') + fsName;
    }
    return m_DisplayName + QVFormat(QStringLiteral(" (Free: %@)%@"), spaceText(double(m_FreeMB)), mark);
}

// Common body of both used-space titles; the flag only picks the format set. A disk image takes
// its own path and shows its size limit under the word "Size", while any other volume shows its
// used space.
QString ILocation::usedSpaceTitle(bool separated) const
{
    const TitleForms& forms = separated ? kUsedSeparated : kUsedParenthesised;
    if (m_DeviceType == ldtBurnApp || m_TotalMB == 0 || !m_Active)
        return m_DisplayName;
    const QString sizeWord = QVLocalized("Size");
    if (isBDI()) {
        const QString name = _BDI->name();
        if (_BDI->isEncrypted())
            return name;
        // The sign of the limit picks the form: 50 shows the size text of 50000000000 bytes, a
        // negative value shows "--- GB", and exactly 0 shows the name alone.
        const double limit = _BDI->getDISizeLimitInGB();
        if (limit > 0)
            return name + QVFormat(QString::fromLatin1(forms.withSize), sizeWord, ICommon::spaceToString(limit * 1e9));
        if (limit < 0)
            return name + QVFormat(QString::fromLatin1(forms.unknownSize), sizeWord);
        return name;
    }
    return m_DisplayName
        + QVFormat(QString::fromLatin1(forms.other), QVLocalized("Used"), spaceText(double(getUsedSpace())), macFS());
}

QString ILocation::getMenuTitleUsedSpace() const
{
    return usedSpaceTitle(false);
}

QString ILocation::_getMenuTitleUsedSpace() const
{
    return usedSpaceTitle(true);
}

bool ILocation::isCloneContentReadOnly() const
{
    // The access level of the image's content for a clone, asked with administrator rights, without
    // mounting and without the hard-link test, when that level is "read only".
    const auto source = ILocationVolumeSource::shared();
    // Each condition that leaves the question open answers false, so a title says "read only" just
    // when that has been established. The location must have a record in the table and be active
    // before its paths are asked for.
    if (!source || !_BDI || !source->itemWithLocation(*this) || !lookUpActive())
        return false;
    const QString imagePath = readableFullPath();
    const QString content = _BDI->mountedContentPath();
    if (imagePath.isEmpty() || content.isEmpty())
        return false;
    const auto item = source->itemWithMountPoint(content);
    if (!item)
        return false;
    // The read-only flag settles the matter for an ordinary volume only. A system volume goes on
    // to the test of its group partner instead, and without a partner record in the table the
    // answer is false.
    const bool system = item->role == LocationVolumeItem::kRoleSystem;
    if (!system && (item->flags & LocationVolumeItem::kFlagReadOnly))
        return true;
    if (system && (item->groupPartner.isEmpty() || !source->itemWithDevice(item->groupPartner)))
        return false;
    // With administrator rights only network and cloud places are tested for access.
    if (m_DeviceType != ldtNetwork && m_DeviceType != ldtNetworkURL && m_DeviceType != ldtCloud)
        return false;
    const QFileInfo info(system ? imagePath + QStringLiteral("/Users") : imagePath);
    // Both tests are needed: a path that is missing or cannot be read is also not writable, and
    // must not pass for read only.
    return info.isReadable() && !info.isWritable();
}

// Common body of both clone titles. An ordinary volume shows its whole size, since
// getSpaceForCloneMB() returns the total there. A disk image shows its limit, with the read-only
// note between size and mark.
QString ILocation::spaceForCloneTitle(bool separated) const
{
    const TitleForms& forms = separated ? kCloneSeparated : kCloneParenthesised;
    const bool writable = m_Writable || _role == LocationVolumeItem::kRoleSystem;
    if (m_DeviceType == ldtBurnApp || !writable || !m_Active)
        return m_DisplayName;
    const QString sizeWord = QVLocalized("Size");
    if (isBDI()) {
        const QString content = _BDI->mountedContentPath();
        const bool attached = !content.isEmpty();
        // An attached image is named after its mount point, a detached one after its file: content
        // at "/media/Backup" gives "Backup".
        const QString name = attached ? lastPathComponent(content) : _BDI->name();
        // Although this method is const, it writes to the image object: the file-system code is
        // renewed from the volume table each time the title is built, and set to 0 when the image
        // is detached.
        _BDI->setFSType(attached ? _BDI->mountedContentFS() : 0);
        const QString mark = macFS();
        const QString readOnly = isCloneContentReadOnly() ? QStringLiteral(" read only") : QString(QLatin1String(""));
        const double limit = _BDI->getDISizeLimitInGB();
        // Encrypted images and those with a limit of 0 return without a size, and so without the
        // read-only note, which has a slot only in the sized forms.
        if (_BDI->isEncrypted())
            return name + mark;
        if (limit > 0) {
            const double bytes = std::min(limit * 1e9, limit * 1e9 + double(m_FreeMB) * 1e6);
            return name + QVFormat(QString::fromLatin1(forms.withSize), sizeWord, ICommon::spaceToString(bytes), readOnly)
                + mark;
        }
        if (limit < 0)
            return name + QVFormat(QString::fromLatin1(forms.unknownSize), sizeWord, readOnly) + mark;
        return name + mark;
    }
    return m_DisplayName
        + QVFormat(QString::fromLatin1(forms.other), sizeWord, spaceText(double(getSpaceForCloneMB())), macFS());
}

QString ILocation::getMenuTitleSpaceForClone() const
{
    return spaceForCloneTitle(false);
}

QString ILocation::_getMenuTitleSpaceForClone() const
{
    return spaceForCloneTitle(true);
}

QString ILocation::getMenuTitleFullSpace() const
{
    // Stricter than the free-space and clone titles: a system volume gets no exemption here and
    // shows its bare name unless m_Writable is set.
    if (m_DeviceType == ldtBurnApp || !m_Writable || m_TotalMB == 0 || !m_Active)
        return m_DisplayName;
    return m_DisplayName + QVFormat(QStringLiteral(" (%@)%@"), spaceText(double(m_TotalMB)), macFS());
}

// ---------------------------------------------------------------------------------------------
// Tool tip, version and device texts

QString ILocation::getMenuItemTooltip() const
{
    // The image a location points to is tested before the location's own device type, so the tip
    // for its content or place wins over the one for a volume that is itself a mounted image.
    if (isBDI())
        return isBDIActive() ? QStringLiteral("Disk Image (mounted content)") : QStringLiteral("Disk Image (location)");
    if (m_DeviceType == ldtDiskImage)
        return QStringLiteral("Disk Image (mounted)");
    const QString mark = macFS();
    QString tip;
    if (mark.endsWith(QLatin1String("vgS")))
        tip = QStringLiteral("vg - volume group\nS - BIG SUR (with snapshot)");
    else if (mark.endsWith(QLatin1String("vgs")))
        tip = QStringLiteral("vg - volume group\ns - BIG SUR");
    else if (mark.endsWith(QLatin1String("vg")))
        tip = QStringLiteral("vg - volume group");
    else
        tip = QString(QLatin1String(""));
    const QString version = getVersionString();
    // A null text means that no version is known; getVersionString() returns exactly that for
    // version code 0, and the line is then left out.
    if (!version.isNull())
        tip += QVFormat(QStringLiteral("\nver. %@"), version);
    return tip;
}

QString ILocation::getVersionString() const
{
    const qint64 version = _sysVersion.version;
    if (version == 0)
        return QString();
    // The code packs two decimal digits per part: 101507 splits into 101507 / 10000 = 10, 1015 %
    // 100 = 15 and 101507 % 100 = 7. The update numbers are added only when they are not 0.
    const int major = int((version / 10000) % 100);
    const int minor = int((version / 100) % 100);
    const int patch = int(version % 100);
    QString text = _sysVersion.sysUpdate != 0
        ? QVFormat(QStringLiteral("%d.%0.2d.%0.2d(%d)"), major, minor, patch, _sysVersion.sysUpdate)
        : QVFormat(QStringLiteral("%d.%0.2d.%0.2d"), major, minor, patch);
    if (_sysVersion.softUpdate != 0)
        text += QVFormat(QStringLiteral(" U%d"), _sysVersion.softUpdate);
    return text;
}

QString ILocation::getDeviceTypeString() const
{
    switch (m_DeviceType) {
    case ldtFixed:
        return QStringLiteral("Fixed");
    case ldtUSB:
        // A USB disk that is not removable is described as fixed, although its type code stays
        // ldtUSB.
        return m_Removable ? QStringLiteral("USB") : QStringLiteral("Fixed");
    case ldtCDDVD:
        return QStringLiteral("CD/DVD(RW)");
    case ldtDiskImage:
        return QStringLiteral("Disk Image");
    case ldtNetwork:
    case ldtNetworkURL:
        return QStringLiteral("Network Volume");
    case ldtBurnApp:
        return QStringLiteral("CDRW_KILNAR");
    default:
        return QStringLiteral("Unknown");
    }
}

// ---------------------------------------------------------------------------------------------
// Log description

QString infoTextForLocation(const ILocation* location)
{
    if (!location)
        return QString();
    const QString typeName = location->getDeviceTypeString();
    QString text;
    if (location->getDeviceType() == ldtCDDVD) {
        text = QVFormat(QStringLiteral("%@;  %@"), typeName, location->getDisplayName());
    } else {
        QString fileSystem;
        if (location->isHFS()) {
            fileSystem = QStringLiteral("HFS");
        } else if (location->isAPFS()) {
            fileSystem = QStringLiteral("APFS");
        } else {
            const auto source = ILocationVolumeSource::shared();
            const QString readable =
                source ? source->fileSystemReadableString(location->volumeFS()) : QStringLiteral("Unknown");
            fileSystem = QVFormat(QStringLiteral("No MAC FS (%s)"), readable);
        }
        if (location->isActive()) {
            double totalMB = double(location->getFullMB());
            double freeMB = double(location->getFreeMB());
            // Below 1 MB the total counts as not read. The figures are then fetched by mount
            // point, and negative ones are raised to 0; if the fetch fails, those of the location
            // are printed.
            if (totalMB < 1) {
                // Sizes not known yet: read them for this line only; the location keeps its own.
                const auto source = ILocationVolumeSource::shared();
                const QString mountPoint = location->getMountPoint();
                VMVolumeInfoRec info;
                if (source && !mountPoint.isEmpty() && source->getVolumeInfo(mountPoint, &info)) {
                    totalMB = double(std::max<qint64>(info.TotalMB, 0));
                    freeMB = double(std::max<qint64>(info.FreeMB, 0));
                }
            }
            text = QVFormat(QStringLiteral("%@; file system: %@; %@full space:  %@; free space:  %@; used space: %@ "),
                            typeName, fileSystem,
                            location->isDoubleVolume() ? QStringLiteral("In volume group; ") : QString(QLatin1String("")),
                            spaceText(totalMB), spaceText(freeMB), spaceText(totalMB - freeMB));
        } else {
            text = QVFormat(QStringLiteral("%@; file system: %@; NOT ACTIVE"), typeName, fileSystem);
        }
    }
    const QString path = location->getUnverifiedFullPath();
    // Only a null path is written as "empty"; a path that is empty but not null leaves nothing
    // between the quotes.
    const QString result = QVFormat(QStringLiteral("\"%@\"; %@"), path.isNull() ? QStringLiteral("empty") : path, text);
    return result.isEmpty() ? QStringLiteral("no info") : result;
}

bool ILocation::isEnabledAsDestination() const
{
    // A system volume in a volume group is accepted even when it is not writable itself. Outside a
    // group, being writable is the only way in.
    return isWritable() || (isDoubleVolume() && role() == LocationVolumeItem::kRoleSystem);
}

QString ILocation::menuSectionTitle() const
{
    // The order decides the heading: fixed disks share one section whatever their description
    // says, and only then does the description count. A USB disk that is not removable but has no
    // description reaches the last line and is headed "Fixed".
    if (getDeviceType() == ldtFixed)
        return QVLocalized("Internal Disk(s)");
    if (!userDevice().isEmpty())
        return userDevice();
    // A volume without a description is still under a heading of its own kind, never under the
    // heading of the volume before it.
    if (getDeviceType() == ldtDiskImage)
        return QVLocalized("Disk Image(s)");
    return getDeviceTypeString();
}
