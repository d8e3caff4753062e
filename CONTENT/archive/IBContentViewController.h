#pragma once
// The content of the current archive project as its outlines show it, without a window. Two
// controllers exist: the main one (the main window's outline of the top-level items and the detail
// sheet's tree) and the restore one (the restore sheet's tree, its archive list and its restore
// buttons). Each row is a catalogue item's node (IBackupItem); ticking or clearing a row's box
// includes or excludes the item and keeps the boxes of its parents (mixed when partly included)
// and of its descendants consistent.
//
// The widgets ask the data-source operations below and forward the user's actions; the rows the
// user selected are handed in, in row order. What the controllers change in the main window or ask
// the user goes through IArchiveWindowHost. Main thread.
//
// Files by duty: IBContentViewController.cpp the content and its boxes,
// IBContentViewControllerRestore.cpp the restore sheet.
#include "IBackupItem.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class CBackup;
class CBackupContainer;
class CBackupItem;
class IBackup;

class IBContentViewController : public QObject {
    Q_OBJECT
public:
    // Column identifiers of the outlines.
    static constexpr const char* kColumnIncluded = "Included";
    static constexpr const char* kColumnName = "FoldersAndFiles";
    static constexpr const char* kColumnLocation = "Location";
    static constexpr const char* kColumnDate = "DateModified";
    static constexpr const char* kColumnSize = "Size";

    // The restore controller shows every top-level item (also those marked deleted) and the archive
    // marks of the chosen archive.
    explicit IBContentViewController(bool restoreMode, CBackupContainer* container = nullptr,
                                     QObject* parent = nullptr);
    ~IBContentViewController() override;

    bool isRestoreContentViewController() const { return m_restoreMode; }
    // The container's first selected project, and its runner.
    CBackup* currentBackup() const;
    IBackup* currentRunner() const;

    // ---- Content
    void fillTopBackupContent(bool reload);
    void reloadContentData(IBackup* runner);
    void fullReloadContentData(IBackup* runner);
    // Adds the paths ("~" is the user's home) to the current project; a missing path is reported and
    // skipped. True when paths were given.
    bool addingFiles(const QStringList& paths);
    // Removes the selected rows (top-level rows that were archived are only marked deleted; deeper
    // rows that exist somewhere are excluded).
    void removeSelectedBy(const QList<IBackupItem*>& selectedRows);
    void setIBackup(IBackup* runner) { m_iBackup = runner; }
    IBackup* getIBackup() const { return m_iBackup; }
    const QList<IBackupItem*>& topBackupContent() const { return m_topBackupContent; }
    void clearTopBackupContent() { m_topBackupContent.clear(); }
    // The project's item tree is about to change, and has changed (the window hears it from the
    // runner): the outlines let go of every row that could go meanwhile (all rows, or only the rows
    // below the top level when topLevelStays), and read the rows again once the change is over.
    void treeWillChange(CBackup* project, bool topLevelStays);
    void treeDidChange(CBackup* project);

    // ---- Boxes
    // Ticks or clears the row's box (outlineView:setObjectValue:forTableColumn:byItem: for
    // "Included").
    void setIncluded(IBackupItem* node, bool ticked);
    // Each row in order, then redrawn.
    void setIncludedForRows(const QList<IBackupItem*>& rows, bool ticked);
    // Every row of the outline: the main outline's visible top-level rows, or the detail sheet's
    // (top level) while it hangs on the main window.
    void checkAll();
    void uncheckAll();
    // The header of the box column: clears all the first time, ticks all the next.
    void toggleAllChecks();
    // A click on the box of row r in a view where clicks on the box column do not select: the new
    // state of the node.
    void toggleRow(IBackupItem* node) { setIncluded(node, node && !(node->attr() & (ibaIncluded | ibaPartly))); }

    // ---- Data source
    // Rows at the root: the main outline hides top-level items marked deleted, the restore outline
    // shows them.
    QList<IBackupItem*> rootRows() const;
    // Children of a node; outside the restore sheet the first count reads the folder from disk.
    int childCount(IBackupItem* node);
    IBackupItem* child(IBackupItem* node, int index);
    // The main outline never expands; elsewhere a folder on disk that is not a bundle does, and in
    // the restore sheet a folder of the catalogue with items.
    bool isExpandable(IBackupItem* node, bool mainOutline) const;
    // The value of a column: text for names, dates and sizes, an image name for "Location", 0, 1 or
    // -1 for "Included".
    QVariant columnValue(IBackupItem* node, const QString& column) const;
    // Whether the row is a folder as shown: in the restore sheet as the chosen archive holds it.
    bool showsAsFolder(IBackupItem* node) const;
    // A row opened: the current project's walks count their items from 0 again.
    void itemDidExpand();
    void itemDidCollapse(IBackupItem* node);
    // The main outline's hint while it is empty; false while it shows rows.
    bool isEmptyContentAndString(QString* text) const;
    // The selection of the outline changed: its row count.
    void selectionDidChange(int selectedRowCount);
    int selectedRowCount() const { return m_selectedRowCount; }

