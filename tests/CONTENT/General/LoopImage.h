#pragma once
// A small file-system image made with truncate and mkfs in a temporary folder, attached to a loop
// device and mounted there (root only). Unmounted and detached when the object goes, whatever the
// test did. Kernels without the FAT driver get the FAT image through FUSE.
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

namespace admintest {

class LoopImage {
public:
    enum class Kind { Ext4, Vfat };

    LoopImage() = default;
    ~LoopImage() { tearDown(); }
    LoopImage(const LoopImage&) = delete;
    LoopImage& operator=(const LoopImage&) = delete;

    // Makes and mounts the image; an ext4 image is filled from contentFolder first when given.
    // Empty on success, else why it cannot be had here (the test then skips).
    QString make(Kind kind, bool readOnly, const QString& contentFolder = QString())
    {
        if (!testsupport::isRoot())
            return QStringLiteral("loop mounts need root");
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        const QString image = m_dir.path() + QStringLiteral("/fs.img");
        if (!testsupport::runTool(QStringLiteral("/usr/bin/truncate"), {QStringLiteral("-s"), QStringLiteral("32M"), image}))
            return QStringLiteral("truncate failed");
        bool made = false;
        if (kind == Kind::Ext4) {
            QStringList arguments{QStringLiteral("-q"), QStringLiteral("-F")};
            if (!contentFolder.isEmpty())
                arguments << QStringLiteral("-d") << contentFolder;
            made = testsupport::runTool(QStringLiteral("/usr/sbin/mkfs.ext4"), arguments << image);
        } else {
            made = testsupport::runTool(QStringLiteral("/usr/sbin/mkfs.vfat"), {image});
        }
        if (!made)
            return QStringLiteral("mkfs failed");
        QByteArray device;
        if (!testsupport::runTool(QStringLiteral("/usr/sbin/losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), image},
                                  &device))
            return QStringLiteral("no loop device could be attached");
        m_device = QString::fromUtf8(device.trimmed());
        if (!QDir().mkpath(mountPoint()))
            return QStringLiteral("no mount point");
        const QString options = readOnly ? QStringLiteral("ro") : QStringLiteral("rw");
        const QString type = kind == Kind::Ext4 ? QStringLiteral("ext4") : QStringLiteral("vfat");
        m_mounted = testsupport::runTool(QStringLiteral("/usr/bin/mount"),
                                         {QStringLiteral("-t"), type, QStringLiteral("-o"), options, m_device, mountPoint()});
        if (!m_mounted && kind == Kind::Vfat && QFileInfo::exists(QStringLiteral("/usr/bin/fusefat"))) {
            m_mounted = testsupport::runTool(QStringLiteral("/usr/bin/fusefat"),
                                             {QStringLiteral("-o"), readOnly ? QStringLiteral("ro") : QStringLiteral("rw+"),
                                              m_device, mountPoint()});
        }
        if (!m_mounted)
            return QStringLiteral("this system cannot mount ") + type;
        return QString();
    }

    QString mountPoint() const { return m_dir.path() + QStringLiteral("/mnt"); }

    void tearDown()
    {
        if (m_mounted) {
            if (!testsupport::runTool(QStringLiteral("/usr/bin/umount"), {mountPoint()}))
                testsupport::runTool(QStringLiteral("/usr/bin/umount"), {QStringLiteral("-l"), mountPoint()});
            m_mounted = false;
        }
        if (!m_device.isEmpty()) {
            testsupport::runTool(QStringLiteral("/usr/sbin/losetup"), {QStringLiteral("-d"), m_device});
            m_device.clear();
        }
    }

private:
    QTemporaryDir m_dir;
    QString m_device;
    bool m_mounted = false;
};

} // namespace admintest
