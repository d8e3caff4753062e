#pragma once
// What the files of the backup run engine share: the message options of its lines (MessageOptions.h)
// and the folder test it uses on the destination. Included by the engine's own files only.
#include "MessageOptions.h"

#include <QFileInfo>
#include <QString>

namespace backup3run {

// A real folder: a symbolic link to one does not count.
inline bool isFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

} // namespace backup3run
