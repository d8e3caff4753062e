// How the runner reads the output of an archive step (tar's listing and the tools' diagnostics),
// checked on recordings of the real tools, and the split-volume answers, the progress and the run
// state.
//
// The recordings under fixtures/archive were captured on Debian 12 with GNU tar 1.34, OpenSSL 3.0
// and coreutils 9.1 split, as root, standard error and output joined (2>&1), in a folder "src"
// holding a.txt, sub/b.txt and an unreadable locked.txt (feedFixture parts them again):
//   build_listing.txt      tar -cvv -f - -C <dir> src
//   unreadable.txt         the same as the user nobody with --ignore-failed-read (exit 0)
//   bad_decrypt.txt        openssl enc -d -aes-256-cbc -pbkdf2 -iter 600000 -md sha256 -pass fd:3 -in
//                          <archive> (wrong password) | pigz -d -c | tar -xvvf - -C <dir>
//   not_tar.txt            tar -xvf - < 3000 random bytes
//   not_gzip.txt           tar -xzvf - < 3000 bytes "x"
//   missing_member.txt     tar -xvzf <archive> -C <dir> src/missing.txt src/a.txt
//   restore_listing.txt    tar -xzvvf <archive> -C <dir> src/a.txt src/._a.txt src/sub
//   unexpected_eof.txt     the first 100000 bytes of a 300 kB .tgz | tar -xzvf -
//   tar_no_space.txt       tar -cvvf <64 kB tmpfs>/x.tar big
//   restore_no_space.txt   tar -xzvf big.tgz -C <64 kB tmpfs>
//   split_write_error.txt  tar -cf - big | split -b 40000 -a 3 - <64 kB tmpfs>/x.tar.
//   openssl_no_space.txt   tar -cf - big | openssl enc -aes-128-cbc ... -out <64 kB tmpfs>/x.tar.aes
//   deprecated_kdf.txt     openssl enc -e/-d -aes-128-cbc -md md5 -pass fd:3 | tar -tzvf -
#include "CBackup.h"
#include "CBackupContainer.h"
#include "CBFileNameCodec.h"
#include "IBackup.h"
#include "IBackupPrompter.h"
#include "MessageOptions.h"
#include "QVLog.h"
#include "QVSharedCodes.h"

#include "ArchiveTestTools.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QBuffer>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

using StageEnd = ITaskWrapperARCH::StageEnd;

StageEnd stage(const char* program, int exitCode, bool isTar = false)
{
    StageEnd end;
    end.program = QString::fromLatin1(program);
    end.isTar = isTar;
    end.result = platform::ProcessResult::exited(exitCode);
    return end;
}

class IBackupOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_log.clear();
        m_listed.clear();
        m_project = std::make_unique<CBackup>(QStringLiteral("Parse"));
        m_runner = dynamic_cast<IBackup*>(&m_project->runner());
        ASSERT_NE(m_runner, nullptr);
        QVSetMessageRouter([this](const QString& text, qint64, QObject*) { m_log << text; });
    }
    void TearDown() override
    {
        // Qt cannot remove a name that is not UTF-8.
        if (m_files.isValid())
            archivetest::removeTree(QFile::encodeName(m_files.path()));
        QVSetMessageRouter(nullptr);
        IBackupPrompter::setShared(nullptr);
    }

    // A step in the list, as the runner has it while the step runs.
    void beginStep(int operation, const QStringList& first = {})
    {
        m_runner->prepareForTar(first.isEmpty() ? QStringList{CBackupContainer::systemTarPath()} : first,
                                std::nullopt, std::nullopt, 0, operation, kTaskLastOfGroup, 0, 2);
        m_runner->setInProcess(true, operation == toRestore ? cboRestoring : cboBuilding);
    }

    // The recordings joined both streams: what the tools wrote on their error output is what they
    // begin with their name, and openssl's own lines; the rest is tar's listing.
    static bool isDiagnostic(const QByteArray& line)
    {
        for (const char* prefix : {"tar: ", "gzip: ", "pigz: ", "split: ", "*** WARNING", "Using -iter"})
            if (line.startsWith(prefix))
                return true;
        return line == "bad decrypt" || line == "error writing output file" || line.contains(":error:");
    }

    // The recording's lines; a build's diagnostics name the recorded members below the folder that
    // listedFiles made (the recordings name them from where tar ran).
    void feedFixture(const QString& name)
    {
        const QByteArray text = testsupport::readFile(testsupport::fixturePath(QStringLiteral("archive/") + name));
        ASSERT_FALSE(text.isEmpty()) << name.toStdString();
        for (QByteArray line : text.split('\n')) {
            const bool diagnostic = isDiagnostic(line);
            if (diagnostic && !m_listed.isEmpty() && line.startsWith("tar: src/"))
                line.insert(5, QFile::encodeName(m_listed) + '/');
            m_runner->parseLine(line.constData(), diagnostic);
        }
    }

    // Files of these names (bytes, a "/" for a folder between) made below a new folder that the
    // project archives, each listed for tar as a build lists it. Answers the folder.
    QString listedFiles(const QList<QByteArray>& names)
    {
        if (!m_files.isValid())
            return {};
        const QString top = m_files.filePath(QStringLiteral("src"));
        for (const QByteArray& name : names) {
            const QByteArray path = QFile::encodeName(top) + '/' + name;
            const qsizetype slash = path.lastIndexOf('/');
            if (!QDir().mkpath(QFile::decodeName(path.left(slash))))
                return {};
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                return {};
            ::close(fd);
        }
        if (!m_project->addItemFromDisk(top))
            return {};
        m_project->refreshFromDisk(m_project.get(), true, true, true);
        QBuffer list;
        list.open(QIODevice::WriteOnly);
        double size = 0;
        if (m_project->collectIncludedFilesToStream(&list, false, size) < qint64(names.size()))
            return {};
        m_listed = m_files.path();
        return m_listed;
    }

    std::unique_ptr<CBackup> m_project;
    IBackup* m_runner = nullptr;
    QStringList m_log;
    QTemporaryDir m_files;
    QString m_listed;
};

} // namespace

