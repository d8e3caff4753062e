/*
 * Keeps the description of one storage place in step with the table of mounted volumes, compares
 * places, and turns them into paths and into a storable dictionary. Table records enter through
 * setupFromVBI(), which setupWithPath(), setupWithMountPoint(), syncLocation() and the first
 * successful correctActive() lead to; setVolumeInfo() is a second way in that does not use the
 * table. A location that is not mounted keeps its remembered fields, so it can still be stored and
 * found later. getFullPath() first renews the mounted state and then tests the folder, so asking
 * for a path can change the location. The factory for disk-image objects is the only state of this
 * code shared by all locations, and a mutex guards it.
 */
#include "ILocation.h"

#include "CBFileNameCodec.h"

#include "Paths.h"

#include "ILocationVolumeSource.h"
#include "LocationDiskImage.h"

#include "ICommon.h"
#include "QVLog.h"

#include "platform/FileAccess.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaType>
#include <QUrl>

#include <cmath>
#include <limits>
#include <mutex>

// systemFolderCount must equal the number of entries, because hasSytemFolders() walks the array by
// that count and would read past its end if an entry were removed alone.
const char* const systemFolderList[] = {"bin", "private", "etc", "Library", "System", "Users", "sbin", "usr", "var"};

namespace {

std::mutex g_factoryMutex;
ILocation::DiskImageFactory g_diskImageFactory;

// Asks the installed factory for the disk-image object, or makes a LocationDiskImage when none is
// installed.
std::shared_ptr<ILocationDiskImage> makeDiskImage(const ILocation& location)
{
    ILocation::DiskImageFactory factory;
    {
        // The lock covers only the copying of the factory. The factory runs after the lock is
        // released, so it may itself call setDiskImageFactory() without blocking on this
        // non-recursive mutex.
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        factory = g_diskImageFactory;
    }
    if (factory)
        return factory(location);
    return std::make_shared<LocationDiskImage>(location);
}

bool isSparseBundlePath(const QString& path)
{
    QString trimmed = path;
    // A bundle is a folder, so its path may end in slashes, which would hide the extension.
    // Stopping at one character keeps "/" itself from becoming empty.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.endsWith(QLatin1Char('.') + QLatin1String(cnsDiskImageFileNameExtension));
}

// Compares only the fields that identify a record; sizes and names play no part, so two readings
// of one volume still match after its free space changed.
bool sameItem(const LocationVolumeItem& a, const LocationVolumeItem& b)
{
    return a.device == b.device && a.mountURL == b.mountURL && a.role == b.role && a.volumeUUID == b.volumeUUID;
}

bool sameText(const QString& a, const QString& b)
{
    // A missing text and an empty one name the same nothing.
    return (a.isEmpty() && b.isEmpty()) || a == b;
}

// Both callers test first that neither UUID is empty; two empty texts would compare as equal here.
bool sameUUID(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// ---- Values of the location dictionary

bool isIntegralNumber(const QVariant& value, qint64* number)
{
    // Switches on the stored type instead of using QVariant's own conversion, which would also
    // turn texts and booleans into numbers. On false, *number is left as it was.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        *number = value.toLongLong();
        return true;
    case QMetaType::ULongLong:
        // A value above the qint64 maximum would turn negative in the conversion, so it is
        // refused.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return false;
        *number = value.toLongLong();
        return true;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // Takes a floating-point value only when it is a whole number: 3.0 gives 3, while 3.5,
        // infinity and NaN are refused. The limit 9.0e15 lies just below 2^53, up to which a
        // double holds each whole number exactly.
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e15)
            return false;
        *number = qint64(d);
        return true;
    }
    default:
        return false;
    }
}

// Reads a switch stored either as a boolean or as a number, with nonzero meaning true. A missing
// key arrives as an invalid QVariant and gives false, and so does a text such as "1".
bool boolFromNumber(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    qint64 number = 0;
    if (isIntegralNumber(value, &number))
        return number != 0;
    // Reached by values that isIntegralNumber() refused: 0.5 is no whole number but still means
    // true.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return value.toDouble() != 0.0;
    return false;
}

