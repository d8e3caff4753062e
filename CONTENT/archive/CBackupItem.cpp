#include "CBackupItem.h"

#include "CBFileNameCodec.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "IBackupItem.h"

#include "QVLog.h"

#include <QFileInfo>
#include <QVarLengthArray>

#include <algorithm>
#include <optional>

#include <dirent.h>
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

bool isUnder(const QString& path, QLatin1String prefix)
{
    if (prefix.isEmpty() || !path.startsWith(prefix))
        return false;
    return path.size() == prefix.size() || prefix.back() == '/' || path.at(prefix.size()) == QLatin1Char('/');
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
        0x65735546UL, // fuse control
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

QDateTime dateOf(const struct timespec& ts)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000, Qt::UTC);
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
    const int order = ascii ? *ascii : a.compare(b, Qt::CaseInsensitive);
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
    // Children from the folder's listing; those already known stay.
    const size_t countBefore = m_children.size();
    if (DIR* dir = ::opendir(fileNameToBytes(getAbsolutePath()).constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray entryName(entry->d_name);
            if (entryName == "." || entryName == "..")
                continue;
            insertNewItem(fileNameFromBytes(entryName), this);
        }
        ::closedir(dir);
    }
    if (m_children.size() != countBefore && project)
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
    return lastPathComponent(m_nsPath);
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
    if (++g_refreshTick >= 31) {
        g_refreshTick = 0;
        if (g_eventPassHolds == 0)
            QVProcessEvents();
    }
    if (m_nsPath.isEmpty())
        return;
    const quint32 before = m_attributes;
    const QString path = getAbsolutePath();
    const QByteArray bytes = fileNameToBytes(path);
    const QString rootPath = getRootItem()->getAbsolutePath();

    bool exists = false;
    bool systemExcluded = false;
    for (const char* prefix : kSystemPrefixes)
        if (isUnder(path, QLatin1String(prefix)) && !isUnder(rootPath, QLatin1String(prefix)))
            systemExcluded = true;
    if (isUnderMediaFolder(path) && !isUnderMediaFolder(rootPath))
        systemExcluded = true;
    // One lstat per item; only a link is looked at a second time, through it.
    struct stat own {};
    struct stat followed {};
    if (!systemExcluded && ::lstat(bytes.constData(), &own) == 0) {
        if (S_ISLNK(own.st_mode)) {
            exists = ::stat(bytes.constData(), &followed) == 0;
        } else {
            followed = own;
            exists = true;
        }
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
        const QByteArray parentBytes = fileNameToBytes(m_parent->getAbsolutePath());
        if (::stat(parentBytes.constData(), &parentStat) == 0 && parentStat.st_dev != followed.st_dev
            && isVirtualFileSystem(bytes))
            systemExcluded = true;
    }
    if (systemExcluded) {
        m_attributes &= ~quint32(cbiaIncludedByUser | cbiaExcluded);
        m_attributes |= cbiaExcluded;
        exists = false;
    }

    if ((m_attributes & cbiaFolder) && CBackupContainer::isPathBundle(path))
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
        if (quint64(own.st_size) != m_size) {
            m_size = quint64(own.st_size);
            changed = true;
        }
        if (!(m_modificationDate.isValid() && (m_attributes & cbiaFromArchiveListing))) {
            const QDateTime modified = dateOf(own.st_mtim);
            if (modified != m_modificationDate) {
                m_modificationDate = modified;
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

    const QString name = getName();
    if (name.startsWith(QLatin1Char('.')) || CBackupContainer::isHiddenByPath(path))
        m_attributes |= cbiaHidden;
    else
        m_attributes &= ~quint32(cbiaHidden);
    if (name.compare(QLatin1String(".DS_Store"), Qt::CaseInsensitive) == 0)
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

    if ((m_attributes & cbiaBundle) && !CBackupContainer::m_globalBackupContainer.isResolveBundlesAsDir()) {
        if (!m_children.empty() && project)
            project->setContentChanged(true);
        m_children.clear();
        return;
    }
    if (!recursive)
        return;
    if (onlyIncluded && !isIncluded())
        return;
    if (!(m_attributes & cbiaFolder) || (m_attributes & cbiaSymLink) || !exists)
        return;

    insertEntriesFromDisk(project);
    CBackupItemsContainer::refreshFromDisk(project, true, onlyIncluded, true);
}
