/*
 * Checks where the program's folders lie and what its helpers do to real files: copying an older
 * workspace, making temporary folders, finding mount points, probing a file system, reading the
 * exclude list, removing files and changing owners. Tests built on the workspace fixture work
 * below its home folder, and the others set environment variables or use their own temporary
 * folders. Saved preferences and the chosen bundle steer several answers, so a test writes them
 * first and asks afterwards. The shared path object, the log file name and the administrator
 * runner outlive a single test, so the tests that change them reset them. Cases that need root, a
 * normal user, ext4 or a loop mount skip themselves elsewhere.
 */
#include "IPathUtil.h"
#include "QVExecutor.h"

#include "ICommon.h"
#include "ScopedImages.h"
#include "TestSupport.h"
#include "WorkspaceFixture.h"

#include "platform/FileOwner.h"
#include "platform/UserAccount.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <QThread>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <memory>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// mkpath() makes missing parents and accepts folders that exist, so "Backups/deep" gives both
// levels. With an empty list nothing is made, not even the base folder, and the answer is still
// true.
bool makeDirs(const QString& base, const QStringList& subs)
{
    for (const QString& s : subs) {
        if (!QDir().mkpath(base + QLatin1Char('/') + s))
            return false;
    }
    return true;
}

// Hidden and System also bring in dot files and broken links, so a probe file left behind cannot
// escape the checks for leftovers. A missing folder gives an empty list as well, so an empty
// answer says something only about a folder known to exist.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

constexpr long kExtMagic = 0xEF53;

