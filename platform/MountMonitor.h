#pragma once
// Tells when the mount table changed (mount, unmount, remount, move). The kernel flags
// /proc/self/mountinfo on every change; libmount's monitor turns that into a readable descriptor
// that the Qt event loop watches. A burst of changes (a desktop mounting every partition of a new
// disk) gives one changed() once the table has been quiet for the debounce interval, and at the
// latest after maxDelay() even while changes keep coming.
//
// It watches the mount namespace of this process, and lives on the thread of its event loop.
//
// diff() compares two tables by mount ID: what was added, removed, or changed in place (a move
// keeps its ID and shows as a change of mount point).
#include "MountInfo.h"
#include "MountTable.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

class QSocketNotifier;
struct libmnt_monitor;

namespace platform {

struct MountChange {
    MountInfo before;
    MountInfo after;
    bool moved() const { return before.mountPoint != after.mountPoint; }
};

struct MountDiff {
    QList<MountInfo> added;
    QList<MountInfo> removed;
    QList<MountChange> changed;
    bool isEmpty() const { return added.isEmpty() && removed.isEmpty() && changed.isEmpty(); }
};

class MountMonitor : public QObject {
    Q_OBJECT
public:
    explicit MountMonitor(QObject* parent = nullptr);
    ~MountMonitor() override;

    enum class Watcher {
        Library, // libmount's monitor, falling back to Poll when it cannot be set up
        Poll,    // the exceptional condition (POLLPRI) the kernel raises on /proc/self/mountinfo
    };

    // Starts watching; false with an error text when nothing can be set up.
    bool start(QString* error = nullptr, Watcher watcher = Watcher::Library);
    void stop();
    bool isActive() const;
    // The watcher in use while active.
    Watcher watcher() const { return m_monitor ? Watcher::Library : Watcher::Poll; }

    int debounceInterval() const { return m_debounce.interval(); }
    void setDebounceInterval(int milliseconds);
    int maxDelay() const { return m_maxDelayMs; }
    void setMaxDelay(int milliseconds) { m_maxDelayMs = milliseconds; }

    // Entries are the same mount when mount ID, device number and file-system type agree; an ID
    // that the kernel gave to a new mount shows as one removed and one added.
    static MountDiff diff(const MountTable& before, const MountTable& after);
    static MountDiff diff(const QList<MountInfo>& before, const QList<MountInfo>& after);

public slots:
    // What the watcher calls on every kernel event; starts or extends the debounce wait.
    void noteChange();

signals:
    void changed();

private:
    void onDescriptor();
    void onQuiet();

    libmnt_monitor* m_monitor = nullptr;
    int m_pollFd = -1; // /proc/self/mountinfo when libmount's monitor is not there
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_debounce;
    QElapsedTimer m_pendingSince;
    int m_maxDelayMs = 2000;
};

} // namespace platform
