/*
 * Answers how far an image may shrink or grow, changes its size, and replaces the password of an
 * encrypted one. Each operation opens the bundle, starts a session with begin(), and turns error
 * texts into a Status. Measuring and resizing need the plain ext4 file, which TemporaryUnlock
 * supplies for an image that is not attached, while the password change works on the cipher folder
 * alone. Resizing takes an attached image through a full circle: detach, unlock, resize, lock,
 * attach again.
 */
#include "DiskImagesInternal.h"

#include "EncryptedFolder.h"
#include "Ext4Image.h"

#include <algorithm>
#include <optional>

// Size limits, offline resizing, and the change of an encrypted image's password.

namespace platform {

using namespace diskimages;

Status DiskImages::sizeLimits(const QString& path, const DiskImagePassword* password, DiskImageSizeLimits* limits)
{
    SparseBundle bundle;
    QString error;
    if (!SparseBundle::open(path, &bundle, &error))
        return failed(error);
    Session session;
    if (!begin(&session, &error))
        return failed(error);
    qint64 minimum = 0;
    QString file;
    // A record counts only while isLive() confirms it against the mount table. The image then
    // stays attached and its file is measured in place, without the password.
    for (const AttachedImage& image : std::as_const(session.images)) {
        if (image.canonicalPath == bundle.canonicalPath() && AttachedImages::isLive(image, session.table))
            file = image.imageFile;
    }
    // Declared outside the branch because the file must stay reachable until minimumSize() has
    // read it; the destructor locks it again on an early return.
    TemporaryUnlock unlock;
    if (file.isEmpty()) {
        const Status opened = unlock.open(m_state, bundle, password, true);
        if (!opened.ok())
            return opened;
        file = unlock.file();
    }
    if (!Ext4Image::minimumSize(file, &minimum, &error))
        return failed(error);
    DiskImageSizeLimits answer;
    answer.current = bundle.sizeBytes();
    // The estimate is rounded up to a whole MiB, so it can exceed the present size: an estimate of
    // 16.2 MiB becomes 17 MiB, which for an image of 16.5 MiB is cut back to 16.5.
    answer.minimum = std::min(minimum, answer.current);
    answer.maximum = std::max(Ext4Image::MaximumSize, answer.current);
    if (!unlock.close(&error))
        return failed(QStringLiteral("Cannot lock the image again: ") + error);
    if (limits)
        *limits = answer;
    return {};
}

Status DiskImages::resize(const QString& path, qint64 newSizeBytes, const DiskImagePassword* password)
{
    SparseBundle bundle;
    QString error;
    if (!SparseBundle::open(path, &bundle, &error))
        return failed(error);
    // Rounded before the range check and the comparison below, so one byte less than 16 MiB
    // becomes 16773120 and is refused.
    const qint64 size = Ext4Image::roundSize(newSizeBytes);
    if (size < Ext4Image::MinimumSize || size > Ext4Image::MaximumSize)
        return failed(QStringLiteral("The size must lie between %1 and %2 bytes")
                          .arg(Ext4Image::MinimumSize)
                          .arg(Ext4Image::MaximumSize));
    // Asked before anything is detached, so a missing password ends the call with the image still
    // attached.
    if (const Status given = passwordGiven(bundle, password); !given.ok())
        return given;
    Session session;
    if (!begin(&session, &error))
        return failed(error);
    if (size == bundle.sizeBytes())
        return {};

    // An image attached here is detached for the resize and attached again at the same place.
    std::optional<AttachedImage> wasAttached;
    for (int i = 0; i < session.images.size(); ++i) {
        const AttachedImage& image = session.images.at(i);
        if (image.canonicalPath != bundle.canonicalPath() || !AttachedImages::isLive(image, session.table))
            continue;
        // Copied first: the reference points into the session that detachLocked() is given, and
        // the record is needed again for attaching.
        wasAttached = image;
        const Status detached = detachLocked(&session, i, false, true);
        if (!detached.ok())
            return detached;
        break;
    }
    if (!wasAttached && isInUseElsewhere(bundle, session.table))
        return Status::failure(Status::Busy, QStringLiteral("The image is in use elsewhere"));

    Status status;
    {
        TemporaryUnlock unlock;
        status = unlock.open(m_state, bundle, password, false);
        // The recorded size is written after the file was resized, so a failed resize leaves the
        // bundle's old size standing.
        if (status.ok() && !Ext4Image::resize(unlock.file(), size, &error))
            status = failed(error);
        if (status.ok() && !bundle.setSizeBytes(size, &error))
            status = failed(QStringLiteral("The image was resized, but its information file could not be written: ")
                            + error);
        // Runs after a failure too, but the first failure is the one reported; its text is already
        // in status when error is reused.
        if (!unlock.close(&error) && status.ok())
            status = failed(QStringLiteral("Cannot lock the image again: ") + error);
    }
    // Done even when the resize failed, so that the user gets the volume back where it was.
    if (wasAttached) {
        DiskImageAttachOptions again;
        again.mountPoint = wasAttached->mount.mountPoint;
        again.readOnly = wasAttached->readOnly;
        again.hidden = wasAttached->hidden;
        again.useFuse = wasAttached->mount.kind == ImageMountRecord::Kind::Fuse;
        // The detach and the temporary unlock changed the mounts since the session's table was
        // read.
        session.table = liveTable();
        const Status reattached = attachLocked(&session, bundle, again, password, wasAttached->createdFolders, nullptr);
        if (!reattached.ok() && status.ok())
            status = failed(QStringLiteral("The image was resized but could not be attached again: ")
                            + reattached.message);
    }
    return status;
}

Status DiskImages::changePassword(const QString& path, const DiskImagePassword& oldPassword,
                                  const DiskImagePassword& newPassword)
{
    SparseBundle bundle;
    QString error;
    if (!SparseBundle::open(path, &bundle, &error))
        return failed(error);
    if (!bundle.isEncrypted())
        return failed(QStringLiteral("The image is not encrypted"));
    // Checked here to give the new password its own message, before the session starts.
    if (const QString problem = newPassword.problem(); !problem.isEmpty())
        return failed(QStringLiteral("The new password cannot be used: ") + problem);
    Session session;
    if (!begin(&session, &error))
        return failed(error);
    const EncryptedFolder::Outcome outcome =
        EncryptedFolder::changePassword(bundle.cipherPath(), oldPassword, newPassword, &error);
    if (outcome == EncryptedFolder::Outcome::WrongPassword)
        return Status::failure(Status::AuthenticationFailed, error);
    if (outcome != EncryptedFolder::Outcome::Done)
        return failed(error);
    return {};
}

} // namespace platform
