#pragma once
// The volume-information record of a mounted volume, as the volume mounter reads it from a mount
// point and as a location takes it over.
#include <QString>
#include <QtGlobal>

struct VMVolumeInfoRec {
    QString displayName;
    QString mountPoint;
    bool Writable = false;
    bool Removable = false;
    bool Unmountable = false;
    qint64 TotalMB = 0; // MB of 1,000,000 bytes
    qint64 FreeMB = 0;  // space available to the user
    QString URL;        // share URL, or the file URL of the mount point
    bool DirectAccess = false;
    bool Local = false;
};
