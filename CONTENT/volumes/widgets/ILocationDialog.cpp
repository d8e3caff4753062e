/*
 * Runs a modal wait for a location and offers a folder choice for one. Timer ticks, button clicks
 * and mount changes all go into the core object, which decides when the wait is over; its signals
 * come back to update the countdown label and close the window. The caller's answer is the core's
 * modal result, not the code the dialog was closed with. Each run starts the core, the monitor and
 * the timer, and ends by stopping them again, so one dialog can be run repeatedly.
 */
#include "ILocationDialog.h"

#include "QVOpenQuestions.h"

#include "ImageUtil.h"
#include "QVFormat.h"

#include "platform/MountMonitor.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A QPointer turns null when the dialog is destroyed, so the next request builds a new one instead
// of returning a dangling pointer.
QPointer<ILocationDialog> g_sharedDialog;

// Returns the first selected folder, or an empty string on cancel, which the caller takes as
// "nothing chosen".
QString chooseFolderWithPanel(const QString& prompt, const QString& buttonTitle, const QString& startFolder)
{
    QFileDialog panel(nullptr, prompt, startFolder);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly, true);
    panel.setLabelText(QFileDialog::Accept, buttonTitle);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return QString();
    return panel.selectedFiles().constFirst();
}

} // namespace

ILocationDialog::ILocationDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QVLocalized("Waiting for the location"));
    ivDeviceIcon = new QLabel(this);
    ivDeviceIcon->setFixedSize(64, 64);
    ivDeviceIcon->setScaledContents(true);
    auto* prompt = new QLabel(QVLocalized("Please connect the volume of this location:"), this);
    tfLocation = new QLabel(this);
    tfLocation->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tfTimer = new QLabel(this);
    piIndicator = new QProgressBar(this);
    // An equal minimum and maximum make Qt show a busy bar without a percentage.
    piIndicator->setRange(0, 0);
    piIndicator->setTextVisible(false);
    bClose = new QPushButton(QVLocalized("Cancel"), this);
    bOk = new QPushButton(QVLocalized("OK"), this);
    bOk->setDefault(true);

    auto* texts = new QVBoxLayout;
    texts->addWidget(prompt);
    texts->addWidget(tfLocation);
    texts->addWidget(tfTimer);
    texts->addWidget(piIndicator);
    auto* top = new QHBoxLayout;
    top->addWidget(ivDeviceIcon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bClose);
    buttons->addWidget(bOk);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);

    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, &m_core, &ILocationDialogCore::timerTick);
    connect(bOk, &QPushButton::clicked, this, &ILocationDialog::clickOk);
    connect(bClose, &QPushButton::clicked, this, &ILocationDialog::clickCancel);
    connect(&m_core, &ILocationDialogCore::remainingTextChanged, tfTimer, &QLabel::setText);
    // The core can finish before the window is shown; then there is nothing to close, and the run
    // skips exec() because the core no longer waits.
    connect(&m_core, &ILocationDialogCore::finished, this, [this](qint64) {
        if (isVisible())
            done(QDialog::Accepted);
    });
}

ILocationDialog::~ILocationDialog() = default;

ILocationDialog* ILocationDialog::sharedLocationDialog()
{
    if (!g_sharedDialog)
        g_sharedDialog = new ILocationDialog();
    return g_sharedDialog;
}

void ILocationDialog::setVolumeIcon(const ILocationPtr& location)
{
    // A null location is looked up as ldtNone. The ".png" ending is cut off before the image
    // lookup, so "disk.png" is asked for as "disk".
    QString name = ILocationDialogCore::iconNameForType(location ? location->getDeviceType() : ldtNone);
    if (name.endsWith(QLatin1String(".png")))
        name.chop(4);
    const QIcon icon = imageNamed(name);
    // An unknown picture sets an empty pixmap, which clears the one left by an earlier run.
    ivDeviceIcon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(64, 64));
}

qint64 ILocationDialog::executeLocationParentWindow(const ILocationPtr& location, QWidget*)
{
    // The core must begin first, since both labels are filled from its state.
    m_core.begin(location);
    tfTimer->setText(m_core.remainingText());
    tfLocation->setText(m_core.locationText());
    setVolumeIcon(location);

    if (m_watchesMounts) {
        m_monitor = new platform::MountMonitor(this);
        connect(m_monitor, &platform::MountMonitor::changed, this, &ILocationDialog::observerMountDevices);
        // Without a working monitor the wait still runs, ended by the countdown or the buttons.
        if (!m_monitor->start()) {
            delete m_monitor;
            m_monitor = nullptr;
        }
    }
    m_core.startTimer();
    m_timer->start(m_tickInterval);

    raise();
    activateWindow();
    // The wait may already be over when a mount was seen before the window ran. A closing program
    // waits for nobody, and a quit ends the wait as its Cancel.
    if (QVOpenQuestions::isClosing()) {
        m_core.clickCancel();
    } else if (m_core.isWaiting()) {
        const QVOpenQuestions::Open open([this] { reject(); });
        exec();
    }

    // Reached on every path, also when exec() was skipped. The result is read after the core's
    // end().
    stopWaiting();
    return m_core.modalResult();
}

void ILocationDialog::stopWaiting()
{
    m_timer->stop();
    hide();
    if (m_monitor) {
        m_monitor->stop();
        m_monitor->deleteLater();
        m_monitor = nullptr;
    }
    m_core.end();
}

bool ILocationDialog::executeFilerLocationPrompt(const ILocationPtr& location, const QString& prompt)
{
    if (!location)
        return false;
    const QString start = location->getFullPath();
    const QString chosen = m_folderChooser ? m_folderChooser(prompt, QVLocalized("Choose"), start)
                                           : chooseFolderWithPanel(prompt, QVLocalized("Choose"), start);
    if (chosen.isEmpty())
        return false;
    // The path may come from a replaced chooser, so it is checked to be an existing folder before
    // the location is touched.
    const QFileInfo info(chosen);
    if (!info.exists() || !info.isDir())
        return false;
    // From here the location is changed, even if it turns out empty and false is returned.
    location->setupWithPath(chosen);
    return !location->isEmpty();
}

void ILocationDialog::clickOk()
{
    m_core.clickOk();
}

void ILocationDialog::clickCancel()
{
    m_core.clickCancel();
}

void ILocationDialog::reject()
{
    // The core records the cancel first. If its finished signal has already closed the window, the
    // base reject() is skipped, so the dialog isn't closed twice.
    m_core.clickCancel();
    if (isVisible())
        QDialog::reject();
}

void ILocationDialog::observerMountDevices()
{
    m_core.observerMountDevices();
}
