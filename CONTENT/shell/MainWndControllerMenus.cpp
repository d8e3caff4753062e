/*
 * Routes menu actions, given as selector strings, to functions installed from outside, and tells
 * whether an action would reach anything. performAction looks first in the table of kit commands,
 * where the shown kit picks the target, then among the inert, hub and built-in commands, and last
 * in the table of fixed targets. canPerform answers from the same tables but runs nothing, and it
 * keeps its own list of built-in names, so a new built-in action has to be entered in both places.
 * Forwarded commands are dropped when no performer is installed.
 */
#include "MainWndControllerMenus.h"

#include "ICommon.h"
#include "ILogDrawerController.h"
#include "IMenuValidationSource.h"
#include "QVFormat.h"
#include "QVHelpBook.h"
#include "QVLog.h"

#include "platform/Bundle.h"

#include <QHash>

namespace {

using Target = MainWndControllerMenus::Target;

// The action is compared character for character, colon included, so its spelling here must be the
// one the menus send, odd or not.
struct KitRow {
    const char* action;
    // Target and method in kits 1 to 4; a null method does nothing.
    struct Cell {
        // Target::None and a null method go together: forwardForAction tests the method,
        // performAction the target.
        Target target;
        const char* method;
    } kits[4];
};

constexpr Target B = Target::BackupController;
constexpr Target H = Target::Hub;
constexpr Target S = Target::SynchronizeController;
constexpr Target C = Target::SynchronContainer;
constexpr Target O = Target::Coordinator;
constexpr Target T = Target::ContentController;
constexpr Target N = Target::None;

// Where each kit command goes, by kit.
const KitRow kKitRows[] = {
    {"menuAddProject:", {{B, "actAddProject:"}, {H, "actAddProject:"}, {S, "actAddProject:"}, {S, "actAddProject:"}}},
    {"menuDuplicateProject:",
     {{B, "actDuplicateProject:"}, {H, "actDuplicateProject:"}, {S, "actDuplicateProject:"}, {S, "actDuplicateProject:"}}},
    {"menuDeleteProject:",
     {{B, "actDeleteCurrentProject:"}, {H, "actDeleteProject:"}, {S, "actDeleteProject:"}, {S, "actDeleteProject:"}}},
    {"menuProjectProperties:",
     {{B, "actShowProjectProperties:"},
      {H, "actShowProjectProperties:"},
      {S, "actShowProjectProperties:"},
      {S, "actShowProjectProperties:"}}},
    {"menuColorLabelSelect:",
     {{B, "actSetProjectColorLabel:"},
      {H, "actSetProjectColorLabel:"},
      {S, "actSetProjectColorLabel:"},
      {S, "actSetProjectColorLabel:"}}},
    {"menuSaveProject:", {{N, nullptr}, {H, "actSaveCurrentBackupToFile:"}, {N, nullptr}, {N, nullptr}}},
    {"menuLoadProject:", {{N, nullptr}, {H, "openBackupFromFile"}, {N, nullptr}, {N, nullptr}}},
    {"menuProcessProject:",
     {{B, "mainButtonClickedOn:"}, {O, "mainButtonClickedOn:"}, {S, "mainButtonClickedOn:"}, {S, "mainButtonClickedOn:"}}},
    {"menuProcessProject2:", {{N, nullptr}, {N, nullptr}, {C, "processCurrentProjectCloneASR"}, {N, nullptr}}},
    {"menuProcessProject3:", {{N, nullptr}, {N, nullptr}, {C, "processCurrentProjectCloneRSYNC"}, {N, nullptr}}},
    {"menuRestoreProject:", {{B, "actRestoreProject:"}, {H, "actRestoreProject:"}, {N, nullptr}, {N, nullptr}}},
    {"menuRestoreExternal:", {{B, "actRestoreExternal:"}, {N, nullptr}, {N, nullptr}, {N, nullptr}}},
    {"menuAddProjectContentFile:", {{B, "actAddContentMenuItem:"}, {H, "actAddContentFile:"}, {N, nullptr}, {N, nullptr}}},
    {"menuDeleleProjectContentFile:",
     {{B, "actDeleteContentMenuItem:"}, {H, "actDeleteContentFile:"}, {N, nullptr}, {N, nullptr}}},
    {"menuSetCheckToAllSelected:",
     {{B, "checkAllSelected"}, {T, "checkAllSelected"}, {S, "actCloneCheckAllSelected:"}, {S, "actSyncCheckAllSelected:"}}},
    {"menuSetUncheckToAllSelected:",
     {{B, "uncheckAllSelected"}, {T, "uncheckAllSelected"}, {S, "actCloneUncheckAllSelected:"}, {S, "actSyncUncheckAllSelected:"}}},
    {"menuSetCheckToAll:", {{B, "checkAll"}, {T, "checkAll"}, {S, "actCloneCheckAll:"}, {S, "actSyncCheckAll:"}}},
    {"menuSetUncheckToAll:", {{B, "uncheckAll"}, {T, "uncheckAll"}, {S, "actCloneUncheckAll:"}, {S, "actSyncUncheckAll:"}}},
    {"menuShowDetailedContent:", {{N, nullptr}, {H, "actShowDatailedContent:"}, {N, nullptr}, {N, nullptr}}},
    {"menuAnalyze:", {{N, nullptr}, {N, nullptr}, {N, nullptr}, {S, "actSynchAnalyze:"}}},
    {"menuShowInFinder:",
     {{B, "actRevealInFinderItem:"}, {H, "actRevealInFinder:"}, {S, "actCloneShowInFinder:"}, {S, "actSyncShowInFinder:"}}},
    {"menuChooseFirstFolder:", {{N, nullptr}, {N, nullptr}, {N, nullptr}, {S, "actChooseFirstFolder:"}}},
    {"menuChooseSecondFolder:", {{N, nullptr}, {N, nullptr}, {N, nullptr}, {S, "actChooseSecondFolder:"}}},
};

// Null means the action is not a kit command. Otherwise the row belongs to the constant table and
// stays valid for the whole run.
const KitRow* kitRow(const QString& action)
{
    for (const KitRow& row : kKitRows)
        if (action == QLatin1String(row.action))
            return &row;
    return nullptr;
}

// Commands that go to one target whatever the kit.
struct FixedRow {
    const char* action;
    Target target;
    const char* method;
};

// Different actions may share a method: startSynchronize: and startClone: both arrive as
// toggleCurrentProjectProcessState. The performer gets target, method and sender, not the action,
// so it cannot tell the two apart by name.
const FixedRow kFixedRows[] = {
    {"menuCloneStatusDataPrint:", S, "cloneStatusDataPrint"},
    {"buildBackup:", Target::ArchiveTableController, "buildBackup:"},
    {"stopAll:", Target::ArchiveTableController, "stopAll:"},
    {"restoreFromBackupToOriginal:", Target::ArchiveTableController, "restoreFromBackupToOriginal:"},
    {"restoreFromBackupToFolder:", Target::ArchiveTableController, "restoreFromBackupToFolder:"},
    {"startBackup:", O, "startBackup:"},
    {"startSynchronize:", S, "toggleCurrentProjectProcessState"},
    {"startClone:", S, "toggleCurrentProjectProcessState"},
    {"actShowSynchronProperties:", S, "showSynchronProperties:"},
    {"actShowCloningProperties:", S, "showSynchronProperties:"},
    {"actChooseSynchronFirstFolder:", S, "actChooseFirstFolder:"},
    {"actChooseSynchronSecondFolder:", S, "actChooseSecondFolder:"},
    {"selectPrevBackup:", O, "prevBackup"},
    {"selectNextackup:", O, "nextBackup"},
};

// Commands that do nothing.
constexpr const char* kInertActions[] = {"showWellcomeWindow:", "performClose:", "keyDwon:", "changeColor:",
                                         "addFiles:"};

} // namespace

