/*
 * Keeps the program's fixed texts in three arrays, looks them up by index, and numbers runs with a
 * counter of its own. The enum values in the header are positions in these arrays, so an array,
 * its enum and its count have to change together. Work messages and destination statuses come back
 * as untranslated keys for the caller to localise, while tool tips pass through QVLocalized here.
 * QT_TRANSLATE_NOOP only marks a text for translation tools and leaves the literal as it is.
 */
#include "QVMessageTables.h"

#include "QVFormat.h"

#include <QtGlobal>

#include <atomic>

// The texts below are the localisation keys: they stay exactly as they are, spacing included.
const char* const backupWorkMessageStrings[kBackupWorkMessageCount] = {
    "",
    QT_TRANSLATE_NOOP("Localizable", "Destination volume \"%@\" is not active"),
    QT_TRANSLATE_NOOP("Localizable", "Destination folder \"%@\" is not found"),
    QT_TRANSLATE_NOOP("Localizable", "Backup project folder \"%@\" creation error"),
    QT_TRANSLATE_NOOP("Localizable", "Backup Work Folder \"%@\" creation error"),
    QT_TRANSLATE_NOOP("Localizable", "Backup Info file \"%@\" saving error"),
    QT_TRANSLATE_NOOP("Localizable",
                      "Temporary folder (QV3ProcessTemporaryFolder) can not be deleted, try to delete it manually  "
                      "and start backup again (%@)"),
    QT_TRANSLATE_NOOP("Localizable", "Backup Top Level Item folder \"%@\" creation error"),
    QT_TRANSLATE_NOOP("Localizable", "Destination folder has not been chosen"),
    QT_TRANSLATE_NOOP("Localizable", "Backup process data saving error"),
    QT_TRANSLATE_NOOP("Localizable", "Temporary folder (%@) can not be renamed to \"%@\""),
    QT_TRANSLATE_NOOP("Localizable",
                      "Unable to create project file \"qv3Info.plist\". The folder already contains a file with the "
                      "same name, which is being used by another program or in Read-only mode."),
};

// Positions 1 and 6 hold the same text on purpose of the enum, which has a value for each; merging
// them would shift every later status. The explicit array size makes a surplus entry a compile
// error, but a missing one would leave a null pointer at the end.
const char* const backupDestStatusStrings[kBackupDestStatusCount] = {
    "",
    QT_TRANSLATE_NOOP("Localizable", "Selected backup destination is currently unavailable"),
    QT_TRANSLATE_NOOP("Localizable", "Backup destination is in Read-only mode"),
    QT_TRANSLATE_NOOP("Localizable", "Only full backup is available for the selected destination"),
    QT_TRANSLATE_NOOP("Localizable", "Not enough permissions to write into system disk root"),
    QT_TRANSLATE_NOOP("Localizable", "Not enough permissions to write into the selected folder"),
    QT_TRANSLATE_NOOP("Localizable", "Selected backup destination is currently unavailable"),
    QT_TRANSLATE_NOOP("Localizable", "Incremental backup is available for the selected destination"),
    QT_TRANSLATE_NOOP("Localizable", "Select a Destination"),
    QT_TRANSLATE_NOOP("Localizable", "Backup is available for the selected destination"),
};

// Position 0 is a real tip here, so there is no "none" index. Positions 11 and 12 share one text
// but belong to two enum values. QVRunLineHub.cpp addresses positions 22 and 23 through constants
// of its own, which must follow any reordering.
const char* const qvToolTipStrings[kQVToolTipCount] = {
    QT_TRANSLATE_NOOP("Localizable", "Add new project"),
    QT_TRANSLATE_NOOP("Localizable", "Delete project from the list"),
    QT_TRANSLATE_NOOP("Localizable", "Setup project Properties"),
    QT_TRANSLATE_NOOP("Localizable", "Choose one of the previous backups to restore"),
    QT_TRANSLATE_NOOP("Localizable", "Add file/folder to the project"),
    QT_TRANSLATE_NOOP("Localizable", "Add app data to the project"),
    QT_TRANSLATE_NOOP("Localizable", "Remove file/folder from the project"),
    QT_TRANSLATE_NOOP("Localizable", "Show files/folders in this project"),
    QT_TRANSLATE_NOOP("Localizable", "Open Log window"),
    QT_TRANSLATE_NOOP("Localizable", "Choose source volume for cloning"),
    QT_TRANSLATE_NOOP("Localizable", "Choose destination volume for cloning"),
    QT_TRANSLATE_NOOP("Localizable", "Choose a folder to synchronize"),
    QT_TRANSLATE_NOOP("Localizable", "Choose a folder to synchronize"),
    QT_TRANSLATE_NOOP("Localizable", "Select sync direction"),
    QT_TRANSLATE_NOOP("Localizable", "Run analytics before actual sync"),
    QT_TRANSLATE_NOOP("Localizable", "Choose an archive you want to restore"),
    QT_TRANSLATE_NOOP("Localizable", "Begin the process"),
    QT_TRANSLATE_NOOP("Localizable", "Stop the process"),
    QT_TRANSLATE_NOOP("Localizable", "Backup view"),
    QT_TRANSLATE_NOOP("Localizable", "Archive view"),
    QT_TRANSLATE_NOOP("Localizable", "Clone view"),
    QT_TRANSLATE_NOOP("Localizable", "Synchronize view"),
    QT_TRANSLATE_NOOP("Localizable", "Suspend scheduler"),
    QT_TRANSLATE_NOOP("Localizable", "Resume scheduler"),
};

namespace {
// Lives in memory only, so numbering starts again with each start of the program.
std::atomic<qint64> g_processingCounter{0};
} // namespace

// The result still carries its "%@" marks. The number of arguments depends on the index:
// bwmTemporaryFolderNotRenamed (10) takes two, the old and the new folder, and
// bwmDestFolderNotChosen (8) takes none.
QString workMessageString(int index)
{
    // The parameter is a plain int, so the compiler does not hold it to the enum. With a count of
    // 12, index 11 is the last one read; -1 and 12 give an empty string instead of reading past
    // the array.
    if (index < 0 || index >= kBackupWorkMessageCount)
        return {};
    return QString::fromUtf8(backupWorkMessageStrings[index]);
}

QString backupDestStatus(int index)
{
    // Valid indexes run from 0 to 9; 10 already equals the count and is refused.
    if (index < 0 || index >= kBackupDestStatusCount)
        return {};
    return QString::fromUtf8(backupDestStatusStrings[index]);
}

QString QVToolTipStr(int index)
{
    if (index < 0 || index >= kQVToolTipCount)
        return {};
    // Translated at each call and not stored, so the lookup uses whatever QVLocalized answers at
    // that moment.
    return QVLocalized(qvToolTipStrings[index]);
}

QString QVProcessingCodeString()
{
    // Increment and read are one atomic step, so two threads starting runs together get different
    // numbers. Reading the counter separately afterwards could give both the same one.
    const qint64 number = ++g_processingCounter;
    // The cast makes the argument match %lld on platforms where qint64 is another type. The
    // trailing space is part of the prefix and separates it from what follows: the second call
    // gives "( 2 ) ".
    return QString::asprintf("( %lld ) ", static_cast<long long>(number));
}
