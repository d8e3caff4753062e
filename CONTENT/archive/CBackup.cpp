/*
 * Implements the core of an archive project: class-wide settings, identity, destination, schedule
 * checks, sources, temporary files and duplication. The constructor always gives the project a
 * runner, and the destructor stops a run and detaches that runner before the items go. Most
 * setters compare first and raise m_changed through markChangedIf, while added sources raise
 * m_contentChanged instead. The end of each tool step comes in through stopTar, which passes it to
 * the build or restore follow-up and may start the next queued project. Tree changes are bracketed
 * by TreeChange, which tells the runner before and after them.
 */
#include "CBackup.h"

#include "IBackup.h"

#include "CBArchiveFileName.h"
#include "CBFileNameCodec.h"
#include "CBackupContainer.h"
#include "CBackupItem.h"
#include "CBackupTaskDesc.h"

#include "ILocation.h"
#include "IPathUtil.h"
#include "IVolumeBase.h"
#include "QVLog.h"
#include "ScheduleDate.h"

#include "platform/Clock.h"
#include "platform/NetworkMounts/NetworkMounts.h"

#include <QFileInfo>
#include <QMutex>

#include <sys/stat.h>

int CBackup::m_nTarRunning = 0;

namespace {
// Raised and lowered only by StartUnderWay objects, so a start that returns early still gives its
// count back.
int g_startsUnderWay = 0;
} // namespace

int CBackup::startsUnderWay() { return g_startsUnderWay; }

CBackup::StartUnderWay::StartUnderWay() { ++g_startsUnderWay; }

CBackup::StartUnderWay::~StartUnderWay() { --g_startsUnderWay; }

namespace {

// The lock guards both other values; every access to them takes it first.
struct ClassWide {
    QMutex lock;
    CBackup::RunnerFactory runnerFactory;
    QTimeZone zone;
};

ClassWide& classWide()
{
    // Built at first use, so it is ready even when called while other static objects are being
    // initialised.
    static ClassWide values;
    return values;
}

// Case-insensitive difference in which a missing and a present text differ.
bool differsIgnoringCase(const QString& a, const QString& b)
{
    // QString::compare treats a null and an empty text as equal, so this difference has to be
    // caught before it.
    if (a.isNull() != b.isNull())
        return true;
    return a.compare(b, Qt::CaseInsensitive) != 0;
}

// "<name>_<UUID>" as one path component, cut so that the catalogue's longest file name
// ("<file name>.bifx") stays within the limit.
QString projectFileNameFor(const QString& name, const QString& uuid)
{
    // Counted in UTF-8 bytes, not characters. With a 36-byte UUID, 42 bytes are set aside: 1 for
    // the underscore, 36 for the UUID and 5 for ".bifx", whose sizeof also counts the ending NUL.
    const int room = cnsFileNameMaxBytes - 1 - int(uuid.toUtf8().size()) - int(sizeof(".bifx") - 1);
    return fileNameSafeText(name, room) + QLatin1Char('_') + uuid;
}

int componentCount(const QString& path) { return int(path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size()); }

} // namespace

QString generateUUID() { return IPathUtil::generateUUID(); }

void CBackup::setRunnerFactory(RunnerFactory factory)
{
    QMutexLocker lock(&classWide().lock);
    classWide().runnerFactory = std::move(factory);
}

void CBackup::setTimeZone(const QTimeZone& zone)
{
    QMutexLocker lock(&classWide().lock);
    classWide().zone = zone;
}

QTimeZone CBackup::timeZone()
{
    QMutexLocker lock(&classWide().lock);
    return classWide().zone.isValid() ? classWide().zone : QTimeZone::systemTimeZone();
}

CBackup::CBackup(const QString& name)
    : m_name(name), m_location(ILocation::create()), m_uuid(generateUUID()),
      m_color(QColor::fromRgbF(154.0f / 255.0f, 154.0f / 255.0f, 154.0f / 255.0f, 1.0f))
{
    RunnerFactory factory;
    {
        // The factory is copied under the lock but called after it is released: the mutex is not
        // recursive, so a factory that asked for timeZone() would otherwise block for good.
        QMutexLocker lock(&classWide().lock);
        factory = classWide().runnerFactory;
    }
    if (factory)
        m_runner = factory(this);
    // Covers both no factory and a factory that returned null, so m_runner can be used everywhere
    // without a check.
    if (!m_runner)
        m_runner = std::make_shared<IBackup>(this);
}