// Each recording maps to its result: the status bits of the step (from the lines and the exit
// statuses the tools had), what is counted and what is told.
TEST_F(IBackupOutput, RecordedToolOutputsMapToTheirResults)
{
    const struct {
        const char* fixture;
        int operation;
        QList<StageEnd> stages;
        quint8 status;
        quint64 files;
        const char* logged; // a line the log must show; empty for none
    } cases[] = {
        {"build_listing.txt", toBuild, {stage("tar", 0, true)}, wesClear, 3, ""},
        {"unreadable.txt", toBuild, {stage("tar", 0, true)}, wesWarnings, 2, "Cannot open: Permission denied"},
        {"bad_decrypt.txt", toRestore, {stage("openssl", 1), stage("pigz", 1), stage("tar", 2, true)}, wesErrors, 0,
         "wrong password"},
        {"not_tar.txt", toRestore, {stage("tar", 2, true)}, wesErrors, 0, "This does not look like a tar archive"},
        {"not_gzip.txt", toRestore, {stage("tar", 2, true)}, wesErrors, 0, "not in gzip format"},
        {"missing_member.txt", toRestore, {stage("tar", 2, true)}, wesWarnings, 1, "src/missing.txt"},
        {"restore_listing.txt", toRestore, {stage("tar", 2, true)}, wesClear, 2, ""},
        // Without a listing every line is a unit, "Unexpected EOF" included.
        {"unexpected_eof.txt", toRestore, {stage("gzip", 1), stage("tar", 2, true)}, wesErrors, 4,
         "Unexpected EOF in archive"},
        {"tar_no_space.txt", toBuild, {stage("tar", 2, true)}, wesErrors, 1, "Wrote only 4096 of 10240 bytes"},
        {"restore_no_space.txt", toRestore, {stage("tar", 2, true)}, wesErrors, 2, "Wrote only 5120 of 10240 bytes"},
        {"split_write_error.txt", toBuild, {stage("tar", 0, true), stage("split", 1)}, wesErrors, 0,
         "No space left on device"},
        {"openssl_no_space.txt", toBuild, {stage("tar", 0, true), stage("openssl", 1)}, wesErrors, 0,
         "error writing output file"},
        {"deprecated_kdf.txt", toRestore, {stage("openssl", 0), stage("tar", 0, true)}, wesClear, 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        SetUp();
        // The recording's build listed the files it names.
        if (c.operation == toBuild)
            ASSERT_FALSE(listedFiles({"a.txt", "sub/b.txt", "locked.txt"}).isEmpty());
        beginStep(c.operation);
        feedFixture(QString::fromLatin1(c.fixture));
        const quint8 status = m_runner->firstStepStatus() | m_runner->statusFromStages(c.stages);
        EXPECT_EQ(status, c.status) << m_log.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(m_runner->analitics().procFileCount, c.files);
        if (*c.logged) {
            EXPECT_TRUE(m_log.join(QLatin1Char('\n')).contains(QLatin1String(c.logged)))
                << m_log.join(QLatin1Char('\n')).toStdString();
        }
    }
}

// A restore whose tar stops once it has every member asked for closes the stream the stages before
// it write: once tar succeeded, their broken pipe is no error; before tar succeeded, or in a step
// whose tar reads to the end, it is.
TEST_F(IBackupOutput, StagesCutOffByATarThatHadEveryMemberAreNoError)
{
    StageEnd broken = stage("qv3_cat", 0);
    broken.result = platform::ProcessResult::signaled(SIGPIPE);
    const struct {
        const char* name;
        QList<StageEnd> stages;
        bool tarEndsFirst;
        quint8 status;
    } cases[] = {
        {"cut off, tar succeeded", {broken, stage("openssl", 1), stage("tar", 0, true)}, true, wesClear},
        {"cut off, tar failed", {broken, stage("openssl", 1), stage("tar", 2, true)}, true, wesErrors},
        {"tar reads to the end", {stage("openssl", 1), stage("tar", 0, true)}, false, wesErrors},
        {"a broken pipe where tar reads to the end", {broken, stage("tar", 0, true)}, false, wesErrors},
        {"no tar", {stage("openssl", 1)}, true, wesErrors},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_runner->statusFromStages(c.stages, c.tarEndsFirst), c.status);
    }
}

TEST_F(IBackupOutput, UnreadableFileIsAWarningAndNotArchived)
{
    const QString folder = listedFiles({"a.txt", "sub/b.txt", "locked.txt"});
    ASSERT_FALSE(folder.isEmpty());
    beginStep(toBuild);
    feedFixture(QStringLiteral("unreadable.txt"));
    EXPECT_EQ(m_runner->unreadablePaths(), QStringList{folder + QStringLiteral("/src/locked.txt")});
    EXPECT_EQ(m_runner->warningCount(), 1u);
    EXPECT_EQ(m_runner->statusFromStages({stage("tar", 0, true)}), 0);
    EXPECT_EQ(m_runner->firstStepStatus(), quint8(wesWarnings));
}

