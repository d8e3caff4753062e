/*
 * Keeps two lists of projects, one for synchronization and one for cloning, and carries them
 * between memory and one property list file per kind in the workspace folder. Loading reads the
 * synchronization file first, because its clones stand in when there is no clone file; loaded
 * projects then go into the list of their own type. State held per kind (current index, stored
 * index, load state, unreadable entries) sits in pairs addressed by slot(type), with 0 for
 * synchronization and 1 for clones. The load state left by reading decides whether saving must
 * first move the old file aside. Changes to the lists and other notices are passed to a
 * controller, if one is set.
 */
#include "ISynchronContainer.h"

#include "ISynchronProcController.h"

#include "IBackup3.h"

#include "ProjectDictValues.h"
#include "ProjectListFile.h"

#include "ICommon.h"
#include "IPathUtil.h"
#include "QVFormat.h"
#include "QVLog.h"

#include "platform/Bundle.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

// Not an owner: it points at the container constructed last and is cleared when that one is
// destroyed.
ISynchronContainer* g_sharedContainer = nullptr;

// The layout number save() puts into both files. It also serves as the reading layout of a clone
// list file that names none.
constexpr qint64 kWrittenPropertyScheme = 2;

// The main window's function kits that show these projects.
constexpr int kKitClone = 3;
constexpr int kKitSynchronization = 4;

// Wraps the characters without copying them, so the argument must outlive the result; the string
// constants passed here do.
QLatin1String key(const char* k)
{
    return QLatin1String(k);
}

// Entries that are not text are skipped, so the result can be shorter than the list and positions
// need not match.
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

// Any type other than clone gets the synchronization folder. The path is built anew on each call,
// so it follows a change of the current workspace.
QString folderOfType(qint32 type)
{
    return IPathUtil::currentWorkspacePath() + QLatin1Char('/')
         + QLatin1String(type == kSyncTypeClone ? cnsCloneProjectsFolder : cnsSyncProjectsFolder);
}

// The layout a list file's preferences name; kSchemeUnread when the preferences are missing or are
// no dictionary, or their scheme is no number. Preferences that name no scheme at all are those of
// the oldest lists: their answer is the caller's.
constexpr qint32 kSchemeUnread = -1;

// With preferences that hold no scheme the answer is withoutScheme: load() passes 0 for a
// synchronization list and 2 for a clone list. A stored scheme that is text, for example, gives -1
// instead, which makes the loader judge entry by entry.
qint32 schemeOf(const QVariantMap& file, qint32 withoutScheme)
{
    QVariantMap preferences;
    if (!ProjectDictValues::mapValue(file.value(key(cnsSynPreferences)), &preferences))
        return kSchemeUnread;
    const QVariant scheme = preferences.value(key(cnsSynSynchronizePropertyScheme));
    if (!scheme.isValid())
        return withoutScheme;
    qint64 number = 0;
    return ProjectDictValues::integerValue(scheme, &number) ? qint32(number) : kSchemeUnread;
}

// A location counts only when it is a dictionary; one of the two is enough. The local map merely
// receives the converted value and is not used.
bool holdsLocation(const QVariantMap& dict)
{
    QVariantMap location;
    return ProjectDictValues::mapValue(dict.value(key(cnsSynFirstLocation)), &location)
        || ProjectDictValues::mapValue(dict.value(key(cnsSynSecondLocation)), &location);
}

// Unlike a location, a folder counts with any kind of value, as long as the key is present.
bool holdsFolder(const QVariantMap& dict)
{
    return dict.value(key(cnsSynFirstFolder)).isValid() || dict.value(key(cnsSynSecondFolder)).isValid();
}

// The layout of one entry of a list whose own scheme cannot be read, as the entry shows it: bare
// folder paths are the oldest lists' (this system never writes them), location dictionaries this
// system's; an entry with neither takes the list's (this system's as soon as any entry holds a
// location).
qint32 guessedScheme(const QVariantMap& dict, bool listHoldsLocations)
{
    if (holdsFolder(dict))
        return 0;
    if (holdsLocation(dict))
        return qint32(kWrittenPropertyScheme);
    return listHoldsLocations ? qint32(kWrittenPropertyScheme) : 0;
}

