// The two project lists: new, duplicated, moved and deleted projects, the current project of each
// kind, and the list files written, read back, read by another reader and read in their older forms.
#include "SynchronTestSupport.h"

#include "CBFileNameCodec.h"
#include "IBackup3.h"

#include "platform/ProcessRunner.h"
#include "platform/PropertyList.h"

#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using synchrontest::SynchronFixture;

namespace {

// The names come in list order, so one comparison with a QStringList checks which projects a list
// holds, how many there are and how they are ordered.
QStringList namesOf(const ISynchronContainer& container, qint32 type)
{
    QStringList names;
    for (const auto& project : container.listByType(type))
        names << project->name();
    return names;
}

// Adds no state of its own. The tests call makeContainer() again to stand for the next program
// start: a later container knows of an earlier one just what save() put into the files, which is
// how the loading side is checked.
class SynchronContainerTest : public SynchronFixture {};

// With no list files a list is empty, which is a state of its own (NoFile) and not a failed load.
// Saving such lists must still give two complete files, with an empty project list and a selected
// index of -1.
TEST_F(SynchronContainerTest, WorkspaceWithoutListFilesGivesEmptyListsAndSavesEmptyFiles)
{
    ISynchronContainer& c = makeContainer();
    for (const qint32 type : {kSyncTypeSynchron, kSyncTypeClone}) {
        EXPECT_EQ(c.countOfSynchronsByType(type), 0);
        EXPECT_EQ(c.currentSynchronIndexByType(type), -1);
        EXPECT_EQ(c.loadStateByType(type), ISynchronContainer::LoadState::NoFile);
    }
    EXPECT_TRUE(c.defaultExcludesList().isEmpty());
    EXPECT_TRUE(c.defaultHiddensList().isEmpty());
    // The scheme a load found and the scheme a save writes are separate values: nothing was read,
    // so this one is 0, while both files saved below name scheme 2.
    EXPECT_EQ(syncPropertyScheme(), 0);

    ASSERT_TRUE(c.save());
    QVariantMap syncs;
    QVariantMap clones;
    ASSERT_TRUE(platform::PropertyList::readDictionary(syncsFile(), &syncs));
    ASSERT_TRUE(platform::PropertyList::readDictionary(clonesFile(), &clones));
    EXPECT_EQ(syncs.value("Synchrons").toList().size(), 0);
    EXPECT_EQ(clones.value("Clones").toList().size(), 0);
    // Expecting -1 also proves that the key was written, since an absent key would give 0 from
    // toLongLong(). The clone file spells its key "SelectedClonIndex", and a tidier spelling here
    // would miss the stored value.
    EXPECT_EQ(syncs.value("Preferences").toMap().value("SelectedSynchronIndex").toLongLong(), -1);
    EXPECT_EQ(clones.value("Preferences").toMap().value("SelectedClonIndex").toLongLong(), -1);
    EXPECT_EQ(syncs.value("Preferences").toMap().value("SynchronizePropertyScheme").toLongLong(), 2);
    EXPECT_EQ(clones.value("Preferences").toMap().value("SynchronizePropertyScheme").toLongLong(), 2);
}

// An empty name makes the container choose the default name of the kind, and a given name is taken
// as it is. A new project becomes the current one of its own kind and leaves the current project
// of the other kind alone.
TEST_F(SynchronContainerTest, NewProjectsOfEachKindBecomeCurrentWithoutOptions)
{
    ISynchronContainer& c = makeContainer();
    ISynchron* sync = c.createNewSynchronType(QString(), kSyncTypeSynchron);
    ISynchron* clone = c.createNewSynchronType(QString(), kSyncTypeClone);
    ISynchron* named = c.createNewSynchronType(QStringLiteral("Photos"), kSyncTypeSynchron);
    ASSERT_TRUE(sync && clone && named);
    EXPECT_EQ(sync->name(), QStringLiteral("New synchronize project"));
    EXPECT_EQ(clone->name(), QStringLiteral("New cloning project"));
    EXPECT_EQ(clone->synchronType(), kSyncTypeClone);
    EXPECT_EQ(clone->card()->type(), 0);
    EXPECT_EQ(sync->card()->type(), 1);
    for (ISynchron* p : {sync, clone, named}) {
        EXPECT_FALSE(p->isOptionDelete());
        EXPECT_FALSE(p->isOptionConsiderModDate());
        EXPECT_EQ(p->getScheduleTimeInterval(), 240);
    }
    EXPECT_EQ(c.currentSynchronByType(kSyncTypeSynchron), named);
    EXPECT_EQ(c.currentSynchronByType(kSyncTypeClone), clone);
    // The selected mark moves with the current project: "sync" was current until "named" was
    // created after it in the same list, and then lost its mark.
    EXPECT_TRUE(named->selectedMark());
    EXPECT_FALSE(sync->selectedMark());
    EXPECT_TRUE(c.isCurrentNewSynchron(kSyncTypeSynchron));
    // One notification per created project, with the same value 3 for either kind.
    EXPECT_EQ(pane.listChanged, (QList<int>{3, 3, 3}));
    // Positions count within one kind. "named" was the third project created, but the clone
    // between the two synchronisations is in the other list, so its index is 1 and not 2.
    EXPECT_EQ(c.indexByTypeOfSynchron(named), 1);
    ISynchron stray;
    // A project that was never put into a list has no position, and the answer is the constant
    // kNotFound.
    EXPECT_EQ(c.indexByTypeOfSynchron(&stray), ISynchronContainer::kNotFound);
}

// The copy name is the old name with "-copy", then with "-copy1", "-copy2" and so on until one is
// free. Here "Home-copy" and "Home-copy1" are taken in the synchronisation list, and "Home-copy2"
// exists just among the clones, so the copy gets it.
TEST_F(SynchronContainerTest, DuplicatesTakeTheNextFreeCopyNameOfTheirKind)
{
    ISynchronContainer& c = makeContainer();
    ISynchron* home = c.createNewSynchronType(QStringLiteral("Home"), kSyncTypeSynchron);
    c.createNewSynchronType(QStringLiteral("Home-copy"), kSyncTypeSynchron);
    c.createNewSynchronType(QStringLiteral("Home-copy1"), kSyncTypeSynchron);
    // A clone of that name does not count: names are unique per kind.
    c.createNewSynchronType(QStringLiteral("Home-copy2"), kSyncTypeClone);

    home->setScheduled(true);
    home->setScheduleIntervalType(1);
    home->setScheduleTimeHHMM(7, 45);
    home->setScheduleWeekDay(5);
    home->setDirection(kSyncDirectionBoth);
    // Set after the direction on purpose: going both ways forces option values of its own, and a
    // direction set later could replace the one chosen here.
    home->setOptionDelete(true);
    home->setExcludePathList({QStringLiteral("a/b")});
    home->setExcludeInvisible(true);
    home->setExcludePattern(QStringLiteral("*.tmp"));
    home->setProcessOnMount(true);
    home->setUseAdminPrivileges(false);
    home->setFirstLocation(locationAt(QStringLiteral("/tmp")));
    home->setColor(QColor(10, 20, 30));

    ISynchron* copy = home->duplicateProject();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name(), QStringLiteral("Home-copy2"));
    EXPECT_EQ(c.currentSynchronByType(kSyncTypeSynchron), copy);
    // The copy takes over when and how often to run, but not the switch that turns the schedule
    // on. Starting on mount is dropped in the same way further down, so a fresh copy does not
    // begin to run beside its original.
    EXPECT_FALSE(copy->isScheduled());
    EXPECT_EQ(copy->getScheduleIntervalType(), 1);
    EXPECT_EQ(copy->getScheduleTimeHH(), 7);
    EXPECT_EQ(copy->getScheduleTimeMM(), 45);
    EXPECT_EQ(copy->getScheduleWeekDay(), 5);
    EXPECT_EQ(copy->direction(), kSyncDirectionBoth);
    // This project's options win over what both ways forces.
    EXPECT_TRUE(copy->isOptionDelete());
    // This option was not set on the original above, and a new project has it off, so the true
    // value comes from the direction both ways.
    EXPECT_TRUE(copy->isOptionConsiderModDate());
    EXPECT_EQ(copy->excludePathList(), QStringList{QStringLiteral("a/b")});
    EXPECT_TRUE(copy->isExcludeInvisible());
    EXPECT_EQ(copy->getExcludePattern(), QStringLiteral("*.tmp"));
    EXPECT_FALSE(copy->isProcessOnMount());
    EXPECT_FALSE(copy->isUseAdminPrivilegesForPass(-1));
    EXPECT_EQ(copy->getColor(), QColor(10, 20, 30));
    ASSERT_TRUE(copy->firstLocation());
    // The copy must hold a location object of its own with the same folder. If both projects
    // shared one object, a change to the side of one would show up in the other.
    EXPECT_NE(copy->firstLocation(), home->firstLocation());
    EXPECT_EQ(copy->firstFolder(), QStringLiteral("/tmp"));

