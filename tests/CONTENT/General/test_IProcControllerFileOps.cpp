/*
 * Checks that IProcController's file operations give the same answers whether the user does the
 * work directly or a privileged run does it, as root or through sudo. Scenarios are tables of
 * steps: runScenario sets up the rights for each doer, gets a folder and hands the steps in order
 * to answer, which makes the call and turns its result into a number. The tables run on a writable
 * folder, a read-only mount and a FAT image. Further tests cover missing rights, ownership,
 * messages and files left by an interrupted hard-link test.
 */
#include "IProcController.h"
#include "IPathUtil.h"

#include "AdminTestSupport.h"

#include "platform/FileOwner.h"

#include "ScopedImages.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

using admintest::Branch;
using admintest::BranchRights;
using testsupport::ImageFileSystem;
using testsupport::ScopedLoopImage;

namespace {

// Who does the file work: the user directly, or a privileged run (root itself, or sudo).
enum class Doer { User, Root, Sudo };

const char* doerName(Doer d)
{
    switch (d) {
    case Doer::User:
        return "as the user";
    case Doer::Root:
        return "privileged, as root";
    case Doer::Sudo:
        return "privileged, through sudo";
    }
    return "";
}

enum class Op { MakeDir, MakeFile, RemoveDir, RemoveFile, Exists, IsDir, MakeLink, HasId, SameId, Permission, HardLinks, Entries };

// The steps of a table run in order in one folder, so a step can depend on what an earlier one
// made. Both names are relative to that folder, and b is null for operations with one path. For
// MakeLink, a is the new name and b the file it links to.
struct Step {
    const char* what;
    Op op;
    const char* a;
    const char* b;
    qint64 expected;
};

// One step's answer, as a number (YES 1, NO 0).
qint64 answer(const Step& s, const QString& folder, bool admin, QString* comment)
{
    const QString a = folder + QLatin1Char('/') + QString::fromUtf8(s.a);
    const QString b = s.b ? folder + QLatin1Char('/') + QString::fromUtf8(s.b) : QString();
    bool isDir = false;
    switch (s.op) {
    case Op::MakeDir:
        return IProcController::makeDirWithAdminComment(a, admin, comment);
    case Op::MakeFile:
        return IProcController::makeFileWithAdminComment(a, admin, comment);
    case Op::RemoveDir:
        return IProcController::removeDirWithAdminComment(a, admin, comment);
    case Op::RemoveFile:
        return IProcController::removeFileWithAdminComment(a, admin, comment);
    case Op::Exists:
        return IProcController::fileExistsAtPathIsDirWithAdminComment(a, &isDir, admin, comment);
    case Op::IsDir:
        IProcController::fileExistsAtPathIsDirWithAdminComment(a, &isDir, admin, comment);
        return isDir;
    case Op::MakeLink:
        return IProcController::makeLinkAtPathToPathWithAdminComment(a, b, admin, comment);
    case Op::HasId:
        return IProcController::IDForPathWithAdminComment(a, admin, comment) != 0;
    case Op::SameId: {
        // A missing name gives 0, so without the check two missing names would pass as the same
        // file.
        const qint64 first = IProcController::IDForPathWithAdminComment(a, admin, comment);
        return first != 0 && first == IProcController::IDForPathWithAdminComment(b, admin, comment);
    }
    case Op::Permission:
        // Not a plain yes or no: the tables expect 3 for readable and writable, 1 for readable
        // only and 0 for a missing name.
        return IProcController::permissionForPathWithAdminComment(a, admin, comment);
    case Op::HardLinks:
        return IProcController::isFolderSupportHardLinksWithAdminComment(a, admin, comment);
    case Op::Entries:
        // Counted through QDir with the test's own rights, independent of the operations under
        // test. Hidden makes names with a leading dot count too, which the hard-link test's own
        // files have.
        return QDir(a).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).size();
    }
    // No step expects -1, so an operation without a case fails its step instead of passing by
    // chance.
    return -1;
}

