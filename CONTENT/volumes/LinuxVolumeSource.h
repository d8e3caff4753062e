#pragma once
// The volumes of this system: the mount table read with libmount, completed with statvfs sizes,
// sysfs and libblkid facts. Pseudo file systems, tmpfs and the mounts under /proc, /sys, /dev and
// /run (but /run/media) are left out, as the mount-table layer decides.
//
// Watching: the mount monitor tells (debounced) that the table changed; the table is then read on
// a worker thread (statvfs of a dead server must not freeze the window) and compared with the last
// one by mount ID on this object's thread. One read runs at a time; changes during a read cause
// one more read after it.
#include "IVolumeSource.h"

#include "platform/MountInfo.h"
#include "platform/MountMonitor.h"
#include "platform/MountTable.h"

#include <QObject>

class QThread;

class LinuxVolumeSource : public QObject, public IVolumeSource {
    Q_OBJECT
public:
    explicit LinuxVolumeSource(QObject* parent = nullptr);
    ~LinuxVolumeSource() override;

    // Where the table is read from: the live table unless a mountinfo file is given (tests), and
    // the sysfs and device folders.
    void setReadOptions(const platform::MountReadOptions& options) { m_options = options; }
    const platform::MountReadOptions& readOptions() const { return m_options; }
    void setTablePath(const QString& path) { m_tablePath = path; }

    bool read(VolumeSourceSnapshot* snapshot, QString* error = nullptr) const override;
    bool startWatching(ChangeHandler handler, QString* error = nullptr) override;
    bool catchUp(VolumeSourceSnapshot* snapshot, QString* error = nullptr) override;
    void stopWatching() override;
    bool isWatching() const override;

    platform::MountMonitor& monitor() { return m_monitor; }

    // One mount-table entry as the volume table sees it.
    static VolumeSourceEntry entryFromMount(const platform::MountInfo& mount);
    // The volumes of a table, and the source of its root.
    static VolumeSourceSnapshot snapshotFromTable(const platform::MountTable& table);
    // Changes between two lists of volumes, compared by mount ID.
    static VolumeSourceChanges changesBetween(const QList<platform::MountInfo>& before,
                                              const QList<platform::MountInfo>& after);

private:
    void onTableChanged();
    void startRead();
    void onReadFinished();

    bool readTable(platform::MountTable* table, bool sizes, QString* error) const;

    platform::MountReadOptions m_options;
    QString m_tablePath;
    platform::MountMonitor m_monitor;
    ChangeHandler m_handler;
    QList<platform::MountInfo> m_known; // the volumes as last reported
    QThread* m_reader = nullptr;
    bool m_readAgain = false;
    bool m_readOutdated = false; // the read under way began before the last catch-up
    struct ReadResult;
    std::shared_ptr<ReadResult> m_result;
};
