/*
 * Keeps a project's settings in memory and notes when they change. Most setters follow one
 * pattern: the new value is compared with the stored one before the assignment, and a difference
 * raises the modified mark, which nothing here lowers. Changes of a location are also reported to
 * the container, which is absent once the application is closing. Some setters reach further: the
 * kind rewrites the card's type, and the direction can override two options, so code that sets
 * several properties has to set the direction before the options.
 */
#include "ISynchron.h"

#include "ISynchronContainer.h"

#include "IBackup3.h"
#include "IDiskImage.h"

#include "QVFormat.h"
#include "QVLog.h"

#include "platform/PropertyList.h"

#include <QDir>

#include <atomic>

namespace {

// In minutes, so four hours.
constexpr qint16 kDefaultScheduleInterval = 240;
// What our own disk images say they were made by.
constexpr const char* kOwnImageMaker = "Quorvin";

// Atomic, so the accessors below need no lock; 0 stands until a list file's version is set.
std::atomic<qint32> g_syncPropertyScheme{0};

} // namespace

qint32 syncPropertyScheme()
{
    return g_syncPropertyScheme.load();
}

void setSyncPropertyScheme(qint32 scheme)
{
    g_syncPropertyScheme = scheme;
}

// Members are filled directly and not through the setters, so the container hears nothing of a
// half-built project. Card type 1 matches the kind a new project starts with, kSyncTypeSynchron.
ISynchron::ISynchron(QObject* parent)
    : IProject(parent)
    , m_name(ISynchronContainer::newSynchronizeProjectName())
    , m_color(IBackup3::defaultColor())
{
    _card->setType(1);
}

// The temporary exclude files belong to the project and must not outlive it.
ISynchron::~ISynchron()
{
    removeExcludesTmpFileNameCustomSystem(true, true);
}

// Callers have to test the answer: during quitting it is null, so that projects changed or
// destroyed late do not reach for the container.
ISynchronContainer* ISynchron::synchronContainer() const
{
    if (g_appClosing.load())
        return nullptr;
    return ISynchronContainer::shared();
}

// The kind is stored before the call, because the container is handed just the project and can
// read the kind from lastStateChange(). It is kept even when no container is there.
void ISynchron::tellContainerStatus(qint32 kind)
{
    m_lastStateChange = kind;
    if (ISynchronContainer* container = synchronContainer())
        container->eventChangedProjectStatus(this);
}

// ---------------------------------------------------------------------------------------------
// Construction and copies

void ISynchron::setToDefault()
{
    // Values with a setter of their own and plain fields are mixed here; the two location setters
    // each notify the container, so it may see the project while the later fields still hold their
    // old values.
    setColor(IBackup3::defaultColor());
    setFirstLocation(nullptr);
    setSecondLocation(nullptr);
    // The temporary exclude files were made from the old settings, so they go together with the
    // filters.
    removeExcludesTmpFileNameCustomSystem(true, true);
    setExcludePattern(QString());
    m_options = 0;
    m_direction = kSyncDirectionFirstToSecond;
    m_exclude = 0;
    m_bScheduled = false;
    m_ScheduleIntervalType = 2;
    m_nScheduleTimeHH = 18;
    m_nScheduleTimeMM = 30;
    // A bit mask: 31 sets the five lowest bits.
    m_nScheduleWeekDay = 31;
    m_nScheduleMonthDay = 1;
    m_nScheduleTimeInterval = kDefaultScheduleInterval;
    setLastSyncDate(QDateTime());
    setNextProcessDate(QDateTime());
    setProcessOnMount(false);
    setLastProcessFailed(false);
    setUTF8StatusString(QByteArray());
    // Raised outright, since the fields assigned directly above are not compared with their old
    // values.
    m_bModified = true;
    _startCloningWarnDialog = true;
    _extendedAttrsProcessType = 0;
}

