#pragma once
// What the files of IDiskImage share. Included by those files only.
#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace diskimage {

inline bool existsNoFollow(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace diskimage
