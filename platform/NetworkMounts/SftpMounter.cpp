#include "SftpMounter.h"

#include "platform/MountPoints.h"
#include "platform/ProcessRunner.h"
#include "platform/SecretWipe.h"

#include <QHash>
#include <QMutex>

#include <cerrno>

#include <unistd.h>

namespace platform {

namespace {

QMutex g_optionsLock;
QStringList g_extraOptions;

QMutex g_toolLock;
QHash<QString, bool> g_keepsAllLinks;

// Whether this sshfs can be told to hand over every link target as the server has it. A build that
// holds links in ("contain_symlinks", on by default where it exists) answers "Operation not
// permitted" for every link whose target is absolute or climbs with "..": such a link could be
// neither compared, nor backed up again, nor restored. A build without containment keeps them all.
bool toolHoldsLinksIn(const QString& tool)
{
    QMutexLocker lock(&g_toolLock);
    const auto known = g_keepsAllLinks.constFind(tool);
    if (known != g_keepsAllLinks.constEnd())
        return *known;
    ProcessRequest help(tool, {QStringLiteral("-h")});
    help.outputMode = ProcessRequest::OutputMode::Merged;
    const RunResult run = ProcessRunner::run(help, 10000);
    const bool holds = run.out.contains("no_contain_symlinks");
    g_keepsAllLinks.insert(tool, holds);
    return holds;
}

} // namespace

QString SftpMounter::remotePath(const QString& urlPath)
{
    if (urlPath == QLatin1String("/~"))
        return QString();
    if (urlPath.startsWith(QLatin1String("/~/")))
        return urlPath.mid(3);
    return urlPath;
}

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
        + address.hostForTool() + QLatin1Char(':') + remotePath(address.path);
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

    // The share's links are the user's own entries (a backup holds them as they were): they come and
    // go as they are. The server is one whose host key ssh knows already (strict checking above).
    const QString tool = toolPath(QStringLiteral("sshfs"));
    if (tool.startsWith(QLatin1Char('/')) && toolHoldsLinksIn(tool))
        arguments << QStringLiteral("-o") << QStringLiteral("no_contain_symlinks");

    command->procRequest = ProcessRequest(tool, arguments);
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
