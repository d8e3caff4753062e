#pragma once
// What menu validation asks of the application: the state of the shown kit's current project, its
// content view and the log window. The hub answers it from the kit controllers; tests answer it from
// a table. Every question is asked at most once per validated item, and only when that item needs it.
#include <QString>
#include <QtGlobal>

class IMenuValidationSource {
public:
    virtual ~IMenuValidationSource() = default;

    // The shown function kit: 1 backup, 2 archive, 3 clone, 4 synchronisation.
    virtual int currentFunctionKit() = 0;
    // The kit has at least one project.
    virtual bool hasProjects(int kit) = 0;
    // The kit's current project is running.
    virtual bool isCurrentProjectBusy(int kit) = 0;
    // The detailed-content sheet is attached to the main window.
    virtual bool isDetailedContentSheetAttached() = 0;
    // Rows selected in the kit's content view (kit 1 the backup file view, kit 2 the archive content
    // outline, or the detailed-content view while its sheet is attached, kit 3 the clone tree, kit 4
    // the analysis tree).
    virtual qint64 selectedRowCount(int kit, bool detailedContentSheet) = 0;
    // Kits 3 and 4: the file tree offers nothing to check (kit 3: the clone tree has no rows; kit 4:
    // the current project is not ready for the interface).
    virtual bool isContentTreeEmpty(int kit) = 0;
    // Kit 1: the current project has no source location; kit 2: the content outline is empty;
    // kits 3 and 4: the current project is not ready for the interface.
    virtual bool hasNoSources(int kit) = 0;
    // Kit 1: the current project has run before; kit 2: the current archive project has archives.
    virtual bool hasHistory(int kit) = 0;
    // Kits 1 and 2: the current project can be started or stopped from the menu.
    virtual bool kitReadyProcess(int kit) = 0;

    // The current clone project's ready flags (process card flags).
    struct CloneReadyFlags {
        bool readyProcess = false;
        bool readyStopProcess = false;
        bool readyProcessUserASR = false;
        bool readyProcessUserRSYNC = false;
    };
    virtual CloneReadyFlags cloneReadyFlags() = 0;
    // The current synchronisation project's readyProcess flag after its general-condition analysis.
    virtual bool syncReadyProcessAfterAnalysis() = 0;

    virtual bool isLogWindowVisible() = 0;
    // "Suspend Scheduler..." or "Resume Scheduler", by the scheduler state.
    virtual QString suspendSchedulerTitle() = 0;
    // The OS version code (major*10000+minor*100+patch).
    virtual qint64 systemVersion() = 0;
};
