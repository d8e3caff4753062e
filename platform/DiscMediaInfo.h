#pragma once
// What a recorder holds, as xorriso reports it (-toc, -tell_media_space): the kind of medium, whether
// it is blank, appendable or closed, and how many 2048-byte sectors a new session may still fill.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace platform {

enum class DiscMediaType {
    None,    // no medium in the drive
    Unknown, // a medium xorriso names in a way not listed here
    CDROM,
    CDR,
    CDRW,
    DVDROM,
    DVDR,
    DVDRDL,
    DVDRW,
    DVDPlusR,
    DVDPlusRDL,
    DVDPlusRW,
    DVDPlusRWDL,
    DVDRAM,
    BDROM,
    BDR,
    BDRE,
    ImageFile, // a file or block device written as a disc image ("stdio:")
};

enum class DiscMediaState { Unknown, Blank, Appendable, Closed };

struct DiscMediaInfo {
    bool ok = false; // the drive answered
    QString error;
    DiscMediaType type = DiscMediaType::None;
    QString typeText; // as xorriso named it: "DVD+RW", "stdio file, overwriteable", ...
    DiscMediaState state = DiscMediaState::Unknown;
    int sessions = 0;
    qint64 freeSectors = 0; // "Media space"

    // Sectors xorriso itself needs for a session besides the files: padding, alignment, volume
    // descriptors and directory trees.
    static constexpr qint64 SessionReserveSectors = 256;
    static constexpr qint64 SectorSize = 2048;

    bool isPresent() const { return type != DiscMediaType::None; }
    bool isRewritable() const;
    // Sectors left for file data in a new session.
    qint64 freeSectorsForData() const;

    static DiscMediaInfo parse(const QByteArray& output);
    // From xorriso's (libburn's) profile names: "CD-RW", "DVD-R sequential recording", "BD-RE"...
    static DiscMediaType typeFromText(const QString& text);
    // "CD-R", "DVD+RW", "BD-RE", "disc image", ... for messages.
    static QString typeName(DiscMediaType type);
};

} // namespace platform
