#include "IBackup3.h"

#include "Paths.h"

#include "IBackup3Container.h"
#include "ILocationVolumeSource.h"
#include "ProjectDictValues.h"

#include "ICommon.h"
#include "IPathUtil.h"
#include "QVFormat.h"
#include "MessageOptions.h"
#include "QVLog.h"
#include "QVMessageTables.h"
#include "QVSharedCodes.h"
#include "RZKeychain.h"
#include "RsyncExcludeRules.h"
#include "ScheduleDate.h"

#include "platform/PrivateTemp.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

#include <mutex>

namespace {

constexpr qint16 kDefaultScheduleInterval = 240;
constexpr const char* kColorMagic = "RGBA";

std::mutex g_keychainRemoverLock;
std::function<bool(const IBackup3&)> g_keychainRemover;

// A name that stays one entry of its folder: not empty, no "/", not "." or "..", no NUL.
bool isSinglePathComponent(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0))
        && name != QLatin1String(".") && name != QLatin1String("..");
}

// Something is there (a dangling symbolic link counts).
bool isAnythingAt(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool isRealFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

QStringList pathComponents(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// A name that can stand as one folder name: "/" becomes "_".
QString folderSafeName(const QString& name)
{
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    safe.remove(QChar(0));
    return safe;
}

QString localizedNewProjectName()
{
    return QVLocalized("New backup3 project");
}

} // namespace

IBackup3::IBackup3(QObject* parent) : IProject(parent), _name(localizedNewProjectName()), _color(defaultColor())
{
}

IBackup3::~IBackup3()
{
    removeExcludesTmpFileNameCustomSystem(true, true);
}

// ---------------------------------------------------------------------------------------------
// Identity

QColor IBackup3::defaultColor()
{
    return QColor(154, 154, 154, 255);
}

void IBackup3::setName(const QString& name)
{
    markModifiedIf(name != _name);
    _name = name;
}

void IBackup3::setFileName(const QString& fileName)
{
    markModifiedIf(fileName != _fileName);
    _fileName = fileName;
}

void IBackup3::setUUID(const QString& uuid)
{
    markModifiedIf(uuid != _UUID);
    _UUID = uuid;
}

void IBackup3::setColor(const QColor& color)
{
    markModifiedIf(color != _color);
    _color = color;
}

IBackup3Container* IBackup3::backup3Container() const
{
    if (g_appClosing.load())
        return nullptr;
    return IBackup3Container::shared();
}

void IBackup3::setSelected(bool selected)
{
    if (selected == _selected)
        return;
    _selected = selected;
    _lastStateChange = kB3StateChangeSelection;
    if (selected)
        validateExcludePathList();
}

// ---------------------------------------------------------------------------------------------
// Sources and destination

bool IBackup3::addSrcLocation(const ILocationPtr& location)
{
    if (!location)
        return false;
    for (const ILocationPtr& source : _srcLocations) {
        if (source && source->isEqualToLocation(location.get()))
            return false;
    }
    ++_tagForLocations;
    location->setTag(_tagForLocations);
    _srcLocations.append(location);
    _bModified = true;
    return true;
}

bool IBackup3::deleteSrcLocationByIndex(qint64 index)
{
    if (index < 0 || index >= _srcLocations.size())
        return false;
    _srcLocations.removeAt(index);
    _bModified = true;
    return true;
}

void IBackup3::setDestLocation(const ILocationPtr& location)
{
    markModifiedIf(location != _destLocation);
    _destLocation = location;
    _lastStateChange = kB3StateChangeOutside;
    if (IBackup3Container* list = backup3Container())
        list->eventChangedProjectStatus(this);
}

QString IBackup3::projectBackupFolder() const
{
    return _projectBackupFolder.isEmpty() ? _name : _projectBackupFolder;
}

void IBackup3::setProjectBackupFolder(const QString& folder)
{
    markModifiedIf(folder != _projectBackupFolder);
    _projectBackupFolder = folder;
}

ILocationPtr IBackup3::sourceLocationForPass(qint64 pass) const
{
    if (pass < 0 || pass >= _srcLocations.size())
        return nullptr;
    return _srcLocations.at(pass);
}

ILocationPtr IBackup3::destLocationForPass(qint64) const
{
    return _destLocation;
}

bool IBackup3::isMacDest() const
{
    if (!_destLocation)
        return false;
    return _destLocation->isAPFS() || _destLocation->isHFS()
        || isNativeFileSystemType(fileSystemTypeForPath(_destLocation->getUnverifiedFullPath()));
}

bool IBackup3::isSourceDoubleVolumeSystemForPass(qint64 pass) const
{
    if (QVSystemVersion() < 101500)
        return false;
    const ILocationPtr source = sourceLocationForPass(pass);
    return source && source->isGrouped();
}

qint64 IBackup3::removableLocationCountWithExtDest(const ILocationPtr& location)
{
    const ILocationPtr target = location ? location : _destLocation;
    qint64 count = 0;
    if (target) {
        target->correctRemovable();
        if (target->getDeviceType() == ldtUSB && target->isRemovable())
            ++count;
    }
    for (const ILocationPtr& source : _srcLocations) {
        if (source && source->getDeviceType() == ldtUSB && source->isRemovable())
            ++count;
    }
    return count;
}

QList<ILocationPtr> IBackup3::removableLocationList()
{
    QList<ILocationPtr> list;
    if (removableLocationCountWithExtDest(nullptr) == 0)
        return list;
    if (_destLocation && _destLocation->getDeviceType() == ldtUSB && _destLocation->isRemovable())
        list << _destLocation;
    for (const ILocationPtr& source : _srcLocations) {
        if (source && source->getDeviceType() == ldtUSB && source->isRemovable())
            list << source;
    }
    return list;
}

// ---------------------------------------------------------------------------------------------
// Options and run flags

void IBackup3::setOptionBit(quint64 bit, bool on)
{
    const quint64 options = on ? (_options | bit) : (_options & ~bit);
    markModifiedIf(options != _options);
    _options = options;
}

void IBackup3::setExcludeBit(quint64 bit, bool on)
{
    const quint64 exclude = on ? (_exclude | bit) : (_exclude & ~bit);
    markModifiedIf(exclude != _exclude);
    _exclude = exclude;
}

void IBackup3::setLastProcessFailed(bool failed)
{
    markModifiedIf(failed != _lastProcessFailed);
    _lastProcessFailed = failed;
}

void IBackup3::setProcessOnMount(bool onMount)
{
    markModifiedIf(onMount != _processOnMount);
    _processOnMount = onMount;
}

void IBackup3::setModified(bool modified)
{
    const bool changed = modified != _bModified;
    _bModified = modified;
    if (changed)
        _bModified = true;
}

void IBackup3::setFullSize(double units)
{
    _fullNumberOfUnits = units;
    _processedUnits = 0;
    _indicatorPosition = 0;
}

void IBackup3::setInState(qint32 operation)
{
    const qint32 previous = _currentOperation;
    _currentOperation = operation;
    _inProcess = operation != kB3OperationIdle;
    if (operation == previous)
        return;
    if (operation == kB3OperationIdle) {
        _buttonState = kB3ButtonReady;
        setIndicatorPositionInZero();
    } else {
        _buttonState = kB3ButtonRunning;
    }
    IBackup3Container* list = backup3Container();
    _lastStateChange = kB3StateChangeRunState;
    if (list)
        list->eventChangedProjectStatus(this);
    _lastStateChange = kB3StateChangeButton;
    if (list)
        list->eventChangedProjectStatus(this);
}

void IBackup3::setInProcessOperation(bool inProcess, qint32 operation)
{
    const qint32 previous = _currentOperation;
    const bool flagChanged = _inProcess != inProcess;
    _currentOperation = operation;
    _inProcess = inProcess;
    if (!flagChanged && previous == operation)
        return;
    if (inProcess) {
        _buttonState = kB3ButtonRunning;
    } else {
        _indicatorPosition = 0;
        _buttonState = kB3ButtonReady; // not a run any more: recomputed from the sources below
        mainButtonState();
    }
    IBackup3Container* list = backup3Container();
    _lastStateChange = kB3StateChangeRunState;
    if (list)
        list->eventChangedProjectStatus(this);
    if (_selected) {
        _lastStateChange = kB3StateChangeButton;
        if (list)
            list->eventChangedProjectStatus(this);
    }
}

void IBackup3::registerExternalChange(qint32 code)
{
    if (code == kB3StateChangeOutside && _buttonState != kB3ButtonRunning)
        mainButtonState();
    _lastStateChange = code;
    if (IBackup3Container* list = backup3Container())
        list->eventChangedProjectStatus(this);
}

qint32 IBackup3::mainButtonState()
{
    if (_buttonState == kB3ButtonRunning && _inProcess)
        return _buttonState;
    _buttonState = isReady() ? kB3ButtonReady : kB3ButtonNotReady;
    return _buttonState;
}

void IBackup3::setMainButtonState(qint32 state)
{
    if (state == _buttonState)
        return;
    _buttonState = state;
    if (state == kB3ButtonNotReady)
        _indicatorPosition = 0;
    if (isCurrent()) {
        _lastStateChange = kB3StateChangeButton;
        if (IBackup3Container* list = backup3Container())
            list->eventChangedProjectStatus(this);
    }
}

// ---------------------------------------------------------------------------------------------
// Progress

void IBackup3::setIndicatorPosition(double position)
{
    if (_indicatorPosition != 0 && _indicatorPosition > position)
        return;
    const double previous = _indicatorPosition;
    _indicatorPosition = position;
    if (position != previous && (isSelected() || _externalRestore)) {
        _lastStateChange = kB3StateChangeProgress;
        if (IBackup3Container* list = backup3Container())
            list->eventChangedProjectStatus(this);
    }
}

void IBackup3::setIndicatorPositionShowNow(double position, bool showNow)
{
    if (!showNow) {
        setIndicatorPosition(position);
        return;
    }
    if (_indicatorPosition != 0 && _indicatorPosition > position)
        return;
    const double previous = _indicatorPosition;
    _indicatorPosition = position;
    // The pane redraws its indicator from the position on its next status change or tick.
    if (position != previous && (isSelected() || _externalRestore)) {
        if (IBackup3Container* list = backup3Container())
            list->setProcessState(position);
    }
}

void IBackup3::setIndicatorPositionInZero()
{
    _indicatorPosition = 0;
    _lastStateChange = kB3StateChangeProgress;
}

double IBackup3::indicatorPositionForGlobal() const
{
    if (_indicatorPosition < 0 || _indicatorPosition > 100)
        return -1.0;
    return _indicatorPosition;
}

// ---------------------------------------------------------------------------------------------
// Status text and messages

void IBackup3::setUTF8StatusString(const QByteArray& text)
{
    if (text.isEmpty()) {
        _textInfo.clear();
        return;
    }
    QByteArray kept = text.left(kB3StatusTextMaxBytes);
    // A cut inside a multi-byte character would leave broken UTF-8: drop the partial character.
    if (kept.size() < text.size()) {
        qsizetype end = kept.size();
        qsizetype lead = end - 1;
        while (lead > 0 && (uchar(kept.at(lead)) & 0xC0) == 0x80)
            --lead;
        const uchar first = uchar(kept.at(lead));
        const qsizetype length = first < 0x80 ? 1 : (first >= 0xF0 ? 4 : (first >= 0xE0 ? 3 : (first >= 0xC0 ? 2 : 1)));
        if (lead + length > end)
            kept.truncate(lead);
    }
    _textInfo = kept;
}

void IBackup3::setLastStatusString(const QString& text)
{
    setUTF8StatusString(text.toUtf8());
    if (_selected) {
        _lastStateChange = kB3StateChangeProgress;
        if (IBackup3Container* list = backup3Container())
            list->eventChangedProjectStatus(this);
    }
}

void IBackup3::processMessageOptionsSender(const QString& message, qint64 options, QObject*)
{
    const bool hasText = (options & (moUTF8Text | moTextObject)) != 0;
    // rsync's per-file progress lines never reach the status or the logs.
    if (hasText
        && (message.contains(QLatin1String("to-chk="), Qt::CaseInsensitive)
            || message.contains(QLatin1String("to-check="), Qt::CaseInsensitive)))
        return;
    if (options & moStatus) {
        setUTF8StatusString(hasText ? message.toUtf8() : QByteArray());
        _lastStateChange = kB3StateChangeProgress;
    }
    if (options & (moLogWindow | moFullLog))
        QVRouteMessage(message, options, this);
}

void IBackup3::sendTextInfoTypeTargetSender(const QString& text, qint64 type, quint32 target, QObject*)
{
    if (target & tpStatus)
        setLastStatusString(text);
    if (IBackup3Container* list = backup3Container())
        list->sendTextInfoTypeTargetSender(text, type, target & 0xFF, this);
}

void IBackup3::workMessageStrInfo(int index, const QString& info)
{
    const QString format = workMessageString(index);
    const QString text = info.isNull() ? format : QVFormat(format, info);
    processMessageOptionsSender(text, kB3WorkMessageOptions, this);
}

void IBackup3::workMessage2StrInfoStrInfo2(int index, const QString& info, const QString& info2)
{
    const QString format = workMessageString(index);
    const QString text = info.isNull() ? format : QVFormat(format, info, info2);
    processMessageOptionsSender(text, kB3WorkMessageOptions, this);
}

void IBackup3::printStartStatisticToLog()
{
    const qint64 options = kB3StartLineOptions;
    processMessageOptionsSender(_processingBySchedule ? QVLocalized("Started by scheduler")
                                                      : QVLocalized("Started by user"),
                                options, this);
    for (const ILocationPtr& source : _srcLocations) {
        if (!source)
            continue;
        QString name = QFileInfo(source->getPathFromMountPoint()).fileName();
        if (name.isEmpty())
            name = source->getDisplayName();
        processMessageOptionsSender(QVFormat(QStringLiteral("Source \"%@\" Info: %@"), name,
                                             infoTextForLocation(source.get())),
                                    options, this);
    }
    const QString destination = infoTextForLocation(_destLocation.get());
    processMessageOptionsSender(useBDI() ? QVFormat(QStringLiteral("Destination Volume Info: Disk Image; %@"), destination)
                                         : QVFormat(QStringLiteral("Destination Volume Info: %@"), destination),
                                options, this);
}

// ---------------------------------------------------------------------------------------------
// Schedule

void IBackup3::setScheduled(bool scheduled)
{
    markModifiedIf(scheduled != _bScheduled);
    _bScheduled = scheduled;
}

void IBackup3::setScheduleIntervalType(qint32 type)
{
    markModifiedIf(type != _ScheduleIntervalType);
    _ScheduleIntervalType = type;
}

void IBackup3::setScheduleTimeHH(qint16 hour)
{
    markModifiedIf(hour != _nScheduleTimeHH);
    _nScheduleTimeHH = hour;
}

void IBackup3::setScheduleTimeMM(qint16 minute)
{
    markModifiedIf(minute != _nScheduleTimeMM);
    _nScheduleTimeMM = minute;
}

void IBackup3::setScheduleTimeHHMM(qint16 hour, qint16 minute)
{
    setScheduleTimeHH(hour);
    setScheduleTimeMM(minute);
}

void IBackup3::setScheduleTimeInterval(qint16 minutes)
{
    markModifiedIf(minutes != _nScheduleTimeInterval);
    _nScheduleTimeInterval = minutes;
}

void IBackup3::setScheduleWeekDay(qint16 mask)
{
    markModifiedIf(mask != _nScheduleWeekDay);
    _nScheduleWeekDay = mask;
}

void IBackup3::setScheduleMonthDay(qint16 day)
{
    markModifiedIf(day != _nScheduleMonthDay);
    _nScheduleMonthDay = day;
}

void IBackup3::setNextProcessDate(const QDateTime& date)
{
    markModifiedIf(date != _nextProcessDate);
    _nextProcessDate = date;
}

bool IBackup3::isTimeToProcessDate(const QDateTime& date)
{
    if (!_bScheduled || !date.isValid())
        return false;
    const auto scheduledDate = [this] {
        return nextProcessDate(_ScheduleIntervalType, _nScheduleMonthDay, _nScheduleWeekDay, _nScheduleTimeHH,
                               _nScheduleTimeMM, _nScheduleTimeInterval);
    };
    if (!_nextProcessDate.isValid())
        setNextProcessDate(scheduledDate());
    if (!_nextProcessDate.isValid())
        return false;
    if (_scheduleProcessStartIfLate)
        return date > _nextProcessDate;
    const double minutes = double(_nextProcessDate.msecsTo(date)) / 60000.0;
    if (minutes > 0 && minutes < 10)
        return true;
    if (minutes >= 10)
        setNextProcessDate(scheduledDate());
    return false;
}

bool IBackup3::isNeedToProcessOnMount(const QString& mountedPath)
{
    if (!_destLocation)
        return false;
    _destLocation->reset();
    if (_destLocation->getMountPoint().isEmpty())
        return false;

    const ILocationPtr mounted = ILocation::create();
    if (!mounted->setupWithPath(mountedPath))
        return false;
    return isNeedToProcessOnMountVolumeUUIDChecked(mounted->getVolumeUUIDForced());
}

bool IBackup3::isNeedToProcessOnMountVolumeUUID(const QString& mountedUUID)
{
    if (!_destLocation)
        return false;
    _destLocation->reset();
    if (_destLocation->getMountPoint().isEmpty())
        return false;
    return isNeedToProcessOnMountVolumeUUIDChecked(mountedUUID);
}

bool IBackup3::isNeedToProcessOnMountVolumeUUIDChecked(const QString& mountedUUID)
{
    if (mountedUUID.isEmpty())
        return false;
    const bool candidate = _processOnMount && (!_bScheduled || _lastProcessFailed);
    for (const ILocationPtr& location : removableLocationList()) {
        if (location->getVolumeUUID().compare(mountedUUID, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Last run

void IBackup3::setLastProcessDate(const QDateTime& date)
{
    markModifiedIf(date != _lastProcessDate);
    _lastProcessDate = date;
}

void IBackup3::setLastProcessFolder(const QString& folder)
{
    markModifiedIf(folder != _lastProcessFolder);
    _lastProcessFolder = folder;
}

void IBackup3::clearLastProcessData()
{
    setLastProcessDate(QDateTime());
    setLastProcessFolder(QString());
}

// ---------------------------------------------------------------------------------------------
// Disk image

void IBackup3::setBackupTargetType(qint32 type)
{
    markModifiedIf(type != _backupTargetType);
    _backupTargetType = type;
}

void IBackup3::setBDI(std::shared_ptr<IBackup3DiskImage> image)
{
    _BDI = std::move(image);
    _BDIStoredDict.clear();
}

bool IBackup3::isBDICurrentlyActivated() const
{
    return useBDI() && _BDI && _BDI->isBDICurrentlyActivated();
}

void IBackup3::setBDILastWorkingState(const BDIWorkingState& state)
{
    if (state == _BDILastWorkingState)
        return;
    if (state.code == kBDIWorkingStateNewCustomSize) {
        markModifiedIf(state.data != _DIMaxSizeCustomValue);
        _DIMaxSizeCustomValue = state.data;
        return;
    }
    _BDILastWorkingState = state;
    _bModified = true;
}

void IBackup3::setKeychainRemover(std::function<bool(const IBackup3&)> remover)
{
    std::lock_guard<std::mutex> lock(g_keychainRemoverLock);
    g_keychainRemover = std::move(remover);
}

bool IBackup3::removeKeychain()
{
    std::function<bool(const IBackup3&)> remover;
    {
        std::lock_guard<std::mutex> lock(g_keychainRemoverLock);
        remover = g_keychainRemover;
    }
    if (remover)
        return remover(*this);
    if (_UUID.isEmpty())
        return true;
    const QString itemName = RZKeychain::projectPasswordItemName(_name);
    const QString kind = QString::fromLatin1(cnsPasswordForBackupProject);
    if (!RZKeychain::checkForExistanceOfKeychainItemWithItemKindForUsername(itemName, kind, _UUID))
        return true;
    return RZKeychain::deleteKeychainItemWithItemKindForUsername(itemName, kind, _UUID);
}

// ---------------------------------------------------------------------------------------------
// Restore request

bool IBackup3::needRestore() const
{
    return !_restoreData.isEmpty() || _currentOperation == kB3OperationRestore;
}

// ---------------------------------------------------------------------------------------------
// Exclude-path list

void IBackup3::addPathToExcludePathList(const QString& path)
{
    if (path.isNull() || _excludePathList.contains(path))
        return;
    _excludePathList.append(path);
    _bModified = true;
}

void IBackup3::removePathFromExcludePathList(const QString& path)
{
    if (path.isNull() || _excludePathList.isEmpty())
        return;
    if (_excludePathList.removeAll(path) > 0)
        _bModified = true;
}

void IBackup3::removePathesFromExcludePathListWithPrefix(const QString& prefix)
{
    if (prefix.isNull())
        return;
    for (const QString& entry : std::as_const(_excludePathList)) {
        if (entry.startsWith(prefix)) {
            const QString found = entry;
            _excludePathList.removeAll(found);
            _bModified = true;
            return;
        }
    }
}

bool IBackup3::isPathInExcludePathList(const QString& path) const
{
    return !path.isNull() && _excludePathList.contains(path);
}

bool IBackup3::isPathChildInExcludePathList(const QString& path) const
{
    if (path.isNull())
        return false;
    const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    for (const QString& entry : _excludePathList) {
        if (entry.startsWith(prefix))
            return true;
    }
    return false;
}

bool IBackup3::saveCustomExcludesIntoTmpFileForPass(qint64 pass)
{
    _customExcludesArguments.clear();
    const QString sourceFolder = srcFolderPathForPass(pass);
    const RsyncExcludeRules::Rules rules = sourceFolder.isEmpty()
        ? RsyncExcludeRules::Rules()
        : RsyncExcludeRules::rulesForPaths(_excludePathList, sourceFolder);
    if (rules.count == 0) {
        removeExcludesTmpFileNameCustomSystem(true, false);
        return false;
    }

    const QString folder = IPathUtil::getTmpFolderPath();
    QString path;
    const int fd = folder.isEmpty()
        ? -1
        : platform::PrivateTemp::makeFile(QStringLiteral("tmp."), QStringLiteral(".custom.txt"), &path, nullptr, folder);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        if (!path.isEmpty())
            QFile::remove(path);
        removeExcludesTmpFileNameCustomSystem(true, false);
        return false;
    }
    const bool written = file.write(rules.fileText) == rules.fileText.size() && file.flush();
    file.close();
    setExcludesTmpFileNameCustomSystem(path, QString());
    if (!written) {
        removeExcludesTmpFileNameCustomSystem(true, false);
        return false;
    }
    _customExcludesArguments = rules.arguments;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Project backup folder and passes

QString IBackup3::srcFolderPathForPass(qint64 pass) const
{
    const ILocationPtr source = sourceLocationForPass(pass);
    return source ? source->getUnverifiedFullPath() : QString();
}

QString IBackup3::baseFolderPath() const
{
    if (useBDI() && _BDI) {
        const QString content = _BDI->mountedContentPath();
        if (!content.isEmpty())
            return content;
    }
    if (!_destLocation)
        return QString();
    const QString root = _destLocation->getUnverifiedFullPath();
    if (root.isEmpty())
        return QString();
    return platform::Paths::join(root, _projectBackupFolder);
}

QString IBackup3::destFolderPath() const
{
    if (!isSinglePathComponent(_projectBackupFolder))
        return QString();
    const QString base = baseFolderPath();
    if (base.isEmpty())
        return QString();
    return platform::Paths::join(base, QLatin1String(cnsQV3ProcessTemporaryFolder));
}

QString IBackup3::destFolderPathForPassWorkFolderPath(qint64 pass, const QString& workFolderPath) const
{
    const ILocationPtr source = sourceLocationForPass(pass);
    if (!source || workFolderPath.isEmpty())
        return QString();
    return platform::Paths::join(workFolderPath, topLevelItemWrapperLocation(*source));
}

QString IBackup3::topLevelItemWrapperLocation(const ILocation& location)
{
    QString full = location.getUnverifiedFullPath();
    QString name;
    if (full == QLatin1String("/")) {
        name = location.getDisplayName();
    } else {
        while (full.size() > 1 && full.endsWith(QLatin1Char('/')))
            full.chop(1);
        name = full.mid(full.lastIndexOf(QLatin1Char('/')) + 1);
    }
    if (name.isEmpty())
        name = QStringLiteral("noName");
    return QVFormat(QStringLiteral("%@.wrp%ld"), folderSafeName(name), location.getTag());
}

QString IBackup3::topLevelItemWrapperNameTag(const QString& name, qint64 tag)
{
    const QString shown = name == QLatin1String("/") ? QStringLiteral("ROOT") : folderSafeName(name);
    return QVFormat(QStringLiteral("%@.wrp%ld"), shown, tag);
}

QString IBackup3::linkFolderPathForPass(qint64 pass) const
{
    const ILocationPtr source = sourceLocationForPass(pass);
    if (!source || !isSinglePathComponent(_lastProcessFolder))
        return QString();
    QString base;
    if (isBDICurrentlyActivated()) {
        base = _BDI->mountedContentPath();
    } else {
        const QString folder = projectBackupFolder();
        if (!_destLocation || !isSinglePathComponent(folder))
            return QString();
        const QString root = _destLocation->getUnverifiedFullPath();
        if (root.isEmpty())
            return QString();
        base = platform::Paths::join(root, folder);
    }
    return platform::Paths::join(platform::Paths::join(base, _lastProcessFolder), topLevelItemWrapperLocation(*source));
}

QString IBackup3::linkFolderPath() const
{
    const QString folder = projectBackupFolder();
    if (!_destLocation || !isSinglePathComponent(_lastProcessFolder) || !isSinglePathComponent(folder))
        return QString();
    const QString root = _destLocation->getUnverifiedFullPath();
    if (root.isEmpty())
        return QString();
    return platform::Paths::join(platform::Paths::join(root, folder), _lastProcessFolder);
}

QString IBackup3::generateNewArchiveFolder(const QDateTime& date)
{
    return QVFormat(QStringLiteral("%@_%@"), QString::fromLatin1(cnsB3VersionFolderPrefix),
                    date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
}

QString IBackup3::generateFreeArchiveFolderInFolder(const QDateTime& date, const QString& projectFolder)
{
    const QString name = generateNewArchiveFolder(date);
    if (!isAnythingAt(platform::Paths::join(projectFolder, name)))
        return name;
    for (int suffix = 2;; ++suffix) {
        const QString candidate = name + QLatin1Char('_') + QString::number(suffix);
        if (!isAnythingAt(platform::Paths::join(projectFolder, candidate)))
            return candidate;
    }
}

bool IBackup3::isArchiveFolderName(const QString& name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^b3_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}(_([2-9]|[1-9]\\d{1,8}))?$"));
    return pattern.match(name).hasMatch();
}

bool IBackup3::isOwnProjectFolder(const QString& path) const
{
    if (_UUID.isEmpty() || !isRealFolder(path))
        return false;
    const QString info = platform::Paths::join(path, QLatin1String(cnsQV3InfoFileName));
    if (QFileInfo(info).isSymLink())
        return false;
    QVariantMap dict;
    if (!platform::PropertyList::readDictionary(info, &dict))
        return false;
    QString uuid;
    return ProjectDictValues::stringValue(dict.value(QLatin1String(cnsB3ProjectUUID)), &uuid) && uuid == _UUID;
}

QString IBackup3::QV3InfoPath() const
{
    if (!_destLocation)
        return QString();
    const QString root = _destLocation->getFullPath();
    const QString folder = projectBackupFolder();
    if (root.isEmpty() || !isSinglePathComponent(folder))
        return QString();
    const QString projectFolder = platform::Paths::join(root, folder);
    if (!isOwnProjectFolder(projectFolder))
        return QString();
    return platform::Paths::join(projectFolder, QLatin1String(cnsQV3InfoFileName));
}

ProjectFolderChoice IBackup3::chooseProjectBackupFolderInRoot(const QString& root) const
{
    ProjectFolderChoice choice;
    if (root.isEmpty())
        return choice;
    const QString fileFolder = isSinglePathComponent(_fileName) ? _fileName : folderSafeName(_fileName);
    if (!isSinglePathComponent(fileFolder))
        return choice;
    const QString wanted = platform::Paths::join(root, fileFolder);
    choice.folderName = fileFolder;
    choice.path = wanted;
    if (!isAnythingAt(wanted))
        return choice;
    if (isRealFolder(wanted)) {
        choice.exists = true;
        return choice;
    }

    // Something else holds the name. The folder this project took last time is used again while it
    // is still its own, so its versions (and hard links into them) carry on.
    choice.blocked = true;
    if (isSinglePathComponent(_projectBackupFolder) && _projectBackupFolder != fileFolder
        && isOwnProjectFolder(platform::Paths::join(root, _projectBackupFolder))) {
        choice.folderName = _projectBackupFolder;
        choice.path = platform::Paths::join(root, _projectBackupFolder);
        choice.exists = true;
    } else {
        QString base = folderSafeName(_name);
        if (!isSinglePathComponent(base))
            base = fileFolder;
        for (int number = 1;; ++number) {
            const QString candidate = base + QString::number(number);
            if (!isAnythingAt(platform::Paths::join(root, candidate))) {
                choice.folderName = candidate;
                choice.path = platform::Paths::join(root, candidate);
                break;
            }
        }
    }
    choice.report = QVFormat(
        QVLocalized("\"%@\" on the destination is not a folder; the backups of this project are kept in \"%@\""),
        wanted, choice.path);
    return choice;
}

QString IBackup3::sourcePathForPass(qint64 pass) const
{
    return needRestore() ? QString() : srcFolderPathForPass(pass);
}

QString IBackup3::destPathForPass(qint64) const
{
    return needRestore() ? QString() : destFolderPath();
}

QString IBackup3::sourceFileSystemTypeForPass(qint64 pass) const
{
    return fileSystemTypeForPath(needRestore() ? restoreSrcFolderPathForPass(pass) : srcFolderPathForPass(pass));
}

QString IBackup3::destFileSystemTypeForPass(qint64 pass) const
{
    if (needRestore())
        return fileSystemTypeForPath(restoreDestFolderPath(pass, false));
    QString path = destFolderPath();
    if (path.isEmpty() && _destLocation)
        path = _destLocation->getUnverifiedFullPath();
    return fileSystemTypeForPath(path);
}

// ---------------------------------------------------------------------------------------------
// Restore passes

QString IBackup3::restoreSrcFolderPathForPass(qint64 pass) const
{
    if (pass < 0 || pass >= _restoreData.size())
        return QString();
    const IBackup3RestoreItem& item = _restoreData.at(pass);
    if (item.archivePath.isEmpty() || !item.srcLocation)
        return QString();
    return item.archivePath;
}

bool IBackup3::isNotUniqueRestoreFirstFolder(const QString& name) const
{
    if (_restoreData.isEmpty())
        return true;
    int equal = 0;
    for (const IBackup3RestoreItem& item : _restoreData) {
        if (item.archivePath.isEmpty())
            return true;
        const QStringList c = pathComponents(item.archivePath);
        const qint64 index = c.size() - 1 - item.itemLevelNumber.value_or(0);
        if (index < 0 || index >= c.size())
            continue;
        if (c.at(index).compare(name, Qt::CaseInsensitive) == 0)
            ++equal;
    }
    return equal >= 2;
}

QString IBackup3::restoreDestFolderPath(qint64 pass, bool create) const
{
    if (pass < 0 || pass >= _restoreData.size())
        return QString();
    const IBackup3RestoreItem& item = _restoreData.at(pass);
    const QStringList c = pathComponents(item.archivePath);
    const qint64 n = c.size();
    const qint64 level = item.itemLevelNumber.value_or(0);

    // The sub-path below the target: components first..n-2 of the item's path.
    qint64 first = n - 1;
    QString base;
    if (!_restorePath.isEmpty()) {
        if (item.archivePath.isEmpty())
            return QString();
        base = _restorePath;
        if (level > 0) {
            if (n - 1 - level < 0)
                return QString();
            const qint64 unique = isNotUniqueRestoreFirstFolder(c.at(n - 1 - level)) ? 1 : 0;
            first = n - 1 - (level + unique);
        } else if (n >= 1 && isNotUniqueRestoreFirstFolder(c.at(n - 1))) {
            first = n - 2;
        }
    } else {
        if (!item.srcLocation)
            return QString();
        QString sourcePath = item.srcLocation->getUnverifiedFullPath();
        while (sourcePath.size() > 1 && sourcePath.endsWith(QLatin1Char('/')))
            sourcePath.chop(1);
        base = QFileInfo(sourcePath).path();
        if (level > 0) {
            if (item.archivePath.isEmpty())
                return QString();
            first = n - 1 - level;
        }
    }
    if (first < 0)
        return QString();
    if (first > n - 2)
        return base;

    const QStringList sub = c.mid(first, n - 1 - first);
    for (const QString& component : sub) {
        // Names come from a version folder on the destination: none may climb out of the target.
        if (!isSinglePathComponent(component))
            return QString();
    }
    const QString path = platform::Paths::join(base, sub.join(QLatin1Char('/')));
    if (create)
        QDir().mkpath(path);
    return path;
}

QString IBackup3::restoreDestFolderPathForPass(qint64 pass) const
{
    return restoreDestFolderPath(pass, true);
}

// ---------------------------------------------------------------------------------------------
// Stored form

QByteArray IBackup3::colorData(const QColor& color)
{
    if (!color.isValid())
        return QByteArray();
    const QRgba64 rgba = color.rgba64();
    QByteArray data(kColorMagic);
    const quint16 channels[] = {rgba.red(), rgba.green(), rgba.blue(), rgba.alpha()};
    for (const quint16 channel : channels) {
        char bytes[2];
        qToBigEndian(channel, bytes);
        data.append(bytes, 2);
    }
    return data;
}

QColor IBackup3::colorFromData(const QByteArray& data)
{
    if (data.size() != 12 || !data.startsWith(kColorMagic))
        return QColor();
    quint16 channels[4];
    for (int i = 0; i < 4; ++i)
        channels[i] = qFromBigEndian<quint16>(data.constData() + 4 + 2 * i);
    return QColor(QRgba64::fromRgba64(channels[0], channels[1], channels[2], channels[3]));
}

QVariantMap IBackup3::dictFromLocation(const ILocation& location)
{
    return ILocation::dictFromLocation(location);
}

ILocationPtr IBackup3::locationFromDict(const QVariantMap& dict)
{
    ILocationPtr location = ILocation::locationFromDict(dict);
    if (location && location->isBroken()) {
        const auto source = ILocationVolumeSource::shared();
        if (!source || !source->itemWithLocation(*location))
            return nullptr;
    }
    return location;
}

QVariantList IBackup3::arrayFromSrcLocations() const
{
    QVariantList array;
    for (const ILocationPtr& source : _srcLocations) {
        if (source)
            array << dictFromLocation(*source);
    }
    return array;
}

QList<ILocationPtr> IBackup3::loadSrcLocationsFromArray(const QVariantList& array)
{
    QList<ILocationPtr> sources;
    for (qsizetype index = 0; index < array.size(); ++index) {
        QVariantMap dict;
        if (!ProjectDictValues::mapValue(array.at(index), &dict))
            continue;
        const ILocationPtr location = locationFromDict(dict);
        if (!location)
            continue;
        if (location->getTag() < 0)
            location->setTag(index + 1);
        sources << location;
    }
    return sources;
}

void IBackup3::saveToDict(QVariantMap& dict) const
{
    const auto key = [](const char* k) { return QLatin1String(k); };
    dict.insert(key(cnsB3Name), _name.isNull() ? QString(QLatin1String("")) : _name);
    dict.insert(key(cnsB3FileName), _fileName.isNull() ? QString(QLatin1String("")) : _fileName);
    dict.insert(key(cnsB3TagForSrcLocations), _tagForLocations);
    if (_lastProcessDate.isValid())
        dict.insert(key(cnsB3LastDate), _lastProcessDate.toUTC());
    if (_nextProcessDate.isValid())
        dict.insert(key(cnsB3NextDate), _nextProcessDate.toUTC());
    if (!_lastProcessFolder.isEmpty())
        dict.insert(key(cnsB3LastFolder), _lastProcessFolder);
    if (_destLocation)
        dict.insert(key(cnsB3Destination), dictFromLocation(*_destLocation));
    if (!_projectBackupFolder.isEmpty())
        dict.insert(key(cnsB3ProjectBackupFolder), _projectBackupFolder);
    dict.insert(key(cnsB3NewForDestLocation), _targetChanged);
    dict.insert(key(cnsB3Sources), arrayFromSrcLocations());
    if (!_UUID.isEmpty())
        dict.insert(key(cnsB3ProjectUUID), _UUID);
    dict.insert(key(cnsB3Options), qint64(_options));
    const QByteArray color = colorData(_color);
    if (!color.isEmpty())
        dict.insert(key(cnsB3Color), color);

    QVariantMap filters;
    filters.insert(key(cnsB3ExcludeInvisible), isExcludeInvisible());
    filters.insert(key(cnsB3ExcludeFinderData), isExcludeFinderData());
    filters.insert(key(cnsB3ExcludeApplications), isExcludeApplications());
    filters.insert(key(cnsB3ExcludeAliases), isExcludeAliases());
    filters.insert(key(cnsB3ExcludeByPattern), isExcludeByPattern());
    filters.insert(key(cnsB3IncludeByPattern), isIncludeByPattern());
    filters.insert(key(cnsB3ExcludeExtAttrs), qint64(_extendedAttrsProcessType));
    if (!_nsExcludePattern.isNull())
        filters.insert(key(cnsB3ExcludePattern), _nsExcludePattern);
    if (!_nsIncludePattern.isNull())
        filters.insert(key(cnsB3IncludePattern), _nsIncludePattern);
    dict.insert(key(cnsB3Filters), filters);

    if (!_excludePathList.isEmpty())
        dict.insert(key(cnsB3ExcludePathList), QVariant(_excludePathList).toList());

    QVariantMap schedule;
    schedule.insert(key(cnsB3UseScheduled), _bScheduled);
    schedule.insert(key(cnsB3ScheduleIntervalType), qint64(_ScheduleIntervalType));
    schedule.insert(key(cnsB3TimeHH), qint64(_nScheduleTimeHH));
    schedule.insert(key(cnsB3TimeMM), qint64(_nScheduleTimeMM));
    schedule.insert(key(cnsB3WeekDay), qint64(_nScheduleWeekDay));
    schedule.insert(key(cnsB3MonthDay), qint64(_nScheduleMonthDay));
    schedule.insert(key(cnsB3TimeInterval), qint64(_nScheduleTimeInterval));
    schedule.insert(key(cnsB3ProcessOnMount), _processOnMount);
    dict.insert(key(cnsB3Schedule), schedule);

    dict.insert(key(cnsB3LastProcessFailed), _lastProcessFailed);
    dict.insert(key(cnsB3UseAdminPrivileges), _useAdminPrivileges);
    dict.insert(key(cnsB3Backup3Type), qint64(_backup3Type));
    dict.insert(key(cnsB3BackupCuttingNumber), _cuttingCount);
    dict.insert(key(cnsB3BackupCuttingCountItem), qint64(_cuttingCountItem));
    dict.insert(key(cnsB3BackupCuttingType), qint64(_cuttingType));
    const QVariantMap image = _BDI ? _BDI->saveToDict() : _BDIStoredDict;
    if (!image.isEmpty())
        dict.insert(key(cnsB3BackupDiskImage), image);
    dict.insert(key(cnsB3UseDiskImage), qint64(_backupTargetType));
    dict.insert(key(cnsB3DiskImagePasswordInKeychain), _BDIPasswordInKeychain);
    dict.insert(key(cnsB3DiskImageMaxSizeType), qint64(_DIMaxSizeType));
    dict.insert(key(cnsB3DiskImageMaxSizeCustomValue), _DIMaxSizeCustomValue);

    IProject::saveToDict(dict);
}

bool IBackup3::loadFromDict(const QVariantMap& dict)
{
    using V = ProjectDictValues;
    const auto value = [](const QVariantMap& d, const char* k) { return d.value(QLatin1String(k)); };
    QString text;
    QDateTime date;
    qint64 number = 0;
    bool flag = false;
    double real = 0;
    QVariantMap map;
    QVariantList list;

    // 1. The name decides whether the project is kept.
    const bool named = V::stringValue(value(dict, cnsB3Name), &text);
    if (named)
        setName(text);

    // 2. Identity and last run.
    if (V::integerValue(value(dict, cnsB3TagForSrcLocations), &number))
        _tagForLocations = number;
    if (V::dateValue(value(dict, cnsB3LastDate), &date))
        setLastProcessDate(date);
    if (V::dateValue(value(dict, cnsB3NextDate), &date))
        setNextProcessDate(date);
    if (V::stringValue(value(dict, cnsB3LastFolder), &text))
        setLastProcessFolder(text);
    if (V::boolValue(value(dict, cnsProjectFullAutomount), &flag))
        setFullAutomount(flag);
    if (V::stringValue(value(dict, cnsB3ProjectUUID), &text))
        setUUID(text);
    if (V::stringValue(value(dict, cnsB3FileName), &text))
        setFileName(text);
    else
        setFileName(QVFormat(QStringLiteral("%@_%@"), _name, _UUID.isNull() ? QString(QLatin1String("")) : _UUID));
    if (V::boolValue(value(dict, cnsB3NewForDestLocation), &flag))
        setTargetChanged(flag);
    if (V::stringValue(value(dict, cnsB3ProjectBackupFolder), &text))
        setProjectBackupFolder(text);

    // 3. Lists of the oldest layout name their destination in a form that no longer holds.
    if (currentPropScheme() > 0 && V::mapValue(value(dict, cnsB3Destination), &map))
        setDestLocation(locationFromDict(map));

    // 4. Sources.
    if (V::listValue(value(dict, cnsB3Sources), &list))
        _srcLocations = loadSrcLocationsFromArray(list);

    // 5. Options and colour (colours archived by other systems are not ours to read: the default stays).
    quint64 bits = 0;
    if (V::unsignedValue(value(dict, cnsB3Options), &bits))
        _options = bits;
    QByteArray data;
    if (V::dataValue(value(dict, cnsB3Color), &data)) {
        const QColor color = colorFromData(data);
        if (color.isValid())
            setColor(color);
    }

    // 6.
    _backup3Type = -1;

    // 7. Filters.
    if (V::mapValue(value(dict, cnsB3Filters), &map)) {
        if (V::boolValue(value(map, cnsB3ExcludeInvisible), &flag))
            setExcludeInvisible(flag);
        if (V::boolValue(value(map, cnsB3ExcludeFinderData), &flag))
            setExcludeFinderData(flag);
        if (V::boolValue(value(map, cnsB3ExcludeApplications), &flag))
            setExcludeApplications(flag);
        if (V::boolValue(value(map, cnsB3ExcludeAliases), &flag))
            setExcludeAliases(flag);
        if (V::integerValue(value(map, cnsB3ExcludeExtAttrs), &number))
            setExtendedAttrsProcessType(qint32(number));
        if (V::boolValue(value(map, cnsB3ExcludeByPattern), &flag))
            setExcludeByPattern(flag);
        if (V::stringValue(value(map, cnsB3ExcludePattern), &text))
            setExcludePattern(text);
        if (V::boolValue(value(map, cnsB3IncludeByPattern), &flag))
            setIncludeByPattern(flag);
        if (V::stringValue(value(map, cnsB3IncludePattern), &text))
            setIncludePattern(text);
    }

    // 8. Schedule, and the keys that only lists with a schedule carry.
    if (V::mapValue(value(dict, cnsB3Schedule), &map)) {
        if (V::boolValue(value(map, cnsB3UseScheduled), &flag))
            setScheduled(flag);
        if (V::integerValue(value(map, cnsB3ScheduleIntervalType), &number))
            setScheduleIntervalType(qint32(number));
        if (V::integerValue(value(map, cnsB3TimeHH), &number))
            setScheduleTimeHH(qint16(number));
        if (V::integerValue(value(map, cnsB3TimeMM), &number))
            setScheduleTimeMM(qint16(number));
        if (V::integerValue(value(map, cnsB3WeekDay), &number))
            setScheduleWeekDay(qint16(number));
        if (V::integerValue(value(map, cnsB3MonthDay), &number))
            setScheduleMonthDay(qint16(number));
        if (V::integerValue(value(map, cnsB3TimeInterval), &number))
            setScheduleTimeInterval(qint16(number));
        if (V::boolValue(value(map, cnsB3ProcessOnMount), &flag))
            setProcessOnMount(flag);

        if (V::boolValue(value(dict, cnsB3UseAdminPrivileges), &flag))
            setUseAdminPrivileges(flag);
        if (V::boolValue(value(dict, cnsB3LastProcessFailed), &flag))
            setLastProcessFailed(flag);
        if (V::integerValue(value(dict, cnsB3BackupCuttingNumber), &number))
            _cuttingCount = number;
        _cuttingType = V::integerValue(value(dict, cnsB3BackupCuttingType), &number) ? qint32(number) : 0;
        _cuttingCountItem = V::integerValue(value(dict, cnsB3BackupCuttingCountItem), &number) ? qint32(number) : 0;
        _inProcessList = false;
    }

    // 9. Exclude paths (only the texts among the entries).
    if (V::listValue(value(dict, cnsB3ExcludePathList), &list)) {
        QStringList paths;
        for (const QVariant& entry : std::as_const(list)) {
            if (V::stringValue(entry, &text))
                paths << text;
        }
        _excludePathList = paths;
    }

    // 10. Disk image.
    if (V::mapValue(value(dict, cnsB3BackupDiskImage), &map)) {
        if (auto image = IBackup3DiskImage::createWithBackupDict(*this, map))
            setBDI(std::move(image));
        else
            _BDIStoredDict = map;
    }
    if (V::integerValue(value(dict, cnsB3UseDiskImage), &number))
        setBackupTargetType(qint32(number));
    if (V::boolValue(value(dict, cnsB3DiskImagePasswordInKeychain), &flag))
        setBDIPasswordInKeychain(flag);
    if (V::integerValue(value(dict, cnsB3DiskImageMaxSizeType), &number))
        setDIMaxSizeType(qint32(number));
    if (V::realValue(value(dict, cnsB3DiskImageMaxSizeCustomValue), &real))
        setDIMaxSizeCustomValue(real);

    // 11. The base keys.
    IProject::loadFromDict(dict);
    return named;
}

// ---------------------------------------------------------------------------------------------
// Whole project

void IBackup3::setToDefault()
{
    _color = defaultColor();
    setDestLocation(nullptr);
    removeExcludesTmpFileNameCustomSystem(true, true);
    _nsExcludePattern = QString();
    _options = 0;
    _exclude = 0;
    _bScheduled = false;
    _ScheduleIntervalType = CBSchedWeekly;
    _nScheduleTimeHH = 18;
    _nScheduleTimeMM = 30;
    _nScheduleWeekDay = 31;
    _nScheduleMonthDay = 1;
    _nScheduleTimeInterval = kDefaultScheduleInterval;
    _processOnMount = false;
    _lastProcessFailed = false;
    _lastProcessDate = QDateTime();
    _nextProcessDate = QDateTime();
    _lastProcessFolder = QString();
    _lastSelectedPath = QString();
    _tagForLocations = 1;
    _bModified = true;
    _extendedAttrsProcessType = 0;
    _BDI.reset();
    _BDIStoredDict.clear();
    _backupTargetType = kB3TargetFolder;
    _BDIPasswordInKeychain = false;
    _BDILastWorkingState = BDIWorkingState();
    _originalBDILocation.reset();
    _DIMaxSizeType = 0;
    _DIMaxSizeCustomValue = 0;
}

IBackup3* IBackup3::duplicateProject()
{
    IBackup3Container* list = backup3Container();
    if (_name.isEmpty() || !list)
        return nullptr;
    const QString copyName = _name + QStringLiteral("-copy");
    QString newName = copyName;
    for (qint64 counter = 1; !list->isUniqueNameExcludeProject(newName, nullptr); ++counter)
        newName = QVFormat(QStringLiteral("%@%ld"), copyName, counter);

    IBackup3* copy = list->createNewBackup3(newName);
    if (!copy)
        return nullptr;

    copy->setUseAdminPrivileges(isUseAdminPrivilegesForPass(-1));
    copy->setColor(_color);
    copy->setDestLocation(_destLocation ? ILocation::createCopy(*_destLocation) : nullptr);
    copy->setBackupTargetType(_backupTargetType);
    if (_backupTargetType != kB3TargetFolder) {
        copy->setBDI(IBackup3DiskImage::createWithBackup(*copy));
        copy->setDIMaxSizeType(_DIMaxSizeType);
        copy->setDIMaxSizeCustomValue(_DIMaxSizeCustomValue);
    }
    copy->setFullAutomount(_fullAutomount);
    copy->setOptionDelete(isOptionDelete());
    copy->setOptionConsiderModDate(isOptionConsiderModDate());
    if (_bScheduled) {
        copy->setScheduleMonthDay(_nScheduleMonthDay);
        copy->setScheduleWeekDay(_nScheduleWeekDay);
        copy->setScheduleTimeHHMM(_nScheduleTimeHH, _nScheduleTimeMM);
        copy->setScheduleIntervalType(_ScheduleIntervalType);
        copy->setScheduleTimeInterval(_nScheduleTimeInterval);
    }
    copy->setExcludeByPattern(isExcludeByPattern());
    copy->setExcludePattern(_nsExcludePattern);
    copy->setExcludeInvisible(isExcludeInvisible());
    copy->setExcludeFinderData(isExcludeFinderData());
    copy->setExcludeApplications(isExcludeApplications());
    copy->setExcludeAliases(isExcludeAliases());
    copy->setExcludePathList(_excludePathList);
    copy->setBackupCuttingCount(_cuttingCount);
    copy->setBackupCuttingType(_cuttingType);
    copy->setBackupCuttingCountItem(_cuttingCountItem);
    // Each project owns its sources: a copy of each, with the same place and tag.
    QList<ILocationPtr> sources;
    for (const ILocationPtr& source : _srcLocations) {
        if (source)
            sources << ILocation::createCopy(*source);
    }
    copy->setSrcLocations(sources);
    copy->_tagForLocations = _tagForLocations;
    return copy;
}
