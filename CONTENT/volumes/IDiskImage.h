#pragma once
// A sparse-bundle disk image ("<name>.sparsebundle") driven through the disk-image tool. It serves a
// backup project whose destination is a plain or encrypted image (backup mode: the image is named
// after the project, made when missing, attached, grown or shrunk to the project's maximum size and
// detached after the run), or a location whose path names an image (location mode: synchronisation,
// clone and archive projects, and the creation dialog).
//
// Passwords reach the tool on its standard input only: never in an argument, the environment, a log
// or a file. A password is a QString where null means "none" and the empty text is a password object
// without content. Main thread only; every operation waits for the tool, except a detach without
// waiting.
//
// Written in three files by duty: IDiskImage.cpp (the object, names, arguments, collaborators),
// IDiskImageOperations.cpp (what the tool does) and IDiskImageBackupRun.cpp (backup mode's run).
#include "IDiskImageBackup.h"
#include "IDiskImageToolRunner.h"
#include "IDiskImageVolumeSpace.h"
#include "ILocation.h"
#include "ILocationDiskImage.h"
#include "IPasswordMD5.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class IPasswordInputDialog;

class IDiskImage : public ILocationDiskImage, public std::enable_shared_from_this<IDiskImage> {
public:
    using Ptr = std::shared_ptr<IDiskImage>;

    // Bit of the flags: attached automatically for a run, to be detached after it.
    static constexpr quint64 kFlagAttachedForRun = 2;
    // Keys of the disk-image dictionary kept inside the project's dictionary.
    static constexpr const char* kNamePreffixKey = "NamePreffix";
    static constexpr const char* kPasswordMD5Key = "PasswordMD5";
    // The image's own name in backup mode, when the name made from the project's file name is that
    // of another project's image (lists edited or copied by hand).
    static constexpr const char* kOwnNameKey = "OwnName";
    // The per-project information file at the root of the image's volume, and its key of the last
    // version folder.
    static constexpr const char* kProjectInfoFileName = "qv3info.plist";
    static constexpr const char* kLastFolderKey = "LastFolder";
    // The bundle's own information file and its size key (bytes).
    static constexpr const char* kBundleInfoFileName = "info.plist";
    // Prefix of an encrypted backup image's name.
    static constexpr const char* kEncryptedPrefix = "encr_";
    // File-system code that makes an APFS image; any other makes HFS+.
    static constexpr qint32 kFSTypeAPFS = 8;
    static constexpr qint32 kFSTypeHFS = 7;
    // What a create that fails for the holding device's sake reports.
    static const char* const kCompatibilityComment;

    // Answers of askAndRenameExistingFilePathNewFilePath.
    enum RenameAnswer : qint32 { raCancel = 0, raUseExisting = 1, raCreatedNew = 2 };
    // Buttons of the question whether to use an image found at a new destination.
    enum RenameButton : qint32 { rbUseExisting, rbCancel, rbCreateNew };

    // ---- Creation and storage
    // Backup mode; null without a project. The project owns the image and outlives it.
    static Ptr createWithBackup(IDiskImageBackup* backup);
    // The same with the stored disk-image dictionary; null unless both are given and dict is a
    // dictionary.
    static Ptr createWithBackupDict(IDiskImageBackup* backup, const QVariant& dict);
    // Location mode, holding the location.
    static Ptr createWithLocation(const ILocationPtr& location);
    // Location mode for the location's own image object: the location owns the image and outlives it.
    static Ptr createWithLocationRef(const ILocation& location);
    // Makes every location's disk-image object one of these (at start-up).
    static void installLocationFactory();

    ~IDiskImage() override;
    IDiskImage(const IDiskImage&) = delete;
    IDiskImage& operator=(const IDiskImage&) = delete;

    // The dictionary (a new one when none is given) with "NamePreffix" and "PasswordMD5", each only
    // when present.
    QVariantMap saveToDict(const QVariantMap& dict = QVariantMap()) const;
    // False unless dict is a dictionary; else reads both keys (none when absent or of another kind).
    bool loadFromDict(const QVariant& dict);

    // ---- Accessors
    // Backup mode: the name without "encr_" and extension in place of the one made from the
    // project's file name; empty for that one. Only a plain file name is taken.
    void setOwnName(const QString& name);
    QString ownName() const { return _ownName; }
    void setNameSuffix(const QString& suffix) { _nameSuffix = suffix; }
    QString nameSuffix() const { return _nameSuffix; }
    void setInternalName(const QString& name) { _internalName = name; }
    QString internalName() const { return _internalName; }
    void setPassword(const QString& password) { _password = password; }
    QString password() const { return _password; }
    QString currentPassword() const { return _password; }
    void setPasswordMD5(const std::optional<IPasswordMD5>& digest) { _passwordMD5 = digest; }
    const std::optional<IPasswordMD5>& passwordMD5() const { return _passwordMD5; }
    void setFSType(qint32 fsType) override { _FSType = fsType; }
    qint32 FSType() const override { return _FSType; }
    void addFlag(quint64 flag) { _flags |= flag; }
    void removeFlag(quint64 flag) { _flags &= ~flag; }
    bool isFlag(quint64 flag) const { return (_flags & flag) != 0; }
    quint64 getFlags() const { return _flags; }
    void setFlags(quint64 flags) { _flags = flags; }
    // Kept for the callers; they answer none and change nothing.
    QString title() const { return QString(); }
    QString UUID() const { return QString(); }
    ILocationPtr imageLocation() const { return nullptr; }
    void setName(const QString&) {}
    void setTitle(const QString&) {}
    void setUUID(const QString&) {}
    void setImageLocationPath(const QString&) {}
    void setImageLocation(const ILocationPtr&) {}
    void setEncrypted(bool) {}

