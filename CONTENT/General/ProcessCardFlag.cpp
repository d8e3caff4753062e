/*
 * Defines the process card flags and the table that lists them. Each flag's constructor enters its
 * own address in the table, so running the definitions from top to bottom fills it before main.
 * The array and the counter stay private to this file; other code reads them through two const
 * references and reaches single flags through the global pointers. Nothing removes an entry, so a
 * registered flag has to live as long as the table is read.
 */
#include "ProcessCardFlag.h"

#include <QDebug>

namespace {
// Zero-initialised before any flag below is constructed.
const ProcessCardFlag* s_flagArray[ProcessCardFlag::kTableRoom] = {};
// Both the number of registered flags and the index of the next free place. Like the array, it has
// its value before any constructor runs, so no later initialisation can reset it after flags have
// registered.
qint32 s_flagCount = 0;
} // namespace

// Bound to the array itself, not to a copy, and const at both levels: readers see each
// registration but can change neither an entry nor the flag behind it.
const ProcessCardFlag* const (&g_ProcessCardFlagArray)[ProcessCardFlag::kTableRoom] = s_flagArray;
const qint32& g_ProcessCardFlagCount = s_flagCount;

ProcessCardFlag::ProcessCardFlag(qint64 value, ProcessCardSector sector, const char* name)
    : m_value(value)
    , m_sector(sector)
    , m_name(name)
{
    // Valid indexes run from 0 to 199: the 200th flag still fits at 199 and makes the count 200,
    // and the next one stops here. Such a flag keeps its value, sector and name and works in
    // comparisons; only a walk over the table misses it.
    if (s_flagCount >= kTableRoom) {
        qWarning("Process card flag table full, flag %s not registered", name ? name : "(null)");
        return;
    }
    // The old count is the index and the count grows afterwards: stateEmpty goes to 0,
    // stateFinished to 2 and taskClear to 3. The table keeps the address, which is why flags can
    // be neither copied nor moved.
    s_flagArray[s_flagCount++] = this;
}

// Every flag is defined here, in one file, so that the definition order below is the registration
// order (and the order of a card's text form).
#define MV_PROCESS_CARD_FLAG(global, sector, value, name)                                         \
    namespace {                                                                                    \
    const ProcessCardFlag global##Object(value, ProcessCardSector::sector, name);                  \
    }                                                                                              \
    const ProcessCardFlag* const global = &global##Object;

// Each line makes a file-local object and a global pointer to it. The pointer holds its address
// before the object's constructor has run, so a null check can't tell whether a flag is ready. A
// line inserted in the middle shifts the table index of every flag after it. Values repeat between
// sectors: phaseWorking and reasonTerminatedByUser are both 4 and differ only by sector.
// TC_RSYNC_ANALYZE and taskRestore share value and sector, so operator== finds them equal although
// they are two table entries with different names.
MV_PROCESS_CARD_FLAG(stateEmpty, state, 0, "Empty")
MV_PROCESS_CARD_FLAG(stateRunning, state, 1, "Running")
MV_PROCESS_CARD_FLAG(stateFinished, state, 2, "Finished")

MV_PROCESS_CARD_FLAG(taskClear, task, 0, "Clear")
MV_PROCESS_CARD_FLAG(TC_SYS_RSYNC, task, 1, "TC_SYS_RSYNC")
MV_PROCESS_CARD_FLAG(TC_SYS_APFSPREP_RSYNC, task, 2, "TC_SYS_APFSPREP_RSYNC")
MV_PROCESS_CARD_FLAG(TC_SYS2_DATA_RSYNC, task, 4, "TC_SYS2_DATA_RSYNC")
MV_PROCESS_CARD_FLAG(TC_SYS2_FULL_ASR, task, 8, "TC_SYS2_FULL_ASR")
MV_PROCESS_CARD_FLAG(TC_NOSYS_RSYNC, task, 16, "TC_NOSYS_RSYNC")
MV_PROCESS_CARD_FLAG(TC_RSYNC_ANALYZE, task, 32, "TC_RSYNC_ANALYZE")
MV_PROCESS_CARD_FLAG(taskRestore, task, 32, "Restore")
MV_PROCESS_CARD_FLAG(taskSplit, task, 64, "Split")
MV_PROCESS_CARD_FLAG(taskEncrypt, task, 128, "Encrypt")
MV_PROCESS_CARD_FLAG(taskAnalyze, task, 256, "Analyze")
MV_PROCESS_CARD_FLAG(taskSnapshots, task, 512, "Snapshots")

MV_PROCESS_CARD_FLAG(phaseClear, phase, 0, "Clear")
MV_PROCESS_CARD_FLAG(phasePreparing, phase, 1, "Preparing")
MV_PROCESS_CARD_FLAG(phaseStarting, phase, 2, "Starting")
MV_PROCESS_CARD_FLAG(phaseWorking, phase, 4, "Working")
MV_PROCESS_CARD_FLAG(phaseFinishing, phase, 8, "Finishing")
MV_PROCESS_CARD_FLAG(phaseStarted, phase, 16, "Started")

