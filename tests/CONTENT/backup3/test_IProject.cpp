/*
 * Checks a project's defaults, the reading and writing of its base settings, its temporary exclude
 * files and the stopping of its running tool. System exclude rows come from a parameter file in a
 * test bundle, are filtered for the source folder, turned into rsync rules and saved to a
 * temporary file whose path the project keeps; one test hands that file to the real rsync. The
 * kill tests start a real process and look at the signal that ended it. Tests that depend on the
 * user being root or not, or on a folder that keeps extended attributes, skip themselves where
 * that does not hold.
 */
#include "Backup3TestSupport.h"

#include "IProject.h"

#include "../General/RsyncTestSupport.h"

#include "platform/Process.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using backup3test::Backup3Fixture;

namespace {

// A final newline leaves an empty last piece after the split, which is dropped; blank lines
// elsewhere stay. A file that cannot be opened gives an empty list, so comparing with expected
// rules fails visibly.
QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

TEST(IProject, DefaultsOfANewProject)
{
    IProject project;
    // Neither pass has been set up, and -1 is not even an index, yet both get the project's
    // default.
    EXPECT_TRUE(project.isUseAdminPrivilegesForPass(-1));
    EXPECT_TRUE(project.isUseAdminPrivilegesForPass(3));
    EXPECT_TRUE(project.isScheduleProcessStartIfLate());
    EXPECT_FALSE(project.isFullAutomount());
    EXPECT_EQ(project.extendedAttrsProcessType(), 0);
    EXPECT_FALSE(project.needProcessComment());
    EXPECT_TRUE(project.processComment().isNull());
    EXPECT_NE(project.card(), nullptr);
    EXPECT_NE(project.wCard(), nullptr);
    // The two cards are separate objects, so a change to one does not show in the other.
    EXPECT_NE(project.card(), project.wCard());
    EXPECT_TRUE(project.snapshots().isEmpty());
    EXPECT_EQ(project.systemExcludeListType(), 0);
    EXPECT_FALSE(project.saveCustomExcludesIntoTmpFileForPass(0));
    EXPECT_EQ(project.getReady(), 0);
    EXPECT_FALSE(project.useBDI());
    // Without a source location pass 0 has nothing to point at, and the answers are null and not
    // an empty object.
    EXPECT_EQ(project.sourceLocationForPass(0), nullptr);
    EXPECT_TRUE(project.sourcePathForPass(0).isNull());
}

TEST(IProject, BaseKeysAreReadWithTheirDefaults)
{
    // An invalid QVariant means that the key is left out. Numbers and booleans are accepted, 0
    // being false and 1 true; text, bytes and lists count as absent, so the text "no" still gives
    // the default true for the start-if-late key.
    const struct {
        const char* name;
        QVariant startIfLate;
        QVariant fullAutomount;
        QVariant comment;
        bool expectStartIfLate;
        bool expectFullAutomount;
        bool expectComment;
    } cases[] = {
        {"all absent", QVariant(), QVariant(), QVariant(), true, false, false},
        {"text under the start-if-late key", QVariant(QStringLiteral("no")), QVariant(), QVariant(), true, false, false},
        {"zero", QVariant(qint64(0)), QVariant(qint64(1)), QVariant(true), false, true, true},
        {"booleans", QVariant(false), QVariant(true), QVariant(false), false, true, false},
        {"one", QVariant(qint64(1)), QVariant(qint64(0)), QVariant(qint64(1)), true, false, true},
        {"wrong kinds", QVariant(QByteArray("1")), QVariant(QStringLiteral("1")), QVariant(QVariantList{}), true, false,
         false},
    };
    for (const auto& c : cases) {
        IProject project;
        // Set against the default first, so that a true afterwards can only come from loading.
        // Loading therefore resets an absent key and does not keep the old value.
        project.setScheduleProcessStartIfLate(false);
        QVariantMap dict;
        if (c.startIfLate.isValid())
            dict.insert(cnsProjectSheduleProcessInSpecTimeOnly, c.startIfLate);
        if (c.fullAutomount.isValid())
            dict.insert(cnsProjectFullAutomount, c.fullAutomount);
        if (c.comment.isValid())
            dict.insert(cnsProjectProcessComment, c.comment);
        EXPECT_TRUE(project.loadFromDict(dict)) << c.name;
        EXPECT_EQ(project.isScheduleProcessStartIfLate(), c.expectStartIfLate) << c.name;
        EXPECT_EQ(project.isFullAutomount(), c.expectFullAutomount) << c.name;
        EXPECT_EQ(project.needProcessComment(), c.expectComment) << c.name;
    }
}

TEST(IProject, BaseKeysAreWrittenAsIntegersAndABoolean)
{
    IProject project;
    project.setScheduleProcessStartIfLate(false);
    project.setFullAutomount(true);
    project.setNeedProcessComment(true);
    QVariantMap dict;
    project.saveToDict(dict);
    // Exactly three keys are written; one more would mean that the base project started saving
    // something new.
    EXPECT_EQ(dict.size(), 3);
    EXPECT_EQ(dict.value(cnsProjectSheduleProcessInSpecTimeOnly), QVariant(qint64(0)));
    EXPECT_EQ(dict.value(cnsProjectFullAutomount), QVariant(qint64(1)));
    // The type is compared as well, because an integer 1 would also pass the toBool check below.
    // The other two settings are stored as integers.
    EXPECT_EQ(dict.value(cnsProjectProcessComment).typeId(), QMetaType::Bool);
    EXPECT_TRUE(dict.value(cnsProjectProcessComment).toBool());
}

TEST(IProject, TemporaryExcludeFilesAreReplacedAndRemoved)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.custom.txt");
    const QString b = dir.filePath("b.custom.txt");
    const QString s = dir.filePath("s.system.txt");
    for (const QString& path : {a, b, s})
        ASSERT_TRUE(testsupport::writeFile(path, "x\n"));

