/*
 * Pins down the rsync argument list that IProcController builds from a project's settings, then
 * runs such lists with the real tool. A table pairs changes to a fake project with the exact
 * options expected; one test compares text and order, another copies a small tree with each list.
 * Others follow the options through whole jobs: a second version linked to the first, a restore of
 * links and modes, and a file name that is not UTF-8. Tests that run the tool need a temporary
 * folder that keeps user extended attributes and are skipped without one.
 */
#include "IProcController.h"

#include "FakeRsyncProject.h"
#include "RsyncTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The answer for an unchanged FakeRsyncProject with statistics on. Comparisons are exact, so order
// matters as much as content. Rows with the same answer reuse this list, and the others are best
// read as differences from it.
const QStringList kWorkedList = {
    "-X", "-M--fake-super", "-t", "-l", "-H", "-x", "-S", "-v", "-pgo", "-r", "--no-inc-recursive", "--ignore-errors",
    "--progress", "--stats"};

// setUp gets a fresh project each time, so a row names just the settings that differ from the
// defaults and cannot affect another row. The table serves both the text comparison and the real
// runs, so a new row must also work as an actual copy.
struct OptionCase {
    const char* name;
    std::function<void(FakeRsyncProject&)> setUp;
    QStringList front; // what the caller put in the array; "<tool>" stands for the tool's path
    bool stats;
    QStringList expected; // the options appended behind front
};

const QString kTool = QStringLiteral("<tool>");