MainWndControllerMenus::MainWndControllerMenus(QObject* parent)
    : QObject(parent)
{
}

MainWndControllerMenus* MainWndControllerMenus::shared()
{
    // Built on the first call, without a parent and never deleted here, so it stays usable until
    // the process ends.
    static MainWndControllerMenus* menus = new MainWndControllerMenus;
    return menus;
}

bool MainWndControllerMenus::isKitCommand(const QString& action) { return kitRow(action) != nullptr; }

MainWndControllerMenus::Forward MainWndControllerMenus::forwardForAction(const QString& action, int kit)
{
    const KitRow* row = kitRow(action);
    // The range test has to precede the lookup, since kits count from 1 and cells from 0. For
    // menuProcessProject: kit 2 reads kits[1] and gives the Coordinator with mainButtonClickedOn:,
    // while menuAnalyze: in kit 1 finds a null method and gives the empty Forward.
    if (!row || kit < 1 || kit > 4 || !row->kits[kit - 1].method)
        return {};
    return {row->kits[kit - 1].target, QString::fromLatin1(row->kits[kit - 1].method)};
}

void MainWndControllerMenus::setHubCommand(const QString& action, HubCommand command)
{
    // An empty function removes the entry instead of being stored. performKitIndependent calls
    // what it finds without a test and depends on this. A second command for the same action
    // replaces the first.
    if (command)
        m_hubCommands.insert(action, std::move(command));
    else
        m_hubCommands.remove(action);
}

