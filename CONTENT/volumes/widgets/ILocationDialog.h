#pragma once
// The wait-for-location dialog: asks the user to connect the volume of a location that a run needs,
// shows the location's name and device picture, counts down 30 seconds and closes by itself as soon
// as a mount makes the location available. It also lets the user pick a location's folder.
//
// The countdown and the results live in ILocationDialogCore; this window shows them. Mounts are
// seen through the mount-table monitor while the dialog runs. Main thread.
#include "ILocation.h"
#include "ILocationDialogCore.h"

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace platform {
class MountMonitor;
}

class ILocationDialog : public QDialog {
    Q_OBJECT
public:
    // Asks for a folder: prompt, button title, start folder → the chosen path, empty when cancelled.
    using FolderChooser = std::function<QString(const QString& prompt, const QString& buttonTitle, const QString& startFolder)>;

    explicit ILocationDialog(QWidget* parent = nullptr);
    ~ILocationDialog() override;

    // The dialog of the application, made on first use.
    static ILocationDialog* sharedLocationDialog();

    // Waits for the location: 1 when it became available or the user pressed OK, 0 when the user
    // cancelled, -1 when the time ran out. The window argument is not used.
    qint64 executeLocationParentWindow(const ILocationPtr& location, QWidget* parentWindow);
    // Lets the user choose a folder for the location; YES when one was chosen and the location was
    // set up from it (and is not empty then).
    bool executeFilerLocationPrompt(const ILocationPtr& location, const QString& prompt);

    // Milliseconds between the ticks of the countdown (1000; tests shorten it).
    void setTickInterval(int milliseconds) { m_tickInterval = milliseconds; }
    int tickInterval() const { return m_tickInterval; }
    // Whether the dialog watches the mount table while it runs (tests that feed mounts themselves
    // switch it off).
    void setWatchesMounts(bool watches) { m_watchesMounts = watches; }
    // Replaces the folder panel (tests); nullptr goes back to the file dialog.
    void setFolderChooser(FolderChooser chooser) { m_folderChooser = std::move(chooser); }

    ILocationDialogCore* core() { return &m_core; }
    qint64 modalResult() const { return m_core.modalResult(); }

public slots:
    void clickOk();
    void clickCancel();
    // A mount happened: ends the wait when the location is now available.
    void observerMountDevices();
    // Closing the window (Escape, the close box) counts as Cancel.
    void reject() override;

private:
    void setVolumeIcon(const ILocationPtr& location);
    void stopWaiting();

    ILocationDialogCore m_core;
    QLabel* tfLocation = nullptr;
    QLabel* tfTimer = nullptr;
    QProgressBar* piIndicator = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bClose = nullptr;
    QLabel* ivDeviceIcon = nullptr;
    QTimer* m_timer = nullptr;
    platform::MountMonitor* m_monitor = nullptr;
    int m_tickInterval = 1000;
    bool m_watchesMounts = true;
    FolderChooser m_folderChooser;
};
