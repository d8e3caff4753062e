/*
 * Describes mounted volumes and their disks, and lists, mounts and unmounts them through the
 * bundle's diskutil tool. A load fills m_resultDict with the volume last asked, and
 * m_currentInfoType says whose key names it holds; the getters read that pair, so a load must come
 * first and the next one replaces their answers. Separately, m_diskUtilFullInfo keeps the tool's
 * disk list for searches by UUID. The mount verbs and mount-point lookups use neither: they read
 * the mount table anew or go through runTool().
 */
#include "IDiskUtil.h"

#include "CVolumeMounter.h"
#include "DiskUtilTool.h"
#include "ICommon.h"
#include "IProcController.h"
#include "QVLog.h"
#include "UTF8Tool.h"

#include "platform/BlockDevices.h"
#include "platform/Bundle.h"
#include "platform/MountTable.h"
#include "platform/ProcessRunner.h"
#include "platform/PropertyList.h"
#include "platform/VolumeStat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <memory>

using platform::MountInfo;
using platform::MountTable;

namespace {

// One switch for the whole process, not for one object; atomic because lookups on different
// threads may read it while another sets it.
std::atomic<bool> g_printDebug{false};

// Tool runs that may wait on a slow disk, but not for ever.
constexpr int kToolTimeoutMs = 120000;
// Bounds the free and total space questions to five seconds, so that a volume that does not answer
// gives 0 instead of holding the caller.
constexpr int kSpaceTimeoutMs = 5000;

// A value that is missing or no map gives an empty map, so lookups into nested lists can be
// chained without a check at each level.
QVariantMap mapValue(const QVariant& value)
{
    return value.toMap();
}

// The file system, protocol and scheme tests below compare with upper-case words, so what they
// read passes through here first. An invalid value gives an empty text.
QString upper(const QVariant& value)
{
    return value.toString().toUpper();
}

// What a text reads as a leading integer ("16U4095" gives 16), as the old number reading did.
qint64 integerValue(const QString& text)
{
    // Takes an optional sign and the digits after it. No digits, a sign alone or a number too
    // large for qint64 all give 0, so a caller cannot tell these from a real 0.
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    if (end < trimmed.size() && (trimmed[end] == QLatin1Char('-') || trimmed[end] == QLatin1Char('+')))
        ++end;
    while (end < trimmed.size() && trimmed[end].isDigit())
        ++end;
    bool ok = false;
    const qint64 value = trimmed.left(end).toLongLong(&ok);
    return ok ? value : 0;
}

// The empty text means no known protocol, and describeVolume() then leaves the key out. A fixed or
// optical drive on USB counts as USB; otherwise a disk name such as "nvme0n1" gives PCI-Express,
// and "sda" gives SATA.
QString protocolOf(const MountInfo& mount)
{
    switch (mount.kind) {
    case platform::DeviceKind::Usb:
        return QStringLiteral("USB");
    case platform::DeviceKind::DiskImage:
        return QStringLiteral("Virtual Interface");
    case platform::DeviceKind::Fixed:
    case platform::DeviceKind::Optical:
        if (mount.usb)
            return QStringLiteral("USB");
        return mount.physicalDisk.startsWith(QLatin1String("nvme")) ? QStringLiteral("PCI-Express")
                                                                     : QStringLiteral("SATA");
    default:
        return {};
    }
}

// Every run of the disk tool in this class passes here, except the ownership change, which needs
// the rooted helper. Output and errors stay on separate pipes, because the property list must be
// parsed without error text mixed into it.
platform::RunResult runTool(const QString& tool, const QStringList& arguments)
{
    platform::ProcessRequest procRequest(tool, arguments);
    procRequest.outputMode = platform::ProcessRequest::OutputMode::Separate;
    // A run's mount waits for the disk tool with the window going on (see CVolumeMounter).
    const auto run = std::make_shared<platform::RunResult>();
    // The step holds its own copy of the request and a share of the result, so it refers to
    // nothing on this stack frame. The first argument, the verb, names the wait.
    CVolumeMounter::LetEventsIn::runStep(QStringLiteral("Waiting for the disk tool: %1...").arg(arguments.value(0)),
                                         [run, procRequest] { *run = platform::ProcessRunner::run(procRequest, kToolTimeoutMs); });
    return *run;
}

// Lists one entry's keys in sorted order, as the map keeps them. A nested map or list has no text
// form and shows as an empty value.
QString describeEntry(const QVariantMap& entry)
{
    QStringList lines;
    for (auto it = entry.constBegin(); it != entry.constEnd(); ++it)
        lines << QStringLiteral("%1 = %2;").arg(it.key(), it.value().toString());
    return QStringLiteral("{\n  ") + lines.join(QStringLiteral("\n  ")) + QStringLiteral("\n}");
}

} // namespace

IDiskUtil::IDiskUtil()
    : IDiskUtil(diskutilToolPath())
{
}

// Whether the tool can be run is settled once, here. A tool that appears later at the same path is
// not noticed by this object, and the methods that use m_toolPath then return without running it.
IDiskUtil::IDiskUtil(const QString& toolPath)
    : m_diskUtilFound(!toolPath.isEmpty() && QFileInfo(toolPath).isExecutable())
    , m_toolPath(toolPath)
{
}

IDiskUtil& IDiskUtil::shared()
{
    // Built at the first call, which also runs the tool to load the disk list and may therefore
    // wait. The object is never deleted, so it stays usable while other static objects are
    // destroyed at exit.
    static IDiskUtil* const instance = [] {
        auto* util = new IDiskUtil();
        util->reloadDiskUtilFullInfo();
        return util;
    }();
    return *instance;
}

QString IDiskUtil::diskutilToolPath()
{
    return platform::Bundle::main().pathForResource(QStringLiteral("diskutil"));
}

// ---------------------------------------------------------------------------------------------
// The volume last asked

