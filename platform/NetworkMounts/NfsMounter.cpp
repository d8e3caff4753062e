/*
 * Builds the mount.nfs run for a checked share address: host and export joined by a colon, then
 * the mount point, then a port option if the URL gave one. An empty path is refused with EINVAL
 * before command is touched.
 */
#include "NfsMounter.h"

#include <cerrno>

namespace platform {

bool NfsMounter::buildCommand(const ShareAddress& address, const QString& mountPoint, ShareMountCommand* command,
                              int* errorCode, QString* reason) const
{
    if (address.path.isEmpty()) {
        *errorCode = EINVAL;
        *reason = QStringLiteral("the URL names no export");
        return false;
    }
    // mount.nfs wants the export and the folder first, its options after them.
    QStringList arguments{address.hostForTool() + QLatin1Char(':') + address.path, mountPoint};
    // A port of -1 means the URL gave none; 2050 becomes "-o port=2050".
    if (address.port >= 0)
        arguments << QStringLiteral("-o") << QStringLiteral("port=%1").arg(address.port);
    command->procRequest = ProcessRequest(toolPath(QStringLiteral("mount.nfs")), arguments);
    return true;
}

} // namespace platform
