#pragma once
// The four function kits of the main window, the tab identifiers of their panes and the rule that
// turns a stored kit number into the kit to show. The current kit itself is ICommon's
// (currentFunctionKit); the hub switches it (MainWndController::toggleFunctionKit).
#include <QString>
#include <QtGlobal>

#include <array>

enum FunctionKit : int {
    fkNone = 0,     // no kit asked for yet (g_CFK)
    fkBackup3 = 1,  // backup projects
    fkArchive = 2,  // archive projects
    fkClone = 3,    // clone projects
    fkSynchron = 4, // synchronisation projects
};

inline constexpr std::array<FunctionKit, 4> kFunctionKits{fkBackup3, fkArchive, fkClone, fkSynchron};

// Tab identifiers of the project list, content and status areas, one per kit.
inline constexpr const char* cnsTabBackup3 = "backup3";
inline constexpr const char* cnsTabArchive = "backup";
inline constexpr const char* cnsTabClone = "clone";
inline constexpr const char* cnsTabSynchron = "synchron";

// 2, 3 and 4 stay; every other value (0, 5, none) is kit 1.
constexpr FunctionKit functionKitFromValue(qint64 value)
{
    switch (value) {
    case fkArchive:
        return fkArchive;
    case fkClone:
        return fkClone;
    case fkSynchron:
        return fkSynchron;
    default:
        return fkBackup3;
    }
}

constexpr bool isFunctionKit(qint64 value) { return value >= fkBackup3 && value <= fkSynchron; }

// The kit's tab identifier; empty for a value that is no kit.
QString tabIdentifierForFunctionKit(qint64 kit);
// The kit of a tab identifier; fkNone for an unknown one.
FunctionKit functionKitForTabIdentifier(const QString& identifier);