// ext2, ext3 and ext4 report the same number, so the answer covers the family. A path that cannot
// be queried counts as "not ext", which leads to a skip and not to a failure.
bool isExtFileSystem(const QString& path)
{
    struct statfs st {};
    return ::statfs(QFile::encodeName(path).constData(), &st) == 0 && st.f_type == kExtMagic;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Support folders and the workspace

using IPathUtilTest = WorkspaceFixture;

TEST_F(IPathUtilTest, SupportPathForEachVersion)
{
    const QString h = home();
    // Versions 1 to 6 have a folder, and a number outside that range gives an empty path.
    // Comparing with QString() accepts null and empty alike. Version 6 is the current workspace,
    // so it follows the fixture and not a fixed text.
    const struct {
        int version;
        QString expected;
    } cases[] = {
        {0, QString()},
        {7, QString()},
        {-1, QString()},
        {1, h + "/Library/Application Support/Tindral Software/Quorvin 2"},
        {2, h + "/Library/Containers/com.tindralsoft.QuorvinPro/Data/Library/Application Support/Tindral Software/Quorvin 2"},
        {3, h + "/Library/Containers/com.tindralsoft.QuorvinLite/Data/Library/Application Support/Tindral Software/Quorvin 2"},
        {4, h + "/Library/Application Support/Mellorin Vessora"},
        {5, h + "/Library/Containers/com.tindralsoft.Quorvin3/Data/Library/Application Support/Mellorin Vessora"},
        {6, workspace()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IPathUtil::QVSupportPathForVersion(c.version), c.expected) << "version " << c.version;
    EXPECT_EQ(IPathUtil::currentWorkspacePath(), workspace());
    EXPECT_EQ(IPathUtil::shared().workspacePath(), workspace());
    EXPECT_EQ(IPathUtil::getBackupsPath(), workspace() + "/Backups");
    EXPECT_EQ(IPathUtil::realHomeDirectory(), h);
    EXPECT_EQ(IPathUtil::getPreferencesPath(), h + "/.config");
    EXPECT_EQ(IPathUtil::getPellwickBackupsPath(), h + "/Library/Application Support/Pellwick Backuper/Backups");
}

TEST(IPathUtilHomeTest, WithoutOverrideTheDataHomeAndLoginNameAreUsed)
{
    QTemporaryDir data;
    // MV_HOME outranks the other variables, so it has to be out of the way before XDG_DATA_HOME
    // can decide anything.
    ScopedEnv noHome("MV_HOME", std::nullopt);
    ScopedEnv xdg("XDG_DATA_HOME", QFile::encodeName(data.path()));
    EXPECT_EQ(IPathUtil::currentWorkspacePath(), data.path() + "/Mellorin Vessora");
    // Earlier products lived under /Users/<login> on their own system.
    EXPECT_EQ(IPathUtil::QVSupportPathForVersion(1),
              "/Users/" + IPathUtil::realLoginName() + "/Library/Application Support/Tindral Software/Quorvin 2");
    QTemporaryDir home;
    ScopedEnv envHome("HOME", QFile::encodeName(home.path()));
    // A relative value is ignored, so the answer falls through to HOME. This guard covers the same
    // variable as the one above; locals are destroyed in reverse order, so it ends first.
    ScopedEnv relative("XDG_DATA_HOME", "relative/path");
    EXPECT_EQ(IPathUtil::currentWorkspacePath(), home.path() + "/.local/share/Mellorin Vessora");
}

// The XDG rule: the variable when absolute, else $HOME, else the user database's home; MV_HOME above all.
TEST(IPathUtilHomeTest, DataAndConfigFoldersFollowTheXdgRule)
{
    QTemporaryDir dir;
    const QString home = dir.filePath("home");
    const QString xdg = dir.filePath("xdg");
    const QString mvHome = dir.filePath("mv");
    const QString userHome = platform::UserAccount::realHomeDirectory();
    ASSERT_FALSE(userHome.isEmpty());
    using Value = std::optional<QByteArray>;
    const Value unset = std::nullopt;
    // Each row gives the four variables and the two folders that must follow. An unset variable
    // and one set to an empty value are separate rows, since both must fall through. With HOME as
    // "relative/home" and no XDG variable, for example, the home from the user database is used.
    const struct {
        const char* name;
        Value mvHome, xdgData, xdgConfig, home;
        QString data, config;
    } cases[] = {
        {"variables when absolute", unset, QFile::encodeName(xdg + "/d"), QFile::encodeName(xdg + "/c"),
         QFile::encodeName(home), xdg + "/d", xdg + "/c"},
        {"HOME when no variable", unset, unset, unset, QFile::encodeName(home), home + "/.local/share", home + "/.config"},
        {"HOME when the variables are empty", unset, QByteArray(), QByteArray(), QFile::encodeName(home),
         home + "/.local/share", home + "/.config"},
        {"HOME when the variables are relative", unset, "rel/d", "rel/c", QFile::encodeName(home),
         home + "/.local/share", home + "/.config"},
        {"user database without HOME", unset, unset, unset, unset, userHome + "/.local/share", userHome + "/.config"},
        {"user database when HOME is relative", unset, unset, unset, "relative/home", userHome + "/.local/share",
         userHome + "/.config"},
        {"MV_HOME above everything", QFile::encodeName(mvHome), QFile::encodeName(xdg + "/d"),
         QFile::encodeName(xdg + "/c"), QFile::encodeName(home), mvHome + "/.local/share", mvHome + "/.config"},
    };
    // Returns the guard by pointer because it has to outlive the lambda and last until the end of
    // the loop body.
    const auto setOrUnset = [](const char* name, const Value& value) {
        return value ? std::make_unique<ScopedEnv>(name, *value) : std::make_unique<ScopedEnv>(name, std::nullopt);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The four guards are never read; they are held so that the variables keep their values
        // while the answers below are taken.
        const auto a = setOrUnset("MV_HOME", c.mvHome);
        const auto b = setOrUnset("XDG_DATA_HOME", c.xdgData);
        const auto d = setOrUnset("XDG_CONFIG_HOME", c.xdgConfig);
        const auto e = setOrUnset("HOME", c.home);
        EXPECT_EQ(IPathUtil::dataHomeDirectory(), c.data);
        EXPECT_EQ(IPathUtil::configHomeDirectory(), c.config);
        EXPECT_EQ(IPathUtil::currentWorkspacePath(), c.data + "/Mellorin Vessora");
        EXPECT_EQ(IPathUtil::getPreferencesPath(), c.config);
        // The platform functions are compared only where MV_HOME is unset; the test expects that
        // override of IPathUtil alone.
        if (!c.mvHome) {
            EXPECT_EQ(platform::UserAccount::dataHomeDirectory(), c.data);
            EXPECT_EQ(platform::UserAccount::configHomeDirectory(), c.config);
        }
    }
}

TEST_F(IPathUtilTest, SetWorkspacePathChangesNoAnswer)
{
    IPathUtil::shared().setWorkspacePath("/somewhere/else");
    EXPECT_EQ(IPathUtil::shared().storedWorkspacePath(), "/somewhere/else");
    EXPECT_EQ(IPathUtil::currentWorkspacePath(), workspace());
    // The shared object lives on after the test, so the stored path is taken out again.
    IPathUtil::shared().setWorkspacePath(QString());
}

TEST_F(IPathUtilTest, CreatesTheWorkspaceTree)
{
    QString error;
    ASSERT_TRUE(IPathUtil::createWorkspaceFolders(&error)) << error.toStdString();
    for (const char* sub : {"Backups", "Logs", "Syncs", "Clones"})
        EXPECT_TRUE(QFileInfo(workspace() + "/" + sub).isDir()) << sub;
    EXPECT_TRUE(QFileInfo(home() + "/.config").isDir());
    // A second run finds everything in place.
    EXPECT_TRUE(IPathUtil::createWorkspaceFolders(&error));
}

TEST_F(IPathUtilTest, CreatingTheTreeFailsWhereAFileStands)
{
    ASSERT_TRUE(QDir().mkpath(workspace()));
    // A plain file stands where a folder has to go. The call must fail and name this path in the
    // error, so that the user can see what is in the way.
    ASSERT_TRUE(testsupport::writeFile(workspace() + "/Logs", "not a folder"));
    QString error;
    EXPECT_FALSE(IPathUtil::createWorkspaceFolders(&error));
    EXPECT_TRUE(error.contains(workspace() + "/Logs")) << error.toStdString();
}

TEST_F(IPathUtilTest, WorkspaceExistsForVersion)
{
    struct Case {
        const char* name;
        int version;
        QStringList folders;
        QString prefsFile;
        bool prefsIsFolder;
        bool expected;
    };
    // These three folders and the preferences file make a workspace. "Clones" is not among them,
    // although createWorkspaceFolders() makes it, so a workspace without it still counts.
    const QStringList all{"Backups", "Syncs", "Logs"};
    // The name of the preferences file depends on the version: 4, 5 and 6 look for
    // MainPrefs.plist, version 1 for QV2Prefs.plist, and version 3 does not accept
    // MainPrefs.plist. A folder with the right name does not count as the file.
    const Case cases[] = {
        {"version 6 with MainPrefs.plist", 6, all, "MainPrefs.plist", false, true},
        {"version 6 with only the old QV2Prefs.plist", 6, all, "QV2Prefs.plist", false, false},
        {"version 1 with QV2Prefs.plist", 1, all, "QV2Prefs.plist", false, true},
        {"version 3 with MainPrefs.plist only", 3, all, "MainPrefs.plist", false, false},
        {"version 4 with MainPrefs.plist", 4, all, "MainPrefs.plist", false, true},
        {"version 5 with MainPrefs.plist", 5, all, "MainPrefs.plist", false, true},
        {"preferences file is a folder", 6, all, "MainPrefs.plist", true, false},
        {"Logs missing", 6, {"Backups", "Syncs"}, "MainPrefs.plist", false, false},
        {"Syncs missing", 4, {"Backups", "Logs"}, "MainPrefs.plist", false, false},
        {"no folder at all", 2, {}, QString(), false, false},
        {"version outside the table", 7, all, "MainPrefs.plist", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows with the same version use the same folder. Without this the MainPrefs.plist of the
        // first row would still be there in the second, which expects false.
        QDir(home()).removeRecursively();
        QDir().mkpath(home());
        const QString base = IPathUtil::QVSupportPathForVersion(c.version);
        // Version 7 has no path, and with an empty base makeDirs() would try to create "/Backups"
        // at the root of the system. The row without a preferences file is left with no folders at
        // all.
        if (!base.isEmpty() && !c.prefsFile.isEmpty()) {
            ASSERT_TRUE(makeDirs(base, c.folders));
            if (c.prefsIsFolder)
                ASSERT_TRUE(QDir().mkpath(base + "/" + c.prefsFile));
            else
                ASSERT_TRUE(testsupport::writeFile(base + "/" + c.prefsFile, "<plist/>"));
        }
        EXPECT_EQ(IPathUtil::isWorkspaceExistsForVersion(c.version), c.expected);
    }
}

TEST_F(IPathUtilTest, CopiesAnOldWorkspaceAndRenamesItsPreferences)
{
    const QString source = IPathUtil::QVSupportPathForVersion(2);
    ASSERT_TRUE(makeDirs(source, {"Backups/deep", "Syncs", "Logs", "Clones"}));
    ASSERT_TRUE(testsupport::writeFile(source + "/QV2Prefs.plist", "prefs"));
    ASSERT_TRUE(testsupport::writeFile(source + "/Backups/deep/a.bif", "catalogue"));
    ASSERT_TRUE(testsupport::writeFile(source + "/.hidden", "h"));
    // The link's text is relative. Copied as it is, it leads to the file inside the new workspace;
    // an absolute link would go on pointing into the source.
    ASSERT_TRUE(QFile::link("Backups/deep/a.bif", source + "/link"));

    // An older target is replaced as a whole.
    ASSERT_TRUE(makeDirs(workspace(), {"Backups"}));
    ASSERT_TRUE(testsupport::writeFile(workspace() + "/stale.txt", "old"));

    ASSERT_TRUE(IPathUtil::copyWorkspaceFromVersionForVersion(2, 6));
    // Version 6 looks for MainPrefs.plist, so the copy has to carry the old QV2Prefs.plist under
    // the new name and must not leave the old name beside it.
    EXPECT_EQ(testsupport::readFile(workspace() + "/MainPrefs.plist"), "prefs");
    EXPECT_FALSE(QFileInfo::exists(workspace() + "/QV2Prefs.plist"));
    EXPECT_EQ(testsupport::readFile(workspace() + "/Backups/deep/a.bif"), "catalogue");
    EXPECT_EQ(testsupport::readFile(workspace() + "/.hidden"), "h");
    EXPECT_TRUE(QFileInfo(workspace() + "/link").isSymLink());
    // symLinkTarget() resolves the relative text against the link's own folder, so this path shows
    // that the copied link stays within the copy.
    EXPECT_EQ(QFileInfo(workspace() + "/link").symLinkTarget(), workspace() + "/Backups/deep/a.bif");
    EXPECT_FALSE(QFileInfo::exists(workspace() + "/stale.txt"));
    EXPECT_TRUE(IPathUtil::isWorkspaceExistsForVersion(6));
    // The source stays as it was.
    EXPECT_EQ(testsupport::readFile(source + "/QV2Prefs.plist"), "prefs");
    // No staging folder is left beside the target.
    for (const QString& e : entriesOf(QFileInfo(workspace()).absolutePath()))
        EXPECT_FALSE(e.contains(".copy-")) << e.toStdString();
}

TEST_F(IPathUtilTest, CopiesVersionFourKeepingMainPrefs)
{
    const QString source = IPathUtil::QVSupportPathForVersion(4);
    ASSERT_TRUE(makeDirs(source, {"Backups", "Syncs", "Logs"}));
    ASSERT_TRUE(testsupport::writeFile(source + "/MainPrefs.plist", "v4"));
    // Version 4 already keeps its preferences in MainPrefs.plist, so a QV2Prefs.plist here is an
    // ordinary file. Renaming it as for version 2 would put it in place of the real preferences.
    ASSERT_TRUE(testsupport::writeFile(source + "/QV2Prefs.plist", "left alone"));
    ASSERT_TRUE(IPathUtil::copyWorkspaceFromVersionForVersion(4, 6));
    EXPECT_EQ(testsupport::readFile(workspace() + "/MainPrefs.plist"), "v4");
    EXPECT_EQ(testsupport::readFile(workspace() + "/QV2Prefs.plist"), "left alone");
}

TEST_F(IPathUtilTest, CopyRefusals)
{
    const QString v4 = IPathUtil::QVSupportPathForVersion(4);
    ASSERT_TRUE(makeDirs(v4, {"Backups", "Syncs", "Logs"}));
    ASSERT_TRUE(testsupport::writeFile(v4 + "/MainPrefs.plist", "keep me"));

    // Missing source.
    EXPECT_FALSE(IPathUtil::copyWorkspaceFromVersionForVersion(1, 6));
    // Versions outside the table, and targets other than our own workspace.
    EXPECT_FALSE(IPathUtil::copyWorkspaceFromVersionForVersion(0, 6));
    // The source is complete in both calls, so only the target version can cause the refusal.
    // Version 5 has a path of its own but is still no allowed target.
    EXPECT_FALSE(IPathUtil::copyWorkspaceFromVersionForVersion(4, 7));
    EXPECT_FALSE(IPathUtil::copyWorkspaceFromVersionForVersion(4, 5));
    EXPECT_FALSE(QFileInfo::exists(IPathUtil::QVSupportPathForVersion(5)));
    // A refusal must come before anything is created, so neither the folder of version 5 nor the
    // current workspace may appear.
    EXPECT_FALSE(QFileInfo::exists(workspace()));
    EXPECT_EQ(testsupport::readFile(v4 + "/MainPrefs.plist"), "keep me");
}

TEST_F(IPathUtilTest, CopyOntoItselfIsRefused)
{
    ASSERT_TRUE(makeDirs(workspace(), {"Backups", "Syncs", "Logs"}));
    ASSERT_TRUE(testsupport::writeFile(prefsFile(), "mine"));
    // A copy replaces its target as a whole, so with the same folder on both sides it would throw
    // away what it is meant to keep.
    EXPECT_FALSE(IPathUtil::copyWorkspaceFromVersionForVersion(6, 6));
    EXPECT_EQ(testsupport::readFile(prefsFile()), "mine");
}

TEST_F(IPathUtilTest, CopyOntoTheSameFolderThroughALinkIsRefused)
{
    const QString v4 = IPathUtil::QVSupportPathForVersion(4);
    ASSERT_TRUE(makeDirs(v4, {"Backups", "Syncs", "Logs"}));
    ASSERT_TRUE(testsupport::writeFile(v4 + "/MainPrefs.plist", "source"));
    ASSERT_TRUE(QDir().mkpath(home() + "/.local/share"));
    // Source and target now have different paths but are the same folder. Comparing the two texts
    // would not reveal it; the links have to be resolved first.
    ASSERT_TRUE(QFile::link(v4, workspace()));
    EXPECT_FALSE(IPathUtil::copyWorkspaceFromVersionForVersion(4, 6));
    EXPECT_EQ(testsupport::readFile(v4 + "/MainPrefs.plist"), "source");
}

TEST_F(IPathUtilTest, CopyIntoItselfIsRefused)
{
    // The target's parent is a folder inside the source.
    const QString v4 = IPathUtil::QVSupportPathForVersion(4);
    ASSERT_TRUE(makeDirs(v4, {"Backups", "Syncs", "Logs", "inner"}));
    ASSERT_TRUE(testsupport::writeFile(v4 + "/MainPrefs.plist", "source"));
    ASSERT_TRUE(QDir().mkpath(home() + "/.local"));
    // ".local/share" now leads into the source, so the workspace path resolves to a folder below
    // "inner". A copy would write into the very tree it is reading.
    ASSERT_TRUE(QFile::link(v4 + "/inner", home() + "/.local/share"));
    EXPECT_FALSE(IPathUtil::copyWorkspaceFromVersionForVersion(4, 6));
    EXPECT_EQ(testsupport::readFile(v4 + "/MainPrefs.plist"), "source");
    // Staging folders are made beside the target, which is here, so an empty folder shows that the
    // refusal came before the staging began.
    EXPECT_TRUE(entriesOf(v4 + "/inner").isEmpty());
}

TEST_F(IPathUtilTest, CopyOfAFolderThatHoldsTheTargetIsRefused)
{
    // The source lies inside the target: replacing the target would delete the source.
    ASSERT_TRUE(makeDirs(workspace(), {"old"}));
    ASSERT_TRUE(QDir().mkpath(home() + "/Library"));
    // "Application Support" leads into the workspace, so the folder of version 4 made below really
    // lies under "old". It is the reverse of the test before.
    ASSERT_TRUE(QFile::link(workspace() + "/old", home() + "/Library/Application Support"));
    const QString v4 = IPathUtil::QVSupportPathForVersion(4);
    ASSERT_TRUE(makeDirs(v4, {"Backups", "Syncs", "Logs"}));
    ASSERT_TRUE(testsupport::writeFile(v4 + "/MainPrefs.plist", "source"));
    EXPECT_FALSE(IPathUtil::copyWorkspaceFromVersionForVersion(4, 6));
    EXPECT_EQ(testsupport::readFile(v4 + "/MainPrefs.plist"), "source");
}

TEST_F(IPathUtilTest, UnreadableSourceIsRefusedAndTheTargetKept)
{
    // Root is not held back by permission bits, so the source would stay readable and the case
    // could not arise.
    if (testsupport::isRoot())
        GTEST_SKIP() << "root reads every folder";
    const QString v4 = IPathUtil::QVSupportPathForVersion(4);
    ASSERT_TRUE(makeDirs(v4, {"Backups"}));
    ASSERT_TRUE(makeDirs(workspace(), {"Backups"}));
    ASSERT_TRUE(testsupport::writeFile(prefsFile(), "current"));
    // Without read and search rights the folder can neither be listed nor entered. This comes last
    // in the setup, since nothing more can be created inside afterwards.
    ASSERT_TRUE(QFile::setPermissions(v4, QFileDevice::WriteOwner));
    EXPECT_FALSE(IPathUtil::copyWorkspaceFromVersionForVersion(4, 6));
    // The rights come back before the last check so that the folder can be cleaned up. The check
    // above is an EXPECT, so this line runs even when it fails.
    QFile::setPermissions(v4, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(testsupport::readFile(prefsFile()), "current");
}

// ---------------------------------------------------------------------------------------------
// Small answers

TEST_F(IPathUtilTest, RecentFolderSlots)
{
    // The slots belong to the shared object, and the loop expects them all to be unused, so
    // whatever a test stores has to be taken out again.
    IPathUtil& util = IPathUtil::shared();
    for (int slot = 0; slot < IPathUtil::kRecentFolderCount; ++slot)
        EXPECT_TRUE(util.recentFolder(slot).isNull()) << slot;
    util.setRecentFolderPath(3, "/data/images");
    EXPECT_EQ(util.recentFolder(3), "/data/images");
    EXPECT_TRUE(util.recentFolder(2).isNull());
    EXPECT_TRUE(util.recentFolder(-1).isNull());
    EXPECT_TRUE(util.recentFolder(6).isNull());
    // Index 6 is no slot: the write is dropped without an error, and reading it gives null just as
    // -1 does.
    util.setRecentFolderPath(6, "/ignored");
    EXPECT_TRUE(util.recentFolder(6).isNull());
    // The marker text stands for an unused slot and reads back as null, not as text. It also puts
    // slot 3 back as it was found.
    util.setRecentFolderPath(3, QLatin1String(recentFolderEnpty));
    EXPECT_TRUE(util.recentFolder(3).isNull());
}

TEST_F(IPathUtilTest, GenerateUUIDIsUpperCaseWithHyphens)
{
    // QUuid itself writes lower-case digits within braces; this form asks for upper case and no
    // braces, and the anchors let nothing stand around it.
    const QRegularExpression form("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    const QString a = IPathUtil::generateUUID();
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, IPathUtil::generateUUID());
}

TEST_F(IPathUtilTest, LogFileNameAndLogFolder)
{
    IPathUtil::setLogFileName("/x/log_1.txt");
    EXPECT_EQ(IPathUtil::logFileName(), "/x/log_1.txt");
    // The name is kept for the whole process, so it is cleared for the tests that follow.
    IPathUtil::setLogFileName(QString());
    EXPECT_TRUE(IPathUtil::logFileName().isEmpty());

    EXPECT_EQ(IPathUtil::getLogFolderPath(), workspace() + "/Logs");
    ASSERT_TRUE(QDir().mkpath(workspace()));
    const QString custom = home() + "/my logs";
    ASSERT_TRUE(ICommon::saveMainPrefValueForKey(custom, "LogFilesFolder"));
    // The saved preference stays the same from here on and only the folder appears later. The
    // answer changes with it, so the folder is looked for at each call and not remembered.
    EXPECT_EQ(IPathUtil::getLogFolderPath(), workspace() + "/Logs") << "a folder that does not exist is not taken";
    ASSERT_TRUE(QDir().mkpath(custom));
    EXPECT_EQ(IPathUtil::getLogFolderPath(), custom);
}

TEST_F(IPathUtilTest, BundlePlaces)
{
    const QString bundle = makeBundle({{"CFBundleIdentifier", "com.mellorin.MellorinVessora"}});
    EXPECT_EQ(IPathUtil::getLauncherPath(), bundle + "/Contents/Library/LoginItems/MVRLauncher.app");
    // The path is given only once the file is there, so an empty answer means that the tool is not
    // installed in the bundle.
    EXPECT_TRUE(IPathUtil::snaphotToolPath().isEmpty());
    const QString tool = bundle + "/Contents/Resources/ZADuzi.app/Contents/MacOS/ZADuzi";
    ASSERT_TRUE(testsupport::writeFile(tool, "#"));
    EXPECT_EQ(IPathUtil::snaphotToolPath(), tool);
}

TEST_F(IPathUtilTest, TemporaryFolderIsPrivate)
{
    const QString folder = IPathUtil::getTmpFolderPath();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(IPathUtil::getTmpFolderPath_utf8(), folder.toUtf8());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // The mask leaves only the permission bits. 0700 lets the owner in and keeps group and others
    // out, whatever rights the folder above it has.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const QString name = QVGenerateTempFileName();
    ASSERT_FALSE(name.isEmpty());
    EXPECT_EQ(QFileInfo(name).absolutePath(), folder);
    EXPECT_FALSE(QFileInfo::exists(name)) << "only a name is made";
    // The first name was never used for a file, so the second cannot differ merely because the
    // first is taken.
    EXPECT_NE(name, QVGenerateTempFileName());

    const QString sub = QVGenerateTempFolder();
    ASSERT_FALSE(sub.isEmpty());
    EXPECT_EQ(QFileInfo(sub).absolutePath(), folder);
    EXPECT_FALSE(QFileInfo::exists(sub));
}

TEST_F(IPathUtilTest, CustomTemporaryFolderHoldsAPrivateFolder)
{
    ASSERT_TRUE(QDir().mkpath(workspace()));
    const QString custom = home() + "/scratch";
    ASSERT_TRUE(QDir().mkpath(custom));
    ASSERT_TRUE(ICommon::saveMainPrefValues({{"UseCustomTmpFolder", true}, {"CustomTmpFolder", custom}}));
    const QString folder = IPathUtil::getTmpFolderPath();
    // The answer is a folder inside the chosen one and never the chosen one itself, so the 0700
    // rights apply to the program's own folder and not to the user's.
    EXPECT_EQ(QFileInfo(folder).absolutePath(), custom);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(IPathUtil::getTmpFolderPath(), folder) << "made once";
    EXPECT_EQ(QFileInfo(QVGenerateTempFileName()).absolutePath(), folder);

    // Switched off, or pointing nowhere: the process's own private folder.
    ASSERT_TRUE(ICommon::saveMainPrefBoolValueForKey(false, "UseCustomTmpFolder"));
    EXPECT_NE(QFileInfo(IPathUtil::getTmpFolderPath()).absolutePath(), custom);
    // The switch is on but the folder does not exist, so the setting is passed over as if it were
    // off.
    ASSERT_TRUE(ICommon::saveMainPrefValues({{"UseCustomTmpFolder", true}, {"CustomTmpFolder", home() + "/none"}}));
    EXPECT_NE(QFileInfo(IPathUtil::getTmpFolderPath()).absolutePath(), home() + "/none");
}

// ---------------------------------------------------------------------------------------------
// Paths and volumes

TEST(IPathUtilPathTest, FirmLinkPaths)
{
    // Whole leading components are compared, and the leading slash may be missing. "/usr/localx"
    // starts with the text "/usr/local" but goes on without a slash, so it is another folder.
    // "/System/Library" is only the parent of listed entries and does not count, and
    // "/Users/../etc" is really "/etc".
    const struct {
        const char* path;
        bool expected;
    } cases[] = {
        {"/Applications/Mail.app", true},
        {"Applications", true},
        {"Applications/Mail.app", true},
        {"/Applications", true},
        {"/Applications/", true},
        {"/Applic", false},
        {"/Users2", false}, // a longer name is another folder
        {"/Users/anna", true},
        {"/usr/local/bin", true},
        {"/usr/localx", false},
        {"/System/Library/Caches/x", true},
        {"/System/Library", false},
        {"/System/Library/CoreServices/CoreTypes.bundle/Contents/Library/a", true},
        {"/Users/../etc", false},
        {"/", false},
        {"", false},
        {"/home/user", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IPathUtil::isFirmLinkPath(c.path), c.expected) << c.path;
    // The count and the list are separate symbols, so both ends of the list are checked against
    // the count: index 17 is the last of 18.
    EXPECT_EQ(firmLinkCount, 18);
    EXPECT_STREQ(firmLinkList[0], "/AppleInternal");
    EXPECT_STREQ(firmLinkList[17], "/usr/share/snmp");
}

TEST(IPathUtilPathTest, MountPointAmongRootsComparesWholeComponents)
{
    // The deepest fitting root wins. "/media/Data/inner/x" lies under all three and gets
    // "/media/Data/inner", while "/media/Data/innerx" fits only the first two and gets
    // "/media/Data". Absolute paths that fit nothing else fall back to "/", and relative or empty
    // ones get no answer.
    const QStringList mounted{"/", "/media/Data", "/media/Data/inner"};
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/media/Data/photos/a.jpg", "/media/Data"},
        {"/media/Data", "/media/Data"},
        {"/media/Data/", "/media/Data"},
        {"/media/Data2/photos", "/"},
        {"/media/Datax", "/"},
        {"/media/Data/inner/x", "/media/Data/inner"},
        {"/media/Data/innerx", "/media/Data"},
        {"/home/anna", "/"},
        {"/", "/"},
        {"relative/path", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IPathUtil::mountPointForPathAmong(c.path, mounted), QString::fromUtf8(c.expected)) << c.path;
    // A slash at the end of a root is dropped before comparing, so the answer has the same form
    // wherever the list came from.
    EXPECT_EQ(IPathUtil::mountPointForPathAmong("/a/b", {"/a/b/"}), "/a/b");
    EXPECT_TRUE(IPathUtil::mountPointForPathAmong("/a", {}).isEmpty());
}

TEST(IPathUtilPathTest, MountPointOfRealPaths)
{
    // Any Linux system with /proc mounted can answer this, without root. The free function below
    // has to agree with the class.
    EXPECT_EQ(IPathUtil::mountPointForPath("/proc/self/status"), "/proc");
    EXPECT_EQ(QVMountPointForPath("/proc/self/status"), "/proc");
    // What is mounted at the root depends on the machine's setup, so only an answer of some kind
    // is asked for.
    EXPECT_FALSE(IPathUtil::mountPointForPath("/").isEmpty());
}

TEST(IPathUtilPathTest, PathExists)
{
    QTemporaryDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.path() + "/file", "x"));
    ASSERT_TRUE(QFile::link(dir.path() + "/missing", dir.path() + "/dangling"));
    ASSERT_TRUE(QFile::link(dir.path(), dir.path() + "/dirlink"));
    const struct {
        QString path;
        bool exists;
        bool dir;
    } cases[] = {
        {dir.path(), true, true},
        {dir.path() + "/file", true, false},
        {dir.path() + "/missing", false, false},
        {dir.path() + "/dangling", false, false},
        {dir.path() + "/dirlink", true, true},
        {QString(), false, false},
    };
    for (const auto& c : cases) {
        // Starts with the opposite of the expected value, so the check passes only if the function
        // writes the flag, also for paths that do not exist.
        bool isDir = !c.dir;
        EXPECT_EQ(IPathUtil::isPathExistsDir(c.path, &isDir), c.exists) << c.path.toStdString();
        EXPECT_EQ(isDir, c.dir) << c.path.toStdString();
        EXPECT_EQ(IPathUtil::isPathExistsDir(c.path), c.exists);
    }
}

// ---------------------------------------------------------------------------------------------
// Hard links

TEST(IPathUtilHardLinkTest, ExtFolderTakesHardLinks)
{
    QTemporaryDir dir;
    if (!isExtFileSystem(dir.path())) {
        QTemporaryDir buildDir(QStringLiteral(MV_BUNDLE_DIR "/../hardlink-XXXXXX"));
        if (!isExtFileSystem(buildDir.path()))
            GTEST_SKIP() << "neither the temporary folder nor the build folder is on ext4";
    }
    // Starts with some text, so an empty comment afterwards shows that the function cleared it and
    // did not merely leave it alone.
    QString comment = "untouched";
    EXPECT_TRUE(IPathUtil::isFolderSupportHardLinksWithComment(dir.path(), &comment));
    EXPECT_TRUE(comment.isEmpty());
    EXPECT_TRUE(entriesOf(dir.path()).isEmpty()) << "the test leaves nothing behind";
}

TEST(IPathUtilHardLinkTest, MissingFolderAnswersNoWithoutComment)
{
    QTemporaryDir dir;
    QString comment = "untouched";
    EXPECT_FALSE(IPathUtil::isFolderSupportHardLinksWithComment(dir.path() + "/none", &comment));
    EXPECT_TRUE(comment.isEmpty());
    // The comment is optional; a null pointer has to be accepted even where the answer is no.
    EXPECT_FALSE(IPathUtil::isFolderSupportHardLinksWithComment(QString(), nullptr));
}

TEST(IPathUtilHardLinkTest, FolderWithoutWriteAccessAnswersNoWritable)
{
    if (testsupport::isRoot())
        GTEST_SKIP() << "root writes into any folder; the read-only mount case covers root";
    QTemporaryDir dir;
    // The folder can be read and entered but not written, so the probe cannot create its file
    // there.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QString comment;
    EXPECT_FALSE(IPathUtil::isFolderSupportHardLinksWithComment(dir.path(), &comment));
    // This is the program's own fixed text, not the system's error text that a refused link gives
    // on vfat.
    EXPECT_EQ(comment, "no writable");
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(entriesOf(dir.path()).isEmpty());
}

// A file-system image attached to a loop device and mounted in a temporary folder; unmounted and
// detached whatever the test did.
class MountedImageTest : public ::testing::Test {
protected:
    enum class Kind { Ext4, Vfat };

    QString mountPoint() const { return m_image ? m_image->mountPoint() : QString(); }

    // Skips the test (with the reason) when the image cannot be mounted here.
    void mountImage(Kind kind, bool readOnly)
    {
        // GTEST_SKIP() only returns from this helper, not from the test that called it. Each
        // caller therefore has to ask IsSkipped() straight after the call and return by itself.
        if (!testsupport::isRoot())
            GTEST_SKIP() << "loop mounts need root";
        testsupport::ScopedLoopImage::Options options;
        options.image = {kind == Kind::Ext4 ? testsupport::ImageFileSystem::Ext4 : testsupport::ImageFileSystem::Vfat,
                         {}, "32M", {}};
        options.readOnly = readOnly;
        // A second call makes the new image before the old one is destroyed, so for a moment both
        // exist and must not depend on the same mount folder.
        m_image = std::make_unique<testsupport::ScopedLoopImage>(options);
        ASSERT_TRUE(m_image->isMade()) << m_image->error().toStdString();
        // An image that cannot be made is a failure, but one that cannot be mounted is put down to
        // the machine and only skips the test.
        if (!m_image->isMounted())
            GTEST_SKIP() << m_image->error().toStdString();
    }

private:
    std::unique_ptr<testsupport::ScopedLoopImage> m_image;
};

TEST_F(MountedImageTest, Ext4ImageTakesHardLinks)
{
    mountImage(Kind::Ext4, false);
    if (IsSkipped())
        return;
    const QString folder = mountPoint() + "/dest";
    ASSERT_TRUE(QDir().mkpath(folder));
    QString comment;
    EXPECT_TRUE(IPathUtil::isFolderSupportHardLinksWithComment(folder, &comment));
    EXPECT_TRUE(comment.isEmpty());
    EXPECT_TRUE(entriesOf(folder).isEmpty());
    // Asks the real mount table, so the image has to be found as a root of its own and not as part
    // of the file system around it.
    EXPECT_EQ(IPathUtil::mountPointForPath(folder), mountPoint());
}

TEST_F(MountedImageTest, VfatImageAnswersNoWithTheSystemsTextAndNoLeftovers)
{
    mountImage(Kind::Vfat, false);
    if (IsSkipped())
        return;
    QString comment;
    EXPECT_FALSE(IPathUtil::isFolderSupportHardLinksWithComment(mountPoint(), &comment));
    EXPECT_FALSE(comment.isEmpty());
    // vfat has no hard links, and which error the link call gives can depend on the driver, so
    // both system texts are accepted.
    EXPECT_TRUE(comment == "Operation not permitted" || comment == "Function not implemented") << comment.toStdString();
    // The probe needs a file before it can try a link to it. That file has to go even when the
    // link fails.
    EXPECT_TRUE(entriesOf(mountPoint()).isEmpty()) << entriesOf(mountPoint()).join(' ').toStdString();
}

// Where a copy without rights can record owners, modes and links: ext4 keeps user attributes,
// vfat keeps none (as an sftp share); the probe leaves nothing behind either way.
TEST_F(MountedImageTest, UserAttributesAreKeptOnExt4AndNotOnVfat)
{
    for (const Kind kind : {Kind::Ext4, Kind::Vfat}) {
        SCOPED_TRACE(kind == Kind::Ext4 ? "ext4" : "vfat");
        mountImage(kind, false);
        if (IsSkipped())
            return;
        const QString folder = mountPoint() + "/dest";
        ASSERT_TRUE(QDir().mkpath(folder));
        EXPECT_EQ(IPathUtil::isFolderSupportUserAttributes(folder), kind == Kind::Ext4);
        EXPECT_TRUE(entriesOf(folder).isEmpty()) << entriesOf(folder).join(' ').toStdString();
        // A missing folder answers no on ext4 too, so the answer does not come from the folder
        // above it.
        EXPECT_FALSE(IPathUtil::isFolderSupportUserAttributes(folder + "/none"));
    }
}

TEST_F(MountedImageTest, ReadOnlyMountAnswersNoWritable)
{
    mountImage(Kind::Ext4, true);
    if (IsSkipped())
        return;
    // A new ext4 image already holds "lost+found", so the list is compared with the earlier one
    // and not with an empty one.
    const QStringList before = entriesOf(mountPoint());
    QString comment;
    EXPECT_FALSE(IPathUtil::isFolderSupportHardLinksWithComment(mountPoint(), &comment));
    EXPECT_EQ(comment, "no writable");
    EXPECT_EQ(entriesOf(mountPoint()), before);
}

TEST_F(MountedImageTest, RemovalOnAReadOnlyMountGivesTheSystemsText)
{
    mountImage(Kind::Ext4, true);
    if (IsSkipped())
        return;
    QString comment;
    // This folder is made together with the file system, so there is something to remove although
    // nothing can be written here.
    EXPECT_FALSE(IPathUtil::removeFileAtPathComment(mountPoint() + "/lost+found", &comment));
    // Only the plain system text is given. The hint about admin access belongs to permission
    // errors, and more rights would not help on a read-only mount.
    EXPECT_EQ(comment, "Read-only file system");
    EXPECT_TRUE(QFileInfo(mountPoint() + "/lost+found").isDir());
}

// ---------------------------------------------------------------------------------------------
// System exclude list

TEST(IPathUtilExcludeTest, RowsFromText)
{
    const QString text = "/dev/*\n/proc/*\n\n/tmp/*\n";
    // An empty line in the middle stays as an empty row, while the line break at the end adds
    // none. Types 1 and 4 get one more row after those from the text; types 0, 2 and 3 get the
    // text's rows only.
    const struct {
        int type;
        QStringList expected;
    } cases[] = {
        {2, {"/dev/*", "/proc/*", "", "/tmp/*"}},
        {0, {"/dev/*", "/proc/*", "", "/tmp/*"}},
        {1, {"/dev/*", "/proc/*", "", "/tmp/*", "/System/Volumes/Data/"}},
        {4, {"/dev/*", "/proc/*", "", "/tmp/*", "/System/Volumes/Data/"}},
        {3, {"/dev/*", "/proc/*", "", "/tmp/*"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IPathUtil::systemExcludeListFromText(text, c.type), c.expected) << "type " << c.type;
    EXPECT_EQ(IPathUtil::systemExcludeListFromText("/a\n/b", 2), QStringList({"/a", "/b"}));
    EXPECT_TRUE(IPathUtil::systemExcludeListFromText(QString(), 2).isEmpty());
    EXPECT_EQ(IPathUtil::systemExcludeListFromText(QString(), 1), QStringList({"/System/Volumes/Data/"}));
}

TEST(IPathUtilExcludeTest, RowLimits)
{
    QStringList many;
    for (int i = 0; i < 600; ++i)
        many.append(QStringLiteral("/r%1").arg(i));
    const QString text = many.join('\n');
    EXPECT_EQ(IPathUtil::systemExcludeListFromText(text, 2).size(), 500);
    // The limit of 500 includes the added row, so the text may fill only 499: "/r0" to "/r498" at
    // the indexes 0 to 498, then the added row at 499.
    const QStringList typed = IPathUtil::systemExcludeListFromText(text, 1);
    ASSERT_EQ(typed.size(), 500);
    EXPECT_EQ(typed.at(498), "/r498");
    EXPECT_EQ(typed.last(), "/System/Volumes/Data/");

    // A line of 500 bytes or more ends the reading; 499 still fits.
    const QString fits = "/" + QString(498, 'a');
    // The slash makes 500 bytes here and 499 in the line above, one on each side of the limit.
    const QString tooLong = "/" + QString(499, 'b');
    EXPECT_EQ(IPathUtil::systemExcludeListFromText(fits + "\n/next", 2), QStringList({fits, "/next"}));
    // The long line is not cut or passed over: reading ends there, so "/after" is lost as well.
    EXPECT_EQ(IPathUtil::systemExcludeListFromText("/first\n" + tooLong + "\n/after", 2), QStringList({"/first"}));
    EXPECT_EQ(IPathUtil::systemExcludeListFromText("/first\n" + tooLong, 4), QStringList({"/first", "/System/Volumes/Data/"}));
}

TEST_F(IPathUtilTest, ExcludeListFromTheBundleResource)
{
    makeBundle({{"CFBundleName", "T"}},
               {{"ParamProc.plist", QVariantMap{{"clone_system_excludes", "/proc/*\n/sys/*\n"}}}});
    EXPECT_EQ(IPathUtil::systemExcludeListWithType(2), QStringList({"/proc/*", "/sys/*"}));
    // This returns the rows kept by the load before it and does not read the bundle again: after
    // the clear below it is empty, although the resource is still there.
    EXPECT_EQ(IPathUtil::systemExcludeList(), QStringList({"/proc/*", "/sys/*"}));
    EXPECT_EQ(IPathUtil::systemExcludeListWithType(1), QStringList({"/proc/*", "/sys/*", "/System/Volumes/Data/"}));
    IPathUtil::systemExcludeListClear();
    EXPECT_TRUE(IPathUtil::systemExcludeList().isEmpty());
}

TEST_F(IPathUtilTest, ExcludeListWithoutTheResource)
{
    makeBundle({{"CFBundleName", "T"}});
    EXPECT_TRUE(IPathUtil::systemExcludeListWithType(2).isEmpty());
    // The added row does not depend on the resource, so type 4 still has one row where type 2 has
    // none.
    EXPECT_EQ(IPathUtil::systemExcludeListWithType(4), QStringList({"/System/Volumes/Data/"}));
}

TEST(IPathUtilExcludeTest, TheDeliveredResourceHasRows)
{
    platform::Bundle::setMainBundlePath(testsupport::bundlePath());
    const QStringList rows = IPathUtil::systemExcludeListWithType(2);
    // The bundle path holds for the whole process, so it is reset as soon as the rows have been
    // fetched.
    platform::Bundle::setMainBundlePath(QString());
    EXPECT_TRUE(rows.contains("/proc/*"));
    // An empty QString equals a null one, so this finds any blank line in the delivered text,
    // which the reader would keep as an empty row.
    EXPECT_FALSE(rows.contains(QString()));
}

// ---------------------------------------------------------------------------------------------
// File operations

TEST(IPathUtilRemoveTest, RemovesFilesFoldersAndLinks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.path() + "/tree/a/b/c.txt", "x"));
    ASSERT_TRUE(testsupport::writeFile(dir.path() + "/outside.txt", "keep"));
    ASSERT_TRUE(QFile::link(dir.path() + "/outside.txt", dir.path() + "/tree/link"));
    ASSERT_TRUE(QFile::link(dir.path() + "/nothing", dir.path() + "/dangling"));
    // Removal is judged by its result: a path that is already gone counts as done, and a broken
    // link is removed although its target is missing. Only the empty path is refused, and without
    // a comment.
    const struct {
        QString path;
        bool expected;
    } cases[] = {
        {dir.path() + "/tree", true},
        {dir.path() + "/dangling", true},
        {dir.path() + "/does-not-exist", true},
        {QString(), false},
    };
    for (const auto& c : cases) {
        QString comment;
        EXPECT_EQ(IPathUtil::removeFileAtPathComment(c.path, &comment), c.expected) << c.path.toStdString();
        EXPECT_TRUE(comment.isEmpty());
        // exists() follows links and is false for a broken one whether or not the link is still
        // there, so the link itself is asked for too.
        if (!c.path.isEmpty()) {
            EXPECT_FALSE(QFileInfo(c.path).exists() || QFileInfo(c.path).isSymLink());
        }
    }
    EXPECT_EQ(testsupport::readFile(dir.path() + "/outside.txt"), "keep") << "links are not followed";
}

TEST(IPathUtilRemoveTest, PermissionErrorSuggestsAdminAccess)
{
    QTemporaryDir dir;
    const QString locked = dir.path() + "/locked";
    ASSERT_TRUE(testsupport::writeFile(locked + "/inner.txt", "x"));
    bool immutable = false;
    if (testsupport::isRoot()) {
        // Root is refused only by an immutable entry.
        immutable = testsupport::runTool("/usr/bin/chattr", {"+i", locked + "/inner.txt"});
        if (!immutable)
            GTEST_SKIP() << "cannot make an entry that root may not remove here";
    } else {
        // Deleting an entry needs write access to the folder that holds it, so the inner file
        // cannot go while its folder is locked.
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    QString comment;
    EXPECT_FALSE(IPathUtil::removeFileAtPathComment(locked, &comment));
    // The text names the entry that stopped the removal, not the folder handed in, so the user
    // learns where the rights are missing.
    EXPECT_EQ(comment, "(" + locked + "/inner.txt) This may be solved using admin access.");
    EXPECT_FALSE(IPathUtil::removeFileAtPathComment(locked, nullptr));
    // Root could not delete the temporary folder while the file is immutable, so the flag is taken
    // off again.
    if (immutable)
        testsupport::runTool("/usr/bin/chattr", {"-i", locked + "/inner.txt"});
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(IPathUtilTest, RemoveToTrash)
{
    // The trash lies below XDG_DATA_HOME, so the file lands in the test's own folder and not in
    // the trash of whoever runs the test.
    ScopedEnv xdg("XDG_DATA_HOME", QFile::encodeName(home() + "/share"));
    ASSERT_TRUE(QDir().mkpath(home() + "/share"));
    const QString file = home() + "/old.txt";
    ASSERT_TRUE(testsupport::writeFile(file, "bye"));
    QString comment;
    EXPECT_TRUE(IPathUtil::removeToTrashFileAtPathComment(file, &comment)) << comment.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(QFileInfo::exists(home() + "/share/Trash/files/old.txt"));
    // A missing file counts as done, as with plain removal, and an empty path is refused.
    EXPECT_TRUE(IPathUtil::removeToTrashFileAtPathComment(home() + "/none", &comment));
    EXPECT_FALSE(IPathUtil::removeToTrashFileAtPathComment(QString(), &comment));
}

TEST(IPathUtilOwnerTest, FixOwnerForFileOnlyAfterAdminRuns)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "changing an owner needs root";
    QTemporaryDir dir;
    const QString file = dir.path() + "/qv3info.plist";
    ASSERT_TRUE(testsupport::writeFile(file, "x"));
    ASSERT_TRUE(platform::FileOwner::set(file, 4321, 4321));

    // The flag tells whether an administrator's run wrote the file. Without it the foreign owner
    // has to stay, even though root could change it.
    IPathUtil::fixOwnerForFile(file, false);
    uid_t owner = 0;
    gid_t group = 0;
    ASSERT_TRUE(platform::FileOwner::get(file, &owner, &group));
    EXPECT_EQ(owner, 4321u);

    // The change is made at once: the run that wrote the file has ended before it is handed back.
    // Timed over many fixes, each of which a wait before the change (a second once) would stretch
    // far beyond the bound, while even a busy machine makes them well inside it.
    constexpr int kFixes = 10;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kFixes; ++i) {
        // The foreign owner is set again in each round; otherwise the file would already belong to
        // the user after the first and the rest would have nothing to do.
        ASSERT_TRUE(platform::FileOwner::set(file, 4321, 4321));
        IPathUtil::fixOwnerForFile(file, true);
        ASSERT_TRUE(platform::FileOwner::get(file, &owner, &group));
        EXPECT_EQ(owner, getuid());
        EXPECT_EQ(group, getgid());
    }
    // Ten fixes may take 5000 ms together, whereas a wait of one second in each would take at
    // least 10000 ms.
    EXPECT_LT(timer.elapsed(), kFixes * 1000 / 2);
    IPathUtil::fixOwnerForFile(QString(), true); // nothing to do, nothing breaks
}

// A file that already belongs to the real user is not touched: an owner change that changes nothing
// would still change its change time and clear set-id bits, and it would cost a wait.
TEST(IPathUtilOwnerTest, FixOwnerForFileLeavesAFileOfTheUserAlone)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/tool";
    ASSERT_TRUE(testsupport::writeFile(file, "x"));
    // Non-blocking, so that the read at the end returns at once with an error when there is no
    // event, instead of waiting for one forever.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Linux reports a change of owner as an attribute event even when the new ids equal the old
    // ones, so this sees a needless change that the ids themselves would not show.
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(file).constData(), IN_ATTRIB), 0);
    // Timed over many calls, each of which a wait (a second once) would stretch far beyond the bound.
    constexpr int kFixes = 10;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kFixes; ++i)
        IPathUtil::fixOwnerForFile(file, true);
    EXPECT_LT(timer.elapsed(), kFixes * 1000 / 2);
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the file's attributes were changed";
    ::close(watch);
}

