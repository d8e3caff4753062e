#pragma once
// What the snapshot checks need of a clone project: the mount points of its two locations (source
// first, target second). The clone project answers them from firstLocation and secondLocation.
#include <QString>

class ISnapshotProject {
public:
    virtual ~ISnapshotProject() = default;
    virtual QString firstLocationMountPoint() const = 0;
    virtual QString secondLocationMountPoint() const = 0;
};
