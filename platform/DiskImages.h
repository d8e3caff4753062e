#pragma once
// The operations on sparse-bundle disk images that the disk-image tool offers, for the tool and for
// the application in its own process: create, attach, detach, the list of attached images, size
// limits, resize, password change, image information. Each answers a status (a code and a text)
// and never throws. The property-list shapes of the tool's answers are built here as well.
#include "AttachedImages.h"
#include "DiskImagePassword.h"
#include "SparseBundle.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <sys/types.h>

namespace platform {

struct DiskImageStatus {
    // The tool's exit status for each.
    enum Code {
        Ok = 0,
        Failed = 1,
        Usage = 2,
        AuthenticationFailed = 3, // no password, or not the right one
        Busy = 16,                // the volume is in use (the image stays attached), or the image is
                                  // attached elsewhere
    };
    Code code = Ok;
    QString message;

    bool ok() const { return code == Ok; }
    static DiskImageStatus success() { return {}; }
    static DiskImageStatus failure(Code code, const QString& message) { return {code, message}; }
};

struct DiskImageCreateOptions {
    qint64 sizeBytes = 0;
    bool encrypted = false;
    QString volumeName; // empty: the bundle's name
    QString fileSystem; // the kind asked for ("HFS+", "APFS", ...); every image holds ext4
    // The user the new volume (and, as root, the bundle) is made for; default: the real user
    // (root: root).
    bool ownerGiven = false;
    uid_t owner = 0;
    gid_t group = 0;
};

struct DiskImageAttachOptions {
    QString mountPoint; // mount exactly there (made when missing; must be an empty folder)
    QString mountRoot;  // mount in a new folder named after the volume inside this one
    bool readOnly = false;
    bool hidden = false;  // kept out of the desktop's volume lists
    bool verify = true;   // check the file system before mounting
    bool useFuse = false; // fuse2fs even as root
};

// In bytes.
struct DiskImageSizeLimits {
    qint64 minimum = 0;
    qint64 current = 0;
    qint64 maximum = 0;
};

class DiskImages {
public:
    explicit DiskImages(const QString& stateFolder = AttachedImages::defaultStateFolder());

    const AttachedImages& state() const { return m_state; }

    // Creates "<path>.sparsebundle" (the extension is added when missing). A password is needed
    // for an encrypted image. The bundle appears under its name only once it is complete.
    DiskImageStatus create(const QString& path, const DiskImageCreateOptions& options,
                           const DiskImagePassword* password, QString* createdPath = nullptr);
    // Attaches an image; an image attached already answers its existing volume.
    DiskImageStatus attach(const QString& path, const DiskImageAttachOptions& options,
                           const DiskImagePassword* password, AttachedImage* attached = nullptr);
    // Detaches the image attached at a mount point, on a device ("/dev/loopN") or from a bundle
    // path. A volume in use stays attached (Busy); force retries it for a few seconds first.
    DiskImageStatus detach(const QString& target, bool force, AttachedImage* detached = nullptr);
    // The images attached now, in the order they were attached.
    DiskImageStatus attachedImages(QList<AttachedImage>* images);
    // Smallest, current and largest size of an image.
    DiskImageStatus sizeLimits(const QString& path, const DiskImagePassword* password, DiskImageSizeLimits* limits);
    // Changes the size of an image (rounded down to whole 4 KiB blocks). An attached image is
    // detached for it and attached again at the same place.
    DiskImageStatus resize(const QString& path, qint64 newSizeBytes, const DiskImagePassword* password);
    DiskImageStatus changePassword(const QString& path, const DiskImagePassword& oldPassword,
                                   const DiskImagePassword& newPassword);
    // What the image is (format, sizes, encryption, partition map); the password is not needed.
    DiskImageStatus imageInfo(const QString& path, QVariantMap* info);
    DiskImageStatus isEncrypted(const QString& path, bool* encrypted);

    // The content hint for a file-system kind asked for at creation; false for a kind that an
    // image cannot stand in for (FAT, exFAT, UDF, ...).
    static bool contentHintForFileSystem(const QString& fileSystem, QString* hint);
    // A size as the tool takes it: a number with an optional unit, b (512-byte sectors), k, m, g,
    // t, p or e (powers of 1024, either case); no unit: bytes.
    static bool parseSize(const QString& text, qint64* bytes);

    // Property-list shapes: one volume of an attached image; the answer of attach
    // ({"system-entities": [...]}); the list of attached images ({"images": [...]}).
    static QVariantMap entityDictionary(const AttachedImage& image);
    static QVariantMap attachDictionary(const AttachedImage& image);
    static QVariantMap infoDictionary(const QList<AttachedImage>& images);

private:
    struct Session;
    bool begin(Session* session, QString* error);
    void prune(Session* session);
    DiskImageStatus attachLocked(Session* session, const SparseBundle& bundle, const DiskImageAttachOptions& options,
                                 const DiskImagePassword* password, const QStringList& reuseFolders,
                                 AttachedImage* attached);
    DiskImageStatus detachLocked(Session* session, int index, bool force, bool keepFolders);
    bool isInUseElsewhere(const SparseBundle& bundle, const MountTable& table) const;

    AttachedImages m_state;
};

} // namespace platform
