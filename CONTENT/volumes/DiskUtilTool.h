#pragma once
// The "diskutil" tool of the bundle: the verbs the program runs diskutil for, answered from this
// system's block devices and mount table, in diskutil's text form or, with "-plist", as a property
// list.
//
//   list [-plist]                         disks, their partitions and volumes
//   info [-plist] <device | path>         one volume ("Owners", "OS Can Be Installed", UUIDs, ...)
//   mount [-plist] <device>               mounts a volume (mount as root, udisksctl otherwise)
//   mountdisk [-plist] <device>           mounts every volume of the device's disk
//   unmount [-plist] [force] <device | mount point>
//   unmountdisk [-plist] [force] <device> unmounts every volume of the device's disk
//   enableOwnership | disableOwnership <path>
//   apfs <verb> ...                       APFS is not available here (unless simulated for tests)
//
//   help | -help | --help | -h            the usage on standard output, exit status 0
//
// Device names are kernel names checked against /sys/class/block before use; a path must exist
// (every path would otherwise lie on some volume). Tools are run with argument arrays. Exit status
// 0 when the verb did what was asked, 1 otherwise, with an error that names the device or path.
//
// As root, volumes are mounted on a folder named after their label under the mount root
// (MV_MOUNT_ROOT, else /media/<login>); the folder is made for the mount and removed after the
// unmount. MV_DISKUTIL_APFS_PLIST names a property list in "apfs list -plist" form that the apfs
// verbs then answer from (tests): "apfs list", "apfs groups", "apfs addVolume", "apfs deleteVolume"
// and "apfs updatePreboot" read and change it, and "info", "mount -mountPoint <folder>" and
// "unmount" answer for its volumes. A simulated volume may name its "MountPoint" and a
// "ContentFolder" that a mount binds onto the folder asked for (as root); new volumes get a content
// folder beside the property list.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace platform {
class BlockDevices;
class MountTable;
struct FileSystemProbe;
} // namespace platform

class DiskUtilTool {
public:
    struct Options {
        QString sysRoot = QStringLiteral("/sys");
        QString devRoot = QStringLiteral("/dev");
        QString mountRoot;          // empty: /media/<login>
        bool asRoot = false;        // mount and umount directly; else through udisksctl
        QString apfsSimulationFile; // property list that the apfs verbs answer from
        QString mountProgram = QStringLiteral("mount");
        QString umountProgram = QStringLiteral("umount");
        QString udisksctlProgram = QStringLiteral("udisksctl");
    };

    static Options optionsFromEnvironment();

    explicit DiskUtilTool(Options options = optionsFromEnvironment());

    // Runs one command line (without the program name). Answers the exit status.
    int run(const QStringList& arguments, QByteArray* out, QByteArray* err);

    // File systems with user and group owners.
    static bool hasOwners(const QString& fsType);

private:
    struct Result {
        int status = 0;
        QVariantMap plist;
        QString text;
        QString error;
    };

    static Result refused(const QString& argument, const QString& error);
    // A verb's answer: "Success" and "Message" join the plist; the message is the output on success,
    // the error otherwise.
    static Result outcome(bool success, QVariantMap plist, const QString& message);
    Result list();
    Result info(const QString& target);
    Result mount(const QString& name);
    Result mountDisk(const QString& name);
    Result unmount(const QString& target, bool force);
    Result unmountDisk(const QString& name, bool force);
    Result ownership(const QString& path, bool enable);
    Result apfs(const QStringList& arguments, bool plist);

    // ---- APFS simulation (DiskUtilToolSimulation.cpp)
    // YES when the verb names a volume of the simulation; *result holds the answer then.
    bool simulated(const QString& verb, const QStringList& arguments, Result* result);
    Result changeSimulation(QVariantMap simulation, const QStringList& arguments);
    bool saveSimulation(const QVariantMap& simulation) const;

    // The mount of a device that can be reached; empty when not mounted.
    QString mountPointOf(const platform::MountTable& table, const QString& device) const;
    QString deviceFromArgument(const QString& argument, QString* error) const;
    bool mountDevice(const QString& device, QString* mountPoint, QString* message);
    bool unmountPoint(const QString& mountPoint, const QString& device, bool force, QString* message);
    QString mountRoot() const;
    QString freeMountFolder(const QString& name) const;
    bool loadTable(platform::MountTable* table) const;
    static bool isMountableType(const QString& type);

    Options m_options;
};
