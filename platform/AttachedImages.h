#pragma once
// The images that this user has attached, kept in a small state folder between runs of the disk
// image tool: root's under /run/mellorin-vessora/hdiutil, a user's under $XDG_RUNTIME_DIR
// (MV_HDIUTIL_STATE_DIR overrides both). The folder is 0700 and ours; its "attached.plist" is
// written atomically, and every operation that changes it holds the folder's lock. The folder also
// holds the private folders where encrypted images are unlocked ("crypt") and the default mount
// folders ("volumes").
//
// The record is checked against the live mount table before it is believed: an entry whose volume
// is no longer mounted as recorded is stale.
#include "ImageMount.h"
#include "MountTable.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace platform {

struct AttachedImage {
    QString imagePath;     // the bundle as the caller named it (absolute, cleaned)
    QString canonicalPath; // the bundle with every symlink resolved
    QString volumeName;
    QString contentHint;
    bool encrypted = false;
    bool readOnly = false;
    bool hidden = false;
    ImageMountRecord mount;
    QString imageFile;      // the ext4 file that is mounted
    QString plainFolder;    // where an encrypted image is unlocked
    QStringList createdFolders; // made for the mount point, removed (when empty) at detach, innermost first
    int mountId = -1;
    QDateTime attachedAt;

    QVariantMap toVariant() const;
    static bool fromVariant(const QVariantMap& map, AttachedImage* image);
};

class AttachedImages {
public:
    explicit AttachedImages(const QString& stateFolder = defaultStateFolder());

    static QString defaultStateFolder();
    QString stateFolder() const { return m_folder; }
    QString stateFile() const;
    QString cryptFolder() const;
    QString volumesFolder() const;

    // Makes the state folder and its subfolders (0700) and checks that they are ours and private.
    bool prepare(QString* error = nullptr);

    // The lock of the state folder, held while the object lives.
    class Lock {
    public:
        Lock() = default;
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        bool isHeld() const { return m_fd >= 0; }

    private:
        friend class AttachedImages;
        int m_fd = -1;
    };
    // Takes the lock, waiting for another holder unless wait is false.
    bool lock(Lock* lock, bool wait, QString* error = nullptr) const;

    // Reads the record. A missing file is an empty record; a file that does not read is an error
    // (and is never replaced).
    bool load(QList<AttachedImage>* images, QString* error = nullptr) const;
    bool save(const QList<AttachedImage>& images, QString* error = nullptr) const;

    // Whether the volume of an entry is mounted as recorded in the table.
    static bool isLive(const AttachedImage& image, const MountTable& table);
    static void split(const QList<AttachedImage>& images, const MountTable& table, QList<AttachedImage>* live,
                      QList<AttachedImage>* stale);

private:
    QString m_folder;
};

} // namespace platform
