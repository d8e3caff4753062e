#pragma once
// What a disk image asks of the backup project that owns it: the destination and the project's
// names, its disk-image settings (kind, maximum size, keychain choice), the password dialog for a new
// image, resizing through the project, the last disk-image outcome, the last version folder and the
// project's messages. The backup project implements it; tests give a project of their own.
#include "ILocation.h"

#include <QObject>
#include <QString>
#include <QtGlobal>

// Codes of the last disk-image outcome of a backup project (setBDILastWorkingState).
inline constexpr qint32 kBDIStateNone = 0;
inline constexpr qint32 kBDIStateRunStarted = 1;
// Too little free space on the destination volume for a new image.
inline constexpr qint32 kBDIStateNoRoomForImage = 2;
// The attached image has (almost) no free space left.
inline constexpr qint32 kBDIStateImageFull = 3;
// No password was given, or the user refused the image.
inline constexpr qint32 kBDIStateNoPassword = 4;
// The run ran out of space inside the image.
inline constexpr qint32 kBDIStateRunOutOfSpace = 5;
// The image file was missing at the end of the run.
inline constexpr qint32 kBDIStateImageMissing = 6;
inline constexpr qint32 kBDIStateEnlargeFailed = 7;
// Not kept as a code: the data is the new custom maximum size.
inline constexpr qint32 kBDIWorkingStateNewCustomSize = 8;
// A custom-size image with less than 1 MB free that could be enlarged.
inline constexpr qint32 kBDIStateMayEnlarge = 9;
inline constexpr qint32 kBDIStateAttachedForRestore = 10;
// The image is missing or cannot be attached.
inline constexpr qint32 kBDIStateCannotAttach = 11;

class IDiskImageBackup {
public:
    virtual ~IDiskImageBackup();

    // ---- Destination and names
    virtual ILocationPtr destLocation() const = 0;
    // The project's file name: a prefix, "_" and a 36-character UUID.
    virtual QString fileName() const = 0;
    virtual QString name() const = 0;
    virtual QString UUID() const = 0;
    // 0 the destination folder itself, 1 a disk image, 2 an encrypted disk image.
    virtual qint32 backupTargetType() const = 0;
    virtual bool isTargetChanged() const = 0;
    virtual void setTargetChanged(bool changed) = 0;
    virtual bool isBDIPasswordInKeychain() const = 0;
    virtual void setBDIPasswordInKeychain(bool inKeychain) = 0;

    // ---- Maximum size: 0 automatic, 1 a custom size in GB
    virtual qint32 DIMaxSizeType() const = 0;
    virtual double DIMaxSizeCustomValue() const = 0;
    virtual void setDIMaxSizeCustomValue(double gigabytes) = 0;

    // Asks the user for the password (and size) of a new encrypted image; false when refused. A null
    // size pointer asks for the password alone.
    virtual bool getBackupDIMaxSizeByUserPasswordPasswordInKeychain(double* sizeInGB, QString* password,
                                                                   bool* passwordInKeychain) = 0;
    // Detaches the image, changes its maximum size and attaches it again: the new mount point, or
    // null when that failed.
    virtual QString resizeBDIWithPasswordNewSizeInGB(const QString& password, double sizeInGB) = 0;
    // Detaches the image and answers the smallest maximum size in GB; 0 when it cannot be read.
    virtual double getBDIMinSizeLimitInGBWithPassword(const QString& password) = 0;

    // ---- Run state
    virtual bool isUseAdminPrivilegesForPass(qint64 pass) const = 0;
    virtual void setLastProcessFolder(const QString& folder) = 0;
    // The last disk-image outcome: a kBDIState... code and a number.
    virtual void setBDILastWorkingState(qint32 code, double data) = 0;
    // A line for the project's status, log window and logs (MessageOptions bits).
    virtual void processMessageOptionsSender(const QString& text, qint64 options, QObject* sender) = 0;
    // Saves the backup project list (after the maximum size changed).
    virtual void saveProjectList() = 0;
};