    IDiskImageBackup* backup() const { return _backup; }
    const ILocation* location() const { return _location; }

    // ---- Names and paths
    // Backup mode: "encr_" for an encrypted destination, then the project's file name without its
    // last 28 characters (the prefix, "_" and the UUID's first 8 characters). Location mode: the
    // last component of the location's path without extension.
    QString name() const override;
    QString fileName() const override;
    // Backup mode: fileName in the destination's full path (null without one). Location mode: the
    // location's full path as set. With verify: null unless something exists there.
    QString imagePathVerified(bool verify) const;
    QString description() const;
    // Backup mode with an encrypted destination; a location's image answers false.
    bool isEncrypted() const override;

    // ---- State of the image
    // Mount point of the attached image as the table of mounted volumes knows it; null when none.
    QString mountedContentPath() const override;
    QString getMountPoint() const;
    // Mount point from the tool's list of attached images.
    QString getMountPointForce() const;
    // The mount point that this object's last attach recorded (kept until a detach succeeds).
    QString recordedMountPoint() const { return _mountedContentPath; }
    // "size" (bytes) of the bundle's own "info.plist", in GB; 0 without a path or size.
    double getDISizeLimitInGB() const override;

    // ---- Tool operations
    // Makes the image: the partition UUID of its volume, or null with the tool's words in *comment.
    QString makeDIWithPasswordSizeLimitInGBComment(const QString& password, double sizeLimitInGB,
                                                   QString* comment = nullptr);
    // The image information; empty when there is none.
    QVariantMap getDIInfoWithPassword(const QString& password);
    // Attaches the image: its mount point, or null with the tool's words in *comment.
    QString attachDIWithPasswordComment(const QString& password, QString* comment = nullptr) override;
    // Smallest, current and largest maximum size in GB.
    bool getDISizeLimitsWithPasswordMinInGBCurInGBMaxInGBComment(const QString& password, double* minInGB,
                                                                 double* curInGB, double* maxInGB,
                                                                 QString* comment = nullptr);
    bool changeDIMaxSizeWithPasswordSizeInGBComment(const QString& password, double sizeInGB,
                                                    QString* comment = nullptr);
    // 1 when this object recorded no mount point; without waiting 0 at once; with waiting the
    // tool's exit status (0: detached). A failed detach is reported and its mount point kept.
    qint32 detachDIWithWaiting(bool waiting) override;
    bool changeDIPasswordWithOldPasswordNewPassword(const QString& oldPassword, const QString& newPassword);

    // ---- Class operations
    // The tool's list of attached images ({"images": [...]}); empty when it cannot be had.
    static QVariantMap mountVolumesInfo();
    static QString getMountPointForDIPath(const QString& imagePath);
    static QString getDIPathForMountPoint(const QString& mountPoint);
    // Detaches whatever image is attached there; without waiting true at once.
    static bool detachDIWithMountPointWaiting(const QString& mountPoint, bool waiting, QString* comment = nullptr);
    // The entry of the tool's list for an image that this user attached (made with "Create Disk
    // Image...", say) whose volume is at the mount point; empty for none, and for a program that
    // runs as root.
    static QVariantMap usersAttachedImageAt(const QString& mountPoint);
    // Attaches such a plain image again as root, on the same mount point, for the rooted tools of a
    // run with administrator rights, which cannot enter a volume that the user attached. NO, with
    // the reason, when it stays attached as the user (also when it had to be attached again so).
    // Before each step it asks `stopped`: a run stopped meanwhile starts no further step, and the
    // image is left attached as the user had it.
    static bool reattachUsersImageAsRoot(const QVariantMap& image, QString* why,
                                         const std::function<bool()>& stopped = {});
    // After such a run: root's mount of the image goes, and the user's own comes back at the same
    // place, as the user had it. NO, with the reason, when root's stays (it cannot be ejected) or the
    // user's could not be made again (the image is then detached, which lets the user go of it).
    static bool putUsersImageBack(const QVariantMap& image, QString* why);
    // The images that the program attached as root for this user (at places of the user's own, where
    // only root may eject them; left so when a run could not give one back): each {"mount-point",
    // "name"}. None for a program that runs as root, whose eject is the plain one.
    static QList<QVariantMap> imagesAttachedAsRoot();
    // Ejects one of those as root (the administrator's password is asked for); NO, with the reason,
    // when it stays, and for any other mount point.
    static bool ejectImageAttachedAsRoot(const QString& mountPoint, QString* why);
    // "partition-UUID" of the first "Apple_HFS" entry of the partition list (of at least 6 entries).
    static QString getUUIDFromDIInfo(const QVariantMap& info);