QString listLabel(qint32 type)
{
    return type == kSyncTypeClone ? QVLocalized("clone project list") : QVLocalized("synchronization project list");
}

} // namespace

ISynchronContainer::ISynchronContainer(QObject* parent)
    : QObject(parent)
    , m_syncProc(std::make_unique<ISynchronProcController>())
{
    // Set before load(), so that code reached while the projects load already finds this container
    // through shared().
    g_sharedContainer = this;
    load();
}

ISynchronContainer::~ISynchronContainer()
{
    // The process controller goes first, while shared() still answers with this container.
    m_syncProc.reset();
    if (g_sharedContainer == this)
        g_sharedContainer = nullptr;
}

// Null before the first container is made and after the current one is destroyed; the caller does
// not own the result.
ISynchronContainer* ISynchronContainer::shared()
{
    return g_sharedContainer;
}

QString ISynchronContainer::newSynchronizeProjectName()
{
    return QVLocalized("New synchronize project");
}

QString ISynchronContainer::newCloningProjectName()
{
    return QVLocalized("New cloning project");
}

// ---------------------------------------------------------------------------------------------
// Files

QString ISynchronContainer::syncProjectsPath()
{
    // The folder is only looked up here, not created; an empty string tells the caller that it
    // does not exist. writeListFile() makes it when needed.
    const QString folder = folderOfType(kSyncTypeSynchron);
    return QFileInfo(folder).isDir() ? folder : QString();
}

QString ISynchronContainer::cloneProjectsPath()
{
    const QString folder = folderOfType(kSyncTypeClone);
    return QFileInfo(folder).isDir() ? folder : QString();
}

// Gives the path whether or not the file exists, so it serves for reading, for saving and for
// messages.
QString ISynchronContainer::projectsFilePathByType(qint32 type)
{
    return folderOfType(type) + QLatin1Char('/') + QLatin1String(cnsSynProjectsFileName);
}

// Returns true only when the file was read as a whole and neither project list has a wrong kind of
// value. Each way out sets the load state of this type, which load() uses to choose the source of
// the clones and writeListFile() uses to protect the old file.
bool ISynchronContainer::readListFile(qint32 type, QVariantMap* dict)
{
    const QString path = projectsFilePathByType(type);
    const QFileInfo info(path);
    // exists() follows links, so a link with a missing target looks absent. Testing isSymLink() as
    // well sends it on to the read, where it ends as unreadable and kept rather than as no file.
    if (!info.exists() && !info.isSymLink()) {
        _loadState[slot(type)] = LoadState::NoFile;
        return false;
    }
    QString error;
    bool whole = platform::PropertyList::readDictionary(path, dict, &error);
    // A project list of another kind of value cannot be read at all: the file is not read whole.
    for (const char* projects : {cnsSynSynchrons, cnsSynClones}) {
        QVariantList list;
        // Once something has failed the value stays invalid, so later rounds cannot overwrite the
        // first error text.
        const QVariant value = whole ? dict->value(key(projects)) : QVariant();
        // A missing project list is accepted; only one that is present with the wrong type spoils
        // the file.
        if (value.isValid() && !ProjectDictValues::listValue(value, &list)) {
            error = QVFormat(QVLocalized("\"%@\" is no list of projects"), QString::fromLatin1(projects));
            whole = false;
        }
    }
    if (!whole) {
        // Drops what was already read, so the caller cannot go on with a part of the file.
        dict->clear();
        // Never replaced by an empty list: the file stays until the first save moves it aside.
        _loadState[slot(type)] = LoadState::UnreadableKept;
        QVLogWindowOut(QVLocalized("The %@ \"%@\" could not be read (%@). It is kept as it is."), listLabel(type), path,
                       error);
        return false;
    }
    _loadState[slot(type)] = LoadState::Loaded;
    return true;
}

