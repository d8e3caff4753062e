#pragma once
// The restore sheet's headless core: the versions of a project backup folder (newest first, from its
// info file), the content of the chosen version per source (read through the info file's checked
// wrapper folders, never from raw paths), and the restore request it writes into the project before
// it hands the project to the run queue. It copies nothing itself.
//
// The same sheet serves a restore from a project backup folder that the user picked on disk (an
// external restore): a temporary project is made for the run. Such a backup may come from another
// project or another machine, so the sheet shows where the items would go and asks first, offers a
// chosen folder as the target, and runs without administrator rights unless the user asks for them.
//
// The run engine confines the restore to the versions of the project backup folder the sheet showed
// (IBackup3::setRestoreProjectFolder).
//
// Main thread only.
#include "IBackup3.h"
#include "IQV3FileSystemItem.h"
#include "QV3InfoFile.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class IBackup3Controller;

class IB3RestoreController {
public:
    // Target of a restore: the places the items came from, or a folder chosen at that moment.
    static constexpr int kTargetOriginal = 2;
    static constexpr int kTargetFolder = 1;
    // Buttons of the sheet.
    static constexpr int kButtonCancel = 0;
    static constexpr int kButtonEverything = 1;
    static constexpr int kButtonSelection = 2;
    // Disk-image states read and set here.
    static constexpr qint32 kBDIStateStopped = 4;
    static constexpr qint32 kBDIStateRetrieved = 10;

    explicit IB3RestoreController(IBackup3Controller* pane);
    ~IB3RestoreController();

    // Told around every change of the version list and every rebuild of the content nodes (nothing
    // may point at the old nodes after a rebuild): the item models of the sheet follow them.
    struct ReloadHooks {
        std::function<void()> willChange;
        std::function<void()> changed;
    };
    void setVersionHooks(ReloadHooks hooks) { _versionHooks = std::move(hooks); }
    void setContentHooks(ReloadHooks hooks) { _contentHooks = std::move(hooks); }

    // ---- Opening
    // Opens the sheet for a project of the list, or (none) for the external restore set up by
    // setProjectFolderPath and setExternalRestoreProjectName. NO when it did not open.
    bool showRestoreDetailsScheetForBackup(IBackup3* project);
    bool isSheetVisible() const { return _sheetVisible; }
    void setProjectFolderPath(const QString& path) { _projectFolderPath = path; }
    QString projectFolderPath() const { return _projectFolderPath; }
    void setExternalRestoreProjectName(const QString& name) { _externalRestoreProjectName = name; }
    // "Temporary project" when none was given.
    QString externalRestoreProjectName() const;
    IBackup3* backup() const { return _backup.data(); }
    QString getRestoreTargetFolder() const { return m_LastRestoreTargetFolder; }
    void setRestoreTargetFolder(const QString& folder) { m_LastRestoreTargetFolder = folder; }
    // The main window's title while the sheet is open.
    QString windowTitle() const { return _windowTitle; }

    // ---- Versions
    struct VersionItem {
        QString title;     // date, and the run comment when there is one
        qint64 tag = -1;   // index in "ProcessDataArray"; -1 for "Not found"
        bool enabled = false;
    };
    QList<VersionItem> versionItems() const { return _versionItems; }
    // Position in versionItems of the chosen version; -1 none.
    qsizetype selectedVersion() const { return _selectedVersion; }
    // Fills the versions from the folder's info file (none: the project's own). YES when at least one
    // listed version folder exists.
    bool fillBackupArchives(const QString& folder);
    // The user chose another version.
    void changeBackupArchive(qsizetype position);
    QString archiveFolder() const { return _archiveFolder; }
    QVariantList archiveLocations() const { return _archiveLocations; }
    bool isRestoreButtonEnabled() const { return _restoreButtonEnabled; }

