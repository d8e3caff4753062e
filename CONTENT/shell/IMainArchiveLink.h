#pragma once
// What the hub asks of the archive engine (the archive container, its runners and the archive
// window): the queue, the schedule and mount checks, the next date, and its part of quitting. The
// archive kit implements it and main installs it (MainWndController::setArchiveLink); without one
// there are no archive projects and nothing of theirs runs. Main thread.
#include <QDateTime>
#include <QString>
#include <QStringList>

class IMainArchiveLink {
public:
    virtual ~IMainArchiveLink() = default;

    // Either archive queue holds a project.
    virtual bool isQueueNotEmpty() const = 0;
    // An archive tool pipeline runs.
    virtual bool isTarRunning() const = 0;
    // A build or restore of an archive project is under way, also one that waits on a question or
    // for its rights: at a quit the shutdown comes after its end.
    virtual bool isRunning() const { return false; }
    virtual void processNext() = 0;
    // Queues the archive projects due now and starts processing.
    virtual void checkNeedBackupingOnSchedule() = 0;
    // Queues the archive projects that run when the volume at the path is mounted.
    virtual void checkNeedBackupingOnMount(const QString& mountPath) = 0;
    // The earliest next run of a scheduled archive project; none while the scheduler is off.
    virtual QDateTime getFirstNextDate() const = 0;
    // The volumes whose mount starts an archive project (for the launcher).
    virtual QStringList getVolumeUUIDListForStartOnMountEvent() const { return {}; }
    // The archive properties dialog shows its "Schedule" tab (the schedule keeps quiet meanwhile).
    virtual bool isScheduleTabShown() const = 0;

    // Start-up: the archive projects from the Backups folder.
    virtual void loadRecentBackups() = 0;
    virtual int backupCount() const = 0;
    // The name of the first selected archive project; empty when none is selected.
    virtual QString currentBackupName() const = 0;

    // Quit: the closing event of the archive window (passed on to the synchronisation kit by the
    // hub), then the pipeline stopped and the projects saved.
    virtual void appClosing() = 0;
    virtual void stopTar() = 0;
    virtual void saveAllBackups() = 0;
};
