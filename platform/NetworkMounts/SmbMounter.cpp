/*
 * Builds the mount.cifs run for a share address. With a user name, credentialsText makes the login
 * lines, writeAll puts them into a new private file, and the options name that file; without one
 * the share is mounted as guest and no file is made. The file passes to the caller through
 * command->credentialsFile, and only once it is completely written, so a failed build leaves none
 * behind.
 */
#include "SmbMounter.h"

#include "platform/PrivateTemp.h"
#include "platform/SecretWipe.h"
#include "platform/UserAccount.h"

#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace platform {

namespace {

// A write may take only part of the bytes, so the loop goes on from done until all are out. The
// result is false if the final fsync fails too.
bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure as well; otherwise a write that makes no progress would loop for
        // ever.
        if (n <= 0)
            return false;
        done += n;
    }
    return ::fsync(fd) == 0;
}

} // namespace

QByteArray SmbMounter::credentialsText(const ShareAddress& address)
{
    QByteArray text = "username=" + address.user.toUtf8() + '\n';
    QByteArray password = address.password.toUtf8();
    text += "password=" + password + '\n';
    // This wipes only the local copy. The returned text still holds the password, and the caller
    // has to wipe it after use.
    wipeSecret(password);
    if (!address.domain.isEmpty())
        text += "domain=" + address.domain.toUtf8() + '\n';
    return text;
}

bool SmbMounter::buildCommand(const ShareAddress& address, const QString& mountPoint, ShareMountCommand* command,
                              int* errorCode, QString* reason) const
{
    // Checked before the credentials file is made, so this return has nothing to clean up.
    if (address.path.isEmpty()) {
        *errorCode = EINVAL;
        *reason = QStringLiteral("the URL names no share");
        return false;
    }
    QStringList options;
    if (address.user.isEmpty()) {
        options << QStringLiteral("guest");
    } else {
        QString file;
        QString error;
        const int fd = PrivateTemp::makeFile(QStringLiteral("smb-credentials-"), QString(), &file, &error);
        if (fd < 0) {
            *errorCode = EACCES;
            *reason = QStringLiteral("no private file for the credentials: ") + error;
            return false;
        }
        QByteArray text = credentialsText(address);
        const bool written = writeAll(fd, text);
        // Wiped before the result is looked at, so that success and failure both pass through
        // here.
        wipeSecret(text);
        ::close(fd);
        if (!written) {
            QFile::remove(file);
            *errorCode = EIO;
            *reason = QStringLiteral("the credentials file could not be written");
            return false;
        }
        command->credentialsFile = file;
        options << QStringLiteral("credentials=") + file;
    }
    // The tool runs as root, so the owner is named explicitly: the real user, not the effective
    // one. The options end up joined by commas, such as "guest,uid=1000,gid=1000,port=4450".
    options << QStringLiteral("uid=%1").arg(UserAccount::realUserId())
            << QStringLiteral("gid=%1").arg(UserAccount::realGroupId());
    if (address.port >= 0)
        options << QStringLiteral("port=%1").arg(address.port);

    command->procRequest = ProcessRequest(toolPath(QStringLiteral("mount.cifs")),
                                {QStringLiteral("//") + address.hostForTool() + address.path, mountPoint,
                                 QStringLiteral("-o"), options.join(QLatin1Char(','))});
    // mount.cifs would take a password from these; the only one it gets is in the credentials file.
    command->procRequest.unsetEnv(QStringLiteral("PASSWD")).unsetEnv(QStringLiteral("PASSWD_FD")).unsetEnv(QStringLiteral("PASSWD_FILE"));
    return true;
}

} // namespace platform
