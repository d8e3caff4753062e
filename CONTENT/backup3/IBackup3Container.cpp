/*
 * Holds the list of backup projects, keeps it in a property list file and runs its projects one at
 * a time. load() turns the file's entries into project objects, and save() writes them back
 * together with the entries that could not be read. Starts by hand, by schedule and on mount all
 * go through the processing list, from which processNext() hands the first project to the run
 * engine. isProcessing() combines the start flag, the engine and the running project, and keeps a
 * second run from starting meanwhile. Status and progress are passed on to the controller, if
 * there is one.
 */
#include "IBackup3Container.h"

#include "ProjectDictValues.h"
#include "ProjectListFile.h"

#include "IVolumeBase.h"

#include "ICommon.h"
#include "IPathUtil.h"
#include "MessageOptions.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "QVAdminRights.h"
#include "QVMessageTables.h"
#include "QVOpenQuestions.h"
#include "ScheduleDate.h"

#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

// Holds the scheme number last read from the preferences, 0 until then. Saving does not change it.
std::atomic<qint32> g_backup3PropertyScheme{0};
std::atomic<bool> g_tmpNotClear{false};

qint32 currentPropScheme()
{
    return g_backup3PropertyScheme.load();
}

namespace {

// Does not own the container; the constructor sets it and the destructor clears it.
IBackup3Container* g_sharedContainer = nullptr;

// save() writes this number whatever scheme the loaded file carried.
constexpr qint64 kWrittenPropertyScheme = 1;

QLatin1String key(const char* k)
{
    return QLatin1String(k);
}

// Entries that stringValue() refuses are left out, so the result can be shorter than the list and
// positions need not match.
QStringList stringsOf(const QVariantList& list)
{
    QStringList strings;
    QString text;
    for (const QVariant& entry : list) {
        if (ProjectDictValues::stringValue(entry, &text))
            strings << text;
    }
    return strings;
}

} // namespace

IBackup3Container::IBackup3Container(QObject* parent) : QObject(parent)
{
    // Registered before load(), so code that runs during loading already gets this container from
    // shared(). A container made later takes the place over.
    g_sharedContainer = this;
    load();
}

IBackup3Container::~IBackup3Container()
{
    // Clears the pointer only while it still names this object; a container registered later stays
    // reachable.
    if (g_sharedContainer == this)
        g_sharedContainer = nullptr;
}

IBackup3Container* IBackup3Container::shared()
{
    return g_sharedContainer;
}

// ---------------------------------------------------------------------------------------------
// File

QString IBackup3Container::projectsFilePath()
{
    return IPathUtil::getBackupsPath() + QLatin1Char('/') + QLatin1String(cnsB3ProjectsFileName);
}

// Reads the file into the container and records in _loadState how that went; dictToFile() later
// decides by that state whether the old file must be moved aside first. Projects are appended to
// _backup3List, so a caller that loads again has to empty the list beforehand, as reInit() does.
void IBackup3Container::load()
{
    _lastLoadError.clear();
    _keptEntries.clear();
    // Without a preference id the disk is not touched at all, and the state tells this apart from
    // a missing file.
    if (mainPrefId().isEmpty()) {
        _loadState = LoadState::NotLoaded;
        return;
    }
    const QString path = projectsFilePath();
    const QFileInfo info(path);
    // exists() follows a link, so a link with a missing target reports false. The second test
    // sends such a link on to the read, which fails and leaves it marked as kept instead of as no
    // file.
    if (!info.exists() && !info.isSymLink()) {
        _loadState = LoadState::NoFile;
        return;
    }
    QVariantMap dict;
    QString error;
    if (!platform::PropertyList::readDictionary(path, &dict, &error)) {
        // Never replaced by an empty list: the file stays until the first save moves it aside.
        _loadState = LoadState::UnreadableKept;
        _lastLoadError = error;
        QVLogWindowOut(QVLocalized("The backup project list \"%@\" could not be read (%@). It is kept as it is."),
                       path, error);
        return;
    }
    _loadState = LoadState::Loaded;

    QVariantMap preferences;
    // Preferences that are present but no dictionary only reset the remembered selection; the
    // projects below are still read.
    if (ProjectDictValues::mapValue(dict.value(key(cnsB3Preferences)), &preferences))
        loadPreferencesFromDict(preferences);
    else if (dict.contains(key(cnsB3Preferences)))
        _initBackup3Index = -1;
    // An absent projects key is an ordinary empty list and leaves the state at Loaded. Only a
    // value of the wrong type marks the file as unreadable.
    QVariantList projects;
    if (ProjectDictValues::listValue(dict.value(key(cnsB3Backups3)), &projects)) {
        loadBackups3FromArray(projects);
    } else if (dict.contains(key(cnsB3Backups3))) {
        // Projects that are no list: none of them is read, and the file goes aside before a save.
        _loadState = LoadState::UnreadableKept;
        _lastLoadError = QVLocalized("its projects are no list");
        QVLogWindowOut(QVLocalized("The backup project list \"%@\" could not be read (%@). It is kept as it is."),
                       path, _lastLoadError);
    }
    QVariantList order;
    if (ProjectDictValues::listValue(dict.value(key(cnsB3ArchiveOrderList)), &order))
        _archiveOrderList = stringsOf(order);
}