QList<OptionCase> optionCases()
{
    return {
        {"worked list: backup without rights between native volumes", [](FakeRsyncProject&) {}, {kTool}, true,
         kWorkedList},
        {"rights: no --fake-super; vfat destination: no -X, no -H",
         [](FakeRsyncProject& p) {
             // Of the worked list's 14 options 11 remain: admin takes away -M--fake-super, the
             // vfat name takes away -X and -H.
             p.admin = true;
             p.destFS = QStringLiteral("vfat");
         },
         {kTool}, true,
         {"-t", "-l", "-x", "-S", "-v", "-pgo", "-r", "--no-inc-recursive", "--ignore-errors", "--progress",
          "--stats"}},
        {"rights into an sftp share: owners, groups and link times left to the share's own process",
         [](FakeRsyncProject& p) {
             // Here -pgo shrinks to -p and --omit-link-times follows -l. The same share keeps -pgo
             // and plain link times in the mode 2 row, where --fake-super is in use and owners are
             // stored in attributes instead of being set on the files.
             p.admin = true;
             p.destFS = QStringLiteral("fuse.sshfs");
         },
         {kTool}, true,
         {"-t", "-l", "--omit-link-times", "-x", "-S", "-v", "-p", "-r", "--no-inc-recursive", "--ignore-errors", "--progress",
          "--stats"}},
        {"a destination that kept hard links and an attribute when tried gets -X and -H, whatever its name",
         [](FakeRsyncProject& p) {
             p.destFS = QStringLiteral("fuse.ext4");
             p.hardLinksTried = true;
             p.attributesTried = true;
         },
         {kTool}, true, kWorkedList},
        {"one that kept hard links but no attribute gets -H only",
         [](FakeRsyncProject& p) {
             p.admin = true;
             p.hardLinksTried = true;
             p.attributesTried = false;
         },
         {kTool}, true,
         {"-t", "-l", "-H", "-x", "-S", "-v", "-pgo", "-r", "--no-inc-recursive", "--ignore-errors", "--progress",
          "--stats"}},
        {"a native destination that kept no attribute when tried gets no -X",
         [](FakeRsyncProject& p) {
             p.admin = true;
             // A trial's result also overrides a native name: the default destination would get
             // both -X and -H, but these two false values remove them.
             p.hardLinksTried = false;
             p.attributesTried = false;
         },
         {kTool}, true,
         {"-t", "-l", "-x", "-S", "-v", "-pgo", "-r", "--no-inc-recursive", "--ignore-errors", "--progress",
          "--stats"}},
        {"mode 1 never copies attributes, even between native volumes",
         [](FakeRsyncProject& p) { p.attrsMode = 1; }, {kTool}, true,
         {"-M--fake-super", "-t", "-l", "-H", "-x", "-S", "-v", "-pgo", "-r", "--no-inc-recursive", "--ignore-errors",
          "--progress", "--stats"}},
        {"mode 2 copies attributes from and to any file system",
         [](FakeRsyncProject& p) {
             // Mode 2 brings -X back although neither file system is native. -H still goes,
             // because the mode governs attributes alone.
             p.attrsMode = 2;
             p.sourceFS = QStringLiteral("vfat");
             p.destFS = QStringLiteral("fuse.sshfs");
         },
         {kTool}, true,
         {"-X", "-M--fake-super", "-t", "-l", "-x", "-S", "-v", "-pgo", "-r", "--no-inc-recursive", "--ignore-errors",
          "--progress", "--stats"}},
        {"xfs to btrfs counts as native", [](FakeRsyncProject& p) {
             p.sourceFS = QStringLiteral("xfs");
             p.destFS = QStringLiteral("btrfs");
         },
         {kTool}, true, kWorkedList},
        {"an unknown source file system is not native", [](FakeRsyncProject& p) { p.sourceFS.clear(); }, {kTool},
         true,
         {"-M--fake-super", "-t", "-l", "-x", "-S", "-v", "-pgo", "-r", "--no-inc-recursive", "--ignore-errors",
          "--progress", "--stats"}},
        {"excluded aliases: neither -l nor -H", [](FakeRsyncProject& p) { p.excludeAliases = true; }, {kTool}, true,
         {"-X", "-M--fake-super", "-t", "-x", "-S", "-v", "-pgo", "-r", "--no-inc-recursive", "--ignore-errors",
          "--progress", "--stats"}},
        {"own disk image: -po, and its destination counts as native",
         [](FakeRsyncProject& p) {
             p.bdi = true;
             p.destDiskImage = true;
             p.destFS = QStringLiteral("exfat");
         },
         {kTool}, true,
         {"-X", "-M--fake-super", "-t", "-l", "-H", "-x", "-S", "-v", "-po", "-r", "--no-inc-recursive",
          "--ignore-errors", "--progress", "--stats"}},
        {"modification dates and delete, without statistics",
         [](FakeRsyncProject& p) {
             p.considerModDate = true;
             p.deleteOption = true;
         },
         {kTool}, false,
         {"-X", "-M--fake-super", "-t", "-l", "-H", "-x", "-S", "-v", "-pgo", "-r", "--no-inc-recursive",
          "--ignore-errors", "-u", "--progress", "--delete-before", "--delete-excluded"}},
        {"synchronisation analysis: -n stays in front, no statistics",
         [](FakeRsyncProject& p) { p.deleteOption = true; }, {kTool, "-n"}, false,
         {"-X", "-M--fake-super", "-t", "-l", "-H", "-x", "-S", "-v", "-pgo", "-r", "--no-inc-recursive",
          "--ignore-errors", "--progress", "--delete-before", "--delete-excluded"}},
        {"synchronisation from a volume group: the data volume excluded last",
         [](FakeRsyncProject& p) { p.doubleVolume = true; }, {kTool}, true,
         kWorkedList + QStringList{"--exclude=System/Volumes/Data/*"}},
        {"clone from a volume group: rights, no data-volume exclusion",
         [](FakeRsyncProject& p) {
             // The row above also sets doubleVolume and gets the --exclude as its last option;
             // with kind 1 it must be absent.
             p.kind = 1;
             p.admin = true;
             p.doubleVolume = true;
         },
         {kTool}, true,
         {"-X", "-t", "-l", "-H", "-x", "-S", "-v", "-pgo", "-r", "--no-inc-recursive", "--ignore-errors",
          "--progress", "--stats"}},
        {"option text of a program: nothing in front", [](FakeRsyncProject&) {}, {}, true, kWorkedList},
        {"restore without rights: stored attributes read, plain receiver, never a delete",
         [](FakeRsyncProject& p) {
             // deleteOption is set to show that a restore drops it: --delete-before would remove
             // files at the target that the backup lacks. In a local copy rsync applies a plain
             // --fake-super to both sides, so -M--no-super (or -M--super with rights) is needed to
             // switch it off for the receiver and leave it to the reading side.
             p.restore = true;
             p.deleteOption = true;
         },
         {kTool}, true,
         {"-X", "--fake-super", "-M--no-super", "-t", "-l", "-H", "-x", "-S", "-v", "-pgo", "-r",
          "--no-inc-recursive", "--ignore-errors", "--progress", "--stats"}},
        {"synchronisation without rights: links stay links, nothing recorded in attributes",
         [](FakeRsyncProject& p) { p.fakeSuperKept = false; }, {kTool}, true,
         {"-X", "-t", "-l", "-H", "-x", "-S", "-v", "-pgo", "-r", "--no-inc-recursive", "--ignore-errors",
          "--progress", "--stats"}},
        {"backup without rights into a share that keeps no user attributes: no --fake-super, its groups "
         "and link times left to the share",
         [](FakeRsyncProject& p) {
             p.fakeSuperKept = false;
             p.destFS = QStringLiteral("fuse.sshfs");
         },
         {kTool}, true,
         {"-t", "-l", "--omit-link-times", "-x", "-S", "-v", "-p", "-r", "--no-inc-recursive", "--ignore-errors", "--progress",
          "--stats"}},
        {"restore with rights from a version holding no owners: every file to the user who restores",
         [](FakeRsyncProject& p) {
             // The source holds no owners to copy, so -pgo becomes -p and --chown names the
             // running user instead; for uid 1000 and gid 1000 it reads --chown=1000:1000. Without
             // it, files made by a root receiver would belong to root. The next row needs no
             // --chown, as an ordinary user's new files are already his own.
             p.restore = true;
             p.admin = true;
             p.restoreSourceOwners = false;
             p.sourceFS = QStringLiteral("fuse.sshfs");
         },
         {kTool}, true,
         {"--fake-super", "-M--super", "-t", "-l", "-x", "-S", "-v", "-p",
          QStringLiteral("--chown=%1:%2").arg(::getuid()).arg(::getgid()), "-r", "--no-inc-recursive",
          "--ignore-errors", "--progress", "--stats"}},
        {"restore without rights from a version holding no owners: modes only, the user's own files",
         [](FakeRsyncProject& p) {
             p.restore = true;
             p.restoreSourceOwners = false;
             p.sourceFS = QStringLiteral("fuse.sshfs");
         },
         {kTool}, true,
         {"--fake-super", "-M--no-super", "-t", "-l", "-x", "-S", "-v", "-p", "-r", "--no-inc-recursive",
          "--ignore-errors", "--progress", "--stats"}},
        {"restore with rights: stored attributes read, receiver as root",
         [](FakeRsyncProject& p) {
             p.restore = true;
             p.admin = true;
         },
         {kTool}, true,
         {"-X", "--fake-super", "-M--super", "-t", "-l", "-H", "-x", "-S", "-v", "-pgo", "-r", "--no-inc-recursive",
          "--ignore-errors", "--progress", "--stats"}},
    };
}

