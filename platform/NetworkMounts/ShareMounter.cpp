#include "ShareMounter.h"

#include "platform/SystemTools.h"

namespace platform {

ShareMounter::~ShareMounter() = default;

QString ShareMounter::toolPath(const QString& name)
{
    const QString path = SystemTools::path(name);
    return path.isEmpty() ? name : path;
}

} // namespace platform