void IBackup3Container::loadPreferencesFromDict(const QVariantMap& preferences)
{
    qint64 number = 0;
    // Reset first, so a missing or unreadable index ends as -1, which initFirstBackup3() turns
    // into the first project.
    _initBackup3Index = -1;
    if (ProjectDictValues::integerValue(preferences.value(key(cnsB3SelectedBackup3Index)), &number))
        _initBackup3Index = number;
    if (ProjectDictValues::integerValue(preferences.value(key(cnsB3Backup3PropertyScheme)), &number))
        g_backup3PropertyScheme = qint32(number);

    // The settings below come from the bundle's info dictionary, not from the project file, yet
    // they are read only when the file has a preferences dictionary.
    const QVariantMap& info = platform::Bundle::main().infoDictionary();
    if (info.isEmpty())
        return;
    bool flag = false;
    if (ProjectDictValues::boolValue(info.value(key(cnsInfoFullLogDebug)), &flag))
        g_fullLogDebug = flag;
    if (ProjectDictValues::boolValue(info.value(key(cnsInfoTmpNotClear)), &flag))
        g_tmpNotClear = flag;
    // Unlike the two flags above, which keep their value when the key is absent, this level falls
    // back to 0.
    g_sysVersionCompareLevel =
        ProjectDictValues::integerValue(info.value(key(cnsInfoSysVersionCompareLevel)), &number) ? qint32(number) : 0;

    QVariantList list;
    if (ProjectDictValues::listValue(info.value(key(cnsInfoClonerDefaultExcludes)), &list) && !list.isEmpty())
        _defaultExcludesList = stringsOf(list);
    if (ProjectDictValues::listValue(info.value(key(cnsInfoClonerDefaultHiddens)), &list) && !list.isEmpty())
        _defaultHiddensList = stringsOf(list);
    // Whatever is excluded by default is hidden by default too. The excludes are added before the
    // loop below, so their copies are trimmed as well, while _defaultExcludesList keeps its
    // patterns.
    if (!_defaultExcludesList.isEmpty())
        _defaultHiddensList += _defaultExcludesList;
    for (QString& entry : _defaultHiddensList) {
        if (entry.endsWith(QLatin1String("/*")))
            entry.chop(2);
        else if (entry.endsWith(QLatin1Char('/')))
            entry.chop(1);
    }
}

// Sorts the stored entries into usable projects and entries kept raw for the next save. With
// entries 1 and 3 readable and 2 not, the list holds 1 and 3, _keptEntries holds 2, and the next
// save writes them in the order 1, 3, 2.
void IBackup3Container::loadBackups3FromArray(const QVariantList& projects)
{
    for (qsizetype i = 0; i < projects.size(); ++i) {
        const QVariant& element = projects.at(i);
        QVariantMap dict;
        QString why;
        if (ProjectDictValues::mapValue(element, &dict)) {
            // Each entry gets a fresh object, so one that fails halfway through loading is dropped
            // whole and leaves nothing in the list.
            auto project = std::make_shared<IBackup3>();
            // A project the user never renamed is still the user's project: it is kept.
            if (project->loadFromDict(dict)) {
                // The project is used even though some of its fields could not be read; each of
                // them is logged with its path and the entry's number counted from 1.
                for (const IProject::KeptStoredField& field : project->keptStoredFields())
                    QVLogWindowOut(QVLocalized("Field \"%@\" of entry %@ of the backup project list \"%@\" could not be "
                                               "read (%@). It is kept in the file as it is."),
                                   field.path.join(QLatin1Char('/')), QString::number(i + 1), projectsFilePath(),
                                   QVLocalized(field.why));
                _backup3List.append(project);
                continue;
            }
            why = dict.contains(key(cnsB3Name)) ? QVLocalized("its name is no text") : QVLocalized("it has no name");
        } else {
            why = QVLocalized("it is no dictionary");
        }
        // Never used in part, never dropped: it goes back into the list file as it came.
        _keptEntries << element;
        QVLogWindowOut(QVLocalized("Entry %@ of the backup project list \"%@\" could not be read (%@). It is kept in "
                                   "the file as it is."),
                       QString::number(i + 1), projectsFilePath(), why);
    }
}

void IBackup3Container::savePreferencesToDict(QVariantMap& preferences) const
{
    // The index is narrowed to 32 bits before it is stored; -1 for no selection stays -1 and is
    // read back as the first project.
    preferences.insert(key(cnsB3SelectedBackup3Index), qint64(qint32(_currentBackup3Index)));
    preferences.insert(key(cnsB3Backup3PropertyScheme), kWrittenPropertyScheme);
}