void CBackup::stopTar(bool deleteTmp, bool stopTool, const QString& archivePath, int operation, quint8 value, bool flag)
{
    if (stopTool)
        m_runner->stopTar();
    if (operation == toRestore)
        handRestoreFolderToUser();
    if (m_nTarRunning > 0)
        --m_nTarRunning;
    // A build's end is handled even with an empty archive path, so that a build that produced
    // nothing still gets its postBuildProcessing. Any other step without a path only cleans up.
    const bool buildEnded = operation == toBuild && m_buildPipelineRunning;
    if (archivePath.isEmpty() && !buildEnded) {
        if (deleteTmp)
            deleteTmpFiles();
        return;
    }
    CBackupContainer& container = CBackupContainer::m_globalBackupContainer;
    if (buildEnded)
        postBuildProcessing(container.processController(), archivePath, value, flag);
    bool restored = true;
    if (operation == toRestore)
        restored = postRestoreProcessing(archivePath, value);
    // The next queued project starts before this run's temporary files go.
    if (m_nTarRunning == 0 && m_runner->cmdVectorSize() == 0 && container.getIndexBackup(this) >= 0)
        container.processNext();
    // A finished build drops its temporary files whatever deleteTmp says; a restore step that
    // failed keeps them even when deleteTmp is set.
    if (buildEnded || (deleteTmp && restored))
        deleteTmpFiles();
}

// The outermost bracket sets whether top-level items stay. An inner one can only widen the change:
// inside a bracket that keeps them, one that does not sends a second treeWillChange, now with
// false. The runner can therefore hear treeWillChange more than once for a single treeDidChange.
CBackup::TreeChange::TreeChange(CBackup& project, bool topLevelStays)
    : m_project(project), m_keptTopLevel(project.m_treeChangeKeepsTop)
{
    const bool first = m_project.m_treeChangeDepth++ == 0;
    const bool widens = !first && !topLevelStays && m_project.m_treeChangeKeepsTop;
    if (first)
        m_project.m_treeChangeKeepsTop = topLevelStays;
    else if (widens)
        m_project.m_treeChangeKeepsTop = false;
    if (first || widens)
        m_project.m_runner->treeWillChange(m_project.m_treeChangeKeepsTop);
}

CBackup::TreeChange::~TreeChange()
{
    if (--m_project.m_treeChangeDepth == 0) {
        m_project.m_treeChangeKeepsTop = true;
        m_project.m_runner->treeDidChange();
    } else {
        // Returns to the state the enclosing bracket had, so top-level items count as stable again
        // once the widening inner bracket ends.
        m_project.m_treeChangeKeepsTop = m_keptTopLevel;
    }
}

CBackup::~CBackup()
{
    if (m_nTarRunning > 0 && m_runner->isInProcess())
        m_runner->stopTar();
    deleteTmpFiles();
    m_archives.clear();
    m_runner->registerExternalChange(becArchiveListChanged);
    // A runner kept elsewhere must not reach back into a gone project.
    if (auto* runner = dynamic_cast<IBackup*>(m_runner.get()))
        runner->setBackup(nullptr);
    removeAllItems();
}

// ---------------------------------------------------------------------------------------------
// Identity

void CBackup::setUUID(const QString& uuid)
{
    if (uuid != m_uuid)
        m_uuid = uuid;
}

void CBackup::setColor(const QColor& color)
{
    markChangedIf(color != m_color);
    m_color = color;
}

// The file name is derived once, from the UUID held at that moment; later renames or a new UUID
// leave it, and so the archive folder, as it is. A change of case alone is stored but does not
// mark the project changed.
void CBackup::setName(const QString& name)
{
    markChangedIf(differsIgnoringCase(name, m_name));
    m_name = name;
    if (m_fileName.isEmpty() && !name.isEmpty())
        m_fileName = projectFileNameFor(name, m_uuid);
}

// Unlike setName, never derives a file name.
void CBackup::setDisplayName(const QString& name)
{
    markChangedIf(differsIgnoringCase(name, m_name));
    m_name = name;
}

void CBackup::setFileName(const QString& fileName)
{
    markChangedIf(differsIgnoringCase(fileName, m_fileName));
    m_fileName = fileName;
}

bool CBackup::operator==(const CBackup& other) const
{
    // A project with a null name equals nothing, not even itself.
    if (m_name.isNull() || other.m_name.isNull())
        return false;
    return m_name.compare(other.m_name, Qt::CaseInsensitive) == 0;
}

// ---------------------------------------------------------------------------------------------
// Destination

void CBackup::setLocation(const ILocation* location, bool copyPath)
{
    if (!location)
        return;
    // Taken before the fill, since m_location is changed in place and the old values would be
    // lost. Only a real change of URL or path resets the items' marks, and never for a location of
    // device type -1.
    const QString urlBefore = m_location->getURLStr();
    const QString pathBefore = m_location->getPathFromMountPoint();
    m_location->fillFromLocationCopyPathCopyAutomount(location, copyPath, false);
    if (location->getDeviceType() != -1
        && (m_location->getURLStr() != urlBefore || m_location->getPathFromMountPoint() != pathBefore))
        resetLocationInBackup();
}

