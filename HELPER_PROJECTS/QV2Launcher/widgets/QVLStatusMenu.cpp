/*
 * Draws the tray icon and its menu from the controller's agent state and passes the user's choices
 * back to the controller. It keeps no copy of that state: after a change the controller calls
 * validateAgentStateControls(), which reads the state again and renews icon and texts. The icon,
 * the menu and the two scheduler items exist only between createStatusMenu() and
 * removeStatusMenu(), and the refresh methods do nothing outside that span.
 */
#include "QVLStatusMenu.h"

#include "QVLMainController.h"

#include "AddressNotice.h"
#include "IScheduleSuspendDialog.h"

#include "platform/Bundle.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QSystemTrayIcon>

namespace {

const QString kProductName = QStringLiteral("Mellorin Vessora");

// The application's own icon (the main bundle's), with a pause mark while the scheduler does not run.
QIcon stateIcon(const QString& mainBundlePath, bool running)
{
    const QIcon application(mainBundlePath + QStringLiteral("/Contents/Resources/AppIcon.svg"));
    if (application.isNull())
        return QApplication::style()->standardIcon(running ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause);
    if (running)
        return application;
    QIcon marked;
    // The mark is drawn anew for each size, so its outline and bars keep their proportions instead
    // of being scaled from one picture.
    for (const int side : {16, 22, 24, 32, 48, 64}) {
        QPixmap picture = application.pixmap(side, side);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        // The disc sits in the lower right corner, half a unit from the edges. With side 16, r is
        // 3.84 and the centre 11.66, so the disc ends at 15.5 and the 1 unit outline just fits.
        const double r = side * 0.24;
        const QPointF centre(side - r - 0.5, side - r - 0.5);
        painter.setPen(QPen(Qt::white, qMax(1.0, side / 24.0)));
        painter.setBrush(QColor(90, 90, 90));
        painter.drawEllipse(centre, r, r);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        const double barWidth = r * 0.32;
        const double barHeight = r * 1.0;
        // The bars span -1.4 to -0.4 and 0.4 to 1.4 bar widths around the centre, which leaves a
        // gap of 0.8 bar widths between them.
        painter.drawRect(QRectF(centre.x() - barWidth * 1.4, centre.y() - barHeight / 2, barWidth, barHeight));
        painter.drawRect(QRectF(centre.x() + barWidth * 0.4, centre.y() - barHeight / 2, barWidth, barHeight));
        // Painting has to end before the pixmap is handed to the icon.
        painter.end();
        marked.addPixmap(picture);
    }
    return marked;
}

} // namespace

QVLStatusMenu::QVLStatusMenu(QVLMainController* controller, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
{
}

QVLStatusMenu::~QVLStatusMenu() = default;

void QVLStatusMenu::createStatusMenu()
{
    if (m_statusItem) {
        validateAgentStateControls();
        return;
    }
    // Made even while the desktop has no tray yet (the launcher may start before the panel): Qt shows
    // the icon as soon as a tray appears, so it is not lost for the session.
    m_statusItem = std::make_unique<QSystemTrayIcon>();
    m_menu = createStatusBarMenu();
    // The tray icon does not take ownership of its context menu, so m_menu must keep it alive as
    // long as the icon uses it.
    m_statusItem->setContextMenu(m_menu.get());
    m_statusItem->setToolTip(QStringLiteral("%1 (b%2)").arg(kProductName, m_controller->bundleVersionText()));
    // The scheduler items were made with empty texts and the tray item has no icon yet; both are
    // filled in before show().
    validateAgentStateControls();
    m_statusItem->show();
}

void QVLStatusMenu::removeStatusMenu()
{
    if (!m_statusItem)
        return;
    m_statusItem->hide();
    m_statusItem.reset();
    m_menu.reset();
    // The menu owned these actions and has just deleted them. Null pointers make
    // validateAgentMenu() return early until a new menu is made.
    m_scheduleEnabledCommentMenuItem = nullptr;
    m_scheduleEnabledMenuItem = nullptr;
}

std::unique_ptr<QMenu> QVLStatusMenu::createStatusBarMenu()
{
    auto menu = std::make_unique<QMenu>();
    m_scheduleEnabledCommentMenuItem = menu->addAction(QString());
    // Disabled because it only displays the scheduler's state and cannot be chosen.
    m_scheduleEnabledCommentMenuItem->setEnabled(false);
    m_scheduleEnabledMenuItem = menu->addAction(QString());
    connect(m_scheduleEnabledMenuItem, &QAction::triggered, m_controller, &QVLMainController::statusMenuScheduleEnabledToggle);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Open %1").arg(kProductName)), &QAction::triggered, m_controller,
            &QVLMainController::statusMenuStartMainApp);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Preferences...")), &QAction::triggered, m_controller,
            &QVLMainController::statusMenuStartMainAppWithPrefs);
    // Without an address in the launcher's Info.plist the item would do nothing: it is left out.
    if (!feedbackAddress().isEmpty()) {
        connect(menu->addAction(QStringLiteral("Send Feedback...")), &QAction::triggered, this,
                &QVLStatusMenu::statusMenuSendFeebback);
    }
    return menu;
}

void QVLStatusMenu::validateAgentStateControls()
{
    validateAgentIcon();
    validateAgentMenu();
}

void QVLStatusMenu::validateAgentIcon()
{
    if (!m_statusItem)
        return;
    const QVAgentState& state = m_controller->agentState();
    // Both bits count: a suspension with a resume date leaves asSchedulerOn set as well, and the
    // icon must then still carry the pause mark.
    m_statusItem->setIcon(
        stateIcon(m_controller->mainAppPath(), state.isOn(asSchedulerOn) && !state.isOn(asSchedulerSuspended)));
}

void QVLStatusMenu::validateAgentMenu()
{
    // The controller asks for a refresh whenever a view is set, even while the status menu is
    // switched off and these items do not exist.
    if (!m_scheduleEnabledCommentMenuItem || !m_scheduleEnabledMenuItem)
        return;
    const QVAgentState& state = m_controller->agentState();
    m_scheduleEnabledCommentMenuItem->setText(
        IScheduleSuspendDialog::scheduleEnabledCommentItemTitle(state.getInt(), state.scheduleResumeDate()));
    m_scheduleEnabledMenuItem->setText(IScheduleSuspendDialog::scheduleEnabledToggleItemTitle(state.getInt()));
}

void QVLStatusMenu::showSuspendDialog()
{
    // Its OK calls our SSD_OkButton.
    IScheduleSuspendDialog::shared()->showWithController(this, true);
}

void QVLStatusMenu::SSD_OkButton(IScheduleSuspendDialog* dialog)
{
    // An invalid date makes the controller switch the scheduler off instead of suspending it. The
    // controller then calls validateAgentStateControls(), so nothing is refreshed here.
    m_controller->SSD_OkButton(dialog->scheduleResumeDate());
}

QString QVLStatusMenu::feedbackAddress() const
{
    return platform::Bundle(m_controller->launcherBundlePath())
        .objectForInfoDictionaryKey(QStringLiteral("JQFeedbackMailURL"))
        .toString();
}

void QVLStatusMenu::statusMenuSendFeebback()
{
    const QString address = feedbackAddress();
    // The stored address serves as a prefix: the version text and a closing bracket are appended
    // to it.
    if (!address.isEmpty())
        AddressNotice::openOrShow(address + m_controller->bundleVersionText() + QLatin1Char(')'),
                                  QStringLiteral("Send Feedback..."), nullptr);
}