void IBackup3Container::saveBackups3ToArray(QVariantList& projects) const
{
    for (const auto& project : _backup3List) {
        QVariantMap dict;
        project->saveToDict(dict);
        projects << dict;
    }
    // Unread entries follow the projects unchanged. Without this line the first save would delete
    // them from the file.
    projects += _keptEntries;
}

// Builds the whole file content anew from memory; top-level keys other than these three are not
// carried over from the old file.
bool IBackup3Container::save()
{
    QVariantMap preferences;
    savePreferencesToDict(preferences);
    QVariantList projects;
    saveBackups3ToArray(projects);
    // The provider, when set, has the current archive order; otherwise the order read by load() is
    // written back, so that a save without a provider does not lose it.
    const QStringList order = _archiveOrderProvider ? _archiveOrderProvider() : _archiveOrderList;

    QVariantMap dict;
    dict.insert(key(cnsB3Preferences), preferences);
    dict.insert(key(cnsB3Backups3), projects);
    dict.insert(key(cnsB3ArchiveOrderList), QVariant(order).toList());
    return dictToFile(dict);
}

// Returns false when the file could not be moved, and the caller must then not write, since that
// would replace the only copy of the unread list. Success with an empty new name means there is
// nothing to report.
bool IBackup3Container::moveUnreadableFileAside(const QString& path)
{
    QString aside;
    if (!ProjectListFile::moveAside(path, &aside)) {
        QVLogWindowOut(QVLocalized("The backup project list \"%@\" cannot be read and cannot be moved aside; "
                                   "the list is not saved."),
                       path);
        return false;
    }
    if (!aside.isEmpty())
        QVLogWindowOut(QVLocalized("The unreadable backup project list was kept as \"%@\"."), aside);
    return true;
}

bool IBackup3Container::dictToFile(const QVariantMap& dict)
{
    if (dict.isEmpty())
        return false;
    const QString folder = IPathUtil::getBackupsPath();
    // mkdir() makes only the last folder of the path. If its parent is missing, the save fails
    // here.
    if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder))
        return false;
    const QString path = projectsFilePath();
    if (_loadState == LoadState::UnreadableKept) {
        if (!moveUnreadableFileAside(path))
            return false;
        // Set before the write, because the unreadable file has already left its place. If the
        // write fails, the next save does not try to move it again.
        _loadState = LoadState::Loaded;
    }
    QString error;
    if (!platform::PropertyList::writeFile(path, dict, platform::PropertyList::Format::Xml, &error)) {
        QVFullLog(QStringLiteral("Projects list write error: %@"), error);
        return false;
    }
    return true;
}

// Emptying the list comes first because load() only appends. Dropping the entries releases the
// container's hold on the projects, so raw pointers taken from the list earlier must not be used
// after this call.
void IBackup3Container::reInit()
{
    _backup3List.clear();
    load();
    eventProjectChanged();
}

// ---------------------------------------------------------------------------------------------
// Access

IBackup3* IBackup3Container::backup3ByIndex(qint64 index) const
{
    // The pointer still belongs to the list and is valid only while something holds the project.
    // An index outside the list gives null.
    if (index < 0 || index >= _backup3List.size())
        return nullptr;
    return _backup3List.at(index).get();
}

qint64 IBackup3Container::indexOfBackup3(const IBackup3* project) const
{
    for (qsizetype i = 0; i < _backup3List.size(); ++i) {
        if (_backup3List.at(i).get() == project)
            return i;
    }
    return 0;
}

// An index outside the list changes nothing and returns false. The old project is deselected
// before the new one is selected, so choosing the current project again leaves it selected.
bool IBackup3Container::setCurrentBackup3ByIndex(qint64 index)
{
    if (index < 0 || _backup3List.isEmpty() || index >= _backup3List.size())
        return false;
    if (IBackup3* previous = currentBackup3())
        previous->setSelected(false);
    _currentBackup3Index = index;
    _backup3List.at(index)->setSelected(true);
    return true;
}

void IBackup3Container::initFirstBackup3()
{
    // A remembered index past the end is refused by setCurrentBackup3ByIndex(), so then no project
    // is selected here.
    setCurrentBackup3ByIndex(_initBackup3Index < 0 ? 0 : _initBackup3Index);
}

// Compares names exactly, including case. With a null exclusion each project in the list counts.
bool IBackup3Container::isUniqueNameExcludeProject(const QString& name, const IBackup3* excluded) const
{
    for (const auto& project : _backup3List) {
        if (project.get() != excluded && project->name() == name)
            return false;
    }
    return true;
}