MV_PROCESS_CARD_FLAG(reasonClear, reason, 0, "Clear")
MV_PROCESS_CARD_FLAG(reasonStartingByScheduler, reason, 1, "StartingByScheduler")
MV_PROCESS_CARD_FLAG(reasonStartingByUser, reason, 2, "StartingByUser")
MV_PROCESS_CARD_FLAG(reasonTerminatedByUser, reason, 4, "TerminatedByUser")
MV_PROCESS_CARD_FLAG(reasonTerminatedBySleep, reason, 8, "TerminatedBySleep")
MV_PROCESS_CARD_FLAG(reasonTerminatedByErrors, reason, 16, "TerminatedByErrors")
MV_PROCESS_CARD_FLAG(reasonCompleted, reason, 32, "Completed")
MV_PROCESS_CARD_FLAG(reasonTerminatedByUnknownReason, reason, 64, "TerminatedByUnknownReason")
MV_PROCESS_CARD_FLAG(reasonStartingError, reason, 128, "StartingError")

MV_PROCESS_CARD_FLAG(errorClear, error, 0, "Clear")
MV_PROCESS_CARD_FLAG(errorAuthorization, error, 1, "Authorization")
MV_PROCESS_CARD_FLAG(errorToolStart, error, 2, "ToolStart")
MV_PROCESS_CARD_FLAG(errorRuntime, error, 4, "Runtime")

MV_PROCESS_CARD_FLAG(warningClear, warning, 0, "Clear")
MV_PROCESS_CARD_FLAG(warningRuntime, warning, 8, "RuntimeWarnings")

MV_PROCESS_CARD_FLAG(analyticClear, analytic, 0, "Clear")
MV_PROCESS_CARD_FLAG(analyticDoubleVolumeBootableClone, analytic, 1, "DoubleVolumeBootableClone")
MV_PROCESS_CARD_FLAG(analyticBootableClone, analytic, 2, "BootableClone")
MV_PROCESS_CARD_FLAG(analyticUnmountNotReasonForTermination, analytic, 4,
                     "UnmountNotReasonForTermination")
MV_PROCESS_CARD_FLAG(analyticASROnlyClone, analytic, 8, "ASROnlyClone")
MV_PROCESS_CARD_FLAG(analyticRSYNCOnlyClone, analytic, 16, "RSYNCOnlyClone")
MV_PROCESS_CARD_FLAG(analyticSURClone, analytic, 32, "SURClone")
MV_PROCESS_CARD_FLAG(analyticNoSupportClone, analytic, 64, "NoSupportClone")
MV_PROCESS_CARD_FLAG(DC_SYS_RSYNC, analytic, 256, "DC_SYS_RSYNC")
MV_PROCESS_CARD_FLAG(DC_SYS_APFSPREP_RSYNC, analytic, 512, "DC_SYS_APFSPREP_RSYNC")
MV_PROCESS_CARD_FLAG(DC_SYS2_DATA_RSYNC, analytic, 1024, "DC_SYS2_DATA_RSYNC")
MV_PROCESS_CARD_FLAG(DC_SYS2_FULL_ASR, analytic, 2048, "DC_SYS2_FULL_ASR")
MV_PROCESS_CARD_FLAG(DC_NOSYS_RSYNC, analytic, 4096, "DC_NOSYS_RSYNC")

MV_PROCESS_CARD_FLAG(readyClear, ready, 0, "Clear")
MV_PROCESS_CARD_FLAG(readyProcess, ready, 1, "Process")
MV_PROCESS_CARD_FLAG(readyProcessUserASR, ready, 2, "ProcessUserASR")
MV_PROCESS_CARD_FLAG(readyProcessUserRSYNC, ready, 4, "ProcessUserRSYNC")
MV_PROCESS_CARD_FLAG(readyAll, ready, 8, "All")
MV_PROCESS_CARD_FLAG(readyLoadContent, ready, 16, "LoadContent")
MV_PROCESS_CARD_FLAG(readyAnalyze, ready, 32, "Analyze")
MV_PROCESS_CARD_FLAG(readyParamChange, ready, 64, "ParamChange")
MV_PROCESS_CARD_FLAG(readyStopProcess, ready, 128, "StopProcess")
MV_PROCESS_CARD_FLAG(readyMountDiskImages, ready, 256, "MountDiskImages")
MV_PROCESS_CARD_FLAG(readyMountVolumes, ready, 512, "MountVolumes")
MV_PROCESS_CARD_FLAG(readyStopAnalyze, ready, 1024, "StopAnalyze")

#undef MV_PROCESS_CARD_FLAG
