/*
 * Holds the state of one backup project and decides when it should run and what its observers are
 * told. Many setters compare first and raise _bModified only for a real change. State changes
 * travel through one field: a method writes the change code into _lastStateChange and then calls
 * eventChangedProjectStatus on the project list, so the code must be set before the call. Run
 * state, main button and progress position are kept in step by setInState, setInProcessOperation
 * and mainButtonState. The schedule and mount tests only answer whether a run is due; they do not
 * start one.
 */
#include "IBackup3.h"
#include "CBFileNameCodec.h"

#include "IBackup3Container.h"

#include "ICommon.h"
#include "QVFormat.h"
#include "MessageOptions.h"
#include "QVLog.h"
#include "QVLogLine.h"
#include "QVMessageTables.h"
#include "QVSharedCodes.h"
#include "RZKeychain.h"
#include "ScheduleDate.h"

#include <QFileInfo>

#include <mutex>

namespace {

// The interval that setToDefault gives. A newly constructed object starts with 0 from the class
// definition, so the two starting points differ.
constexpr qint16 kDefaultScheduleInterval = 240;

// Guards g_keychainRemover, which is shared by all projects. It is held only while the function is
// stored or copied, not while it runs.
std::mutex g_keychainRemoverLock;
std::function<bool(const IBackup3&)> g_keychainRemover;

QString localizedNewProjectName()
{
    return QVLocalized("New backup3 project");
}

} // namespace


// Does not go through setToDefault: the other fields take the initial values of the class
// definition. A new object therefore counts as modified, has an empty UUID and has no sources, so
// it is not ready.
IBackup3::IBackup3(QObject* parent) : IProject(parent), _name(localizedNewProjectName()), _color(defaultColor())
{
}

IBackup3::~IBackup3()
{
    // The temporary exclude files serve this project's passes only, so they go with it.
    removeExcludesTmpFileNameCustomSystem(true, true);
}

// ---------------------------------------------------------------------------------------------
// Identity

QColor IBackup3::defaultColor()
{
    return QColor(154, 154, 154, 255);
}

// While no backup folder name is stored, projectBackupFolder() answers with this name, so a rename
// then also changes the folder the project points to. The keychain item name in removeKeychain()
// is built from it too.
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
    // Once closing has begun the list must not be touched any more. Callers here test for null and
    // then keep their own state change without telling anybody.
    if (g_appClosing.load())
        return nullptr;
    return IBackup3Container::shared();
}

void IBackup3::setSelected(bool selected)
{
    if (selected == _selected)
        return;
    _selected = selected;
    // The code is only recorded here; the list is not called, so whoever changes the selection has
    // to handle the event.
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
        // Equality is decided by the location itself, not by the pointer, so a second object for
        // the same place is refused. Null entries in the list are skipped.
        if (source && source->isEqualToLocation(location.get()))
            return false;
    }
    // The tag becomes part of the source's wrapper folder name, so it must differ between sources.
    // The counter is raised before use: from 0 the first source gets 1, the next 2.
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
    // The tag counter is not lowered. With tags 1, 2, 3, removing the last and adding another
    // source gives 4, so the new source does not take over the wrapper folder name of the removed
    // one.
    _srcLocations.removeAt(index);
    _bModified = true;
    return true;
}