bool IBackup3Container::giveOwnImageName(IBackup3* project)
{
    // Goes on only for a project that uses a disk image and has not been given an own image name
    // yet, so a name once given is not changed by a later call.
    const auto image = project && project->useBDI() ? project->getBDI() : nullptr;
    if (!image || !image->ownImageName().isEmpty())
        return false;
    const QString path = image->imagePathVerified(false);
    if (path.isEmpty())
        return false;
    const auto imagePathOf = [](const IBackup3* other) {
        const auto otherImage = other->useBDI() ? other->getBDI() : nullptr;
        return otherImage ? otherImage->imagePathVerified(false) : QString();
    };
    IBackup3* owner = nullptr;
    // Becomes true once the walk has passed the project itself; from then on the others stand
    // lower in the list.
    bool below = false;
    for (const auto& other : _backup3List) {
        if (other.get() == project) {
            below = true;
            continue;
        }
        if (imagePathOf(other.get()) != path)
            continue;
        // The one that has been using the place keeps it; of two alike, the one higher in the list.
        const bool yields = project->isTargetChanged() != other->isTargetChanged() ? project->isTargetChanged() : !below;
        if (yields) {
            owner = other.get();
            break;
        }
    }
    if (!owner)
        return false;
    // The whole file name holds the whole UUID; a list that holds the same one twice numbers it on.
    const QString base = project->fileName();
    // Tries the base name, then the base with -2, -3 and so on. The name has to be set on the
    // image each time, since imagePathVerified() is what gives the path to compare, and the last
    // name tried is the one that stays.
    for (int number = 1;; ++number) {
        image->setOwnImageName(number == 1 ? base : base + QLatin1Char('-') + QString::number(number));
        const QString candidate = image->imagePathVerified(false);
        const bool taken = std::any_of(_backup3List.cbegin(), _backup3List.cend(), [&](const auto& other) {
            return other.get() != project && imagePathOf(other.get()) == candidate;
        });
        if (!taken)
            break;
    }
    project->processMessageOptionsSender(
        QVFormat(QVLocalized("The disk image \"%@\" belongs to the project \"%@\": this project keeps its backups in "
                             "a disk image of its own, \"%@\""),
                 QFileInfo(path).fileName(), owner->name(), image->fileName()),
        kOptRunLogWindowNow, project);
    // Saved at once, so that the image name is also in the file before the project's next use.
    save();
    return true;
}

QString IBackup3Container::generateTempFileName() const
{
    return QVGenerateTempFileName();
}

// ---------------------------------------------------------------------------------------------
// Changes

IBackup3* IBackup3Container::createNewBackup3(const QString& name)
{
    // An empty name gives the project a default title and turns on the modification date option.
    // The returned pointer belongs to the list.
    auto project = std::make_shared<IBackup3>();
    if (name.isEmpty()) {
        project->setName(QVLocalized("New backup3 project"));
        project->setOptionConsiderModDate(true);
    } else {
        project->setName(name);
    }
    // The controller's UUID comes first; IPathUtil makes one if there is no controller or it
    // returns nothing.
    QString uuid = _backup3Controller ? _backup3Controller->generateUUID() : QString();
    if (uuid.isEmpty())
        uuid = IPathUtil::generateUUID();
    project->setUUID(uuid);
    // The file name uses the name passed in, not the default title: "Docs" gives "Docs_" plus the
    // UUID, and an empty name gives just "_" plus the UUID.
    project->setFileName(QVFormat(QStringLiteral("%@_%@"), name.isNull() ? QString(QLatin1String("")) : name, uuid));
    // The new project is the selected one: its status and progress are the pane's.
    if (IBackup3* previous = currentBackup3())
        previous->setSelected(false);
    _backup3List.append(project);
    _currentBackup3Index = _backup3List.size() - 1;
    project->setSelected(true);
    eventPprojectListChanged();
    return project.get();
}

// The target is a gap between entries of the list before the move, so it may equal the count. The
// entry is inserted first and its old copy removed after, which sits one place further on if the
// insertion came before it. In A, B, C, moving 0 to 3 gives A, B, C, A, then B, C, A with index 2;
// moving 2 to 0 gives C, A, B with index 0.
bool IBackup3Container::moveBackup3FromTo(qint64 from, qint64 to)
{
    const qint64 count = _backup3List.size();
    if (from < 0 || to < 0 || from >= count || to > count)
        return false;
    const std::shared_ptr<IBackup3> moved = _backup3List.at(from);
    _backup3List.insert(to, moved);
    _backup3List.removeAt(to < from ? from + 1 : from);
    _currentBackup3Index = to <= from ? to : to - 1;
    eventPprojectListChanged();
    return true;
}

bool IBackup3Container::deleteCurrentBackup3()
{
    IBackup3* project = currentBackup3();
    if (_currentBackup3Index < 0 || !project)
        return false;
    // The keychain entry has to go while the project still exists. The image itself says whether
    // it is encrypted; without an image object the project's own setting decides.
    if (project->useBDI()) {
        const auto image = project->getBDI();
        const bool encrypted = image ? image->isEncrypted() : project->useEncryptedBDI();
        if (encrypted)
            project->removeKeychain();
    }
    // The list may hold the last reference, so the project pointer must not be used after this
    // line. The index then names the following entry: deleting 0 of 3 keeps 0, deleting 2 of 3
    // gives 1, and deleting the only one gives -1.
    _backup3List.removeAt(_currentBackup3Index);
    if (_backup3List.isEmpty())
        _currentBackup3Index = -1;
    else if (_currentBackup3Index >= _backup3List.size())
        _currentBackup3Index = _backup3List.size() - 1;
    eventPprojectListChanged();
    return true;
}