// Works on a copy, so the row keeps its placeholder and can be used again.
QStringList withTool(QStringList list)
{
    for (QString& s : list) {
        if (s == kTool)
            s = rsynctest::rsyncTool();
    }
    return list;
}

QStringList buildOptions(const OptionCase& c)
{
    FakeRsyncProject project;
    c.setUp(project);
    QStringList options = withTool(c.front);
    IProcController::rsyncOptionsForProjectPassNeedStatictics(&options, &project, 0, c.stats);
    return options;
}

bool writeBytes(const QString& path, const QByteArray& bytes) { return testsupport::writeFile(path, bytes); }

// src/a, src/b, src/sub/c, a hard-link pair and a symbolic link.
bool makeTree(const QString& src)
{
    const QByteArray s = QFile::encodeName(src);
    // The chain stops at the first failure, and link needs h1 to be written before it. The
    // symbolic link holds the relative text "a", so in a copied tree it points at that copy's own
    // file. A second call on the same src fails, because h2 is already there.
    return writeBytes(src + "/a", "alpha\n") && writeBytes(src + "/b", "bravo\n") &&
           writeBytes(src + "/sub/c", "charlie\n") && writeBytes(src + "/h1", "hard\n") &&
           ::link((s + "/h1").constData(), (s + "/h2").constData()) == 0 &&
           ::symlink("a", (s + "/link").constData()) == 0;
}

