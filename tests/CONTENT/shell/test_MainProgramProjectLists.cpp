// The real program and the two list files of the synchronisation and clone projects: a start and a
// quit with one list file damaged in any way leave every project of the other list as it was, and
// keep the damaged file; a list whose layout cannot be read, an entry that is no project and a clone
// of no readable kind lose nothing either, and the oldest layout is still read from its folders. The
// backup list keeps what it cannot read of itself as well.
#include "MainProgramRun.h"
#include "TestSupport.h"

#include "ProjectDictValues.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// A project dictionary of this system's own layout with both sides on a named volume.
QVariantMap projectDict(const QString& name, qint64 kind, const QString& first, const QString& second)
{
    const auto side = [](const QString& path, const QString& uuid) {
        return QVariantMap{{QStringLiteral("URL"), QStringLiteral("-")},
                           {QStringLiteral("PathFromMountPoint"), path},
                           {QStringLiteral("DisplayName"), uuid},
                           {QStringLiteral("VolumeUUID"), uuid},
                           {QStringLiteral("MountPoint"), QStringLiteral("/media/") + uuid},
                           {QStringLiteral("DeviceType"), qint64(1)}};
    };
    return QVariantMap{{QStringLiteral("Name"), name},
                       {QStringLiteral("SynchronizeType"), kind},
                       {QStringLiteral("FirstLocation"), side(first, QStringLiteral("VOL-A"))},
                       {QStringLiteral("SecondLocation"), side(second, QStringLiteral("VOL-B"))}};
}

QVariantMap listFile(bool clones)
{
    QVariantList projects;
    const qint64 kind = clones ? 1 : 0;
    for (const char* name : {"One", "Two"}) {
        const QString n = QLatin1String(clones ? "Clone " : "Sync ") + QLatin1String(name);
        projects << projectDict(n, kind, QStringLiteral("/data/") + n, QStringLiteral("/copy/") + n);
    }
    const QVariantMap preferences{{QLatin1String(clones ? "SelectedClonIndex" : "SelectedSynchronIndex"), qint64(1)},
                                  {QStringLiteral("SynchronizePropertyScheme"), qint64(2)}};
    return QVariantMap{{QStringLiteral("Preferences"), preferences},
                       {QLatin1String(clones ? "Clones" : "Synchrons"), projects}};
}

// What of a project must come back: its name, kind and both sides.
QStringList summary(const QVariantList& projects)
{
    QStringList lines;
    for (const QVariant& entry : projects) {
        const QVariantMap p = entry.toMap();
        QString line = p.value(QStringLiteral("Name")).toString() + QLatin1Char(' ')
                     + p.value(QStringLiteral("SynchronizeType")).toString();
        for (const char* side : {"FirstLocation", "SecondLocation"}) {
            const QVariantMap l = p.value(QLatin1String(side)).toMap();
            line += QLatin1Char(' ') + l.value(QStringLiteral("VolumeUUID")).toString() + QLatin1Char(':')
                  + l.value(QStringLiteral("PathFromMountPoint")).toString();
        }
        lines << line;
    }
    return lines;
}

struct Damage {
    const char* name;
    // Makes the damaged list at the path from the good file's bytes; answers what must be kept.
    QByteArray (*make)(const QString& path, const QByteArray& good);
};

QByteArray writeBytes(const QString& path, const QByteArray& bytes)
{
    EXPECT_TRUE(testsupport::writeFile(path, bytes));
    return bytes;
}

const Damage kDamages[] = {
    {"cut", [](const QString& p, const QByteArray& good) { return writeBytes(p, good.left(good.size() / 2)); }},
    {"emptied", [](const QString& p, const QByteArray&) { return writeBytes(p, QByteArray()); }},
    {"NULs", [](const QString& p, const QByteArray& good) { return writeBytes(p, QByteArray(good.size(), '\0')); }},
    {"garbage", [](const QString& p, const QByteArray&) { return writeBytes(p, QByteArray("\x89PNG\r\n\x1a\n{[<<garbage")); }},
    {"another type",
     [](const QString& p, const QByteArray&) {
         EXPECT_TRUE(platform::PropertyList::writeFile(p, QVariantList{QStringLiteral("a"), qint64(1)}));
         return testsupport::readFile(p);
     }},
    {"a folder",
     [](const QString& p, const QByteArray&) {
         EXPECT_TRUE(QDir().mkpath(p));
         return writeBytes(p + QStringLiteral("/inside"), "the folder's own file");
     }},
};

