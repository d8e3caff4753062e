#pragma once
// What the hub asks of the synchronisation and clone kits (their controller and container): whether
// a run is active, the mount check, the next dates, and stopping at quit. The synchronisation kit
// implements it and main installs it (MainWndController::setSynchronLink); without one there are no
// such projects and nothing of theirs runs. Main thread.
#include <QDateTime>
#include <QString>
#include <QStringList>

class IMainSynchronLink {
public:
    virtual ~IMainSynchronLink() = default;

    enum SynchronType : int {
        stSynchron = 0,
        stClone = 1,
    };

    // A synchronisation or clone run is active.
    virtual bool isRunningProcess() const = 0;
    virtual bool isProcessingSync() const = 0;
    virtual bool isProcessingClone() const = 0;
    // Stops the active run; false when it refuses.
    virtual bool terminateProcess() = 0;
    // Queues the projects that run when the volume at the path is mounted and runs the queue.
    virtual void checkNeedSynchronizeOnMount(const QString& mountPath) = 0;
    // The earliest next run of the scheduled projects of a type; none without one.
    virtual QDateTime getFirstNextDateByType(SynchronType type) const = 0;
    // The volumes whose mount starts a synchronisation or clone project (for the launcher).
    virtual QStringList getVolumeUUIDListForStartOnMountEvent() const { return {}; }
    // The application became active: the current synchronisation and clone projects drop exclude
    // entries that exist on neither side any more.
    virtual void validateExcludePathLists() {}
    // Quit: the runs stop and the lists are saved.
    virtual void eventAppClosing() = 0;
};
