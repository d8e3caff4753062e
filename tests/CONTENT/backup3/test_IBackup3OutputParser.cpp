// The copy tool's output of real runs (tests/fixtures/rsync: output, error output and exit status
// recorded from Debian's rsync) turned into status and accumulator bits.
#include "IBackup3OutputParser.h"
#include "ProcessResult.h"
#include "ProcessRunner.h"
#include "QVSharedCodes.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened comes back as an empty array, just like a file with nothing in it,
// so a caller that relies on content has to check for it.
QByteArray fixture(const QString& name)
{
    // MV_TEST_FIXTURES must be defined as a string literal, because the compiler joins it to the
    // text beside it.
    QFile file(QStringLiteral(MV_TEST_FIXTURES "/rsync/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// One recorded run. The name is both the stem of its .out, .err and .status files and the suffix
// of the generated test name, so it has to be unique and made of letters, digits and underscores.
// The bits are the totals after the exit status has been added.
struct FixtureCase {
    const char* name;
    qint32 status;
    quint64 accumulator;
};

class OutputFixtures : public ::testing::TestWithParam<FixtureCase> {};

// Replays a recording in the order a live pass is read: prepare, standard output, error output,
// end of streams, then the exit status. The bits are compared for equality, so an extra bit fails
// as surely as a missing one.
TEST_P(OutputFixtures, RealRsyncRunGivesItsBits)
{
    const FixtureCase c = GetParam();
    const QString name = QString::fromLatin1(c.name);
    const QByteArray status = fixture(name + QStringLiteral(".status")).trimmed();
    // Stops here when the recording is absent; otherwise the empty text would become exit status 0
    // below and look like a successful run.
    ASSERT_FALSE(status.isEmpty()) << c.name;
    IBackup3OutputParser parser;
    QStringList lines;
    // The sink keeps a reference to the local list, so it must not be called after this test body
    // ends.
    parser.setSink([&](const QString& text, qint64) { lines.append(text); });
    parser.utilOutputProcessPrepare();
    parser.appendOutput(fixture(name + QStringLiteral(".out")), false);
    parser.appendOutput(fixture(name + QStringLiteral(".err")), true);
    parser.finishStreams();
    parser.exitStatus(platform::ProcessResult::exited(status.toInt()));
    EXPECT_EQ(parser.processStatus(), c.status) << c.name;
    EXPECT_EQ(parser.processErrorAccumulator(), c.accumulator) << c.name;
    EXPECT_FALSE(lines.isEmpty());
}

// The no_space row alone expects wesFatalErrors, and vanished alone stays at warnings without an
// error bit. The lambda turns each row's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Rsync, OutputFixtures,
    ::testing::Values(FixtureCase{"clean", wesClear, peaClear},
                      FixtureCase{"permission_denied", wesWarnings | wesErrors, peaPermissionDenied},
                      FixtureCase{"mkdir_refused", wesWarnings | wesErrors, peaPermissionDenied},
                      FixtureCase{"mkstemp_refused", wesWarnings | wesErrors, peaPermissionDenied},
                      FixtureCase{"read_only", wesWarnings | wesErrors, peaMKDIR | peaFSReadOnly},
                      FixtureCase{"no_space", wesWarnings | wesErrors | wesFatalErrors, peaNoSpaceLeft | peaErrorFileIO},
                      FixtureCase{"vanished", wesWarnings, peaSomeFilesVanished}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) { return std::string(info.param.name); });

// A single line without its line break, and the complete bits expected from a fresh parser that
// has seen nothing else.
struct LineCase {
    const char* line;
    qint32 status;
    quint64 accumulator;
};

class ToolLines : public ::testing::TestWithParam<LineCase> {};

// Feeds parseLine directly, so neither the splitting of a stream into lines nor an exit status
// plays a part. The flag true marks error output, where diagnostics count.
TEST_P(ToolLines, TaggedAndUntaggedLinesGiveTheSameBits)
{
    IBackup3OutputParser parser;
    parser.utilOutputProcessPrepare();
    parser.parseLine(GetParam().line, true);
    EXPECT_EQ(parser.processStatus(), GetParam().status) << GetParam().line;
    EXPECT_EQ(parser.processErrorAccumulator(), GetParam().accumulator) << GetParam().line;
}

// The first two rows are one mkstemp failure with and without its [receiver] tag and must give
// equal bits. "No such file or directory" adds no bit of its own there: the failed call alone
// decides. The refused llistxattr is a warning without an error bit, unlike the failed mkstemp and
// mkdir.
INSTANTIATE_TEST_SUITE_P(
    Lines, ToolLines,
    ::testing::Values(
        LineCase{"rsync: [receiver] mkstemp \"/d/.f.x\" failed: No such file or directory (2)", wesErrors | wesWarnings,
                 peaMKSTEMP},
        LineCase{"rsync: mkstemp \"/d/.f.x\" failed: No such file or directory (2)", wesErrors | wesWarnings, peaMKSTEMP},
        LineCase{"rsync: [generator] recv_generator: mkdir \"/d/x\" failed: No such file or directory (2)",
                 wesErrors | wesWarnings, peaMKDIR},
        LineCase{"file has vanished: \"/s/a\"", wesWarnings, peaSomeFilesVanished},
        LineCase{"directory has vanished: \"/s/b\"", wesWarnings, peaSomeFilesVanished},
        LineCase{"rsync: [sender] get_xattr_names: llistxattr(\"/s/a\",1024) failed: Permission denied (13)",
                 wesWarnings, peaPermissionDenied},
        LineCase{"rsync warning: some files vanished before they could be transferred (code 24)", wesWarnings,
                 peaSomeFilesVanished},
        LineCase{"sent 100 bytes  received 20 bytes  240.00 bytes/sec", wesClear, peaClear}));

struct ExitCase {
    platform::ProcessResult result;
    qint32 status;
    quint64 accumulator;
};

TEST(IBackup3OutputParser, ExitStatusCounts)
{
    // Exits 24 and 23 are warnings that each carry an accumulator bit, while 11, 12 and an end by
    // signal 9 are errors that leave the accumulator clear.
    const ExitCase cases[] = {
        {platform::ProcessResult::exited(0), wesClear, peaClear},
        {platform::ProcessResult::exited(24), wesWarnings, peaSomeFilesVanished},
        {platform::ProcessResult::exited(23), wesWarnings, peaSomeFilesNotTransferred},
        {platform::ProcessResult::exited(11), wesErrors, peaClear},
        {platform::ProcessResult::exited(12), wesErrors, peaClear},
        {platform::ProcessResult::signaled(9), wesErrors, peaClear},
    };
    for (const ExitCase& c : cases) {
        // Both values start at zero for each case, so no bits carry over from the case before.
        qint32 status = 0;
        quint64 accumulator = 0;
        RsyncOutput::exitStatusBits(c.result, &status, &accumulator);
        EXPECT_EQ(status, c.status) << c.result.describe().toStdString();
        EXPECT_EQ(accumulator, c.accumulator) << c.result.describe().toStdString();
    }
}

TEST(IBackup3OutputParser, EveryByteOfALargeChunkIsParsed)
{
    // A chunk far beyond one 20,000-byte block: the error line at its end must still count.
    QByteArray chunk;
    // Each entry has 17 fixed characters plus its digits, so the names come to 51,000 + 10,890 =
    // 61,890 bytes.
    for (int i = 0; i < 3000; ++i)
        chunk += "folder/file-" + QByteArray::number(i) + ".txt\n";
    chunk += "rsync: [receiver] write failed on \"/d/x\": No space left on device (28)\n";
    // Keeps the chunk longer than two blocks should the names above ever be shortened.
    ASSERT_GT(chunk.size(), 40000);
    IBackup3OutputParser parser;
    int shown = 0;
    parser.setSink([&](const QString&, qint64) { ++shown; });
    parser.utilOutputProcessPrepare();
    // The chunk ends in a line break and the checks follow without finishStreams, so this one call
    // has to handle the last line too.
    parser.appendOutput(chunk, true);
    EXPECT_TRUE(parser.processErrorAccumulator() & peaNoSpaceLeft);
    EXPECT_TRUE(parser.needsStop());
    // A lower bound, since the error line may be shown in addition to the 3000 names.
    EXPECT_GE(shown, 3000);
}

// With pass 2 of 2 the pass owns the range 50 to 100. to-chk=50/100 means half of the entries are
// still to be checked, so the position is 50 + 0.5 * 50 = 75, and it must still hold after the
// name line that follows.
TEST(IBackup3OutputParser, ProgressOfTheSecondOfTwoPassesAtHalf)
{
    IBackup3OutputParser parser;
    parser.setPassCountLoopCount(2, 2);
    parser.utilOutputProcessPrepare();
    parser.parseLine("         1,024 100%    0.00kB/s    0:00:00 (xfr#5, to-chk=50/100)", false);
    parser.parseLine("a/b", false);
    EXPECT_DOUBLE_EQ(parser.indicatorPosition(), 75.0);
}

// Names that read like the tool's diagnostics. As entries of the list of copied files (standard
// output) they are only names.
const char* const kHostileNames[] = {
    "rsync-notes/log: Permission denied (13)",
    "rsync/plain.txt",
    "rsync error: some files could not be transferred (code 23)",
    "rsync: mkstemp x failed: No space left on device (28)",
    "rsync: [receiver] write failed on x: Read-only file system (30)",
    "rsync error: error in rsync protocol data stream (code 12)",
    "file has vanished: x",
    "directory has vanished: y",
    "rsync warning: some files vanished before they could be transferred (code 24)",
};

// The flag false marks the text as standard output; the same wording sent as error output would
// set bits. The name must still reach the sink unchanged.
TEST(IBackup3OutputParser, FileListLinesNeverCountAsDiagnostics)
{
    for (const char* name : kHostileNames) {
        SCOPED_TRACE(name);
        IBackup3OutputParser parser;
        QStringList shown;
        parser.setSink([&](const QString& text, qint64) { shown.append(text); });
        parser.utilOutputProcessPrepare();
        parser.appendOutput(QByteArray(name) + '\n', false);
        parser.finishStreams();
        EXPECT_EQ(parser.processStatus(), wesClear);
        EXPECT_EQ(parser.processErrorAccumulator(), quint64(peaClear));
        EXPECT_TRUE(shown.contains(QString::fromUtf8(name))) << "a name is still shown";
    }
}

TEST(IBackup3OutputParser, ANameInADiagnosticDoesNotChangeItsKind)
{
    // A real warning about a file whose name speaks of a full disk stays a warning.
    IBackup3OutputParser parser;
    parser.utilOutputProcessPrepare();
    // The error at the end of the line decides: "Operation not permitted" gives
    // peaPermissionDenied, although the quoted path speaks of a full disk.
    parser.parseLine("rsync: [generator] failed to set times on \"/d/No space left on device\": Operation not "
                     "permitted (1)",
                     true);
    parser.parseLine("rsync: [sender] readlink_stat(\"/s/No space left on device\") failed: Input/output error (5)",
                     true);
    EXPECT_FALSE(parser.processStatus() & wesFatalErrors);
    EXPECT_FALSE(parser.processErrorAccumulator() & peaNoSpaceLeft);
    // Bits of successive lines add up, so both the refused times and the read error are present,
    // and nothing else.
    EXPECT_EQ(parser.processErrorAccumulator(), quint64(peaPermissionDenied | peaInputOutputError));
}

// Runs Debian's rsync with the options of a backup pass and reads both streams as a run does.
struct RsyncPass {
    qint32 status = 0;
    quint64 accumulator = 0;
    QStringList shown;
    bool ran = false;
};

RsyncPass runRsync(const QString& rsync, const QStringList& sources, const QString& dest)
{
    // The verbose and progress options make rsync print the file names and counters the parser
    // reads. With --no-inc-recursive the whole list is built first, so the to-chk total does not
    // grow during the pass.
    platform::ProcessRequest procRequest(rsync, QStringList{"-t", "-l", "-x", "-S", "-v", "-pgo", "-r", "--no-inc-recursive",
                                                      "--ignore-errors", "--progress", "--stats", "--delete"}
                                              + sources + QStringList{dest});
    // The streams must stay apart, because the parser decides by stream whether a line may be a
    // diagnostic.
    procRequest.outputMode = platform::ProcessRequest::OutputMode::Separate;
    const platform::RunResult run = platform::ProcessRunner::run(procRequest, 60000);
    RsyncPass pass;
    // False when rsync did not start or ran out of time; callers check it before they trust the
    // bits.
    pass.ran = run.started() && !run.timedOut;
    IBackup3OutputParser parser;
    parser.setSink([&](const QString& text, qint64) { pass.shown.append(text); });
    parser.utilOutputProcessPrepare();
    // All of standard output is parsed before the error output, so the shown lines do not keep the
    // order in which rsync wrote them.
    parser.appendOutput(run.out, false);
    parser.appendOutput(run.err, true);
    parser.finishStreams();
    parser.exitStatus(run.result);
    pass.status = parser.processStatus();
    pass.accumulator = parser.processErrorAccumulator();
    return pass;
}

TEST(IBackup3OutputParser, HostileNamesCopiedByRealRsyncGiveACleanPass)
{
    const QString rsync = QStandardPaths::findExecutable(QStringLiteral("rsync"));
    // A machine without rsync skips this test instead of failing it.
    if (rsync.isEmpty())
        GTEST_SKIP() << "no rsync";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Sources named "rsync" and "rsync-notes": every line of the file list begins with "rsync".
    const QString src = dir.filePath(QStringLiteral("src"));
    for (const char* name : kHostileNames)
        ASSERT_TRUE(testsupport::writeFile(src + QLatin1Char('/') + QString::fromUtf8(name), "x"));
    // This name holds a line break, and its second half reads like a failed mkdir. It must not
    // turn into a diagnostic line of its own.
    ASSERT_TRUE(testsupport::writeFile(src + QStringLiteral("/rsync/line\nrsync: recv_generator: mkdir x failed"), "x"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("dest"))));

    const RsyncPass clean = runRsync(rsync, {src + QStringLiteral("/rsync"), src + QStringLiteral("/rsync-notes")},
                                     dir.filePath(QStringLiteral("dest")));
    ASSERT_TRUE(clean.ran);
    EXPECT_EQ(clean.status, wesClear) << clean.shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(clean.accumulator, quint64(peaClear));
    EXPECT_TRUE(clean.shown.contains(QStringLiteral("rsync-notes/log: Permission denied (13)")))
        << clean.shown.join(QLatin1Char('\n')).toStdString();
    // A source given without a trailing slash is copied as a directory of that name inside the
    // destination.
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("dest/rsync-notes/log: Permission denied (13)"))).isFile());

    // The same names towards a destination that cannot be made: the tool's own diagnostics still count.
    const RsyncPass failed = runRsync(rsync, {src + QStringLiteral("/rsync-notes")},
                                      dir.filePath(QStringLiteral("missing/dest")));
    ASSERT_TRUE(failed.ran);
    // rsync creates the last directory of a destination path but not its parents, and "missing"
    // was never made, so this run has to fail. Bits are tested by mask because others may be set
    // as well.
    EXPECT_TRUE(failed.status & wesErrors) << failed.shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(failed.accumulator & peaErrorFileIO) << failed.accumulator;
}