// Whether the folder still holds the damaged list somewhere: a file with the bytes, or (for a
// folder) a folder that holds its file.
bool keptIn(const QString& folder, const char* damage, const QByteArray& bytes)
{
    const bool isFolder = QByteArray(damage) == "a folder";
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        if (isFolder ? testsupport::readFile(path + QStringLiteral("/inside")) == bytes
                     : (QFileInfo(path).isFile() && testsupport::readFile(path) == bytes))
            return true;
    }
    return false;
}

// The program from its bundle in the home: started, and quit as a logout quits it.
void startAndQuit(const QString& home)
{
    QProcess app;
    ASSERT_NO_FATAL_FAILURE(shelltest::runUntilSignal(app, home, SIGTERM));
    EXPECT_EQ(app.exitCode(), 0);
}

} // namespace

TEST(MainProgramProjectLists, ADamagedListFileLeavesTheOtherListWholeAndIsKept)
{
    for (const bool damageClones : {false, true}) {
        for (const Damage& damage : kDamages) {
            SCOPED_TRACE(std::string(damageClones ? "Clones" : "Syncs") + ", " + damage.name);
            QTemporaryDir home;
            ASSERT_TRUE(home.isValid());
            const QString workspace = home.path() + QStringLiteral("/.local/share/Mellorin Vessora");
            const QString syncs = workspace + QStringLiteral("/Syncs/Projects.plist");
            const QString clones = workspace + QStringLiteral("/Clones/Projects.plist");
            ASSERT_TRUE(QDir().mkpath(workspace + QStringLiteral("/Syncs")));
            ASSERT_TRUE(QDir().mkpath(workspace + QStringLiteral("/Clones")));
            ASSERT_TRUE(platform::PropertyList::writeFile(syncs, listFile(false)));
            ASSERT_TRUE(platform::PropertyList::writeFile(clones, listFile(true)));

            const QString damaged = damageClones ? clones : syncs;
            const QByteArray good = testsupport::readFile(damaged);
            QFile::remove(damaged);
            const QByteArray kept = damage.make(damaged, good);

            ASSERT_NO_FATAL_FAILURE(startAndQuit(home.path()));

            // Every project of the other list is there, of its kind and with its sides.
            QVariantMap other;
            ASSERT_TRUE(platform::PropertyList::readDictionary(damageClones ? syncs : clones, &other));
            const QString array = QLatin1String(damageClones ? "Synchrons" : "Clones");
            const QStringList expected = summary(listFile(!damageClones).value(array).toList());
            const QStringList found = summary(other.value(array).toList());
            for (const QString& line : expected)
                EXPECT_TRUE(found.contains(line)) << line.toStdString() << " not in " << found.join(u'|').toStdString();
            // The damaged file is kept as it was, in its place or beside it.
            EXPECT_TRUE(keptIn(QFileInfo(damaged).path(), damage.name, kept));
        }
    }
}

namespace {

struct ListFiles {
    QTemporaryDir home;
    QString workspace;
    QString syncs;
    QString clones;

    ListFiles()
        : workspace(home.path() + QStringLiteral("/.local/share/Mellorin Vessora"))
        , syncs(workspace + QStringLiteral("/Syncs/Projects.plist"))
        , clones(workspace + QStringLiteral("/Clones/Projects.plist"))
    {
        EXPECT_TRUE(home.isValid());
        EXPECT_TRUE(QDir().mkpath(workspace + QStringLiteral("/Syncs")));
        EXPECT_TRUE(QDir().mkpath(workspace + QStringLiteral("/Clones")));
    }
    QVariantMap read(bool cloneList) const
    {
        QVariantMap dict;
        EXPECT_TRUE(platform::PropertyList::readDictionary(cloneList ? clones : syncs, &dict));
        return dict;
    }
    QVariantList projects(bool cloneList) const
    {
        return read(cloneList).value(QLatin1String(cloneList ? "Clones" : "Synchrons")).toList();
    }
    QString sessionLog() const
    {
        return QString::fromUtf8(testsupport::readFile(workspace + QStringLiteral("/Logs/SessionLog.txt")));
    }
    QStringList asideFiles(bool cloneList) const
    {
        return QFileInfo(cloneList ? clones : syncs).dir().entryList({QStringLiteral("Projects unreadable *.plist")},
                                                                     QDir::Files);
    }
};

QStringList namesOf(const QVariantList& projects)
{
    QStringList names;
    for (const QVariant& entry : projects)
        names << entry.toMap().value(QStringLiteral("Name")).toString();
    return names;
}

} // namespace