TEST(IPathUtilOwnerTest, FixOwnerForDirectoryRunsChownAsAdministrator)
{
    QList<QStringList> calls;
    QList<bool> waits;
    // Stands in for the privileged runner and only records what it is given. It holds references
    // to the two lists above, so it must not be called once they are gone.
    IPathUtil::setAdminCommandRunner([&](const QStringList& arguments, bool wait) {
        calls.append(arguments);
        waits.append(wait);
        return true;
    });
    // An empty path must never reach the runner, as a recursive change of owner would have no
    // proper target.
    IPathUtil::fixOwnerForDirectory(QString());
    EXPECT_TRUE(calls.isEmpty());
    // Spaces, quotes, a command substitution and something like an option: a command line put
    // together as text would be split or expanded at these places.
    const QString odd = "/backups/-rf $(x) \"quoted\" name";
    IPathUtil::fixOwnerForDirectory(odd);
    ASSERT_EQ(calls.size(), 1);
    const QString ids = QStringLiteral("%1:%2").arg(getuid()).arg(getgid());
    // The path arrives as a single argument exactly as given, and "--" ends the options, so chown
    // cannot read what follows as one.
    EXPECT_EQ(calls.first(), QStringList({"/bin/chown", "-R", ids, "--", odd}));
    EXPECT_FALSE(waits.first());
    // The default runner comes back before the lists that the lambda refers to go out of scope.
    IPathUtil::setAdminCommandRunner(nullptr);
}