    // The tool's arguments of each use.
    static QStringList createEncryptedArguments(double sizeInGB, const QString& fileSystem, const QString& volumeName,
                                                const QString& imagePath);
    static QStringList createPlainArguments(double sizeInGB, const QString& fileSystem, const QString& volumeName,
                                            const QString& imagePath);
    static QStringList attachArguments(const QString& imagePath, bool encrypted);
    static QStringList detachArguments(const QString& mountPoint);
    static QStringList imageInfoArguments(const QString& imagePath, bool withPassword);
    static QStringList attachedImagesArguments();
    static QStringList sizeLimitsArguments(const QString& imagePath, bool withPassword);
    static QStringList resizeArguments(const QString& imagePath, double sizeInGB, bool withPassword);
    static QStringList changePasswordArguments(const QString& imagePath);
    // Why the tool cannot take a password (it reads the password of an encrypted image as one line);
    // empty when it can. A null or empty password has no problem.
    static QString passwordProblem(const QString& password);

    // ---- Backup run (backup mode)
    bool activateForWrite(bool forWrite);
    bool createOnDisk();
    bool mountFromDiskForWrite(bool forWrite);
    // Detaches the image after a run; false when it stays attached.
    bool deactivate();
    bool resizeWithSituation();

    // ---- Naming
    // A free name in the folder for moving an existing image aside: "<name>.qv_saved.<ext>", then
    // "<name>.qv_saved-1.<ext>", ...
    static QString generateSavedNameForFileWithNameAtFoldetPath(const QString& fileName, const QString& folder);
    // Asks whether to use the image found at a new destination: raUseExisting, raCancel, or
    // raCreatedNew once the image was moved to newPath.
    qint32 askAndRenameExistingFilePathNewFilePath(const QString& existingPath, const QString& newPath);
    QString generateUniqueFileNameSuffixForFolderUniqueBDIPath(const QString& folder, QString* uniquePath = nullptr) const;

    // ---- Collaborators (process-wide; nullptr goes back to the default)
    static void setToolRunner(std::shared_ptr<IDiskImageToolRunner> runner);
    static std::shared_ptr<IDiskImageToolRunner> toolRunner();
    static void setVolumeSpace(std::shared_ptr<IDiskImageVolumeSpace> space);
    static std::shared_ptr<IDiskImageVolumeSpace> volumeSpace();
    // The password dialog that asks for an encrypted image's password (the shared one by default).
    static void setPasswordDialog(IPasswordInputDialog* dialog);
    // The question of askAndRenameExistingFilePathNewFilePath: gets the text, answers the button.
    // The application installs its alert; without one the answer is rbCancel.
    using RenameQuestion = std::function<RenameButton(const QString& text)>;
    static void setRenameQuestion(RenameQuestion question);
    // Forgets every held size-limit answer.
    static void clearSizeLimitCache();

    // What the status line and the notification say of an image that stays attached after a detach.
    static QString stillAttachedText(const QString& fileName, const QString& mountPoint);

private:
    IDiskImage();

    void message(const QString& text, qint64 options) const;
    void setState(qint32 code, double data) const;
    void reportDetachFailure(const QString& mountPoint, const QString& comment) const;
    // Free and total MB (10^6 bytes) of a mounted volume; false when it does not answer.
    static bool volumeSizesMB(const QString& mountPoint, double* freeMB, double* totalMB);
    bool readProjectInfo(const QString& mountPoint);
    // An administrator project run by a user who is not root attaches and detaches its image as
    // root, so that the run's rooted tools can write in it: the bundle's tool (the one of the tool
    // runner) through the rooted runner. Empty when the image is attached as the user.
    QString rootedToolPath() const;
    // The bundle's tool of the tool runner, for rooted runs; empty when it runs as the user anyway.
    static QString rootedDiskImageToolPath();
    QString attachAsRoot(const QString& toolPath, const QString& path, const QString& password, QString* comment);
    DiskImageToolResult detachAsRoot(const QString& toolPath, const QString& mountPoint) const;
    // The tool as root with the arguments, the password (when not null) on its standard input; its
    // error output joined to its output, or apart. Waited for as the tool runner waits for the tool.
    static DiskImageToolResult runAsRoot(const QString& toolPath, const QStringList& arguments,
                                         const QString& password, bool joinedOutput = true);

    QString _internalName;
    QString _ownName;
    QString _nameSuffix;
    QString _mountedContentPath;
    QString _password;
    std::optional<IPasswordMD5> _passwordMD5;
    IDiskImageBackup* _backup = nullptr;
    ILocationPtr _locationHeld;
    const ILocation* _location = nullptr;
    qint32 _FSType = 0;
    quint64 _flags = 0;
};