// The order matters: the synchronization file must be read before the clone file, since its
// dictionary and scheme are reused when no clone file exists. The project lists themselves are not
// cleared here; reInit() does that before it calls this again.
void ISynchronContainer::load()
{
    // Entries kept by an earlier load would otherwise be written twice by the next save.
    m_keptEntries[0].clear();
    m_keptEntries[1].clear();
    if (mainPrefId().isEmpty()) {
        _loadState[0] = _loadState[1] = LoadState::NotLoaded;
        return;
    }

    // Each file is read in the layout it was written in: what one of them holds (or the damage of
    // one) never decides how the other is read.
    QVariantMap syncDict;
    const bool syncRead = readListFile(kSyncTypeSynchron, &syncDict);
    QVariantMap map;
    QVariantList list;
    qint32 syncScheme = 0;
    if (syncRead) {
        // Preferences come before the projects, because reading them also sets the shared scheme
        // that loadProjectsFromArray() later restores.
        if (ProjectDictValues::mapValue(syncDict.value(key(cnsSynPreferences)), &map))
            loadSyncPreferencesFromDict(map);
        // The oldest lists named no scheme in their preferences.
        syncScheme = schemeOf(syncDict, 0);
        // The state changes from Loaded to LoadedDamaged, but loading goes on: the unread scheme
        // is passed along and each entry is judged by its own keys.
        if (syncScheme == kSchemeUnread)
            keepDamagedFile(kSyncTypeSynchron);
        if (ProjectDictValues::listValue(syncDict.value(key(cnsSynSynchrons)), &list))
            loadProjectsFromArray(list, syncScheme, kSyncTypeSynchron);
    }

    // Without a clone list file, the clones of an older synchronisation list file.
    QVariantMap cloneDict;
    bool cloneRead = readListFile(kSyncTypeClone, &cloneDict);
    bool ownFile = true;
    // Only a clone file that is absent allows the fallback. If it is there but unreadable, the
    // clone list stays without the older clones, and the damaged file is still moved aside at the
    // next save.
    if (!cloneRead && _loadState[1] == LoadState::NoFile && syncRead) {
        cloneDict = syncDict;
        cloneRead = true;
        ownFile = false;
    }
    if (cloneRead) {
        if (ProjectDictValues::mapValue(cloneDict.value(key(cnsSynPreferences)), &map))
            loadClonePreferencesFromDict(map);
        // Clones taken from the synchronization file share its layout, even when that is
        // kSchemeUnread; their entries are then guessed one by one.
        qint32 cloneScheme = syncScheme;
        if (ownFile) {
            // A clone list file holds clones only, which the first layout did not know: without a
            // scheme of its own, or with one that cannot be read, it is read in the layout this
            // system writes.
            cloneScheme = schemeOf(cloneDict, qint32(kWrittenPropertyScheme));
            if (cloneScheme == kSchemeUnread) {
                keepDamagedFile(kSyncTypeClone);
                cloneScheme = qint32(kWrittenPropertyScheme);
            }
        }
        if (ProjectDictValues::listValue(cloneDict.value(key(cnsSynClones)), &list))
            loadProjectsFromArray(list, cloneScheme, kSyncTypeClone);
    }

    // Done after both files, because a project read from one file can land in the other list
    // through its stored type. An empty list leaves its index untouched.
    for (const qint32 type : {kSyncTypeSynchron, kSyncTypeClone}) {
        if (!listOf(type).isEmpty())
            m_currentSynchronIndex[slot(type)] = 0;
    }
}

// Marks the file so that writeListFile() moves it aside instead of writing over it. It must run
// after readListFile(), which would set the state back to Loaded.
void ISynchronContainer::keepDamagedFile(qint32 type)
{
    _loadState[slot(type)] = LoadState::LoadedDamaged;
    QVLogWindowOut(QVLocalized("The layout of the %@ \"%@\" could not be read: its projects are read as their "
                               "entries show. The file is kept as it is and moved aside before the list is saved."),
                   listLabel(type), projectsFilePathByType(type));
}

