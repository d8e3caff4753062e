/*
 * Finds optical recorders, describes burn targets and asks a target what medium it holds. The
 * factories return a default, invalid device when the path is not absolute; address() then gives
 * an empty string and mediaInfo() an error without running xorriso. A valid device is turned by
 * address() into the form xorriso expects, and mediaInfo() parses the output of a blocking run.
 */
#include "DiscDevice.h"

#include "BlockDevices.h"
#include "Xorriso.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace platform {

QList<DiscDevice> DiscDevice::recorders(const QString& devRoot, const QString& sysRoot)
{
    static const QRegularExpression srName(QStringLiteral("^sr(\\d+)$"));
    // Device nodes are listed only with QDir::System. The "sr*" pattern also lets through names
    // such as "srx", which the regular expression then drops.
    const QStringList names = QDir(devRoot).entryList({QStringLiteral("sr*")}, QDir::AllEntries | QDir::System);
    QList<QPair<int, QString>> found;
    for (const QString& name : names) {
        const QRegularExpressionMatch m = srName.match(name);
        if (m.hasMatch())
            found.append({m.captured(1).toInt(), name});
    }
    // Pairs compare by number first, so sr2 comes before sr10, which plain text order would
    // reverse.
    std::sort(found.begin(), found.end());

    const BlockDevices devices(sysRoot, devRoot);
    QList<DiscDevice> list;
    for (const auto& entry : found) {
        const QString& name = entry.second;
        const QString path = QDir::cleanPath(devRoot) + QLatin1Char('/') + name;
        // The outer trim removes the joining space when one part is empty: no vendor and the model
        // "DVD-RW" give "DVD-RW (/dev/sr0)".
        const QString product =
            (devices.vendor(name).trimmed() + QLatin1Char(' ') + devices.model(name).trimmed()).trimmed();
        const QString shown = product.isEmpty() ? path : product + QStringLiteral(" (") + path + QLatin1Char(')');
        list.append(recorder(path, shown));
    }
    return list;
}

DiscDevice DiscDevice::recorder(const QString& devicePath, const QString& displayName)
{
    DiscDevice device;
    if (!devicePath.startsWith(QLatin1Char('/')))
        return device;
    device.m_path = QDir::cleanPath(devicePath);
    device.m_name = displayName.isEmpty() ? device.m_path : displayName;
    return device;
}

DiscDevice DiscDevice::stdioFile(const QString& path, const QString& displayName)
{
    DiscDevice device;
    if (!path.startsWith(QLatin1Char('/')))
        return device;
    device.m_path = QDir::cleanPath(path);
    device.m_name = displayName.isEmpty() ? QFileInfo(device.m_path).fileName() : displayName;
    device.m_image = true;
    return device;
}

QString DiscDevice::address() const
{
    if (!isValid())
        return QString();
    return m_image ? QStringLiteral("stdio:") + m_path : m_path;
}

DiscMediaInfo DiscDevice::mediaInfo(int timeoutMs) const
{
    DiscMediaInfo info;
    if (!isValid()) {
        info.error = QStringLiteral("No device");
        return info;
    }
    // Only -outdev: nothing is loaded and, with no change made, nothing is written at the end.
    const RunResult run = Xorriso::run({QStringLiteral("-outdev"), address(), QStringLiteral("-toc"),
                                        QStringLiteral("-tell_media_space")},
                                       timeoutMs);
    // Parsed before the run is judged, so after a failure info still carries what was read, with
    // ok false and the error set.
    info = DiscMediaInfo::parse(run.out);
    if (!run.success()) {
        info.ok = false;
        // Goes from the most specific cause to the least: a run that never started has only its
        // start error, a timeout is named as such, and then xorriso's own message is used. The
        // exit description below covers a failure without any message.
        info.error = !run.started() ? run.startError
            : run.timedOut          ? QStringLiteral("The drive did not answer in time")
                                    : Xorriso::lastProblem(run.out);
        if (info.error.isEmpty())
            info.error = QStringLiteral("xorriso: ") + run.result.describe();
    }
    return info;
}

} // namespace platform
