#pragma once
// Codes shared by every subsystem: the kind of job a tool runner serves, how a run ended, the rsync
// error kinds collected from tool output, and the targets of the status-and-log call.
#include <QtGlobal>

// The kind of job a tool runner serves; it travels with every block of tool output.
enum GeneralTaskCode : qint64 {
    GTC_UNKNOWN = 0,
    GTC_BACKUP = 1,
    GTC_RESTORE = 2,
    GTC_SYNHRONIZATION = 3,
    GTC_CLONING = 4,
    GTC_BOOTABLE_CLONING = 5,
    GTC_BACKUP3 = 6,
};

// How a run ended (bits, ORed together by the run controllers).
enum ProcessStatus : qint64 {
    wesClear = 0,
    wesWarnings = 1,
    wesErrors = 2,
    wesTerminateByUser = 4,
    wesBurnErrors = 8,
    wesFatalErrors = 16,
};

// rsync error kinds seen in a run's output (bits); one message line per bit at the end of the run.
enum ProcessErrorAccumulator : qint64 {
    peaClear = 0,
    peaSomeFilesVanished = 1,
    peaMKDIR = 2,
    peaMKSTEMP = 4,
    peaNoSpaceLeft = 8,
    peaErrorRsyncProtocol = 16,
    peaErrorFileIO = 32,
    peaInputOutputError = 64,
    peaSomeFilesNotTransferred = 128,
    peaWriteFailedOnPath = 256,
    peaNoTargetAvailable = 512,
    peaPermissionDenied = 1024,
    peaFSReadOnly = 2048,
    peaLinkHeldBack = 4096, // a link's target was refused by the file system that holds it
};

// Targets of sendTextInfo(text, type, target, sender). Not the message router's options.
constexpr quint8 tpStatus = 1;
constexpr quint8 tpLog = 2;
constexpr quint8 tpFullLog = 4;
constexpr quint8 tpTime = 8;
constexpr quint8 tpUtilOriginal = 16;
constexpr quint8 tpProcCodeString = 32;
constexpr quint8 tpSpace = 64;
constexpr quint8 tpMessage = 128;
constexpr quint32 tpShowNow = 256;
constexpr quint32 tpProjectName = 512;
constexpr quint32 tpStartShift = 1024;
constexpr quint32 tpSystem = 2048;
