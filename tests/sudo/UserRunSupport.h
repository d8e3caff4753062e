#pragma once
// What the tests with the real sudo share: the passwords of their user and images, a user's access
// to FUSE and the FUSE configuration in the test's own mount namespace, the probes' line protocol,
// and a command run as the user.
#include "platform/MountPoints.h"
#include "platform/Process.h"
#include "platform/ProcessRunner.h"

#include "PrivateMounts.h"
#include "ScopedSudoUser.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace usertest {

using testsupport::ScopedSudoUser;

inline const QByteArray kPassword = "c0rrect horse $ 'battery'";
inline const QByteArray kImagePassword = "image pass 'word' $HOME";

// A user's access to /dev/fuse as Debian ships it (0666), for as long as the object lives: a node
// of the test's own in its private mount namespace, never the machine's, which other programs use.
class FuseForUsers {
public:
    FuseForUsers() { m_ok = m_mounts.isValid() && m_mounts.bindDevice(QStringLiteral("/dev/fuse"), 0666); }
    bool isValid() const { return m_ok; }
    std::string error() const { return m_mounts.error().toStdString(); }

private:
    testsupport::PrivateMounts m_mounts;
    bool m_ok = false;
};

// /etc/fuse.conf with the line "user_allow_other" or without it, for as long as the object lives:
// a file of the test's own in its private mount namespace, never the machine's.
class FuseConfig {
public:
    explicit FuseConfig(bool allowOther)
    {
        // The file the program reads, covered in this namespace only.
        const QString path = platform::MountPoints::fuseConfigPath();
        QByteArray text;
        for (const QByteArray& line : testsupport::readFile(path).split('\n'))
            if (!line.isEmpty() && line.trimmed() != "user_allow_other")
                text += line + '\n';
        if (allowOther)
            text += "user_allow_other\n";
        // Without the machine's file FUSE allows no others, which is what a test without the line wants.
        if (!QFileInfo::exists(path) && !allowOther)
            m_ok = m_mounts.isValid();
        else
            m_ok = m_mounts.isValid() && m_mounts.bindFile(path, text, 0644);
    }
    bool isValid() const { return m_ok; }
    std::string error() const { return m_mounts.error().toStdString(); }

private:
    testsupport::PrivateMounts m_mounts;
    bool m_ok = false;
};

// The probe's "key=value" lines as they come, its input kept open for the next command.
class Probe {
public:
    // The program's pieces (the probe's "program" form) read the user's password alone.
    bool start(platform::ProcessRequest procRequest, bool program = false)
    {
        procRequest.keepStandardInputOpen = true;
        m_process = platform::ProcessRunner::start(procRequest);
        return m_process && send(kPassword) && (program || send(kImagePassword));
    }
    // The lines of the key that the last command printed, base64 decoded.
    QStringList decoded(const char* key) const
    {
        QStringList texts;
        for (const QByteArray& value : m_last.value(key))
            texts << QString::fromUtf8(QByteArray::fromBase64(value));
        return texts;
    }
    // Asks the program to quit and waits for its end.
    bool quit()
    {
        if (!m_process)
            return false;
        send("quit");
        m_process->closeStandardInput();
        m_process->wait(60000);
        const bool ended = m_process->isReaped();
        if (!ended)
            m_process->stop(3000);
        m_process.reset();
        return ended;
    }
    ~Probe()
    {
        if (m_process) {
            send("quit");
            m_process->closeStandardInput();
            m_process->wait(30000);
            if (!m_process->isReaped())
                m_process->stop(3000);
        }
    }
    bool send(const QByteArray& line)
    {
        const QByteArray text = line + '\n';
        return m_process && ::write(m_process->stdinFd(), text.constData(), size_t(text.size())) == text.size();
    }
    // Reads until the command has ended ("ready") or the output ended; onLine sees each line.
    bool command(const QByteArray& line, const std::function<void(const QByteArray&, const QByteArray&)>& onLine = {},
                 int timeoutMs = 120000)
    {
        m_last.clear();
        return send(line) && waitReady(onLine, timeoutMs);
    }
    // Reads until the command sent before has ended ("ready") or the output ended.
    bool waitReady(const std::function<void(const QByteArray&, const QByteArray&)>& onLine = {}, int timeoutMs = 120000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!timer.hasExpired(timeoutMs)) {
            qsizetype end = 0;
            while ((end = m_pending.indexOf('\n')) >= 0) {
                const QByteArray text = m_pending.left(end);
                m_pending.remove(0, end + 1);
                const qsizetype eq = text.indexOf('=');
                if (eq <= 0)
                    continue;
                const QByteArray key = text.left(eq);
                const QByteArray value = text.mid(eq + 1);
                m_last[key].append(value);
                if (key == "message")
                    m_messages.append(QString::fromUtf8(QByteArray::fromBase64(value)));
                if (onLine)
                    onLine(key, value);
                if (key == "ready")
                    return true;
            }
            pollfd p = {m_process->stdoutFd(), POLLIN, 0};
            if (::poll(&p, 1, 500) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(m_process->stdoutFd(), buffer, sizeof buffer);
            if (n <= 0)
                return false;
            m_pending.append(buffer, n);
        }
        return false;
    }
    // The program itself: the started process, or, when that is a command that starts it (the slow
    // tools' namespace), its child.
    pid_t programPid() const
    {
        if (!m_process)
            return 0;
        const pid_t top = m_process->pid();
        if (testsupport::readFile(QStringLiteral("/proc/%1/comm").arg(top)).trimmed() != "slow_tools_run")
            return top;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool ok = false;
            const pid_t pid = pid_t(entry.toInt(&ok));
            if (!ok)
                continue;
            const QByteArray stat = testsupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
            const qsizetype close = stat.lastIndexOf(')');
            if (close > 0 && pid_t(stat.mid(close + 2).split(' ').value(1).toInt()) == top)
                return pid;
        }
        return top;
    }
    // A real SIGKILL of the program; waits for the end of what started it (the slow tools' command
    // ends once nothing it started runs any more).
    bool killProgram()
    {
        if (!m_process)
            return false;
        const pid_t program = programPid();
        if (program <= 0 || ::kill(program, SIGKILL) != 0)
            return false;
        m_process->wait(180000);
        const bool ended = m_process->isReaped();
        if (!ended)
            m_process->stop(3000);
        m_process.reset();
        return ended;
    }
    QByteArray last(const char* key) const { return m_last.value(key).value(0); }
    // How many lines of the key the last command printed.
    qsizetype count(const char* key) const { return m_last.value(key).size(); }
    QStringList messages() const { return m_messages; }
    std::string log() const { return m_messages.join(QLatin1Char('\n')).toStdString(); }
    void clearMessages() { m_messages.clear(); }