MenuItemDecision MainWndControllerMenus::validateMenuItem(const MenuItemInfo& item)
{
    if (!m_source)
        return MenuItemDecision();
    return m_validator.validateMenuItem(item, *m_source);
}

void MainWndControllerMenus::performAction(const QString& action, QObject* sender)
{
    // A kit command is settled in this branch even if the shown kit has no use for it; it does not
    // fall through to the other tables.
    if (isKitCommand(action)) {
        const Forward forward = forwardForAction(action, ICommon::currentFunctionKit());
        if (forward.target != Target::None && m_kitPerformer)
            m_kitPerformer(forward.target, forward.method, sender);
    } else if (!performKitIndependent(action, sender)) {
        // Reached only when performKitIndependent did not claim the action, so a hub command
        // registered under one of these names takes precedence over the row.
        for (const FixedRow& row : kFixedRows) {
            if (action == QLatin1String(row.action)) {
                if (m_kitPerformer)
                    m_kitPerformer(row.target, QString::fromLatin1(row.method), sender);
                break;
            }
        }
    }
    // Sent for every action, including an unknown one or one that reached no target. Listeners may
    // refresh on it but must not take it as a sign of success.
    emit actionPerformed(action);
}

bool MainWndControllerMenus::canPerform(const QString& action) const
{
    // Both the performer and the target test must be installed. Without the test no forwarded
    // command counts as performable, although performAction would still pass it on.
    const auto targetExists = [this](Target target) {
        return target != Target::None && m_kitPerformer && m_targetTest && m_targetTest(target);
    };
    // Gives false for a cell without a method: menuAnalyze: in kit 3 yields Target::None, in kit 4
    // it depends on the synchronisation controller being there.
    if (isKitCommand(action))
        return targetExists(forwardForAction(action, ICommon::currentFunctionKit()).target);
    for (const FixedRow& row : kFixedRows)
        if (action == QLatin1String(row.action))
            return targetExists(row.target);
    // performKitIndependent accepts these names as handled, yet they have no effect, so here the
    // answer is no.
    for (const char* inert : kInertActions)
        if (action == QLatin1String(inert))
            return false;
    // Has to match the keys of kitSwitches and the three log actions in performKitIndependent. A
    // name added only there would end at the hub command lookup and usually be reported as not
    // performable.
    static const QStringList builtIn = {
        QStringLiteral("toggleBackupView:"), QStringLiteral("toggleArchiveView:"), QStringLiteral("toggleCloneView:"),
        QStringLiteral("toggleSynchronizeView:"), QStringLiteral("showBackuper:"), QStringLiteral("showCloner:"),
        QStringLiteral("showSynchronizer:"), QStringLiteral("toggleLog:"), QStringLiteral("showLog:"),
        QStringLiteral("clearLogWindow:")};
    if (builtIn.contains(action))
        return true;
    // Help and the two address commands depend on data that may be absent: a help page that is
    // found, or an address in the bundle.
    if (action == QLatin1String("showHelp:"))
        return !QVHelpBook::pagePath(QVHelpBook::indexAnchor()).isEmpty();
    if (action == QLatin1String("goToProductSite:"))
        return !productSiteUrl().isEmpty();
    if (action == QLatin1String("sendFeedback:"))
        return !feedbackUrl().isEmpty();
    return m_hubCommands.contains(action);
}

