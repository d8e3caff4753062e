#include "CBackupItem.h"

#include "CBFileNameCodec.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "IBackupItem.h"

#include "QVLog.h"

#include <QFileInfo>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <optional>
#include <string_view>

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

int CBackupItem::m_nSortOrder = 1;

namespace {

// Placeholder name of an item without a path.
const char* const kNoName = "<unnamed>";

// Folders whose content a walk of the sources never enters: the kernel's and the run-time state's.
const char* const kSystemPrefixes[] = {"/dev", "/proc", "/sys", "/run"};

// Whether path is prefix or lies below it, in whole components.
template <typename Prefix>
bool isUnder(const QString& path, const Prefix& prefix)
{
    if (prefix.isEmpty() || !path.startsWith(prefix))
        return false;
    return path.size() == prefix.size() || prefix.back() == QLatin1Char('/') || path.at(prefix.size()) == QLatin1Char('/');
}

// Where other volumes are mounted: the program's mount root and the usual media folders.
bool isUnderMediaFolder(const QString& path)
{
    for (const char* root : {"/media", "/mnt", "/run/media"})
        if (isUnder(path, QLatin1String(root)))
            return true;
    return false;
}

// File systems that hold no user data: kernel views, device nodes, run-time state.
bool isVirtualFileSystem(const QByteArray& path)
{
    struct statfs info {};
    if (::statfs(path.constData(), &info) != 0)
        return false;
    static const unsigned long kinds[] = {
        PROC_SUPER_MAGIC, SYSFS_MAGIC,      TMPFS_MAGIC,     DEVPTS_SUPER_MAGIC, CGROUP_SUPER_MAGIC,
        CGROUP2_SUPER_MAGIC, DEBUGFS_MAGIC, SECURITYFS_MAGIC, TRACEFS_MAGIC,     PSTOREFS_MAGIC,
        BPF_FS_MAGIC,     HUGETLBFS_MAGIC,  BINFMTFS_MAGIC,  EFIVARFS_MAGIC,
        0x19800202UL, // mqueue
        0x62656570UL, // configfs
        0x6e736673UL, // nsfs
        0x65735543UL, // fuse control (FUSE mounts themselves hold real files)
    };
    for (const unsigned long kind : kinds)
        if (static_cast<unsigned long>(info.f_type) == kind)
            return true;
    return false;
}

QString joinPath(const QString& folder, const QString& name)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

int g_refreshTick = 0;
int g_eventPassHolds = 0;

} // namespace

namespace {

// QString::compare without regard to case, for names of ASCII letters alone (most names): the same
// answer, without Unicode case folding. Nothing when a name holds anything else.
std::optional<int> compareAsciiNames(QStringView a, QStringView b)
{
    const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; };
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x >= 0x80 || y >= 0x80)
            return std::nullopt;
        if (const int difference = int(fold(x)) - int(fold(y)))
            return difference;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

} // namespace

int compareItemNames(const QString& a, const QString& b)
{
    // A walk compares every entry of a folder with the names already known.
    const std::optional<int> ascii = compareAsciiNames(a, b);
    int order = ascii ? *ascii : a.compare(b, Qt::CaseInsensitive);
    // Names that differ in case only are two entries: they keep one order between them.
    if (order == 0)
        order = a.compare(b, Qt::CaseSensitive);
    return CBackupItem::m_nSortOrder < 0 ? -order : order;
}

QString lastPathComponent(const QString& path)
{
    if (path == QLatin1String("/"))
        return path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.mid(slash + 1) : path;
}

CBackupItem::CBackupItem(const QString& path, CBackupItem* parent, CBackup* project)
    : m_project(project), m_parent(parent)
{
    setPath(path);
}

CBackupItem::~CBackupItem()
{
    if (m_node)
        m_node->setPBackupItemNil();
}

CBackupItem::EventPassHold::EventPassHold() { ++g_eventPassHolds; }

CBackupItem::EventPassHold::~EventPassHold() { --g_eventPassHolds; }

void CBackupItem::setNode(std::unique_ptr<IBackupItem> node) { m_node = std::move(node); }

void CBackupItem::insertEntriesFromDisk(CBackup* project)
{
    DIR* dir = ::opendir(fileNameToBytes(getAbsolutePath()).constData());
    insertEntries(project, dir, nullptr);
    if (dir)
        ::closedir(dir);
}