// Whatever tar says of a member it listed, the member is left out (or holds other bytes than the
// file): its name, its quoting undone, is recorded and the build has a warning. What tar says of
// anything the build did not list is no member's note.
TEST_F(IBackupOutput, EveryNoteOnAListedMemberLeavesItOut)
{
    const QList<QByteArray> names = {"meeting 10:30.txt", "back\\slash", "a\tb", "bad\xff" "byte", "caf\xc3\xa9",
                                     "x: y.txt", "gone", "eio", "shrank", "loop/inner", "socket", "changed"};
    const QString folder = listedFiles(names);
    ASSERT_FALSE(folder.isEmpty());
    const QByteArray s = QFile::encodeName(folder) + "/src/";
    const struct {
        QByteArray line;
        QByteArray name; // empty: no member's note
        bool warning;
    } cases[] = {
        {"tar: " + s + "meeting 10\\:30.txt: Warning: Cannot open: Permission denied", "meeting 10:30.txt", true},
        {"tar: " + s + "back\\\\slash: Warning: Cannot open: Permission denied", "back\\slash", true},
        {"tar: " + s + "a\\tb: Cannot open: Permission denied", "a\tb", true},
        {"tar: " + s + "bad\\377byte: Warning: Cannot open: Permission denied", "bad\xff" "byte", true},
        {"tar: " + s + "caf\xc3\xa9: File removed before we read it", "caf\xc3\xa9", true},
        // A tar that leaves colons as they are.
        {"tar: " + s + "x: y.txt: Warning: Cannot stat: No such file or directory", "x: y.txt", true},
        {"tar: " + s + "gone: Warning: Cannot open: No such file or directory", "gone", true},
        {"tar: " + s + "eio: Warning: Read error at byte 0, while reading 4096 bytes: Input/output error", "eio", true},
        {"tar: " + s + "shrank: File shrank by 100 bytes; padding with zeros", "shrank", true},
        {"tar: " + s + "loop/inner: Warning: Cannot stat: Too many levels of symbolic links", "loop/inner", true},
        {"tar: " + s + "eio: Cannot open: Input/output error", "eio", true},
        {"tar: " + s + "socket: socket ignored", "socket", false},
        // Archived as tar read it.
        {"tar: " + s + "changed: file changed as we read it", "", false},
        // Not listed: the archive, the list, a name below a listed file.
        {"tar: /dest/full.tgz: Cannot open: No such file or directory", "", false},
        {"tar: " + s + "gone/more: Warning: Cannot stat: Not a directory", "", false},
        {"tar: " + s + "unlisted: Warning: Cannot open: Input/output error", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.constData());
        SetUp();
        ASSERT_FALSE(listedFiles(names).isEmpty());
        beginStep(toBuild);
        m_runner->parseLine(c.line.constData(), true);
        const QStringList expected = c.name.isEmpty() ? QStringList() : QStringList{fileNameFromBytes(s + c.name)};
        EXPECT_EQ(m_runner->unreadablePaths(), expected);
        EXPECT_EQ(m_runner->firstStepStatus(), quint8(c.warning ? wesWarnings : wesClear));
        EXPECT_EQ(m_runner->tarFatalLines(), c.name.isEmpty() ? 1 : 0);
        // The line is told.
        EXPECT_FALSE(m_log.filter(QString::fromUtf8(c.line.mid(c.line.lastIndexOf(": ") + 2))).isEmpty());
    }

    // Read as a member's listing, a name that reads like a note is a member.
    SetUp();
    ASSERT_FALSE(listedFiles(names).isEmpty());
    beginStep(toBuild);
    const QByteArray listing = "-rw-r--r-- root/root 0 2026-12-17 17:58 " + s + "gone: Warning: Cannot open: x";
    m_runner->parseLine(listing.constData(), false);
    EXPECT_TRUE(m_runner->unreadablePaths().isEmpty());
    EXPECT_EQ(m_runner->firstStepStatus(), quint8(wesClear));
}