// The string of a key, unless it is missing, not a string, or the empty marker.
bool stringValue(const QVariantMap& dict, const char* key, QString* text)
{
    // On false, *text keeps its former content, so callers that reuse one variable for several
    // keys must look at the result before using it.
    const QVariant value = dict.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QString)
        return false;
    const QString s = value.toString();
    // dictFromLocation() writes the marker "-" for an empty field; reading it as missing leaves
    // the field at its default instead of naming something "-".
    if (s == QLatin1String(cnsB3EmptyValue))
        return false;
    *text = s;
    return true;
}

// ---- Share identity of network locations

struct ShareIdentity {
    // Stays false when the URL is empty, cannot be parsed or has no host. Such an identity must
    // not be taken as equal to another one.
    bool valid = false;
    QString scheme;
    QString host;
    int port = -1;
    QString share;
};

ShareIdentity shareIdentity(const QString& urlText)
{
    ShareIdentity id;
    if (urlText.isEmpty())
        return id;
    const QUrl url(urlText);
    if (!url.isValid() || url.host().isEmpty())
        return id;
    id.valid = true;
    id.scheme = url.scheme().toLower();
    // Both schemes address the same kind of share, so a location stored with one must match a
    // volume listed with the other.
    if (id.scheme == QLatin1String("cifs"))
        id.scheme = QStringLiteral("smb");
    id.host = url.host().toLower();
    id.port = url.port();
    // Decoded, so that "My%20Data" and "My Data" in two URLs name the same share.
    QString share = url.path(QUrl::FullyDecoded);
    while (share.endsWith(QLatin1Char('/')))
        share.chop(1);
    id.share = share;
    return id;
}