void CBackupItem::insertEntries(CBackup* project, DIR* dir, const platform::StatPrefetch::Folder* readAhead)
{
    // Children from the folder's listing (read ahead, or read from the open folder, which stays
    // open); those already known stay. A walk meets every known entry again: one found by its exact
    // name among the children is that child (they are all of this folder). The others are gathered,
    // sorted once and merged in, so that a folder of many entries costs its sort and not a move of
    // every later child per entry.
    if (!dir && !readAhead)
        return;
    QSet<QStringView> known;
    known.reserve(qsizetype(m_children.size()));
    for (const auto& child : m_children)
        known.insert(QStringView(child->m_nsPath));
    QStringList found;
    const auto gather = [&](const char* entryName, size_t length) {
        QString name = fileNameFromBytes(QByteArray::fromRawData(entryName, qsizetype(length)));
        if (!known.contains(QStringView(name)))
            found << std::move(name);
    };
    if (readAhead) {
        for (const std::string* name : readAhead->listed)
            gather(name->data(), name->size());
    } else {
        while (const dirent* entry = ::readdir(dir)) {
            const char* entryName = entry->d_name;
            if (entryName[0] == '.' && (entryName[1] == 0 || (entryName[1] == '.' && entryName[2] == 0)))
                continue;
            gather(entryName, std::strlen(entryName));
        }
    }
    if (found.isEmpty())
        return;
    if (insertNewEntries(std::move(found), this) > 0 && project)
        project->setContentChanged(true);
}

void CBackupItem::addSubItmesFromDisk(CBackup* project)
{
    if (!(m_attributes & cbiaFolder) || (m_attributes & cbiaSymLink))
        return;
    insertEntriesFromDisk(project);
    for (const auto& child : m_children)
        child->refreshFromDisk(project, false, false, false);
}

void CBackupItem::setPath(const QString& path)
{
    QString stored = path;
    while (stored.size() > 1 && stored.endsWith(QLatin1Char('/')))
        stored.chop(1);
    if (m_parent)
        stored = lastPathComponent(stored);
    m_nsPath = stored;
}

QString CBackupItem::getName() const
{
    if (m_nsPath.isEmpty())
        return QLatin1String(kNoName);
    // Below a folder the stored path is the name itself.
    return m_parent ? m_nsPath : lastPathComponent(m_nsPath);
}

QString CBackupItem::getAbsolutePath() const
{
    if (!m_parent && !m_nsPath.isEmpty())
        return m_nsPath;
    // Built in one piece: a walk asks this of every item it meets.
    QVarLengthArray<const CBackupItem*, 32> chain;
    qsizetype length = 0;
    for (const CBackupItem* item = this; item; item = item->m_parent) {
        if (item->m_nsPath.isEmpty()) {
            qWarning("CBackupItem::getAbsolutePath()::Item \"%s\": m_nsPath Null or Empty", qPrintable(item->getName()));
            return {};
        }
        chain.append(item);
        length += item->m_nsPath.size() + 1;
    }
    QString path;
    path.reserve(length);
    path.append(chain.back()->m_nsPath);
    for (qsizetype i = chain.size() - 2; i >= 0; --i) {
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += chain.at(i)->m_nsPath;
    }
    return path;
}

bool CBackupItem::hasPath() const
{
    for (const CBackupItem* item = this; item; item = item->m_parent)
        if (item->m_nsPath.isEmpty())
            return false;
    return true;
}

QString CBackupItem::getPath() const
{
    if (m_nsPath.isEmpty())
        return {};
    if (!m_parent)
        return lastPathComponent(m_nsPath);
    const QString parentPath = m_parent->getPath();
    return parentPath.isEmpty() ? m_nsPath : joinPath(parentPath, m_nsPath);
}

CBackupItem* CBackupItem::getRootItem()
{
    CBackupItem* item = this;
    while (item->m_parent)
        item = item->m_parent;
    return item;
}

bool CBackupItem::isIncluded() const
{
    return (m_attributes & (cbiaIncludedByDefault | cbiaIncludedByUser)) && !(m_attributes & cbiaExcluded);
}

QDateTime CBackupItem::lastBackupDate() const
{
    if (!m_lastBackupDate.isValid() || m_lastBackupDate.toMSecsSinceEpoch() == 0)
        return {};
    return m_lastBackupDate;
}

void CBackupItem::addHistoryStateChanging(quint16 archiveIndex, quint16 state)
{
    m_history.append({archiveIndex, state});
}

bool CBackupItem::removeHistoryEntry(quint16 archiveIndex)
{
    for (qsizetype i = 0; i < m_history.size(); ++i)
        if (m_history.at(i).archiveIndex == archiveIndex) {
            m_history.remove(i);
            return true;
        }
    return false;
}

void CBackupItem::resetLocationInBackup()
{
    m_attributes &= ~quint32(cbiaFromArchiveListing);
    CBackupItemsContainer::resetLocationInBackup();
}

