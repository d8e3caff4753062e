/*
 * Turns a track and the burn properties into one xorriso command line and passes it to startRun().
 * xorriso carries out its arguments in order, so the drive comes first, then the settings and
 * mappings, and the commit last.
 */
#include "DiscBurn.h"

namespace platform {

DiscBurn::DiscBurn(const DiscDevice& device, QObject* parent)
    : DiscJob(device, parent)
{
}

bool DiscBurn::isAppendable() const
{
    // A missing key gives an invalid QVariant, which converts to false, so by default the disc is
    // closed and not blanked.
    return m_properties.value(appendableKey()).toBool();
}

bool DiscBurn::mayOverwrite() const
{
    return m_properties.value(overwriteKey()).toBool();
}

QStringList DiscBurn::argumentsForTrack(const DiscTrack& track) const
{
    QStringList args;
    // -dev loads the tree already on the disc and adds to it, while -outdev loads nothing. The
    // overwrite property is not consulted when appending.
    if (isAppendable()) {
        args << QStringLiteral("-dev") << device().address() << QStringLiteral("-close") << QStringLiteral("off");
    } else {
        args << QStringLiteral("-outdev") << device().address();
        if (mayOverwrite())
            args << QStringLiteral("-blank") << QStringLiteral("as_needed");
        args << QStringLiteral("-close") << QStringLiteral("on");
    }
    args << QStringLiteral("-joliet")
         << ((track.fileSystemMask() & DiscFSJoliet) ? QStringLiteral("on") : QStringLiteral("off"));
    if (track.needsIsoLevel3())
        args << QStringLiteral("-compliance") << QStringLiteral("iso_9660_level=3");
    // After -dev: loading the disc's last session would put its volume name back.
    if (!track.volumeName().isEmpty())
        args << QStringLiteral("-volid") << track.volumeName();
    for (const QString& folder : track.emptyFolders())
        args << QStringLiteral("-mkdir") << folder;
    for (const DiscMapping& m : track.mappings())
        args << QStringLiteral("-map") << m.sourcePath << m.discPath;
    args << QStringLiteral("-commit");
    return args;
}

bool DiscBurn::writeTrack(const DiscTrack& track)
{
    if (track.isEmpty()) {
        // Emits finished(false) before this call returns, so listeners must be connected
        // beforehand.
        failBeforeStart(QStringLiteral("Nothing to burn"));
        return false;
    }
    return startRun(argumentsForTrack(track));
}

} // namespace platform
