#pragma once
// Loop-device fixtures beyond the ext4 image of TestSupport.h (root only): a mounted btrfs image, and
// a fixed-size image file on a loop device without a file system (a "medium" of that size).
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

namespace testsupport {

// A loop device over a new sparse image file of the given size; detached on destruction.
class ScopedLoopDevice {
public:
    explicit ScopedLoopDevice(const QString& size = QStringLiteral("8M"))
    {
        if (!isRoot() || !m_dir.isValid())
            return;
        m_image = m_dir.filePath(QStringLiteral("medium.img"));
        if (!runTool(QStringLiteral("truncate"), {QStringLiteral("-s"), size, m_image}))
            return;
        QByteArray output;
        if (!runTool(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), m_image}, &output))
            return;
        for (const QByteArray& line : output.split('\n'))
            if (line.startsWith("/dev/loop"))
                m_device = QString::fromLocal8Bit(line.trimmed());
    }
    ~ScopedLoopDevice()
    {
        if (!m_device.isEmpty())
            runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device});
    }
    ScopedLoopDevice(const ScopedLoopDevice&) = delete;
    ScopedLoopDevice& operator=(const ScopedLoopDevice&) = delete;

    bool isAttached() const { return !m_device.isEmpty(); }
    QString device() const { return m_device; }
    QString imagePath() const { return m_image; }

private:
    QTemporaryDir m_dir;
    QString m_image;
    QString m_device;
};

// A sparse btrfs image (mkfs.btrfs, mixed block groups so that it may be small) mounted on a folder
// named mountName in a private temporary folder. Unmounted and detached on destruction.
class ScopedBtrfsImage {
public:
    explicit ScopedBtrfsImage(const QString& label, const QString& mountName = QStringLiteral("mnt"),
                              const QString& size = QStringLiteral("64M"))
    {
        if (!isRoot() || !m_dir.isValid())
            return;
        m_image = m_dir.filePath(QStringLiteral("btrfs.img"));
        m_mountPoint = m_dir.filePath(mountName);
        if (!QDir().mkpath(m_mountPoint) || !runTool(QStringLiteral("truncate"), {QStringLiteral("-s"), size, m_image})
            || !runTool(QStringLiteral("mkfs.btrfs"),
                        {QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("-M"), QStringLiteral("-L"), label,
                         m_image}))
            return;
        QByteArray output;
        if (!runTool(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), m_image}, &output))
            return;
        for (const QByteArray& line : output.split('\n'))
            if (line.startsWith("/dev/loop"))
                m_device = QString::fromLocal8Bit(line.trimmed());
        m_mounted = !m_device.isEmpty() && runTool(QStringLiteral("mount"), {m_device, m_mountPoint});
    }
    ~ScopedBtrfsImage()
    {
        if (m_mounted && !runTool(QStringLiteral("umount"), {m_mountPoint}))
            runTool(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint});
        if (!m_device.isEmpty())
            runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device});
    }
    ScopedBtrfsImage(const ScopedBtrfsImage&) = delete;
    ScopedBtrfsImage& operator=(const ScopedBtrfsImage&) = delete;

    bool isMounted() const { return m_mounted; }
    QString mountPoint() const { return m_mountPoint; }
    QString device() const { return m_device; }

private:
    QTemporaryDir m_dir;
    QString m_image;
    QString m_device;
    QString m_mountPoint;
    bool m_mounted = false;
};

} // namespace testsupport