// Runs the steps in the folder for each doer that can run here; every doer must give the expected
// answers, so all of them give the same. folderFor gives each doer a folder of its own (or the same
// folder when nothing changes there).
void runScenario(const std::vector<Step>& steps, const std::function<QString(Doer)>& folderFor)
{
    for (Doer doer : {Doer::User, Doer::Root, Doer::Sudo}) {
        SCOPED_TRACE(doerName(doer));
        std::unique_ptr<BranchRights> rights;
        if (doer != Doer::User) {
            // The pointer lives outside the if, so the rights stay in place for all steps of this
            // round and end before the next doer starts. The user's round has none.
            rights = std::make_unique<BranchRights>(doer == Doer::Root ? Branch::Root : Branch::Sudo);
            if (!rights->usable())
                continue;
        }
        const QString folder = folderFor(doer);
        ASSERT_FALSE(folder.isEmpty());
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            QString comment;
            EXPECT_EQ(answer(s, folder, doer != Doer::User, &comment), s.expected) << comment.toStdString();
        }
        // A step refused for lack of rights answers 0, which is also the expected answer of
        // several steps. The result code is looked at as well, so that such a refusal is not taken
        // for agreement.
        EXPECT_NE(IProcController::lastProcessResult(), kLastProcessResultNoRights);
    }
}

// The folders are doer0, doer1 and doer2, so what one doer makes cannot change another's answers.
// If mkpath fails the result is empty, which runScenario reports as a failure.
QString folderIn(const QString& parent, Doer doer)
{
    const QString folder = parent + QStringLiteral("/doer%1").arg(int(doer));
    return QDir().mkpath(folder) ? folder : QString();
}

} // namespace

