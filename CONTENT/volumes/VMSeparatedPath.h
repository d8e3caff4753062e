#pragma once
// A local path split at the root of the volume that holds it.
#include <QString>

struct VMSeparatedPath {
    QString mountPoint;      // root of the volume
    QString displayName;     // display name of the path itself
    QString pathFromMountPoint; // relative path below the root; empty for the root itself
};