// A synchronisation list whose layout cannot be read is read as its entries show (location
// dictionaries are this system's own), so every project keeps both its sides; the file is kept
// beside the one the quit writes, and the log says so.
TEST(MainProgramProjectLists, ASynchronisationListWhoseLayoutCannotBeReadKeepsItsFolders)
{
    const struct {
        const char* name;
        void (*damage)(QVariantMap& file);
    } kDamages[] = {
        {"a scheme that is no number",
         [](QVariantMap& f) {
             QVariantMap preferences = f.value(QStringLiteral("Preferences")).toMap();
             preferences.insert(QStringLiteral("SynchronizePropertyScheme"), QStringLiteral("2"));
             f.insert(QStringLiteral("Preferences"), preferences);
         }},
        {"preferences that are no dictionary",
         [](QVariantMap& f) { f.insert(QStringLiteral("Preferences"), QVariantList{qint64(1), qint64(2)}); }},
        {"no preferences", [](QVariantMap& f) { f.remove(QStringLiteral("Preferences")); }},
    };
    for (const auto& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        ListFiles files;
        QVariantMap syncs = listFile(false);
        damage.damage(syncs);
        ASSERT_TRUE(platform::PropertyList::writeFile(files.syncs, syncs));
        ASSERT_TRUE(platform::PropertyList::writeFile(files.clones, listFile(true)));
        const QByteArray kept = testsupport::readFile(files.syncs);

        ASSERT_NO_FATAL_FAILURE(startAndQuit(files.home.path()));

        EXPECT_EQ(summary(files.projects(false)), summary(listFile(false).value(QStringLiteral("Synchrons")).toList()));
        EXPECT_EQ(summary(files.projects(true)), summary(listFile(true).value(QStringLiteral("Clones")).toList()));
        const QStringList aside = files.asideFiles(false);
        EXPECT_EQ(aside.size(), 1);
        if (!aside.isEmpty()) {
            EXPECT_EQ(testsupport::readFile(QFileInfo(files.syncs).dir().filePath(aside.first())), kept);
        }
        EXPECT_TRUE(files.sessionLog().contains(QStringLiteral("The layout of the synchronization project list \"")
                                                + files.syncs + QStringLiteral("\" could not be read")))
            << files.sessionLog().toStdString();
        EXPECT_TRUE(files.asideFiles(true).isEmpty());
    }
}

// A list of the oldest layout (folder paths, no scheme named) is read from its folders and written
// in this system's layout, with nothing moved aside.
TEST(MainProgramProjectLists, AListOfTheOldestLayoutIsReadFromItsFolders)
{
    ListFiles files;
    const QString pictures = files.home.path() + QStringLiteral("/Pictures");
    ASSERT_TRUE(QDir().mkpath(pictures));
    QByteArray text = testsupport::readFile(testsupport::fixturePath(QStringLiteral("synchron/older-scheme0-Syncs.plist")));
    ASSERT_FALSE(text.isEmpty());
    text.replace("@DATA@", QFile::encodeName(files.home.path()));
    ASSERT_TRUE(testsupport::writeFile(files.syncs, text));

    ASSERT_NO_FATAL_FAILURE(startAndQuit(files.home.path()));

    const QVariantList projects = files.projects(false);
    ASSERT_EQ(namesOf(projects).mid(0, 2), (QStringList{QStringLiteral("Pictures"), QStringLiteral("Sunday")}));
    const QVariantMap stored = projects.first().toMap();
    const auto folderOf = [&stored](const char* side) {
        const QVariantMap location = stored.value(QLatin1String(side)).toMap();
        return QDir::cleanPath(location.value(QStringLiteral("MountPoint")).toString() + QLatin1Char('/')
                               + location.value(QStringLiteral("PathFromMountPoint")).toString());
    };
    EXPECT_EQ(folderOf("FirstLocation"), QFileInfo(pictures).canonicalFilePath()) << testsupport::readFile(files.syncs).toStdString();
    EXPECT_EQ(folderOf("SecondLocation"), QStringLiteral("/tmp"));
    EXPECT_EQ(stored.value(QStringLiteral("SynchronizeType")).toLongLong(), 0);
    EXPECT_TRUE(files.asideFiles(false).isEmpty());
}