TEST(IProcControllerFileOps, SameAnswersAsTheUserAndPrivilegedOnAWritableFolder)
{
    // The order matters: d, f and the link l are made first and used by later steps. Making a
    // folder that is there and removing a name that is missing both answer 1, because the wanted
    // state holds, while a link over an existing name answers 0. The entry count of d comes right
    // after the hard-link question, which must have cleared away its own files by then.
    const std::vector<Step> steps = {
        {"make a folder", Op::MakeDir, "d", nullptr, 1},
        {"make it again: it is there", Op::MakeDir, "d", nullptr, 1},
        {"make a file", Op::MakeFile, "f", nullptr, 1},
        {"a folder where a file is", Op::MakeDir, "f", nullptr, 0},
        {"a folder whose parent is missing", Op::MakeDir, "no/such/x", nullptr, 0},
        {"a file where a folder is", Op::MakeFile, "d", nullptr, 0},
        {"folder exists", Op::Exists, "d", nullptr, 1},
        {"folder is a folder", Op::IsDir, "d", nullptr, 1},
        {"file exists", Op::Exists, "f", nullptr, 1},
        {"file is no folder", Op::IsDir, "f", nullptr, 0},
        {"missing does not exist", Op::Exists, "missing", nullptr, 0},
        {"missing is no folder", Op::IsDir, "missing", nullptr, 0},
        {"hard link", Op::MakeLink, "l", "f", 1},
        {"hard link over an existing name", Op::MakeLink, "l", "f", 0},
        {"hard link to nothing", Op::MakeLink, "l2", "missing", 0},
        {"hard link into a folder's name is refused", Op::MakeLink, "d", "f", 0},
        {"link and file share the inode", Op::SameId, "f", "l", 1},
        {"no inode for a missing name", Op::HasId, "missing", nullptr, 0},
        {"a folder has an inode", Op::HasId, "d", nullptr, 1},
        {"folder readable and writable", Op::Permission, "d", nullptr, 3},
        {"missing: no permissions", Op::Permission, "missing", nullptr, 0},
        {"the folder takes hard links", Op::HardLinks, "d", nullptr, 1},
        {"the test leaves nothing behind", Op::Entries, "d", nullptr, 0},
        {"a missing folder takes none", Op::HardLinks, "missing", nullptr, 0},
        {"names that look like options: folder", Op::MakeDir, "-n x", nullptr, 1},
        {"  it is a folder", Op::IsDir, "-n x", nullptr, 1},
        {"names that look like options: file", Op::MakeFile, "--help", nullptr, 1},
        {"  it exists", Op::Exists, "--help", nullptr, 1},
        {"  it is removed", Op::RemoveFile, "--help", nullptr, 1},
        {"  and gone", Op::Exists, "--help", nullptr, 0},
        {"remove the link", Op::RemoveFile, "l", nullptr, 1},
        {"remove a missing file: gone", Op::RemoveFile, "missing", nullptr, 1},
        {"remove an empty folder", Op::RemoveDir, "-n x", nullptr, 1},
        {"  and gone", Op::Exists, "-n x", nullptr, 0},
        {"remove a missing folder: gone", Op::RemoveDir, "missing", nullptr, 1},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    runScenario(steps, [&](Doer d) { return folderIn(dir.path(), d); });
}

TEST(IProcControllerFileOps, SameAnswersOnAReadOnlyMount)
{
    QTemporaryDir content;
    ASSERT_TRUE(testsupport::writeFile(content.path() + "/folder/inner", "x"));
    ASSERT_TRUE(testsupport::writeFile(content.path() + "/file", "y"));
    const ScopedLoopImage image({{ImageFileSystem::Ext4, {}, "32M", content.path()}, "mnt", true});
    if (!image.isMounted())
        GTEST_SKIP() << image.error().toStdString();

    // The final count of 3 is folder, file and the lost+found folder that comes with an ext4 file
    // system. MakeDir on the existing folder still answers 1, as nothing has to be written for it.
    const std::vector<Step> steps = {
        {"no new folder", Op::MakeDir, "new", nullptr, 0},
        {"an existing folder is there", Op::MakeDir, "folder", nullptr, 1},
        {"no new file", Op::MakeFile, "new", nullptr, 0},
        {"folder exists", Op::Exists, "folder", nullptr, 1},
        {"folder is a folder", Op::IsDir, "folder", nullptr, 1},
        {"file exists", Op::Exists, "file", nullptr, 1},
        {"file has an inode", Op::HasId, "file", nullptr, 1},
        {"readable, not writable", Op::Permission, ".", nullptr, 1},
        {"no hard links", Op::HardLinks, ".", nullptr, 0},
        {"the file stays", Op::RemoveFile, "file", nullptr, 0},
        {"the folder stays", Op::RemoveDir, "folder", nullptr, 0},
        {"no link", Op::MakeLink, "link", "file", 0},
        {"nothing changed", Op::Entries, ".", nullptr, 3},
    };
    runScenario(steps, [&](Doer) { return image.mountPoint(); });

    // The hard-link test says why, whoever asks.
    for (Doer doer : {Doer::User, Doer::Root, Doer::Sudo}) {
        SCOPED_TRACE(doerName(doer));
        std::unique_ptr<BranchRights> rights;
        if (doer != Doer::User)
            rights = std::make_unique<BranchRights>(doer == Doer::Root ? Branch::Root : Branch::Sudo);
        QString comment;
        EXPECT_FALSE(IProcController::isFolderSupportHardLinksWithAdminComment(image.mountPoint(), doer != Doer::User, &comment));
        // The answer no alone would not tell a read-only folder from a file system without hard
        // links, so the text of the reason is checked too.
        EXPECT_EQ(comment, "no writable");
        // Each way reads the same inode.
        EXPECT_EQ(IProcController::IDForPathWithAdminComment(image.mountPoint() + "/file", doer != Doer::User),
                  IProcController::IDForPathWithAdminComment(image.mountPoint() + "/file", false));
    }
}

TEST(IProcControllerFileOps, SameAnswersOnAFatImage)
{
    const ScopedLoopImage image({{ImageFileSystem::Vfat, {}, "32M", {}}, "mnt", false});
    if (!image.isMounted())
        GTEST_SKIP() << image.error().toStdString();

    // FAT has no hard links, so both the link step and the HardLinks question expect 0. The entry
    // count after them must be 0 as well: the question has to clean up even when its link could
    // not be made.
    const std::vector<Step> steps = {
        {"make a folder", Op::MakeDir, "d", nullptr, 1},
        {"make it again: it is there", Op::MakeDir, "d", nullptr, 1},
        {"make a file", Op::MakeFile, "f", nullptr, 1},
        {"file exists", Op::Exists, "f", nullptr, 1},
        {"file is no folder", Op::IsDir, "f", nullptr, 0},
        {"file has an inode", Op::HasId, "f", nullptr, 1},
        {"no hard link on FAT", Op::MakeLink, "l", "f", 0},
        {"the folder takes no hard links", Op::HardLinks, "d", nullptr, 0},
        {"the test leaves nothing behind", Op::Entries, "d", nullptr, 0},
        {"readable and writable", Op::Permission, "d", nullptr, 3},
        {"remove the file", Op::RemoveFile, "f", nullptr, 1},
        {"  gone", Op::Exists, "f", nullptr, 0},
        {"remove the folder", Op::RemoveDir, "d", nullptr, 1},
        {"  gone", Op::Exists, "d", nullptr, 0},
    };
    runScenario(steps, [&](Doer d) { return folderIn(image.mountPoint(), d); });
}

// Without rights nothing happens, and nothing claims it did: changing operations answer NO too.
TEST(IProcControllerFileOps, WithoutRightsEveryOperationAnswersNoAndSaysWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.path() + "/f", "x"));
    admintest::FixedRights rights;
    // Locals are destroyed in reverse order, so rights has to be declared before scoped, which is
    // given a pointer to it.
    admintest::ScopedRights scoped(&rights);
    // The expected values differ from those of a run with rights: f is there, yet Exists and HasId
    // answer 0, and removing the missing d gives 0 instead of 1. A caller has to look at
    // lastProcessResult to tell a missing file from a refused question.
    const std::vector<Step> steps = {
        {"make a folder", Op::MakeDir, "d", nullptr, 0},
        {"make a file", Op::MakeFile, "g", nullptr, 0},
        {"remove a folder", Op::RemoveDir, "d", nullptr, 0},
        {"remove a file", Op::RemoveFile, "f", nullptr, 0},
        {"make a link", Op::MakeLink, "l", "f", 0},
        {"exists", Op::Exists, "f", nullptr, 0},
        {"inode", Op::HasId, "f", nullptr, 0},
        {"permissions", Op::Permission, ".", nullptr, 0},
        {"hard links", Op::HardLinks, ".", nullptr, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Reset before each step, otherwise the code left by the previous step would satisfy the
        // check below.
        IProcController::setLastProcessResult(0);
        QString comment;
        EXPECT_EQ(answer(s, dir.path(), true, &comment), s.expected);
        EXPECT_EQ(IProcController::lastProcessResult(), kLastProcessResultNoRights);
        EXPECT_TRUE(comment.isEmpty()) << comment.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"f"}) << "nothing changed";
}