void IBackup3::setDestLocation(const ILocationPtr& location)
{
    // This compares the pointers, so another object for the same place still marks the project
    // modified.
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

// A pass number is the index of its source. Any index outside the list gives null, which callers
// have to expect.
ILocationPtr IBackup3::sourceLocationForPass(qint64 pass) const
{
    if (pass < 0 || pass >= _srcLocations.size())
        return nullptr;
    return _srcLocations.at(pass);
}

// All passes write to the same destination, so the pass number plays no part.
ILocationPtr IBackup3::destLocationForPass(qint64) const
{
    return _destLocation;
}

bool IBackup3::isMacDest() const
{
    if (!_destLocation)
        return false;
    // The file system is looked up by path only when the location does not already report APFS or
    // HFS.
    return _destLocation->isAPFS() || _destLocation->isHFS()
        || isNativeFileSystemType(fileSystemTypeForPath(_destLocation->getUnverifiedFullPath()));
}

bool IBackup3::isSourceDoubleVolumeSystemForPass(qint64 pass) const
{
    // Below this system version the answer is no without looking at the source. A pass without a
    // source also gives no.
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
        // The destination's removable flag is brought up to date before it is tested. The sources
        // are tested with the flag they already have.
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
    // This call is more than a shortcut for an empty result: it also corrects the destination's
    // removable flag, which the test below relies on. Keep it ahead of that test.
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
    // Only the given bit changes. With options 4, switching 8 on gives 12, and switching 4 off
    // then gives 8. Setting a bit that is already set leaves the value, and so the modified flag,
    // alone.
    const quint64 options = on ? (_options | bit) : (_options & ~bit);
    markModifiedIf(options != _options);
    _options = options;
}

void IBackup3::setExcludeBit(quint64 bit, bool on)
{
    // Works as setOptionBit does, on the filter switches: from 17 (1 and 16), switching 1 off
    // leaves 16.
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

// Writes the position directly, because setIndicatorPosition would refuse to go back from a higher
// value. The list is not told.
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
    // The running flag follows from the operation here: every state but idle counts as in process,
    // waiting in the queue included. setInProcessOperation takes the two separately.
    _inProcess = operation != kB3OperationIdle;
    if (operation == previous)
        return;
    if (operation == kB3OperationIdle) {
        _buttonState = kB3ButtonReady;
        // Leaves the progress code in _lastStateChange; the run-state code below replaces it
        // before the list is called.
        setIndicatorPositionInZero();
    } else {
        _buttonState = kB3ButtonRunning;
    }
    IBackup3Container* list = backup3Container();
    _lastStateChange = kB3StateChangeRunState;
    if (list)
        list->eventChangedProjectStatus(this);
    // One field carries the code, so two events need two assignments, each followed by its own
    // call. Setting both codes before a single call would lose the first.
    _lastStateChange = kB3StateChangeButton;
    if (list)
        list->eventChangedProjectStatus(this);
}

void IBackup3::setInProcessOperation(bool inProcess, qint32 operation)
{
    const qint32 previous = _currentOperation;
    // Both old values must be taken before the fields are overwritten, since the early return
    // depends on them. A change of either one is enough to go on.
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
        // _inProcess is already false at this point, so the button is worked out from the sources:
        // ready with at least one, not ready with none.
        mainButtonState();
    }
    IBackup3Container* list = backup3Container();
    _lastStateChange = kB3StateChangeRunState;
    if (list)
        list->eventChangedProjectStatus(this);
    // Unlike in setInState, the button event goes out only for the selected project; the run-state
    // event above goes out in any case.
    if (_selected) {
        _lastStateChange = kB3StateChangeButton;
        if (list)
            list->eventChangedProjectStatus(this);
    }
}

void IBackup3::registerExternalChange(qint32 code)
{
    // A running button is left alone, so a destination changed during a run does not make the
    // button look ready. Other codes are passed on without recomputing anything.
    if (code == kB3StateChangeOutside && _buttonState != kB3ButtonRunning)
        mainButtonState();
    _lastStateChange = code;
    if (IBackup3Container* list = backup3Container())
        list->eventChangedProjectStatus(this);
}

// Not a plain getter: outside a run it recomputes and stores the state. The stored value is kept
// only when the button shows running and the project really is in process, so a running button
// left without a run corrects itself here.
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
    // The new state is stored for any project, but only the selected one reports it to the list.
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
    // Progress only grows. At 40, a call with 30 is ignored, and so is one with 0; going back to
    // zero takes setIndicatorPositionInZero() or setFullSize(). From 0 any position is accepted.
    if (_indicatorPosition != 0 && _indicatorPosition > position)
        return;
    const double previous = _indicatorPosition;
    _indicatorPosition = position;
    // A repeated position ends here, so frequent calls with the same value cause no redraws.
    if (position == previous)
        return;
    // Every running project's progress goes to the dock tile, selected or not.
    if (IBackup3Container* list = backup3Container())
        list->processIndicatorPositionCollect(this);
    if (isSelected() || _externalRestore) {
        _lastStateChange = kB3StateChangeProgress;
        if (IBackup3Container* list = backup3Container())
            list->eventChangedProjectStatus(this);
    }
}

// The immediate form keeps the same forward-only rule and also feeds the collected progress, but
// hands the position straight to the list. It sends no status event and leaves _lastStateChange as
// it was.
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
    if (position != previous) {
        if (IBackup3Container* list = backup3Container())
            list->processIndicatorPositionCollect(this);
    }
    // The pane redraws its indicator from the position on its next status change or tick.
    if (position != previous && (isSelected() || _externalRestore)) {
        if (IBackup3Container* list = backup3Container())
            list->setProcessState(position);
    }
}

void IBackup3::setIndicatorPositionInZero()
{
    _indicatorPosition = 0;
    // Records the code without calling the list; a caller that wants the zero shown must report it
    // itself.
    _lastStateChange = kB3StateChangeProgress;
}

// Both ends are valid, so 0 and 100 come back unchanged, while for example 100.5 gives -1.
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
    // A cut inside a multi-byte character would leave broken UTF-8: the partial character goes.
    const QByteArray kept = QVLogLine::utf8Prefix(text, kB3StatusTextMaxBytes);
    _textInfo = kept;
}