// Pass 1 of 2 owns the range 0 to 50. Five names follow an announced three files; counted without
// a limit they would give 5 / 3 * 50, about 83, so the position has to stop at 50.
TEST(IBackup3OutputParser, APassNeverMovesIntoTheShareOfTheNext)
{
    IBackup3OutputParser parser;
    parser.setPassCountLoopCount(2, 1);
    parser.utilOutputProcessPrepare();
    parser.parseLine("3 files to consider", false);
    for (const char* line : {"data/", "data/a", "data/b", "data/c", "data/d"})
        parser.parseLine(line, false);
    EXPECT_DOUBLE_EQ(parser.indicatorPosition(), 50.0);
}

// The tag goes together with one space, leaving a single space after the colon. A capitalised word
// in brackets is not a role and stays, as does a line without a tag.
TEST(IBackup3OutputParser, RoleTagIsStripped)
{
    EXPECT_EQ(RsyncOutput::stripRoleTag("rsync: [sender] x y"), QByteArray("rsync: x y"));
    EXPECT_EQ(RsyncOutput::stripRoleTag("rsync: [Sender] x"), QByteArray("rsync: [Sender] x"));
    EXPECT_EQ(RsyncOutput::stripRoleTag("rsync error: x"), QByteArray("rsync error: x"));
}

} // namespace