TEST(IProcControllerFileOps, WhatRootMakesHoldsItsTextAndGoesToTheUser)
{
    for (Branch branch : {Branch::Root, Branch::Sudo}) {
        SCOPED_TRACE(admintest::branchName(branch));
        BranchRights rights(branch);
        if (!rights.usable())
            continue;
        QTemporaryDir dir;
        ASSERT_TRUE(IProcController::makeFileWithAdminComment(dir.path() + "/root", true));
        EXPECT_EQ(testsupport::readFile(dir.path() + "/root"), "It's a new file\n");
        ASSERT_TRUE(IProcController::makeFileWithAdminComment(dir.path() + "/user", false));
        EXPECT_EQ(testsupport::readFile(dir.path() + "/user"), "");

        // A folder that is there already is handed to the user again.
        const QString folder = dir.path() + "/there";
        ASSERT_TRUE(QDir().mkpath(folder));
        // Giving a folder to another owner takes root, so the foreign ids are set only then and
        // the call has to bring the owner back to getuid(). For an ordinary user the folder is his
        // from the start and must stay so.
        if (testsupport::isRoot()) {
            ASSERT_TRUE(platform::FileOwner::set(folder, 12345, 12345));
        }
        QString comment;
        EXPECT_TRUE(IProcController::makeDirWithAdminComment(folder, true, &comment));
        // The answer is yes and a message comes with it all the same, so a comment that is not
        // empty is no sign of failure.
        EXPECT_FALSE(comment.isEmpty()) << "the tool's message is kept";
        uid_t owner = 0;
        gid_t group = 0;
        ASSERT_TRUE(platform::FileOwner::get(folder, &owner, &group));
        EXPECT_EQ(owner, ::getuid());
    }
}

