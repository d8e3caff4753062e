#pragma once
// What a backup project asks of its own disk image: whether and where it is attached, whether it is
// encrypted, and its stored form. The disk-image class implements it and installs its maker with
// setFactory(); until then no image object is made, and a project keeps the stored form it read so
// that saving gives it back unchanged.
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class IBackup3;

class IBackup3DiskImage {
public:
    virtual ~IBackup3DiskImage();

    // Folder where the attached image's content is reached; empty while it is not attached.
    virtual QString mountedContentPath() const = 0;
    bool isBDICurrentlyActivated() const { return !mountedContentPath().isEmpty(); }
    virtual bool isEncrypted() const = 0;
    // The image's dictionary in the project ("BackupDiskImage"); empty when it has none to give.
    virtual QVariantMap saveToDict() const = 0;

    // ---- Work of a run
    // Attaches the image for a backup (forWrite; made first when missing, grown or shrunk to the
    // project's size) or for a restore; false after the image code has reported why.
    virtual bool activateForWrite(bool forWrite) = 0;
    // Detaches the image after a run; false when it stays attached.
    virtual bool deactivate() = 0;
    // Path of the image; with verify none unless something exists there.
    virtual QString imagePathVerified(bool verify) const = 0;
    // The image's maximum size in GB as the image records it; 0 when it cannot be read.
    virtual double sizeLimitInGB() const { return 0; }

    // ---- The project's own image work (resizing, size limits, moving to a new place)
    // The image's file name in the destination folder ("<name>.sparsebundle").
    virtual QString fileName() const = 0;
    // The image's own name, when the one made from the project's file name is another project's
    // (empty: that one); set keeps it in the stored dictionary.
    virtual QString ownImageName() const { return QString(); }
    virtual void setOwnImageName(const QString& name) { Q_UNUSED(name); }
    // The password this object holds for the image (null when none).
    virtual QString currentPassword() const = 0;
    // Detaches the image: 1 when this object recorded no mount point, 0 once detached (without
    // waiting 0 at once), else the tool's exit status.
    virtual qint32 detachDIWithWaiting(bool waiting) = 0;
    // Changes the image's maximum size; false with the tool's words in *comment.
    virtual bool changeDIMaxSizeWithPasswordSizeInGBComment(const QString& password, double sizeInGB,
                                                            QString* comment) = 0;
    // Attaches the image: its mount point, or null with the tool's words in *comment.
    virtual QString attachDIWithPasswordComment(const QString& password, QString* comment) = 0;
    // Smallest, current and largest maximum size in GB; false when they cannot be read.
    virtual bool getDISizeLimitsWithPasswordMinInGBCurInGBMaxInGBComment(const QString& password, double* minInGB,
                                                                         double* curInGB, double* maxInGB,
                                                                         QString* comment) = 0;

    // Makes the image of a project, from its stored dictionary when one is given.
    using Factory = std::function<std::shared_ptr<IBackup3DiskImage>(IBackup3& project, const QVariantMap* dict)>;
    // Installs the maker; nullptr removes it.
    static void setFactory(Factory factory);
    // A new image for the project; null without a maker.
    static std::shared_ptr<IBackup3DiskImage> createWithBackup(IBackup3& project);
    // An image made from its stored dictionary; null without a maker or when the maker refuses it.
    static std::shared_ptr<IBackup3DiskImage> createWithBackupDict(IBackup3& project, const QVariantMap& dict);
};