    // A clone's copy runs with administrator rights.
    ICommon::setCurrentFunctionKit(3);
    // The current clone is "Home-copy2", the last one created of its kind. Its copy is named
    // "Home-copy2-copy": the suffix goes behind the whole name, and a number already at its end is
    // not counted on.
    ISynchron* clone = c.currentSynchronByType(kSyncTypeClone);
    clone->setUseAdminPrivileges(false);
    ISynchron* cloneCopy = clone->duplicateProject();
    ASSERT_TRUE(cloneCopy);
    EXPECT_EQ(cloneCopy->name(), QStringLiteral("Home-copy2-copy"));
    EXPECT_EQ(cloneCopy->synchronType(), kSyncTypeClone);
    EXPECT_TRUE(cloneCopy->storedUseAdminPrivileges());
}

// The rows run one after another on the same container, so each starts from the order the row
// before it left. A new row must go where its starting order fits, and a changed row can break
// those below it.
TEST_F(SynchronContainerTest, MovingAndDeletingKeepTheCurrentIndexWhereTheTableSays)
{
    ISynchronContainer& c = makeContainer();
    for (const char* name : {"A", "B", "C"})
        c.createNewSynchronType(QString::fromLatin1(name), kSyncTypeSynchron);

    // One move and what must hold after it. "to" is a gap counted before the project is taken out,
    // so it runs from 0 to the number of projects: with three projects, 3 means behind the last
    // one.
    struct Move {
        qint64 from, to;
        bool ok;
        QStringList order;
        qint64 current;
    };
    // A successful move makes the moved project current. At first C is current at index 2; moving
    // A from 0 to 3 gives B, C, A with index 2, which is now A. Moving 1 to 1 changes no order but
    // still makes index 1 current. The refused rows leave both the order and that index 1 as they
    // were.
    const Move moves[] = {
        {0, 3, true, {"B", "C", "A"}, 2},
        {2, 0, true, {"A", "B", "C"}, 0},
        {1, 1, true, {"A", "B", "C"}, 1},
        {0, 4, false, {"A", "B", "C"}, 1},
        {-1, 0, false, {"A", "B", "C"}, 1},
        {3, 0, false, {"A", "B", "C"}, 1},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(QStringLiteral("%1 -> %2").arg(m.from).arg(m.to).toStdString());
        EXPECT_EQ(c.moveSynchronFromToByType(m.from, m.to, kSyncTypeSynchron), m.ok);
        EXPECT_EQ(namesOf(c, kSyncTypeSynchron), m.order);
        EXPECT_EQ(c.currentSynchronIndexByType(kSyncTypeSynchron), m.current);
    }

    // Deleting the last of three: the current index moves to 1; the middle one: stays on the follower.
    ASSERT_TRUE(c.setCurrentSynchronByIndexType(2, kSyncTypeSynchron));
    EXPECT_TRUE(c.deleteCurrentSynchronByType(kSyncTypeSynchron));
    EXPECT_EQ(namesOf(c, kSyncTypeSynchron), (QStringList{"A", "B"}));
    EXPECT_EQ(c.currentSynchronIndexByType(kSyncTypeSynchron), 1);
    // Deleting at index 0 of A, B keeps the index at 0, where B has moved up. Deleting B as well
    // empties the list, and the index becomes -1.
    ASSERT_TRUE(c.setCurrentSynchronByIndexType(0, kSyncTypeSynchron));
    EXPECT_TRUE(c.deleteCurrentSynchronByType(kSyncTypeSynchron));
    EXPECT_EQ(c.currentSynchronByType(kSyncTypeSynchron)->name(), QStringLiteral("B"));
    EXPECT_TRUE(c.deleteCurrentSynchronByType(kSyncTypeSynchron));
    EXPECT_EQ(c.currentSynchronIndexByType(kSyncTypeSynchron), -1);
    // On an empty list both deleting and selecting are refused with false, and neither finds a
    // project to act on.
    EXPECT_FALSE(c.deleteCurrentSynchronByType(kSyncTypeSynchron));
    EXPECT_FALSE(c.setCurrentSynchronByIndexType(0, kSyncTypeSynchron));
}

