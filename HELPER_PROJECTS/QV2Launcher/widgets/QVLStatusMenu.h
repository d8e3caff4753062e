#pragma once
// The launcher's status-bar menu as a system-tray icon: the scheduler's state, the switch that
// suspends or resumes it, and the items that open the main application. The icon is made whether or
// not the desktop has a tray at that moment; it shows once there is one.
#include "QVLStatusMenuView.h"

#include "QVAgentState.h"

#include <QIcon>
#include <QObject>
#include <QString>

#include <memory>

class IScheduleSuspendDialog;
class QAction;
class QMenu;
class QSystemTrayIcon;
class QVLMainController;

class QVLStatusMenu : public QObject, public QVLStatusMenuView {
    Q_OBJECT
public:
    explicit QVLStatusMenu(QVLMainController* controller, QObject* parent = nullptr);
    ~QVLStatusMenu() override;

    void createStatusMenu() override;
    void removeStatusMenu() override;
    void validateAgentStateControls() override;
    void showSuspendDialog() override;

    bool hasStatusItem() const { return m_statusItem != nullptr; }
    // The menu of the icon (none without the icon).
    QMenu* statusBarMenu() const { return m_menu.get(); }

public slots:
    // The shared suspend dialog's OK (it calls its controller by this name).
    void SSD_OkButton(IScheduleSuspendDialog* dialog);

private:
    std::unique_ptr<QMenu> createStatusBarMenu();
    void validateAgentIcon();
    void validateAgentMenu();
    void statusMenuSendFeebback();
    QString feedbackAddress() const;

    QVLMainController* m_controller;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    std::unique_ptr<QMenu> m_menu;
    QAction* m_scheduleEnabledCommentMenuItem = nullptr;
    QAction* m_scheduleEnabledMenuItem = nullptr;
};