void ISynchronContainer::loadSyncPreferencesFromDict(const QVariantMap& preferences)
{
    qint64 number = 0;
    // Reset first, so a missing or unreadable number leaves -1, which initFirstSynchron() takes as
    // "select the last project".
    m_initSynchronIndex[0] = -1;
    if (ProjectDictValues::integerValue(preferences.value(key(cnsSynSelectedSynchronIndex)), &number))
        m_initSynchronIndex[0] = number;
    if (ProjectDictValues::integerValue(preferences.value(key(cnsSynSynchronizePropertyScheme)), &number))
        setSyncPropertyScheme(qint32(number));

    // The defaults for excludes and hidden entries come from the program's bundle, not from the
    // list file. Without an info dictionary they stay as they were.
    const QVariantMap& info = platform::Bundle::main().infoDictionary();
    if (info.isEmpty())
        return;
    QVariantList list;
    // An absent or empty list in the bundle does not replace the one already held.
    if (ProjectDictValues::listValue(info.value(QStringLiteral("ClonerDefaultExcludes")), &list) && !list.isEmpty())
        m_defaultExcludesList = stringsOf(list);
    if (ProjectDictValues::listValue(info.value(QStringLiteral("ClonerDefaultHiddens")), &list) && !list.isEmpty())
        m_defaultHiddensList = stringsOf(list);
    // The excludes are added before the trimming below, so they are trimmed here too, while
    // m_defaultExcludesList keeps its patterns.
    m_defaultHiddensList += m_defaultExcludesList;
    for (QString& entry : m_defaultHiddensList) {
        if (entry.endsWith(QLatin1String("/*")))
            entry.chop(2);
        else if (entry.endsWith(QLatin1Char('/')))
            entry.chop(1);
    }
}

void ISynchronContainer::loadClonePreferencesFromDict(const QVariantMap& preferences)
{
    qint64 number = 0;
    // As with the synchronization index, -1 stands for no stored choice.
    m_initSynchronIndex[1] = -1;
    if (ProjectDictValues::integerValue(preferences.value(key(cnsSynSelectedClonIndex)), &number))
        m_initSynchronIndex[1] = number;
}

// Turns each entry either into a project or into a kept entry that save() writes back. The shared
// scheme is changed for each entry in turn, so loadFromDict() must run directly after it is set.
void ISynchronContainer::loadProjectsFromArray(const QVariantList& projects, qint32 scheme, qint32 listType)
{
    const bool guessed = scheme == kSchemeUnread;
    // Needs a pass of its own before any project is read: a location in the last entry can decide
    // the layout of the first.
    bool listHoldsLocations = false;
    for (const QVariant& element : projects) {
        QVariantMap dict;
        listHoldsLocations = listHoldsLocations || (ProjectDictValues::mapValue(element, &dict) && holdsLocation(dict));
    }
    // The projects read the layout from the shared scheme: this list's own while it loads.
    const qint32 kept = syncPropertyScheme();
    const auto restore = qScopeGuard([kept] { setSyncPropertyScheme(kept); });
    for (qsizetype i = 0; i < projects.size(); ++i) {
        const QVariant& element = projects.at(i);
        QVariantMap dict;
        QString why;
        if (ProjectDictValues::mapValue(element, &dict)) {
            setSyncPropertyScheme(guessed ? guessedScheme(dict, listHoldsLocations) : scheme);
            auto project = std::make_shared<ISynchron>();
            // A stored kind that is no kind leaves the project the kind of its list.
            project->setSynchronType(listType);
            // A project the user never renamed is still the user's project: it is kept.
            if (project->loadFromDict(dict)) {
                // Without a layout of the list, an entry with neither folders nor locations does not
                // tell how its week days and its kind were written: nothing converts them, and they
                // go back as they are.
                if (guessed && !holdsFolder(dict) && !holdsLocation(dict)) {
                    // A path of two keys: the week day lies inside the schedule dictionary, while
                    // the type below is a key of the entry itself.
                    const QStringList weekDay{key(cnsB3Schedule), key(cnsB3WeekDay)};
                    qint64 days = 0;
                    // Runs after loadFromDict(), so the stored number, unconverted, is what the
                    // project ends up with.
                    if (ProjectDictValues::integerValue(ProjectDictValues::valueAt(dict, weekDay), &days))
                        project->setScheduleWeekDay(qint16(days));
                    project->keepStoredFields(dict, {weekDay, {key(cnsSynSynchronizeType)}},
                                              QVLocalized("the list's layout cannot be read and the entry does not show it"));
                }
                logKeptFields(*project, i, listType);
                // The list is chosen by the type the project has after loading, not by listType.
                // An entry that fails goes back to the file it came from.
                addSynchron(project);
                continue;
            }
            why = dict.contains(key(cnsB3Name)) ? QVLocalized("its name is no text") : QVLocalized("it has no name");
        } else {
            why = QVLocalized("it is no dictionary");
        }
        // Never used in part, never dropped: it goes back into its list file as it came.
        m_keptEntries[slot(listType)] << element;
        QVLogWindowOut(QVLocalized("Entry %@ of the %@ \"%@\" could not be read (%@). It is kept in the file as it is."),
                       QString::number(i + 1), listLabel(listType), projectsFilePathByType(listType), why);
    }
}

