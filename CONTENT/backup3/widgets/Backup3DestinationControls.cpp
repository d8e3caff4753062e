/*
 * Lays out the destination box and keeps no decisions of its own. State comes in through
 * showDestination, which writes a whole Look into the widgets, and user actions go out as signals
 * for the dialog to act on. The dialog is then expected to call showDestination again with the new
 * state. The status line stays the last row, and addRow counts on that.
 */
#include "Backup3DestinationControls.h"

#include "Backup3DestinationMenu.h"
#include "FormControls.h"
#include "QVFormat.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

using namespace formcontrols;

namespace {

constexpr int kStatusIconSize = 16;

} // namespace

Backup3DestinationControls::Backup3DestinationControls(const Texts& texts, QWidget* parent)
    : QGroupBox(texts.title, parent)
{
    m_device = new Backup3DestinationMenu(this);
    m_device->setMinimumWidth(300);
    if (!texts.deviceToolTip.isEmpty())
        m_device->setToolTip(texts.deviceToolTip);
    connect(m_device, &Backup3DestinationMenu::tagChosen, this, &Backup3DestinationControls::tagChosen);

    m_signFolder = new QLabel(QVLocalized("Folder:"), this);
    m_signFolder->setObjectName(QStringLiteral("signFolder"));
    m_location = new QLineEdit(this);
    m_location->setObjectName(QStringLiteral("backupLocation"));
    // The path is for reading; it changes through showDestination, after the choose button has
    // reported a click.
    m_location->setReadOnly(true);
    m_location->setToolTip(QVLocalized("Choose backup destination: a folder to save your backup to"));
    m_chooseLocation = new QPushButton(QVLocalized("Choose..."), this);
    m_chooseLocation->setObjectName(QStringLiteral("chooseLocation"));
    m_chooseLocation->setToolTip(QVLocalized("Choose backup destination: a folder to save your backup to"));
    connect(m_chooseLocation, &QPushButton::clicked, this, &Backup3DestinationControls::chooseClicked);
    m_mount = new QPushButton(QVLocalized("Mount"), this);
    m_mount->setObjectName(QStringLiteral("btnMount"));
    if (!texts.mountToolTip.isEmpty())
        m_mount->setToolTip(texts.mountToolTip);
    connect(m_mount, &QPushButton::clicked, this, &Backup3DestinationControls::mountClicked);
    m_automount = checkBox(QStringLiteral("checkAutomount"), texts.automountTitle, this, texts.automountToolTip);
    // toggled also fires when code changes the box, which is why showDestination blocks signals
    // around its setChecked.
    connect(m_automount, &QCheckBox::toggled, this, &Backup3DestinationControls::automountToggled);

    m_statusIcon = new QLabel(this);
    m_statusIcon->setObjectName(QStringLiteral("destinationParamsStatusIcon"));
    m_statusIcon->setFixedSize(kStatusIconSize, kStatusIconSize);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("destinationParamsStatus"));
    m_status->setWordWrap(true);

    m_form = new QFormLayout(this);
    m_form->addRow(QVLocalized("Volume:"), m_device);
    m_form->addRow(m_signFolder, row(this, {m_location, m_chooseLocation, m_mount}, false));
    m_form->addRow(QString(), m_automount);
    m_statusRow = row(this, {m_statusIcon, m_status}, false);
    // Must remain the last row added here, since addRow inserts just before the last one.
    m_form->addRow(QString(), m_statusRow);
}

void Backup3DestinationControls::addRow(QWidget* widget)
{
    // With the four rows of the constructor the new row gets index 3 and the status line moves to
    // 4; the next added row gets index 4. Added rows thus keep the order of their calls.
    m_form->insertRow(m_form->rowCount() - 1, QString(), widget);
}

void Backup3DestinationControls::showDestination(const Look& look,
                                                 const std::function<ILocationPtr(qint64 tag)>& locationOfTag)
{
    // The lambda holds a reference to locationOfTag, which is fine because fill calls it before
    // returning and does not store it. It is asked for images just when the menu is rebuilt.
    m_device->fill(
        look.menu,
        [&locationOfTag](qint64 tag) {
            // A tag without a location, or a missing lookup function, gives an entry without an
            // icon.
            const ILocationPtr location = locationOfTag ? locationOfTag(tag) : nullptr;
            if (!location)
                return QIcon();
            const QIcon image = location->getImage();
            // The location's own image wins; the device image is looked up when that one is null.
            return image.isNull() ? location->findDeviceImage() : image;
        },
        look.selectedTag);
    m_device->setEnabled(look.menuEnabled);
    m_location->setText(look.folder);
    for (QWidget* widget : {static_cast<QWidget*>(m_signFolder), static_cast<QWidget*>(m_location),
                            static_cast<QWidget*>(m_chooseLocation)})
        widget->setEnabled(look.folderEnabled);
    m_mount->setEnabled(look.mountEnabled);
    {
        // Without the blocker, showing the core's state would emit automountToggled as if the user
        // had clicked.
        const QSignalBlocker quiet(m_automount);
        m_automount->setChecked(look.automount);
    }
    m_automount->setEnabled(look.automountEnabled);
    const QIcon icon = Backup3DestinationMenu::statusIcon(look.status.icon, style());
    // A null icon sets an empty pixmap, which clears the image of an earlier status. The label has
    // a fixed size, so the text beside it does not shift.
    m_statusIcon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(kStatusIconSize, kStatusIconSize));
    m_status->setText(look.status.text);
}

bool Backup3DestinationControls::isAutomountChecked() const { return m_automount->isChecked(); }
