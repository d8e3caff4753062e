#pragma once
// The main window's list of archive projects and the archive kit's project commands, without a
// window. The list is the main window's own order of the projects' runners (the user reorders it by
// dragging; "ArchiveOrderList" of "Projects.plist" keeps it), while the container keeps its own
// order. The commands create, duplicate, remove, colour, save and open projects; what they ask the
// user and redraw goes through IArchiveWindowHost. The hub (MainWndController) answers the kit's
// commands through it. Main thread.
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

class CBackup;
class CBackupContainer;
class IBackup;
class ICoordinator;

class ArchiveProjectList {
public:
    ArchiveProjectList(ICoordinator* coordinator, CBackupContainer* container = nullptr);

    // ---- The list
    const QList<IBackup*>& projectList() const { return _projectList; }
    // The saved order when the bundle names a preference identifier and "Projects.plist" has one,
    // else the container's.
    void setupProjectList();
    // The saved projects in that order, then every other project in the container's order.
    void setupProjectListWithSavedOrder(const QStringList& uuids);
    void setupProjectListWithContainerOrder();
    // The UUIDs of the list in display order, for "ArchiveOrderList".
    void saveProjectOrderListToDict(QVariantList* list) const;
    // The list was set up from the loaded projects (before that it knows no order to save).
    bool isSetUp() const { return _setUp; }
    // "ArchiveOrderList" as the backup list writes it: the list's order once it is set up, else the
    // order read with the file (so a save before the archive projects load keeps it).
    QStringList orderListForSave(const QStringList& readOrder) const;
    // The workspace's Backups folder when it exists, else empty.
    static QString projectsPath();
    // Takes the runner out; the runner that follows it (the one before it when it was last).
    IBackup* deleteBackupAndGetCurrent(IBackup* runner);
    // Moves a row into the gap before row to; the moved project becomes the selection.
    bool moveBackupFrom(int from, int to);
    // The list's row of the current project; -1 when none.
    int currentRow() const;
    // The user selected a row.
    void selectRow(int row);
    // The user selected these rows (several with the modifier keys); the first selected project of
    // the container stays the current one.
    void selectRows(const QList<int>& rows);
    bool isRowSelected(int row) const;
    // The container whose projects the list shows.
    CBackupContainer& projectContainer() const { return container(); }

    // ---- Project commands
    // A new project under a unique "Untitled" name, named by the user; removed again when the user
    // cancels. False then.
    bool actAddProject();
    bool actDuplicateProject();
    // The removal question; then removeSelectedDialogEnd with its answer.
    void actDeleteProject();
    // 1 save and remove, -1 remove, 0 keep.
    void removeSelectedDialogEnd(int returnCode);
    // The colour of a label tag (0..8); none for another tag.
    static std::optional<QColor> projectColorLabel(int tag);
    bool actSetProjectColorLabel(int tag);
    // 0 saved, -1 failed, -2 cancelled.
    int saveCurrentBackupToFile();
    // The name itself when no project has it, else the first free "<name><n>"; empty for an empty
    // name.
    QString getLegalNameForBackup(const QString& name) const;
    // Opens catalogue files chosen by the user into the workspace: each under a free name, with a
    // new UUID and file name, its files copied into the Backups folder.
    bool openBackupFromFile();
    // Opens one catalogue file (or the folder that holds it) as above; the project, or null.
    CBackup* openBackupFile(const QString& path);

    // ---- Content commands
    void setLastPathForAddContentFiles(const QString& path);
    QString getLastPathForAddContentFiles() const { return m_lastPathForAddContentFiles; }
    // The open panel for files and folders to add to the current project.
    void addContentMenuItem();
    // The stop-backing-up question; the selected rows go when confirmed.
    bool actDeleteContentFile();

private:
    CBackupContainer& container() const;
    CBackup* currentBackup() const;

    ICoordinator* m_coordinator;
    CBackupContainer* m_container;
    QList<IBackup*> _projectList;
    bool _setUp = false;
    QString m_lastPathForAddContentFiles;
};
