#pragma once
// The archive project properties dialog's headless core. It derives from the synchronisation sheet's
// core and takes its schedule, filter, pattern-capture and colour machinery; its own versions of the
// schedule operations read the archive project. It maps the dialog's controls (the inherited form
// plus IBSettingsForm) to one archive project: name, destination, method, compression, split size,
// encryption, keychain use, filters, schedule, run-on-mount, administrator rights, start-if-late and
// colour label. Nothing reaches the project before OK; OK writes every setting and saves the project.
//
// Files by duty: IBSettingsViewController.cpp (the form and the project),
// IBSettingsViewControllerDestination.cpp (the destination menu, its controls and status line).
//
// Main thread only.
#include "ISynchronPropertiesController.h"

#include "IBackup3PropertiesController.h"
#include "ILocation.h"

#include <QColor>
#include <QList>
#include <QString>

#include <functional>

class CBackup;
class CBackupContainer;
class QEventLoop;

// What the archive dialog's own controls hold.
struct IBSettingsForm {
    // Method matrix: cell 211 full, 212 incremental; the keep box turns full into versions.
    qint32 backupMethodCell = 211;
    bool keepPreviousBackups = false;
    bool keepPreviousEnabled = true;
    bool methodEnabled = true;
    bool useCompression = true;
    bool compressionEnabled = true;
    // Split size: tags 0 "Not set" to 4, 5 "Custom" with the custom field (MB).
    qint32 sizeLimitTag = 0;
    bool sizeLimitEnabled = true;
    QString customSizeLimit = QStringLiteral("1");
    bool customSizeShown = false;
    // Encryption (cryptMethodTable tags) and the keychain box.
    qint32 encryptionTag = 0;
    bool passwordInKeychain = false;
    bool keychainEnabled = false;
    // Destination: the chosen menu item and the folder below its mount point.
    qint64 selectedDeviceTag = 1005;
    QString backupLocation;
    bool deviceMenuEnabled = true;
    bool folderControlsEnabled = false;
    // Why nothing of the project can be changed now (its catalogue cannot be read whole, so nothing
    // would be saved); empty when it can.
    QString readOnlyReason;
};

// What the dialog asks of the archive window and the main window.
class IBSettingsHost {
public:
    virtual ~IBSettingsHost() = default;
    // No other archive project has exactly this name.
    virtual bool isUniqueNameExcludeProject(const QString& name, const CBackup* excluded) const = 0;
    // Lets the user choose the destination folder; the location takes it. NO when cancelled.
    virtual bool chooseDestPathByUser(const ILocationPtr& location) = 0;
    // The colour label of the current project.
    virtual void setCurrentBackupColor(const QColor& color) = 0;
    // The current project's settings changed (the main window redraws).
    virtual void eventChangedCurrentBackup() {}
    // Whether the user wants the launcher for a project that now runs by itself.
    virtual bool needUseAgentByUser() { return true; }
    virtual void setAgentAutostart(bool on) { Q_UNUSED(on); }
    // The sheet ended: 1 after OK, 0 after Cancel.
    virtual void settingsSheetDidEnd(int returnCode) { Q_UNUSED(returnCode); }
};

class IBSettingsViewController : public ISynchronPropertiesController {
public:
    // Menu tags.
    static constexpr qint64 kTagSelectDestination = IBackup3PropertiesController::kTagSelectDestination;
    static constexpr qint64 kTagSeparator = IBackup3PropertiesController::kTagSeparator;
    // Method cells.
    static constexpr qint32 kCellFull = 211;
    static constexpr qint32 kCellIncremental = 212;
    static constexpr qint32 kSizeTagCustom = 5;
    // The longest a wait for the volume table may take.
    static constexpr int kVolumeBaseWaitMSecs = 15000;

    explicit IBSettingsViewController(IBSettingsHost* host = nullptr);
    ~IBSettingsViewController() override;

    void setHost(IBSettingsHost* host) { _host = host; }
    // The projects whose selection shares the split size, filters and schedule given at OK; the
    // application's container unless replaced.
    void setContainer(CBackupContainer* container) { _container = container; }
    // The candidate volumes (the volume table walked with the writable filter) and the disc
    // recorders; tests replace them.
    void setVolumeListSource(std::function<QList<ILocationPtr>()> source) { _volumeListSource = std::move(source); }
    void setRecorderListSource(std::function<QList<ILocationPtr>()> source) { _recorderListSource = std::move(source); }
    // Mounts the project's destination; the default is the project's own mounting.
    void setMounter(std::function<bool(CBackup&)> mounter) { _mounter = std::move(mounter); }

