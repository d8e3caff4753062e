#pragma once
// The statuses of the entries below a folder, read ahead on worker threads while a walk goes
// through the same tree in name order. A walk spends most of its time in one status call per item;
// spread over a few threads those calls cost a fraction of the time, and the walk finds each of its
// folders already read.
//
// Only folders of the root's own file system are read ahead, never one below an excluded folder or
// one the walk said it will not enter, and never more than a bounded number of entries at a time.
// A folder the workers have not read (yet) is read by the walk's own thread when it asks for it, so
// a walk always gets what a walk of its own would have got at about the same moment.
#include <QByteArray>
#include <QList>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

namespace platform {

class StatPrefetch {
public:
    struct Entry {
        bool known = false;       // own holds the entry's status; else its status call failed
        struct stat own {};       // of the entry itself (a link is not followed)
        std::unique_ptr<struct stat> followed; // a link's target, when it could be read
    };
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    // A folder's entries by name, every one its listing gave (one not known is looked at again),
    // and their names in the order the listing gave them.
    struct Folder : std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> {
        std::vector<const std::string*> listed; // keys of the map: moves keep them, copies do not
        Folder() = default;
        Folder(Folder&&) = default;
        Folder& operator=(Folder&&) = default;
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;
        void add(std::string name, Entry entry)
        {
            const auto [at, added] = try_emplace(std::move(name), std::move(entry));
            if (added)
                listed.push_back(&at->first);
        }
    };

    // root: the folder the walk starts from, as the walk spells it. excluded: folders the walk never
    // enters (what lies below them is not read). workers 0: as many as the machine has cores to spare.
    // entryLimit: the most entries read ahead and not yet taken, and the largest folder read ahead
    // (a larger one, and what lies below it, the walk reads itself).
    StatPrefetch(const QByteArray& root, const QList<QByteArray>& excluded, int workers = 0,
                 size_t entryLimit = 65536);
    ~StatPrefetch();
    StatPrefetch(const StatPrefetch&) = delete;
    StatPrefetch& operator=(const StatPrefetch&) = delete;

    // The entries of folder (its path as the walk builds it: the parent's path, a slash, the name),
    // read now or before; null when it is no folder the workers take (another file system, excluded,
    // unreadable): the walk then reads it itself.
    std::unique_ptr<Folder> take(const QByteArray& folder);
    // The walk does not enter folder: nothing below it is read (or kept).
    void skip(const QByteArray& folder);

    // The statuses of names (entries of the open folder) read now by a few threads at once (workers
    // 0: as many as the machine has cores to spare): for a folder too large to be read ahead, one
    // slice of its entries at a time. An empty name stands for none and is left out.
    static Folder readEntries(int folder, const std::vector<std::string>& names, int workers = 0);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace platform