bool IDiskUtil::getDiskInfo(const QString& path)
{
    return loadDiskInfoToDictionaryFor(path);
}

// Builds the description from the mount table and the block devices, without the disk tool. Either
// output may be null; on false neither is touched. A relative path is refused, since mount points
// are absolute.
bool IDiskUtil::describeVolume(const QString& path, QVariantMap* volume, QVariantMap* wholeDisk)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    MountTable table;
    MountTable::ReadOptions options;
    // File system sizes are not asked for: the DAMediaSize written below is the size of the
    // device, not the space of the volume on it.
    options.sizes = false;
    options.onlyHolding = path;
    if (!table.load(options))
        return false;
    // The path need not be a mount point: the mount that contains it is described, so a folder
    // deep in a volume gives that volume.
    const std::optional<MountInfo> found = table.findContaining(path);
    if (!found)
        return false;
    const MountInfo& mount = *found;
    const platform::BlockDevices devices(options.sysRoot, options.devRoot);

    QVariantMap v;
    v.insert(QStringLiteral("DAVolumePath"), mount.mountPoint);
    v.insert(QStringLiteral("DAVolumeKind"), mount.fsType);
    v.insert(QStringLiteral("DAVolumeName"), mount.displayName());
    v.insert(QStringLiteral("DAVolumeMountable"), true);
    v.insert(QStringLiteral("DAVolumeNetwork"), mount.isNetwork());
    // Unknown values are left out rather than stored empty, here and below, so that a getter can
    // tell a missing key from a known one.
    if (!mount.uuid.isEmpty())
        v.insert(QStringLiteral("DAVolumeUUID"), mount.uuid);
    // The media keys exist only for a mount with a device. loadDiskInfoToDictionaryFor() relies on
    // this: no DAMediaBSDName sends it to the disk tool.
    if (!mount.deviceName.isEmpty()) {
        v.insert(QStringLiteral("DAMediaBSDName"), mount.deviceName);
        v.insert(QStringLiteral("DAMediaWhole"), mount.deviceName == mount.wholeDisk);
        v.insert(QStringLiteral("DAMediaRemovable"), mount.removable);
        // A USB disk counts as ejectable even when its medium is not removable.
        v.insert(QStringLiteral("DAMediaEjectable"), mount.removable || mount.usb);
        const qint64 size = devices.sizeBytes(mount.deviceName);
        // A negative size means unknown. The key is then absent, and intForKey() answers -1 for
        // it.
        if (size >= 0)
            v.insert(QStringLiteral("DAMediaSize"), size);
        if (!mount.partUuid.isEmpty())
            v.insert(QStringLiteral("DAMediaUUID"), mount.partUuid);
        // Internal means a fixed or optical drive that is not attached by USB; each other kind of
        // device gives false.
        v.insert(QStringLiteral("DADeviceInternal"),
                 !mount.usb && (mount.kind == platform::DeviceKind::Fixed || mount.kind == platform::DeviceKind::Optical));
    }
    if (!mount.vendor.isEmpty())
        v.insert(QStringLiteral("DADeviceVendor"), mount.vendor);
    if (!mount.model.isEmpty())
        v.insert(QStringLiteral("DADeviceModel"), mount.model);
    const QString protocol = protocolOf(mount);
    if (!protocol.isEmpty())
        v.insert(QStringLiteral("DADeviceProtocol"), protocol);
    if (volume)
        *volume = v;

    // The second map describes the disk that carries the volume. It is replaced even when that
    // disk is unknown, by an empty map, so nothing of an earlier call stays in it.
    if (wholeDisk) {
        QVariantMap w;
        if (!mount.wholeDisk.isEmpty()) {
            w.insert(QStringLiteral("DAMediaBSDName"), mount.wholeDisk);
            w.insert(QStringLiteral("DAMediaWhole"), true);
            // Vendor or model may be empty; trimming drops the joining space that is then left at
            // one end, or the whole text when both are empty.
            const QString name = (mount.vendor + QLatin1Char(' ') + mount.model).trimmed();
            if (!name.isEmpty())
                w.insert(QStringLiteral("DAMediaName"), name);
            const qint64 size = devices.sizeBytes(mount.wholeDisk);
            if (size >= 0)
                w.insert(QStringLiteral("DAMediaSize"), size);
        }
        *wholeDisk = w;
    }
    return true;
}

// True says only that a path was given. When the volume cannot be described, the dictionary is
// left empty and the getters answer with their values for nothing known, so look at those and not
// at the return value.
bool IDiskUtil::loadDiskInfoToDictionaryFor(const QString& path)
{
    if (path.isEmpty())
        return false;
    QVariantMap volume;
    QVariantMap whole;
    if (!describeVolume(path, &volume, &whole))
        volume.clear();
    m_resultDict = volume;
    const QString media = volume.value(QStringLiteral("DAMediaBSDName")).toString();
    const QString wholeMedia = whole.value(QStringLiteral("DAMediaBSDName")).toString();
    // Taken when the volume is a partition, its device name differing from the disk's. A volume
    // that fills the whole disk, has no device or could not be described goes to the tool below.
    if (!media.isEmpty() && media != wholeMedia) {
        // The partition scheme of the disk is not part of what this system describes: empty, so
        // nothing here counts as startable.
        const bool apfs = volume.value(QStringLiteral("DAVolumeKind")).toString() == QLatin1String("apfs");
        m_wholePartitionType = whole.value(apfs ? QStringLiteral("DAMediaName") : QStringLiteral("DAMediaContent")).toString();
    } else if (m_diskUtilFound) {
        // The tool's property list is used for a single fact here: OSCanBeInstalled. When it is
        // true the type becomes "GUID", one of the two words that isBootable() looks for.
        const platform::RunResult run = runTool(m_toolPath, {QStringLiteral("info"), QStringLiteral("-plist"), path});
        QVariant answer;
        if (run.success() && platform::PropertyList::fromData(run.out, &answer)
            && answer.toMap().value(QStringLiteral("OSCanBeInstalled")).toBool())
            m_wholePartitionType = QStringLiteral("GUID");
    }
    // Set together with m_resultDict, since the getters choose their key names by it.
    m_currentInfoType = ditDescription;
    return true;
}

