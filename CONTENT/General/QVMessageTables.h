#pragma once
// The fixed message tables (work-error formats, destination status texts, tool tips) and the
// run-number prefix. Texts are the localisation keys; formats use "%@" for a text argument.
#include <QString>

// Work-error formats, filled by the caller and then localised.
enum BackupWorkMesssage : int {
    bwmNone = 0,
    bwmDestVolumeNotActive = 1,
    bwmDestFolderNotFound = 2,
    bwmProjectFolderCreationError = 3,
    bwmWorkFolderCreationError = 4,
    bwmInfoFileSavingError = 5,
    bwmTemporaryFolderNotDeleted = 6,
    bwmTopLevelItemFolderCreationError = 7,
    bwmDestFolderNotChosen = 8,
    bwmProcessDataSavingError = 9,
    bwmTemporaryFolderNotRenamed = 10,
    bwmInfoFileNameTaken = 11,
};
inline constexpr int kBackupWorkMessageCount = 12;

// Destination status texts, localised by the caller.
enum BackupDestStatus : int {
    bdsNone = 0,
    bdsUnavailable = 1,
    bdsReadOnly = 2,
    bdsOnlyFullBackup = 3,
    bdsNoPermissionsSystemRoot = 4,
    bdsNoPermissionsFolder = 5,
    bdsUnavailableToo = 6,
    bdsIncrementalAvailable = 7,
    bdsSelectDestination = 8,
    bdsBackupAvailable = 9,
};
inline constexpr int kBackupDestStatusCount = 10;

// Tool tips, returned localised.
enum QVToolTipIndex : int {
    qttAddProject = 0,
    qttDeleteProject = 1,
    qttProjectProperties = 2,
    qttChooseBackupToRestore = 3,
    qttAddFileFolder = 4,
    qttAddAppData = 5,
    qttRemoveFileFolder = 6,
    qttShowFiles = 7,
    qttOpenLogWindow = 8,
    qttCloneSource = 9,
    qttCloneDestination = 10,
    qttSyncFolderFirst = 11,
    qttSyncFolderSecond = 12,
    qttSyncDirection = 13,
    qttRunAnalytics = 14,
    qttChooseArchive = 15,
    qttBeginProcess = 16,
    qttStopProcess = 17,
    qttBackupView = 18,
    qttArchiveView = 19,
    qttCloneView = 20,
    qttSynchronizeView = 21,
    qttSuspendScheduler = 22,
    qttResumeScheduler = 23,
};
inline constexpr int kQVToolTipCount = 24;

extern const char* const backupWorkMessageStrings[kBackupWorkMessageCount];
extern const char* const backupDestStatusStrings[kBackupDestStatusCount];
extern const char* const qvToolTipStrings[kQVToolTipCount];

// The work-error format of an index, not localised; empty for an index outside the table.
QString workMessageString(int index);
// The destination status text of an index, not localised; empty outside the table.
QString backupDestStatus(int index);
// The tool tip of an index, localised; empty outside the table.
QString QVToolTipStr(int index);

// Raises the run-number counter and answers "( <n> ) " with the new number (1 on the first call).
QString QVProcessingCodeString();
