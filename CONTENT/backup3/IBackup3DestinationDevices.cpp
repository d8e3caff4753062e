/*
 * Builds the destination menu and keeps it in step with the device list behind it, where an
 * entry's tag is the index of its location. fill replaces both lists, and the append methods
 * extend both together, so earlier tags stay valid until the next fill. The eject entries are kept
 * apart and joined only to the copy that menu() returns.
 */
#include "IBackup3DestinationDevices.h"

#include "QVFormat.h"

#include <optional>

QList<IBackup3DestinationMenuItem> IBackup3DestinationDevices::menuItems(const QList<ILocationPtr>& locations)
{
    QList<IBackup3DestinationMenuItem> menu;
    menu.append({QVLocalized("Select a Destination"), QString(), kTagSelectDestination, true, false});
    // Each volume under its own heading: a group is one device description, or, for the internal
    // disks and for volumes without a description, one kind of device.
    std::optional<QString> group;
    for (qsizetype index = 0; index < locations.size(); ++index) {
        const ILocationPtr& location = locations.at(index);
        // The "kind" and "device" prefixes keep the two sorts of key apart, so a device that
        // describes itself as "kind 2" does not fall into a group of kind 2.
        const QString key = location->userDevice().isEmpty() || location->getDeviceType() == ldtFixed
            ? QStringLiteral("kind %1").arg(location->getDeviceType())
            : QStringLiteral("device ") + location->userDevice();
        // Only the previous location's key is compared, so the locations must arrive already
        // ordered by group; a group that is split up gets its heading twice. The unset optional
        // differs from every key, which gives the first location its heading.
        if (key != group) {
            group = key;
            menu.append({location->menuSectionTitle(), QString(), kTagSeparator, false, true});
        }
        IBackup3DestinationMenuItem item;
        item.title = location->getMenuTitleFreeSpace();
        item.toolTip = location->getMenuItemTooltip();
        item.tag = index;
        item.enabled = location->isEnabledAsDestination();
        menu.append(item);
    }
    return menu;
}

void IBackup3DestinationDevices::fill(const QList<ILocationPtr>& devices)
{
    m_devices = devices;
    m_menu = menuItems(m_devices);
    // The eject entries are dropped here and come back only with readEjectEntries.
    m_ejects.setImages({});
}

QList<IBackup3DestinationMenuItem> IBackup3DestinationDevices::menu() const
{
    QList<IBackup3DestinationMenuItem> menu = m_menu;
    m_ejects.appendTo(menu, kTagSeparator);
    return menu;
}

ILocationPtr IBackup3DestinationDevices::at(qint64 index) const
{
    if (index < 0 || index >= m_devices.size())
        return nullptr;
    return m_devices.at(index);
}

ILocationPtr IBackup3DestinationDevices::chosen(qint64 tag) const
{
    // An empty location, not null: null is the answer for a tag that names no device.
    if (tag == kTagSelectDestination)
        return ILocation::create();
    return at(tag);
}

qint64 IBackup3DestinationDevices::tagOfVolume(const ILocationPtr& location, bool noDestination,
                                               const SameVolume& same) const
{
    if (!location)
        return -1;
    if (noDestination)
        return m_menu.isEmpty() ? -1 : m_menu.first().tag;
    for (const IBackup3DestinationMenuItem& item : m_menu) {
        // These tags, 1005 and 1006, are not device indexes and must not reach at().
        if (item.separator || item.tag == kTagSelectDestination)
            continue;
        const ILocationPtr candidate = at(item.tag);
        if (candidate && same(*candidate, *location))
            return item.tag;
    }
    return -1;
}

qint64 IBackup3DestinationDevices::append(const ILocationPtr& location)
{
    m_devices.append(location);
    // Taken after the append: with four devices before, the new one has index and tag 4.
    const qint64 tag = m_devices.size() - 1;
    m_menu.append({location->getMenuTitleFreeSpace(), location->getMenuItemTooltip(), tag, true, false});
    return tag;
}

qint64 IBackup3DestinationDevices::appendMissingVolume(const ILocation& location, bool underSeparator)
{
    if (underSeparator)
        m_menu.append({QVLocalized("Missing Volume"), QString(), kTagSeparator, false, true});
    // The entry gets its own copy, so changes to it do not reach the caller's location.
    return append(ILocation::createCopy(location));
}
