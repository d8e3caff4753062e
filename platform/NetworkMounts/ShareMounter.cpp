/*
 * Resolves tool names for the mounters: a folder set through setToolFolder goes first, without a
 * look whether the tool exists there, and SystemTools is asked only when none is set.
 */
#include "ShareMounter.h"

#include "platform/SystemTools.h"

namespace platform {

ShareMounter::~ShareMounter() = default;

namespace {

QString g_toolFolder;

} // namespace

void ShareMounter::setToolFolder(const QString& folder)
{
    g_toolFolder = folder;
}

QString ShareMounter::toolPath(const QString& name)
{
    if (!g_toolFolder.isEmpty())
        return g_toolFolder + QLatin1Char('/') + name;
    const QString path = SystemTools::path(name);
    return path.isEmpty() ? name : path;
}

} // namespace platform