// An entry that a start cannot read as a project is kept in its list file as it was, after the
// projects that were read, and the log names it; in either list.
TEST(MainProgramProjectLists, AnEntryThatCannotBeReadIsKeptInItsListFile)
{
    const struct {
        const char* name;
        QVariant (*entry)(const QVariantMap& good);
        const char* why;
    } kDamages[] = {
        {"no dictionary", [](const QVariantMap&) { return QVariant(QStringLiteral("a project of another program")); },
         "it is no dictionary"},
        {"no name",
         [](const QVariantMap& good) {
             QVariantMap entry = good;
             entry.remove(QStringLiteral("Name"));
             return QVariant(entry);
         },
         "it has no name"},
        {"a name that is no text",
         [](const QVariantMap& good) {
             QVariantMap entry = good;
             entry.insert(QStringLiteral("Name"), qint64(42));
             return QVariant(entry);
         },
         "its name is no text"},
    };
    for (const auto& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        ListFiles files;
        for (const bool cloneList : {false, true}) {
            QVariantMap file = listFile(cloneList);
            const QString array = QLatin1String(cloneList ? "Clones" : "Synchrons");
            QVariantList projects = file.value(array).toList();
            projects.insert(1, damage.entry(projects.first().toMap()));
            file.insert(array, projects);
            ASSERT_TRUE(platform::PropertyList::writeFile(cloneList ? files.clones : files.syncs, file));
        }
        // The entry as a reader of the file sees it.
        const QVariant syncEntry = files.projects(false).at(1);
        const QVariant cloneEntry = files.projects(true).at(1);

        ASSERT_NO_FATAL_FAILURE(startAndQuit(files.home.path()));

        for (const bool cloneList : {false, true}) {
            SCOPED_TRACE(cloneList ? "Clones" : "Synchrons");
            const QVariantList projects = files.projects(cloneList);
            const QVariantList good = listFile(cloneList).value(QLatin1String(cloneList ? "Clones" : "Synchrons")).toList();
            EXPECT_EQ(projects.size(), 3);
            EXPECT_EQ(summary(projects.mid(0, 2)), summary(good));
            EXPECT_EQ(projects.value(2), cloneList ? cloneEntry : syncEntry);
            const QString line = QStringLiteral("Entry 2 of the %1 \"%2\" could not be read (%3)")
                                     .arg(QLatin1String(cloneList ? "clone project list" : "synchronization project list"),
                                          cloneList ? files.clones : files.syncs, QLatin1String(damage.why));
            EXPECT_TRUE(files.sessionLog().contains(line)) << line.toStdString() << "\n" << files.sessionLog().toStdString();
        }
    }
}

