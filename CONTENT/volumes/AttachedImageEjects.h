#pragma once
// The eject entries of a volume menu for the disk images that the program attached as root for this
// user (a run with administrator rights could not give them back, and only root may eject them): at
// the end of the menu, under "Attached with administrator rights", one "Eject "NAME"" entry each.
// The backup and archive destination menus and the clone disk menus keep theirs in one of these:
// choosing an entry ejects its image and leaves the menu's choice as it was. Main thread.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class AttachedImageEjects {
public:
    // The tags of the eject entries: this one and on, one for each image seen since the last read.
    static constexpr qint64 kTagFirst = 2000;

    struct Entry {
        QString title;
        QString toolTip; // the mount point
        qint64 tag = 0;  // the heading's is 0
        bool heading = false;
    };

    // Reads which images are attached as root now (IDiskImage::imagesAttachedAsRoot); the entries
    // start anew.
    void read();
    // Where read() learns of the images instead (window tests: they run as root, and root's eject is
    // the plain one); an empty function gives it back.
    static void setImagesSource(std::function<QList<QVariantMap>()> source);
    // The entries for these images ({"mount-point", "name"} each); the entries start anew.
    void setImages(const QList<QVariantMap>& images);
    // The heading and the entries, in menu order; none without images.
    QList<Entry> entries() const;
    // The entries added at the end of a menu whose items have title, toolTip, tag, enabled and
    // separator; the heading gets the menu's separator tag.
    template <typename Item>
    void appendTo(QList<Item>& menu, qint64 separatorTag) const
    {
        for (const Entry& entry : entries()) {
            Item item;
            item.title = entry.title;
            item.toolTip = entry.toolTip;
            item.tag = entry.heading ? separatorTag : entry.tag;
            item.enabled = !entry.heading;
            item.separator = entry.heading;
            menu.append(item);
        }
    }
    // Whether the tag is one of an eject entry (shown now or ejected already).
    bool isEjectTag(qint64 tag) const { return tag >= kTagFirst && tag - kTagFirst < m_points.size(); }
    // The mount point of an eject entry's tag; empty for any other tag and after its eject.
    QString mountPoint(qint64 tag) const { return isEjectTag(tag) ? m_points.at(tag - kTagFirst) : QString(); }
    // Ejects the image of the entry as root (the administrator's password may be asked for) and drops
    // the entry. NO when it stays attached, with the text to show the user (the log window has it
    // too); YES for an entry ejected already.
    bool eject(qint64 tag, QString* failure);

private:
    QStringList m_points; // by tag from kTagFirst; an ejected image's place stays, empty
    QStringList m_names;
};
