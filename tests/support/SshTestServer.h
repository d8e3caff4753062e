/*
 * Sets up everything an sftp login needs and keeps it for as long as the object lives. The
 * constructor does the whole work in order: it makes the keys, then tries ports until a server
 * answers, then writes the known-hosts line for that port and hands the ssh options to the
 * mounter. It throws nothing of its own: a failed step leaves a text in the error and returns
 * early, so a test asks whether the server runs before it uses the port, the options or a URL. The
 * destructor takes the options back first and then stops the server.
 */
#pragma once
// A private sshd on a free port of 127.0.0.1 for the sftp share tests: its own host key, one
// authorised key for the user running the tests, its configuration in a temporary folder. The ssh
// options that make sshfs trust it and log in with that key are handed to the sftp mounter for the
// life of the object; the server is stopped through our own process handle at the end. Given another
// user of the system, the key is that user's (the user's own file, which ssh demands) and the
// server's files are readable by that user, for sshfs started as that user.
#include "TestSupport.h"

#include "platform/NetworkMounts/SftpMounter.h"
#include "platform/ProcessRunner.h"
#include "platform/UserAccount.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace testsupport {

class SshTestServer {
public:
    // Who logs in. An empty name means the user running the tests; uid and gid are used only to
    // hand over the private key, so they must be filled in when a name is given.
    struct Login {
        QString name;
        uid_t uid = 0;
        gid_t gid = 0;
    };

    SshTestServer()
        : SshTestServer(Login())
    {
    }