// Shared by the two loaders that read the tool's plain text. False leaves the caller's map
// untouched; true may still come with an empty map, when the text held no "key: value" line.
bool IDiskUtil::runInfoText(const QString& path, QVariantMap* parsed) const
{
    if (!m_diskUtilFound || path.isEmpty())
        return false;
    const platform::RunResult run = runTool(m_toolPath, {QStringLiteral("info"), path});
    // The answer of a tool that did not end well is not read.
    if (!run.success())
        return false;
    *parsed = dictionaryFromInfoText(run.out);
    return true;
}

// Adds one key, Owners, to the caller's dictionary and leaves its other entries alone. True means
// that the tool ended well, even when its text gave nothing and no key was written.
bool IDiskUtil::loadAdvancedDiskInfoToDictionaryFor(QVariantMap* dictionary, const QString& path)
{
    if (!dictionary)
        return false;
    QVariantMap parsed;
    if (!runInfoText(path, &parsed))
        return false;
    if (!parsed.isEmpty()) {
        const QVariant owners = parsed.value(QStringLiteral("Owners"));
        // Text without an Owners line counts as enabled; with one, only the exact word "Enabled"
        // does.
        dictionary->insert(QStringLiteral("Owners"), !owners.isValid() || owners.toString() == QLatin1String("Enabled"));
        // With this type set, volumeUUID(), fileSystem() and protocol() answer empty until a load
        // or setResultDict() sets a type that they read.
        m_currentInfoType = ditOwners;
    }
    return true;
}

// Fills the dictionary from the tool's text, so the keys are its labels, such as "Volume UUID",
// and not the DA names. An empty parse keeps the volume loaded before, and still returns true.
bool IDiskUtil::oldLoadDiskInfoToDictionaryFor(const QString& path)
{
    QVariantMap parsed;
    if (!runInfoText(path, &parsed))
        return false;
    if (!parsed.isEmpty()) {
        m_resultDict = parsed;
        m_currentInfoType = ditInfoText;
    }
    return true;
}

// Reads saved info text instead of running the tool. A file that cannot be opened gives the same
// empty map as one without any pairs.
QVariantMap IDiskUtil::loadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return dictionaryFromInfoText(file.readAll());
}

// Splits each line at its first colon, so a value may hold more of them: "  Mounted at: 12:30"
// gives the key "Mounted at" and the value "12:30". When a key comes twice, the later line wins.
QVariantMap IDiskUtil::dictionaryFromInfoText(const QByteArray& text)
{
    QVariantMap result;
    const QString all = QString::fromUtf8(text);
    // Splitting at either character turns a CR LF pair into an extra empty line, which has no
    // colon and is dropped below.
    for (const QString& rawLine : all.split(QRegularExpression(QStringLiteral("[\r\n]")))) {
        qsizetype start = 0;
        while (start < rawLine.size() && (rawLine[start] == QLatin1Char(' ') || rawLine[start] == QLatin1Char('\t')))
            ++start;
        const QString line = rawLine.mid(start);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString key = line.left(colon);
        const QString value = line.mid(colon + 1).trimmed();
        // Headings such as "Details:" have no value and are skipped, so a key that is present
        // always has a text.
        if (key.isEmpty() || value.isEmpty())
            continue;
        result.insert(key, value);
    }
    return result;
}

// The type must fit the dictionary's key names: with ditDescription the getters look for DA keys,
// with ditInfoText for the labels of the tool's text.
void IDiskUtil::setResultDict(const QVariantMap& dictionary, DiskInfoType type)
{
    m_resultDict = dictionary;
    m_currentInfoType = type;
}

QString IDiskUtil::volumeUUID() const
{
    if (m_currentInfoType == ditDescription)
        return m_resultDict.value(QStringLiteral("DAVolumeUUID")).toString();
    if (m_currentInfoType == ditInfoText)
        return m_resultDict.value(QStringLiteral("Volume UUID")).toString();
    return {};
}

// Gives the name in upper case, which isHFS() and isAPFS() depend on. A description with the kind
// "hfs" and the type "Journaled" gives "HFS JOURNALED"; without a type, the kind stands alone.
QString IDiskUtil::fileSystem() const
{
    if (m_currentInfoType == ditDescription) {
        const QVariant kind = m_resultDict.value(QStringLiteral("DAVolumeKind"));
        if (!kind.isValid())
            return {};
        const QVariant type = m_resultDict.value(QStringLiteral("DAVolumeType"));
        return type.isValid() ? QStringLiteral("%1 %2").arg(upper(kind), upper(type)) : upper(kind);
    }
    if (m_currentInfoType == ditInfoText) {
        // The personality is the more exact label, so it goes first; the plain "File System" label
        // is read only when the first is absent.
        QVariant personality = m_resultDict.value(QStringLiteral("File System Personality"));
        if (!personality.isValid())
            personality = m_resultDict.value(QStringLiteral("File System"));
        return personality.isValid() ? upper(personality) : QString();
    }
    return {};
}

// A search within the name, so variants match too: "hfsplus" becomes "HFSPLUS" and counts as HFS.
bool IDiskUtil::isHFS() const
{
    return fileSystem().contains(QLatin1String("HFS"));
}

bool IDiskUtil::isAPFS() const
{
    return fileSystem().contains(QLatin1String("APFS"));
}