// A clone whose stored kind is no kind stays in the clone list, with its volumes.
TEST(MainProgramProjectLists, ACloneWhoseKindIsNoKindStaysAClone)
{
    const struct {
        const char* name;
        QVariant kind; // invalid: no "SynchronizeType" at all
    } kKinds[] = {
        {"missing", QVariant()},
        {"a text", QVariant(QStringLiteral("1"))},
        {"a dictionary", QVariant(QVariantMap{{QStringLiteral("Type"), qint64(1)}})},
        {"a date", QVariant(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC))},
        {"a number of no kind", QVariant(qint64(7))},
    };
    for (const auto& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ListFiles files;
        QVariantMap clones = listFile(true);
        QVariantList projects = clones.value(QStringLiteral("Clones")).toList();
        QVariantMap odd = projects.first().toMap();
        if (kind.kind.isValid())
            odd.insert(QStringLiteral("SynchronizeType"), kind.kind);
        else
            odd.remove(QStringLiteral("SynchronizeType"));
        projects.replace(0, odd);
        clones.insert(QStringLiteral("Clones"), projects);
        ASSERT_TRUE(platform::PropertyList::writeFile(files.clones, clones));
        ASSERT_TRUE(platform::PropertyList::writeFile(files.syncs, listFile(false)));

        ASSERT_NO_FATAL_FAILURE(startAndQuit(files.home.path()));

        // Still a clone in the clone list with both its sides; a kind stored as something that is
        // no number goes back as it was stored, a number of no kind is the clone's.
        QVariantList saved = files.projects(true);
        ASSERT_FALSE(saved.isEmpty());
        QVariantMap first = saved.first().toMap();
        const bool wrongType = kind.kind.isValid() && kind.kind.typeId() != QMetaType::LongLong;
        EXPECT_EQ(first.value(QStringLiteral("SynchronizeType")), wrongType ? kind.kind : QVariant(qint64(1)));
        first.insert(QStringLiteral("SynchronizeType"), qint64(1));
        saved.replace(0, first);
        EXPECT_EQ(summary(saved), summary(listFile(true).value(QStringLiteral("Clones")).toList()));
        EXPECT_EQ(summary(files.projects(false)), summary(listFile(false).value(QStringLiteral("Synchrons")).toList()));
    }
}

// A field of an entry that holds a value of another kind than it is read as goes back into its list
// as it was stored, and the log names it; the rest of the project is read and saved as ever.
TEST(MainProgramProjectLists, AFieldThatCannotBeReadIsKeptAsItWasStored)
{
    enum List { Syncs, Clones, Backups };
    const struct {
        const char* name;
        List list;
        QStringList path;
        QVariant value;
    } kFields[] = {
        {"a synchronisation's kind as a text", Syncs, {QStringLiteral("SynchronizeType")}, QVariant(QStringLiteral("one"))},
        {"a clone's kind as a text", Clones, {QStringLiteral("SynchronizeType")}, QVariant(QStringLiteral("one"))},
        {"a first location that is no location", Syncs, {QStringLiteral("FirstLocation")}, QVariant(QStringLiteral("/media/disk"))},
        {"week days as a text", Syncs, {QStringLiteral("Schedule"), QStringLiteral("WeekDay")}, QVariant(QStringLiteral("Monday"))},
        {"a schedule that is no dictionary", Clones, {QStringLiteral("Schedule")}, QVariant(QVariantList{qint64(1)})},
        {"a backup's sources that are no list", Backups, {QStringLiteral("Sources")}, QVariant(QStringLiteral("/home"))},
        {"a backup source that is no location", Backups, {QStringLiteral("Sources")},
         QVariant(QVariantList{QVariantMap{{QStringLiteral("MountPoint"), QStringLiteral("/")},
                                           {QStringLiteral("PathFromMountPoint"), QStringLiteral("etc")}},
                               QStringLiteral("/srv")})},
        {"a backup destination that is no location", Backups, {QStringLiteral("Destination")}, QVariant(qint64(5))},
        {"a last date that is no date", Backups, {QStringLiteral("LastDate")}, QVariant(QStringLiteral("yesterday"))},
    };
    for (const auto& field : kFields) {
        SCOPED_TRACE(field.name);
        ListFiles files;
        const QString backups = files.workspace + QStringLiteral("/Backups/Projects.plist");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(backups).absolutePath()));
        QVariantMap syncs = listFile(false);
        QVariantMap clones = listFile(true);
        QVariantMap backupList{
            {QStringLiteral("Preferences"), QVariantMap{{QStringLiteral("SelectedBackup3Index"), qint64(0)},
                                                        {QStringLiteral("Backup3PropertyScheme"), qint64(1)}}},
            {QStringLiteral("Backups3"), QVariantList{QVariantMap{{QStringLiteral("Name"), QStringLiteral("Backup One")}},
                                                      QVariantMap{{QStringLiteral("Name"), QStringLiteral("Backup Two")}}}}};
        QVariantMap& file = field.list == Syncs ? syncs : field.list == Clones ? clones : backupList;
        const QString array = QLatin1String(field.list == Syncs ? "Synchrons" : field.list == Clones ? "Clones" : "Backups3");
        const QString path = field.list == Syncs ? files.syncs : field.list == Clones ? files.clones : backups;
        QVariantList entries = file.value(array).toList();
        QVariantMap entry = entries.first().toMap();
        ProjectDictValues::setValueAt(entry, field.path, field.value);
        entries.replace(0, entry);
        file.insert(array, entries);
        ASSERT_TRUE(platform::PropertyList::writeFile(files.syncs, syncs));
        ASSERT_TRUE(platform::PropertyList::writeFile(files.clones, clones));
        ASSERT_TRUE(platform::PropertyList::writeFile(backups, backupList));
        // The value as a reader of the file sees it.
        QVariantMap written;
        ASSERT_TRUE(platform::PropertyList::readDictionary(path, &written));
        const QVariant stored = ProjectDictValues::valueAt(written.value(array).toList().first().toMap(), field.path);

        ASSERT_NO_FATAL_FAILURE(startAndQuit(files.home.path()));

        QVariantMap after;
        ASSERT_TRUE(platform::PropertyList::readDictionary(path, &after));
        const QVariantList saved = after.value(array).toList();
        ASSERT_EQ(saved.size(), 2) << testsupport::readFile(path).toStdString();
        EXPECT_EQ(saved.first().toMap().value(QStringLiteral("Name")), entry.value(QStringLiteral("Name")));
        EXPECT_EQ(ProjectDictValues::valueAt(saved.first().toMap(), field.path), stored)
            << testsupport::readFile(path).toStdString();
        const QString line = QStringLiteral("Field \"%1\" of entry 1 of the ").arg(field.path.join(QLatin1Char('/')));
        EXPECT_TRUE(files.sessionLog().contains(line)) << line.toStdString() << "\n" << files.sessionLog().toStdString();
        if (field.list != Backups) {
            EXPECT_EQ(summary(files.projects(field.list != Clones)),
                      summary(listFile(field.list != Clones).value(QLatin1String(field.list != Clones ? "Clones" : "Synchrons")).toList()));
        }
    }
}