void IBackup3Container::setUseAdminPrivilegesForAllProjects()
{
    for (const auto& project : std::as_const(_backup3List))
        project->setUseAdminPrivileges(true);
}

void IBackup3Container::setBackup3ToDefault(qint64 index)
{
    if (IBackup3* project = backup3ByIndex(index))
        project->setToDefault();
}

// ---------------------------------------------------------------------------------------------
// Events

void IBackup3Container::eventProjectChanged()
{
    if (_backup3Controller)
        _backup3Controller->eventProjectChanged();
}

void IBackup3Container::eventProjectPropertyChanged()
{
    if (_backup3Controller)
        _backup3Controller->eventProjectPropertyChanged();
}

void IBackup3Container::eventPprojectListChanged()
{
    if (_backup3Controller)
        _backup3Controller->eventProjectListChanged();
}

void IBackup3Container::setStatusIsLogIsStatus(const QString& text, bool isLog, bool isStatus)
{
    if (_backup3Controller)
        _backup3Controller->setStatusIsLogIsStatus(text, isLog, isStatus);
}

void IBackup3Container::setProcessState(double position)
{
    if (_backup3Controller)
        _backup3Controller->setProcessState(position);
}

void IBackup3Container::eventProcessFinished(qint64 result)
{
    if (_backup3Controller)
        _backup3Controller->eventProcessFinished(result);
}

void IBackup3Container::eventProcessFinished(IBackup3* project, int result)
{
    // The running project is cleared before anyone is told, so isProcessing() no longer counts it
    // when asked from a handler. An end reported for some other project leaves it set; a null
    // project always clears it.
    if (!project || project == _runningProject)
        _runningProject = nullptr;
    eventProcessFinished(qint64(result));
    funcSelectorRedraw();
    emit runEnded();
}

void IBackup3Container::processIndicatorPositionCollect(IBackup3* project)
{
    if (_backup3Controller && project)
        _backup3Controller->processIndicatorPositionCollect(project);
}

void IBackup3Container::funcSelectorRedraw()
{
    if (_backup3Controller)
        _backup3Controller->funcSelectorRedraw();
}

void IBackup3Container::eventChangedProjectStatus(IBackup3* project)
{
    if (_backup3Controller)
        _backup3Controller->eventChangedProjectStatus(project);
}

void IBackup3Container::sendTextInfoTypeTargetSender(const QString& text, qint64 type, quint32 target,
                                                     QObject* sender)
{
    if (_backup3Controller)
        _backup3Controller->sendTextInfoTypeTargetSender(text, type, target, sender);
}

void IBackup3Container::validateStatusString()
{
    if (_backup3Controller)
        _backup3Controller->validateStatusString();
}

void IBackup3Container::setNoSendTextInfo(bool mute)
{
    if (_backup3Controller)
        _backup3Controller->setNoSendTextInfo(mute);
}

// ---------------------------------------------------------------------------------------------
// Small answers

bool IBackup3Container::isNewBackup3(const IBackup3* project) const
{
    const qsizetype count = _backup3List.size();
    // Only the last two entries count as new: 3 and 4 in a list of five. qMax() keeps the start at
    // 0 when the list has fewer than two.
    for (qsizetype i = qMax<qsizetype>(0, count - 2); i < count; ++i) {
        if (_backup3List.at(i).get() == project)
            return true;
    }
    return false;
}

QString IBackup3Container::preferencesPath()
{
    return IPathUtil::getPreferencesPath();
}

QString IBackup3Container::appSupportPath()
{
    return IPathUtil::currentWorkspacePath();
}

QString IBackup3Container::mainApplicationID()
{
    return mainAppId();
}

// ---------------------------------------------------------------------------------------------
// Run queue

IBackup3RunEngine* IBackup3Container::runEngine() const
{
    // An engine set on this container goes before the shared one. The result can be null, and the
    // callers here check for that.
    return _runEngine ? _runEngine : IBackup3RunEngine::shared();
}

// Puts a project in the queue at most once. One that is already in process is left alone unless it
// is in the restore state, which may still be queued.
void IBackup3Container::addBackup3ToProcessingList(IBackup3* project)
{
    if (!project)
        return;
    if (project->isInProcess() && !project->isInState(kB3OperationRestore))
        return;
    if (!_processingList.contains(QPointer<IBackup3>(project)))
        _processingList.append(QPointer<IBackup3>(project));
    project->setLastStatusString(QVLocalized("Project is in queue"));
    project->setInState(kB3OperationQueued);
}