// lstat looks at the name itself and does not follow a symbolic link. A failed call gives 0, which
// the version test below rules out before it compares inodes.
ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

TEST(IProcController, QuestionsGiveExactArgumentArrays)
{
    for (const OptionCase& c : optionCases()) {
        const QStringList options = buildOptions(c);
        const QStringList front = withTool(c.front);
        // The call may only append. With a front of the tool and -n the size is 2, so entries 0
        // and 1 must be unchanged and the comparison with expected starts at entry 2; with an
        // empty front it covers the whole array.
        EXPECT_EQ(options.mid(0, front.size()), front) << c.name;
        EXPECT_EQ(options.mid(front.size()), c.expected) << c.name;
    }
}

// Pass 3 is handed in, yet the project must be asked about rights once and with -1. Comparing the
// whole list catches a second question as well as one made with the pass number.
TEST(IProcController, AsksForTheRightsOfTheWholeProject)
{
    FakeRsyncProject project;
    QStringList options;
    IProcController::rsyncOptionsForProjectPassNeedStatictics(&options, &project, 3, true);
    EXPECT_EQ(project.adminPassesAsked, QList<qint64>{-1});
}

TEST(IProcController, MissingArrayOrProjectAppendsNothing)
{
    FakeRsyncProject project;
    IProcController::rsyncOptionsForProjectPassNeedStatictics(nullptr, &project, 0, true);
    QStringList options = {QStringLiteral("tool"), QStringLiteral("-n")};
    IProcController::rsyncOptionsForProjectPassNeedStatictics(&options, nullptr, 0, true);
    EXPECT_EQ(options, (QStringList{QStringLiteral("tool"), QStringLiteral("-n")}));
}

TEST(IProcController, EveryArrayRunsTheRealToolCleanly)
{
    const auto dir = rsynctest::xattrTempDir();
    if (!dir)
        GTEST_SKIP() << "no temporary folder keeps user extended attributes";
    const QString src = dir->path() + "/src";
    ASSERT_TRUE(makeTree(src));

    // What a restore reads: a backup made without rights.
    const QString backup = dir->path() + "/backup.wrp1";
    {
        QStringList command = withTool({kTool});
        FakeRsyncProject project;
        IProcController::rsyncOptionsForProjectPassNeedStatictics(&command, &project, 0, true);
        // The default project puts -M--fake-super in this array, so the backup holds the stored
        // attributes that the restore rows read. src has no trailing slash, so rsync copies the
        // folder itself and the files land in backup.wrp1/src.
        const auto r = rsynctest::run(command << src << backup);
        ASSERT_TRUE(r.success()) << qPrintable(rsynctest::describe(r));
    }

    int n = 0;
    for (const OptionCase& c : optionCases()) {
        QStringList command = buildOptions(c);
        if (c.front.isEmpty())
            command.prepend(rsynctest::rsyncTool());
        FakeRsyncProject project;
        c.setUp(project);
        const QString dest = dir->path() + QStringLiteral("/dest%1").arg(++n);
        // With the trailing slash rsync copies the folder's contents, so a restore puts sub/c
        // directly into dest. Without it the folder itself is copied and the files are one level
        // down, in dest/src; top follows this choice.
        const QString from = project.restore ? backup + "/src/" : src;
        const auto r = rsynctest::run(command << from << dest);
        EXPECT_TRUE(r.success()) << c.name << ": " << qPrintable(rsynctest::describe(r));
        const QString top = project.restore ? dest : dest + "/src";
        const bool dryRun = c.front.contains(QStringLiteral("-n"));
        EXPECT_EQ(QFileInfo::exists(top + "/sub/c"), !dryRun) << c.name;
        // The link may arrive as a symbolic link or, when --fake-super stores it, as an ordinary
        // file, so either counts. Without -l rsync passes over symbolic links, hence nothing may
        // be there with excludeAliases.
        EXPECT_EQ(QFileInfo(top + "/link").exists() || QFileInfo(top + "/link").isSymLink(),
                  !dryRun && !project.excludeAliases)
            << c.name;
    }
}

