/*
 * Turns the text xorriso prints about a medium into a DiscMediaInfo and answers simple questions
 * about it. parse() goes through the output once, line by line, and hands the text after "Media
 * current:" to typeFromText(), which looks the kind up in a table; other lines give the state, the
 * free sectors and the sessions. typeName() goes the opposite way, but its names are for messages
 * and cannot all be read back: "DVD-R DL" would be cut at the blank and taken for a DVD-R.
 */
#include "DiscMediaInfo.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>

namespace platform {

bool DiscMediaInfo::isRewritable() const
{
    // An image file counts as rewritable, since it can be written over like a rewritable disc.
    // Unknown media fall to the default and count as write-once.
    switch (type) {
    case DiscMediaType::CDRW:
    case DiscMediaType::DVDRW:
    case DiscMediaType::DVDPlusRW:
    case DiscMediaType::DVDPlusRWDL:
    case DiscMediaType::DVDRAM:
    case DiscMediaType::BDRE:
    case DiscMediaType::ImageFile:
        return true;
    default:
        return false;
    }
}

qint64 DiscMediaInfo::freeSectorsForData() const
{
    // The reserve can exceed what is left, so the result stops at zero: 1000 free sectors leave
    // 744 for data, 100 leave 0 and not -156.
    return std::max<qint64>(0, freeSectors - SessionReserveSectors);
}

DiscMediaType DiscMediaInfo::typeFromText(const QString& raw)
{
    const QString text = raw.trimmed();
    // These phrases and the "stdio file" one below hold blanks, so they must be tested before the
    // text is cut at its first blank.
    if (text.isEmpty() || text.startsWith(QLatin1String("is not present")) || text == QLatin1String("none"))
        return DiscMediaType::None;
    if (text.startsWith(QLatin1String("stdio file")))
        return DiscMediaType::ImageFile;
    // The profile name up to its first blank ("DVD-R sequential recording" -> "DVD-R").
    const QString name = text.section(QLatin1Char(' '), 0, 0);
    // Names are compared whole, so "DVD-R" does not catch "DVD-RW" and the order of the entries
    // does not matter.
    static const QList<QPair<QString, DiscMediaType>> table = {
        {QStringLiteral("CD-ROM"), DiscMediaType::CDROM},       {QStringLiteral("CD-R"), DiscMediaType::CDR},
        {QStringLiteral("CD-RW"), DiscMediaType::CDRW},         {QStringLiteral("DVD-ROM"), DiscMediaType::DVDROM},
        {QStringLiteral("DVD-R"), DiscMediaType::DVDR},         {QStringLiteral("DVD-R/DL"), DiscMediaType::DVDRDL},
        {QStringLiteral("DVD-RW"), DiscMediaType::DVDRW},       {QStringLiteral("DVD+R"), DiscMediaType::DVDPlusR},
        {QStringLiteral("DVD+R/DL"), DiscMediaType::DVDPlusRDL}, {QStringLiteral("DVD+RW"), DiscMediaType::DVDPlusRW},
        {QStringLiteral("DVD+RW/DL"), DiscMediaType::DVDPlusRWDL}, {QStringLiteral("DVD-RAM"), DiscMediaType::DVDRAM},
        {QStringLiteral("BD-ROM"), DiscMediaType::BDROM},       {QStringLiteral("BD-R"), DiscMediaType::BDR},
        {QStringLiteral("BD-RE"), DiscMediaType::BDRE},
    };
    for (const auto& entry : table) {
        if (entry.first == name)
            return entry.second;
    }
    // A name outside the table still means that a medium is there: isPresent() is true for
    // Unknown, so parse() keeps its free sectors.
    return DiscMediaType::Unknown;
}

QString DiscMediaInfo::typeName(DiscMediaType type)
{
    switch (type) {
    case DiscMediaType::None: return QStringLiteral("none");
    case DiscMediaType::Unknown: return QStringLiteral("unknown");
    case DiscMediaType::CDROM: return QStringLiteral("CD-ROM");
    case DiscMediaType::CDR: return QStringLiteral("CD-R");
    case DiscMediaType::CDRW: return QStringLiteral("CD-RW");
    case DiscMediaType::DVDROM: return QStringLiteral("DVD-ROM");
    case DiscMediaType::DVDR: return QStringLiteral("DVD-R");
    case DiscMediaType::DVDRDL: return QStringLiteral("DVD-R DL");
    case DiscMediaType::DVDRW: return QStringLiteral("DVD-RW");
    case DiscMediaType::DVDPlusR: return QStringLiteral("DVD+R");
    case DiscMediaType::DVDPlusRDL: return QStringLiteral("DVD+R DL");
    case DiscMediaType::DVDPlusRW: return QStringLiteral("DVD+RW");
    case DiscMediaType::DVDPlusRWDL: return QStringLiteral("DVD+RW DL");
    case DiscMediaType::DVDRAM: return QStringLiteral("DVD-RAM");
    case DiscMediaType::BDROM: return QStringLiteral("BD-ROM");
    case DiscMediaType::BDR: return QStringLiteral("BD-R");
    case DiscMediaType::BDRE: return QStringLiteral("BD-RE");
    case DiscMediaType::ImageFile: return QStringLiteral("disc image");
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can warn
    // when a new kind has no name here.
    return QString();
}

DiscMediaInfo DiscMediaInfo::parse(const QByteArray& output)
{
    DiscMediaInfo info;
    // Takes the digits before the "s": "Media space : 5000s" gives 5000.
    static const QRegularExpression space(QStringLiteral("^Media space\\s*:\\s*(\\d+)s"));
    static const QRegularExpression sessions(QStringLiteral("^Media summary\\s*:\\s*(\\d+)\\s+session"));
    bool sawMedia = false;
    for (const QByteArray& raw : output.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1String("Media current:"))) {
            // Both "Media current:" and "Media status :" are 14 characters long, hence mid(14) in
            // both branches.
            info.typeText = line.mid(14).trimmed();
            info.type = typeFromText(info.typeText);
            sawMedia = true;
        } else if (line.startsWith(QLatin1String("Media status :"))) {
            const QString status = line.mid(14).trimmed();
            // A status with none of these phrases leaves the state Unknown. "is not present"
            // resets the type instead, overriding a kind read from an earlier line.
            if (status.contains(QLatin1String("is blank")))
                info.state = DiscMediaState::Blank;
            else if (status.contains(QLatin1String("is appendable")))
                info.state = DiscMediaState::Appendable;
            else if (status.contains(QLatin1String("is closed")))
                info.state = DiscMediaState::Closed;
            else if (status.contains(QLatin1String("is not present")))
                info.type = DiscMediaType::None;
        } else if (const QRegularExpressionMatch m = space.match(line); m.hasMatch()) {
            info.freeSectors = m.captured(1).toLongLong();
        } else if (const QRegularExpressionMatch m = sessions.match(line); m.hasMatch()) {
            info.sessions = m.captured(1).toInt();
        }
    }
    // An empty drive that reports its medium is still ok; only output without a "Media current:"
    // line is not.
    info.ok = sawMedia;
    // Waits for the end of the loop, because the space and the type come from different lines.
    // Without a medium, a reported space must not look usable.
    if (!info.isPresent())
        info.freeSectors = 0;
    return info;
}

} // namespace platform