TEST_F(IBackupOutput, NotFoundInArchiveLines)
{
    const struct {
        const char* line;
        quint64 warnings;
        quint8 status;
        const char* reported;
    } cases[] = {
        {"tar: dir/file: Not found in archive", 1, wesWarnings, " dir/file: Not found in archive"},
        {"tar: dir/._file: Not found in archive", 0, wesClear, ""},
        {"tar: Exiting with failure status due to previous errors", 0, wesClear, ""},
        // Started by its full path, tar names itself so.
        {"/usr/bin/tar: dir/file: Not found in archive", 1, wesWarnings, " dir/file: Not found in archive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        SetUp();
        beginStep(toRestore);
        m_runner->parseLine(c.line, true);
        EXPECT_EQ(m_runner->warningCount(), c.warnings);
        EXPECT_EQ(m_runner->firstStepStatus(), c.status);
        EXPECT_EQ(m_log.value(0), QString::fromLatin1(c.reported));
        // Such lines are no archived items.
        EXPECT_EQ(m_runner->processedUnits(), 0.0);
    }
}

TEST_F(IBackupOutput, ListingLines)
{
    const struct {
        const char* line;
        bool diagnostic;
        double units;
        quint64 files, folders, size;
    } cases[] = {
        {"-rw-r--r-- root/root         6 2026-12-17 17:58 src/a.txt", false, 1, 1, 0, 6},
        {"drwxr-xr-x root/root         0 2026-12-17 17:58 src/", false, 1, 0, 1, 0},
        {"-rw-r--r-- root/root       600 2026-13-17 17:58 src/odd month", false, 1, 1, 0, 0},
        {"drwxr-xr-x                  Creating directory: src", false, 1, 0, 1, 0},
        {"tar: Removing leading `/' from member names", true, 0, 0, 0, 0},
        {"*** WARNING : deprecated key derivation used.", true, 0, 0, 0, 0},
        {"Using -iter or -pbkdf2 would be better.", true, 0, 0, 0, 0},
        {"src/plain name", false, 1, 1, 0, 0},
        {"tar: Unexpected EOF in archive", true, 1, 1, 0, 0},
        // Numbers read as "%lu" reads them: a sign taken, the largest value kept past the top.
        {"-rw-r--r-- root/root +5 2026-12-17 17:58 src/signed", false, 1, 1, 0, 5},
        {"-rw-r--r-- root/root 99999999999999999999999 2026-12-17 17:58 src/huge", false, 1, 1, 0, 18446744073709551615u},
        {"-rw-r--r-- root/root 18446744073709551615 2026-12-17 17:58 src/top", false, 1, 1, 0, 18446744073709551615u},
        {"-rw-r--r-- root/root 7 2026-+1-5 17:58 src/plus month", false, 1, 1, 0, 7},
        {"-rw-r--r-- root/root 7 2026--1-05 17:58 src/minus month", false, 1, 1, 0, 0},
        {"-rw-r--r-- root/root 7 0-01-05 17:58 src/year zero", false, 1, 1, 0, 0},
        {"-rw-r--r-- root/root 7 2026-01-32 17:58 src/day 32", false, 1, 1, 0, 0},
        {"-rw-r--r-- root/root 7 2026-01-05x 17:58 src/day and more", false, 1, 1, 0, 7},
        {"-rw-r--r-- root/root 7 2026-01 17:58 src/no day", false, 1, 1, 0, 0},
        {"-rw-r--r-- root/root 7 2026-01- 17:58 src/empty day", false, 1, 1, 0, 0},
        {"-rw-r--r-- root/root x7 2026-01-05 17:58 src/no number", false, 1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        SetUp();
        beginStep(toBuild);
        m_runner->parseLine(c.line, c.diagnostic);
        EXPECT_EQ(m_runner->processedUnits(), c.units);
        EXPECT_EQ(m_runner->analitics().procFileCount, c.files);
        EXPECT_EQ(m_runner->analitics().procFolderCount, c.folders);
        EXPECT_EQ(m_runner->analitics().procSize, c.size);
    }
}

// A listing line is a member whatever its name says, building and restoring: no name stops the
// step, fails or warns it, or leaves the member out of the count.
TEST_F(IBackupOutput, NamesThatReadLikeMessagesAreMembersOfTheListing)
{
    const char* const names[] = {
        "note exiting now", "y Cannot write: Broken pipe", "z not in gzip format", "w Unexpected EOF in archive",
        "x: Not found in archive", "a Removing leading `/' from member names",
        "b Error exit delayed from previous errors", "c Exiting with failure status due to previous errors",
        "d Creating directory: e", "qv3_cat::input_file_name", "tar: f: Cannot open: Permission denied",
    };
    for (int operation : {toBuild, toRestore}) {
        for (const char* name : names) {
            SCOPED_TRACE(name);
            SetUp();
            beginStep(operation);
            const QByteArray line = QByteArray("-rw-r--r-- root/root         6 2026-12-17 17:58 /src/") + name;
            EXPECT_TRUE(m_runner->parseLine(line.constData(), false));
            EXPECT_EQ(m_runner->firstStepStatus(), quint8(wesClear));
            EXPECT_EQ(m_runner->tarFatalLines(), 0);
            EXPECT_EQ(m_runner->warningCount(), 0u);
            EXPECT_EQ(m_runner->processedUnits(), 1.0);
            EXPECT_EQ(m_runner->analitics().procFileCount, 1u);
            EXPECT_EQ(m_runner->analitics().procSize, 6u);
            EXPECT_EQ(m_runner->extractedMembers(), operation == toRestore ? 1 : 0);
            EXPECT_TRUE(m_runner->unreadablePaths().isEmpty());
            EXPECT_EQ(m_runner->statusFromStages({stage("tar", 0, true)}), 0);
        }
    }
}

TEST_F(IBackupOutput, UnexpectedEofFailsTheStepAndCountsAUnit)
{
    beginStep(toRestore);
    m_runner->parseLine("tar: Unexpected EOF in archive", true);
    EXPECT_TRUE(m_runner->firstStepStatus() & wesErrors);
    EXPECT_EQ(m_runner->processedUnits(), 1.0);
}

TEST_F(IBackupOutput, ProgressWithoutASizeNeverDividesByZero)
{
    beginStep(toBuild);
    m_runner->setFullSize(0);
    m_runner->parseLine("-rw-r--r-- root/root 6 2026-12-17 17:58 src/a.txt", false);
    m_runner->parseLine("-rw-r--r-- root/root 6 2026-12-17 17:58 src/b.txt", false);
    EXPECT_EQ(m_runner->indicatorPosition(), 1.0);
    m_runner->setFullSize(4);
    m_runner->parseLine("-rw-r--r-- root/root 6 2026-12-17 17:58 src/c.txt", false);
    m_runner->parseLine("-rw-r--r-- root/root 6 2026-12-17 17:58 src/d.txt", false);
    EXPECT_EQ(m_runner->indicatorPosition(), 25.0);
}

namespace {
class FolderPrompter : public IBackupPrompter {
public:
    OpenAnswer chooseArchiveFile(const OpenRequest&) override { return {}; }
    OpenAnswer chooseVolumeFolder(const OpenRequest& request) override
    {
        asked << request.fileName;
        if (folder.isEmpty())
            return {};
        return {Answer::Chosen, folder};
    }
    QString folder;
    QStringList asked;
};
} // namespace

TEST_F(IBackupOutput, SplitVolumesAreHandedOutInOrderThenDash)
{
    QTemporaryDir dir;
    QTemporaryDir other;
    ASSERT_TRUE(dir.isValid() && other.isValid());
    const QString name = dir.filePath(QStringLiteral("full_x.tgz.cnt3"));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("full_x.tgz.aaa")), "a"));
    // The second volume lies elsewhere: the user shows the folder; the third is found beside it.
    ASSERT_TRUE(testsupport::writeFile(other.filePath(QStringLiteral("full_x.tgz.aab")), "b"));
    ASSERT_TRUE(testsupport::writeFile(other.filePath(QStringLiteral("full_x.tgz.aac")), "c"));
    FolderPrompter prompter;
    prompter.folder = other.path();
    IBackupPrompter::setShared(&prompter);

    beginStep(toRestore, {QStringLiteral("/cat-tool"), name});
    m_runner->setSplitedArcCount(3);
    EXPECT_EQ(m_runner->getNextSplitedArcFileName(), dir.filePath(QStringLiteral("full_x.tgz.aaa")));
    EXPECT_EQ(m_runner->getNextSplitedArcFileName(), other.filePath(QStringLiteral("full_x.tgz.aab")));
    EXPECT_EQ(m_runner->getNextSplitedArcFileName(), other.filePath(QStringLiteral("full_x.tgz.aac")));
    EXPECT_EQ(m_runner->getNextSplitedArcFileName(), QStringLiteral("-"));
    EXPECT_EQ(prompter.asked, QStringList{dir.filePath(QStringLiteral("full_x.tgz.aab"))});
}

