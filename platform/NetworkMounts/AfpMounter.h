#pragma once
// afp:// shares: Linux has no AFP client, so every such share answers "not supported".
#include "ShareMounter.h"

namespace platform {

class AfpMounter : public ShareMounter {
public:
    QString scheme() const override { return QStringLiteral("afp"); }
    bool buildCommand(const ShareAddress& address, const QString& mountPoint, ShareMountCommand* command,
                      int* errorCode, QString* reason) const override;
};

} // namespace platform
