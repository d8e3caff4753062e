#pragma once
// The system version installed on a volume, as the volume table and locations keep it.
#include <QtGlobal>

struct SysVersionRecord {
    qint64 version = 0;    // major*10000 + minor*100 + patch; 0 when the volume holds no system
    qint64 sysUpdate = 0;  // system update number
    qint64 softUpdate = 0; // security-data update number

    friend bool operator==(const SysVersionRecord&, const SysVersionRecord&) = default;
};
