#pragma once
// Removal of old versions of a backup project by the project's rule: keep the newest N versions
// (backupCuttingType 2), or remove the versions older than N days, weeks or months (any other
// non-zero type; backupCuttingCountItem 1 days, 2 weeks, 3 months). It works from the entries of
// the project's info file, deletes the chosen version folders and then drops their entries.
//
// Besides the listed versions it also sees version folders on disk that the info file missed (a
// run whose info write failed), except those named by a moved-aside info file of another project.
// The newest version always stays, and so does the newest entry of the info file. A folder whose
// deletion fails half-way loses its entry all the same (it is renamed first and removed by the next
// run); one that could not even be renamed keeps it, so the next run tries again. A name that is not one path component
// of the version pattern, or that is a symlink, is never removed. Nothing is removed after a run
// with errors.
//
// "Now" comes from platform::Clock (tests install a ManualClock). Main thread only; the deletions
// themselves run off it while its event loop turns.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class IBackup3;

class IBackupCutUtil {
public:
    static IBackupCutUtil& shared();

    // Applies the project's rule at the end of a backup run whose status (ProcessStatus bits) is
    // given. YES when there was nothing to do (also after a run with errors or a user stop, which
    // removes nothing) or the removal ended in order; NO when the project folder or its info file
    // is not usable, a folder could not be deleted, or the info file could not be corrected.
    // The deletion of each folder lets the main thread's events in (a large version takes seconds to
    // go); once `stopped` answers YES (the run's stop came meanwhile) no further folder is taken, and
    // what is left goes with the next removal.
    bool cutBackup(IBackup3* project, qint64 runStatus, std::function<bool()> stopped = {});

    // The folders to remove from the project folder of the info file by the count rule, oldest
    // first; none when the info file cannot be read.
    std::optional<QStringList> createRemovingListForQV3InfoPathFromNumber(const QString& infoPath, qint64 number) const;
    // The same by the age rule: versions at least dayCount whole days old.
    std::optional<QStringList> createRemovingListForQV3InfoPathFromDayCount(const QString& infoPath,
                                                                             qint64 dayCount) const;
    // Days between the moment the months, weeks and days before now (local calendar) and now.
    static qint64 dayCountByRemoveFromNowMonthsWeeksDays(qint64 months, qint64 weeks, qint64 days);

    // Deletes the named version folders in the folder: as root for an administrator project run by
    // a user who is not root, else as the user. Each folder is first renamed out of the versions'
    // names, so one whose deletion stops half-way is never taken for a whole version; it is left
    // under that name for the next removal. The list keeps the names that are no longer versions
    // (their entries go); a name that could not be renamed, or is not a safe version folder there,
    // is taken out of it. NO when the list or the folder is missing, the list is empty, or
    // anything could not be deleted.
    bool removeFoldersFromFolder(QStringList& names, const QString& folder);
    // Deletes what earlier removals left half-way in the project folder. NO when something stays.
    bool removeUnfinishedRemovalsInFolder(const QString& folder);
    // Drops the entries of the names from the info file and writes it back atomically. NO when the
    // file cannot be read or the write failed.
    bool correctingQV3InfoPathWithRemovedFolders(const QString& infoPath, const QStringList& names);

    // Full log, and log window with full log, through the backup pane.
    void toLog(const QString& text);
    void toBothLogs(const QString& text);

    IBackup3* backup() const { return _backup; }

private:
    IBackupCutUtil() = default;
    void message(const QString& text, qint64 options);
    bool isStopped() const { return _stopped && _stopped(); }

    IBackup3* _backup = nullptr;
    std::function<bool()> _stopped;
    bool _cutShort = false; // a stop left folders to the next removal
};
