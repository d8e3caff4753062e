#pragma once
// What the APFS preparer asks of the system: volume facts, the commands it runs and the folders it
// mounts on. The tools come from fixed places only: the bundle's diskutil and rsync beside the
// preparer, mount and umount of the system; every command is an argument array.
//
// In the APFS simulation of the bundle's diskutil (MV_DISKUTIL_APFS_PLIST, tests) the simulated
// volumes are mounted and unmounted through that diskutil, which binds their content folders.
#include <QByteArray>
#include <QString>
#include <QStringList>

class ApfsPreparerHost {
public:
    struct Run {
        bool started = false;
        int status = -1;
        QByteArray out;
        QByteArray err;
    };
    struct VolumeInfo {
        bool found = false;
        QString device; // "disk3s5"
        QString fsType; // "apfs"
        QString uuid;
        QString name;
        QString mountPoint;
    };

    // ownFolder: the folder that holds the preparer (and the diskutil and rsync it uses).
    explicit ApfsPreparerHost(const QString& ownFolder);
    virtual ~ApfsPreparerHost() = default;

    // The volume of a mount point or a device name.
    virtual VolumeInfo volumeInfo(const QString& pathOrDevice);
    // Runs one command, waiting for its end; arguments[0] names the tool: "diskutil", "mount",
    // "umount" or "rsync" (anything else is not run).
    virtual Run run(const QStringList& arguments);

    // The commands that differ under the simulation.
    QStringList mountCommand(const QString& device, const QString& folder) const;
    QStringList unmountDeviceCommand(const QString& device) const;

    // Something is mounted on the folder itself.
    virtual bool isMounted(const QString& folder) const;
    // A new folder (mkdtemp, mode 0700, owned by us) that holds the mount folders; empty on failure.
    virtual QString makeWorkFolder();
    // The running system's version code.
    virtual qint64 runningSystemVersion() const;

    bool isSimulation() const { return m_simulation; }

private:
    QString toolPath(const QString& name) const;

    QString m_ownFolder;
    bool m_simulation = false;
};
