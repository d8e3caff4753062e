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

// The path itself (a link is not followed) belongs to the user who runs the program.
inline bool isOwnedByUser(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(fileNameToBytes(path).constData(), &st) == 0 && st.st_uid == ::getuid();
}

} // namespace backup3run