    IProject project;
    project.setExcludesTmpFileNameCustomSystem(a, s);
    EXPECT_EQ(project.customExcludesTmpFileName(), a);
    EXPECT_EQ(project.systemExcludesTmpFileName(), s);

    // The same path again deletes nothing; a null path leaves its side alone.
    project.setExcludesTmpFileNameCustomSystem(a, QString());
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_EQ(project.systemExcludesTmpFileName(), s);

    // A new path deletes the file it replaces.
    project.setExcludesTmpFileNameCustomSystem(b, QString());
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(project.customExcludesTmpFileName(), b);

    // The two flags choose the side, custom first and system second. Only the chosen file is
    // deleted and only its path is cleared.
    project.removeExcludesTmpFileNameCustomSystem(true, false);
    EXPECT_FALSE(QFile::exists(b));
    EXPECT_TRUE(project.customExcludesTmpFileName().isNull());
    EXPECT_TRUE(QFile::exists(s));
    project.removeExcludesTmpFileNameCustomSystem(false, true);
    EXPECT_FALSE(QFile::exists(s));
    EXPECT_TRUE(project.systemExcludesTmpFileName().isNull());

    // A file that is already gone counts as removed, so clean-up can be repeated without an error.
    EXPECT_TRUE(IProject::removeFile(dir.filePath("missing")));
}

