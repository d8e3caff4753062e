#pragma once
// What the files of the backup run engine share: the message options of its lines (MessageOptions.h)
// and the folder test it uses on the destination. Included by the engine's own files only.
#include "MessageOptions.h"

#include "CBFileNameCodec.h"

#include <QString>

#include <sys/stat.h>
#include <unistd.h>

namespace backup3run {

// A real folder: a symbolic link to one does not count. By its bytes: the name of a source's
// top-level item need not be UTF-8.
inline bool isFolder(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(fileNameToBytes(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The user who runs the program may make entries in the folder.
inline bool isWritableByUser(const QString& path)
{
    return !path.isEmpty() && ::access(fileNameToBytes(path).constData(), W_OK | X_OK) == 0;
}

} // namespace backup3run