// The index counts from 0 and is shown counting from 1, as in the message for entries that could
// not be read at all.
void ISynchronContainer::logKeptFields(const ISynchron& project, qsizetype index, qint32 listType) const
{
    for (const IProject::KeptStoredField& field : project.keptStoredFields()) {
        // A field kept as it is that this program would have written alike changes nothing.
        if (field.stored == field.loadedForm)
            continue;
        QVLogWindowOut(QVLocalized("Field \"%@\" of entry %@ of the %@ \"%@\" could not be read (%@). It is kept in "
                                   "the file as it is."),
                       field.path.join(QLatin1Char('/')), QString::number(index + 1), listLabel(listType),
                       projectsFilePathByType(listType), QVLocalized(field.why));
    }
}

// Returns false with a message when the folder cannot be made, when a damaged file cannot be moved
// aside, or when writing fails. In the first two cases nothing is written to the path.
bool ISynchronContainer::writeListFile(qint32 type, const QVariantMap& dict)
{
    const QString folder = folderOfType(type);
    const QString path = projectsFilePathByType(type);
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        QVLogWindowOut(QVLocalized("The %@ \"%@\" could not be saved: its folder cannot be made."), listLabel(type),
                       path);
        return false;
    }
    // These two states mean the file on disk holds something that memory does not fully reflect,
    // so it must be moved before its path is written.
    if (_loadState[slot(type)] == LoadState::UnreadableKept || _loadState[slot(type)] == LoadState::LoadedDamaged) {
        QString aside;
        if (!ProjectListFile::moveAside(path, &aside)) {
            QVLogWindowOut(QVLocalized("The %@ \"%@\" cannot be read and cannot be moved aside; the list is not saved."),
                           listLabel(type), path);
            return false;
        }
        // Moving can succeed without giving a name, in which case there is nothing to report.
        if (!aside.isEmpty())
            QVLogWindowOut(QVLocalized("The unreadable %@ was kept as \"%@\"."), listLabel(type), aside);
        // Set before writing: the damaged file is already out of the way, and another save must
        // not move the newly written file aside.
        _loadState[slot(type)] = LoadState::Loaded;
    }
    QString error;
    if (!platform::PropertyList::writeFile(path, dict, platform::PropertyList::Format::Xml, &error)) {
        QVLogWindowOut(QVLocalized("The %@ \"%@\" could not be saved (%@)."), listLabel(type), path, error);
        return false;
    }
    return true;
}

