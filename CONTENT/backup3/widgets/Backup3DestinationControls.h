#pragma once
// The destination controls of the backup and archive properties dialogs, laid out as one box: the
// volume menu, the folder on the chosen volume with its choose and mount buttons, the automount box,
// rows a dialog adds, and the status line that says whether the destination can take the runs. The
// dialog's core decides what they show; the controls only report what the user does.
//
// Object names: "backupDevice" (the menu), "signFolder", "backupLocation", "chooseLocation",
// "btnMount", "checkAutomount", "destinationParamsStatusIcon", "destinationParamsStatus".
#include "IBackup3PropertiesController.h"
#include "ILocation.h"

#include <QGroupBox>

#include <functional>

class Backup3DestinationMenu;
class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

class Backup3DestinationControls : public QGroupBox {
    Q_OBJECT
public:
    // The texts that differ between the dialogs.
    struct Texts {
        QString title;
        QString deviceToolTip;
        QString automountTitle;
        QString automountToolTip;
        QString mountToolTip;
    };
    // What the dialog's core decided.
    struct Look {
        QList<IBackup3DestinationMenuItem> menu;
        qint64 selectedTag = IBackup3PropertiesController::kTagSelectDestination;
        bool menuEnabled = true;
        QString folder;
        bool folderEnabled = false;
        bool mountEnabled = false;
        bool automount = false;
        bool automountEnabled = false;
        IBackup3DestinationStatus status;
    };

    explicit Backup3DestinationControls(const Texts& texts, QWidget* parent = nullptr);

    // A row of the dialog's own, above the status line.
    void addRow(QWidget* widget);
    // Shows what the core decided; each menu entry takes the image of its location.
    void showDestination(const Look& look, const std::function<ILocationPtr(qint64 tag)>& locationOfTag);
    bool isAutomountChecked() const;
    Backup3DestinationMenu* menu() const { return m_device; }

signals:
    void tagChosen(qint64 tag);
    void chooseClicked();
    void mountClicked();
    void automountToggled();

private:
    QFormLayout* m_form = nullptr;
    Backup3DestinationMenu* m_device = nullptr;
    QLabel* m_signFolder = nullptr;
    QLineEdit* m_location = nullptr;
    QPushButton* m_chooseLocation = nullptr;
    QPushButton* m_mount = nullptr;
    QCheckBox* m_automount = nullptr;
    QWidget* m_statusRow = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_status = nullptr;
};