bool IBackup3Container::removeBackup3FromProcessingList(IBackup3* project)
{
    if (!project || !project->isInProcess() || !project->isInState(kB3OperationQueued))
        return false;
    // The state goes back to idle only if the project really was in the list, so a project already
    // taken out for its run is not touched.
    if (!_processingList.removeOne(QPointer<IBackup3>(project)))
        return false;
    project->setInState(kB3OperationIdle);
    return true;
}

// Start by hand. A restore skips the readiness check that a backup must pass. If another run is
// going on, processNext() returns at once and the project waits in the queue.
void IBackup3Container::processBackup3(IBackup3* project)
{
    if (!project)
        return;
    if (project->isInProcess() && !project->isInState(kB3OperationRestore))
        return;
    if (!project->needRestore() && !project->isReadyForInterface())
        return;
    addBackup3ToProcessingList(project);
    // processNext() hands this flag to the engine, so it must be set before that call.
    project->setProcessingBySchedule(false);
    processNext();
}

void IBackup3Container::processCurrentProject()
{
    IBackup3* project = currentBackup3();
    if (!project)
        return;
    // The run starts whatever the comment question answers.
    project->setProcessComment(QString());
    if (project->needProcessComment() && _commentPrompter) {
        const QString comment = _commentPrompter(project);
        if (!comment.isEmpty())
            project->setProcessComment(comment);
    }
    processBackup3(project);
}

void IBackup3Container::abortProcessCurrentProject()
{
    IBackup3* project = currentBackup3();
    if (!project || !project->isInProcess())
        return;
    // A waiting project only leaves the queue, and the engine is not involved, since it may be
    // busy with another project.
    if (project->isInState(kB3OperationQueued))
        removeBackup3FromProcessingList(project);
    // The button shows the stop from the start of the run: also while the run prepares (mounts,
    // attaches its image), where the stop ends the run once its waiting step returns.
    else if (project->isInState(kB3OperationRunning) || project->isInState(kB3OperationPreparing))
        stopProcessBackup3(project);
}

void IBackup3Container::stopProcessBackup3(IBackup3* project)
{
    // The engine's stop takes no project, so the check makes sure that the one to be stopped is
    // the one it was started for.
    IBackup3RunEngine* engine = runEngine();
    if (project && project == _runningProject && engine)
        engine->stopProcess();
}

// True from the moment a start is being prepared, not only while the engine works. processNext()
// depends on this to turn away calls made while it is itself still starting a project.
bool IBackup3Container::isProcessing() const
{
    if (_processNext)
        return true;
    const IBackup3RunEngine* engine = runEngine();
    if (engine && engine->isProcessActive())
        return true;
    return _runningProject && _runningProject->isInProcess();
}

bool IBackup3Container::isQueueNotEmpty() const
{
    // Pointers to deleted projects turn null and stay in the list until processNext() removes
    // them, so the list's size alone would mislead.
    for (const QPointer<IBackup3>& project : _processingList) {
        if (project)
            return true;
    }
    return false;
}

QList<IBackup3*> IBackup3Container::processingList() const
{
    QList<IBackup3*> projects;
    for (const QPointer<IBackup3>& project : _processingList) {
        if (project)
            projects << project.data();
    }
    return projects;
}

void IBackup3Container::setStartsHeld(bool held)
{
    _startsHeld = held;
    // An empty queue is not passed to processNext(), which would report the end of a run although
    // none took place.
    if (!held && isQueueNotEmpty())
        processNext();
}

namespace {

// Once a quit has begun no run starts: the lists are about to be saved and the log to close.
bool quitBegan()
{
    return QVOpenQuestions::isClosing();
}

} // namespace

// Takes the waiting restores out of the queue, clears their restore data and returns them to idle.
// Waiting backups stay in the list.
void IBackup3Container::endQueuedRestores()
{
    // Walks a copy, because entries are removed from the real list inside the loop.
    const QList<QPointer<IBackup3>> queued = _processingList;
    for (const QPointer<IBackup3>& project : queued) {
        if (!project || project == _runningProject || !project->needRestore())
            continue;
        _processingList.removeAll(project);
        project->setRestoreData({});
        project->setRestorePath(QString());
        project->setRestoreProjectFolder(QString());
        project->setInProcessOperation(false, kB3OperationIdle);
        project->setInState(kB3OperationIdle);
        project->processMessageOptionsSender(QStringLiteral("Terminated by user"), kOptRunStatusLogNow, project);
        project->closeBDI();
        // Checked again, because the message or the closing above may have led to the project
        // being deleted. The original location, where one was kept, becomes the destination again.
        if (project && project->originalBDILocation())
            project->setDestLocation(project->originalBDILocation());
    }
}

