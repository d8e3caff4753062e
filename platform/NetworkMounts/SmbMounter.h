#pragma once
// smb:// shares through mount.cifs. The user name, password and domain go into a credentials file
// (mode 0600, in the private temporary folder) that the caller removes after the run; the arguments
// only name that file. Without a user name the share is mounted as guest. Files belong to the real
// user of the process.
#include "ShareMounter.h"

namespace platform {

class SmbMounter : public ShareMounter {
public:
    QString scheme() const override { return QStringLiteral("smb"); }
    bool buildCommand(const ShareAddress& address, const QString& mountPoint, ShareMountCommand* command,
                      int* errorCode, QString* reason) const override;
    bool needsRoot() const override { return true; }

    // The bytes of a credentials file.
    static QByteArray credentialsText(const ShareAddress& address);
};

} // namespace platform