// Builds and writes both files and returns true only if both succeed. The write stands to the left
// of && so that an earlier failure cannot skip it. Projects come first and kept entries after
// them: a file with A, an unreadable entry and B is written as A, B, then the unreadable entry.
bool ISynchronContainer::save()
{
    bool saved = true;
    for (const qint32 type : {kSyncTypeSynchron, kSyncTypeClone}) {
        QVariantMap preferences;
        // The two files use different keys for the selected index, which lets a clone selection be
        // read from an older combined file as well.
        preferences.insert(key(type == kSyncTypeClone ? cnsSynSelectedClonIndex : cnsSynSelectedSynchronIndex),
                           qint64(qint32(m_currentSynchronIndex[slot(type)])));
        preferences.insert(key(cnsSynSynchronizePropertyScheme), kWrittenPropertyScheme);
        QVariantList projects;
        // std::as_const keeps the loop from detaching the shared Qt list, which would copy it.
        for (const auto& project : std::as_const(listOf(type))) {
            QVariantMap dict;
            project->saveToDict(dict);
            projects << dict;
        }
        projects += m_keptEntries[slot(type)];
        QVariantMap file;
        file.insert(key(cnsSynPreferences), preferences);
        file.insert(key(type == kSyncTypeClone ? cnsSynClones : cnsSynSynchrons), projects);
        // Each file on its own: a failure of one does not keep the other from being written.
        saved = writeListFile(type, file) && saved;
    }
    return saved;
}

// Drops the projects, reads the files again and appends a fresh project to each list, which
// becomes the current one. Pointers obtained earlier from this container must not be used
// afterwards, as the lists no longer hold those projects.
void ISynchronContainer::reInit()
{
    m_synchronList.clear();
    m_cloneList.clear();
    load();
    createNewSynchronType(QString(), kSyncTypeSynchron);
    createNewSynchronType(QString(), kSyncTypeClone);
    eventProjectChanged(kSyncEverythingChanged);
}

// ---------------------------------------------------------------------------------------------
// Lists and the current project

ISynchron* ISynchronContainer::synchronByIndexType(qint64 index, qint32 type) const
{
    const auto& list = listOf(type);
    if (index < 0 || index >= list.size())
        return nullptr;
    return list.at(index).get();
}

ISynchron* ISynchronContainer::currentSynchronByType(qint32 type) const
{
    // The type is tested before slot() and listOf() see it, because currentSyncType() can yield
    // -1.
    if (type != kSyncTypeSynchron && type != kSyncTypeClone)
        return nullptr;
    return synchronByIndexType(m_currentSynchronIndex[slot(type)], type);
}

qint64 ISynchronContainer::currentSynchronIndexByType(qint32 type) const
{
    // Goes through the lookup, so an index that no longer fits the list is reported as -1 and not
    // as its raw value.
    return currentSynchronByType(type) ? m_currentSynchronIndex[slot(type)] : -1;
}

bool ISynchronContainer::setCurrentSynchronByIndexType(qint64 index, qint32 type)
{
    const auto& list = listOf(type);
    if (index < 0 || list.isEmpty() || index >= list.size())
        return false;
    // Deselecting comes before selecting, so choosing the project that is already current leaves
    // it selected.
    if (ISynchron* previous = currentSynchronByType(type))
        previous->setSelected(false);
    m_currentSynchronIndex[slot(type)] = index;
    list.at(index)->setSelected(true);
    return true;
}

// Compares addresses, not names, and searches only the list of the project's present type.
qint64 ISynchronContainer::indexByTypeOfSynchron(const ISynchron* project) const
{
    if (!project)
        return kNotFound;
    const auto& list = listOf(project->synchronType());
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).get() == project)
            return i;
    }
    return kNotFound;
}

// With three projects, a stored -1 selects index 2. A stored 5 is refused by the setter, and the
// current index stays as it was. An empty list gives -1, which is refused too.
void ISynchronContainer::initFirstSynchron()
{
    for (const qint32 type : {kSyncTypeClone, kSyncTypeSynchron}) {
        const qint64 stored = m_initSynchronIndex[slot(type)];
        setCurrentSynchronByIndexType(stored < 0 ? listOf(type).size() - 1 : stored, type);
    }
}