// Finds a free name, lets the container make the project and then copies the settings through the
// setters. A project named "Docs" becomes "Docs-copy", or "Docs-copy1", "Docs-copy2" and so on
// while the name is taken. The container owns the result; the caller must not delete it.
ISynchron* ISynchron::duplicateProject()
{
    ISynchronContainer* container = synchronContainer();
    if (m_name.isEmpty() || !container)
        return nullptr;
    const QString copyName = m_name + QStringLiteral("-copy");
    QString newName = copyName;
    for (qint64 counter = 1; !container->isUniqueNameExcludeProject(newName, nullptr); ++counter)
        newName = QVFormat(QStringLiteral("%@%ld"), copyName, counter);

    // The kind comes from the container's current view and not from this project's m_syncType.
    ISynchron* copy = container->createNewSynchronType(newName, ISynchronContainer::currentSyncType());
    if (!copy)
        return nullptr;

    copy->setUseAdminPrivileges(isUseAdminPrivilegesForPass(-1));
    copy->setColor(m_color);
    // Each side with its sizes: the copy's space check reads its own sides from the first
    // analysis on.
    const auto sideCopy = [](const ILocationPtr& side) -> ILocationPtr {
        // An unset side stays unset in the copy. Otherwise the copy gets a location object of its
        // own, because setFolder() changes a location in place and would alter both projects if
        // they shared it.
        if (!side)
            return nullptr;
        ILocationPtr location = ILocation::createCopy(*side);
        location->setSizesFromLocation(*side);
        return location;
    };
    copy->setFirstLocation(sideCopy(m_firstLocation));
    copy->setSecondLocation(sideCopy(m_secondLocation));
    copy->setDirection(m_direction);
    // Set after the direction: this project's options win over what both ways forces.
    copy->setOptionDelete(isOptionDelete());
    copy->setOptionConsiderModDate(isOptionConsiderModDate());
    // Schedule values are carried over only from a scheduled project; otherwise the copy keeps
    // those it was created with.
    if (m_bScheduled) {
        copy->setScheduleMonthDay(m_nScheduleMonthDay);
        copy->setScheduleWeekDay(m_nScheduleWeekDay);
        copy->setScheduleTimeHHMM(m_nScheduleTimeHH, m_nScheduleTimeMM);
        copy->setScheduleIntervalType(m_ScheduleIntervalType);
        copy->setScheduleTimeInterval(m_nScheduleTimeInterval);
    }
    // The switch and the pattern are separate settings, so a pattern that is switched off is
    // copied too.
    copy->setExcludeByPattern(isExcludeByPattern());
    copy->setExcludePattern(m_nsExcludePattern);
    copy->setExcludeInvisible(isExcludeInvisible());
    copy->setExcludeFinderData(isExcludeFinderData());
    copy->setExcludeApplications(isExcludeApplications());
    copy->setExcludeAliases(isExcludeAliases());
    copy->setExcludePathList(m_excludePathList);
    return copy;
}

// ---------------------------------------------------------------------------------------------
// Identity

void ISynchron::setName(const QString& name)
{
    // The comparison must come before the assignment; after it the two would be equal and the
    // change would go unnoticed.
    markModifiedIf(name != m_name);
    m_name = name;
}

void ISynchron::setColor(const QColor& color)
{
    markModifiedIf(color != m_color);
    m_color = color;
}

void ISynchron::setModified(bool modified)
{
    // Only raised: nothing clears the mark.
    if (modified)
        m_bModified = true;
}

// ---------------------------------------------------------------------------------------------
// Locations and folders

void ISynchron::setFirstLocation(const ILocationPtr& location)
{
    // Compares the pointers, not the places they name: a new object for the same folder counts as
    // a change. The container is told even when nothing changed.
    markModifiedIf(location != m_firstLocation);
    m_firstLocation = location;
    tellContainerStatus(kSyncChangeParameters);
}

void ISynchron::setSecondLocation(const ILocationPtr& location)
{
    // Has to run before m_secondLocation is replaced, since it compares the old destination with
    // the new one. Without an earlier destination the warning flag stays as it is.
    if (m_syncType == kSyncTypeClone && m_secondLocation && !m_secondLocation->isEqualToLocation(location.get()))
        _startCloningWarnDialog = true;
    markModifiedIf(location != m_secondLocation);
    m_secondLocation = location;
    tellContainerStatus(kSyncChangeParameters);
}

// Gives an empty string when the side has no location.
QString ISynchron::firstFolder() const
{
    return m_firstLocation ? m_firstLocation->getContentPathVerify(false) : QString();
}

QString ISynchron::secondFolder() const
{
    return m_secondLocation ? m_secondLocation->getContentPathVerify(false) : QString();
}

void ISynchron::setFirstFolder(const QString& path)
{
    setFolder(false, path);
}

void ISynchron::setSecondFolder(const QString& path)
{
    setFolder(true, path);
}

// Shared by both sides. The given path is used as it stands unless it is the mount point of an
// attached image whose info file names our own maker; then the image's path is stored, which
// remains usable after the image is unmounted.
void ISynchron::setFolder(bool second, const QString& path)
{
    QString folder = path;
    // The mount point of one of our attached images stands for the image itself.
    const QString image = IDiskImage::getDIPathForMountPoint(path);
    if (!image.isEmpty()) {
        QVariantMap info;
        const QString infoPath = QDir(image).filePath(QLatin1String(IDiskImage::kBundleInfoFileName));
        if (platform::PropertyList::readDictionary(infoPath, &info)
            && info.value(QStringLiteral("made")).toString() == QLatin1String(kOwnImageMaker))
            folder = image;
    }
    // A reference to the member itself, so a location created here becomes the project's.
    ILocationPtr& location = second ? m_secondLocation : m_firstLocation;
    if (!location)
        location = ILocation::create();
    // The existing location is changed in place, so others holding the same pointer see the new
    // path. There is no old value to compare with, hence the mark is raised outright below.
    location->setupWithPath(folder);
    m_bModified = true;
    tellContainerStatus(kSyncChangeParameters);
}

// ---------------------------------------------------------------------------------------------
// Kind, direction, options, filters

void ISynchron::setSynchronType(qint32 type)
{
    // The card counts the other way round: kind 0 (synchronisation) gives card type 1, kind 1
    // (clone) gives 0. IQVProc::start() chooses its path by the card's type, so the two must
    // change together.
    markModifiedIf(type != m_syncType);
    m_syncType = type;
    _card->setType(type == kSyncTypeSynchron ? 1 : 0);
}

