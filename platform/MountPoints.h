#pragma once
// The mount points of every mounted file system, as the kernel lists them for this process.
#include <QByteArray>
#include <QStringList>

namespace platform {

class MountPoints {
public:
    // Mount points from /proc/self/mountinfo (octal escapes such as \040 decoded), in table order.
    // Empty when the table cannot be read.
    static QStringList all();
    // The same from mountinfo text (tests).
    static QStringList parseMountInfo(const QByteArray& text);
};

} // namespace platform
