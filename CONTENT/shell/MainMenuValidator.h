#pragma once
// The menu validation of the main window controller, without a menu: for one item (its action, tag
// and place) and the application's state (IMenuValidationSource) it decides whether the item is
// enabled, whether it shows, and its title. The menu bar applies the decision to its actions.
//
// The ready flags are kept between calls: the clone kit reads all four every time, the
// synchronisation kit works out its readyProcess only for the item at the head of a menu, and the
// backup and archive kits answer their own (kitReadyProcess) rather than keep a flag that only the
// other kits work out.
#include "IMenuValidationSource.h"

#include <QString>

#include <optional>

// Where the item sits: the action's selector form ("menuAddProject:"), its tag, whether its menu
// hangs from a parent item (a menu of the menu bar) and that item's title, and its index in the menu.
struct MenuItemInfo {
    QString action;
    int tag = 0;
    bool hasParentItem = false;
    QString parentTitle;
    int indexInMenu = 0;
};

// The state worked out for one item. kit 0 is the fixed state of items outside the "Process" menu.
struct MenuValidationState {
    int kit = 0;
    bool noProjects = true;
    bool busy = false;
    bool detailedContentSheet = false;
    bool selectedRows = false;
    bool noSources = false;
    bool hasHistory = false;
};

struct MenuItemDecision {
    bool enabled = true;
    // Set when the item's visibility is decided (from OS 10.10 on: shown exactly when enabled).
    std::optional<bool> hidden;
    // Set when the item gets a new title.
    std::optional<QString> title;
    // The item of the same menu with tag 754 is hidden (the current project is busy or none exists).
    bool hideTag754Item = false;
};

class MainMenuValidator {
public:
    // The tag of the item that only shows while the current project can be edited.
    static constexpr int kProjectItemTag = 754;
    // The title of the menu whose items see the shown kit's state.
    static constexpr const char* kProcessMenuTitle = "Process";
    // From this OS version code on, items are hidden while disabled.
    static constexpr qint64 kHideDisabledFromVersion = 101000;

    MenuItemDecision validateMenuItem(const MenuItemInfo& item, IMenuValidationSource& source);
    MenuValidationState validationState(const MenuItemInfo& item, IMenuValidationSource& source);

    static QString startTitle(int kit);
    static QString stopTitle(int kit);

    bool readyProcess() const { return m_readyProcess; }
    bool readyStopProcess() const { return m_readyStopProcess; }
    bool readyProcessUserASR() const { return m_readyProcessUserASR; }
    bool readyProcessUserRSYNC() const { return m_readyProcessUserRSYNC; }

private:
    void workOutReadyFlags(const MenuItemInfo& item, int kit, IMenuValidationSource& source);

    bool m_readyProcess = false;
    bool m_readyStopProcess = false;
    bool m_readyProcessUserASR = false;
    bool m_readyProcessUserRSYNC = false;
};
