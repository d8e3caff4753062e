#pragma once
// The disk image that a location names when its path below the mount point is a sparse bundle: what
// the location and its menu titles ask of it. The disk-image class implements it; until that is
// installed as the factory of ILocation, LocationDiskImage answers from the location alone.
#include <QString>
#include <QtGlobal>

// Extension of the backup disk images.
inline constexpr const char* cnsDiskImageFileNameExtension = "sparsebundle";

class ILocationDiskImage {
public:
    virtual ~ILocationDiskImage();

    // The image's name: the last component of the location's path without extension.
    virtual QString name() const = 0;
    // The last component of the location's path.
    virtual QString fileName() const = 0;
    // Mount point of the attached image; null when it is not attached.
    virtual QString mountedContentPath() const = 0;
    bool isBDICurrentlyActivated() const { return !mountedContentPath().isEmpty(); }
    // File-system code of the attached image's volume, from the volume table; 0 when not attached.
    virtual qint32 mountedContentFS() const;
    virtual bool isEncrypted() const = 0;
    // The image's size limit in GB (10^9 bytes); 0 or less when none is set.
    virtual double getDISizeLimitInGB() const = 0;
    // File system for a new image.
    virtual void setFSType(qint32 fsType) = 0;
    virtual qint32 FSType() const = 0;

    // Attaches the image (an empty password for an unencrypted one): its mount point, or null with
    // the reason in *comment when it cannot. Unless the disk-image class answers, images cannot be
    // attached.
    virtual QString attachDIWithPasswordComment(const QString& password, QString* comment);
    // Detaches the attached image, waiting until it is gone when asked; 0 on success, else an error
    // code. Unless the disk-image class answers, -1.
    virtual qint32 detachDIWithWaiting(bool wait);
};
