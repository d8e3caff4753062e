#pragma once
// Named flags of the process cards. A flag is one bit of one card sector, or 0 for the member that
// stands for an empty sector. The flags below are created once, in table order, while the program
// starts (before main), live until it ends, and are never owned by a card. Code refers to them
// through the constant pointers named after them and compares them by value and sector, never by
// name. Being created during static initialisation, they must not be used from another file's
// static initialiser.
#include <QtGlobal>

// The eight independent sectors of a card, numbered as the card stores them.
enum class ProcessCardSector : qint32 {
    state = 0,
    phase = 1,
    reason = 2,
    error = 3,
    warning = 4,
    task = 5,
    analytic = 6,
    ready = 7,
};

inline constexpr int kProcessCardSectorCount = 8;

class ProcessCardFlag {
public:
    // Room of the flag table.
    static constexpr int kTableRoom = 200;

    // Stores the three fields and appends the flag at the next free place of the flag table.
    // Once the table is full the flag is left out of it (and a warning is logged). The name is not
    // copied: it must live as long as the flag (a string literal).
    ProcessCardFlag(qint64 value, ProcessCardSector sector, const char* name);
    Q_DISABLE_COPY_MOVE(ProcessCardFlag)

    qint64 value() const { return m_value; }
    ProcessCardSector sector() const { return m_sector; }
    const char* name() const { return m_name; }

    // Flags are alike when value and sector are; the name plays no part.
    bool operator==(const ProcessCardFlag& other) const
    {
        return m_value == other.m_value && m_sector == other.m_sector;
    }

private:
    const qint64 m_value;
    const ProcessCardSector m_sector;
    const char* const m_name;
};

// The flag table, read-only: registered flags in registration order, then null pointers.
extern const ProcessCardFlag* const (&g_ProcessCardFlagArray)[ProcessCardFlag::kTableRoom];
extern const qint32& g_ProcessCardFlagCount;

// The 61 flags, in table order.
extern const ProcessCardFlag* const stateEmpty;
extern const ProcessCardFlag* const stateRunning;
extern const ProcessCardFlag* const stateFinished;

extern const ProcessCardFlag* const taskClear;
extern const ProcessCardFlag* const TC_SYS_RSYNC;
extern const ProcessCardFlag* const TC_SYS_APFSPREP_RSYNC;
extern const ProcessCardFlag* const TC_SYS2_DATA_RSYNC;
extern const ProcessCardFlag* const TC_SYS2_FULL_ASR;
extern const ProcessCardFlag* const TC_NOSYS_RSYNC;
// Shares bit 32 with taskRestore: the first is set only by synchronisation analyses, the second
// only by archive restores, so the two never meet on one card.
extern const ProcessCardFlag* const TC_RSYNC_ANALYZE;
extern const ProcessCardFlag* const taskRestore;
extern const ProcessCardFlag* const taskSplit;
extern const ProcessCardFlag* const taskEncrypt;
extern const ProcessCardFlag* const taskAnalyze;
extern const ProcessCardFlag* const taskSnapshots;

extern const ProcessCardFlag* const phaseClear;
extern const ProcessCardFlag* const phasePreparing;
extern const ProcessCardFlag* const phaseStarting;
extern const ProcessCardFlag* const phaseWorking;
extern const ProcessCardFlag* const phaseFinishing;
extern const ProcessCardFlag* const phaseStarted;

extern const ProcessCardFlag* const reasonClear;
extern const ProcessCardFlag* const reasonStartingByScheduler;
extern const ProcessCardFlag* const reasonStartingByUser;
extern const ProcessCardFlag* const reasonTerminatedByUser;
extern const ProcessCardFlag* const reasonTerminatedBySleep;
extern const ProcessCardFlag* const reasonTerminatedByErrors;
extern const ProcessCardFlag* const reasonCompleted;
extern const ProcessCardFlag* const reasonTerminatedByUnknownReason;
extern const ProcessCardFlag* const reasonStartingError;

extern const ProcessCardFlag* const errorClear;
extern const ProcessCardFlag* const errorAuthorization;
extern const ProcessCardFlag* const errorToolStart;
extern const ProcessCardFlag* const errorRuntime;

extern const ProcessCardFlag* const warningClear;
extern const ProcessCardFlag* const warningRuntime;

extern const ProcessCardFlag* const analyticClear;
extern const ProcessCardFlag* const analyticDoubleVolumeBootableClone;
extern const ProcessCardFlag* const analyticBootableClone;
extern const ProcessCardFlag* const analyticUnmountNotReasonForTermination;
extern const ProcessCardFlag* const analyticASROnlyClone;
extern const ProcessCardFlag* const analyticRSYNCOnlyClone;
extern const ProcessCardFlag* const analyticSURClone;
extern const ProcessCardFlag* const analyticNoSupportClone;
extern const ProcessCardFlag* const DC_SYS_RSYNC;
extern const ProcessCardFlag* const DC_SYS_APFSPREP_RSYNC;
extern const ProcessCardFlag* const DC_SYS2_DATA_RSYNC;
extern const ProcessCardFlag* const DC_SYS2_FULL_ASR;
extern const ProcessCardFlag* const DC_NOSYS_RSYNC;

extern const ProcessCardFlag* const readyClear;
extern const ProcessCardFlag* const readyProcess;
extern const ProcessCardFlag* const readyProcessUserASR;
extern const ProcessCardFlag* const readyProcessUserRSYNC;
extern const ProcessCardFlag* const readyAll;
extern const ProcessCardFlag* const readyLoadContent;
extern const ProcessCardFlag* const readyAnalyze;
extern const ProcessCardFlag* const readyParamChange;
extern const ProcessCardFlag* const readyStopProcess;
extern const ProcessCardFlag* const readyMountDiskImages;
extern const ProcessCardFlag* const readyMountVolumes;
extern const ProcessCardFlag* const readyStopAnalyze;
