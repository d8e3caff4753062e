#pragma once
// The destination menu of a properties dialog's core, with the volumes behind its entries: one
// location per entry, its index in the device list being the entry's tag, under "Select a
// Destination" and the titled groups; a destination whose volume is not connected is added at the
// end; the eject entries of the disk images that the program attached as root come last. The backup
// and archive dialogs' cores keep theirs in one of these. Main thread.
#include "AttachedImageEjects.h"
#include "ILocation.h"

#include <QList>
#include <QString>

#include <functional>

// One entry of the destination menu.
struct IBackup3DestinationMenuItem {
    QString title;
    QString toolTip;
    qint64 tag = 0;         // index in the device list; 1005 "Select a Destination"; 1006 separators
    bool enabled = true;
    bool separator = false;
};

class IBackup3DestinationDevices {
public:
    static constexpr qint64 kTagSelectDestination = 1005;
    static constexpr qint64 kTagSeparator = 1006;
    // The eject entries of the disk images that the program attached as root: this tag and on.
    static constexpr qint64 kTagEjectFirst = AttachedImageEjects::kTagFirst;

    // The entries for the locations: "Select a Destination", then each location, under a titled
    // separator where its group (internal disks, a device kind) begins.
    static QList<IBackup3DestinationMenuItem> menuItems(const QList<ILocationPtr>& locations);

    // The devices and their menu.
    void fill(const QList<ILocationPtr>& devices);
    const QList<ILocationPtr>& devices() const { return m_devices; }
    // The entries of the locations, then the eject entries.
    QList<IBackup3DestinationMenuItem> menu() const;
    // The eject entries of the images that the program attached as root now, read anew.
    void readEjectEntries() { m_ejects.read(); }
    bool isEjectTag(qint64 tag) const { return m_ejects.isEjectTag(tag); }
    // Ejects the image of an eject entry, whose entry goes; NO, with the text to show, when it stays.
    bool eject(qint64 tag, QString* failure) { return m_ejects.eject(tag, failure); }
    // The location of a device index; none outside the list.
    ILocationPtr at(qint64 index) const;
    // The location of the chosen tag: an empty one for "Select a Destination".
    ILocationPtr chosen(qint64 tag) const;
    // The tag of the first device entry whose location the test takes for the location's volume; the
    // first entry's tag for no destination at all; -1 when the menu has none.
    using SameVolume = std::function<bool(const ILocation& candidate, const ILocation& location)>;
    qint64 tagOfVolume(const ILocationPtr& location, bool noDestination, const SameVolume& same) const;
    // Adds the location itself as a device entry at the end; its tag.
    qint64 append(const ILocationPtr& location);
    // Adds a copy of a destination whose volume is not connected, under "Missing Volume" when asked;
    // its tag.
    qint64 appendMissingVolume(const ILocation& location, bool underSeparator);

private:
    QList<ILocationPtr> m_devices;
    QList<IBackup3DestinationMenuItem> m_menu;
    AttachedImageEjects m_ejects;
};
