// Starts a command with system tools made slow for it and what it starts, and for nothing else:
//   slow_tools_run [--keep PATH]... FOLDER DELAY TOOL... -- PROGRAM ARGUMENT...
// As root: in a mount namespace of its own, a stand-in that waits DELAY seconds and then runs the
// real tool is bound over each TOOL (see SlowTools.h; its copies are kept in FOLDER); PROGRAM then
// runs in that namespace as a child, with our standard input and output, and its exit code is ours.
// What it mounts and unmounts stays in the namespace. The mounts that other tests have in the
// temporary folder that holds FOLDER leave the namespace, so that it holds none of their volumes:
// only those in FOLDER and in each PATH stay. Once PROGRAM has ended, it waits (up to two minutes)
// until nothing else runs in the namespace before it takes the stand-ins away.
#include "SlowTools.h"

#include "platform/MountTable.h"

#include <QDir>
#include <QFileInfo>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    const auto absolute = [](const char* path) { return QDir::cleanPath(QFileInfo(QFile::decodeName(path)).absoluteFilePath()); };
    int first = 1;
    QStringList kept;
    while (first + 1 < argc && std::strcmp(argv[first], "--keep") == 0) {
        kept << absolute(argv[first + 1]);
        first += 2;
    }
    int dashes = first + 2;
    while (dashes < argc && std::strcmp(argv[dashes], "--") != 0)
        ++dashes;
    if (first + 2 >= argc || dashes + 1 >= argc) {
        std::fprintf(stderr, "usage: slow_tools_run [--keep PATH]... FOLDER DELAY TOOL... -- PROGRAM ARGUMENT...\n");
        return 64;
    }
    const QString folder = absolute(argv[first]);
    kept << folder;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::fprintf(stderr, "slow_tools_run: no mount namespace of its own: %s\n", std::strerror(errno));
        return 70;
    }
    const QString around = QFileInfo(folder).path();
    platform::MountTable table;
    platform::MountReadOptions options;
    options.sizes = false;
    options.devices = false;
    if (table.load(options)) {
        QStringList others;
        for (const platform::MountInfo& mount : table.entries()) {
            const QString point = mount.mountPoint;
            if (point == around || !platform::MountTable::isPathUnder(point, around))
                continue;
            const bool keep = std::any_of(kept.cbegin(), kept.cend(), [&point](const QString& path) {
                return platform::MountTable::isPathUnder(point, path) || platform::MountTable::isPathUnder(path, point);
            });
            if (!keep)
                others << point;
        }
        std::sort(others.begin(), others.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& point : others)
            ::umount2(QFile::encodeName(point).constData(), MNT_DETACH);
    }
    QStringList tools;
    for (int i = first + 2; i < dashes; ++i)
        tools << QFile::decodeName(argv[i]);
    const testsupport::SlowTools slow(tools, QString::fromLocal8Bit(argv[first + 1]), folder);
    if (!slow.isValid()) {
        std::fprintf(stderr, "slow_tools_run: %s\n", qPrintable(slow.error()));
        return 71;
    }
    // A stop of the process group ends the command; we wait for it, then take the stand-ins away.
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        std::signal(signal, SIG_IGN);
    const pid_t child = ::fork();
    if (child < 0)
        return 72;
    if (child == 0) {
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            std::signal(signal, SIG_DFL);
        ::execv(argv[dashes + 1], argv + dashes + 1);
        std::fprintf(stderr, "slow_tools_run: cannot start %s: %s\n", argv[dashes + 1], std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // What the command started lives on without it (a rooted helper finishing the tool it runs when
    // the command was killed): the stand-ins stay until nothing runs in the namespace any more.
    const auto othersInNamespace = [] {
        struct stat own {};
        if (::stat("/proc/self/ns/mnt", &own) != 0)
            return false;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const pid_t pid = pid_t(entry.toInt(&number));
            struct stat theirs {};
            if (number && pid != ::getpid()
                && ::stat(QFile::encodeName(QStringLiteral("/proc/%1/ns/mnt").arg(pid)).constData(), &theirs) == 0
                && theirs.st_ino == own.st_ino && theirs.st_dev == own.st_dev)
                return true;
        }
        return false;
    };
    for (int turn = 0; turn < 6000 && othersInNamespace(); ++turn)
        ::usleep(20000);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
