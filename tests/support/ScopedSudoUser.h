#pragma once
// A user of the system with a password and sudo rules of its own (a drop-in file in /etc/sudoers.d,
// checked with visudo), for the tests and benchmarks that run the program as a user who is not root
// through the real sudo. Needs root. User and rules are removed with the object, whatever happened.
#include "platform/ProcessRunner.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <chrono>
#include <thread>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>

namespace testsupport {

inline platform::RunResult runAsRoot(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    platform::ProcessRequest procRequest(program, arguments);
    procRequest.standardInput = input;
    return platform::ProcessRunner::run(procRequest, 60000);
}

inline bool writeDraft(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size() && file.flush();
}

// Sends SIGKILL to every process whose real user is the user; how many were still there (a process
// that has ended but was not reaped yet counts until its parent reaps it).
inline int killProcessesOf(uid_t uid)
{
    int found = 0;
    const QByteArray wanted = QByteArray::number(uint(uid));
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile status(QStringLiteral("/proc/") + entry + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Uid:") && line.simplified().split(' ').value(1) == wanted) {
                ++found;
                ::kill(pid, SIGKILL);
            }
    }
    return found;
}

// A user of the system with a password and sudo rules of its own, for the life of the object.
class ScopedSudoUser {
public:
    ScopedSudoUser(const QByteArray& password, const QStringList& rules)
    {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyz";
        m_name = QStringLiteral("mvsudo");
        for (int i = 0; i < 8; ++i)
            m_name += QLatin1Char(letters[QRandomGenerator::global()->bounded(26)]);
        // A name holding a dot is never read by sudo: the rules are checked there first.
        m_rules = QStringLiteral("/etc/sudoers.d/mv-test-") + m_name;
        m_draft = m_rules + QStringLiteral(".draft");

        const platform::RunResult add = runAsRoot(QStringLiteral("/usr/sbin/useradd"),
            {QStringLiteral("--no-create-home"), QStringLiteral("--user-group"), QStringLiteral("--shell"),
             QStringLiteral("/usr/sbin/nologin"), QStringLiteral("--"), m_name});
        if (!add.success()) {
            m_error = QStringLiteral("useradd: ") + QString::fromLocal8Bit(add.out + add.err);
            return;
        }
        m_added = true;
        const passwd* entry = ::getpwnam(m_name.toLocal8Bit().constData());
        if (!entry) {
            m_error = QStringLiteral("the new user is not found");
            return;
        }
        m_uid = entry->pw_uid;
        m_gid = entry->pw_gid;
        // The password on standard input, never in an argument.
        const platform::RunResult pw = runAsRoot(QStringLiteral("/usr/sbin/chpasswd"), {},
                                                 m_name.toUtf8() + ':' + password + '\n');
        if (!pw.success()) {
            m_error = QStringLiteral("chpasswd: ") + QString::fromLocal8Bit(pw.out + pw.err);
            return;
        }
        QByteArray text;
        for (const QString& rule : rules)
            text += m_name.toUtf8() + ' ' + rule.toUtf8() + '\n';
        if (!writeDraft(m_draft, text) || ::chmod(QFile::encodeName(m_draft).constData(), 0440) != 0) {
            m_error = QStringLiteral("cannot write ") + m_draft;
            return;
        }
        const platform::RunResult check = runAsRoot(QStringLiteral("/usr/sbin/visudo"),
                                                    {QStringLiteral("-c"), QStringLiteral("-q"), QStringLiteral("-f"), m_draft});
        if (!check.success()) {
            m_error = QStringLiteral("visudo: ") + QString::fromLocal8Bit(check.out + check.err);
            return;
        }
        if (::rename(QFile::encodeName(m_draft).constData(), QFile::encodeName(m_rules).constData()) != 0) {
            m_error = QStringLiteral("cannot put the rules in place");
            return;
        }
        const platform::RunResult all = runAsRoot(QStringLiteral("/usr/sbin/visudo"), {QStringLiteral("-c"), QStringLiteral("-q")});
        if (!all.success()) {
            m_error = QStringLiteral("visudo: ") + QString::fromLocal8Bit(all.out + all.err);
            return;
        }
        m_ok = true;
    }

    ~ScopedSudoUser()
    {
        QFile::remove(m_draft);
        QFile::remove(m_rules);
        if (m_added) {
            // The system removes no user whose processes run: what the user still runs (the
            // launcher the program leaves for its schedule, a bus Qt started for a user without one)
            // ends first.
            for (int round = 0; m_uid != 0 && round < 200 && killProcessesOf(m_uid) > 0; ++round)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            runAsRoot(QStringLiteral("/usr/sbin/userdel"), {QStringLiteral("--"), m_name});
        }
        QFile::remove(QStringLiteral("/run/sudo/ts/") + m_name);
    }
    ScopedSudoUser(const ScopedSudoUser&) = delete;
    ScopedSudoUser& operator=(const ScopedSudoUser&) = delete;

    bool isValid() const { return m_ok; }
    QString error() const { return m_error; }
    QString name() const { return m_name; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }

private:
    QString m_name;
    QString m_rules;
    QString m_draft;
    QString m_error;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_added = false;
    bool m_ok = false;
};

} // namespace testsupport