// A project with every stored field away from its default.
void fillProject(ISynchron& p, const QString& name, qint32 type, const QString& dataMount)
{
    // A stored field added to the project belongs here too, with a value that differs from its
    // default. Left at the default, a field lost on saving or loading would look the same as one
    // that came back.
    p.setName(name);
    p.setSynchronType(type);
    p.setFirstLocation(synchrontest::folderLocation(dataMount + QStringLiteral("/left")));
    p.setSecondLocation(synchrontest::folderLocation(dataMount + QStringLiteral("/right")));
    p.setDirection(kSyncDirectionSecondToFirst);
    p.setOptionDelete(true);
    p.setOptionConsiderModDate(true);
    p.setColor(QColor::fromRgbF(0.25f, 0.5f, 0.75f, 1.0f));
    // Both dates are given in UTC, so the stored text does not depend on the time zone of the
    // machine. The test with the other reader compares this date as text.
    p.setLastSyncDate(QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC));
    p.setNextProcessDate(QDateTime(QDate(2024, 3, 2), QTime(18, 30), Qt::UTC));
    p.setExcludeAliases(true);
    p.setExcludeByPattern(true);
    p.setExcludePattern(QStringLiteral("*.o"));
    p.setExtendedAttrsProcessType(2);
    p.setScheduled(true);
    p.setScheduleIntervalType(4);
    p.setScheduleTimeHHMM(6, 5);
    p.setScheduleTimeInterval(90);
    // The week days are a mask: 0x41 is 65, bits 0 and 6, so two days are chosen. Two bits also
    // show whether a reader wrongly took the number for a single day.
    p.setScheduleWeekDay(0x41);
    p.setScheduleMonthDay(28);
    p.setLastProcessFailed(true);
    p.setUseAdminPrivileges(false);
    p.setProcessOnMount(true);
    p.setUSBAutomountForProcess(true);
    p.setStartCloningWarnDialog(false);
    // Brackets would be a character set in a file pattern. As a stored path they must come back
    // exactly as they are.
    p.setExcludePathList({QStringLiteral("x[1]"), QStringLiteral("Photos/2019")});
    p.snapshots().insert(QStringLiteral("snap"), QStringLiteral("2024"));
    p.setScheduleProcessStartIfLate(false);
    p.setNeedProcessComment(true);
}

// Compares the dictionaries of the projects before the save with those after a load, so a stored
// field that changes on the way shows up without a check of its own. The few direct checks at the
// end cover what the loaded objects make of the stored values.
TEST_F(SynchronContainerTest, SavedListsLoadBackIntoEqualDictionaries)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // Makes the temporary folder a known volume with a fixed identifier. A saved location names
    // its volume by that identifier, so the second container can find the same folders again.
    addVolume(QStringLiteral("Data"), data.path(), QStringLiteral("DATA-UUID"));

    ISynchronContainer& c = makeContainer();
    fillProject(*c.createNewSynchronType(QStringLiteral("Left"), kSyncTypeSynchron), QStringLiteral("Left"),
                kSyncTypeSynchron, data.path());
    c.createNewSynchronType(QStringLiteral("Plain"), kSyncTypeSynchron);
    fillProject(*c.createNewSynchronType(QStringLiteral("Disk"), kSyncTypeClone), QStringLiteral("Disk"),
                kSyncTypeClone, data.path());
    // "Disk" is the current clone because it was just created. The setting reaches its locations,
    // which is why isAutomount() is asked of the first location after the load.
    c.currentSynchronByType(kSyncTypeClone)->setFullAutomount(true);
    // Creating "Plain" had made index 1 current. Going back to 0 makes the saved index differ from
    // that of the last project, so a load that simply took the last one would fail below.
    ASSERT_TRUE(c.setCurrentSynchronByIndexType(0, kSyncTypeSynchron));

    // Indexed directly by the kind, which works because the two kinds have the values 0 and 1. A
    // further kind would need a larger array.
    QList<QVariantMap> before[2];
    for (const qint32 type : {kSyncTypeSynchron, kSyncTypeClone})
        for (const auto& project : c.listByType(type)) {
            QVariantMap dict;
            project->saveToDict(dict);
            before[type] << dict;
        }
    ASSERT_TRUE(c.save());

    ISynchronContainer& loaded = makeContainer();
    EXPECT_EQ(syncPropertyScheme(), 2);
    for (const qint32 type : {kSyncTypeSynchron, kSyncTypeClone}) {
        QList<QVariantMap> after;
        for (const auto& project : loaded.listByType(type)) {
            QVariantMap dict;
            project->saveToDict(dict);
            after << dict;
        }
        EXPECT_EQ(after, before[type]) << "kind " << type;
    }
    // The index read from the file, as opposed to the current index, which is set from it in a
    // later step by initFirstSynchron().
    EXPECT_EQ(loaded.initSynchronIndexByType(kSyncTypeSynchron), 0);
    EXPECT_EQ(loaded.initSynchronIndexByType(kSyncTypeClone), 0);
    const ISynchron* disk = loaded.synchronByIndexType(0, kSyncTypeClone);
    ASSERT_TRUE(disk && disk->firstLocation());
    EXPECT_TRUE(disk->firstLocation()->isAutomount());
    EXPECT_EQ(disk->firstFolder(), data.path() + QStringLiteral("/left"));
    EXPECT_EQ(disk->getColor(), QColor::fromRgbF(0.25f, 0.5f, 0.75f, 1.0f));
}

