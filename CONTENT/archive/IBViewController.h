#pragma once
// The archive kit's project-level commands (build the selected projects, stop all archive work,
// restore the selected projects to their source places) and the archive project table's data:
// one row per project of the container. Main thread.
#include <QString>
#include <QStringList>
#include <QVariant>

class CBackupContainer;
class IBackup;

class IBViewController {
public:
    // Column identifiers of the table.
    static constexpr const char* kColumnColor = "Color";
    static constexpr const char* kColumnBackups = "Backups";
    static constexpr const char* kColumnDate = "Date";
    static constexpr const char* kColumnSchedule = "Schedule";

    explicit IBViewController(CBackupContainer* container = nullptr);

    void build();
    void buildBackup() { build(); }
    void stopAll();
    void restoreFromBackupToOriginal();
    void restoreFromBackupToFolder() {}
    // The main window shows the current project's content.
    void syncSelectionWithData();
    // The current project's runner; none without a current project.
    IBackup* _syncSelectionWithData() const;
    bool hasSelection() const { return true; }

    // ---- Table
    int numberOfRows() const;
    // A colour, a text or an image name by the column; invalid outside the list.
    QVariant objectValue(int row, const QString& column) const;
    // Editing "Backups" renames the project (refused when another project has the name).
    bool setObjectValue(int row, const QString& column, const QString& value);
    void selectionDidChange();
    bool bSyncSelectionWithData = true;

    // A project named after the first path that gives a name, holding every path; it becomes the
    // single selection. False when none could be made.
    bool createBackup(const QStringList& paths);

private:
    CBackupContainer& container() const;
    CBackupContainer* m_container;
};
