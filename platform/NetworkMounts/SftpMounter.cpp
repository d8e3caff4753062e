#include "SftpMounter.h"

#include "platform/MountPoints.h"
#include "platform/SecretWipe.h"

#include <QMutex>

#include <cerrno>

#include <unistd.h>

namespace platform {

namespace {

QMutex g_optionsLock;
QStringList g_extraOptions;

} // namespace

void SftpMounter::setExtraSshOptions(const QStringList& options)
{
    QMutexLocker lock(&g_optionsLock);
    g_extraOptions = options;
}

QStringList SftpMounter::extraSshOptions()
{
    QMutexLocker lock(&g_optionsLock);
    return g_extraOptions;
}

bool SftpMounter::buildCommand(const ShareAddress& address, const QString& mountPoint, ShareMountCommand* command,
                               int* errorCode, QString* reason) const
{
    const QStringList extra = extraSshOptions();
    for (const QString& option : extra) {
        if (!ShareAddress::isSafePart(option)) {
            *errorCode = EINVAL;
            *reason = QStringLiteral("an ssh option holds a comma, white space or a leading \"-\"");
            return false;
        }
    }
    const QString remote = (address.user.isEmpty() ? QString() : address.user + QLatin1Char('@'))
        + address.hostForTool() + QLatin1Char(':') + address.path;
    QStringList arguments{remote, mountPoint};
    if (address.port >= 0)
        arguments << QStringLiteral("-p") << QString::number(address.port);
    arguments << QStringLiteral("-o") << QStringLiteral("fsname=") + address.urlWithoutPassword();
    if (address.password.isEmpty())
        arguments << QStringLiteral("-o") << QStringLiteral("BatchMode=yes");
    else
        arguments << QStringLiteral("-o") << QStringLiteral("password_stdin");
    // A user's FUSE mount is closed to root: a backup with administrator rights could neither read
    // nor write the share. Where FUSE allows it, root may enter (no other user).
    if (::geteuid() != 0 && MountPoints::fuseAllowsOthers())
        arguments << QStringLiteral("-o") << QStringLiteral("allow_root");
    arguments << QStringLiteral("-o") << QStringLiteral("StrictHostKeyChecking=yes")
              << QStringLiteral("-o") << QStringLiteral("ConnectTimeout=20");
    for (const QString& option : extra)
        arguments << QStringLiteral("-o") << option;

    command->procRequest = ProcessRequest(toolPath(QStringLiteral("sshfs")), arguments);
    if (!address.password.isEmpty()) {
        QByteArray password = address.password.toUtf8();
        command->procRequest.standardInput = password + '\n';
        wipeSecret(password);
    }
    // ssh would run this program for a password when it has no terminal.
    command->procRequest.unsetEnv(QStringLiteral("SSH_ASKPASS")).unsetEnv(QStringLiteral("SSH_ASKPASS_REQUIRE"));
    return true;
}

} // namespace platform