// An unchecked entry whose name is not UTF-8 still names that very file after a save and a start, so
// that the run goes on leaving it out; entries of plain names stay texts in the file.
TEST_F(SynchronContainerTest, AnExcludedNameThatIsNotUtf8SurvivesASaveAndAStart)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    addVolume(QStringLiteral("Data"), data.path(), QStringLiteral("DATA-UUID"));
    // The byte 0xE9 opens a sequence of three bytes in UTF-8, and the dot after it cannot continue
    // one, so the name is not valid UTF-8. fileNameFromBytes() puts it into a QString from which
    // the same byte can be had back.
    const QString latin = data.path() + QStringLiteral("/left/") + fileNameFromBytes(QByteArray("caf\xe9.txt"));
    const QString plain = data.path() + QStringLiteral("/left/plain.txt");

    ISynchronContainer& c = makeContainer();
    for (const qint32 type : {kSyncTypeSynchron, kSyncTypeClone}) {
        ISynchron* project = c.createNewSynchronType(QStringLiteral("P"), type);
        fillProject(*project, QStringLiteral("P"), type, data.path());
        // Must come after fillProject(), which sets an exclude list of its own and would replace
        // this one.
        project->setExcludePathList({latin, plain});
    }
    ASSERT_TRUE(c.save());

    ISynchronContainer& loaded = makeContainer();
    for (const qint32 type : {kSyncTypeSynchron, kSyncTypeClone}) {
        const ISynchron* project = loaded.synchronByIndexType(0, type);
        ASSERT_TRUE(project) << "kind " << type;
        const QStringList paths = project->excludePathList();
        ASSERT_EQ(paths.size(), 2) << "kind " << type;
        // Compared as bytes, since the question is whether the path still names the same file on
        // disk. A replacement character put in for the odd byte would change the bytes and fail
        // here.
        EXPECT_EQ(fileNameToBytes(paths.at(0)), QFile::encodeName(data.path()) + "/left/caf\xe9.txt");
        EXPECT_EQ(paths.at(1), plain);
    }
}

// Reads the files with Python's plistlib, so a mistake that our writer and our reader share cannot
// hide. The name holds letters outside ASCII and the characters & < >, which have to be escaped in
// XML.
TEST_F(SynchronContainerTest, AnotherReaderReadsOurListFiles)
{
    ISynchronContainer& c = makeContainer();
    fillProject(*c.createNewSynchronType(QStringLiteral("Ünïcode & <xml>"), kSyncTypeSynchron),
                QStringLiteral("Ünïcode & <xml>"), kSyncTypeSynchron, QDir::tempPath() + QStringLiteral("/mv-reader"));
    c.createNewSynchronType(QStringLiteral("Disk"), kSyncTypeClone);
    ASSERT_TRUE(c.save());

    // Fields read with p['...'] are required: if one is absent the script ends with an error and
    // the run counts as failed. Those read with get() may be absent, as a plain project need not
    // have them. One script serves both files by trying the list key of either.
    const QString script = QStringLiteral(
        "import json, plistlib, sys\n"
        "out = {}\n"
        "for key, path in (('syncs', sys.argv[1]), ('clones', sys.argv[2])):\n"
        "    with open(path, 'rb') as f:\n"
        "        d = plistlib.load(f)\n"
        "    items = d.get('Synchrons', d.get('Clones'))\n"
        "    out[key] = {'names': [p['Name'] for p in items], 'scheme': d['Preferences']['SynchronizePropertyScheme'],\n"
        "                'types': [p['SynchronizeType'] for p in items],\n"
        "                'dates': [str(p.get('LastDate')) for p in items],\n"
        "                'colors': [len(p.get('Color', b'')) for p in items],\n"
        "                'weekdays': [p['Schedule']['WeekDay'] for p in items],\n"
        "                'excludes': [p.get('ExcludePathList', []) for p in items]}\n"
        "print(json.dumps(out))\n");
    // With -c, Python puts "-c" itself into sys.argv[0], so the two files are argv[1] and argv[2],
    // in the order in which the script reads them.
    platform::ProcessRequest procRequest(QStringLiteral("python3"), {QStringLiteral("-c"), script, syncsFile(), clonesFile()});
    const platform::RunResult run = platform::ProcessRunner::run(procRequest, 60000);
    ASSERT_TRUE(run.success()) << run.startError.toStdString() << run.err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(run.out).object();
    const QJsonObject syncs = json.value("syncs").toObject();
    EXPECT_EQ(syncs.value("names").toVariant().toStringList(), QStringList{QStringLiteral("Ünïcode & <xml>")});
    EXPECT_EQ(syncs.value("scheme").toInt(), 2);
    EXPECT_EQ(syncs.value("types").toVariant().toList(), QVariantList{0});
    // plistlib gives a date without a zone and str() prints it plainly, so the text is the UTC
    // time that fillProject() set.
    EXPECT_EQ(syncs.value("dates").toVariant().toStringList(), QStringList{QStringLiteral("2024-03-01 10:00:00")});
    EXPECT_EQ(syncs.value("colors").toVariant().toList(), QVariantList{12});
    EXPECT_EQ(syncs.value("weekdays").toVariant().toList(), QVariantList{0x41});
    // The array has one entry per project, and each entry is that project's list of paths, so the
    // first entry belongs to the one synchronisation.
    EXPECT_EQ(syncs.value("excludes").toArray().at(0).toVariant().toStringList(),
              (QStringList{QStringLiteral("x[1]"), QStringLiteral("Photos/2019")}));
    const QJsonObject clones = json.value("clones").toObject();
    EXPECT_EQ(clones.value("names").toVariant().toStringList(), QStringList{QStringLiteral("Disk")});
    EXPECT_EQ(clones.value("types").toVariant().toList(), QVariantList{1});
    // This test uses a fixed folder below the system's temporary path and no QTemporaryDir, so
    // nothing else would remove it at the end.
    QDir(QDir::tempPath() + QStringLiteral("/mv-reader")).removeRecursively();
}

// A name equal to the default one is no reason to leave a project out on loading. Both projects
// are created with an empty name and so carry exactly those default names.
TEST_F(SynchronContainerTest, ProjectsWithTheNamesOfNewProjectsAreKept)
{
    ISynchronContainer& c = makeContainer();
    c.createNewSynchronType(QString(), kSyncTypeSynchron);
    c.createNewSynchronType(QString(), kSyncTypeClone);
    ASSERT_TRUE(c.save());
    ISynchronContainer& loaded = makeContainer();
    EXPECT_EQ(namesOf(loaded, kSyncTypeSynchron), QStringList{QStringLiteral("New synchronize project")});
    EXPECT_EQ(namesOf(loaded, kSyncTypeClone), QStringList{QStringLiteral("New cloning project")});
}

