/*
 * Blanks a disc by running xorriso with "-blank as_needed" on the device, using the run handling
 * inherited from DiscJob.
 */
#include "DiscErase.h"

namespace platform {

DiscErase::DiscErase(const DiscDevice& device, QObject* parent)
    : DiscJob(device, parent)
{
}

QStringList DiscErase::eraseArguments() const
{
    return {QStringLiteral("-outdev"), device().address(), QStringLiteral("-blank"), QStringLiteral("as_needed")};
}

bool DiscErase::start()
{
    return startRun(eraseArguments());
}

} // namespace platform
