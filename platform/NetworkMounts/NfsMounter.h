#pragma once
// nfs:// shares through mount.nfs. NFS does not log in: a user or password in the URL is never used.
#include "ShareMounter.h"

namespace platform {

class NfsMounter : public ShareMounter {
public:
    QString scheme() const override { return QStringLiteral("nfs"); }
    bool buildCommand(const ShareAddress& address, const QString& mountPoint, ShareMountCommand* command,
                      int* errorCode, QString* reason) const override;
    bool needsRoot() const override { return true; }
};

} // namespace platform
