#pragma once
// What the files of DiskImages share: the locked session of one operation, the steps undone when
// an operation fails half-way, the temporary unlock of an encrypted image, and small file helpers.
#include "DiskImages.h"
#include "MountTable.h"

#include <QString>

#include <functional>
#include <vector>

#include <sys/stat.h>

namespace platform {

struct DiskImages::Session {
    AttachedImages::Lock lock;
    QList<AttachedImage> images;
    MountTable table;
};

namespace diskimages {

using Status = DiskImageStatus;

// How long a busy volume is tried again: a moment for every detach of ours (the kernel lets go of
// a loop device or an unlocked folder a little after the volume above it), longer when forced.
constexpr int RetryMs = 1000;
constexpr int ForcedRetryMs = 5000;
constexpr int LockRetryMs = 10000;

Status failed(const QString& message);
bool lstatIs(const QString& path, mode_t type);
bool exists(const QString& path);
// Removes an empty folder of ours; anything in it (or mounted on it) keeps it.
bool removeEmptyFolder(const QString& path);
// The mount table with the backing files of loop devices.
MountTable liveTable();
// For an encrypted image: a password that could open it was given (AuthenticationFailed without
// one, or for one that cannot be typed in as one line and so was never set for an image).
Status passwordGiven(const SparseBundle& bundle, const DiskImagePassword* password);

// Steps to undo when an operation fails half-way, run last first.
class Rollback {
public:
    ~Rollback()
    {
        if (m_armed) {
            for (auto it = m_steps.rbegin(); it != m_steps.rend(); ++it)
                (*it)();
        }
    }
    void add(std::function<void()> step) { m_steps.push_back(std::move(step)); }
    void disarm() { m_armed = false; }

private:
    std::vector<std::function<void()>> m_steps;
    bool m_armed = true;
};

// The plain ext4 file of a bundle for the length of one operation: the bundle's own file, or the
// file inside the encrypted folder unlocked in a private folder of the state folder (never in the
// per-process temporary folder, which is removed recursively at exit).
class TemporaryUnlock {
public:
    ~TemporaryUnlock() { close(); }

    Status open(const AttachedImages& state, const SparseBundle& bundle, const DiskImagePassword* password,
                bool readOnly);
    QString file() const { return m_file; }
    QString folder() const { return m_folder; }
    bool close(QString* error = nullptr);

private:
    QString m_folder;
    QString m_file;
    bool m_mounted = false;
};

} // namespace diskimages

} // namespace platform