// A synchronisation list whose layout cannot be read: an entry with neither folders nor locations
// (its sides were never chosen) does not tell how its week days were stored, so they are neither
// converted nor changed by the quit.
TEST(MainProgramProjectLists, AnEntryThatDoesNotShowItsLayoutKeepsItsWeekDays)
{
    const struct {
        const char* name;
        bool listHoldsLocations;
        qint64 weekDays;
    } kCases[] = {
        {"Monday to Friday in a list without locations", false, 31},
        {"no day in a list without locations", false, 0},
        {"a single day in a list with locations", true, 7},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ListFiles files;
        const QVariantMap unchosen{{QStringLiteral("Name"), QStringLiteral("Unchosen")},
                                   {QStringLiteral("Schedule"), QVariantMap{{QStringLiteral("UseScheduled"), true},
                                                                            {QStringLiteral("ScheduleIntervalType"), qint64(2)},
                                                                            {QStringLiteral("WeekDay"), c.weekDays}}}};
        QVariantList entries{unchosen};
        if (c.listHoldsLocations)
            entries.prepend(listFile(false).value(QStringLiteral("Synchrons")).toList().first());
        // The list's layout is named, but not as a number.
        const QVariantMap syncs{{QStringLiteral("Preferences"), QVariantMap{{QStringLiteral("SynchronizePropertyScheme"), QStringLiteral("2")}}},
                                {QStringLiteral("Synchrons"), entries}};
        ASSERT_TRUE(platform::PropertyList::writeFile(files.syncs, syncs));
        ASSERT_TRUE(platform::PropertyList::writeFile(files.clones, listFile(true)));

        ASSERT_NO_FATAL_FAILURE(startAndQuit(files.home.path()));

        const QVariantList saved = files.projects(false);
        ASSERT_EQ(namesOf(saved).contains(QStringLiteral("Unchosen")), true) << testsupport::readFile(files.syncs).toStdString();
        const QVariantMap schedule = saved.value(namesOf(saved).indexOf(QStringLiteral("Unchosen"))).toMap().value(QStringLiteral("Schedule")).toMap();
        EXPECT_EQ(schedule.value(QStringLiteral("WeekDay")).toLongLong(), c.weekDays) << testsupport::readFile(files.syncs).toStdString();
        EXPECT_EQ(schedule.value(QStringLiteral("ScheduleIntervalType")).toLongLong(), 2);
        EXPECT_TRUE(schedule.value(QStringLiteral("UseScheduled")).toBool());
    }
}

