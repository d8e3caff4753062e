#pragma once
// Both passes of a two-way synchronisation copy with rsync's update rule, which spares a newer
// regular file on the receiving side but no link and no entry of another kind: a link the user
// retargeted, or a link or folder the user replaced by a file, would go back to the other side's
// older entry. Before the run both sides are listed (by each entry's own time, never its target's)
// and every such entry whose receiving side is the newer one is left out of the pass towards it;
// the pass the other way then carries it over.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace synchronnewer {

// One entry of a side's listing.
struct Entry {
    char kind = 0;        // 'f' file, 'd' folder, 'l' link, else another kind (as find's %y)
    qint64 seconds = 0;   // its own modification time
    qint64 nanoseconds = 0;
    QByteArray target;    // what a link holds
};
// Every entry below a side's folder by its path relative to the folder, as bytes.
using Listing = QMap<QByteArray, Entry>;

// The program and arguments of find that list an absolute folder for readListing, on its own file
// system as rsync copies it; empty for a folder that is no absolute path.
QStringList listingCommand(const QString& folder);
// The listing that find printed; NUL-separated records, a cut last record is left out.
Listing readListing(const QByteArray& printed);

// What each pass leaves alone, by relative path: pass 0 copies the first side into the second, pass
// 1 the second into the first.
struct Kept {
    QList<QByteArray> pass[2];
    // The pass carries a newer entry over a folder, which rsync then replaces as a whole.
    bool replacesFolder[2] = {false, false};
    // Entries kept out of both passes: of other kinds, or links to other targets, with the same
    // time on both sides, or a folder that holds what the passes leave out (rsync would empty it
    // only in part and keep it).
    QList<QByteArray> tied;
};
// Whether the passes leave out the entry (by its relative path).
using LeftOut = std::function<bool(const QByteArray& path)>;
// The entries that both sides hold as other kinds, or as links to other targets, each kept for the
// pass whose receiving side has the newer one (out of both when neither is, or when the folder the
// newer one would replace holds what the passes leave out). A folder counts with the newest time of
// what the passes copy of it, so that nothing changed inside it later than the other side's entry is
// replaced. Entries the passes leave out are not looked at.
Kept keptEntries(const Listing& first, const Listing& second, const LeftOut& leftOut = {});

} // namespace synchronnewer