bool CBackup::isLocationDeviceCDRWType() const
{
    const qint32 type = getLocationDeviceType();
    return type == 2 || type == 5;
}

QString CBackup::getDestPath(bool verify) const
{
    if (isLocationDeviceCDRWType())
        return m_destPath;
    if (m_location->isBDI())
        return m_location->getBDIContentPath();
    return verify ? m_location->getFullPath() : m_location->getUnverifiedFullPath();
}

QString CBackup::getAbsolutePathName(bool verify, bool create) const
{
    // Without a destination there is no archive folder: a bare file name would be taken relative to
    // whatever the current folder is, and listed or deleted there.
    const QString dest = getDestPath(verify);
    if (dest.isEmpty())
        return {};
    QString path = dest;
    if (!m_fileName.isEmpty())
        path = (dest.endsWith(QLatin1Char('/')) ? dest : dest + QLatin1Char('/')) + m_fileName;
    if (create && !path.isEmpty() && !QFileInfo::exists(path)) {
        // On a USB disk below the mount root the volume's own folder is never made: an empty mount
        // point must not fill the system disk.
        const QString root = platform::NetworkMounts::mountRoot();
        // With a mount root of one component, such as /mnt, the level is 1 + 2 = 3: the root is
        // level 1, the volume's folder level 2, and the first folder on the volume level 3. The
        // slash added in the test keeps /mnt2 from matching.
        int firstLevel = 0;
        if (getLocationDeviceType() == 1 && path.startsWith(root + QLatin1Char('/')))
            firstLevel = componentCount(root) + 2;
        CBackupContainer::createPathFolders(path, m_useAdminRights, firstLevel);
    }
    return path;
}

bool CBackup::isNeedToProcessOnMount(const QString& mountPoint)
{
    IVolumeBase::shared().syncLocation(*m_location);
    if (mountPoint.isEmpty())
        return false;
    // A project that also has a schedule in use runs on mount only to make up for a failed last
    // build.
    if (!m_processOnMount || (m_schedule.use && !m_lastBuildFailed))
        return false;
    const ILocationPtr mounted = ILocation::create();
    mounted->setupWithMountPoint(mountPoint);
    const QString uuid = mounted->getVolumeUUIDForced();
    // An empty UUID must not match, or a volume without one would pass for a destination whose
    // UUID is also unknown.
    return !uuid.isEmpty() && uuid == m_location->getVolumeUUID();
}

// ---------------------------------------------------------------------------------------------
// Settings

void CBackup::setBackupMethod(quint32 method)
{
    // Setting the same method again must return here, as the reset below would drop the items'
    // archive marks for nothing.
    if (method == m_backupMethod)
        return;
    resetLocationInBackup();
    m_changed = true;
    m_backupMethod = method;
}

void CBackup::setExcludePattern(const QString& pattern)
{
    markChangedIf(differsIgnoringCase(pattern, m_excludePattern));
    m_excludePattern = pattern;
}

void CBackup::setPasswordDigest(const QByteArray& digest)
{
    // The stored digest is kept at exactly 16 bytes: a longer one is cut, and one of 10 bytes gets
    // 6 zero bytes. The comparison uses this stored form.
    QByteArray stored = digest.left(16);
    stored.append(QByteArray(16 - stored.size(), '\0'));
    markChangedIf(stored != m_passwordDigest);
    m_passwordDigest = stored;
}

void CBackup::setSchedule(const Schedule& schedule)
{
    markChangedIf(!(schedule == m_schedule));
    m_schedule = schedule;
}

void CBackup::setLastBuiltDate(const QDateTime& date)
{
    markChangedIf(date != m_lastBuiltDate);
    m_lastBuiltDate = date;
}

void CBackup::computeNextProcessDate(const QDateTime& now)
{
    m_nextProcessDate = nextProcessDate(qint32(m_schedule.intervalType), m_schedule.monthDay, m_schedule.weekDays,
                                        m_schedule.hour, m_schedule.minute, m_schedule.everyMinutes, now, timeZone());
}