// Starts the first project in the queue, if nothing runs, no quit has begun and starts are not
// held. The project stays at the head of the list until the engine has answered, and is then
// removed whether or not the run started.
void IBackup3Container::processNext()
{
    if (isProcessing())
        return;
    // The queue ends with the quit; a restore in it has told its start already.
    if (quitBegan()) {
        endQueuedRestores();
        return;
    }
    if (_startsHeld)
        return;
    // Raised for the whole start, so a nested call, for instance from a dialog's event loop,
    // returns at the isProcessing() check. Each return below has to lower it again, or no further
    // run could start.
    _processNext = true;
    // A project deleted while it waited is simply gone from the queue.
    _processingList.removeAll(QPointer<IBackup3>());
    if (_processingList.isEmpty()) {
        _processNext = false;
        eventProcessFinished(nullptr, 0);
        return;
    }

    // A guarded pointer, since the engine or a question may run events in which the project is
    // deleted; it is checked again after them.
    const QPointer<IBackup3> project = _processingList.first();
    // While the password dialog waits for its answer (a tick runs inside it) a run with
    // administrator rights would get none: it stays in the queue, and a later tick starts it.
    if (!project->needRestore() && project->isUseAdminPrivilegesForPass(-1) && QVAdminRights::shared().isAsking()) {
        _processNext = false;
        return;
    }
    project->setProcessingCodeString(QVProcessingCodeString());
    // Remembered before the engine runs, as the steps after the start still need to know what kind
    // of run this was.
    const bool restore = project->needRestore();
    if (restore) {
        project->setInState(kB3OperationRestore);
    } else {
        project->processMessageOptionsSender(QVLocalized("Backup has started"), kOptRunStatusLogNow, this);
        project->setInState(kB3OperationRunning);
    }
    // Wipes the result of the previous run, so that the code read after a failed start comes from
    // this attempt.
    project->setBDILastWorkingState({kBDIStateRunStarted, 0.0});

    IBackup3RunEngine* engine = runEngine();
    bool started = false;
    if (engine) {
        // Set before the engine starts, so that a stop asked for during preparation gets through
        // stopProcessBackup3().
        _runningProject = project;
        started = engine->startProcessForBackup3(project, project->isProcessingBySchedule());
    }
    // A start by hand whose disk image was too small or full may go on with another target.
    if (project && engine && !started && !restore && !project->isScheduled() && _BDITargetChanger) {
        const qint32 code = project->BDIlastWorkingState().code;
        // With no room to create the image the changer is told so by true; a full image or a
        // failed enlargement passes false.
        const bool creationOnly = code == kBDIStateNoRoomForImage;
        const bool offersNewTarget = creationOnly || code == kBDIStateImageFull || code == kBDIStateEnlargeFailed
                                  || code == kBDIStateMayEnlarge;
        // The question may have waited long: a quit meanwhile answered it, and nothing starts now.
        if (offersNewTarget && _BDITargetChanger(project, creationOnly) && project && !quitBegan()) {
            _runningProject = project;
            started = engine->startProcessForBackup3(project, project->isProcessingBySchedule());
        }
    }
    if (!project) {
        // Deleted while the engine was starting it.
        _processingList.removeAll(QPointer<IBackup3>());
        _processNext = false;
        return;
    }

    // The next date moves on whenever a scheduled project starts a backup, whoever started it and
    // however the run goes; a due project is queued once per due date.
    if (!restore && project->isScheduled()) {
        project->setNextProcessDate(nextProcessDate(project->getScheduleIntervalType(), project->getScheduleMonthDay(),
                                                    project->getScheduleWeekDay(), project->getScheduleTimeHH(),
                                                    project->getScheduleTimeMM(), project->getScheduleTimeInterval()));
    }

    // From here the project is out of the queue. The flag falls before the end is reported below,
    // so a handler of that report can call processNext() again.
    _processingList.removeOne(project);
    _processNext = false;
    if (started)
        funcSelectorRedraw();

    // A run that did not start must not leave its project looking busy, or the queue would wait for
    // it forever.
    if (!started && project->isInProcess())
        project->setInState(kB3OperationIdle);
    // Covers a start that failed as well as a run that was over before the engine returned; in
    // both cases the end is reported here.
    if (!project->isInProcess()) {
        _runningProject = nullptr;
        eventProcessFinished(nullptr, 0);
    }
}

// Returns true if nothing runs any more. False means the stop was asked for but the run is still
// ending, so the caller has to ask again later. The queue keeps its entries.
bool IBackup3Container::terminateProcess()
{
    if (!isProcessing())
        return true;
    if (IBackup3RunEngine* engine = runEngine())
        engine->stopProcess();
    return !isProcessing();
}

// ---------------------------------------------------------------------------------------------
// Triggers

bool IBackup3Container::queueScheduled(IBackup3* project)
{
    // Only queues; the caller sees to the start. The schedule flag is set after queueing and stays
    // until processNext() reads it.
    if (!project || project->isInProcess())
        return false;
    addBackup3ToProcessingList(project);
    project->setProcessingBySchedule(true);
    project->setProcessingCodeString(QVProcessingCodeString());
    return true;
}