    // ---- Opening and closing
    // Opens for the project; NO (nothing shown) without one or while it runs.
    bool showWindowForBackup(CBackup* project);
    CBackup* backup() const { return _backup; }
    bool hasProject() const override { return _backup != nullptr; }
    QString projectDisplayName() const override;
    IBSettingsForm& archiveForm() { return _archive; }
    const IBSettingsForm& archiveForm() const { return _archive; }
    // NO (the sheet stays open) while the custom size is not a valid number.
    bool clickOkChecked();
    void clickOk() override { clickOkChecked(); }
    void clickCancel() override;
    int result() const { return m_result ? 1 : 0; }

    // ---- Filling and writing
    void setupView() override;
    void updateControls() override;
    void updateSynchron() override {}
    void updateAutoMountControls() override {}
    void selectSchedule(qint32 kind) override;
    void selectScheduleTimeMinutes(qint32 hour, qint32 minute) override;
    void updateSchedileProcessStaertifLate() override;
    QString uniqueNameFor(const QString& text) const override;
    QString helpAnchor() const override { return QStringLiteral("archive_properties_html"); }

    // ---- Rules of the controls
    void changeBackupDisplayName() { changeProgectName(); }
    void changeBackupMethod();
    void changeBackupSizeLimit();
    void changeEncryption();
    bool isCustomSizeLimitValid() const;
    // The stored size limit for a size tag and the custom field (kilobytes of 1000 bytes); -1 for a
    // tag that leaves the limit.
    static qint64 sizeLimitForTag(qint32 tag, const QString& customMB);
    // The size tag that shows a stored limit (5 for any other value).
    static qint32 tagForSizeLimit(quint64 limit);
    // The stored method from the matrix and the keep box.
    static quint32 methodFromCell(qint32 cell, bool keep);
    static QStringList sizeLimitTitles();

    // ---- Destination (IBSettingsViewControllerDestination.cpp)
    QList<ILocationPtr> backupDeviceArray() const { return _devices.devices(); }
    QList<IBackup3DestinationMenuItem> destinationMenu() const { return _devices.menu(); }
    void fillActiveBLDeviceArray();
    void fillBackupDevice();
    void updateLocationControls(CBackup* project);
    ILocationPtr getBLDeviceByInterface() const;
    ILocationPtr findBLDeviceByIndex(qint64 index) const;
    // The tag of the item for a location's volume; -1 when the menu has none.
    qint64 getMenuItemBLDeviceByVolume(const ILocationPtr& location) const;
    qint64 addMenuItemBLDeviceByVolume(const ILocationPtr& location, bool addSeparator);
    void setBLControlAccessing(const ILocationPtr& location);
    bool defineTargetParamsStatus(const ILocationPtr& location);
    IBackup3DestinationStatus destinationStatus() const { return _status; }
    // The status for a destination: its device type, whether it is mounted, its access answer.
    static IBackup3DestinationStatus statusForDestination(qint32 deviceType, bool active, qint32 access);
    // The user picked a menu item.
    void changeBackupdrive(qint64 tag);
    // Ejects, as root, the disk image of the menu's eject entry; NO, after telling why, when it stays
    // attached.
    bool ejectAttachedImage(qint64 tag);
    // The choose-folder button.
    void chooseBackupLocation();
    // The mount button: mounts the project's destination and reports the mounter's answer.
    bool mountVolume();
    // A change of the volume table: while the dialog shows, the destination menu and its checks
    // follow it; every edit stays. Ends a wait.
    void volumeBaseUpdated();
    // Waits for the next volume-table change, at most the time-out; YES when it came.
    bool waitToVolumeBaseUpdate(int timeoutMSecs = kVolumeBaseWaitMSecs);

private:
    CBackupContainer& container() const;
    void writeBackup(CBackup& project);
    // The split size (when a size was chosen), filters and schedule of the edited project go to
    // every other selected project of its container; each one changed is saved.
    void writeSelectedBackups(const CBackup& project, bool sizeLimitChosen);
    // Writes a changed project: an older catalogue whole, else its header.
    static void saveChangedBackup(CBackup& project);
    void selectBackupMethod(quint32 method);
    void selectSizeLimit(quint64 limit);
    void updateProcessOnMount(const ILocationPtr& location);
    void selectBackupLocationOrReturnToTag(qint64 tag);
    void saveLastSelectedLocation() { _lastSelectedDeviceTag = _archive.selectedDeviceTag; }
    void endArchiveSheet(bool ok);

    IBSettingsHost* _host;
    CBackupContainer* _container = nullptr;
    CBackup* _backup = nullptr;
    IBSettingsForm _archive;
    std::function<QList<ILocationPtr>()> _volumeListSource;
    std::function<QList<ILocationPtr>()> _recorderListSource;
    std::function<bool(CBackup&)> _mounter;
    IBackup3DestinationDevices _devices;
    qint64 _lastSelectedDeviceTag = kTagSelectDestination;
    IBackup3DestinationStatus _status;
    QEventLoop* _waitLoop = nullptr;
};
