#pragma once
// A place discs are burnt to: an optical recorder (/dev/sr0, /dev/sr1, ...) or a file or block device
// written as a disc image through xorriso's "stdio:" drives (a fixed-size image file attached to a
// loop device makes a medium of that size).
#include "DiscMediaInfo.h"

#include <QList>
#include <QString>

namespace platform {

class DiscDevice {
public:
    DiscDevice() = default;

    // The recorders of the machine: every /dev/sr<N>, named from sysfs (vendor and model).
    static QList<DiscDevice> recorders(const QString& devRoot = QStringLiteral("/dev"),
                                       const QString& sysRoot = QStringLiteral("/sys"));
    // A recorder by its device path; invalid unless the path is absolute.
    static DiscDevice recorder(const QString& devicePath, const QString& displayName = QString());
    // A file or block device written as a disc image; invalid unless the path is absolute.
    static DiscDevice stdioFile(const QString& path, const QString& displayName = QString());

    bool isValid() const { return !m_path.isEmpty(); }
    bool isImage() const { return m_image; }
    QString path() const { return m_path; }
    // The drive address given to xorriso: "/dev/sr0" or "stdio:/path".
    QString address() const;
    QString displayName() const { return m_name; }

    // Asks the drive what it holds (xorriso -toc -tell_media_space); blocks up to timeoutMs.
    DiscMediaInfo mediaInfo(int timeoutMs = 120000) const;

    bool operator==(const DiscDevice& other) const { return m_path == other.m_path && m_image == other.m_image; }

private:
    QString m_path;
    QString m_name;
    bool m_image = false;
};

} // namespace platform