TEST(IProcControllerFileOps, CommentsCarryTheSystemsMessage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/d"));
    QString comment;
    EXPECT_TRUE(IProcController::makeDirWithAdminComment(dir.path() + "/d", false, &comment));
    EXPECT_EQ(comment, "File exists");
    EXPECT_TRUE(IProcController::makeDirWithAdminComment(dir.path() + "/d", false, nullptr))
        << "the answer does not depend on the place for a comment";
    // Emptied so that the earlier "File exists" cannot stand in for the link's message.
    comment.clear();
    EXPECT_FALSE(IProcController::makeLinkAtPathToPathWithAdminComment(dir.path() + "/l", dir.path() + "/none", false, &comment));
    EXPECT_EQ(comment, "No such file or directory");
}

// The hard-link test's two files that a kill left in the folder (their names begin as every such
// test's do) go with the next test, as the user and privileged; nothing else of the folder's goes.
TEST(IProcControllerFileOps, WhatAKilledHardLinkTestLeftGoesWithTheNextTest)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (Doer doer : {Doer::User, Doer::Root, Doer::Sudo}) {
        SCOPED_TRACE(doerName(doer));
        std::unique_ptr<BranchRights> rights;
        if (doer != Doer::User) {
            rights = std::make_unique<BranchRights>(doer == Doer::Root ? Branch::Root : Branch::Sudo);
            if (!rights->usable())
                continue;
        }
        const QString folder = folderIn(dir.path(), doer);
        ASSERT_FALSE(folder.isEmpty());
        const QString left = IPathUtil::destinationTestFilePath(folder);
        EXPECT_TRUE(QFileInfo(left).fileName().startsWith(QLatin1Char('.')));
        ASSERT_TRUE(testsupport::writeFile(left, "It's a new file\n"));
        // QFile::link makes a symbolic link on Unix, not a hard one. What counts here is that a
        // second file with this ending is there, so a plain file does if linking fails.
        ASSERT_TRUE(QFile::link(left, left + QStringLiteral("_hardlink")) || testsupport::writeFile(left + QStringLiteral("_hardlink"), "x"));
        ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/keep-me"), "the user's"));
        // Makes sure that both files are recognised as leftovers before the clean-up is tested,
        // and that keep-me is not among them.
        EXPECT_EQ(IPathUtil::destinationTestLeftovers(folder).size(), 2);
        // The answer is not used; the call is made for its removal of old test files.
        IProcController::isFolderSupportHardLinksWithAdminComment(folder, doer != Doer::User, nullptr);
        // Hidden is needed because the test files begin with a dot. System is needed because QDir
        // otherwise leaves out a symbolic link whose target is gone, and a forgotten _hardlink
        // would go unseen.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                  QStringList{QStringLiteral("keep-me")});
    }
}
