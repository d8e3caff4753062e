// The copy tool's output of real runs (tests/fixtures/rsync: output, error output and exit status
// recorded from Debian's rsync) turned into status and accumulator bits.
#include "IBackup3OutputParser.h"
#include "ProcessResult.h"
#include "QVSharedCodes.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(MV_TEST_FIXTURES "/rsync/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

struct FixtureCase {
    const char* name;
    qint32 status;
    quint64 accumulator;
};

class OutputFixtures : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(OutputFixtures, RealRsyncRunGivesItsBits)
{
    const FixtureCase c = GetParam();
    const QString name = QString::fromLatin1(c.name);
    const QByteArray status = fixture(name + QStringLiteral(".status")).trimmed();
    ASSERT_FALSE(status.isEmpty()) << c.name;
    IBackup3OutputParser parser;
    QStringList lines;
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

struct LineCase {
    const char* line;
    qint32 status;
    quint64 accumulator;
};

class ToolLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ToolLines, TaggedAndUntaggedLinesGiveTheSameBits)
{
    IBackup3OutputParser parser;
    parser.utilOutputProcessPrepare();
    parser.parseLine(GetParam().line);
    EXPECT_EQ(parser.processStatus(), GetParam().status) << GetParam().line;
    EXPECT_EQ(parser.processErrorAccumulator(), GetParam().accumulator) << GetParam().line;
}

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
    const ExitCase cases[] = {
        {platform::ProcessResult::exited(0), wesClear, peaClear},
        {platform::ProcessResult::exited(24), wesWarnings, peaSomeFilesVanished},
        {platform::ProcessResult::exited(23), wesWarnings, peaSomeFilesNotTransferred},
        {platform::ProcessResult::exited(11), wesErrors, peaClear},
        {platform::ProcessResult::exited(12), wesErrors, peaClear},
        {platform::ProcessResult::signaled(9), wesErrors, peaClear},
    };
    for (const ExitCase& c : cases) {
        qint32 status = 0;
        quint64 accumulator = 0;
        IBackup3OutputParser::exitStatusBits(c.result, &status, &accumulator);
        EXPECT_EQ(status, c.status) << c.result.describe().toStdString();
        EXPECT_EQ(accumulator, c.accumulator) << c.result.describe().toStdString();
    }
}

TEST(IBackup3OutputParser, EveryByteOfALargeChunkIsParsed)
{
    // A chunk far beyond one 20,000-byte block: the error line at its end must still count.
    QByteArray chunk;
    for (int i = 0; i < 3000; ++i)
        chunk += "folder/file-" + QByteArray::number(i) + ".txt\n";
    chunk += "rsync: [receiver] write failed on \"/d/x\": No space left on device (28)\n";
    ASSERT_GT(chunk.size(), 40000);
    IBackup3OutputParser parser;
    int shown = 0;
    parser.setSink([&](const QString&, qint64) { ++shown; });
    parser.utilOutputProcessPrepare();
    parser.appendOutput(chunk, false);
    EXPECT_TRUE(parser.processErrorAccumulator() & peaNoSpaceLeft);
    EXPECT_TRUE(parser.needsStop());
    EXPECT_GE(shown, 3000);
}

TEST(IBackup3OutputParser, ProgressOfTheSecondOfTwoPassesAtHalf)
{
    IBackup3OutputParser parser;
    parser.setPassCountLoopCount(2, 2);
    parser.utilOutputProcessPrepare();
    parser.parseLine("         1,024 100%    0.00kB/s    0:00:00 (xfr#5, to-chk=50/100)");
    parser.parseLine("a/b");
    EXPECT_DOUBLE_EQ(parser.indicatorPosition(), 75.0);
}

TEST(IBackup3OutputParser, RoleTagIsStripped)
{
    EXPECT_EQ(IBackup3OutputParser::stripRoleTag("rsync: [sender] x y"), QByteArray("rsync: x y"));
    EXPECT_EQ(IBackup3OutputParser::stripRoleTag("rsync: [Sender] x"), QByteArray("rsync: [Sender] x"));
    EXPECT_EQ(IBackup3OutputParser::stripRoleTag("rsync error: x"), QByteArray("rsync error: x"));
}

} // namespace
