#include "AfpMounter.h"

#include <cerrno>

namespace platform {

bool AfpMounter::buildCommand(const ShareAddress&, const QString&, ShareMountCommand*, int* errorCode,
                              QString* reason) const
{
    *errorCode = EOPNOTSUPP;
    *reason = QStringLiteral("AFP shares are not supported on this system");
    return false;
}

} // namespace platform