// Empty both for an unknown protocol and for a dictionary of a type other than the two read here.
QString IDiskUtil::protocol() const
{
    if (m_currentInfoType == ditDescription) {
        const QVariant value = m_resultDict.value(QStringLiteral("DADeviceProtocol"));
        return value.isValid() ? upper(value) : QString();
    }
    if (m_currentInfoType == ditInfoText) {
        const QVariant value = m_resultDict.value(QStringLiteral("Protocol"));
        return value.isValid() ? upper(value) : QString();
    }
    return {};
}

// Reads the description's key whatever the current type is. Text from the tool uses other labels,
// so after such a load expect an empty name.
QString IDiskUtil::BSDName() const
{
    return m_resultDict.value(QStringLiteral("DAMediaBSDName")).toString();
}

// Needs two things: a disk scheme that names GUID or APFS, and a file system that a system can
// start from. An unknown scheme is empty and gives false at once.
bool IDiskUtil::isBootable() const
{
    const QString scheme = m_wholePartitionType.toUpper();
    if (scheme.isEmpty() || (!scheme.contains(QLatin1String("GUID")) && !scheme.contains(QLatin1String("APFS"))))
        return false;
    const QString kind = upper(m_resultDict.value(QStringLiteral("DAVolumeKind")));
    // 101000 stands for 10.10.0 in the form that systemVersionToInt() builds. Below it only HFS
    // counts, and the volume type is not looked at.
    if (systemVersion() < 101000)
        return kind.contains(QLatin1String("HFS"));
    const QVariant typeValue = m_resultDict.value(QStringLiteral("DAVolumeType"));
    // When a type is known it decides alone, and the kind is not asked. "Mac OS Extended
    // (Case-sensitive, Journaled)" passes because the three words are searched for separately; the
    // same type without "Journaled" does not.
    if (typeValue.isValid()) {
        const QString type = upper(typeValue);
        return type.contains(QLatin1String("APFS"))
            || (type.contains(QLatin1String("MAC")) && type.contains(QLatin1String("EXTENDED"))
                && type.contains(QLatin1String("JOURNALED")));
    }
    return kind.contains(QLatin1String("APFS")) || kind.contains(QLatin1String("HFS"));
}

// Visible is the answer in doubt: a volume is hidden only for a stated reason, and one about which
// neither type nor kind is known is shown.
bool IDiskUtil::isVisible() const
{
    const QVariant typeValue = m_resultDict.value(QStringLiteral("DAVolumeType"));
    if (!typeValue.isValid() && !m_resultDict.contains(QStringLiteral("DAVolumeKind")))
        return true;
    const QString type = typeValue.toString();
    if (type == QLatin1String("autofs") && !m_resultDict.contains(QStringLiteral("DAMediaName")))
        return false;
    if (!type.toUpper().contains(QLatin1String("APFS")))
        return true;
    const QString name = BSDName();
    // Roles matter only within a volume group. getStringWithGroupForBSDName() answers empty on
    // this system, so an APFS volume is visible from here on without its role being asked.
    if (getStringWithGroupForBSDName(name).isEmpty())
        return true;
    const QString role = getStringWithRoleForBSDName(name).toUpper();
    if (role.isEmpty() || role.contains(QLatin1String("NO SPECIFIC ROLE")))
        return true;
    return role.contains(QLatin1String("SYSTEM"));
}

bool IDiskUtil::isOwnersEnabled() const
{
    return m_resultDict.value(QStringLiteral("Owners")).toBool();
}

// Does not convert: a number or a bool under the key gives an empty text, just as a missing key
// does.
QString IDiskUtil::strForKey(const QString& key) const
{
    const QVariant value = m_resultDict.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Does not parse text: a stored "12" gives -1, as a missing key does. A bool gives 1 or 0. Test
// for -1 before using the result as a size.
qint64 IDiskUtil::intForKey(const QString& key) const
{
    const QVariant value = m_resultDict.value(key);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return value.toLongLong();
    default:
        return -1;
    }
}

// Meant for the tool's text, where a yes is the word "Yes" in exactly this case. A real bool, as
// describeVolume() stores, gives false here; intForKey() reads those.
bool IDiskUtil::boolForKey(const QString& key) const
{
    const QVariant value = m_resultDict.value(key);
    return value.typeId() == QMetaType::QString && value.toString() == QLatin1String("Yes");
}

bool IDiskUtil::containsStringSubstring(const QString& text, const QString& part)
{
    return ICommon::containsStringSubstring(text, part);
}

// ---------------------------------------------------------------------------------------------
// System versions

qint64 IDiskUtil::systemVersion() const
{
    return QVSystemVersion();
}