bool sameShare(const ShareIdentity& a, const ShareIdentity& b)
{
    if (a.scheme != b.scheme || a.host != b.host || a.port != b.port)
        return false;
    // SMB and AFP servers ignore the case of share names; NFS and SFTP paths do not.
    const bool caseless = a.scheme == QLatin1String("smb") || a.scheme == QLatin1String("afp");
    return a.share.compare(b.share, caseless ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation and copies

ILocation::ILocation() = default;
ILocation::~ILocation() = default;

ILocationPtr ILocation::create()
{
    // The constructor is private, which rules out std::make_shared here.
    return ILocationPtr(new ILocation());
}

// Copies field by field because the copy constructor is deleted. A new field has to be added here
// by hand, or copies silently start with its default.
ILocationPtr ILocation::createCopy(const ILocation& source)
{
    ILocationPtr copy = create();
    copy->m_DisplayName = source.m_DisplayName;
    copy->m_MountPoint = source.m_MountPoint;
    copy->m_URLStr = source.m_URLStr;
    // Goes through the setter so that the copy gets a disk-image object of its own instead of
    // sharing the source's. The factory is handed the copy at this moment, when only the name,
    // mount point and URL are filled in, so the order of these lines matters to it.
    copy->setPathFromMountPoint(source.m_Path);
    copy->m_Image = source.m_Image;
    copy->m_FreeMB = source.m_FreeMB;
    copy->m_Writable = source.m_Writable;
    copy->m_Removable = source.m_Removable;
    copy->m_Local = source.m_Local;
    copy->m_DirectAccess = source.m_DirectAccess;
    copy->m_Automount = source.m_Automount;
    copy->m_Active = source.m_Active;
    copy->m_volumeUUID = source.m_volumeUUID;
    copy->_flags = source._flags;
    copy->m_DeviceType = source.m_DeviceType;
    copy->m_Empty = source.m_Empty;
    copy->m_tag = source.m_tag;
    copy->_volumeFS = source._volumeFS;
    // A copy of a location filled from the table counts as filled too, so correctActive() on the
    // copy only renews the mounted mark and does not overwrite the copied fields.
    copy->m_fromTable = source.m_fromTable;
    copy->_role = source._role;
    return copy;
}

void ILocation::fillFromLocationCopyPathCopyAutomount(const ILocation* source, bool copyPath, bool copyAutomount)
{
    // Filling from itself would gain nothing and, with copyPath, would replace the disk-image
    // object by a new one.
    if (!source || source == this)
        return;
    m_DisplayName = source->m_DisplayName;
    m_MountPoint = source->m_MountPoint;
    m_URLStr = source->m_URLStr;
    if (copyPath)
        setPathFromMountPoint(source->m_Path);
    m_Image = source->m_Image;
    m_FreeMB = source->m_FreeMB;
    m_Writable = source->m_Writable;
    m_Removable = source->m_Removable;
    m_Local = source->m_Local;
    m_DirectAccess = source->m_DirectAccess;
    if (copyAutomount)
        m_Automount = source->m_Automount;
    m_Active = source->m_Active;
    m_DeviceType = source->m_DeviceType;
    m_volumeUUID = source->m_volumeUUID;
    m_Empty = source->m_Empty;
    m_tag = source->m_tag;
    _volumeFS = source->_volumeFS;
    m_fromTable = source->m_fromTable;
    // Unlike createCopy(), this also takes over the macOS version, so getSysVersion() need not
    // look it up again.
    _sysVersion = source->_sysVersion;
}

void ILocation::clear()
{
    m_Empty = true;
    m_DisplayName = QString();
    m_MountPoint = QString();
    m_FreeMB = 0;
    m_Writable = false;
    m_Removable = false;
    m_Local = false;
    m_DirectAccess = false;
    m_URLStr = QString();
    // The type becomes ldtFixed and not the ldtNone of a new location, so isBroken() answers false
    // for a cleared one.
    m_DeviceType = ldtFixed;
    m_Image = QIcon();
    m_Automount = false;
    m_Path = QString();
    m_BSDName = QString();
    _flags = 0;
    _grouped = false;
    _usedSizeMB = 0;
    // -1 means that no group size is known, which makes isDoubleVolume() answer false.
    _groupUsedSizeMB = -1;
    m_tag = -1;
    _groupVolumeUUID = QString();
    _useBDI = false;
    _BDI.reset();
    _sysVersion = LocationSysVersion();
    // Lets the next correctActive() that finds the volume take its whole record again.
    m_fromTable = false;
}

// Takes over the volume's data only; the path below the mount point stays as it was. On false the
// location is unchanged.
bool ILocation::initByFullPath(const QString& path)
{
    const auto source = ILocationVolumeSource::shared();
    VMVolumeInfoRec info;
    if (!source || path.isEmpty() || !source->getVolumeInfo(path, &info))
        return false;
    setVolumeInfo(info);
    return true;
}

// Takes effect for paths set from now on; disk-image objects that locations already hold stay in
// use.
void ILocation::setDiskImageFactory(DiskImageFactory factory)
{
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_diskImageFactory = std::move(factory);
}

// ---------------------------------------------------------------------------------------------
// Accessors with side effects

void ILocation::setURLStr(const QString& url)
{
    m_URLStr = url;
    // Judged by the device type at the time of the call, so for a CD/DVD the type has to be set
    // before an empty URL.
    m_Empty = url.isEmpty() && m_DeviceType != ldtCDDVD;
}

void ILocation::setPathFromMountPoint(const QString& path)
{
    // Stored before the disk-image object is made, because the factory reads the location and has
    // to see the new path.
    m_Path = path;
    if (!path.isEmpty() && isSparseBundlePath(path)) {
        _useBDI = true;
        _BDI = makeDiskImage(*this);
    } else {
        _useBDI = false;
        _BDI.reset();
    }
}

void ILocation::setUsedSizeMB(qint64 usedMB)
{
    _usedSizeMB = usedMB;
    _grouped = false;
    _groupUsedSizeMB = 0;
}

void ILocation::setUsedSizeMBGroupUsedSizeMB(qint64 usedMB, qint64 groupUsedMB)
{
    _usedSizeMB = usedMB;
    _groupUsedSizeMB = groupUsedMB;
    _grouped = true;
}

void ILocation::setSizesFromLocation(const ILocation& source)
{
    m_FreeMB = source.m_FreeMB;
    m_TotalMB = source.m_TotalMB;
    _usedSizeMB = source._usedSizeMB;
    _groupUsedSizeMB = source._groupUsedSizeMB;
    _grouped = source._grouped;
}

// ---------------------------------------------------------------------------------------------
// Set-up

void ILocation::setupFromVBI(const LocationVolumeItem& item)
{
    // Replaces what the table knows about the volume. The path below the mount point, the
    // automount switch, the tag and the icon are not touched, so the stored choices survive each
    // refresh.
    const qint32 kind = item.deviceKind;

    _volumeFS = item.fsType;
    m_fromTable = true;
    // Only a read-only mount counts: a mount point the user may not write is still written as root.
    m_Writable = (item.flags & LocationVolumeItem::kFlagReadOnly) == 0;
    // USB and virtual disks count as removable by their kind, even when the record lacks the flag.
    m_Removable = (item.flags & LocationVolumeItem::kFlagRemovable) != 0 || kind == LocationVolumeItem::kKindUSB
        || kind == LocationVolumeItem::kKindVirtual;
    m_Local = kind == LocationVolumeItem::kKindInternal || kind == LocationVolumeItem::kKindUSB
        || kind == LocationVolumeItem::kKindVirtual;
    m_DirectAccess = kind == LocationVolumeItem::kKindInternal;

    m_DisplayName = item.name;
    // In the record of a network volume the device field serves as the share URL, so it goes into
    // m_URLStr and the device name stays empty.
    m_URLStr = kind == LocationVolumeItem::kKindNetwork ? item.device : item.mountURL;
    m_BSDName = (kind == LocationVolumeItem::kKindNetwork || kind == LocationVolumeItem::kKindNetworkNoId)
        ? QString()
        : item.device;

    // Sizes of zero or less become 0; a negative number cast to quint64 would turn into a huge
    // size.
    m_FreeMB = item.freeMB > 0 ? quint64(item.freeMB) : 0;
    m_TotalMB = item.totalMB > 0 ? quint64(item.totalMB) : 0;
    _usedSizeMB = qint64(item.usedMB);
    _grouped = !item.groupPartner.isEmpty();
    _role = item.role;
    m_Active = true;
    m_volumeUUID = item.volumeUUID;

    if (_grouped) {
        const auto source = ILocationVolumeSource::shared();
        const auto partner = source ? source->itemWithDevice(item.groupPartner) : std::nullopt;
        if (partner) {
            // On these two systems the group's size is the sum of both volumes: 15000 MB here and
            // 200000 MB on the partner give 215000. Elsewhere the volume's own size stands for the
            // group. Without a partner record the former value stays, which is -1 on a new
            // location.
            if (ICommon::isCatalinaCurrent() || ICommon::isBigSurCurrent())
                _groupUsedSizeMB = qint64(item.usedMB) + qint64(partner->usedMB);
            else
                _groupUsedSizeMB = qint64(item.usedMB);
        }
    }

    m_Empty = false;
    m_MountPoint = item.strMountPoint();
    if (item.flags & (LocationVolumeItem::kFlagBigSurGroup | LocationVolumeItem::kFlagMontereyGroup))
        _groupVolumeUUID = item.groupUUID;

    // A range test on the numbering: each file-system constant from kFSHFS through kFSAPFS2 counts
    // as bootable, so a new constant placed between them would count as well.
    m_bootable = _volumeFS >= LocationVolumeItem::kFSHFS && _volumeFS <= LocationVolumeItem::kFSAPFS2;

    // Internal disks, and kinds without a case of their own, become ldtFixed.
    switch (kind) {
    case LocationVolumeItem::kKindUSB:
        m_DeviceType = ldtUSB;
        break;
    case LocationVolumeItem::kKindNetwork:
        m_DeviceType = ldtNetworkURL;
        break;
    case LocationVolumeItem::kKindVirtual:
        m_DeviceType = ldtDiskImage;
        break;
    case LocationVolumeItem::kKindNetworkNoId:
        m_DeviceType = ldtCloud;
        break;
    default:
        m_DeviceType = ldtFixed;
        break;
    }

    // An internal disk gets an empty text instead of a vendor. USB disks, virtual disks and kinds
    // without a case here show the vendor and model from the record.
    switch (kind) {
    case LocationVolumeItem::kKindInternal:
        _userDevice = QString(QLatin1String(""));
        break;
    case LocationVolumeItem::kKindNetwork:
        _userDevice = QStringLiteral("Network");
        break;
    case LocationVolumeItem::kKindNetworkNoId:
        _userDevice = QStringLiteral("Cloud disks");
        break;
    default:
        _userDevice = item.vendorModel;
        break;
    }

    // A record with both marks gets lfBigSurSystemGroup only. Flags are added and not reset here,
    // so the marks of what the program did to the volume for a run survive a refresh.
    if (item.flags & LocationVolumeItem::kFlagBigSurGroup)
        addFlag(lfBigSurSystemGroup);
    else if (item.flags & LocationVolumeItem::kFlagMontereyGroup)
        addFlag(lfMontereyOrLater);

    _sysVersion = item.osVersion;
}

// Cuts by text length: "/Volumes/Disk/Work" on "/Volumes/Disk" gives "/Work", and "/Users/me" on
// "/" gives "Users/me". A path that does not start with the mount point gives an empty text, as
// does the mount point itself.
QString ILocation::pathBelowMountPoint(const QString& path, const QString& mountPoint)
{
    if (mountPoint.isEmpty() || !path.startsWith(mountPoint))
        return QString(QLatin1String(""));
    return path.mid(mountPoint.size());
}

// Here a is the record found without Data volumes and b the one found with them. Callers must make
// sure that a holds a value, since it is dereferenced unchecked; b may be empty. With exact, the
// path below becomes null.
bool ILocation::setupWithItems(const ILocationVolumeSource& source, const std::optional<LocationVolumeItem>& a,
                               const std::optional<LocationVolumeItem>& b, const QString& path, bool exact)
{
    // The path lies on the Data volume of a volume group when the lookup that keeps Data volumes
    // finds another record than the one that leaves them out: the location then lives on the
    // group's System volume, with the path below taken after the Data volume's mount point.
    if (b && !sameItem(*a, *b) && !b->groupPartner.isEmpty()) {
        // With the Data volume at "/System/Volumes/Data", the path "/System/Volumes/Data/Users/me"
        // yields the System volume's record and "/Users/me" below it.
        if (const auto partner = source.itemWithDevice(b->groupPartner)) {
            setupFromVBI(*partner);
            setPathFromMountPoint(exact ? QString() : pathBelowMountPoint(path, b->strMountPoint()));
            return true;
        }
    }
    // The plain case, also taken when the partner is no longer in the table. m_MountPoint is valid
    // for the cut only after setupFromVBI() has filled it.
    setupFromVBI(*a);
    setPathFromMountPoint(exact ? QString() : pathBelowMountPoint(path, m_MountPoint));
    return true;
}

bool ILocation::setupWithPath(const QString& path)
{
    const auto source = ILocationVolumeSource::shared();
    if (!source || path.isEmpty())
        return false;
    // Removes doubled and trailing slashes and ".." by text alone, so that the prefix cut by mount
    // point works. Links are not resolved.
    const QString clean = QDir::cleanPath(path);
    if (!clean.startsWith(QLatin1Char('/')))
        return false;
    // The first look-up leaves Data volumes out and decides whether there is a volume at all; the
    // second, below, keeps them so that setupWithItems() can notice a path on a Data volume.
    const auto a = source->itemWithLocalPath(clean, LocationVolumeItem::kRoleData);
    if (!a)
        return false;
    const auto b = source->itemWithLocalPath(clean, LocationVolumeItem::kRoleNoneRead);
    return setupWithItems(*source, a, b, clean, false);
}

bool ILocation::setupWithMountPoint(const QString& mountPoint)
{
    const auto source = ILocationVolumeSource::shared();
    if (!source || mountPoint.isEmpty())
        return false;
    // Turns "/Volumes/Disk/" into "/Volumes/Disk", so that a trailing slash does not spoil the
    // look-up by mount point.
    const QString clean = QDir::cleanPath(mountPoint);
    const auto a = source->itemWithMountPoint(clean, LocationVolumeItem::kRoleData);
    if (!a)
        return false;
    const auto b = source->itemWithMountPoint(clean, LocationVolumeItem::kRoleNoneRead);
    return setupWithItems(*source, a, b, clean, true);
}

// Does not mark the location as filled from the table, so one that never was still takes the full
// record at the next successful correctActive().
void ILocation::setVolumeInfo(const VMVolumeInfoRec& info)
{
    m_Writable = info.Writable;
    m_Removable = info.Removable;
    m_Local = info.Local;
    m_DirectAccess = info.DirectAccess;
    m_DisplayName = info.displayName;
    m_MountPoint = info.mountPoint;
    m_URLStr = info.URL;
    setFreeMB(info.FreeMB);
    setFullMB(info.TotalMB);
    // Without a URL there is nothing to derive a kind from, so the device type keeps its former
    // value.
    if (info.URL.isEmpty()) {
        m_Empty = true;
        return;
    }
    m_Empty = false;
    const bool fileURL = info.URL.startsWith(QLatin1Char('/')) || QUrl(info.URL).isLocalFile();
    if (!fileURL) {
        m_DeviceType = ldtNetworkURL;
        return;
    }
    const QString mountPoint = info.mountPoint.isEmpty() ? LocationPathFromURLText(info.URL) : info.mountPoint;
    // Only the startup volume counts as fixed here; a local volume mounted anywhere else is taken
    // as USB.
    m_DeviceType = mountPoint == QLatin1String("/") ? ldtFixed : ldtUSB;
}

// Refreshes all table fields even when the location was filled before, unlike correctActive().
bool ILocation::syncLocation()
{
    const auto source = ILocationVolumeSource::shared();
    const auto item = source ? source->itemWithLocation(*this) : std::nullopt;
    if (!item) {
        // Only the mounted mark falls; name, UUID and URL stay so that the volume can be
        // recognised when it comes back.
        m_Active = false;
        return false;
    }
    setupFromVBI(*item);
    // The volume may be mounted while the folder is missing or unreadable: the fields are then
    // refreshed, but the answer is false.
    return !getFullPath().isNull();
}

bool ILocation::correctRemovable()
{
    return syncLocation();
}

bool ILocation::reset()
{
    return syncLocation();
}

// ---------------------------------------------------------------------------------------------
// Location dictionary

QVariantMap ILocation::dictFromLocation(const ILocation& location)
{
    // Each text key is always written, with "-" for an empty field, which stringValue() turns back
    // into a missing one.
    const auto orEmpty = [](const QString& s) { return s.isEmpty() ? QString::fromLatin1(cnsB3EmptyValue) : s; };
    QVariantMap dict;
    dict.insert(QLatin1String(cnsB3URL), orEmpty(location.getURLStr()));
    // A path whose name is not UTF-8 has no text form: it is kept as the data of its bytes.
    const QString path = location.getPathFromMountPoint();
    const QByteArray pathBytes = fileNameToBytes(path);
    // If decoding the bytes as UTF-8 does not give the same text back, storing the text would lose
    // the name. locationFromDict() tells the two forms apart by the type of the value.
    if (!path.isEmpty() && QString::fromUtf8(pathBytes) != path)
        dict.insert(QLatin1String(cnsB3PathFromMountPoint), pathBytes);
    else
        dict.insert(QLatin1String(cnsB3PathFromMountPoint), orEmpty(path));
    dict.insert(QLatin1String(cnsB3DisplayName), orEmpty(location.getDisplayName()));
    dict.insert(QLatin1String(cnsB3VolumeUUID), orEmpty(location.getVolumeUUID()));
    dict.insert(QLatin1String(cnsB3MountPoint), orEmpty(location.getMountPoint()));
    dict.insert(QLatin1String(cnsB3Automount), location.isAutomount());
    dict.insert(QLatin1String(cnsB3DeviceType), qint64(location.getDeviceType()));
    dict.insert(QLatin1String(cnsB3Tag), qint64(location.getTag()));
    dict.insert(QLatin1String(cnsB3Removable), location.isRemovable());
    return dict;
}

// Each key may be missing or of the wrong type; the field then keeps the default of a new
// location, or false for the two switches.
ILocationPtr ILocation::locationFromDict(const QVariantMap& dict)
{
    ILocationPtr location = create();
    location->m_MountPoint = QString();

    QString text;
    if (stringValue(dict, cnsB3URL, &text))
        location->setURLStr(text);
    if (stringValue(dict, cnsB3PathFromMountPoint, &text))
        location->setPathFromMountPoint(text);
    else if (const QVariant path = dict.value(QLatin1String(cnsB3PathFromMountPoint));
             path.typeId() == QMetaType::QByteArray && !path.toByteArray().isEmpty())
        location->setPathFromMountPoint(fileNameFromBytes(path.toByteArray()));
    if (stringValue(dict, cnsB3DisplayName, &text))
        location->setDisplayName(text);
    if (stringValue(dict, cnsB3VolumeUUID, &text))
        location->setVolumeUUID(text);
    if (stringValue(dict, cnsB3MountPoint, &text))
        location->setMountPoint(text);

    qint64 number = 0;
    // A number outside -1 to 7, such as 9, is ignored and the type stays ldtNone.
    if (isIntegralNumber(dict.value(QLatin1String(cnsB3DeviceType)), &number) && number >= ldtNone && number <= ldtCloud)
        location->setDeviceType(qint32(number));
    location->setAutomount(boolFromNumber(dict.value(QLatin1String(cnsB3Automount))));
    if (isIntegralNumber(dict.value(QLatin1String(cnsB3Tag)), &number))
        location->setTag(number);
    location->setRemovable(boolFromNumber(dict.value(QLatin1String(cnsB3Removable))));

    // The startup volume is found again by its mount point.
    if (location->m_MountPoint == QLatin1String("/"))
        location->m_volumeUUID = QString();

    // Has to come last, because the look-up works on the fields read above. When the volume is
    // mounted, its record replaces the stored name, mount point, URL, type and removable mark;
    // otherwise the stored values remain.
    location->syncLocation();
    return location;
}

// ---------------------------------------------------------------------------------------------
// Queries

bool ILocation::isBroken() const
{
    return m_DisplayName.isEmpty() && m_MountPoint.isEmpty() && m_volumeUUID.isEmpty() && m_URLStr.isEmpty()
        && m_Path.isEmpty() && m_BSDName.isEmpty() && m_DeviceType == ldtNone;
}

bool ILocation::isUnmountable() const
{
    return (m_DeviceType == ldtFixed || m_DeviceType == ldtUSB) && m_MountPoint != QLatin1String("/");
}

// Goes by the known group size and not by _grouped: the size starts at -1, so a group whose
// partner was never found does not count.
bool ILocation::isDoubleVolume() const
{
    return QVSystemVersion() >= 101500 && _groupUsedSizeMB >= 0;
}

bool ILocation::isPresentBySnapshot() const
{
    // The "s" of "disk" counts too: disk3s1 holds two, disk3s1s1 holds three.
    return m_BSDName.count(QLatin1Char('s')) >= 3;
}

bool ILocation::hasSytemFolders() const
{
    if (!m_Active || m_MountPoint.isEmpty())
        return false;
    const QDir root(m_MountPoint);
    for (int i = 0; i < systemFolderCount; ++i) {
        // The test follows links, so a folder that is a link counts only when its target exists.
        // One missing entry is enough for false.
        if (!QFileInfo::exists(root.filePath(QLatin1String(systemFolderList[i]))))
            return false;
    }
    return true;
}

bool ILocation::isSystem() const
{
    const auto source = ILocationVolumeSource::shared();
    const QString mountPoint = getMountPoint();
    if (!source || mountPoint.isEmpty())
        return false;
    // 0 means that no system version was found at the mount point.
    const qint64 version = source->systemVersionForMountPoint(mountPoint);
    if (version == 0)
        return false;
    // From this version on a system volume must belong to a volume group, so one standing alone is
    // not accepted.
    if (version >= 101500 && !_grouped)
        return false;
    if (!hasSytemFolders())
        return false;
    return isAPFS() || isHFS();
}

// Only a System volume without a version is looked up. A result that is still 0 is not remembered
// as final, so the next call asks again.
LocationSysVersion ILocation::getSysVersion()
{
    if (_role == LocationVolumeItem::kRoleSystem && _sysVersion.version == 0) {
        const auto source = ILocationVolumeSource::shared();
        if (source) {
            if (const auto item = source->itemWithLocation(*this))
                _sysVersion = source->sysVersion(*item);
        }
    }
    return _sysVersion;
}

// Keeping the UUID has an effect beyond this call: for a local volume lookUpItem() goes by the
// UUID as soon as there is one, and comparisons prefer it to the mount point.
QString ILocation::getVolumeUUIDForced()
{
    if (!m_volumeUUID.isEmpty())
        return m_volumeUUID;
    const auto source = ILocationVolumeSource::shared();
    const QString mountPoint = getMountPoint();
    if (source && !mountPoint.isEmpty())
        m_volumeUUID = source->volumeUUIDForMountPoint(mountPoint);
    return getVolumeUUID();
}

bool ILocation::isRemovableForced()
{
    const auto source = ILocationVolumeSource::shared();
    const QString mountPoint = getMountPoint();
    if (!source || mountPoint.isEmpty())
        return false;
    // An empty optional means the system could not tell; m_Removable then keeps its value, so
    // false from here does not prove a fixed volume.
    const std::optional<bool> removable = source->isRemovableAtMountPoint(mountPoint);
    if (!removable)
        return false;
    m_Removable = *removable;
    return *removable;
}

// This location's type, not the other's, decides how the volumes are compared.
bool ILocation::isEqualToLocation(const ILocation* other) const
{
    if (!other)
        return false;
    if (!sameText(m_Path, other->m_Path))
        return false;
    switch (m_DeviceType) {
    case ldtFixed:
    case ldtUSB:
    case ldtDiskImage:
        // UUIDs decide only when both are known, and then alone: the same volume mounted at
        // another place is still equal. With one missing, the mount points decide.
        if (!m_volumeUUID.isEmpty() && !other->m_volumeUUID.isEmpty())
            return sameUUID(m_volumeUUID, other->m_volumeUUID);
        return sameText(m_MountPoint, other->m_MountPoint);
    default:
        return isEqualToLocationVolume(other);
    }
}

bool ILocation::isEqualToLocationVolume(const ILocation* other) const
{
    if (!other)
        return false;
    switch (m_DeviceType) {
    case ldtFixed:
    case ldtUSB:
        if (!m_volumeUUID.isEmpty() && !other->m_volumeUUID.isEmpty())
            return sameUUID(m_volumeUUID, other->m_volumeUUID);
        return sameText(m_MountPoint, other->m_MountPoint);
    case ldtNetwork:
    case ldtNetworkURL: {
        // Shares are told apart by server and share, never by the name the volume shows: two
        // servers may well offer shares of the same name.
        if (m_URLStr.isEmpty() && other->m_URLStr.isEmpty())
            return sameText(m_DisplayName, other->m_DisplayName);
        // A URL that is empty or has no host gives an invalid identity, so a share without a
        // usable URL never equals one that has it.
        const ShareIdentity mine = shareIdentity(m_URLStr);
        const ShareIdentity theirs = shareIdentity(other->m_URLStr);
        return mine.valid && theirs.valid && sameShare(mine, theirs);
    }
    default:
        // Discs, disk images, cloud disks and places of unknown type are told apart by the shown
        // name only.
        return sameText(m_DisplayName, other->m_DisplayName);
    }
}

QString ILocation::convertToSystemFromDataPath(const QString&) const
{
    return QString();
}

// ---------------------------------------------------------------------------------------------
// Paths

bool ILocation::lookUpActive() const
{
    return lookUpItem().has_value();
}

// Changes nothing in the location. A share is searched by URL only; a local volume by UUID first,
// which finds it under a new mount point too, and by the mount point in its URL when no UUID is
// known. With neither there is no record.
std::optional<LocationVolumeItem> ILocation::lookUpItem() const
{
    const auto source = ILocationVolumeSource::shared();
    if (!source)
        return std::nullopt;
    std::optional<LocationVolumeItem> item;
    if (isNetwork()) {
        if (!m_URLStr.isEmpty())
            item = source->itemWithNetworkURL(m_URLStr);
    } else if (!m_volumeUUID.isEmpty()) {
        item = source->itemWithUUID(m_volumeUUID);
    } else if (!m_URLStr.isEmpty()) {
        item = source->itemWithMountPoint(LocationPathFromURLText(m_URLStr));
    }
    return item;
}

bool ILocation::correctActive()
{
    // Once filled, the location keeps its fields, mount point included, and only the mounted mark
    // is renewed.
    if (m_fromTable) {
        m_Active = lookUpActive();
        return m_Active;
    }
    const std::optional<LocationVolumeItem> item = lookUpItem();
    if (item)
        setupFromVBI(*item);
    m_Active = item.has_value();
    return m_Active;
}

QString ILocation::readableFullPath() const
{
    if (m_MountPoint.isEmpty())
        return QString();
    const QString path = platform::Paths::join(m_MountPoint, m_Path);
    // By its bytes: a folder whose name is not UTF-8 is there too.
    if (!platform::FileAccess::isReadable(path))
        return QString();
    return path;
}

QString ILocation::getFullPath()
{
    // While the application closes, the answer is null before the volume table or the disk is
    // touched.
    if (g_appClosing.load())
        return QString();
    // Must run before the path is built, because it may be what fills in the mount point.
    if (!correctActive())
        return QString();
    return readableFullPath();
}

// Takes the first source that is known: the mount point, then the path inside the URL, then the
// path below on its own. Neither the table nor the disk is asked, so the result may name a folder
// that is not there.
QString ILocation::getUnverifiedFullPath() const
{
    if (!m_MountPoint.isEmpty())
        return platform::Paths::join(m_MountPoint, m_Path);
    if (!m_URLStr.isEmpty()) {
        const QString urlPath = LocationPathFromURLText(m_URLStr);
        return m_Path.isEmpty() ? urlPath : platform::Paths::join(urlPath, m_Path);
    }
    if (!m_Path.isEmpty())
        return m_Path;
    return QString();
}