// A positive answer leaves the next date alone, so later calls keep answering true until the date
// is moved on or, without start-late, the ten minutes have passed.
bool CBackup::isTimeToBackup(const QDateTime& now)
{
    if (!now.isValid() || !m_schedule.use)
        return false;
    if (!m_nextProcessDate.isValid())
        computeNextProcessDate(now);
    if (!m_nextProcessDate.isValid())
        return false;
    if (m_startLate)
        return now > m_nextProcessDate;
    // For a next date of 18:30, 18:35 gives 5 and is due, 18:30 exactly gives 0 and is not yet
    // due, and 18:45 gives 15, so the date is computed afresh and this run is skipped.
    const double minutes = double(m_nextProcessDate.msecsTo(now)) / 60000.0;
    if (minutes > 0 && minutes < 10)
        return true;
    if (minutes >= 10)
        computeNextProcessDate(now);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Sources and run state

CBackupItem* CBackup::addItemFromDisk(const QString& path)
{
    CBackupItem* item = insertNewItem(path, nullptr);
    if (!item)
        return nullptr;
    item->refreshFromDisk(this, false, false, false);
    item->setRemoved(false);
    m_contentChanged = true;
    m_runner->registerExternalChange(becItemsChanged);
    return item;
}

// The path also joins the temporary files, so deleteTmpFiles removes that file from disk; pass
// only a file made for the run.
void CBackup::setFilesFrom(const QString& path)
{
    m_filesFrom = path;
    if (!path.isEmpty())
        addTmpFile(path);
}

void CBackup::setRsrcForkFolder(const QString& path)
{
    m_rsrcForkFolder = path;
    if (!path.isEmpty())
        addTmpFile(path);
}

void CBackup::addTmpFile(const QString& path)
{
    if (!path.isEmpty())
        m_tmpFiles.append(path);
}

void CBackup::deleteTmpFiles()
{
    // With no file listed, the run's paths and m_restoreRunFlag are left as they are.
    if (m_tmpFiles.isEmpty())
        return;
    m_filesFrom.clear();
    m_excludeFrom.clear();
    m_rsrcForkFolder.clear();
    m_restoreRunFlag = false;
    // They were made by this run in our private temporary folder.
    for (const QString& path : std::as_const(m_tmpFiles))
        IPathUtil::removeFileAtPathComment(path);
    m_tmpFiles.clear();
}

// ---------------------------------------------------------------------------------------------
// Archive names and duplicates

QString CBackup::getNewArchiveName() const
{
    return makeUniqueArchiveFileName(m_backupMethod, m_name, m_useCompression, m_encryptionMethod,
                                     platform::Clock::current().now(), timeZone(),
                                     [this](const QString& stem) { return isArchiveStemTaken(stem); });
}

std::unique_ptr<CBackup> CBackup::duplicateProject(const std::function<bool(const QString& name)>& isNameTaken) const
{
    const QString base = m_name + QStringLiteral("-copy");
    QString name = base;
    for (qint64 n = 1; isNameTaken && isNameTaken(name); ++n)
        name = base + QString::number(n);

    auto copy = std::make_unique<CBackup>(name);
    // The constructor leaves the file name empty, so it is set here from the copy's own UUID,
    // which keeps its archive folder apart from this project's.
    copy->setFileName(projectFileNameFor(name, copy->getUUID()));
    copy->setUseAdminRights(m_useAdminRights);
    copy->setColor(m_color);
    const ILocationPtr location = ILocation::createCopy(*m_location);
    copy->setLocation(location.get(), true);
    copy->setDestPath(m_destPath);
    copy->setUseCompression(m_useCompression);
    copy->setBackupMethod(m_backupMethod);
    copy->setEncryptionMethod(m_encryptionMethod);
    copy->setArchiveSizeLimit(m_archiveSizeLimit);
    copy->setFilterBits(m_filterBits);
    copy->setExcludePattern(m_excludePattern);
    // A schedule that is not in use is not carried over; the copy then keeps the default one.
    if (m_schedule.use) {
        Schedule schedule = m_schedule;
        schedule.use = false;
        copy->setSchedule(schedule);
    }
    copy->setPasswordInKeychain(m_passwordInKeychain);
    copy->runner().setExcludePathList(m_runner->excludePathList());

    for (const auto& child : m_children) {
        if (child->isRemoved())
            continue;
        const QString path = child->getAbsolutePath();
        struct stat info {};
        // lstat does not follow links, so a symbolic link whose target is gone still counts as an
        // existing source.
        if (!path.isEmpty() && ::lstat(fileNameToBytes(path).constData(), &info) == 0) {
            // The attributes are set after addItemFromDisk has refreshed the item, so the
            // original's values are the last ones written.
            if (CBackupItem* item = copy->addItemFromDisk(path))
                item->setAttributes(child->attributes());
        } else {
            QVFullLogText(QStringLiteral("File Adding Error: file <%1> was not found.").arg(path));
        }
    }
    copy->setChanged(true);
    return copy;
}