// The backup list the same way: an entry no project can be read from goes back into the file after
// the projects that were read, and the log names it; projects that are no list keep the whole file,
// which goes aside before the quit writes the list.
TEST(MainProgramProjectLists, ABackupListKeepsWhatCannotBeReadOfIt)
{
    const auto goodProjects = [] {
        return QVariantList{QVariantMap{{QStringLiteral("Name"), QStringLiteral("Backup One")}},
                            QVariantMap{{QStringLiteral("Name"), QStringLiteral("Backup Two")}}};
    };
    const struct {
        const char* name;
        QVariant entry; // invalid: "Backups3" itself is no list
        const char* why;
    } kDamages[] = {
        {"no dictionary", QVariant(QStringLiteral("a project of another program")), "it is no dictionary"},
        {"no name", QVariant(QVariantMap{{QStringLiteral("ProjectUUID"), QStringLiteral("A-B-C")}}), "it has no name"},
        {"a name that is no text", QVariant(QVariantMap{{QStringLiteral("Name"), qint64(42)}}), "its name is no text"},
        {"projects that are no list", QVariant(), "its projects are no list"},
    };
    for (const auto& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        ListFiles files;
        const QString backups = files.workspace + QStringLiteral("/Backups/Projects.plist");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(backups).absolutePath()));
        QVariantList projects = goodProjects();
        if (damage.entry.isValid())
            projects.insert(1, damage.entry);
        const QVariant stored = damage.entry.isValid() ? QVariant(projects) : QVariant(QStringLiteral("no list"));
        ASSERT_TRUE(platform::PropertyList::writeFile(
            backups, QVariantMap{{QStringLiteral("Preferences"), QVariantMap{{QStringLiteral("SelectedBackup3Index"), qint64(0)}}},
                                 {QStringLiteral("Backups3"), stored}}));
        const QByteArray before = testsupport::readFile(backups);
        QVariantMap read;
        ASSERT_TRUE(platform::PropertyList::readDictionary(backups, &read));
        const QVariantList readProjects = read.value(QStringLiteral("Backups3")).toList();

        ASSERT_NO_FATAL_FAILURE(startAndQuit(files.home.path()));

        QVariantMap after;
        ASSERT_TRUE(platform::PropertyList::readDictionary(backups, &after));
        const QVariantList saved = after.value(QStringLiteral("Backups3")).toList();
        const QString log = files.sessionLog();
        if (damage.entry.isValid()) {
            ASSERT_EQ(saved.size(), 3);
            EXPECT_EQ(namesOf(saved.mid(0, 2)), namesOf(goodProjects()));
            EXPECT_EQ(saved.value(2), readProjects.value(1));
            const QString line = QStringLiteral("Entry 2 of the backup project list \"%1\" could not be read (%2)")
                                     .arg(backups, QLatin1String(damage.why));
            EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.toStdString();
        } else {
            EXPECT_TRUE(saved.isEmpty());
            const QStringList aside = QFileInfo(backups).dir().entryList({QStringLiteral("Projects unreadable *.plist")},
                                                                          QDir::Files);
            ASSERT_EQ(aside.size(), 1);
            EXPECT_EQ(testsupport::readFile(QFileInfo(backups).dir().filePath(aside.first())), before);
            EXPECT_TRUE(log.contains(QLatin1String(damage.why))) << log.toStdString();
        }
    }
}