// Both ways forces the two options at every call, even when the direction was the same before.
// Going back to one way does not restore their earlier values.
void ISynchron::setDirection(qint32 direction)
{
    markModifiedIf(direction != m_direction);
    m_direction = direction;
    if (direction == kSyncDirectionBoth) {
        setOptionDelete(false);
        setOptionConsiderModDate(true);
    }
}

// Changes one bit and leaves the others: with options 12, switching bit 4 off gives 8. Setting a
// bit that is already set changes nothing and raises no mark.
void ISynchron::setOptionBit(quint64 bit, bool on)
{
    const quint64 options = on ? (m_options | bit) : (m_options & ~bit);
    markModifiedIf(options != m_options);
    m_options = options;
}

// Works like setOptionBit() on the filter mask: 1 with bit 16 switched on gives 17.
void ISynchron::setExcludeBit(quint64 bit, bool on)
{
    const quint64 exclude = on ? (m_exclude | bit) : (m_exclude & ~bit);
    markModifiedIf(exclude != m_exclude);
    m_exclude = exclude;
}

// Stores the text alone; whether it is applied depends on the kSyncExcludeByPattern bit, which
// this leaves untouched.
void ISynchron::setExcludePattern(const QString& pattern)
{
    markModifiedIf(pattern != m_nsExcludePattern);
    m_nsExcludePattern = pattern;
}

// ---------------------------------------------------------------------------------------------
// Dates, schedule and triggers

void ISynchron::setLastSyncDate(const QDateTime& date)
{
    // QDateTime compares moments, so the same instant written in another time zone does not count
    // as a change.
    markModifiedIf(date != m_lastSyncDate);
    m_lastSyncDate = date;
}

void ISynchron::setNextProcessDate(const QDateTime& date)
{
    markModifiedIf(date != m_nextProcessDate);
    m_nextProcessDate = date;
}

// Flips the switch alone; the schedule's values and the next process date stay as they are.
void ISynchron::setScheduled(bool scheduled)
{
    markModifiedIf(scheduled != m_bScheduled);
    m_bScheduled = scheduled;
}

void ISynchron::setScheduleIntervalType(qint32 type)
{
    markModifiedIf(type != m_ScheduleIntervalType);
    m_ScheduleIntervalType = type;
}

// Stored as given; keeping the hour within a day is the caller's part.
void ISynchron::setScheduleTimeHH(qint16 hour)
{
    markModifiedIf(hour != m_nScheduleTimeHH);
    m_nScheduleTimeHH = hour;
}

void ISynchron::setScheduleTimeMM(qint16 minute)
{
    markModifiedIf(minute != m_nScheduleTimeMM);
    m_nScheduleTimeMM = minute;
}

// Goes through both setters, so a change in either part raises the mark.
void ISynchron::setScheduleTimeHHMM(qint16 hour, qint16 minute)
{
    setScheduleTimeHH(hour);
    setScheduleTimeMM(minute);
}

// As a 16-bit count of minutes it reaches 32767, a little under 23 days.
void ISynchron::setScheduleTimeInterval(qint16 minutes)
{
    markModifiedIf(minutes != m_nScheduleTimeInterval);
    m_nScheduleTimeInterval = minutes;
}

// The value is a set of bits, so it replaces the whole selection and does not add a day to it.
void ISynchron::setScheduleWeekDay(qint16 mask)
{
    markModifiedIf(mask != m_nScheduleWeekDay);
    m_nScheduleWeekDay = mask;
}

void ISynchron::setScheduleMonthDay(qint16 day)
{
    markModifiedIf(day != m_nScheduleMonthDay);
    m_nScheduleMonthDay = day;
}

void ISynchron::setProcessOnMount(bool onMount)
{
    markModifiedIf(onMount != _processOnMount);
    _processOnMount = onMount;
}

void ISynchron::setUSBAutomountForProcess(bool on)
{
    markModifiedIf(on != _USBAutomountForProcess);
    _USBAutomountForProcess = on;
}

void ISynchron::setLastProcessFailed(bool failed)
{
    markModifiedIf(failed != _lastProcessFailed);
    _lastProcessFailed = failed;
}

// The flag is stored for either kind, but isStartCloningWarnDialog() reports it for clones alone;
// on a synchronisation it takes effect if the kind changes.
void ISynchron::setStartCloningWarnDialog(bool on)
{
    markModifiedIf(on != _startCloningWarnDialog);
    _startCloningWarnDialog = on;
}

void ISynchron::setFullAutomount(bool fullAutomount)
{
    // Compared first, before the base class takes over the new value.
    markModifiedIf(fullAutomount != _fullAutomount);
    IProject::setFullAutomount(fullAutomount);
    // Passed on even when the switch did not change, which brings locations set since the last
    // call into line. A side without a location is skipped.
    if (m_firstLocation)
        m_firstLocation->setAutomount(fullAutomount);
    if (m_secondLocation)
        m_secondLocation->setAutomount(fullAutomount);
}