    // ---- Content of the chosen version
    QList<IQV3FileSystemItem*> topLevelItems() const;
    qsizetype numberOfChildrenOfItem(IQV3FileSystemItem* item);
    IQV3FileSystemItem* childOfItem(qsizetype index, IQV3FileSystemItem* item);
    static bool isItemExpandable(const IQV3FileSystemItem* item) { return IQV3FileSystemTree::isItemExpandable(item); }
    void outlineViewItemDidExpand(IQV3FileSystemItem* item) { _contentTree.itemDidExpand(item); }
    void outlineViewItemWillCollapse(IQV3FileSystemItem* item) { _contentTree.itemWillCollapse(item); }
    QStringList expandedFoldersListArray() const { return _contentTree.expandedPaths(); }
    bool isPathIn_expandedFoldersList(const QString& path) const { return _contentTree.isPathExpanded(path); }
    qsizetype expandedFoldersCount() const { return _contentTree.expandedCount(); }
    void reloadContentData();
    // The selected rows, in row order.
    void setSelectedItems(const QList<IQV3FileSystemItem*>& items);
    QList<IQV3FileSystemItem*> selectedItems() const { return _selectedItems; }
    bool hasSelectedArchive() const;
    bool hasSelectedArchiveItems() const;
    bool isRestoreSelectedEnabled() const { return _restoreSelectedEnabled; }
    bool isRestoreAllEnabled() const { return _restoreAllEnabled; }
    QVariantMap srcLocationDictByTag(qint64 tag) const;

    // ---- Starting
    int restoreTarget() const { return _restoreTarget; }
    void setRestoreTarget(int target) { _restoreTarget = target; }
    // An external restore runs as administrator only when the user asks for it.
    bool isExternalRestoreAsAdmin() const { return _externalAsAdmin; }
    void setExternalRestoreAsAdmin(bool on) { _externalAsAdmin = on; }
    // Cancel (0), everything (1) or the selection (2).
    void restoreButton(int tag);

private:
    bool findAndPrepareRestoreData();
    // Mounts the project's share for the restore when it may. NO when a quit came meanwhile (the
    // opening ends as the user's Cancel) or the project went.
    bool mountDestinationShare();
    // A sheet that ends without a restore unmounts the share it mounted, as a run's end does.
    void unmountShareMountedForSheet();
    // Lists the version folders on disk that the info file does not name; YES when it added any.
    bool listUnlistedVersions(const QString& projectFolder);
    bool fillVersionItems(const QString& folder);
    bool askForBackupFolder(const ILocationPtr& tested, QString* chosen);
    void setCurrentArchiveData(qint64 tag);
    void fillSrcVolumesLayerFolderContent();
    std::unique_ptr<IQV3FileSystemItem> newItem(const QString& fullPath, const QString& storedPath,
                                                IQV3FileSystemItem* parent) const;
    void validateControls();
    void endSheet();
    void leaveRestoreState(const QString& message);
    // The entries of the restore request: every top-level item, or the selected ones with their level.
    QList<IBackup3RestoreItem> restoreItems(bool selection) const;
    // Asks before an external restore: where the items would go. YES to go on.
    bool confirmExternalTargets(const QList<IBackup3RestoreItem>& items, const QString& targetFolder);
    // Asks before a restore puts older files over newer ones, at the original places (no target
    // folder) or in the chosen folder: how many there are, Cancel first. YES to go on (also when
    // none is newer).
    bool confirmReplacingNewerFiles(bool selection, const QString& targetFolder);
    void startRestore(bool selection, const QString& targetFolder);

    static void call(const std::function<void()>& hook)
    {
        if (hook)
            hook();
    }

    IBackup3Controller* _pane;
    ReloadHooks _versionHooks;
    ReloadHooks _contentHooks;
    QPointer<IBackup3> _backup;
    // The share the opening mounted, until a restore takes it over or the sheet ends without one.
    bool _shareMountedForSheet = false;
    std::unique_ptr<IBackup3> _externalProject;
    bool _sheetVisible = false;
    QString _windowTitle;
    QString _projectFolderPath;
    QString _externalRestoreProjectName;
    QString m_LastRestoreTargetFolder;
    QList<QV3InfoVersion> _versions;
    QList<VersionItem> _versionItems;
    qsizetype _selectedVersion = -1;
    bool _restoreButtonEnabled = false;
    QString _archiveFolder;
    QDateTime _archiveDate;
    QVariantList _archiveLocations;
    // The content of the chosen version; the expanded folders survive from one opening to the next.
    IQV3FileSystemTree _contentTree;
    QList<IQV3FileSystemItem*> _selectedItems;
    bool _restoreSelectedEnabled = false;
    bool _restoreAllEnabled = false;
    int _restoreTarget = kTargetOriginal;
    bool _externalAsAdmin = false;
};
