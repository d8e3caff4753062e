/*
 * Turns the preparer's questions about volumes and mounts into child processes and typed answers.
 * A command is a list whose first element is a tool name; run() maps that name to a program path
 * and starts it with the remaining elements, so no shell splits or expands them. volumeInfo() goes
 * through run() as well and reads the property list that diskutil prints. The two command builders
 * only return lists, which the caller passes to run(), while isMounted() reads the mount table
 * without starting a process.
 */
#include "ApfsPreparerHost.h"

#include "ICommon.h"

#include "platform/MountTable.h"
#include "platform/ProcessRunner.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int kCommandTimeoutMs = 30 * 60 * 1000;

} // namespace

// The simulation is decided once, here: changing the variable later has no effect on this object,
// and a variable that is set but empty counts as not set.
ApfsPreparerHost::ApfsPreparerHost(const QString& ownFolder)
    : m_ownFolder(ownFolder)
    , m_simulation(!qEnvironmentVariable("MV_DISKUTIL_APFS_PLIST").isEmpty())
{
}

QString ApfsPreparerHost::toolPath(const QString& name) const
{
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

ApfsPreparerHost::Run ApfsPreparerHost::run(const QStringList& arguments)
{
    // Starts as not started with status -1, so an unknown tool name or an empty list, for which
    // value(0) yields an empty string, returns a failure with no error text.
    Run result;
    const QString program = toolPath(arguments.value(0));
    if (program.isEmpty())
        return result;
    platform::ProcessRequest request(program, arguments.mid(1));
    request.outputMode = platform::ProcessRequest::OutputMode::Separate;
    const platform::RunResult run = platform::ProcessRunner::run(request, kCommandTimeoutMs);
    result.started = run.started();
    // A process that did not exit normally has no usable exit code; -1 keeps it from passing as
    // success.
    result.status = run.result.exitedNormally() ? run.result.exitCode : -1;
    result.out = run.out;
    result.err = run.started() ? run.err : run.startError.toUtf8();
    return result;
}

ApfsPreparerHost::VolumeInfo ApfsPreparerHost::volumeInfo(const QString& pathOrDevice)
{
    VolumeInfo info;
    const Run answer = run({QStringLiteral("diskutil"), QStringLiteral("info"), QStringLiteral("-plist"), pathOrDevice});
    QVariant value;
    // Output is parsed only after status 0; otherwise the caller gets an empty info with found
    // still false.
    if (answer.status != 0 || !platform::PropertyList::fromData(answer.out, &value))
        return info;
    const QVariantMap plist = value.toMap();
    info.device = plist.value(QStringLiteral("DeviceIdentifier")).toString();
    info.fsType = plist.value(QStringLiteral("FilesystemType")).toString();
    info.uuid = plist.value(QStringLiteral("VolumeUUID")).toString();
    // VolumeName is used only when the IORegistryEntryName key is absent; a key that is present
    // with an empty value gives an empty name.
    info.name = plist.value(QStringLiteral("IORegistryEntryName"), plist.value(QStringLiteral("VolumeName"))).toString();
    info.mountPoint = plist.value(QStringLiteral("MountPoint")).toString();
    info.found = !info.device.isEmpty();
    return info;
}

QStringList ApfsPreparerHost::mountCommand(const QString& device, const QString& folder) const
{
    if (m_simulation)
        return {QStringLiteral("diskutil"), QStringLiteral("mount"), QStringLiteral("-mountPoint"), folder, device};
    // The device must be the bare name, as volumeInfo() reports it: "disk3s5" becomes
    // "/dev/disk3s5".
    return {QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("apfs"), QStringLiteral("/dev/") + device,
            folder};
}

QStringList ApfsPreparerHost::unmountDeviceCommand(const QString& device) const
{
    if (m_simulation)
        return {QStringLiteral("diskutil"), QStringLiteral("unmount"), device};
    return {QStringLiteral("umount"), QStringLiteral("/dev/") + device};
}

bool ApfsPreparerHost::isMounted(const QString& folder) const
{
    platform::MountTable table;
    platform::MountReadOptions options;
    options.sizes = false;
    options.devices = false;
    // A mount table that fails to load also gives false, so false does not prove that the folder
    // is free.
    return table.load(options) && table.findByMountPoint(QDir::cleanPath(folder)).has_value();
}

QString ApfsPreparerHost::makeWorkFolder()
{
    // mkdtemp writes the chosen name over the X characters, so it needs this writable buffer,
    // which afterwards holds the real path.
    QByteArray pattern = QDir::tempPath().toUtf8() + "/qv3_apfs_preparer.XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    return QString::fromUtf8(pattern);
}

qint64 ApfsPreparerHost::runningSystemVersion() const
{
    return QVSystemVersion();
}