qint64 ISynchronContainer::addSynchron(const std::shared_ptr<ISynchron>& project)
{
    if (!project)
        return -1;
    // The project's type must be set before this call, since it picks the list. Duplicates are not
    // looked for.
    auto& list = listOf(project->synchronType());
    list.append(project);
    return list.size() - 1;
}

// The new project goes to the end of its list and becomes current before the notice is sent. The
// list owns it; the returned pointer is borrowed.
ISynchron* ISynchronContainer::createNewSynchronType(const QString& name, qint32 type)
{
    auto project = std::make_shared<ISynchron>();
    if (!name.isEmpty())
        project->setName(name);
    else
        project->setName(type == kSyncTypeClone ? newCloningProjectName() : newSynchronizeProjectName());
    project->setToDefault();
    // Set after the defaults and before addSynchron(), which relies on it. Any type other than
    // clone becomes synchronization.
    project->setSynchronType(type == kSyncTypeClone ? kSyncTypeClone : kSyncTypeSynchron);
    const qint64 index = addSynchron(project);
    setCurrentSynchronByIndexType(index, project->synchronType());
    eventPprojectListChanged(kSyncListChanged);
    return project.get();
}

bool ISynchronContainer::deleteCurrentSynchronByType(qint32 type)
{
    if (!currentSynchronByType(type))
        return false;
    auto& list = listOf(type);
    // A reference, so the correction below changes the stored index itself.
    qint64& current = m_currentSynchronIndex[slot(type)];
    list.removeAt(current);
    // The next project moves into the freed place and keeps the index. Removing index 2 of three
    // gives 1; removing the only project gives -1.
    if (list.isEmpty() || current >= list.size())
        current = list.size() - 1;
    eventPprojectListChanged(kSyncListChanged);
    return true;
}

// The target is a gap in the list before the move, so it may equal the count, meaning the end. The
// moved project becomes the current one, whichever was current before.
bool ISynchronContainer::moveSynchronFromToByType(qint64 from, qint64 to, qint32 type)
{
    auto& list = listOf(type);
    const qint64 count = list.size();
    if (from < 0 || from >= count || to < 0 || to > count)
        return false;
    // A copy of the pointer, not a reference into the list, because the insertion may shift or
    // reallocate its elements.
    const std::shared_ptr<ISynchron> moved = list.at(from);
    list.insert(to, moved);
    // Inserting at or before the old place shifts it by one, yet for an equal place removing
    // either copy gives the same list. In [A, B, C], moving 2 to 0 gives [C, A, B, C], and index 3
    // is removed; moving 0 to 3 gives [A, B, C, A], index 0 is removed and the current index
    // becomes 2.
    list.removeAt(to < from ? from + 1 : from);
    m_currentSynchronIndex[slot(type)] = to <= from ? to : to - 1;
    eventPprojectListChanged(kSyncListChanged);
    return true;
}

// The name is compared exactly, including case, within one list only. Without an excluded project
// the list shown in the main window is used; if it shows neither kind, the name counts as unique.
bool ISynchronContainer::isUniqueNameExcludeProject(const QString& name, const ISynchron* excluded) const
{
    const qint32 type = excluded ? excluded->synchronType() : currentSyncType();
    if (type != kSyncTypeSynchron && type != kSyncTypeClone)
        return true;
    for (const auto& project : listOf(type)) {
        if (project.get() != excluded && project->name() == name)
            return false;
    }
    return true;
}

bool ISynchronContainer::isCurrentNewSynchron(qint32 type) const
{
    const ISynchron* current = currentSynchronByType(type);
    // Tests only that the current project is last in its list, which is where
    // createNewSynchronType() puts a new one. A non-null current project ensures that last() has
    // an element.
    return current && current == listOf(type).last().get();
}

