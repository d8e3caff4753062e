/*
 * Decides for one menu item at a time whether it is enabled, hidden or retitled. validateMenuItem
 * first has validationState gather the kit's state from the source, which also refreshes the ready
 * flags, and then picks a rule by action or tag. The flags live in the object between calls, so
 * for kit 4 the result depends on the order in which a menu's items are validated. Items under
 * another parent menu skip the gathering and get the default state.
 */
#include "MainMenuValidator.h"

#include "QVFormat.h"


namespace {

// The match is exact, including case and the closing colon.
bool isOneOf(const QString& action, std::initializer_list<const char*> actions)
{
    for (const char* one : actions)
        if (action == QLatin1String(one))
            return true;
    return false;
}

} // namespace

QString MainMenuValidator::startTitle(int kit)
{
    switch (kit) {
    case 1:
    case 2:
        return QVLocalized("Start Backup");
    case 3:
        return QVLocalized("Start Cloning");
    case 4:
        return QVLocalized("Start Synchronize");
    // The empty title tells validateMenuItem to leave the item's title alone.
    default:
        return QString();
    }
}

QString MainMenuValidator::stopTitle(int kit)
{
    switch (kit) {
    case 1:
    case 2:
        return QVLocalized("Stop Backup");
    case 3:
        return QVLocalized("Stop Cloning");
    case 4:
        return QVLocalized("Stop Synchronize");
    default:
        return QString();
    }
}

MenuValidationState MainMenuValidator::validationState(const MenuItemInfo& item, IMenuValidationSource& source)
{
    // The defaults are kit 0 and no projects, so an item that returns early counts as not editable
    // and leaves the ready flags as they were. An item without a parent, as in a context menu,
    // goes on.
    MenuValidationState state;
    // Items of the other menus do not depend on the shown kit.
    if (item.hasParentItem && item.parentTitle != QLatin1String(kProcessMenuTitle))
        return state;

    state.kit = source.currentFunctionKit();
    // A kit outside 1 to 4 is treated as kit 1.
    if (state.kit < 1 || state.kit > 4)
        state.kit = 1;
    state.noProjects = !source.hasProjects(state.kit);
    // The source is asked about the current project only when the kit has projects.
    state.busy = !state.noProjects && source.isCurrentProjectBusy(state.kit);
    state.detailedContentSheet = source.isDetailedContentSheetAttached();
    // The sheet is looked up first because the row count depends on whether it is attached.
    state.selectedRows = source.selectedRowCount(state.kit, state.detailedContentSheet) > 0;
    if (!state.noProjects) {
        // Kit 4 works its answer out only for the head of a menu; elsewhere sources count as present.
        if (state.kit != 4 || item.indexInMenu == 0)
            state.noSources = source.hasNoSources(state.kit);
        // Kits 3 and 4 keep hasHistory false.
        if (state.kit == 1 || state.kit == 2)
            state.hasHistory = source.hasHistory(state.kit);
    }
    workOutReadyFlags(item, state.kit, source);
    return state;
}

void MainMenuValidator::workOutReadyFlags(const MenuItemInfo& item, int kit, IMenuValidationSource& source)
{
    switch (kit) {
    case 1:
    case 2:
        // m_readyStopProcess is left alone here and for kit 4; its one reader in validateMenuItem
        // tests for kit 3 first.
        m_readyProcess = source.kitReadyProcess(kit);
        // Both user flags must be cleared, since the rules that read them do not check the kit and
        // would otherwise show the clone kit's last answer.
        m_readyProcessUserASR = false;
        m_readyProcessUserRSYNC = false;
        break;
    case 3: {
        const IMenuValidationSource::CloneReadyFlags flags = source.cloneReadyFlags();
        m_readyProcess = flags.readyProcess;
        m_readyStopProcess = flags.readyStopProcess;
        m_readyProcessUserASR = flags.readyProcessUserASR;
        m_readyProcessUserRSYNC = flags.readyProcessUserRSYNC;
        break;
    }
    case 4:
        // The analysis runs for one item per menu: the head of a menu bar menu, or the second item of
        // a context menu (whose head names the project).
        if ((item.hasParentItem && item.indexInMenu == 0) || (!item.hasParentItem && item.indexInMenu == 1))
            m_readyProcess = source.syncReadyProcessAfterAnalysis();
        // Unlike readyProcess, these are cleared for every item. An item at index 3 of the menu
        // bar's menu therefore reuses the readyProcess worked out at index 0, which has to be
        // validated before it.
        m_readyProcessUserASR = false;
        m_readyProcessUserRSYNC = false;
        break;
    default:
        break;
    }
}