void CBackupItem::clearLastBackupDate()
{
    m_lastBackupDate = QDateTime();
    if (isFolder() && !isSymLink())
        CBackupItemsContainer::clearLastBackupDate();
}

void CBackupItem::applyFilters(CBackup* project, bool forceExclude, bool recursive)
{
    if (!project || (m_attributes & cbiaExcluded))
        return;
    m_attributes |= cbiaIncludedByDefault;
    bool matches = (project->filterBits() & cbfExcludeInvisible) && (m_attributes & cbiaHidden);
    if (!matches && (project->filterBits() & cbfExcludeByPattern) && !project->excludePattern().isEmpty()) {
        const QByteArray name = fileNameToBytes(getName());
        for (const QString& part : project->excludePattern().split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            if (::fnmatch(fileNameToBytes(part).constData(), name.constData(), FNM_PATHNAME | FNM_CASEFOLD) == 0) {
                matches = true;
                break;
            }
        }
    }
    if (matches) {
        m_attributes &= ~quint32(cbiaIncludedByDefault);
        if (forceExclude) {
            m_attributes &= ~quint32(cbiaIncludedByDefault | cbiaIncludedByUser | cbiaExcluded);
            m_attributes |= cbiaExcluded;
        }
    }
    if (recursive)
        for (const auto& child : m_children)
            child->applyFilters(project, forceExclude, true);
}

void CBackupItem::refreshFromDisk(CBackup* project, bool recursive, bool onlyIncluded, bool forgetArchiveMark)
{
    if (m_nsPath.isEmpty()) {
        refreshTick();
        return;
    }
    const QString path = getAbsolutePath();
    const WalkRoot root(getRootItem()->getAbsolutePath());
    // Alone, the item does not know its folder's device: the walk stats the folder when it needs it.
    const QByteArray bytes = fileNameToBytes(path);
    // A walk of a whole tree finds its statuses read ahead, by a few threads at once.
    std::unique_ptr<platform::StatPrefetch> prefetch;
    if (recursive) {
        QList<QByteArray> excluded;
        for (const QLatin1String folder : root.excluded)
            excluded.append(QByteArray(folder.data(), folder.size()));
        prefetch = std::make_unique<platform::StatPrefetch>(bytes, excluded);
    }
    refreshAt(project, recursive, onlyIncluded, forgetArchiveMark, root,
              {path, bytes, AT_FDCWD, nullptr, nullptr, 0, prefetch.get(), nullptr});
}

CBackupItem::WalkRoot::WalkRoot(const QString& rootPath)
{
    // A path below the root lies below one of these folders only when the folder lies inside the
    // root (a root inside it keeps its content): only those are looked at for each item.
    const auto consider = [&](const char* prefix) {
        const QLatin1String folder(prefix);
        if (!isUnder(rootPath, folder) && isUnder(QString(folder), rootPath))
            excluded.append(folder);
    };
    for (const char* prefix : kSystemPrefixes)
        consider(prefix);
    // Where other volumes are mounted: the program's mount root and the usual media folders.
    if (!isUnderMediaFolder(rootPath))
        for (const char* media : {"/media", "/mnt", "/run/media"})
            consider(media);
}

bool CBackupItem::WalkRoot::excludes(const QString& path) const
{
    for (const QLatin1String folder : excluded)
        if (isUnder(path, folder))
            return true;
    return false;
}

// The walk of a build's preparation or of a content refresh is long work on the main thread: now
// and then it lets the window draw and the Stop button through. It never runs inside a tool's output
// or end (the pump makes no pass there), a second build of a project waits for the first one
// (tarRunningUp), and the views that edit the tree hold the passes off while they do.
void CBackupItem::refreshTick()
{
    if (++g_refreshTick >= 31) {
        g_refreshTick = 0;
        if (g_eventPassHolds == 0)
            QVProcessEvents();
    }
}