TEST_F(IBackupOutput, MissingVolumeWithoutAnAnswerGivesUp)
{
    beginStep(toRestore, {QStringLiteral("/cat-tool"), QStringLiteral("/nowhere/full_x.tgz.cnt2")});
    m_runner->setSplitedArcCount(2);
    EXPECT_TRUE(m_runner->getNextSplitedArcFileName().isNull());
}

TEST_F(IBackupOutput, RunStateEdges)
{
    m_runner->setIndicatorPosition(60.0);
    m_runner->setIndicatorPosition(40.0);
    EXPECT_EQ(m_runner->indicatorPosition(), 60.0);
    m_runner->setIndicatorPositionInZero();
    m_runner->setIndicatorPosition(40.0);
    EXPECT_EQ(m_runner->indicatorPosition(), 40.0);

    m_runner->processMessage(QStringLiteral("x to-check=3/9"), kOptRunStatusLogNow);
    EXPECT_TRUE(m_runner->lastStatusString().isEmpty());
    EXPECT_TRUE(m_log.isEmpty());

    m_runner->prepareForTar(QStringList{QStringLiteral("/a")}, std::nullopt, std::nullopt, 0, toBuild, 0, 0, 2);
    m_runner->prepareForTar(QStringList{QStringLiteral("/b")}, std::nullopt, std::nullopt, 0, toBuildRsrcFork, 0, 1, 2);
    ASSERT_EQ(m_runner->cmdVectorSize(), 2);
    EXPECT_EQ(m_runner->steps().front().operation, int(toBuildRsrcFork));

    EXPECT_EQ(m_runner->mainButtonState(), 0);
    m_runner->setInProcess(true, cboWaitingInQueue);
    m_runner->stopTar();
    EXPECT_FALSE(m_runner->isInProcess());
    EXPECT_EQ(m_runner->currentOperation(), int(cboNone));

    EXPECT_EQ(IBackup::durationText(3725), QStringLiteral("1 hour 2 min 5 sec"));
    EXPECT_EQ(IBackup::durationText(65), QStringLiteral("1 min 5 sec"));
}

TEST_F(IBackupOutput, CancelledArchiveLocationDropsTheRestOfTheGroup)
{
    // No prompter: the user's answer is a cancel.
    for (int i = 0; i < 3; ++i)
        m_runner->prepareForTar(QStringList{CBackupContainer::systemTarPath(), QStringLiteral("-xvvf")}, std::nullopt,
                                std::nullopt, 0, toRestore, i == 2 ? kTaskLastOfGroup : 0, i, 2);
    CBArchivePath where;
    where.name = QStringLiteral("full_gone.tgz");
    EXPECT_TRUE(m_runner->getRestoreArchiveName(true, where).isNull());
    EXPECT_EQ(m_runner->cmdVectorSize(), 1);
    EXPECT_TRUE(m_runner->firstStepStatus() & wesTerminateByUser);
}
