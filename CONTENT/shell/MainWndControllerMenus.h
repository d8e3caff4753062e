#pragma once
// The menu part of the main window controller: where each menu command goes and whether its item is
// enabled. Most commands are forwarders: by the shown function kit they reach that kit's controller
// (the backup controller, the synchronisation controller for kits 3 and 4, the hub's own archive
// commands for kit 2); the others act the same in every kit.
//
// Headless: the menu bar sends the action's selector form ("menuAddProject:") with its sender; the
// kits' controllers take commands through performKitCommand, which each kit installs when it lands.
// Until then a kit's command reaches nothing, as a message to no object would.
#include "AddressNotice.h"
#include "MainMenuValidator.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class IMenuValidationSource;

class MainWndControllerMenus : public QObject {
    Q_OBJECT
public:
    // Where a forwarded command goes.
    enum class Target {
        None,
        BackupController,          // IBackup3Controller
        Hub,                       // the hub's own kit-2 commands
        SynchronizeController,     // ISynchronizeController (kits 3 and 4)
        SynchronContainer,         // ISynchronContainer
        Coordinator,               // the archive coordinator
        ContentController,         // the archive content outline controller
        ArchiveTableController,    // the archive project table controller
    };
    struct Forward {
        Target target = Target::None;
        QString method;
    };

    explicit MainWndControllerMenus(QObject* parent = nullptr);

    static MainWndControllerMenus* shared();

    // Whether the action takes its target from the shown kit.
    static bool isKitCommand(const QString& action);
    // Where a kit command goes in a kit; Target::None where it does nothing.
    static Forward forwardForAction(const QString& action, int kit);

    // Runs a menu command of the main window controller.
    void performAction(const QString& action, QObject* sender);
    // Whether the command reaches anything in the shown kit: a kit command needs its target, a hub
    // command its server. The menus show no item that would do nothing.
    bool canPerform(const QString& action) const;

    MenuItemDecision validateMenuItem(const MenuItemInfo& item);
    void setValidationSource(IMenuValidationSource* source) { m_source = source; }
    MainMenuValidator& validator() { return m_validator; }

    // Delivers a forwarded command to a kit's controller; true when one took it.
    using KitCommandPerformer = std::function<bool(Target target, const QString& method, QObject* sender)>;
    void setKitCommandPerformer(KitCommandPerformer performer) { m_kitPerformer = std::move(performer); }
    // Whether a target exists now (its kit's controller was installed).
    using TargetTest = std::function<bool(Target target)>;
    void setTargetTest(TargetTest test) { m_targetTest = std::move(test); }
    // Shows a kit as the selector's click does (the hub's toggleFunctionKit).
    using KitSwitcher = std::function<void(int kit)>;
    void setKitSwitcher(KitSwitcher switcher) { m_kitSwitcher = std::move(switcher); }
    // Commands of the hub that other parts of the shell serve (preferences, scheduler, update check,
    // disk-image dialog): by selector.
    using HubCommand = std::function<void(QObject* sender)>;
    void setHubCommand(const QString& action, HubCommand command);
    // Opens a web or mail address; the desktop's handler unless replaced.
    using UrlOpener = std::function<bool(const QString& url)>;
    void setUrlOpener(UrlOpener opener) { m_urlOpener = std::move(opener); }
    // Tells the user an address that nothing opened (no browser, no mail program); unless
    // replaced, a box without a parent window.
    void setAddressShower(AddressNotice::Shower shower) { m_addressShower = std::move(shower); }

    // Addresses of the product site and of the feedback mail (from the bundle's Info.plist).
    static QString productSiteUrl();
    static QString feedbackUrl();

signals:
    // A command ran: the menus look at the state again.
    void actionPerformed(const QString& action);

private:
    bool performKitIndependent(const QString& action, QObject* sender);
    void openUrl(const QString& url, const QString& title);

    MainMenuValidator m_validator;
    IMenuValidationSource* m_source = nullptr;
    KitCommandPerformer m_kitPerformer;
    TargetTest m_targetTest;
    KitSwitcher m_kitSwitcher;
    QHash<QString, HubCommand> m_hubCommands;
    UrlOpener m_urlOpener;
    AddressNotice::Shower m_addressShower;
};
