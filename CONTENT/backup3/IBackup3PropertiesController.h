#pragma once
// The backup project properties dialog's headless core: the mapping between the dialog's controls (a
// plain form) and one backup project, the rules that enable, show and fill them, and the destination
// menu with its status line. The project changes only on OK; Cancel leaves it untouched.
//
// A change of the volume table while the dialog is open refreshes the destination controls only (the
// user's other edits stay), and a wait for such a change ends after a time-out.
//
// Files by duty: IBackup3PropertiesController.cpp (the form and the project),
// IBackup3PropertiesControllerDestination.cpp (the destination menu, its controls and status line).
//
// Main thread only.
#include "IBackup3.h"
#include "IBackup3DestinationDevices.h"
#include "ILocation.h"
#include "PropertiesFormParts.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class IBackup3;
class IBackup3Controller;
class QEventLoop;

// What the dialog's controls hold.
struct IBackup3PropertiesForm : FilterPropertiesForm, SchedulePropertiesForm {
    QString projectName;
    bool getComment = false;
    bool getCommentEnabled = true;
    bool useAdminPrivileges = false;
    // "Never delete anything": the inverse of the project's delete option.
    bool optionDelete = false;
    bool optionConsiderModDate = false;
    // Filters: the shared part, and the include pattern.
    bool useIncludePattern = false;
    QString includePattern;
    bool includePatternEnabled = false;
    QColor color;
    // Schedule: the shared part, and the run on mount.
    bool processOnMount = false;
    bool processOnMountEnabled = false;
    // Removal of old versions.
    qint32 cuttingType = 0;
    QString cuttingCount = QStringLiteral("0");
    qint32 cuttingItems = 1;
    bool cuttingCountShown = false;
    bool cuttingItemsShown = false;
    bool cuttingCountLabelShown = false;
    // Destination kind and disk-image size.
    qint32 targetType = 0;
    qint32 DIMaxSizeType = 0;
    QString DIMaxSizeCustomText = QStringLiteral("1.0");
    bool DIControlsEnabled = false;
    bool DISizeFieldShown = false;
    // Destination (the menu of volumes).
    qint64 selectedDeviceTag = 1005;
    QString backupLocation;         // the folder below the volume's mount point, no leading "/"
    bool checkAutomount = false;
    bool folderControlsEnabled = false;
    bool mountButtonEnabled = false;
    bool automountEnabled = false;
    // A source is a network volume given by URL; the button mounts the sources while one is not.
    bool sourceAutomountShown = false;
    bool sourceMountButtonEnabled = false;
};

// The destination status line.
struct IBackup3DestinationStatus {
    enum Icon { None, Ok, Warning, Error };
    Icon icon = None;
    int textIndex = 0; // of the destination status table
    QString text;
    bool usable = true;
    bool operator==(const IBackup3DestinationStatus&) const = default;
};

class IBackup3PropertiesController {
public:
    static constexpr qint64 kTagSelectDestination = IBackup3DestinationDevices::kTagSelectDestination;
    static constexpr qint64 kTagSeparator = IBackup3DestinationDevices::kTagSeparator;
    // The longest a wait for the volume table may take.
    static constexpr int kVolumeBaseWaitMSecs = 15000;

    explicit IBackup3PropertiesController(IBackup3Controller* pane = nullptr);
    ~IBackup3PropertiesController();

    // The locations the destination menu offers (the volume table walked with the writable filter);
    // tests replace it.
    void setDeviceListSource(std::function<QList<ILocationPtr>()> source) { _deviceListSource = std::move(source); }
    // Whether the clock of the current locale is a 12-hour clock; tests replace it.
    void setTwelveHourClockSource(std::function<bool()> source) { _twelveHourClockSource = std::move(source); }
    // Called when the core changed the form by itself (a volume-table change while the dialog shows):
    // the window shows the form again.
    void setFormChangedListener(std::function<void()> listener) { _formChangedListener = std::move(listener); }

    // ---- Opening and closing
    bool showWindowFor(IBackup3* project);
    bool isWindowVisible() const { return _visible; }
    IBackup3* backup() const { return _backup3.data(); }
    int result() const { return m_result; }
    IBackup3PropertiesForm& form() { return _form; }
    const IBackup3PropertiesForm& form() const { return _form; }
    // NO (the dialog stays open) while the custom size is not a valid number.
    bool clickOk();
    void clickCancel();

    // ---- Filling and writing
    void updateControls();
    void updateBackup3();

