#pragma once
// Small helpers of the archive tests: a tool run on bytes (openssl's password on its descriptor 3),
// the files below a folder with their bytes, and removal of a tree named by raw bytes.
#include "platform/ProcessRunner.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace archivetest {

// Runs the tool on input and gives its output; a password reaches it as descriptor 3.
inline QByteArray runTool(const QString& program, const QStringList& arguments, const QByteArray& input,
                          const QByteArray& password = {})
{
    platform::ProcessRequest request(program, arguments);
    request.standardInput = input;
    int fds[2] = {-1, -1};
    if (!password.isEmpty()) {
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        const QByteArray line = password + '\n';
        EXPECT_EQ(::write(fds[1], line.constData(), size_t(line.size())), line.size());
        ::close(fds[1]);
        request.inheritedFds = {fds[0]};
    }
    const platform::RunResult r = platform::ProcessRunner::run(request, 120000);
    if (fds[0] >= 0)
        ::close(fds[0]);
    EXPECT_TRUE(r.success()) << program.toStdString() << ": " << r.err.toStdString();
    return r.out;
}

// Relative path -> content of every file below the folder.
inline QMap<QString, QByteArray> filesBelow(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        files.insert(path.mid(folder.size() + 1), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return files;
}

// Removes a tree by its bytes: Qt cannot name a file whose name is not UTF-8.
inline bool removeTree(const QByteArray& path)
{
    const auto removeOne = [](const char* entry, const struct stat*, int, FTW*) { return ::remove(entry); };
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return true;
    return ::nftw(path.constData(), removeOne, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

} // namespace archivetest