    explicit SshTestServer(const Login& login)
        : m_login(login)
    {
        if (!QFile::exists(QStringLiteral("/usr/sbin/sshd")) || !QFile::exists(QStringLiteral("/usr/bin/sshfs"))) {
            m_error = QStringLiteral("sshd or sshfs is not installed (scripts/install-deps installs them)");
            return;
        }
        // The folder is made by the member's own constructor, before this body runs; here it is
        // only checked.
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return;
        }
        // sshd reads the authorised keys as the user who logs in.
        const bool other = !m_login.name.isEmpty();
        ::chmod(QFile::encodeName(m_dir.path()).constData(), other ? 0755 : 0700);
        const QString hostKey = path("host_key");
        const QString userKey = path("user_key");
        // ssh-keygen writes two files per key, the private one under the given name and the public
        // one with ".pub" added; both public halves are read back below.
        for (const QString& key : {hostKey, userKey}) {
            if (!runTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"),
                                                                     QStringLiteral("ed25519"), QStringLiteral("-N"),
                                                                     QString(), QStringLiteral("-f"), key})) {
                m_error = QStringLiteral("ssh-keygen failed");
                return;
            }
        }
        const QByteArray userPublic = readFile(userKey + QStringLiteral(".pub"));
        const QList<QByteArray> hostPublic = readFile(hostKey + QStringLiteral(".pub")).split(' ');
        // A public key line reads "type key comment". The known-hosts line needs the first two
        // fields, so fewer than two counts as a failure.
        if (userPublic.isEmpty() || hostPublic.size() < 2
            || !writeFile(path("authorized_keys"), userPublic)) {
            m_error = QStringLiteral("keys could not be written");
            return;
        }
        // ssh-keygen leaves the private key readable by its owner alone, so it must change owner;
        // changing it to another user needs root. The authorised keys only need to be readable.
        if (other && (::chown(QFile::encodeName(userKey).constData(), m_login.uid, m_login.gid) != 0
                      || ::chmod(QFile::encodeName(path("authorized_keys")).constData(), 0644) != 0)) {
            m_error = QStringLiteral("the key could not be handed to the user");
            return;
        }
        // sshd wants its privilege-separation folder; the package makes it only when its service starts.
        if (platform::UserAccount::effectiveUserId() == 0 && !QFileInfo::exists(QStringLiteral("/run/sshd")))
            ::mkdir("/run/sshd", 0755);

        // The port is free when it is picked but not reserved, so another process may take it
        // before sshd does. Each turn therefore picks a new port and writes the configuration
        // again; after five turns it gives up.
        for (int attempt = 0; attempt < 5 && !m_process; ++attempt) {
            m_port = freePort();
            if (m_port <= 0)
                continue;
            // StrictModes is off so that sshd does not reject the key file for the owner or mode
            // of the folders above it. internal-sftp runs inside sshd, so no separate sftp server
            // program is needed.
            const QByteArray config = "ListenAddress 127.0.0.1\n"
                                      "Port "
                + QByteArray::number(m_port) + "\nHostKey " + QFile::encodeName(hostKey) + "\nPidFile "
                + QFile::encodeName(path("sshd.pid")) + "\nAuthorizedKeysFile " + QFile::encodeName(path("authorized_keys"))
                + "\nPasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
                  "PermitRootLogin prohibit-password\nSubsystem sftp internal-sftp\n";
            writeFile(path("sshd_config"), config);
            const int log = ::open(QFile::encodeName(path("sshd.log")).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            // With -D sshd stays in the foreground, so the process we hold is the server itself;
            // -e sends its log to standard error, which ends up in sshd.log.
            platform::ProcessRequest procRequest(QStringLiteral("/usr/sbin/sshd"),
                                       {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), path("sshd_config")});
            procRequest.outputMode = platform::ProcessRequest::OutputMode::Merged;
            procRequest.standardOutputFd = log;
            m_process = platform::ProcessRunner::start(procRequest);
            if (log >= 0)
                ::close(log);
            // A server that ended or never answered is dropped, which makes the loop condition
            // true again for the next turn.
            if (m_process && !waitForPort()) {
                m_process->stop(1000);
                m_process.reset();
            }
        }
        if (!m_process) {
            m_error = QStringLiteral("sshd did not start: ") + QString::fromLocal8Bit(readFile(path("sshd.log")));
            return;
        }
        // ssh looks up a host on a port other than 22 as "[host]:port", so this line can be
        // written only once the port is settled.
        writeFile(path("known_hosts"), "[127.0.0.1]:" + QByteArray::number(m_port) + ' ' + hostPublic[0]
                                                        + ' ' + hostPublic[1] + '\n');
        if (other)
            ::chmod(QFile::encodeName(path("known_hosts")).constData(), 0644);
        // Only this key is offered, not those of an agent, and only our own known-hosts file
        // counts.
        m_options = {QStringLiteral("IdentityFile=") + userKey, QStringLiteral("IdentitiesOnly=yes"),
                     QStringLiteral("UserKnownHostsFile=") + path("known_hosts"),
                     QStringLiteral("GlobalKnownHostsFile=/dev/null")};
        platform::SftpMounter::setExtraSshOptions(m_options);
    }

    ~SshTestServer()
    {
        platform::SftpMounter::setExtraSshOptions({});
        if (m_process)
            m_process->stop(2000);
    }

    SshTestServer(const SshTestServer&) = delete;
    SshTestServer& operator=(const SshTestServer&) = delete;

    // True once the constructor got an answer from the server; it does not ask the process again.
    bool isRunning() const { return m_process != nullptr; }
    QString error() const { return m_error; }
    int port() const { return m_port; }
    // The ssh options that reach this server, for another process's sftp mounter.
    QStringList sshOptions() const { return m_options; }
    // "sftp://<user>@127.0.0.1:<port><folder>"
    QString urlForFolder(const QString& folder) const
    {
        // The folder must begin with a slash: port 40123 and "/data" give ":40123/data".
        return QStringLiteral("sftp://%1@127.0.0.1:%2%3")
            .arg(m_login.name.isEmpty() ? platform::UserAccount::realLoginName() : m_login.name)
            .arg(m_port)
            .arg(folder);
    }

private:
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

    // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back.
    // Returns -1 on failure.
    static int freePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        int port = -1;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        return port;
    }

    // Tries up to 200 times with 50 ms between, about ten seconds, and stops early when sshd has
    // ended, for example because the port was taken.
    bool waitForPort() const
    {
        for (int i = 0; i < 200; ++i) {
            if (m_process->tryWait().hasEnded())
                return false;
            // A new socket for each try, since one whose connect failed cannot be relied on for
            // another.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(quint16(m_port));
            const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            if (connected)
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    Login m_login;
    QTemporaryDir m_dir;
    QStringList m_options;
    // Null unless a server answered.
    std::unique_ptr<platform::Process> m_process;
    int m_port = -1;
    QString m_error;
};

} // namespace testsupport
