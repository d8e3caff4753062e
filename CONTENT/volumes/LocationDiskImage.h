#pragma once
// A location's own disk image, known from the location alone: its names from the path, whether it
// is attached from the volume table, and its size limit from the bundle's "info.plist". It cannot be
// encrypted: a location attaches its image without a password.
#include "ILocationDiskImage.h"

class ILocation;

class LocationDiskImage : public ILocationDiskImage {
public:
    // The location owns the image and outlives it.
    explicit LocationDiskImage(const ILocation& location);

    QString name() const override;
    QString fileName() const override;
    QString mountedContentPath() const override;
    bool isEncrypted() const override { return false; }
    double getDISizeLimitInGB() const override;
    void setFSType(qint32 fsType) override { m_FSType = fsType; }
    qint32 FSType() const override { return m_FSType; }

    // The image bundle's path: the location's full path, unverified.
    QString imagePath() const;

private:
    const ILocation& m_location;
    qint32 m_FSType = 0;
};