// True means the action is claimed, even if nothing visible happened, and ends the search. False
// sends performAction on to the fixed rows.
bool MainWndControllerMenus::performKitIndependent(const QString& action, QObject* sender)
{
    // Tested before the hub commands, so a command registered under an inert name would not run.
    for (const char* inert : kInertActions)
        if (action == QLatin1String(inert))
            return true;

    if (const auto command = m_hubCommands.constFind(action); command != m_hubCommands.constEnd()) {
        (*command)(sender);
        return true;
    }

    // Kits 1, 3 and 4 have two actions each, a toggle and a show form, which do the same here. Kit
    // 2 has only toggleArchiveView:.
    static const QHash<QString, int> kitSwitches = {
        {QStringLiteral("toggleBackupView:"), 1},   {QStringLiteral("toggleArchiveView:"), 2},
        {QStringLiteral("toggleCloneView:"), 3},    {QStringLiteral("toggleSynchronizeView:"), 4},
        {QStringLiteral("showBackuper:"), 1},       {QStringLiteral("showCloner:"), 3},
        {QStringLiteral("showSynchronizer:"), 4},
    };
    if (const auto kit = kitSwitches.constFind(action); kit != kitSwitches.constEnd()) {
        // Without a switcher the action still counts as handled, so it is not looked up among the
        // fixed rows.
        if (m_kitSwitcher)
            m_kitSwitcher(*kit);
        return true;
    }

    ILogDrawerController* log = ILogDrawerController::shared();
    if (action == QLatin1String("toggleLog:")) {
        log->toggleLogWindow();
        ICommon::saveMainPrefBoolValueForKey(true, QLatin1String(cnsShowLog));
    } else if (action == QLatin1String("showLog:")) {
        log->showWindow();
    } else if (action == QLatin1String("clearLogWindow:")) {
        log->clearView();
    } else if (action == QLatin1String("showHelp:")) {
        QVHelpBook::openAnchor(QVHelpBook::indexAnchor());
    } else if (action == QLatin1String("goToProductSite:")) {
        openUrl(productSiteUrl(), QVFormat(QVLocalized("%@ Web Site..."), QVAppName()));
    } else if (action == QLatin1String("sendFeedback:")) {
        openUrl(feedbackUrl(), QVLocalized("Send Feedback..."));
    } else {
        return false;
    }
    return true;
}

QString MainWndControllerMenus::productSiteUrl()
{
    // A key without text gives an empty string, and canPerform then reports the command as not
    // performable.
    return platform::Bundle::main().objectForInfoDictionaryKey(QStringLiteral("JQProductSiteURL")).toString();
}

QString MainWndControllerMenus::feedbackUrl()
{
    const platform::Bundle& bundle = platform::Bundle::main();
    const QString mail = bundle.objectForInfoDictionaryKey(QStringLiteral("JQFeedbackMailURL")).toString();
    // Without this test a missing address would still yield the version and a bracket, and
    // canPerform would take that for a usable address.
    if (mail.isEmpty())
        return QString();
    // The format supplies only the closing bracket, so the opening one has to come from the
    // bundle's value: one ending in "(" with version 12 ends in "(12)".
    return QVFormat("%@%@)", mail, bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion")).toString());
}

void MainWndControllerMenus::openUrl(const QString& url, const QString& title)
{
    // The opener and the shower are handed over as they are, even when unset, so the choice of a
    // default is left to AddressNotice.
    AddressNotice::openOrShow(url, title, nullptr, m_urlOpener, m_addressShower);
}