void CBackupItem::refreshAt(CBackup* project, bool recursive, bool onlyIncluded, bool forgetArchiveMark,
                            const WalkRoot& root, const WalkPlace& place)
{
    refreshTick();
    const quint32 before = m_attributes;
    const QString& path = place.path;
    const QByteArray& bytes = place.bytes;

    bool exists = false;
    bool systemExcluded = root.excludes(path);
    // One lstat per item, read ahead or through the open folder when the walk has it; only a link
    // is looked at a second time, through it.
    const bool inFolder = place.folder != AT_FDCWD;
    const char* at = inFolder ? place.name : bytes.constData();
    struct stat own {};
    struct stat followed {};
    const platform::StatPrefetch::Entry* readAhead = nullptr;
    if (!systemExcluded && place.entries && place.name) {
        const auto found = place.entries->find(std::string_view(place.name));
        if (found != place.entries->end() && found->second.known)
            readAhead = &found->second;
    }
    // A link exists whatever its target: tar stores it as a link. One whose target is missing is
    // neither folder nor file to follow, so it is taken as itself.
    if (readAhead) {
        own = readAhead->own;
        followed = S_ISLNK(own.st_mode) && readAhead->followed ? *readAhead->followed : own;
        exists = true;
    } else if (!systemExcluded && ::fstatat(place.folder, at, &own, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISLNK(own.st_mode) || ::fstatat(place.folder, at, &followed, 0) != 0)
            followed = own;
        exists = true;
    }
    if (exists) {
        if (S_ISDIR(followed.st_mode))
            m_attributes |= cbiaFolder;
        else
            m_attributes &= ~quint32(cbiaFolder);
    }
    // Another file system below a source is only walked when it holds real files.
    if (exists && m_parent && S_ISDIR(followed.st_mode)) {
        struct stat parentStat {};
        bool parentKnown = place.parent != nullptr;
        if (parentKnown)
            parentStat = *place.parent;
        else
            parentKnown = ::stat(fileNameToBytes(m_parent->getAbsolutePath()).constData(), &parentStat) == 0;
        if (parentKnown && parentStat.st_dev != followed.st_dev && isVirtualFileSystem(bytes))
            systemExcluded = true;
    }
    if (systemExcluded) {
        m_attributes &= ~quint32(cbiaIncludedByUser | cbiaExcluded);
        m_attributes |= cbiaExcluded;
        exists = false;
    }

    const QString name = getName();
    // A bundle's extension follows a dot of its name: a name without one is none.
    if ((m_attributes & cbiaFolder) && name.contains(QLatin1Char('.')) && CBackupContainer::isPathBundle(path))
        m_attributes |= cbiaBundle;
    else
        m_attributes &= ~quint32(cbiaBundle);

    if (exists)
        m_attributes |= cbiaExistsOnDisk;
    else
        m_attributes &= ~quint32(cbiaExistsOnDisk);
    if (forgetArchiveMark)
        m_attributes &= ~quint32(cbiaFromArchiveListing);

    // Only a successful lstat makes an item exist: own is read then.
    if (exists) {
        bool changed = false;
        // An item the catalogue knew on disk that now has another size or kind goes into the next
        // incremental archive, whatever its dates say.
        const quint32 kind = (S_ISLNK(own.st_mode) ? quint32(cbiaSymLink) : 0u) | (m_attributes & cbiaFolder);
        const bool known = before & cbiaExistsOnDisk;
        if (known && kind != (before & (cbiaSymLink | cbiaFolder)))
            m_sizeOrKindChanged = true;
        // The catalogue keeps the size an archive took until a build walks the item again: a look
        // at a folder in an outline never passes the disk's size off as the archived one.
        const bool archived = m_lastBackupDate.isValid() && m_lastBackupDate.toMSecsSinceEpoch() != 0;
        if (quint64(own.st_size) != m_size && (recursive || !archived)) {
            if (known)
                m_sizeOrKindChanged = true;
            m_size = quint64(own.st_size);
            changed = true;
        }
        m_changeMSecs = qint64(own.st_ctim.tv_sec) * 1000 + own.st_ctim.tv_nsec / 1000000;
        if (!(m_modificationDate.isValid() && (m_attributes & cbiaFromArchiveListing))) {
            // Dates are equal when they name the same moment: compared as milliseconds.
            const qint64 modified = qint64(own.st_mtim.tv_sec) * 1000 + own.st_mtim.tv_nsec / 1000000;
            if (!m_modificationDate.isValid() || m_modificationDate.toMSecsSinceEpoch() != modified) {
                m_modificationDate = QDateTime::fromMSecsSinceEpoch(modified, Qt::UTC);
                changed = true;
            }
        }
        if (S_ISLNK(own.st_mode))
            m_attributes |= cbiaSymLink;
        else
            m_attributes &= ~quint32(cbiaSymLink);
        if (changed && project)
            project->setContentChanged(true);
    }

    if (name.startsWith(QLatin1Char('.')) || CBackupContainer::isHiddenByPath(path))
        m_attributes |= cbiaHidden;
    else
        m_attributes &= ~quint32(cbiaHidden);
    if (name.size() == 9 && name.compare(QLatin1String(".DS_Store"), Qt::CaseInsensitive) == 0)
        m_attributes |= cbiaDSStore;
    else
        m_attributes &= ~quint32(cbiaDSStore);
    // Only a name that ends so can have that suffix: QFileInfo is asked about those alone.
    const bool appSuffix = name.endsWith(QLatin1String(".app")) && QFileInfo(name).suffix() == QLatin1String("app");
    if (appSuffix || m_typeCode == 0x4150504C)
        m_attributes |= cbiaApplication;
    else
        m_attributes &= ~quint32(cbiaApplication);

    if (project) {
        applyFilters(project, false, false);
        if (m_attributes != before)
            project->setContentChanged(true);
    }

    // A folder the walk does not enter is not read ahead any further.
    const auto leave = [&] {
        if (place.prefetch && exists && S_ISDIR(own.st_mode))
            place.prefetch->skip(bytes);
    };
    if ((m_attributes & cbiaBundle) && !CBackupContainer::m_globalBackupContainer.isResolveBundlesAsDir()) {
        if (!m_children.empty() && project)
            project->setContentChanged(true);
        m_children.clear();
        leave();
        return;
    }
    if (!recursive || (onlyIncluded && !isIncluded()) || !(m_attributes & cbiaFolder) || (m_attributes & cbiaSymLink)
        || !exists) {
        leave();
        return;
    }

    // A folder read ahead is not read again: its entries come with it, and one not known is looked
    // up by its path. Otherwise the folder stays open while its entries are looked at: each is
    // found from it by its name alone, not by its whole path again. Very deep down the folders are
    // closed once read, so a walk never holds more than kOpenFolders of them.
    constexpr int kOpenFolders = 128;
    const std::unique_ptr<platform::StatPrefetch::Folder> entries
        = place.prefetch ? place.prefetch->take(bytes) : nullptr;
    DIR* dir = nullptr;
    if (!entries) {
        const int folder = ::openat(place.folder, at, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir = folder >= 0 ? ::fdopendir(folder) : nullptr;
        if (folder >= 0 && !dir)
            ::close(folder);
    }
    insertEntries(project, dir, entries.get());
    if (dir && place.depth >= kOpenFolders) {
        ::closedir(dir);
        dir = nullptr;
    }
    // Without an open folder the entries are looked up by their paths. Each entry's path and its
    // bytes are this folder's with the name appended, in buffers kept for the whole folder.
    const int childFolder = dir ? ::dirfd(dir) : AT_FDCWD;
    const bool slash = path.endsWith(QLatin1Char('/'));
    QString childPath;
    childPath.reserve(path.size() + 64);
    childPath.append(path);
    if (!slash)
        childPath.append(QLatin1Char('/'));
    const qsizetype pathBase = childPath.size();
    QByteArray childBytes;
    childBytes.reserve(bytes.size() + 64);
    childBytes.append(bytes);
    if (!slash)
        childBytes.append('/');
    const qsizetype bytesBase = childBytes.size();
    // A folder too large to be read ahead has its entries' statuses read a slice at a time, by a few
    // threads, just before the walk reaches them.
    constexpr size_t kSliceFrom = 1024;
    constexpr size_t kSlice = 8192;
    const bool inSlices = !entries && dir && m_children.size() >= kSliceFrom;
    // The slice's names, one per child (empty for a child without one), serve the walk's paths too.
    platform::StatPrefetch::Folder slice;
    std::vector<std::string> sliceNames;
    size_t sliceStart = 0;
    QByteArray sliceName;
    for (size_t i = 0; i < m_children.size(); ++i) {
        const auto& child = m_children[i];
        if (inSlices && i % kSlice == 0) {
            sliceStart = i;
            sliceNames.clear();
            for (size_t k = i; k < std::min(i + kSlice, m_children.size()); ++k) {
                sliceName.resize(0);
                appendFileNameBytes(sliceName, m_children[k]->m_nsPath);
                sliceNames.emplace_back(sliceName.constData(), size_t(sliceName.size()));
            }
            slice = platform::StatPrefetch::readEntries(childFolder, sliceNames);
        }
        if (child->m_nsPath.isEmpty()) {
            refreshTick();
            continue;
        }
        childPath.truncate(pathBase);
        childPath.append(child->m_nsPath);
        childBytes.truncate(bytesBase);
        if (inSlices) {
            const std::string& name = sliceNames[i - sliceStart];
            childBytes.append(name.data(), qsizetype(name.size()));
        } else {
            appendFileNameBytes(childBytes, child->m_nsPath);
        }
        child->refreshAt(project, true, onlyIncluded, true, root,
                         {childPath, childBytes, childFolder, childBytes.constData() + bytesBase, &followed,
                          place.depth + 1, place.prefetch, inSlices ? &slice : entries.get()});
    }
    if (dir)
        ::closedir(dir);
}