private:
    std::unique_ptr<platform::Process> m_process;
    QByteArray m_pending;
    QMap<QByteArray, QList<QByteArray>> m_last;
    QStringList m_messages;
};

// Every entry below root, by the bytes of its names and without following a link: its name below
// root, its path, what lstat says of it, and its bytes (a file's content, a link's target).
inline void walkEntries(const QByteArray& root,
                        const std::function<void(const QByteArray& key, const QByteArray& path, const struct stat& st,
                                                 const QByteArray& bytes)>& visit,
                        const QByteArray& relative = QByteArray())
{
    const QByteArray folder = relative.isEmpty() ? root : root + '/' + relative;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray key = relative.isEmpty() ? name : relative + '/' + name;
        const QByteArray path = root + '/' + key;
        struct stat st = {};
        if (::lstat(path.constData(), &st) != 0)
            continue;
        QByteArray bytes;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(path.constData(), target, sizeof target);
            bytes = QByteArray(target, n > 0 ? qsizetype(n) : 0);
        } else if (S_ISREG(st.st_mode)) {
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            QFile file;
            if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
                bytes = file.readAll();
            else if (fd >= 0)
                ::close(fd);
        }
        visit(key, path, st, bytes);
        if (S_ISDIR(st.st_mode))
            walkEntries(root, visit, key);
    }
    ::closedir(dir);
}

// The command run as the user, in the user's home, with an environment of its own.
inline platform::ProcessRequest asUser(const ScopedSudoUser& user, const QString& home, const QStringList& command)
{
    platform::ProcessRequest procRequest(QStringLiteral("/usr/bin/setpriv"),
        QStringList{QStringLiteral("--reuid"), QString::number(user.uid()), QStringLiteral("--regid"),
                    QString::number(user.gid()), QStringLiteral("--init-groups"), QStringLiteral("--")}
            + command);
    procRequest.inheritEnvironment = false;
    procRequest.setEnv(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"))
        .setEnv(QStringLiteral("HOME"), home)
        .setEnv(QStringLiteral("MV_HOME"), home)
        .setEnv(QStringLiteral("TMPDIR"), home)
        .setEnv(QStringLiteral("USER"), user.name())
        .setEnv(QStringLiteral("LOGNAME"), user.name())
        .setEnv(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"))
        .setEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return procRequest;
}

} // namespace usertest
