/*
 * Lets the user choose how long the scheduler stays suspended and passes the choice on. shared
 * builds the one window on first use, and showWithController stores who is to be told, places the
 * window and shows it. OK turns the chosen minutes into a resume date, then announces it by signal
 * and by a method looked up by name on the controller. The window is only hidden between uses, so
 * its last selection stays.
 */
#include "IScheduleSuspendDialog.h"

#include "WindowPlacement.h"
#include "WindowUtil.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QWindow>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace {

// Null until shared is first called, and null again once the application is about to quit.
IScheduleSuspendDialog* g_shared = nullptr;

} // namespace

IScheduleSuspendDialog* IScheduleSuspendDialog::shared()
{
    if (!g_shared) {
        g_shared = new IScheduleSuspendDialog;
        // The window has no parent to delete it, and a widget must be gone before the QApplication
        // is. Resetting the pointer keeps a later call of shared from returning a deleted window.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
            delete g_shared;
            g_shared = nullptr;
        });
    }
    return g_shared;
}

IScheduleSuspendDialog::IScheduleSuspendDialog(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ScheduleSuspender"));
    // It suspends the scheduler only: runs under way go on. Titled as the menu item that opens it.
    setWindowTitle(QStringLiteral("Suspend Scheduler"));
    auto* grid = new QGridLayout(this);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(48, 48);
    grid->addWidget(m_icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(new QLabel(tr("Suspend scheduling for:"), this), 0, 1);
    m_popup = new QComboBox(this);
    // The minutes travel as the item's data; okButton reads them back as the tag.
    for (const SuspendPeriod& period : ScheduleSuspendPeriods::periods())
        m_popup->addItem(QLatin1String(period.title), period.minutes);
    grid->addWidget(m_popup, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(tr("Cancel"), this);
    m_ok = new QPushButton(tr("OK"), this);
    m_ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_ok);
    grid->addLayout(buttons, 2, 0, 1, 2);
    connect(m_ok, &QPushButton::clicked, this, &IScheduleSuspendDialog::okButton);
    connect(cancel, &QPushButton::clicked, this, &IScheduleSuspendDialog::cancelButton);
    const QIcon appIcon = QApplication::windowIcon();
    if (!appIcon.isNull())
        setIcon(appIcon);
    // Wide enough for its title in the window manager's frame.
    setMinimumWidth(QFontMetrics(font()).horizontalAdvance(windowTitle()) + 140);
    adjustSize();
}

void IScheduleSuspendDialog::setIcon(const QIcon& image) { m_icon->setPixmap(image.pixmap(48, 48)); }

QPoint IScheduleSuspendDialog::originForMouse(const QPoint& mouse, bool down) const
{
    // Qt's screen coordinates already have their origin at the top left.
    const QSize size = frameGeometry().size().isValid() ? frameGeometry().size() : sizeHint();
    // For a window of 300 by 120 and the mouse at (500, 400), this gives (350, 400) when down and
    // (350, 280) otherwise.
    return QPoint(mouse.x() - size.width() / 2, down ? mouse.y() : mouse.y() - size.height());
}

void IScheduleSuspendDialog::showWithController(QObject* controller, bool down, QWidget* over)
{
    m_controller = controller;
    // Stays true unless OK is pressed, so a cancelled window does not read as a suspension.
    m_scheduleEnabled = true;
    // The application's icon, once the application has one.
    if (m_icon->pixmap().isNull() && !QApplication::windowIcon().isNull())
        setIcon(QApplication::windowIcon());
    if (over) {
        // Before the first show there is no native window and windowHandle() would be null;
        // create() makes it, so that the transient parent can be set in time.
        create();
        if (windowHandle() && over->window()->windowHandle())
            windowHandle()->setTransientParent(over->window()->windowHandle());
        WindowPlacement::centreOver(this, over->window());
    } else {
        move(originForMouse(QCursor::pos(), down));
    }
    // Runs after either placement, since both can leave part of the window outside the screen.
    WindowPlacement::keepInsideScreen(this);
    show();
    raise();
    // No synthetic clicks on Linux: the window asks for the focus directly.
    ::activateWindow(this);
}

void IScheduleSuspendDialog::okButton()
{
    hide();
    // Both fields are set before anyone is told, because receivers get only the dialog and read
    // the result from it.
    m_scheduleEnabled = false;
    const int tag = m_popup->currentData().toInt();
    m_scheduleResumeDate = ScheduleSuspendPeriods::resumeDateForTag(tag);
    emit okPressed(this);
    // indexOfMethod needs the normalized form of a signature. A controller that does not declare
    // the method to Qt's meta-object system is passed over, as is one already destroyed, which the
    // QPointer reads as null. The direct connection makes the call finish before okButton returns.
    static const QByteArray method = QMetaObject::normalizedSignature("SSD_OkButton(IScheduleSuspendDialog*)");
    if (m_controller && m_controller->metaObject()->indexOfMethod(method) >= 0)
        QMetaObject::invokeMethod(m_controller, "SSD_OkButton", Qt::DirectConnection,
                                  Q_ARG(IScheduleSuspendDialog*, this));
}

// The resume date stays as it was, and neither the signal nor the controller's method is called.
void IScheduleSuspendDialog::cancelButton() { hide(); }