// The text is stored for any project, but only the selected one reports it.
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
    // Without one of the text bits the message is not treated as text: the rsync filter is skipped
    // and a status request clears the status line instead of filling it.
    const bool hasText = (options & (moUTF8Text | moTextObject)) != 0;
    // rsync's per-file progress lines never reach the status or the logs.
    if (hasText
        && (message.contains(QLatin1String("to-chk="), Qt::CaseInsensitive)
            || message.contains(QLatin1String("to-check="), Qt::CaseInsensitive)))
        return;
    if (options & moStatus) {
        // Only the status line gets the display form of the text; the logs below receive the
        // message as it came.
        setUTF8StatusString(hasText ? fileNameForDisplay(message).toUtf8() : QByteArray());
        _lastStateChange = kB3StateChangeProgress;
        // Tool output is read off the main thread too: only there may the pane draw.
        if ((options & moRedrawNow) && _selected && QVMainThread()) {
            if (IBackup3Container* list = backup3Container())
                list->validateStatusString();
        }
    }
    // The project passes itself on as the sender, whatever sender the caller gave. A message
    // without either log bit ends with the status line.
    if (options & (moLogWindow | moFullLog))
        QVRouteMessage(message, options, this);
}

void IBackup3::sendTextInfoTypeTargetSender(const QString& text, qint64 type, quint32 target, QObject*)
{
    if (target & tpStatus)
        setLastStatusString(text);
    // Only the low eight bits of the target go on to the list: 0x120 arrives as 0x20. The status
    // bit is not taken out, so the list can see it as well.
    if (IBackup3Container* list = backup3Container())
        list->sendTextInfoTypeTargetSender(text, type, target & 0xFF, this);
}

void IBackup3::workMessageStrInfo(int index, const QString& info)
{
    const QString format = workMessageString(index);
    // The test is for a null string, not an empty one: an empty but non-null text is still put
    // into the format, while null leaves the table's message as it is.
    const QString text = info.isNull() ? format : QVFormat(format, info);
    processMessageOptionsSender(text, kOptRunLogWindow, this);
}

void IBackup3::workMessage2StrInfoStrInfo2(int index, const QString& info, const QString& info2)
{
    const QString format = workMessageString(index);
    // Only the first text decides whether the format is filled; the second is passed along even
    // when it is null.
    const QString text = info.isNull() ? format : QVFormat(format, info, info2);
    processMessageOptionsSender(text, kOptRunLogWindow, this);
}