// Packs up to three parts into one number that compares in version order: "10.15.7" gives 101507
// and "11" gives 110000. Two digits are kept for the second and third parts, so the order holds
// while these stay below 100.
qint64 IDiskUtil::systemVersionToInt(const char* version)
{
    if (!version)
        return 0;
    const QList<QByteArray> parts = QByteArray(version).split('.');
    int numbers[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        numbers[i] = int(integerValue(QString::fromLatin1(parts[i])));
    char text[64];
    std::snprintf(text, sizeof text, "%d%.2d%.2d", numbers[0], numbers[1], numbers[2]);
    return QByteArray(text).toLongLong();
}

// Reads the version of the system installed on the given volume, not of the running one. 0 means
// that no system was found there or its version could not be read.
qint64 IDiskUtil::systemVersionForMountPoint(const QString& mountPath)
{
    if (mountPath.isEmpty())
        return 0;
    QVariantMap info;
    const QString file = QDir(mountPath).filePath(QStringLiteral("System/Library/CoreServices/SystemVersion.plist"));
    if (!QFileInfo::exists(file) || !platform::PropertyList::readDictionary(file, &info))
        return 0;
    const QString product = info.value(QStringLiteral("ProductVersion")).toString();
    if (product.isEmpty())
        return 0;
    const QStringList parts = product.split(QLatin1Char('.'));
    long numbers[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        numbers[i] = long(integerValue(parts[i]));
    // macOS 11 can report itself as 10.16 for compatibility. Both names must give the same number,
    // so 10.16 becomes 11.0, and the third part is kept: "10.16.0" gives 110000.
    if (numbers[0] == 10 && numbers[1] == 16) {
        numbers[0] = 11;
        numbers[1] = 0;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%ld%.2ld%.2ld", numbers[0], numbers[1], numbers[2]);
    return QByteArray(text).toLongLong();
}

// The install history counts only on a volume that also holds a system with a readable version.
// Without one, or without a readable history, the record comes back as it is built by default.
SysVersionRecord IDiskUtil::fullSystemVersionForMountPoint(const QString& mountPath)
{
    if (systemVersionForMountPoint(mountPath) == 0)
        return {};
    QVariant history;
    const QString file = QDir(mountPath).filePath(QStringLiteral("Library/Receipts/InstallHistory.plist"));
    if (!QFileInfo::exists(file) || !platform::PropertyList::readFile(file, &history))
        return {};
    return fullSystemVersionFromInstallHistory(history.toList());
}

// Walks from the end of the list, taking the last entry as the newest, and stops at the first one
// whose name starts with "macOS ". A security entry is therefore used only if it comes after that
// system entry in the list.
SysVersionRecord IDiskUtil::fullSystemVersionFromInstallHistory(const QVariantList& history)
{
    SysVersionRecord record;
    bool securitySeen = false;
    for (qsizetype i = history.size() - 1; i >= 0; --i) {
        const QVariantMap entry = history[i].toMap();
        const QString package = entry.value(QStringLiteral("packageIdentifiers")).toList().value(0).toString();
        const QString displayName = entry.value(QStringLiteral("displayName")).toString();
        const bool security = package.startsWith(QLatin1String("com.apple.pkg.XProtect"))
            || package.startsWith(QLatin1String("com.apple.pkg.MRTConfig"));
        if (security && !securitySeen) {
            securitySeen = true;
            // The update number follows the first U in the package name: an ending of "16U4095"
            // gives 4095. Without a U the number stays unset, and older security entries are still
            // not consulted.
            const qsizetype u = package.indexOf(QLatin1Char('U'), 0, Qt::CaseInsensitive);
            if (u >= 0)
                record.softUpdate = integerValue(package.mid(u + 1));
            continue;
        }
        if (!displayName.startsWith(QLatin1String("macOS ")))
            continue;
        const QString displayVersion = entry.value(QStringLiteral("displayVersion")).toString();
        const QByteArray name = displayName.toUtf8();
        char token[256];
        if (UTF8Tool::GetVersionString(name.constData(), token, sizeof token)) {
            record.version = systemVersionToInt(token);
            // A display version with a dot is a version and carries no update number, so it gives
            // 0. One without a dot gives its leading digits: "20G95" gives 20.
            record.sysUpdate = displayVersion.contains(QLatin1Char('.')) ? 0 : integerValue(displayVersion);
        } else if (displayName.contains(QLatin1String("Catalina"))) {
            // A name without digits still tells the release, so the version is set from the name,
            // and the display version can only supply the update number.
            record.version = 101500;
            record.sysUpdate = integerValue(displayVersion);
        } else if (displayName.contains(QLatin1String("Big Sur"))) {
            const QByteArray versionText = displayVersion.toUtf8();
            // For Big Sur the display version may itself be a full version, which is more exact
            // than the release name. Only when it is not does the plain 11.0 with an update number
            // stand.
            if (UTF8Tool::GetVersionString(versionText.constData(), token, sizeof token)) {
                record.version = systemVersionToInt(token);
                record.sysUpdate = 0;
            } else {
                record.version = 110000;
                record.sysUpdate = integerValue(displayVersion);
            }
        }
        // Leaves the loop even when the name matched none of the cases, so an older system entry
        // is never reported as the current one.
        break;
    }
    return record;
}

// ---------------------------------------------------------------------------------------------
// Device names and volume groups

bool IDiskUtil::scanDiskBSDNameDiskS(const QString& name, qint64* disk, qint64* slice)
{
    return ICommon::scanDiskBSDNameDiskS(name, disk, slice);
}

QString IDiskUtil::getStringWithRoleForBSDName(const QString& name)
{
    return ICommon::getStringWithRoleForBSDName(name);
}

QString IDiskUtil::getStringWithGroupForBSDName(const QString& name)
{
    // Volume groups do not exist on this system.
    Q_UNUSED(name);
    return {};
}

QString IDiskUtil::containerForVolume(const QString& name)
{
    return QVContainerForVolume(name);
}

// Accepts "sda1" as well as "/dev/sda1". Empty covers an invalid name, an unreadable mount table
// and a device that is not mounted.
QString IDiskUtil::getMountPointForDevice(const QString& name)
{
    const platform::BlockDevices devices;
    QString device = name;
    if (device.startsWith(QLatin1String("/dev/")))
        device = device.mid(5);
    if (!devices.isValidName(device))
        return {};
    MountTable table;
    MountTable::ReadOptions options;
    options.sizes = false;
    if (!table.load(options))
        return {};
    // A device can be mounted at several places. A mount covered by a later one cannot be reached
    // by its path, so the first uncovered one is returned.
    for (const MountInfo& mount : table.findByDeviceName(device))
        if (!mount.overmounted)
            return mount.mountPoint;
    return {};
}

// Expects a device path rather than a mount point, since its last part is compared with the tool's
// device identifiers: "/dev/disk3s1" is looked up as "disk3s1".
bool IDiskUtil::findGroup(const QString& volumePath, QString* systemName, QString* dataName)
{
    const QString container = containerForVolume(volumePath);
    const QString tool = diskutilToolPath();
    if (container.isEmpty() || tool.isEmpty())
        return false;
    const platform::RunResult run =
        runTool(tool, {QStringLiteral("apfs"), QStringLiteral("groups"), container, QStringLiteral("-plist")});
    QVariant groups;
    if (!run.success() || !platform::PropertyList::fromData(run.out, &groups))
        return false;
    return findGroupInList(groups, QFileInfo(volumePath).fileName(), systemName, dataName);
}

// Kept apart from the tool run, so it works on any parsed list. Only the first container is
// searched, as findGroup() asks the tool about one. An empty name is refused, because it would
// match a group that lacks a System or Data volume.
bool IDiskUtil::findGroupInList(const QVariant& groups, const QString& name, QString* systemName, QString* dataName)
{
    const QVariantList containers = mapValue(groups).value(QStringLiteral("Containers")).toList();
    if (containers.isEmpty() || name.isEmpty())
        return false;
    for (const QVariant& group : mapValue(containers.first()).value(QStringLiteral("VolumeGroups")).toList()) {
        QString system;
        QString data;
        for (const QVariant& volume : mapValue(group).value(QStringLiteral("Volumes")).toList()) {
            const QVariantMap map = mapValue(volume);
            const QString role = map.value(QStringLiteral("Role")).toString();
            const QString device = map.value(QStringLiteral("DeviceIdentifier")).toString();
            if (role == QLatin1String("System"))
                system = device;
            else if (role == QLatin1String("Data"))
                data = device;
        }
        if (system != name && data != name)
            continue;
        // Both names are written once the group is found, even when one is empty. The return value
        // is true only for a complete pair, so check it before using them.
        if (systemName)
            *systemName = system;
        if (dataName)
            *dataName = data;
        return !system.isEmpty() && !data.isEmpty();
    }
    return false;
}

// Turns a name with or without "/dev/" into one the mount verbs may be given, or an empty text.
// The error is optional and is written when the name is refused.
QString IDiskUtil::volumeDeviceName(const QString& name, const platform::BlockDevices& devices, QString* error)
{
    QString device = name;
    if (device.startsWith(QLatin1String("/dev/")))
        device = device.mid(5);
    if (!devices.isValidName(device, error))
        return {};
    // A whole disk is accepted only when it has no partitions, since a file system may then lie
    // directly on it. With partitions, the name would not say which volume is meant.
    if (!devices.isPartition(device) && !devices.partitions(device).isEmpty()) {
        if (error)
            *error = QStringLiteral("\"%1\" is a disk with partitions, not a volume").arg(device);
        return {};
    }
    return device;
}

// ---------------------------------------------------------------------------------------------
// Mounting and unmounting

DiskToolResult IDiskUtil::runMountVerb(const QString& toolPath, const QString& verb, const QStringList& arguments,
                                       const QString& deviceName)
{
    DiskToolResult result;
    result.deviceName = deviceName;
    if (toolPath.isEmpty()) {
        result.message = QStringLiteral("The disk tool is missing");
        return result;
    }
    // The tool is asked for a property list, so that its own Success, Message and MountPoint can
    // be read instead of a text for people.
    const platform::RunResult run = runTool(toolPath, QStringList{verb, QStringLiteral("-plist")} + arguments);
    result.ran = run.started();
    if (!result.ran) {
        result.message = run.startError;
        return result;
    }
    QVariant answer;
    if (platform::PropertyList::fromData(run.out, &answer) && answer.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = answer.toMap();
        // Both must agree: the tool's exit status and the Success in its answer. An answer without
        // that key counts as failed.
        result.success = run.success() && map.value(QStringLiteral("Success")).toBool();
        result.message = map.value(QStringLiteral("Message")).toString();
        result.mountPoint = map.value(QStringLiteral("MountPoint")).toString();
    } else {
        // Without a readable dictionary, whatever the tool wrote on either output becomes the
        // message, so that the reason of a failure is not lost.
        result.message = QString::fromUtf8(run.out + run.err).trimmed();
    }
    // A failed run should not come back without a word: when the tool gave no message, the way the
    // process ended is described instead.
    if (result.message.isEmpty() && !run.success())
        result.message = run.result.describe();
    return result;
}

DiskToolResult IDiskUtil::mountVolumeBSDName(const QString& name)
{
    const platform::BlockDevices devices;
    const QString device = volumeDeviceName(name, devices);
    if (device.isEmpty())
        return {};
    return runMountVerb(diskutilToolPath(), QStringLiteral("mount"), {device}, device);
}

// Mounts the whole disk of the volume first, and the volume alone if that fails. After such a
// failure the caller sees only the second result, with its message.
DiskToolResult IDiskUtil::mountDiskForVolumeBSDName(const QString& name)
{
    const platform::BlockDevices devices;
    const QString device = volumeDeviceName(name, devices);
    if (device.isEmpty())
        return {};
    const QString tool = diskutilToolPath();
    DiskToolResult result = runMountVerb(tool, QStringLiteral("mountdisk"), {devices.wholeDisk(device)}, device);
    if (!result.success)
        return runMountVerb(tool, QStringLiteral("mount"), {device}, device);
    // The answer was about the disk, so the mount point of this one volume is looked up. It may be
    // empty although the call succeeded, if the volume itself was not mounted.
    result.mountPoint = getMountPointForDevice(device);
    return result;
}

// The unmount is forced, so programs that still have files open on the volume do not hold it back.
// Finish any writing before calling this.
DiskToolResult IDiskUtil::unmountVolumeBSDName(const QString& name)
{
    const platform::BlockDevices devices;
    const QString device = volumeDeviceName(name, devices);
    if (device.isEmpty())
        return {};
    return runMountVerb(diskutilToolPath(), QStringLiteral("unmount"), {QStringLiteral("force"), device}, device);
}

DiskToolResult IDiskUtil::unmountDiskForVolumeBSDNameTryContainer(const QString& name, bool tryContainer)
{
    const platform::BlockDevices devices;
    const QString device = volumeDeviceName(name, devices);
    if (device.isEmpty())
        return {};
    // With tryContainer the verb goes to the whole disk, so the other volumes on it are unmounted
    // as well, also by force.
    if (tryContainer)
        return runMountVerb(diskutilToolPath(), QStringLiteral("unmountdisk"),
                            {QStringLiteral("force"), devices.wholeDisk(device)}, device);
    return runMountVerb(diskutilToolPath(), QStringLiteral("unmount"), {QStringLiteral("force"), device}, device);
}

// Mounts nothing: it only tells where the device is mounted now, and gives an empty text when it
// is not. The static member of the same name is the one that runs the tool.
QString mountVolumeBSDName(const QString& name)
{
    return IDiskUtil::getMountPointForDevice(name);
}

// ---------------------------------------------------------------------------------------------
// Disk list

bool IDiskUtil::reloadDiskUtilFullInfo()
{
    if (!m_diskUtilFound)
        return false;
    const platform::RunResult run = runTool(m_toolPath, {QStringLiteral("list"), QStringLiteral("-plist")});
    if (!run.success()) {
        // The list stays as it was; the program goes on.
        QVLog(QStringLiteral("Failed to run diskutil: %@"),
              run.started() ? run.result.describe() + QLatin1Char(' ') + QString::fromUtf8(run.err) : run.startError);
        return false;
    }
    return loadDiskUtilFullInfoFromData(run.out);
}

// Replaces the list only when the data parses to a dictionary. Otherwise the list loaded before
// stays, and false tells that it was not renewed.
bool IDiskUtil::loadDiskUtilFullInfoFromData(const QByteArray& data)
{
    QVariant value;
    if (!platform::PropertyList::fromData(data, &value) || value.typeId() != QMetaType::QVariantMap)
        return false;
    m_diskUtilFullInfo = value.toMap();
    return true;
}

// Searches the list as last loaded, so the answer is as old as that load. The UUID is compared
// letter for letter, case included. When nothing matches, the name is empty and isMounted is left
// as the caller set it.
QString IDiskUtil::getVolumeBSDNameByUUIDIsMounted(const QString& uuid, bool* isMounted) const
{
    if (uuid.isEmpty())
        return {};
    // Runs once, for the entry that matched. A volume counts as mounted when the list gives it a
    // mount point.
    const auto answer = [&](const QVariantMap& entry) {
        const QString mountPoint = entry.value(QStringLiteral("MountPoint")).toString();
        if (isMounted)
            *isMounted = !mountPoint.isEmpty();
        if (g_printDebug.load()) {
            QVFullLog(QStringLiteral("***     Mount Point:  %@"), mountPoint);
            QVFullLog(QStringLiteral("***     Target info:\n  %@"), describeEntry(entry));
        }
        return entry.value(QStringLiteral("DeviceIdentifier")).toString();
    };
    for (const QVariant& diskValue : m_diskUtilFullInfo.value(QStringLiteral("AllDisksAndPartitions")).toList()) {
        const QVariantMap disk = diskValue.toMap();
        for (const char* key : {"Partitions", "APFSVolumes"}) {
            for (const QVariant& volume : disk.value(QLatin1String(key)).toList()) {
                const QVariantMap entry = volume.toMap();
                if (entry.value(QStringLiteral("VolumeUUID")).toString() == uuid)
                    return answer(entry);
            }
        }
        // A disk without partitions may carry the volume itself.
        if (disk.value(QStringLiteral("VolumeUUID")).toString() == uuid)
            return answer(disk);
    }
    return {};
}

// Writes the loaded list to the log, disk by disk, without asking the tool again. An empty list
// writes nothing.
void IDiskUtil::diskUtilFullInfoPrint() const
{
    const auto printVolume = [](const QVariantMap& volume) {
        const QString device = volume.value(QStringLiteral("DeviceIdentifier")).toString();
        const QString name = volume.value(QStringLiteral("VolumeName")).toString();
        if (!name.isEmpty())
            QVLog(QStringLiteral("    disk %@ (%@)"), device, name);
        else
            QVLog(QStringLiteral("    disk %@"), device);
        const QString mountPoint = volume.value(QStringLiteral("MountPoint")).toString();
        if (!mountPoint.isEmpty())
            QVLog(QStringLiteral("        mounted %@"), mountPoint);
        else
            QVLog(QStringLiteral("        NOT MOUNTED"));
        const QString volumeUUID = volume.value(QStringLiteral("VolumeUUID")).toString();
        const QString diskUUID = volume.value(QStringLiteral("DiskUUID")).toString();
        if (!volumeUUID.isEmpty())
            QVLog(QStringLiteral("        VolumeUUID %@"), volumeUUID);
        // Logged only when it adds something: a disk UUID equal to the volume's is left out.
        if (!diskUUID.isEmpty() && diskUUID != volumeUUID)
            QVLog(QStringLiteral("        DiskUUID %@"), diskUUID);
    };
    for (const QVariant& diskValue : m_diskUtilFullInfo.value(QStringLiteral("AllDisksAndPartitions")).toList()) {
        const QVariantMap disk = diskValue.toMap();
        QVLog(QStringLiteral("container disk ===== %@ ====="), disk.value(QStringLiteral("DeviceIdentifier")).toString());
        const QVariantList partitions = disk.value(QStringLiteral("Partitions")).toList();
        if (partitions.isEmpty())
            QVLog(QStringLiteral("No partitions"));
        else
            QVLog(QStringLiteral("partitions %ld"), partitions.size());
        for (const QVariant& volume : partitions)
            printVolume(volume.toMap());
        const QVariantList volumes = disk.value(QStringLiteral("APFSVolumes")).toList();
        if (volumes.isEmpty())
            QVLog(QStringLiteral("No APFSVolumes"));
        else
            QVLog(QStringLiteral("APFSVolumes %ld"), volumes.size());
        for (const QVariant& volume : volumes)
            printVolume(volume.toMap());
    }
}

// Renews the list, then searches it. If the tool fails, the search still runs on the older list,
// so a name can come back that is no longer current.
QString IDiskUtil::reloadedVolumeBSDNameByUUID(const QString& uuid, bool* isMounted, bool debugLines)
{
    const bool was = g_printDebug.load();
    // The debug lines are only ever added for this call, never silenced: a switch that was already
    // on stays on even when debugLines is false. The earlier setting is put back after the search.
    g_printDebug = was || debugLines;
    reloadDiskUtilFullInfo();
    const QString name = getVolumeBSDNameByUUIDIsMounted(uuid, isMounted);
    g_printDebug = was;
    return name;
}

void IDiskUtil::setPrintDebug(bool on)
{
    g_printDebug = on;
}

bool IDiskUtil::printDebug()
{
    return g_printDebug.load();
}

// ---------------------------------------------------------------------------------------------
// Mount points and space

QStringList IDiskUtil::mountPointListFromEntries(const QList<MountInfo>& entries, qint32 filter)
{
    QStringList result;
    for (const MountInfo& mount : entries) {
        const QString& path = mount.mountPoint;
        if (filter & mplSystem) {
            // The data volume under "/System/Volumes/Data" holds the user's files, so it is exempt
            // from the rule that drops its neighbours; it must still pass the isVolume() test
            // below.
            if ((path.startsWith(QLatin1String("/System/Volumes")) && !path.startsWith(QLatin1String("/System/Volumes/Data")))
                || path.startsWith(QLatin1String("/dev")) || path.startsWith(QLatin1String("/private/var/vm")))
                continue;
            // The automounter's "/home"; a home partition of this system stays.
            if (path.startsWith(QLatin1String("/home")) && mount.fsType == QLatin1String("autofs"))
                continue;
            // This system's own: pseudo file systems, runtime folders, tmpfs, covered mounts.
            if (!MountTable::isVolume(mount))
                continue;
        }
        if ((filter & mplNetwork) && (path.startsWith(QLatin1String("/Network")) || path.startsWith(QLatin1String("/net"))))
            continue;
        if ((filter & mplTemporary) && path.startsWith(QLatin1String("/private/var/folders"))
            && mount.fsType == QLatin1String("nullfs"))
            continue;
        result.append(path);
    }
    return result;
}

QStringList IDiskUtil::mountPointList(qint32 filter)
{
    MountTable table;
    MountTable::ReadOptions options;
    // Only paths and file system types are needed for the filter, so neither sizes nor device
    // details are read.
    options.sizes = false;
    options.devices = false;
    if (!table.load(options))
        return {};
    return mountPointListFromEntries(table.entries(), filter);
}

// Describes the listed volumes one after the other until the UUID matches. This overwrites the
// volume last asked: on success the object holds the one found, on failure the last one tried, so
// do not rely on an earlier load after it.
QString IDiskUtil::getMountPointWithUUID(const QString& uuid)
{
    if (uuid.isEmpty())
        return {};
    for (const QString& mountPoint : mountPointList(mplSystem | mplNetwork | mplTemporary)) {
        if (loadDiskInfoToDictionaryFor(mountPoint) && volumeUUID() == uuid)
            return mountPoint;
    }
    return {};
}

// 0 stands for a full volume as well as for an empty path, an error or a timeout; a caller that
// must tell these apart needs another question.
qint64 IDiskUtil::availableSpaceOnVolume(const QString& path)
{
    if (path.isEmpty())
        return 0;
    const platform::VolumeSpace space = platform::VolumeStat::statWithTimeout(path, kSpaceTimeoutMs);
    return space.ok ? qint64(space.availableBytes) : 0;
}

qint64 IDiskUtil::maxSpaceOnVolume(const QString& path)
{
    if (path.isEmpty())
        return 0;
    const platform::VolumeSpace space = platform::VolumeStat::statWithTimeout(path, kSpaceTimeoutMs);
    return space.ok ? qint64(space.totalBytes) : 0;
}

// ---------------------------------------------------------------------------------------------
// Ownership

bool IDiskUtil::setToVolumeOwnersEnabled(const QString& volumePath, bool enabled)
{
    const QString tool = diskutilToolPath();
    if (tool.isEmpty() || volumePath.isEmpty())
        return false;
    const std::unique_ptr<platform::Process> process = IProcController::runRootedToolWithArgsArray(
        {tool, enabled ? QStringLiteral("enableOwnership") : QStringLiteral("disableOwnership"), volumePath}, false);
    if (!process)
        return false;
    platform::ProcessResult result = process->wait(kToolTimeoutMs);
    // A tool still running after the two minutes is stopped, and the result of the stop decides,
    // so the method does not leave it running unattended.
    if (!result.hasEnded())
        result = process->stop();
    return result.success();
}

// No value means that the answer is unknown, because the table could not be read or nothing is
// mounted at that path; do not treat it as false.
std::optional<bool> IDiskUtil::ownersOfMountedVolume(const QString& volumePath)
{
    if (volumePath.isEmpty())
        return std::nullopt;
    MountTable table;
    MountTable::ReadOptions options;
    options.sizes = false;
    options.devices = false;
    if (!table.load(options))
        return std::nullopt;
    // Here the path must be the mount point itself, unlike in describeVolume(). Cleaning it first
    // lets "/mnt/disk/" match "/mnt/disk".
    const std::optional<MountInfo> mount = table.findByMountPoint(QDir::cleanPath(volumePath));
    if (!mount)
        return std::nullopt;
    // The answer follows from the type of the file system alone; the disk tool is not run for it.
    return DiskUtilTool::hasOwners(mount->fsType);
}