TEST(IProcController, SecondRunLinksUnchangedFilesToThePreviousVersion)
{
    const auto dir = rsynctest::xattrTempDir();
    if (!dir)
        GTEST_SKIP() << "no temporary folder keeps user extended attributes";
    const struct {
        const char* name;
        bool admin;
    } cases[] = {{"without rights", false}, {"with rights", true}};

    for (const auto& c : cases) {
        const QString base = dir->path() + (c.admin ? "/admin" : "/user");
        const QString src = base + "/src";
        ASSERT_TRUE(makeTree(src));
        FakeRsyncProject project;
        project.admin = c.admin;
        QStringList options = {rsynctest::rsyncTool()};
        IProcController::rsyncOptionsForProjectPassNeedStatictics(&options, &project, 0, true);

        const QString first = base + "/b3_2024-05-01_18-30-00/src.wrp1";
        // rsync makes the last part of a destination path but not its missing parents, so both
        // version folders have to exist before the runs.
        ASSERT_TRUE(QDir().mkpath(base + "/b3_2024-05-01_18-30-00"));
        ASSERT_TRUE(QDir().mkpath(base + "/QV3ProcessTemporaryFolder"));
        // The stream operator adds to the list it is used on. The copy keeps these paths out of
        // options, which the second run needs unchanged.
        auto r = rsynctest::run(QStringList(options) << src << first);
        ASSERT_TRUE(r.success()) << c.name << ": " << qPrintable(rsynctest::describe(r));

        // The new text has 15 bytes against 6 before, so rsync's check of size and time sees the
        // change even if both writes get the same time stamp.
        ASSERT_TRUE(writeBytes(src + "/b", "bravo, changed\n"));
        const QString second = base + "/QV3ProcessTemporaryFolder/src.wrp1";
        // rsync looks in the --link-dest folder for the same relative name as in the destination,
        // here src/a. The option therefore gets first itself and not its src folder.
        r = rsynctest::run(QStringList(options) << "--link-dest=" + first + "/" << src << second);
        ASSERT_TRUE(r.success()) << c.name << ": " << qPrintable(rsynctest::describe(r));

        // Equal inodes show that the second version holds a hard link and not a new copy. The
        // check against 0 keeps two failed lookups from passing as a match.
        for (const char* same : {"src/a", "src/sub/c", "src/h1", "src/h2"}) {
            const ino_t inode = inodeOf(first + "/" + same);
            EXPECT_NE(inode, 0u) << c.name << ' ' << same;
            EXPECT_EQ(inodeOf(second + "/" + same), inode) << c.name << ' ' << same;
        }
        EXPECT_NE(inodeOf(second + "/src/b"), inodeOf(first + "/src/b")) << c.name;
        EXPECT_EQ(testsupport::readFile(second + "/src/b"), QByteArray("bravo, changed\n")) << c.name;
        // Hard links within the source stay one file.
        EXPECT_EQ(inodeOf(second + "/src/h1"), inodeOf(second + "/src/h2")) << c.name;
    }
}

