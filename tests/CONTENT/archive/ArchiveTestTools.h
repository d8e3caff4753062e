#pragma once
// Small helpers of the archive tests: a tool run on bytes (openssl's password on its descriptor 3),
// the files below a folder with their bytes, files and trees named by raw bytes, a project saved due.
#include "CBackup.h"
#include "CBackupContainer.h"
#include "ScheduleDate.h"

#include "platform/ProcessRunner.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace archivetest {

// Makes the project due daily at `when` (in the past: due at the next tick, started late), saves it
// and takes it out of the global container again, as a list written for the program to read. False
// when it could not be saved.
inline bool saveDueDaily(CBackup* project, const QDateTime& when)
{
    CBackup::Schedule schedule;
    schedule.use = true;
    schedule.intervalType = CBSchedDaily;
    schedule.hour = quint16(when.time().hour());
    schedule.minute = quint16(when.time().minute());
    project->setSchedule(schedule);
    project->setStartLate(true);
    project->setNextProcessDate(when);
    const bool saved = project->save();
    CBackupContainer& container = CBackupContainer::m_globalBackupContainer;
    container.removeBackupAt(container.getIndexBackup(project));
    return saved;
}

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

// Raw byte paths: Qt cannot name every file the tests make.
inline bool writeBytes(const QByteArray& path, const QByteArray& data)
{
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data.constData(), size_t(data.size())) == data.size();
    return ::close(fd) == 0 && ok;
}

// The file's bytes; "<missing>" when it cannot be read.
inline QByteArray readBytes(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<missing>";
    QByteArray data;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        data.append(buffer, n);
    ::close(fd);
    return data;
}

// The folders above a raw path.
inline bool makeParents(const QByteArray& path)
{
    for (qsizetype at = path.indexOf('/', 1); at > 0; at = path.indexOf('/', at + 1)) {
        if (::mkdir(path.left(at).constData(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Calls visit(relative, st) for every entry below root + prefix, by raw path relative to root ("/a/b"),
// a folder before what it holds; st is null when the entry cannot be read (nothing decoded).
template <typename Visit>
void eachEntryBelow(const QByteArray& root, const QByteArray& prefix, const Visit& visit)
{
    DIR* dir = ::opendir((root + prefix).constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray relative = prefix + "/" + name;
        struct stat st {};
        const bool read = ::lstat((root + relative).constData(), &st) == 0;
        visit(relative, read ? &st : nullptr);
        if (read && S_ISDIR(st.st_mode))
            eachEntryBelow(root, relative, visit);
    }
    ::closedir(dir);
}

// Every file below root with its content, by raw path relative to root ("/a/b").
inline void bytesBelow(const QByteArray& root, const QByteArray& prefix, QMap<QByteArray, QByteArray>& out)
{
    eachEntryBelow(root, prefix, [&](const QByteArray& relative, const struct stat* st) {
        if (st && !S_ISDIR(st->st_mode))
            out.insert(relative, readBytes(root + relative));
    });
}

inline QMap<QByteArray, QByteArray> bytesBelow(const QByteArray& root)
{
    QMap<QByteArray, QByteArray> files;
    bytesBelow(root, QByteArray(), files);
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