// Callers must be ready for -1, which stands for a function kit that shows neither kind of
// project.
qint32 ISynchronContainer::currentSyncType()
{
    switch (ICommon::currentFunctionKit()) {
    case kKitSynchronization:
        return kSyncTypeSynchron;
    case kKitClone:
        return kSyncTypeClone;
    default:
        return -1;
    }
}

void ISynchronContainer::setUseAdminPrivilegesForAllProjects()
{
    // Covers the synchronization list only; clone projects keep their setting.
    for (const auto& project : std::as_const(m_synchronList))
        project->setUseAdminPrivileges(true);
}

QString ISynchronContainer::generateTempFileName() const
{
    return QVGenerateTempFileName();
}

// ---------------------------------------------------------------------------------------------
// Notices

void ISynchronContainer::eventProjectChanged(int kind)
{
    // The controller is optional: without one the notice is dropped, not queued. The methods below
    // follow the same rule.
    if (m_synchronizeController)
        m_synchronizeController->eventProjectChanged(kind);
}

void ISynchronContainer::eventProjectPropertyChanged(int kind)
{
    if (m_synchronizeController)
        m_synchronizeController->eventProjectPropertyChanged(kind);
}

void ISynchronContainer::eventPprojectListChanged(int kind)
{
    // The callers in this class send this after both the list and the current index are updated,
    // so a receiver can read them at once.
    if (m_synchronizeController)
        m_synchronizeController->eventProjectListChanged(kind);
}

void ISynchronContainer::eventChangedProjectStatus(ISynchron* project)
{
    if (m_synchronizeController)
        m_synchronizeController->eventChangedProjectStatus(project);
}

void ISynchronContainer::sendTextInfoTypeTargetSender(const QString& text, qint64 type, quint32 target,
                                                      QObject* sender)
{
    if (m_synchronizeController)
        m_synchronizeController->sendTextInfoTypeTargetSender(text, type, target, sender);
}

void ISynchronContainer::validateStatusString()
{
    if (m_synchronizeController)
        m_synchronizeController->validateStatusString();
}

void ISynchronContainer::setNoSendTextInfo(bool mute)
{
    // The flag is not stored here, so a controller set later does not learn of it.
    if (m_synchronizeController)
        m_synchronizeController->setNoSendTextInfo(mute);
}

void ISynchronContainer::stopAnalyze()
{
    if (m_synchronizeController)
        m_synchronizeController->stopAnalyze();
}

void ISynchronContainer::setProcessIndicatorStateButtonIndicator(qint32 state, double position)
{
    if (m_synchronizeController)
        m_synchronizeController->setProcessIndicatorStateButtonIndicator(state, position);
}

void ISynchronContainer::processIndicatorPositionCollect(ISynchron* project)
{
    if (m_synchronizeController)
        m_synchronizeController->processIndicatorPositionCollect(project);
}

void ISynchronContainer::eventProcessFinished(qint64 result)
{
    if (m_synchronizeController)
        m_synchronizeController->eventProcessFinished(result);
}

void ISynchronContainer::setSyncAnalyzeEnabled(bool enabled)
{
    // As with muting, the state lives in the controller alone and is lost when there is none.
    if (m_synchronizeController)
        m_synchronizeController->setSyncAnalyzeEnabled(enabled);
}

void ISynchronContainer::setSyncAnalyzeProcess(bool running)
{
    if (m_synchronizeController)
        m_synchronizeController->setSyncAnalyzeProcess(running);
}

void ISynchronContainer::sendAnalyzeInfo(const QString& text)
{
    if (m_synchronizeController)
        m_synchronizeController->sendAnalyzeInfo(text);
}

void ISynchronContainer::refreshButtons()
{
    if (m_synchronizeController)
        m_synchronizeController->refreshButtons();
}

void ISynchronContainer::funcSelectorRedraw()
{
    if (m_synchronizeController)
        m_synchronizeController->funcSelectorRedraw();
}