void IBackup3Container::scheduleProcess()
{
    checkNeedBackupingOnSchedule();
    if (isQueueNotEmpty())
        processNext();
}

bool IBackup3Container::checkNeedBackupingOnSchedule()
{
    if (_backup3List.isEmpty())
        return false;
    // The time is taken once, so all projects in this pass are measured against the same moment.
    const QDateTime now = platform::Clock::current().now();
    bool queued = false;
    // A copy: a project's events may change the list while we walk it.
    const QList<std::shared_ptr<IBackup3>> projects = _backup3List;
    for (const std::shared_ptr<IBackup3>& project : projects) {
        if (!project)
            break;
        if (project->isInProcess())
            continue;
        // The call stands to the left of || on purpose. The other way round, the first queued
        // project would make the expression true and the later due ones would not be queued.
        if (project->isTimeToProcessDate(now))
            queued = queueScheduled(project.get()) || queued;
    }
    return queued;
}

// Queues the projects waiting for this mount point without starting them; a later processNext(),
// such as the one in scheduleProcess(), does that.
bool IBackup3Container::checkNeedBackupingOnMount(const QString& mountPath)
{
    bool queued = false;
    const QList<std::shared_ptr<IBackup3>> projects = _backup3List;
    for (const std::shared_ptr<IBackup3>& project : projects) {
        if (!project)
            break;
        if (project->isNeedToProcessOnMount(mountPath) && !project->isInProcess())
            queued = queueScheduled(project.get()) || queued;
    }
    return queued;
}

bool IBackup3Container::volumeDidMount(const QString& mountPoint, const QString& volumeUUID)
{
    // A volume without a UUID can only be recognised by its mount point, so the path decides then.
    if (volumeUUID.isEmpty())
        return checkNeedBackupingOnMount(mountPoint);
    bool queued = false;
    const QList<std::shared_ptr<IBackup3>> projects = _backup3List;
    for (const std::shared_ptr<IBackup3>& project : projects) {
        if (!project)
            break;
        if (project->isNeedToProcessOnMountVolumeUUID(volumeUUID) && !project->isInProcess())
            queued = queueScheduled(project.get()) || queued;
    }
    return queued;
}

void IBackup3Container::followVolumeBase(IVolumeBase* table)
{
    if (!table)
        return;
    // Connections are added on each call, so following the same table twice would handle each
    // mount twice. With this object as context they end when the container is destroyed.
    connect(table, &IVolumeBase::deviceMounted, this,
            [this](const QString& mountPoint) { checkNeedBackupingOnMount(mountPoint); });
    connect(table, &IVolumeBase::deviceUnmounted, this, [this](const QString&) { diskWasUnmount(); });
}

// Gives the earliest valid date among the scheduled projects, or an invalid date if there is none,
// which callers must check.
QDateTime IBackup3Container::getFirstNextDate() const
{
    QDateTime first;
    for (const std::shared_ptr<IBackup3>& project : _backup3List) {
        if (!project || !project->isScheduled())
            continue;
        const QDateTime next = project->getNextProcessDate();
        if (next.isValid() && (!first.isValid() || next < first))
            first = next;
    }
    return first;
}

QStringList IBackup3Container::getVolumeUUIDListForStartOnMountEvent() const
{
    QStringList uuids;
    for (const std::shared_ptr<IBackup3>& project : _backup3List) {
        if (!project || !project->isProcessOnMount())
            continue;
        // A scheduled project waits for its date and is listed here only after its last run
        // failed. A volume shared by two projects appears twice.
        if (project->isScheduled() && !project->isLastProcessFailed())
            continue;
        for (const ILocationPtr& location : project->removableLocationList()) {
            const QString uuid = location ? location->getVolumeUUID() : QString();
            if (!uuid.isEmpty())
                uuids << uuid;
        }
    }
    return uuids;
}

bool IBackup3Container::isScheduleEnabled() const
{
    for (const std::shared_ptr<IBackup3>& project : _backup3List) {
        if (project && project->isScheduled()) {
            // Printed on each call that finds a scheduled project, so frequent calls repeat the
            // line.
            std::fputs("Vivavurid3e: Scheduled projects found\n", stderr);
            return true;
        }
    }
    return false;
}

void IBackup3Container::diskWasUnmount()
{
    // The signal's mount point is not used: whichever volume went, the running project's
    // destination is reset and asked whether it is still active. If it is, the run goes on; if it
    // is not, or there is no destination, the engine is told that it was lost.
    IBackup3* project = _runningProject.data();
    IBackup3RunEngine* engine = runEngine();
    if (!project || !project->isInProcess() || !engine)
        return;
    const ILocationPtr destination = project->destLocation();
    if (destination) {
        destination->reset();
        if (destination->isActive())
            return;
    }
    engine->stopProcessDestinationLost();
}
