#pragma once
// One entry of an archive project's archive list: where an archive was written and its file name.
#include <QString>

struct CBArchivePath {
    // The archive folder's path below its volume's mount point (for discs: the archive file's own
    // path below the project's destination folder).
    QString pathFromMountPoint;
    // URL text of the archive folder's volume.
    QString url;
    // The archive's file name; for a split archive with its "cnt" extension.
    QString name;
    // LocationDeviceType of the place it was written to; -1 unknown.
    qint32 deviceType = -1;

    bool operator==(const CBArchivePath&) const = default;
};