// The two files are written independently: when one fails, save() returns false and reports the
// file by its path, yet the other must be complete on disk.
TEST_F(SynchronContainerTest, AFailedWriteIsReportedAndTheOtherListIsStillWritten)
{
    ISynchronContainer& c = makeContainer();
    c.createNewSynchronType(QStringLiteral("A"), kSyncTypeSynchron);
    c.createNewSynchronType(QStringLiteral("B"), kSyncTypeClone);
    // A folder where the list file belongs: the rename onto it fails.
    ASSERT_TRUE(QDir().mkpath(syncsFile()));
    // Drops what was reported up to here, so that the first message below belongs to the save.
    routed.clear();
    EXPECT_FALSE(c.save());
    ASSERT_FALSE(routedTexts().isEmpty());
    EXPECT_TRUE(routedTexts().first().startsWith(QStringLiteral("The synchronization project list \"") + syncsFile()))
        << routedTexts().first().toStdString();
    // The folder in the way is not removed or replaced to make room for the file.
    EXPECT_TRUE(QFileInfo(syncsFile()).isDir());
    QVariantMap clones;
    EXPECT_TRUE(platform::PropertyList::readDictionary(clonesFile(), &clones));
    // Nothing of ours is left beside the list files.
    EXPECT_EQ(QDir(workspace() + QStringLiteral("/Syncs")).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

// A list file whose projects are stored as anything but a list is not read in part: it is kept as it
// is and moved aside at the first save, and the other list loads as ever.
TEST_F(SynchronContainerTest, AListFileWhoseProjectsAreNoListIsKept)
{
    // The damage goes to each kind in turn, while the other kind shows that its own list is not
    // affected.
    for (const qint32 type : {kSyncTypeSynchron, kSyncTypeClone}) {
        SCOPED_TRACE(type);
        const qint32 other = type == kSyncTypeClone ? kSyncTypeSynchron : kSyncTypeClone;
        const QString file = type == kSyncTypeClone ? clonesFile() : syncsFile();
        {
            ISynchronContainer& c = makeContainer();
            c.createNewSynchronType(QStringLiteral("A"), type);
            c.createNewSynchronType(QStringLiteral("B"), other);
            ASSERT_TRUE(c.save());
        }
        // This is a valid property list in which the project key holds a text. It gets past the
        // parser, so the refusal must come from the check of the content.
        const QVariantMap damaged{{QLatin1String(type == kSyncTypeClone ? cnsSynClones : cnsSynSynchrons),
                                   QStringLiteral("not a list")}};
        ASSERT_TRUE(platform::PropertyList::writeFile(file, damaged));
        // Read back after writing, as the exact bytes the file must still have once it is moved
        // aside.
        const QByteArray bytes = testsupport::readFile(file);
        routed.clear();
        ISynchronContainer& c = makeContainer();
        EXPECT_EQ(c.loadStateByType(type), ISynchronContainer::LoadState::UnreadableKept);
        EXPECT_EQ(c.countOfSynchronsByType(type), 0);
        EXPECT_EQ(namesOf(c, other), QStringList{QStringLiteral("B")});
        EXPECT_FALSE(routedTexts().isEmpty());
        ASSERT_TRUE(c.save());
        const QStringList aside =
            QFileInfo(file).dir().entryList({QStringLiteral("Projects unreadable *.plist")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(testsupport::readFile(QFileInfo(file).dir().filePath(aside.first())), bytes);
        // Both folders go before the next round. Files moved aside have the same name pattern for
        // either kind, and the next round must start without lists for its count of exactly one to
        // hold.
        QFileInfo(syncsFile()).dir().removeRecursively();
        QFileInfo(clonesFile()).dir().removeRecursively();
    }
}

// Follows a broken file through its steps: loading reports it and leaves its bytes alone, the
// first save moves it aside under a new name and writes the new list, and the next start reads
// just that new list.
TEST_F(SynchronContainerTest, AnUnreadableListFileIsKeptAndMovedAsideBeforeTheFirstSave)
{
    ASSERT_TRUE(testsupport::writeFile(syncsFile(), "not a property list"));
    ISynchronContainer& c = makeContainer();
    EXPECT_EQ(c.loadStateByType(kSyncTypeSynchron), ISynchronContainer::LoadState::UnreadableKept);
    EXPECT_EQ(testsupport::readFile(syncsFile()), QByteArray("not a property list"));
    ASSERT_FALSE(routedTexts().isEmpty());
    c.createNewSynchronType(QStringLiteral("A"), kSyncTypeSynchron);
    ASSERT_TRUE(c.save());
    const QStringList aside = QDir(workspace() + QStringLiteral("/Syncs"))
                                  .entryList({QStringLiteral("Projects unreadable *.plist")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(testsupport::readFile(workspace() + QStringLiteral("/Syncs/") + aside.first()),
              QByteArray("not a property list"));
    EXPECT_EQ(namesOf(makeContainer(), kSyncTypeSynchron), QStringList{QStringLiteral("A")});
}

// The clone list is read in its own layout: a synchronisation list that names another one, or
// that cannot be read at all, changes nothing of it; one that names none is read as this system
// writes it.
TEST_F(SynchronContainerTest, TheCloneListIsReadInItsOwnLayout)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    addVolume(QStringLiteral("Data"), data.path(), QStringLiteral("DATA-UUID"));
    {
        ISynchronContainer& c = makeContainer();
        fillProject(*c.createNewSynchronType(QStringLiteral("Disk"), kSyncTypeClone), QStringLiteral("Disk"),
                    kSyncTypeClone, data.path());
        ASSERT_TRUE(c.save());
    }
    const QByteArray clones = testsupport::readFile(clonesFile());
    QVariantMap withoutScheme;
    ASSERT_TRUE(platform::PropertyList::readDictionary(clonesFile(), &withoutScheme));
    // Replaces the whole preferences dictionary with one that holds the index alone, which takes
    // the scheme out while the projects stay as saved.
    withoutScheme.insert(QStringLiteral("Preferences"), QVariantMap{{QStringLiteral("SelectedClonIndex"), qint64(0)}});
    // The placeholder for the data folder is left in this text, since nothing but the scheme of
    // this list matters here.
    const QByteArray older = testsupport::readFile(testsupport::fixturePath(QStringLiteral("synchron/older-scheme0-Syncs.plist")));
    const struct {
        const char* name;
        QByteArray syncs;
        bool cloneScheme;
    } cases[] = {
        {"an unreadable synchronisation list", "not a property list", true},
        {"a synchronisation list of the first layout", older, true},
        {"a clone list that names no layout", older, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The scheme is kept outside the container and outlives it, so a value left by an earlier
        // load could decide the result. Each case therefore starts from 0.
        setSyncPropertyScheme(0);
        ASSERT_TRUE(testsupport::writeFile(syncsFile(), c.syncs));
        if (c.cloneScheme)
            ASSERT_TRUE(testsupport::writeFile(clonesFile(), clones));
        else
            ASSERT_TRUE(platform::PropertyList::writeFile(clonesFile(), withoutScheme));
        ISynchronContainer& loaded = makeContainer();
        ASSERT_EQ(namesOf(loaded, kSyncTypeClone), QStringList{QStringLiteral("Disk")});
        const ISynchron* disk = loaded.synchronByIndexType(0, kSyncTypeClone);
        EXPECT_EQ(disk->synchronType(), kSyncTypeClone);
        EXPECT_EQ(disk->firstFolder(), data.path() + QStringLiteral("/left"));
        EXPECT_FALSE(disk->secondFolder().isEmpty());
        // Shows which layout was used: in the older ones a single day number is turned into a
        // mask, so 0x41 comes back unchanged just when it was read as a mask already.
        EXPECT_EQ(disk->getScheduleWeekDay(), 0x41);
        // The synchronisation list's own layout is what the others read afterwards.
        EXPECT_EQ(syncPropertyScheme(), 0);
    }
}

// In this scheme a side is stored as a plain folder path and the week day as a single number. Both
// are turned into today's form on loading, and the kind is taken from the file the project stands
// in.
TEST_F(SynchronContainerTest, OlderListOfTheFirstSchemeLoadsFromFolderPaths)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(QDir().mkpath(data.path() + QStringLiteral("/Pictures")));
    QByteArray text = testsupport::readFile(testsupport::fixturePath(QStringLiteral("synchron/older-scheme0-Syncs.plist")));
    ASSERT_FALSE(text.isEmpty());
    // The fixture has a placeholder where the folder belongs, as the temporary path is known just
    // at run time. It is replaced as bytes in the encoding of file names, before the text is
    // parsed.
    text.replace("@DATA@", QFile::encodeName(data.path()));
    ASSERT_TRUE(testsupport::writeFile(syncsFile(), text));

    ISynchronContainer& c = makeContainer();
    EXPECT_EQ(syncPropertyScheme(), 0);
    // The stored kind 1 is ignored in this scheme; a dictionary without a name and a text are skipped.
    ASSERT_EQ(namesOf(c, kSyncTypeSynchron), (QStringList{QStringLiteral("Pictures"), QStringLiteral("Sunday")}));
    EXPECT_EQ(c.countOfSynchronsByType(kSyncTypeClone), 0);
    const ISynchron* pictures = c.synchronByIndexType(0, kSyncTypeSynchron);
    EXPECT_EQ(pictures->firstFolder(), data.path() + QStringLiteral("/Pictures"));
    EXPECT_EQ(pictures->secondFolder(), QStringLiteral("/tmp"));
    // A single day becomes one bit of the mask: day 7 gives bit 6, which is 64.
    EXPECT_EQ(pictures->getScheduleWeekDay(), 64);
    EXPECT_EQ(pictures->card()->type(), 1);
    // A colour the older system archived is read; one that does not decode leaves the default grey.
    EXPECT_EQ(pictures->getColor(), QColor::fromRgbF(1.0f, 0.5f, 0.0f, 1.0f));
    const ISynchron* sunday = c.synchronByIndexType(1, kSyncTypeSynchron);
    // Archived colour data that cannot be decoded costs the project just its colour, and the rest
    // of the entry still loads.
    EXPECT_EQ(sunday->getColor(), IBackup3::defaultColor());
    EXPECT_EQ(sunday->getScheduleWeekDay(), 64);
    // Written back in our own form.
    QVariantMap stored;
    // The colour was read from the older archive, but saveToDict() must write the form that
    // colorFromData() reads, with the same value.
    pictures->saveToDict(stored);
    EXPECT_EQ(IBackup3::colorFromData(stored.value("Color").toByteArray()), QColor::fromRgbF(1.0f, 0.5f, 0.0f, 1.0f));
    // No "SelectedSynchronIndex": the last project becomes current.
    c.initFirstSynchron();
    EXPECT_EQ(c.currentSynchronIndexByType(kSyncTypeSynchron), 1);
}

// In a list whose scheme cannot be read, each entry is read in the layout it shows: folder paths
// as the oldest lists kept them, location dictionaries as this system writes them.
TEST_F(SynchronContainerTest, AListWithoutAReadableSchemeReadsEachEntryInItsOwnLayout)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    addVolume(QStringLiteral("Data"), data.path(), QStringLiteral("DATA-UUID"));
    ASSERT_TRUE(QDir().mkpath(data.path() + QStringLiteral("/Pictures")));
    QByteArray text = testsupport::readFile(testsupport::fixturePath(QStringLiteral("synchron/older-scheme0-Syncs.plist")));
    text.replace("@DATA@", QFile::encodeName(data.path()));
    ASSERT_TRUE(testsupport::writeFile(syncsFile(), text));
    QVariantMap file;
    ASSERT_TRUE(platform::PropertyList::readDictionary(syncsFile(), &file));
    // The scheme is stored in the preferences, so without them the list still parses but no longer
    // says which layout it has.
    file.remove(QStringLiteral("Preferences"));
    QVariantList entries = file.value(QStringLiteral("Synchrons")).toList();
    {
        // This container serves to produce one entry as saveToDict() writes it today. It is not
        // saved, so the list file on disk is not changed by it.
        ISynchronContainer& c = makeContainer();
        ISynchron* ours = c.createNewSynchronType(QStringLiteral("Ours"), kSyncTypeSynchron);
        ours->setFirstLocation(synchrontest::folderLocation(data.path() + QStringLiteral("/left")));
        ours->setSecondLocation(synchrontest::folderLocation(data.path() + QStringLiteral("/right")));
        QVariantMap dict;
        ours->saveToDict(dict);
        entries << dict;
    }
    file.insert(QStringLiteral("Synchrons"), entries);
    ASSERT_TRUE(platform::PropertyList::writeFile(syncsFile(), file));

    routed.clear();
    ISynchronContainer& c = makeContainer();
    // Unlike UnreadableKept, this state means that the projects were loaded and can be used,
    // though something in the file was not as it should be.
    EXPECT_EQ(c.loadStateByType(kSyncTypeSynchron), ISynchronContainer::LoadState::LoadedDamaged);
    ASSERT_EQ(namesOf(c, kSyncTypeSynchron),
              (QStringList{QStringLiteral("Pictures"), QStringLiteral("Sunday"), QStringLiteral("Ours")}));
    const ISynchron* pictures = c.synchronByIndexType(0, kSyncTypeSynchron);
    EXPECT_EQ(pictures->firstFolder(), data.path() + QStringLiteral("/Pictures"));
    EXPECT_EQ(pictures->secondFolder(), QStringLiteral("/tmp"));
    const ISynchron* ours = c.synchronByIndexType(2, kSyncTypeSynchron);
    EXPECT_EQ(ours->firstFolder(), data.path() + QStringLiteral("/left"));
    EXPECT_EQ(ours->secondFolder(), data.path() + QStringLiteral("/right"));
    EXPECT_FALSE(routedTexts().filter(QStringLiteral("could not be read")).isEmpty());

    // The schedules: the entry with folders is of the oldest layout (its single day becomes a mask),
    // the one without sides shows no layout and keeps its stored number, ours keeps its mask.
    EXPECT_EQ(pictures->getScheduleWeekDay(), 64);
    const ISynchron* sunday = c.synchronByIndexType(1, kSyncTypeSynchron);
    // Both older entries store day 7. "Pictures" has folder paths that show the oldest layout, so
    // 7 becomes bit 6, which is 64. "Sunday" shows no layout, so the number stays 7 and is not
    // changed on a guess.
    EXPECT_EQ(sunday->getScheduleWeekDay(), 7);
    // No week day was set on this project, so 31 is what a new one starts with: the five lowest
    // bits of the mask.
    EXPECT_EQ(ours->getScheduleWeekDay(), 31);
    ASSERT_TRUE(c.save());
    QVariantMap saved;
    ASSERT_TRUE(platform::PropertyList::readDictionary(syncsFile(), &saved));
    QList<qint64> weekDays;
    for (const QVariant& entry : saved.value(QStringLiteral("Synchrons")).toList())
        weekDays << entry.toMap().value(QStringLiteral("Schedule")).toMap().value(QStringLiteral("WeekDay")).toLongLong();
    // Saving writes the numbers as the projects hold them, without turning them into masks a
    // second time: 64 stays 64 and 7 stays 7.
    EXPECT_EQ(weekDays.mid(0, 3), (QList<qint64>{64, 7, 31}));
}

// A field kept as it was stored goes back only while nothing replaced the project's own value: a
// side chosen since, or a kind, is written instead.
TEST_F(SynchronContainerTest, AKeptFieldGivesWayToAValueSetSinceTheLoad)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    addVolume(QStringLiteral("Data"), data.path(), QStringLiteral("DATA-UUID"));
    // Three fields hold a text where scheme 2, named in the list below, stores something else. The
    // name is sound, so the project itself still loads.
    const QVariantMap entry{{QStringLiteral("Name"), QStringLiteral("Odd")},
                            {QStringLiteral("FirstLocation"), QStringLiteral("/media/disk")},
                            {QStringLiteral("SecondLocation"), QStringLiteral("/media/other")},
                            {QStringLiteral("Options"), QStringLiteral("all")}};
    const QVariantMap list{
        {QStringLiteral("Preferences"), QVariantMap{{QStringLiteral("SynchronizePropertyScheme"), qint64(2)}}},
        {QStringLiteral("Synchrons"), QVariantList{entry}}};
    // Nothing has been saved in this workspace so far, so the folder of the list file is made
    // first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(syncsFile()).path()));
    ASSERT_TRUE(platform::PropertyList::writeFile(syncsFile(), list));

    routed.clear();
    ISynchronContainer& c = makeContainer();
    ASSERT_EQ(c.countOfSynchronsByType(kSyncTypeSynchron), 1);
    ISynchron* odd = c.synchronByIndexType(0, kSyncTypeSynchron);
    // The three are FirstLocation, SecondLocation and Options. Each one is remembered as stored
    // and reported with a message of its own.
    EXPECT_EQ(odd->keptStoredFields().size(), 3);
    EXPECT_EQ(routedTexts().filter(QStringLiteral("It is kept in the file as it is.")).size(), 3);
    // Replaces one kept field out of three. After the save FirstLocation is a dictionary with the
    // volume's identifier, while the two untouched fields are the same texts as before.
    odd->setFirstLocation(synchrontest::folderLocation(data.path()));
    ASSERT_TRUE(c.save());

    QVariantMap saved;
    ASSERT_TRUE(platform::PropertyList::readDictionary(syncsFile(), &saved));
    const QVariantMap back = saved.value(QStringLiteral("Synchrons")).toList().value(0).toMap();
    EXPECT_EQ(back.value(QStringLiteral("FirstLocation")).toMap().value(QStringLiteral("VolumeUUID")), QStringLiteral("DATA-UUID"));
    EXPECT_EQ(back.value(QStringLiteral("SecondLocation")), QStringLiteral("/media/other"));
    EXPECT_EQ(back.value(QStringLiteral("Options")), QStringLiteral("all"));
}

// In this scheme one file holds both kinds: clones stand in a list of their own within the
// synchronisation file or are marked by their kind among the "Synchrons". Both sorts must end up
// in the clone list, the marked one first.
TEST_F(SynchronContainerTest, OlderListOfTheSecondSchemeCarriesItsClonesAndSingleWeekDays)
{
    QByteArray text = testsupport::readFile(testsupport::fixturePath(QStringLiteral("synchron/older-scheme1-Syncs.plist")));
    ASSERT_FALSE(text.isEmpty());
    ASSERT_TRUE(testsupport::writeFile(syncsFile(), text));
    QVariantMap info;
    // makeBundle() sets the whole information dictionary, so the identifier has to be given along
    // with the two default lists: without it no list is loaded.
    info.insert(QStringLiteral("Pref identifier"), QStringLiteral("com.mellorin.MellorinVessora"));
    info.insert(QStringLiteral("ClonerDefaultExcludes"), QStringList{QStringLiteral("/tmp/*"), QStringLiteral("/cores/")});
    info.insert(QStringLiteral("ClonerDefaultHiddens"), QStringList{QStringLiteral("/dev/"), QStringLiteral("/")});
    makeBundle(info);

    ISynchronContainer& c = makeContainer();
    EXPECT_EQ(syncPropertyScheme(), 1);
    // "Synchrons" entries named as new projects are kept; one of kind 1 goes to the clones.
    EXPECT_EQ(namesOf(c, kSyncTypeSynchron),
              (QStringList{QStringLiteral("New synchronize project"), QStringLiteral("Weekly")}));
    EXPECT_EQ(namesOf(c, kSyncTypeClone),
              (QStringList{QStringLiteral("Stored as clone"), QStringLiteral("New cloning project"),
                           QStringLiteral("System")}));
    const ISynchron* weekly = c.synchronByIndexType(1, kSyncTypeSynchron);
    // A mask with the single bit 2, made from the one day that this scheme stores.
    EXPECT_EQ(weekly->getScheduleWeekDay(), 4);
    EXPECT_EQ(weekly->direction(), kSyncDirectionFirstToSecond); // 3 is not a direction
    EXPECT_FALSE(weekly->isStartCloningWarnDialog());
    ASSERT_TRUE(weekly->firstLocation());
    EXPECT_EQ(weekly->firstLocation()->getDeviceType(), ldtNone); // 7 is not taken back
    ASSERT_TRUE(weekly->secondLocation());
    EXPECT_EQ(weekly->secondLocation()->getDeviceType(), ldtNetworkURL);
    EXPECT_EQ(weekly->secondLocation()->getGroupVolumeUUID(), QStringLiteral("GROUP-1"));
    EXPECT_EQ(c.synchronByIndexType(0, kSyncTypeSynchron)->getScheduleWeekDay(), 64);
    const ISynchron* system = c.synchronByIndexType(2, kSyncTypeClone);
    EXPECT_EQ(system->getScheduleWeekDay(), 1);
    EXPECT_TRUE(system->isStartCloningWarnDialog()); // missing: on
    // 0x10C is 0x100 + 0x8 + 0x4. The value is compared as a whole, so a bit dropped on loading
    // would be noticed even if no option uses it.
    EXPECT_EQ(system->options(), quint64(0x10C));    // unknown bits are kept
    // The clone index is looked for in the synchronisation file's preferences.
    EXPECT_EQ(c.initSynchronIndexByType(kSyncTypeClone), 2);
    // The stored index is returned as read, although the list has two projects. Whether it is in
    // range is decided when initFirstSynchron() uses it.
    EXPECT_EQ(c.initSynchronIndexByType(kSyncTypeSynchron), 7);
    c.initFirstSynchron();
    EXPECT_EQ(c.currentSynchronIndexByType(kSyncTypeClone), 2);
    // Out of range: the first project stays current from the load, none marked selected.
    EXPECT_EQ(c.currentSynchronIndexByType(kSyncTypeSynchron), 0);
    EXPECT_FALSE(c.synchronByIndexType(0, kSyncTypeSynchron)->selectedMark());

    EXPECT_EQ(c.defaultExcludesList(), (QStringList{QStringLiteral("/tmp/*"), QStringLiteral("/cores/")}));
    EXPECT_EQ(c.defaultHiddensList(), (QStringList{QStringLiteral("/dev"), QString(), QStringLiteral("/tmp"),
                                                   QStringLiteral("/cores")}));
}

// The clones inside the older synchronisation file are used when there is no clone file. One that
// exists but cannot be read still counts as present, so of the three clones in the test above just
// the one marked by its kind among the "Synchrons" is left.
TEST_F(SynchronContainerTest, ACloneListFileThatIsNoPropertyListHidesTheOlderClones)
{
    ASSERT_TRUE(testsupport::writeFile(syncsFile(), testsupport::readFile(testsupport::fixturePath(
                                                        QStringLiteral("synchron/older-scheme1-Syncs.plist")))));
    ASSERT_TRUE(testsupport::writeFile(clonesFile(), "garbage"));
    ISynchronContainer& c = makeContainer();
    EXPECT_EQ(namesOf(c, kSyncTypeClone), QStringList{QStringLiteral("Stored as clone")});
    EXPECT_EQ(c.loadStateByType(kSyncTypeClone), ISynchronContainer::LoadState::UnreadableKept);
}

TEST_F(SynchronContainerTest, WithoutAPreferencesIdentifierNothingLoads)
{
    ASSERT_TRUE(testsupport::writeFile(syncsFile(), testsupport::readFile(testsupport::fixturePath(
                                                        QStringLiteral("synchron/older-scheme1-Syncs.plist")))));
    // An empty dictionary has no preferences identifier. The list file itself is sound, so the
    // empty result and the state NotLoaded, which is not NoFile, come from the bundle alone.
    makeBundle({});
    ISynchronContainer& c = makeContainer();
    EXPECT_EQ(c.countOfSynchronsByType(kSyncTypeSynchron), 0);
    EXPECT_EQ(c.loadStateByType(kSyncTypeSynchron), ISynchronContainer::LoadState::NotLoaded);
}

// reInit() goes back to what is on disk: "Unsaved" is lost because it was created after the save.
// A new project is then added to each kind, behind the loaded ones.
TEST_F(SynchronContainerTest, ReInitLoadsAgainAndAddsANewProjectOfEachKind)
{
    ISynchronContainer& c = makeContainer();
    c.createNewSynchronType(QStringLiteral("Kept"), kSyncTypeSynchron);
    ASSERT_TRUE(c.save());
    c.createNewSynchronType(QStringLiteral("Unsaved"), kSyncTypeSynchron);
    c.reInit();
    EXPECT_EQ(namesOf(c, kSyncTypeSynchron), (QStringList{QStringLiteral("Kept"), QStringLiteral("New synchronize project")}));
    EXPECT_EQ(namesOf(c, kSyncTypeClone), QStringList{QStringLiteral("New cloning project")});
    // One notification for the whole of reInit(), although both lists were loaded again and two
    // projects were added.
    EXPECT_EQ(pane.projectChanged, QList<int>{4});
    c.setUseAdminPrivilegesForAllProjects();
}

TEST_F(SynchronContainerTest, CurrentKindFollowsTheShownKit)
{
    // Kit 4 stands for synchronisations (kind 0) and kit 3 for clones (kind 1). The other kits
    // listed have no project kind, which is told by -1.
    const struct {
        int kit;
        qint32 type;
    } cases[] = {{4, 0}, {3, 1}, {1, -1}, {2, -1}, {0, -1}};
    ISynchronContainer& c = makeContainer();
    c.createNewSynchronType(QStringLiteral("S"), kSyncTypeSynchron);
    for (const auto& k : cases) {
        ICommon::setCurrentFunctionKit(k.kit);
        EXPECT_EQ(ISynchronContainer::currentSyncType(), k.type);
        // A project is found for kind 0 alone. Kind 1 is valid but its list is empty here, and -1
        // names no list; both must give a null pointer, so callers have to check before they use
        // the result.
        EXPECT_EQ(c.currentSynchronByType(ISynchronContainer::currentSyncType()) != nullptr, k.type == 0);
    }
}

} // namespace
