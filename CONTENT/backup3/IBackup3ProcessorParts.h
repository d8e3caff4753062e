#pragma once
// What the files of the backup run engine share: the message options of its lines and the folder
// test it uses on the destination. Included by the engine's own files only.
#include <QFileInfo>
#include <QString>

namespace backup3run {

// Message options (MessageOptions.h): text object, status line, log window, full log, time stamp,
// project name, code string, immediate redraw and notification, in the combinations a run uses.
inline constexpr qint64 kOptTextLogNow = 18241;
inline constexpr qint64 kOptTextStatusLogNow = 18273;
inline constexpr qint64 kOptTextNotify = 51041;
inline constexpr qint64 kOptTextFullLog = 1921;
inline constexpr qint64 kOptTextFullLogNow = 18305;
inline constexpr qint64 kOptWorkMessage = 1857;
inline constexpr qint64 kNotificationBit = 32768;

// A real folder: a symbolic link to one does not count.
inline bool isFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

} // namespace backup3run
