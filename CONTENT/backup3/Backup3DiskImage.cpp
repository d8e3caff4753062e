/*
 * Adapts an IDiskImage to the IBackup3DiskImage interface, so that a project can use a disk image
 * without knowing its class. installFactory registers the creating function, and from then on most
 * calls go straight to the wrapped image. Two methods add something: mountedContentPath bridges
 * the moment after an attach, and saveToDict starts from the dictionary the image was created
 * from.
 */
#include "Backup3DiskImage.h"

#include "MountPoints.h"

#include "IBackup3.h"

std::shared_ptr<Backup3DiskImage> Backup3DiskImage::createWithBackup(IBackup3& project)
{
    IDiskImage::Ptr image = IDiskImage::createWithBackup(&project);
    // No wrapper is made around a null image. The other methods use _image without a test, so this
    // check and the one below are what they rely on.
    return image ? std::make_shared<Backup3DiskImage>(std::move(image)) : nullptr;
}

std::shared_ptr<Backup3DiskImage> Backup3DiskImage::createWithBackupDict(IBackup3& project, const QVariantMap& dict)
{
    IDiskImage::Ptr image = IDiskImage::createWithBackupDict(&project, QVariant(dict));
    // The dictionary is also kept in the wrapper, because saveToDict needs the entries as they
    // were stored.
    return image ? std::make_shared<Backup3DiskImage>(std::move(image), dict) : nullptr;
}

void Backup3DiskImage::installFactory()
{
    IBackup3DiskImage::setFactory(
        [](IBackup3& project, const QVariantMap* dict) -> std::shared_ptr<IBackup3DiskImage> {
            // A null pointer asks for a new image from the project alone; otherwise the stored
            // dictionary describes it.
            if (dict)
                return createWithBackupDict(project, *dict);
            return createWithBackup(project);
        });
}

Backup3DiskImage::Backup3DiskImage(IDiskImage::Ptr image, const QVariantMap& storedDict)
    : _image(std::move(image)), _storedDict(storedDict)
{
}

QString Backup3DiskImage::mountedContentPath() const
{
    const QString known = _image->mountedContentPath();
    if (!known.isEmpty())
        return known;
    // The volume table learns of a new mount a moment later (its events are debounced); right after
    // an attach the mount point that the attach recorded counts while something is mounted there.
    const QString recorded = _image->recordedMountPoint();
    // The recorded path is checked against the system, since it may outlive the mount. An empty
    // result means that nothing is known to be mounted.
    if (!recorded.isEmpty() && platform::MountPoints::isMountPoint(recorded))
        return recorded;
    return QString();
}

bool Backup3DiskImage::isEncrypted() const
{
    return _image->isEncrypted();
}

QVariantMap Backup3DiskImage::saveToDict() const
{
    // Works on a copy, so each save starts from the same stored entries.
    QVariantMap base = _storedDict;
    // A key the image read and no longer holds was cleared by it; one of a kind it could not read
    // stays as it was.
    const QLatin1String suffixKey(IDiskImage::kNamePreffixKey);
    // A stored string is removed once the suffix is null, but a stored number stays. An absent key
    // has no string type and passes untouched, and a suffix that is empty but not null does not
    // count as cleared.
    if (_image->nameSuffix().isNull() && base.value(suffixKey).typeId() == QMetaType::QString)
        base.remove(suffixKey);
    const QLatin1String digestKey(IDiskImage::kPasswordMD5Key);
    if (!_image->passwordMD5() && base.value(digestKey).typeId() == QMetaType::QByteArray)
        base.remove(digestKey);
    return _image->saveToDict(base);
}

bool Backup3DiskImage::activateForWrite(bool forWrite)
{
    return _image->activateForWrite(forWrite);
}

bool Backup3DiskImage::deactivate()
{
    return _image->deactivate();
}

QString Backup3DiskImage::imagePathVerified(bool verify) const
{
    return _image->imagePathVerified(verify);
}

QString Backup3DiskImage::fileName() const
{
    return _image->fileName();
}

QString Backup3DiskImage::currentPassword() const
{
    return _image->currentPassword();
}

qint32 Backup3DiskImage::detachDIWithWaiting(bool waiting)
{
    // The status is returned as it comes, so its meaning is the image's.
    return _image->detachDIWithWaiting(waiting);
}

bool Backup3DiskImage::changeDIMaxSizeWithPasswordSizeInGBComment(const QString& password, double sizeInGB,
                                                                  QString* comment)
{
    return _image->changeDIMaxSizeWithPasswordSizeInGBComment(password, sizeInGB, comment);
}

QString Backup3DiskImage::attachDIWithPasswordComment(const QString& password, QString* comment)
{
    return _image->attachDIWithPasswordComment(password, comment);
}

bool Backup3DiskImage::getDISizeLimitsWithPasswordMinInGBCurInGBMaxInGBComment(const QString& password,
                                                                               double* minInGB, double* curInGB,
                                                                               double* maxInGB, QString* comment)
{
    // The sizes and the comment are written through the caller's pointers, which are handed on as
    // given.
    return _image->getDISizeLimitsWithPasswordMinInGBCurInGBMaxInGBComment(password, minInGB, curInGB, maxInGB,
                                                                           comment);
}