    // ---- Rules of the controls (the actions of the dialog)
    void changeProgectName();
    // The name the project gets: an empty text keeps the old name; a taken one gets 1, 2, ...
    QString uniqueNameFor(const QString& text) const;
    void changeUseScheduled();
    void changeSchedulePeriodType();
    void changeUseExcludePattern();
    void changeUseIncludePattern();
    void changeBackupCuttingType();
    void changeBackupCutterCount();
    void changeBackupTargetType();
    void changeDIMaxSizeType();
    void changeUseAdminPrivileges();
    void updateSchedileProcessStaertifLate();
    void validateDIControls();
    bool isDIMaxSizeValid() const;
    // The hour and minute shown for an hour of the day (12-hour clock: the day period too).
    void selectScheduleTimeMinutes(qint32 hour, qint32 minute);
    // The hour stored from the hour and day-period controls.
    qint32 scheduleHourFromForm() const;
    // The run-on-mount box's tool tip: what it does, or why it is off.
    static QString processOnMountToolTip(bool enabled);
    // A captured pattern: rule 0 "*.<ext>", 1 "<name>.*", 2 the whole name; combined with "|" after
    // the field's text when asked. Empty for another rule.
    static QString capturedPattern(const QString& path, int rule);
    static QString combinedPattern(const QString& fieldText, const QString& pattern, bool combine);

    // ---- Volume table
    // A change of the volume table: while the dialog shows, the destination menu is built anew; a
    // destination the user chose stays chosen while its volume is still offered, else the project's
    // own is shown again. The other controls keep the user's edits. Ends a wait.
    void volumeBaseUpdated();
    // Waits for the next volume-table change, at most the time-out; YES when it came.
    bool waitToVolumeBaseUpdate(int timeoutMSecs = kVolumeBaseWaitMSecs);

    // ---- Destination (IBackup3PropertiesControllerDestination.cpp)
    QList<ILocationPtr> backupDeviceArray() const { return _devices.devices(); }
    QList<IBackup3DestinationMenuItem> destinationMenu() const { return _devices.menu(); }
    void fillBackupDevice();
    void updateLocationControls(IBackup3* project);
    // The location behind the selected item (a new empty location for "Select a Destination").
    ILocationPtr getBLDeviceByInterface() const;
    ILocationPtr findBLDeviceByIndex(qint64 index) const;
    // The user picked a menu item.
    void changeBackupdrive(qint64 tag);
    // Ejects, as root, the disk image of the menu's eject entry; NO, after telling why, when it stays
    // attached.
    bool ejectAttachedImage(qint64 tag);
    // The user pressed the choose button.
    void chooseBackupLocation();
    // The mount button: mounts the project's destination now (the menu follows the volume table's
    // notice of the mount). YES when it is mounted.
    bool mountVolume();
    // The sources' mount button: mounts the project's network sources now.
    bool doMountSources();
    void setBLControlAccessing(const ILocationPtr& location);
    // The status line of a destination; YES when it can be used or is merely not mounted.
    bool defineTargetParamsStatus(const ILocationPtr& location);
    IBackup3DestinationStatus destinationStatus() const { return _status; }
    // The status for an access answer (LocationAccess), without a location check (the table).
    static IBackup3DestinationStatus statusForAccess(qint32 deviceType, bool active, qint32 access, qint32 targetType);
    // The writable volumes of the volume table (its destination filter) as new locations; none until
    // the table's first fill.
    static QList<ILocationPtr> writableVolumeLocations();
    // A location's folder below its mount point, without a leading "/".
    static QString pathBelowMountPoint(const ILocationPtr& location);

private:
    void setupView();
    void selectSchedule(qint32 type);
    void fillCuttingControls(qint32 type);
    bool isTwelveHourClock() const;
    qint64 findMenuItemByLocation(const ILocationPtr& location) const;
    void selectBackupLocationOrReturnToTag(qint64 tag);
    void saveLastSelectedLocation() { _lastSelectedDeviceTag = _form.selectedDeviceTag; }
    void updateAutoMountControls();

    IBackup3Controller* _pane;
    QPointer<IBackup3> _backup3;
    IBackup3PropertiesForm _form;
    int m_result = 0;
    bool _visible = false;
    bool _waitingForVolumeBase = false;
    // The user picked a destination in the menu since the dialog opened.
    bool _destinationEdited = false;
    QEventLoop* _waitLoop = nullptr;
    std::function<QList<ILocationPtr>()> _deviceListSource;
    std::function<bool()> _twelveHourClockSource;
    std::function<void()> _formChangedListener;
    IBackup3DestinationDevices _devices;
    qint64 _lastSelectedDeviceTag = 0;
    IBackup3DestinationStatus _status;
};
