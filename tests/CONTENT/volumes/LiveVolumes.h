#pragma once
// Real volumes for the volume tests (root only): a FUSE-mounted ext4 image, and a mount moved
// elsewhere for the length of a test. Each is undone on destruction, even when the test failed.
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace testsupport {

class ScopedFuseImage {
public:
    explicit ScopedFuseImage(const QString& label, const QString& mountName = QStringLiteral("Fuse Disc"))
    {
        const QString fuse2fs = QStandardPaths::findExecutable(QStringLiteral("fuse2fs"));
        if (!isRoot() || !m_dir.isValid() || fuse2fs.isEmpty() || !QFileInfo::exists(QStringLiteral("/dev/fuse")))
            return;
        m_image = m_dir.filePath(QStringLiteral("fuse.img"));
        m_mountPoint = m_dir.filePath(mountName);
        if (!QDir().mkpath(m_mountPoint)
            || !runTool(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("8M"), m_image})
            || !runTool(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-L"),
                                                      label, m_image}))
            return;
        m_mounted = runTool(fuse2fs, {m_image, m_mountPoint});
    }
    ~ScopedFuseImage()
    {
        if (m_mounted && !runTool(QStringLiteral("umount"), {m_mountPoint}))
            runTool(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint});
    }
    ScopedFuseImage(const ScopedFuseImage&) = delete;
    ScopedFuseImage& operator=(const ScopedFuseImage&) = delete;

    bool isMounted() const { return m_mounted; }
    QString imagePath() const { return m_image; }
    QString mountPoint() const { return m_mountPoint; }

private:
    QTemporaryDir m_dir;
    QString m_image;
    QString m_mountPoint;
    bool m_mounted = false;
};

// Moves a mount to another folder; moves it back (or unmounts it there) on destruction.
class ScopedMove {
public:
    ScopedMove(const QString& from, const QString& to)
        : m_from(from)
        , m_to(to)
    {
        m_moved = runTool(QStringLiteral("mount"), {QStringLiteral("--move"), from, to});
    }
    ~ScopedMove() { back(); }
    ScopedMove(const ScopedMove&) = delete;
    ScopedMove& operator=(const ScopedMove&) = delete;

    bool isMoved() const { return m_moved; }
    bool back()
    {
        if (!m_moved)
            return true;
        if (runTool(QStringLiteral("mount"), {QStringLiteral("--move"), m_to, m_from})
            || runTool(QStringLiteral("umount"), {m_to}))
            m_moved = false;
        return !m_moved;
    }

private:
    QString m_from;
    QString m_to;
    bool m_moved = false;
};

} // namespace testsupport