void IBackup3::printStartStatisticToLog()
{
    const qint64 options = kOptRunFullLogNow;
    processMessageOptionsSender(_processingBySchedule ? QVLocalized("Started by scheduler")
                                                      : QVLocalized("Started by user"),
                                options, this);
    for (const ILocationPtr& source : _srcLocations) {
        if (!source)
            continue;
        QString name = QFileInfo(source->getPathFromMountPoint()).fileName();
        // The path may have no last component. "/Users/docs" gives "docs", but "/" gives an empty
        // name, as for the root of a volume, and then the display name is used.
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

// Not a pure test: it may compute and store a next date and so mark the project modified. A yes
// does not move the date, so calls inside the window keep answering yes until the caller sets a
// new one.
bool IBackup3::isTimeToProcessDate(const QDateTime& date)
{
    if (!_bScheduled || !date.isValid())
        return false;
    const auto scheduledDate = [this] {
        return nextProcessDate(_ScheduleIntervalType, _nScheduleMonthDay, _nScheduleWeekDay, _nScheduleTimeHH,
                               _nScheduleTimeMM, _nScheduleTimeInterval);
    };
    // The first call after the date was cleared computes it. If no valid date comes out of the
    // schedule settings, nothing is due.
    if (!_nextProcessDate.isValid())
        setNextProcessDate(scheduledDate());
    if (!_nextProcessDate.isValid())
        return false;
    // With this flag a missed start is made up for however late it is, so there is no ten-minute
    // limit and no skipping ahead.
    if (_scheduleProcessStartIfLate)
        return date > _nextProcessDate;
    // Milliseconds are divided as doubles, so parts of a minute count. With a next date of 18:30,
    // 18:30:00 exactly gives 0 and no, 18:35 gives 5 and yes, and 18:40 gives 10, which counts as
    // missed.
    const double minutes = double(_nextProcessDate.msecsTo(date)) / 60000.0;
    if (minutes > 0 && minutes < 10)
        return true;
    // The missed start is dropped and the next one computed; this call still answers no.
    if (minutes >= 10)
        setNextProcessDate(scheduledDate());
    return false;
}

bool IBackup3::isNeedToProcessOnMount(const QString& mountedPath)
{
    if (!_destLocation)
        return false;
    // The location is reset before its mount point is read. The volume just mounted may be that of
    // a source, and a run is of no use while the destination itself is away.
    _destLocation->reset();
    if (_destLocation->getMountPoint().isEmpty())
        return false;

    const ILocationPtr mounted = ILocation::create();
    if (!mounted->setupWithPath(mountedPath))
        return false;
    return isNeedToProcessOnMountVolumeUUIDChecked(mounted->getVolumeUUIDForced());
}

// Makes the same destination check as the path form, but the caller already knows the UUID, so no
// location is built for the volume.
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
    // Without this, a removable location whose own UUID is empty would match any volume that has
    // none.
    if (mountedUUID.isEmpty())
        return false;
    // A scheduled project leaves normal runs to its schedule and uses a mount only to make up for
    // a failed one. Run on mount with schedule and a good last run gives no; the same after a
    // failure gives yes; without a schedule it is yes.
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

// Goes through the setters, so clearing data that is already empty does not mark the project
// modified.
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
    // Takes shared ownership of the image, null included. The stored dictionary stands in for a
    // missing image object, so it is dropped here. The modified flag is not touched.
    _BDI = std::move(image);
    _BDIStoredDict.clear();
}

bool IBackup3::isBDICurrentlyActivated() const
{
    // The target type can ask for an image before an image object exists, so the pointer has to be
    // tested as well.
    return useBDI() && _BDI && _BDI->isBDICurrentlyActivated();
}

void IBackup3::setBDILastWorkingState(const BDIWorkingState& state)
{
    if (state == _BDILastWorkingState)
        return;
    // This code is a carrier for a size, not an outcome. With data 50 the custom maximum becomes
    // 50 and the last real working state stays readable.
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

// True means that no password item is left to remove, so a project without a UUID and one without
// an item both succeed. False comes from a failed deletion or from the installed remover.
bool IBackup3::removeKeychain()
{
    std::function<bool(const IBackup3&)> remover;
    {
        std::lock_guard<std::mutex> lock(g_keychainRemoverLock);
        // The function is copied under the lock and called after it is released. std::mutex is not
        // recursive, so a remover that called setKeychainRemover while the lock was held would
        // lock up.
        remover = g_keychainRemover;
    }
    if (remover)
        return remover(*this);
    if (_UUID.isEmpty())
        return true;
    // Built from the current name, so the item is looked for under the name the project has at
    // this moment.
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
    // Chosen items count even before the state changes, and the restore state counts even with no
    // items set.
    return !_restoreData.isEmpty() || _currentOperation == kB3OperationRestore;
}

// ---------------------------------------------------------------------------------------------
// Whole project

void IBackup3::setToDefault()
{
    _color = defaultColor();
    // Calls the list at once, while the fields below still hold their old values. An observer of
    // this event must not take the project as fully reset.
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
    // Most fields here are assigned directly, without the comparing setters, so the flag is raised
    // once for all of them.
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
    // For a project "Photos" the names tried are "Photos-copy", then "Photos-copy1",
    // "Photos-copy2" and so on, until the list reports one as unused. The number is added to the
    // base name each time, not to the previous try.
    for (qint64 counter = 1; !list->isUniqueNameExcludeProject(newName, nullptr); ++counter)
        newName = QVFormat(QStringLiteral("%@%ld"), copyName, counter);

    // The list creates the project, and the settings are then filled in on the object it returns.
    // Its UUID is not overwritten with this project's.
    IBackup3* copy = list->createNewBackup3(newName);
    if (!copy)
        return nullptr;

    copy->setUseAdminPrivileges(isUseAdminPrivilegesForPass(-1));
    copy->setColor(_color);
    // The copy gets a location object of its own, so changing one project's destination does not
    // alter the other's.
    copy->setDestLocation(_destLocation ? ILocation::createCopy(*_destLocation) : nullptr);
    copy->setBackupTargetType(_backupTargetType);
    if (_backupTargetType != kB3TargetFolder) {
        // The image object is made for the copy, after its destination and target type are set;
        // this project's image object is not shared. The keychain flag is not passed on here.
        copy->setBDI(IBackup3DiskImage::createWithBackup(*copy));
        copy->setDIMaxSizeType(_DIMaxSizeType);
        copy->setDIMaxSizeCustomValue(_DIMaxSizeCustomValue);
    }
    copy->setFullAutomount(_fullAutomount);
    copy->setOptionDelete(isOptionDelete());
    copy->setOptionConsiderModDate(isOptionConsiderModDate());
    // Only the schedule's settings are carried over. The scheduled switch itself and the stored
    // next date are not set here.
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
    // setSrcLocations assigns no tags, so the counter has to be carried over by hand. With copied
    // tags 1 and 3 and a counter of 3, the next source added to the copy gets 4; a counter
    // starting again from 0 would hand out 1 twice.
    copy->_tagForLocations = _tagForLocations;
    return copy;
}