    // ---- Restore sheet (restore controller)
    struct ArchiveEntry {
        QString title;
        int tag = -1;
    };
    // Opens the sheet for the project: re-reads its archive list and its catalogue.
    bool showRestoreDetailsScheetForBackup(CBackup* project);
    void fillBackupArchives();
    // Fills the archive list again when the project's archives changed since it was filled (a build
    // added one, or replaced the one before); the archive chosen stays chosen while it is there. YES
    // when it was filled again.
    bool refreshBackupArchives();
    const QList<ArchiveEntry>& backupArchives() const { return m_archives; }
    bool isRestoreButtonEnabled() const { return m_btnRestoreEnabled; }
    // Whether the archive's first file can be found now.
    bool isArchiveFileAccessible(int archiveIndex, CBackup* project) const;
    // The file that stands for an archive in a folder: the archive, or the first volume of a split one.
    static QString archiveFirstFile(const QString& folder, const QString& name);
    // The archive list's choice (its position in backupArchives()).
    void changeBackupArchive(int position);
    int chosenArchivePosition() const { return m_chosenArchive; }
    bool hasSelectedArchive() const;
    struct RestoreControls {
        bool restoreSelected = false;
        bool restoreAll = false;
        bool fromSelectedArchiveVisible = false;
    };
    // Enables the restore buttons; the main window hears of the selection.
    RestoreControls validateControls();
    RestoreControls restoreControls() const { return m_controls; }
    // Restore target: 2 the places the items came from, 1 a chosen folder. Buttons: 0 cancel, 1 all,
    // 2 the selected rows. Answers whether the sheet closes.
    bool restoreButton(int buttonTag, int targetTag, const QList<IBackupItem*>& selectedRows);
    bool restoreButtonAction(int buttonTag, const QList<IBackupItem*>& selectedRows);
    void restoreSelectionToOriginal(const QList<IBackupItem*>& selectedRows);
    void restoreSelectionToTargetFolder(const QString& folder, const QList<IBackupItem*>& selectedRows);
    void addBackupItemToRestoreArray(QStringList& list, CBackupItem* item, bool useOriginPath) const;
    bool fromSelectedArchive() const { return m_fromSelectedArchive; }
    void changeStateOfcbFromSelectedArchive(bool on);
    // The "Do not use history data" box: on, the project's whole restores ask for every item of
    // the catalogue instead of those its history puts into each archive.
    void changeStateOfchbNotUseHistoryData(bool on);
    bool notUseHistoryData() const { return m_notUseHistoryData; }
    void setRestoreTargetFolder(const QString& folder) { m_LastRestoreTargetFolder = folder; }
    QString getRestoreTargetFolder() const { return m_LastRestoreTargetFolder; }
    // The runner reads archive contents (operation 9): the buttons wait meanwhile.
    void restoreWillRetrieveInfoEvent();
    void restoreDidRetrieveInfoEvent(int statusCode);
    bool isRetrievingInfo() const { return m_retrievingInfo; }

signals:
    // Rows changed their values (boxes, marks): the views redraw.
    void rowsChanged();
    // The rows themselves changed: the views read them again.
    void contentReloaded();
    // The rows are about to change, and have changed (a reset of the views in two halves).
    void contentWillReset();
    void contentDidReset();
    // The restore sheet's controls changed.
    void restoreControlsChanged();
    // The restore sheet ends.
    void restoreSheetEnded();

private:
    CBackupContainer& container() const;
    void ensureFullCatalogue(CBackup* project, IBackup* runner);
    void refreshChildrenOfItem(IBackupItem* node, bool ticked, bool recursive);
    void refreshParentsOfItem(IBackupItem* node);
    void insertIntoExcludePathListUncheckedBrothersOfItem(IBackupItem* node);
    bool isAllUncheckedBrothersOfItem(IBackupItem* node) const;
    QList<IBackupItem*> siblingsOf(IBackupItem* node) const;
    void excludePath(const QString& path);
    void includePath(const QString& path);
    QVariant restoreLocationValue(IBackupItem* node) const;

    bool m_restoreMode;
    CBackupContainer* m_container;
    IBackup* m_iBackup = nullptr;
    QList<IBackupItem*> m_topBackupContent;
    // The project whose top-level items the rows are.
    CBackup* m_rowsProject = nullptr;
    bool m_checkToAllState = false;
    int m_selectedRowCount = 0;

    QList<ArchiveEntry> m_archives;
    int m_chosenArchive = -1;
    // The project's archives when the list was filled.
    QStringList m_listedArchiveNames;
    const CBackup* m_listedProject = nullptr;
    bool m_btnRestoreEnabled = false;
    RestoreControls m_controls;
    bool m_fromSelectedArchive = false;
    bool m_notUseHistoryData = false;
    bool m_retrievingInfo = false;
    QString m_LastRestoreTargetFolder;
    // The archive whose kind the rows' archive marks were last told by, and whether it is incremental.
    mutable QString m_locationArchiveName;
    mutable bool m_locationArchiveIncremental = false;
    // What the restore sheet shows of a row is what the chosen archive holds: the archive that wrote
    // the item's version there (index; -1 none), and the sizes of the files of each archive of the
    // chain as tar lists them (read when the archive is chosen; none for an archive tar cannot list
    // by itself, encrypted or split).
    int holdingArchive(const CBackupItem* item) const;
    QVariant restoreDateValue(const CBackupItem* item) const;
    QVariant restoreSizeValue(const CBackupItem* item) const;
    // Whether the archive that holds the item's version holds it as a folder (today's kind when no
    // archive of the choice holds it, or the catalogue cannot tell).
    bool restoreShowsFolder(const CBackupItem* item) const;
    // The item's name in the listing of archive index (no leading "/").
    QString listedMemberName(const CBackupItem* item, int index) const;
    // The first archive of the project that records its items' kinds (-1 none), as it was when an
    // archive was last chosen: a row is drawn without a walk of the catalogue.
    int m_firstArchiveRecordingKinds = -1;
    void readMemberSizesOfChosenArchives();
    QString archiveFilePath(int index) const;
    // By the archive's path; an archive being listed is in the set.
    QHash<QString, QHash<QString, quint64>> m_memberSizes;
    QSet<QString> m_listingArchives;
};
