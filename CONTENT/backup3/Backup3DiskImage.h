#pragma once
// A backup project's disk image: the project's side of the image (IBackup3DiskImage) answered by a
// disk image in backup mode (IDiskImage) that serves the project. installFactory() makes every
// project's image one of these.
#include "IBackup3DiskImage.h"
#include "IDiskImage.h"

#include <memory>

class Backup3DiskImage : public IBackup3DiskImage {
public:
    // Null unless the disk image could be made (a stored dictionary must be a dictionary).
    static std::shared_ptr<Backup3DiskImage> createWithBackup(IBackup3& project);
    static std::shared_ptr<Backup3DiskImage> createWithBackupDict(IBackup3& project, const QVariantMap& dict);
    // Makes every backup project's image one of these (at start-up).
    static void installFactory();

    explicit Backup3DiskImage(IDiskImage::Ptr image, const QVariantMap& storedDict = QVariantMap());

    QString mountedContentPath() const override;
    bool isEncrypted() const override;
    // The stored dictionary as read, with the image's own keys brought up to date: keys that the
    // image does not use go back unchanged.
    QVariantMap saveToDict() const override;

    bool activateForWrite(bool forWrite) override;
    bool deactivate() override;
    QString imagePathVerified(bool verify) const override;
    double sizeLimitInGB() const override { return _image->getDISizeLimitInGB(); }

    QString fileName() const override;
    QString ownImageName() const override { return _image->ownName(); }
    void setOwnImageName(const QString& name) override { _image->setOwnName(name); }
    QString currentPassword() const override;
    qint32 detachDIWithWaiting(bool waiting) override;
    bool changeDIMaxSizeWithPasswordSizeInGBComment(const QString& password, double sizeInGB,
                                                    QString* comment) override;
    QString attachDIWithPasswordComment(const QString& password, QString* comment) override;
    bool getDISizeLimitsWithPasswordMinInGBCurInGBMaxInGBComment(const QString& password, double* minInGB,
                                                                 double* curInGB, double* maxInGB,
                                                                 QString* comment) override;

    const IDiskImage::Ptr& image() const { return _image; }

private:
    IDiskImage::Ptr _image;
    QVariantMap _storedDict;
};
