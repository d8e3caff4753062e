#include "SynchronNewerEntries.h"

#include <utility>

namespace synchronnewer {

namespace {

using Time = std::pair<qint64, qint64>;

Time timeOf(const Entry& entry)
{
    return {entry.seconds, entry.nanoseconds};
}

// The entry's own time, or for a folder the newest time of the folder and all it holds that the
// passes copy.
Time newestTime(const Listing& listing, const QByteArray& path, const Entry& entry, const LeftOut& leftOut)
{
    Time newest = timeOf(entry);
    if (entry.kind != 'd')
        return newest;
    const QByteArray prefix = path + '/';
    for (auto it = listing.lowerBound(prefix); it != listing.cend() && it.key().startsWith(prefix); ++it)
        if (!leftOut || !leftOut(it.key()))
            newest = std::max(newest, timeOf(it.value()));
    return newest;
}

// The folder holds an entry that the passes leave out.
bool holdsLeftOut(const Listing& listing, const QByteArray& path, const LeftOut& leftOut)
{
    if (!leftOut)
        return false;
    const QByteArray prefix = path + '/';
    for (auto it = listing.lowerBound(prefix); it != listing.cend() && it.key().startsWith(prefix); ++it)
        if (leftOut(it.key()))
            return true;
    return false;
}

// rsync's update rule already decides between two files, and two folders are merged.
bool updateRuleDecides(const Entry& first, const Entry& second)
{
    if (first.kind == 'l' && second.kind == 'l')
        return first.target == second.target;
    return first.kind == second.kind;
}

bool readTime(const QByteArray& text, Entry* entry)
{
    const qsizetype dot = text.indexOf('.');
    bool ok = false;
    entry->seconds = (dot < 0 ? text : text.left(dot)).toLongLong(&ok);
    if (!ok)
        return false;
    entry->nanoseconds = 0;
    if (dot >= 0) {
        QByteArray fraction = text.mid(dot + 1).left(9);
        while (fraction.size() < 9)
            fraction += '0';
        entry->nanoseconds = fraction.toLongLong(&ok);
    }
    return ok;
}

} // namespace

QStringList listingCommand(const QString& folder)
{
    if (!folder.startsWith(QLatin1Char('/')))
        return {};
    // Each entry's own time (a link's, never its target's); the folder itself may be a link.
    return {QStringLiteral("/usr/bin/find"), QStringLiteral("-H"), folder, QStringLiteral("-mindepth"),
            QStringLiteral("1"), QStringLiteral("-xdev"), QStringLiteral("-printf"),
            QStringLiteral("%y\\0%T@\\0%l\\0%P\\0")};
}

Listing readListing(const QByteArray& printed)
{
    Listing listing;
    const QList<QByteArray> fields = printed.split('\0');
    // The text after the last NUL is no field of a whole record.
    for (qsizetype at = 0; at + 4 < fields.size(); at += 4) {
        const QByteArray& kind = fields.at(at);
        const QByteArray& path = fields.at(at + 3);
        Entry entry;
        if (kind.size() != 1 || path.isEmpty() || !readTime(fields.at(at + 1), &entry))
            continue;
        entry.kind = kind.at(0);
        entry.target = fields.at(at + 2);
        listing.insert(path, entry);
    }
    return listing;
}

Kept keptEntries(const Listing& first, const Listing& second, const LeftOut& leftOut)
{
    Kept kept;
    for (auto it = first.cbegin(); it != first.cend(); ++it) {
        const auto other = second.constFind(it.key());
        if (other == second.cend() || updateRuleDecides(it.value(), other.value()) || (leftOut && leftOut(it.key())))
            continue;
        const Time firstTime = newestTime(first, it.key(), it.value(), leftOut);
        const Time secondTime = newestTime(second, it.key(), other.value(), leftOut);
        const bool firstHolds = it.value().kind == 'd' && holdsLeftOut(first, it.key(), leftOut);
        const bool secondHolds = other.value().kind == 'd' && holdsLeftOut(second, it.key(), leftOut);
        if (secondTime > firstTime && !firstHolds) {
            kept.pass[0] << it.key();
            if (it.value().kind == 'd')
                kept.replacesFolder[1] = true;
        } else if (firstTime > secondTime && !secondHolds) {
            kept.pass[1] << it.key();
            if (other.value().kind == 'd')
                kept.replacesFolder[0] = true;
        } else {
            // Neither is the newer, or the newer one would leave a part of the folder it replaces:
            // neither takes the other's place.
            kept.pass[0] << it.key();
            kept.pass[1] << it.key();
            kept.tied << it.key();
        }
    }
    return kept;
}

} // namespace synchronnewer