TEST(IProcController, RestoreBringsBackLinksAndModesABackupWithoutRightsStored)
{
    const auto dir = rsynctest::xattrTempDir();
    if (!dir)
        GTEST_SKIP() << "no temporary folder keeps user extended attributes";
    const QString src = dir->path() + "/src";
    ASSERT_TRUE(makeTree(src));
    ASSERT_EQ(::chmod(QFile::encodeName(src + "/sub/c").constData(), 04750), 0);

    FakeRsyncProject backupProject;
    QStringList command = {rsynctest::rsyncTool()};
    IProcController::rsyncOptionsForProjectPassNeedStatictics(&command, &backupProject, 0, true);
    const QString backup = dir->path() + "/version/src.wrp1";
    ASSERT_TRUE(QDir().mkpath(dir->path() + "/version"));
    auto r = rsynctest::run(command << src << backup);
    ASSERT_TRUE(r.success()) << qPrintable(rsynctest::describe(r));
    // Without rights the backup keeps the link as a small file and the set-id bit aside.
    EXPECT_FALSE(QFileInfo(backup + "/src/link").isSymLink());

    const struct {
        const char* name;
        bool admin;
    } cases[] = {{"restore without rights", false}, {"restore with rights", true}};
    for (const auto& c : cases) {
        FakeRsyncProject project;
        project.restore = true;
        project.admin = c.admin;
        QStringList restore = {rsynctest::rsyncTool()};
        IProcController::rsyncOptionsForProjectPassNeedStatictics(&restore, &project, 0, true);
        const QString target = dir->path() + (c.admin ? "/restored-admin" : "/restored-user");
        r = rsynctest::run(restore << backup + "/src" << target);
        ASSERT_TRUE(r.success()) << c.name << ": " << qPrintable(rsynctest::describe(r));
        const QFileInfo link(target + "/src/link");
        EXPECT_TRUE(link.isSymLink()) << c.name;
        // symLinkTarget gives an absolute path, with the stored text "a" resolved against the
        // link's own folder. The result must be target/src/a, so the link leads into the restored
        // tree and not back to the source.
        EXPECT_EQ(link.symLinkTarget(), QFileInfo(target + "/src/a").absoluteFilePath()) << c.name;
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(target + "/src/sub/c").constData(), &st), 0);
        // The mask 07777 drops the file type and keeps the set-id bits along with the permissions.
        // With 0777 the value would be 0750 and a lost set-user-id bit would go unnoticed.
        EXPECT_EQ(st.st_mode & 07777, 04750u) << c.name;
        EXPECT_EQ(testsupport::readFile(target + "/src/sub/c"), QByteArray("charlie\n")) << c.name;
        EXPECT_EQ(inodeOf(target + "/src/h1"), inodeOf(target + "/src/h2")) << c.name;
    }
}

TEST(IProcController, NamesThatAreNotUtf8AreCopiedToo)
{
    const auto dir = rsynctest::xattrTempDir();
    if (!dir)
        GTEST_SKIP() << "no temporary folder keeps user extended attributes";
    const QByteArray src = QFile::encodeName(dir->path() + "/src");
    ASSERT_EQ(::mkdir(src.constData(), 0755), 0);
    // The bytes e9 and ff do not form valid UTF-8 here, so the file is made and looked up through
    // system calls on raw bytes instead of a QString. Each escape must be followed by a character
    // that is no hex digit, as the space and the dot are, or the compiler would read on into it.
    const QByteArray name = "caf\xe9 \xff.txt"; // Latin-1 bytes
    const int fd = ::open((src + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);

    FakeRsyncProject project;
    QStringList command = {rsynctest::rsyncTool()};
    IProcController::rsyncOptionsForProjectPassNeedStatictics(&command, &project, 0, true);
    const QString dest = dir->path() + "/dest";
    const auto r = rsynctest::run(command << QFile::decodeName(src) << dest);
    EXPECT_TRUE(r.success()) << qPrintable(rsynctest::describe(r));
    struct stat st {};
    EXPECT_EQ(::lstat((QFile::encodeName(dest) + "/src/" + name).constData(), &st), 0);
}