MenuItemDecision MainMenuValidator::validateMenuItem(const MenuItemInfo& item, IMenuValidationSource& source)
{
    // Has to run before the rules below, because it refreshes the ready flags they read.
    const MenuValidationState s = validationState(item, source);
    const bool editable = !s.busy && !s.noProjects;
    const bool kit1or2 = s.kit == 1 || s.kit == 2;
    const QString& action = item.action;

    MenuItemDecision decision;
    decision.hideTag754Item = s.busy || s.noProjects;

    // An action that no rule names stays enabled.
    bool enabled = true;
    if (isOneOf(action, {"showWellcomeWindow:", "performClose:"})) {
        enabled = false;
    } else if (action == QLatin1String("menuAddProject:")) {
        // Tested before the tag rule, so adding works without a project and during a run.
        enabled = true;
    } else if (item.tag == kProjectItemTag
               || isOneOf(action, {"menuDuplicateProject:", "menuDeleteProject:", "menuColorLabelSelect:",
                                   "menuProjectProperties:"})) {
        enabled = editable;
    } else if (isOneOf(action, {"menuChooseFirstFolder:", "menuChooseSecondFolder:"})) {
        enabled = s.kit == 4 && editable;
    } else if (action == QLatin1String("menuSaveProject:")) {
        enabled = s.kit == 2 && editable;
    } else if (action == QLatin1String("menuLoadProject:")) {
        // Loading does not need an existing project, so noProjects is not tested.
        enabled = s.kit == 2 && !s.busy;
    } else if (action == QLatin1String("menuAddProjectContentFile:")) {
        enabled = kit1or2 && editable && !s.detailedContentSheet;
    } else if (action == QLatin1String("menuDeleleProjectContentFile:")) {
        enabled = kit1or2 && editable && s.selectedRows && !s.detailedContentSheet;
    } else if (action == QLatin1String("menuShowDetailedContent:")) {
        enabled = s.kit == 2 && editable && !s.noSources && !s.detailedContentSheet;
    } else if (action == QLatin1String("menuShowInFinder:")) {
        enabled = kit1or2 && editable && s.selectedRows;
    } else if (isOneOf(action, {"menuSetCheckToAllSelected:", "menuSetUncheckToAllSelected:"})) {
        // Every kit has a tree to check in: the backup sources, the archive content, the clone
        // source, the analysis of a synchronisation.
        enabled = editable && s.selectedRows;
    } else if (isOneOf(action, {"menuSetCheckToAll:", "menuSetUncheckToAll:"})) {
        // Kits 1 and 2 go by their sources, the others by the content tree. With kit 0 editable is
        // false, so the tree is never asked about.
        enabled = editable && (kit1or2 ? !s.noSources : !source.isContentTreeEmpty(s.kit));
    } else if (action == QLatin1String("toggleLog:")) {
        enabled = true;
        decision.title = source.isLogWindowVisible() ? QVLocalized("Hide Log") : QVLocalized("Show Log");
    } else if (action == QLatin1String("showPreferences:")) {
        enabled = true;
        decision.title = QVLocalized("Preferences...");
    } else if (action == QLatin1String("menuProcessProject:")) {
        // A busy kit 3 project gets "Stop Cloning", an idle one "Start Cloning". Kit 0 gives an
        // empty title and the item keeps its own.
        const QString title = s.busy ? stopTitle(s.kit) : startTitle(s.kit);
        if (!title.isEmpty())
            decision.title = title;
        // The clone kit has separate flags for starting and stopping, and either one enables the
        // item. The other kits use one flag for both and also need a project.
        if (s.kit == 3)
            enabled = m_readyProcess || m_readyStopProcess;
        else
            enabled = !s.noProjects && m_readyProcess;
    } else if (action == QLatin1String("menuProcessProject2:")) {
        enabled = m_readyProcessUserASR;
    } else if (action == QLatin1String("menuProcessProject3:")) {
        enabled = m_readyProcessUserRSYNC;
    } else if (action == QLatin1String("menuAnalyze:")) {
        // For kit 4 noSources is worked out at index 0 alone; further down it stays false and does
        // not disable the item.
        enabled = s.kit == 4 && !s.noProjects && !s.noSources && !s.busy;
    } else if (action == QLatin1String("menuRestoreProject:")) {
        enabled = kit1or2 && !s.noProjects && s.hasHistory && !s.busy;
    } else if (action == QLatin1String("menuRestoreExternal:")) {
        // Neither a run nor a lack of projects matters here.
        enabled = s.kit == 1;
    } else if (action == QLatin1String("menuSuspendStartSchedule:")) {
        enabled = true;
        decision.title = source.suspendSchedulerTitle();
    }

    decision.enabled = enabled;
    // Below this version hidden stays unset, which leaves the item's visibility undecided. From
    // 101000 on, a disabled item gets hidden = true and an enabled one false.
    if (source.systemVersion() >= kHideDisabledFromVersion)
        decision.hidden = !enabled;
    return decision;
}