TEST(IProject, AFileThatCannotBeDeletedKeepsItsPath)
{
    if (testsupport::isRoot())
        GTEST_SKIP() << "root deletes from a read-only folder";
    QTemporaryDir dir;
    const QString folder = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/c.custom.txt";
    ASSERT_TRUE(testsupport::writeFile(path, "x\n"));
    // Deleting a file needs write permission on its folder, so this makes the removal below fail
    // although the file itself is writable.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    IProject project;
    project.setExcludesTmpFileNameCustomSystem(path, QString());
    project.removeExcludesTmpFileNameCustomSystem(true, true);
    // The path is cleared only after a successful deletion. Forgetting it here would leave a file
    // that the project could no longer find.
    EXPECT_EQ(project.customExcludesTmpFileName(), path);
    // Write permission comes back so that the temporary directory can delete its content at the
    // end.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(IProject, ExpandAllToggle)
{
    IProject project;
    // Asking changes the state: this call answers false and leaves the flag true, so the same call
    // answers true two lines below. The order of the four checks matters.
    EXPECT_FALSE(project.isNeedExpanAllContentWithToggle(false));
    EXPECT_TRUE(project.isNeedExpanAllContent());
    EXPECT_TRUE(project.isNeedExpanAllContentWithToggle(false));
    EXPECT_FALSE(project.isNeedExpanAllContentWithToggle(true));
}

// ---- System exclude list

class SystemExcludeTest : public Backup3Fixture {
protected:
    // All rows go under a single key as one text, one row per line, and the project reads them
    // back in this order. Call it before the project prepares its excludes.
    void useSystemRows(const QStringList& rows)
    {
        QVariantMap info;
        info.insert(QStringLiteral("Pref identifier"), QStringLiteral("com.mellorin.MellorinVessora"));
        makeBundle(info, {{QStringLiteral("ParamProc.plist"),
                           QVariantMap{{QStringLiteral("clone_system_excludes"), rows.join(QLatin1Char('\n'))}}}});
    }
};

TEST_F(SystemExcludeTest, RowsForASourceFolderOnTheSystemVolume)
{
    // Each row tests one decision. "/Network" and "/Applications/X" lie outside the source, and
    // "/UsersOld/x" only shares the first letters of "/Users", so a plain prefix comparison would
    // wrongly let it in. The relative row has no place of its own and is kept as it is.
    useSystemRows({"/Users/*/Library/Caches", "relative/row", "/Network", "/Applications/X", "/UsersOld/x",
                   "/Users/Shared/tmp"});
    IBackup3 project;
    ASSERT_TRUE(project.addSrcLocation(locationAt("/Users")));
    ASSERT_TRUE(project.saveSystemExcludesIntoTmpFileForPass(0));
    const QString file = project.systemExcludesTmpFileName();
    EXPECT_TRUE(file.endsWith(".system.txt"));
    // Rows below the folder become rules for rsync's view of it (the folder "Users" heads the names);
    // the type-4 row of data volumes lies outside it.
    EXPECT_EQ(fileLines(file), (QStringList{"- Library/Caches", "- relative/row", "- /Users/Shared/tmp"}));
    // Neither the group nor others may read the file.
    EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    QStringList rows;
    EXPECT_TRUE(project.prepareSystemExcludeListForPathResultList("/Users", &rows));
    // The same selection in its raw form: the rows are filtered for the folder but not yet
    // rewritten as rsync rules.
    EXPECT_EQ(rows, (QStringList{"/Users/*/Library/Caches", "relative/row", "/Users/Shared/tmp"}));
}

TEST_F(SystemExcludeTest, RowsForTheWholeSystemVolume)
{
    useSystemRows({"/dev/*", "/Network", "/tmp/*"});
    IBackup3 project;
    ASSERT_TRUE(project.addSrcLocation(locationAt("/")));
    ASSERT_TRUE(project.saveSystemExcludesIntoTmpFileForPass(0));
    // For the root folder no row is shortened; each gets "- " in front. The last rule is not among
    // the rows given above but is added for the data volume.
    EXPECT_EQ(fileLines(project.systemExcludesTmpFileName()),
              (QStringList{"- /dev/*", "- /Network", "- /tmp/*", "- /System/Volumes/Data/"}));
}

TEST_F(SystemExcludeTest, NoFileForASourceOffTheSystemVolume)
{
    useSystemRows({"/dev/*"});
    addUsbVolume("Stick", "/media/stick", "USB-1");
    IBackup3 project;
    ASSERT_TRUE(project.addSrcLocation(locationAt("/media/stick/Photos")));
    EXPECT_FALSE(project.saveSystemExcludesIntoTmpFileForPass(0));
    EXPECT_TRUE(project.systemExcludesTmpFileName().isNull());
    QStringList rows{"untouched"};
    // With nothing to exclude, the answer is false and the caller's list is left as it was, not
    // cleared.
    EXPECT_FALSE(project.prepareSystemExcludeListForPathResultList("/media/stick/Photos", &rows));
    EXPECT_EQ(rows, QStringList{"untouched"});
    // Only one source was added, so pass 5 has no location and no file is written.
    EXPECT_FALSE(project.saveSystemExcludesIntoTmpFileForPass(5));
}

TEST_F(SystemExcludeTest, RealRsyncSkipsTheSystemRows)
{
    const auto dir = rsynctest::xattrTempDir();
    if (!dir)
        GTEST_SKIP() << "no temporary folder keeps user extended attributes";
    // rsync reads square brackets in a pattern as a set of characters, so the rules work only if
    // this name is matched literally. The space checks that names are not split.
    const QString src = dir->path() + "/my [src]";
    // "cachex" differs from "cache" by one letter and must be copied, and .thumbs lies both at the
    // top and one level down to see how far the wildcard row reaches.
    for (const char* file : {"keep.txt", "cache/a", "deep/.thumbs/t", ".thumbs/u", "deep/keep2", "cachex/k"})
        ASSERT_TRUE(testsupport::writeFile(src + "/" + file, "x"));
    const QString inner = src.mid(1); // below the root volume's mount point
    useSystemRows({"/" + inner + "/cache/*", "/" + inner + "/*/.thumbs"});

    IBackup3 project;
    ASSERT_TRUE(project.addSrcLocation(locationAt(src)));
    ASSERT_TRUE(project.saveSystemExcludesIntoTmpFileForPass(0));

    const QString dest = dir->path() + "/dest";
    ASSERT_TRUE(QDir().mkpath(dest));
    const auto r = rsynctest::run({rsynctest::rsyncTool(), "-r", "--exclude-from=" + project.systemExcludesTmpFileName(),
                                   project.srcFolderPathForPass(0), dest});
    ASSERT_TRUE(r.result.success()) << rsynctest::describe(r).toStdString();
    EXPECT_EQ(rsynctest::listTree(dest),
              (QSet<QString>{"my [src]", "my [src]/keep.txt", "my [src]/cache", "my [src]/deep", "my [src]/deep/keep2",
                             "my [src]/cachex", "my [src]/cachex/k"}));
}

// ---- Stopping the working tool

TEST(IProjectKill, StopsItsOwnProcessGroupOnly)
{
    IProject project;
    project.setUseAdminPrivileges(false);
    EXPECT_FALSE(project.killProcInSystem()); // no tool

    // The process would sleep for 30 seconds, longer than the 10-second wait below, so an early
    // end comes from the signal.
    platform::ProcessRequest procRequest(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    std::shared_ptr<platform::Process> tool = platform::Process::start(procRequest);
    ASSERT_TRUE(tool);
    project.setWorkingProcess(tool);
    EXPECT_TRUE(project.killProcInSystem());
    // Besides giving the result, waiting reaps the process. Its number may then be used again by
    // the system, so signalling it later could hit a stranger.
    const platform::ProcessResult result = tool->wait(10000);
    EXPECT_TRUE(result.killedBySignal());
    EXPECT_EQ(result.signalNumber, SIGTERM);
    // Once the tool has been reaped nothing is signalled.
    EXPECT_FALSE(project.killProcInSystem());
    tool.reset();
    EXPECT_FALSE(project.killProcInSystem());
}

TEST(IProjectKill, AsRootAProjectWithRightsStopsItsToolDirectly)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root";
    IProject project;
    // The rights are on by default, which is the condition this test is about; the test above
    // switches them off.
    ASSERT_TRUE(project.isUseAdminPrivilegesForPass(-1));
    std::shared_ptr<platform::Process> tool =
        platform::Process::start(platform::ProcessRequest(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}));
    ASSERT_TRUE(tool);
    project.setWorkingProcess(tool);
    EXPECT_TRUE(project.killProcInSystem());
    EXPECT_TRUE(tool->wait(10000).killedBySignal());
}
