/*
 * Runs the disk tools as child processes and reads back what the system says about volumes and
 * mounts. The central step is run(), which resolves the tool name at the head of a list to a path
 * and collects exit status, output and error text in one result. volumeInfo() builds on it, and
 * the lists from mountCommand() and unmountDeviceCommand() have the form it expects. The folder
 * and the simulation flag set by the constructor steer these choices and are not changed by the
 * other methods here.
 */
#include "ApfsPreparerSystem.h"

#include "ICommon.h"

#include "platform/MountTable.h"
#include "platform/ProcessRunner.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <unistd.h>

namespace {

// 30 * 60 * 1000 is 1,800,000 ms, or 30 minutes; the limit applies to each command separately, so
// a long copy has to fit within it.
constexpr int kCommandTimeoutMs = 30 * 60 * 1000;

} // namespace

ApfsPreparerSystem::ApfsPreparerSystem(const QString& ownFolder)
    : m_ownFolder(ownFolder)
    , m_simulation(!qEnvironmentVariable("MV_DISKUTIL_APFS_PLIST").isEmpty())
{
}

QString ApfsPreparerSystem::toolPath(const QString& name) const
{
    // The bundled tools get their path without a check that the file exists, so a missing one
    // shows up only when run() tries to start it.
    if (name == QLatin1String("diskutil"))
        return m_ownFolder + QStringLiteral("/diskutil");
    if (name == QLatin1String("rsync"))
        return m_ownFolder + QStringLiteral("/rsync3");
    for (const char* folder : {"/usr/bin/", "/bin/"}) {
        const QString path = QLatin1String(folder) + name;
        if ((name == QLatin1String("mount") || name == QLatin1String("umount")) && QFileInfo(path).isExecutable())
            return path;
    }
    return {};
}

ApfsPreparerSystem::Run ApfsPreparerSystem::run(const QStringList& arguments)
{
    Run result;
    const QString program = toolPath(arguments.value(0));
    if (program.isEmpty())
        return result;
    platform::ProcessSpec spec(program, arguments.mid(1));
    // Standard error is kept apart because volumeInfo() parses the output as a property list, and
    // a warning mixed into it could break the parsing.
    spec.outputMode = platform::ProcessSpec::OutputMode::Separate;
    const platform::RunResult run = platform::ProcessRunner::run(spec, kCommandTimeoutMs);
    result.started = run.started();
    result.status = run.result.exitedNormally() ? run.result.exitCode : -1;
    result.out = run.out;
    // When the process could not start there is no error stream, so the start error takes its
    // place and callers find the reason in the same field.
    result.err = run.started() ? run.err : run.startError.toUtf8();
    return result;
}

ApfsPreparerSystem::VolumeInfo ApfsPreparerSystem::volumeInfo(const QString& pathOrDevice)
{
    VolumeInfo info;
    const Run answer = run({QStringLiteral("diskutil"), QStringLiteral("info"), QStringLiteral("-plist"), pathOrDevice});
    QVariant value;
    if (answer.status != 0 || !platform::PropertyList::fromData(answer.out, &value))
        return info;
    const QVariantMap plist = value.toMap();
    info.device = plist.value(QStringLiteral("DeviceIdentifier")).toString();
    info.fsType = plist.value(QStringLiteral("FilesystemType")).toString();
    info.uuid = plist.value(QStringLiteral("VolumeUUID")).toString();
    info.name = plist.value(QStringLiteral("IORegistryEntryName"), plist.value(QStringLiteral("VolumeName"))).toString();
    info.mountPoint = plist.value(QStringLiteral("MountPoint")).toString();
    // The device name decides: a property list that parses but has no DeviceIdentifier counts as
    // not found, even if other fields are filled.
    info.found = !info.device.isEmpty();
    return info;
}

QStringList ApfsPreparerSystem::mountCommand(const QString& device, const QString& folder) const
{
    if (m_simulation)
        return {QStringLiteral("diskutil"), QStringLiteral("mount"), QStringLiteral("-mountPoint"), folder, device};
    return {QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("apfs"), QStringLiteral("/dev/") + device,
            folder};
}

QStringList ApfsPreparerSystem::unmountDeviceCommand(const QString& device) const
{
    // The first word selects the tool, so the verb differs: diskutil takes "unmount" as an
    // argument, while "umount" is itself a program.
    if (m_simulation)
        return {QStringLiteral("diskutil"), QStringLiteral("unmount"), device};
    return {QStringLiteral("umount"), QStringLiteral("/dev/") + device};
}

bool ApfsPreparerSystem::isMounted(const QString& folder) const
{
    platform::MountTable table;
    platform::MountReadOptions options;
    options.sizes = false;
    options.devices = false;
    // cleanPath drops a trailing slash and doubled separators, so "/a//b/" is looked up as "/a/b".
    return table.load(options) && table.findByMountPoint(QDir::cleanPath(folder)).has_value();
}

QString ApfsPreparerSystem::makeWorkFolder()
{
    QByteArray pattern = QDir::tempPath().toUtf8() + "/qv3_apfs_preparer.XXXXXX";
    // On failure the empty string must be checked before paths are built on it, since "" + "/x"
    // would point at the root folder.
    if (!::mkdtemp(pattern.data()))
        return {};
    return QString::fromUtf8(pattern);
}

qint64 ApfsPreparerSystem::runningSystemVersion() const
{
    return QVSystemVersion();
}