// Without a replacement the fix runs chown through the privileged runner, without waiting for it.
TEST(IPathUtilOwnerTest, FixOwnerForDirectoryChangesTheWholeTreeAsAdministrator)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "changing an owner needs root";
    QTemporaryDir dir;
    const QString folder = dir.path() + "/-backup folder";
    const QString file = folder + "/inner/file";
    ASSERT_TRUE(testsupport::writeFile(file, "x"));
    // All three levels get the foreign owner, so a change made only to the top folder would leave
    // the file behind and be noticed.
    for (const QString& p : {folder, folder + "/inner", file})
        ASSERT_TRUE(platform::FileOwner::set(p, 4321, 4321));
    IPathUtil::fixOwnerForDirectory(folder);
    // Starts with the foreign id, so the loop below is entered. It ends when the file has another
    // owner or the time runs out, and the checks after it tell which.
    uid_t owner = 4321;
    gid_t group = 4321;
    // The chown runs on its own; the limit only ends a hung test.
    const QDeadlineTimer deadline(60000);
    while (owner == 4321u && !deadline.hasExpired()) {
        QThread::msleep(10);
        platform::FileOwner::get(file, &owner, &group);
    }
    EXPECT_EQ(owner, getuid());
    EXPECT_EQ(group, getgid());
    ASSERT_TRUE(platform::FileOwner::get(folder, &owner, &group));
    EXPECT_EQ(owner, getuid());
    QVExecutor::zombieKill();
}
