// The synchronisation parser: rsync's lines (error output with role tags, standard output as the
// list of files) turned into status bits, accumulator bits, progress and messages.
#include "ISynchronOutputParser.h"

#include "MessageOptions.h"
#include "ProcessResult.h"
#include "QVSharedCodes.h"

#include "TestSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// One message as the sink received it. Tests keep these in order of arrival, so they can check the
// number of messages as well as their text and options.
struct Sent {
    QString text;
    qint64 options;
};

// One line of rsync output with all that the parser should make of it. The name also becomes part
// of the test's name, so it must stay unique after the replacement of characters done at the end
// of the suite.
struct LineCase {
    const char* name;
    const char* line;
    // Which stream the line comes on. This matters as much as the text: the same words are a
    // diagnostic on the error output and a file name on the standard output.
    bool stdError;
    qint32 status;
    quint64 accumulator;
    qint64 options; // of the line itself, or 0 when the line is not sent
    bool lastStringOut;
};

class SyncParserLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(SyncParserLines, LineGivesItsBitsAndGoesWhereItBelongs)
{
    const LineCase c = GetParam();
    // The same with a sink for text alone and with one for byte lines beside it, as the run has.
    for (const bool bytesSink : {false, true}) {
        SCOPED_TRACE(bytesSink ? "with a bytes sink" : "text sink alone");
        // A new parser for each arrangement of sinks, because status and accumulator bits add up
        // and would hide a difference between the two.
        ISynchronOutputParser parser;
        QList<Sent> sent;
        parser.setSink([&](const QString& text, qint64 options) { sent.append({text, options}); });
        if (bytesSink)
            parser.setBytesSink([&](const QByteArray& line, qint64 options) { sent.append({QString::fromUtf8(line), options}); });
        // The arguments are the index of the pass, counted from 0, and the number of passes; this
        // is a run with a single pass.
        parser.utilOutputProcessPrepare(0, 1);
        parser.appendOutput(QByteArray(c.line) + '\n', c.stdError);
        EXPECT_EQ(parser.processStatus(), c.status);
        EXPECT_EQ(parser.processErrorAccumulator(), c.accumulator);
        EXPECT_EQ(parser.isLastStringOut(), c.lastStringOut);
        qint64 options = 0;
        // Role tags are taken out of the expected text, so "rsync: [receiver] write failed" is
        // looked for as "rsync: write failed". The loop accepts either form, and options stays 0
        // when neither was sent, which is how a row says that its line is not shown.
        const QString stripped = QString::fromUtf8(c.line).replace(QStringLiteral("[sender] "), QString())
                                     .replace(QStringLiteral("[receiver] "), QString())
                                     .replace(QStringLiteral("[generator] "), QString());
        for (const Sent& s : sent)
            if (s.text == stripped || s.text == QString::fromUtf8(c.line))
                options = s.options;
        EXPECT_EQ(options, c.options);
    }
}

TEST(ISynchronOutputParser, LinesOfASCIIGoOnAsBytesOfTheirOwnAndOthersAsText)
{
    ISynchronOutputParser parser;
    QStringList texts;
    QList<QByteArray> lines;
    parser.setSink([&](const QString& text, qint64) { texts.append(text); });
    // The bytes sink may receive nothing but plain status lines; messages with other options would
    // fail here.
    parser.setBytesSink([&](const QByteArray& line, qint64 options) {
        EXPECT_EQ(options, kOptBytesStatus);
        lines.append(line);
    });
    parser.utilOutputProcessPrepare(0, 1);
    parser.appendOutput("20 files to consider\nplain/name.txt\n", false);
    // The first name holds valid UTF-8 beyond ASCII. The second holds the byte 0xFF, which is
    // never valid in UTF-8 and decodes to the replacement character. Both must arrive at the text
    // sink, and the broken name must not be dropped.
    parser.appendOutput("caf\xc3\xa9/cr\xc3\xa8me\nbad\xff name\nsecond/plain\n", false);
    // Feeding more output reuses the buffer the lines were read from: what the sink got stays.
    parser.appendOutput(QByteArray(4000, 'x') + '\n', false);
    // The lines are indexed below, so too few of them must stop the test. The two short names are
    // compared only after the long line was fed, which is when a sink holding mere views of the
    // buffer would show changed bytes.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.at(0), QByteArray("plain/name.txt"));
    EXPECT_EQ(lines.at(1), QByteArray("second/plain"));
    EXPECT_EQ(lines.at(2), QByteArray(4000, 'x'));
    const QStringList decoded{QString::fromUtf8("caf\xc3\xa9/cr\xc3\xa8me"), QString::fromUtf8("bad\xff name")};
    for (const QString& text : decoded)
        EXPECT_TRUE(texts.contains(text)) << text.toStdString();
    // Each line goes to one sink only; a name in both would be shown twice.
    for (const QByteArray& line : lines)
        EXPECT_FALSE(texts.contains(QString::fromUtf8(line)));
}

// In these rows a line that sets wesErrors sets wesWarnings as well, and only the full disk adds
// wesFatalErrors and raises the last-string flag. The number in brackets does not decide alone:
// "could not be transferred (code 23)" is an error, while the summary about files/attrs with the
// same code leaves the status clear. Rows on the standard output all stay clear, whatever they
// say.
INSTANTIATE_TEST_SUITE_P(
    Rsync, SyncParserLines,
    ::testing::Values(
        LineCase{"full disk", "rsync: [receiver] write failed on \"/d/x\": No space left on device (28)", true,
                 wesErrors | wesFatalErrors | wesWarnings, peaNoSpaceLeft, kOptBytesRunFullLogNow, true},
        LineCase{"mkstemp", "rsync: [receiver] mkstemp \"/d/.x.AB\" failed: Read-only file system (30)", true,
                 wesErrors | wesWarnings, peaMKSTEMP, kOptBytesRunFullLogNow, false},
        LineCase{"mkdir", "rsync: [generator] recv_generator: mkdir \"/d/s\" failed: Read-only file system (30)", true,
                 wesErrors | wesWarnings, peaMKDIR, kOptBytesRunFullLogNow, false},
        LineCase{"unreadable", "rsync: [sender] send_files failed to open \"/s/x\": Permission denied (13)", true,
                 wesWarnings, peaPermissionDenied, kOptBytesRunLogWindowNow, false},
        LineCase{"not permitted", "rsync: [generator] failed to set times on \"/d/x\": Operation not permitted (1)",
                 true, wesWarnings, peaPermissionDenied, kOptBytesRunFullLogNow, false},
        LineCase{"vanished", "file has vanished: \"/s/z\"", true, wesWarnings, peaSomeFilesVanished,
                 kOptBytesRunFullLog, false},
        LineCase{"folder vanished", "directory has vanished: \"/s/d\"", true, wesWarnings, peaSomeFilesVanished,
                 kOptBytesRunFullLog, false},
        LineCase{"vanished summary", "rsync warning: some files vanished before they could be transferred (code 24)",
                 true, wesWarnings, peaSomeFilesVanished, kOptBytesRunFullLogNow, false},
        LineCase{"file IO", "rsync error: error in file IO (code 11) at receiver.c(657) [receiver=3.5.0]", true,
                 wesErrors | wesWarnings, peaErrorFileIO, kOptBytesRunFullLogNow, false},
        LineCase{"protocol", "rsync error: error in rsync protocol data stream (code 12)", true,
                 wesErrors | wesWarnings, peaErrorRsyncProtocol, kOptBytesRunFullLogNow, false},
        LineCase{"input/output", "rsync: [sender] read errors mapping \"/s/x\": Input/output error (5)", true,
                 wesErrors | wesWarnings, peaInputOutputError, kOptBytesRunFullLogNow, false},
        LineCase{"not transferred", "rsync error: some files could not be transferred (code 23)", true,
                 wesErrors | wesWarnings, peaSomeFilesNotTransferred, kOptBytesRunFullLogNow, false},
        LineCase{"attrs summary", "rsync error: some files/attrs were not transferred (see previous errors) (code 23)",
                 true, wesClear, peaClear, kOptBytesRunLogWindowNow, false},
        LineCase{"other tool line", "rsync: [sender] something new", true, wesWarnings, peaClear,
                 kOptBytesRunFullLogNow, false},
        LineCase{"other tool error", "rsync error: received SIGUSR1 (code 19)", true, wesErrors | wesWarnings,
                 peaClear, kOptBytesRunFullLogNow, false},
        // A file's name in the list of files never changes the result.
        LineCase{"file named like a diagnostic", "rsync: mkstemp failed: No space left on device (28)", false,
                 wesClear, peaClear, kOptBytesStatus, false},
        LineCase{"file named like a vanished line", "file has vanished: x", false, wesClear, peaClear, kOptBytesStatus,
                 false},
        LineCase{"file named like a failed open", "send_files failed to open x", false, wesClear, peaClear,
                 kOptBytesStatus, false},
        LineCase{"file named like a copy failure", "copyfile x", false, wesClear, peaClear, kOptBytesStatus, false},
        LineCase{"file", "docs/report.txt", false, wesClear, peaClear, kOptBytesStatus, false},
        LineCase{"folder", "docs/", false, wesClear, peaClear, 0, false},
        LineCase{"progress", "         32,768  46%   31.25MB/s    0:00:00", false, wesClear, peaClear, 0, false},
        LineCase{"deletion", "deleting old/c.txt", false, wesClear, peaClear, kOptBytesStatusNow, false}),
    [](const ::testing::TestParamInfo<LineCase>& info) {
        // GoogleTest takes only letters, digits and underscores in these names, so "input/output"
        // becomes "input_output". The cast is needed because isalnum is undefined for negative
        // char values.
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(ISynchronOutputParser, TransferCountSetsTheUnitsOfThePass)
{
    ISynchronOutputParser parser;
    parser.utilOutputProcessPrepare(0, 1);
    // The units of the pass are the files transferred plus those still to check: 10 + 90 = 100, of
    // which 10 are done. The 200 after the slash does not enter the result.
    parser.parseLine("  1,024 100%  1.00MB/s  0:00:00 (xfr#10, to-chk=90/200)", false);
    EXPECT_DOUBLE_EQ(parser.lineCount(), 100);
    EXPECT_DOUBLE_EQ(parser.processedLineCount(), 10);
    // Without a transfer count a progress line counts one unit.
    parser.parseLine("  1,024 100%  1.00MB/s  0:00:00 (xfr#0, to-chk=0/0)", false);
    // The count goes on from the previous line, 10 + 1 = 11, so a line without usable numbers
    // still moves the progress and does not reset it.
    EXPECT_DOUBLE_EQ(parser.processedLineCount(), 11);
}

// The transfer text read as the scanf formats "(xfr#%lu, to-chk=%lf/%lf)" and "(xfr#%lu, to-check=%lf/%lf)"
// read it: plain digits and every other form those formats take.
TEST(ISynchronOutputParser, TransferCountsInEveryFormTheyMayTake)
{
    // A blank in a scanf format matches any amount of white space, even none, and number
    // conversions skip leading blanks. That is why the rows with missing or extra blanks count.
    // 9e1 and 0x5A are both 90 for %lf, so they give 100 units like the plain form. The long count
    // plus 1 stays below 2^53 and is exact in a double, and the huge total in the last row changes
    // nothing.
    const struct {
        const char* text;
        double units;
        double processed;
    } cases[] = {
        {"(xfr#10, to-chk=90/200)", 100, 10},
        {"(xfr#10, to-check=90/200)", 100, 10},
        {"(xfr#10,to-chk=90/200)", 100, 10},
        {"(xfr# 10, to-chk= 90/ 200)", 100, 10},
        {"(xfr#10, to-chk=9e1/2e2)", 100, 10},
        {"(xfr#10, to-chk=90.5/200)", 100.5, 10},
        {"(xfr#10, to-chk=0x5A/200)", 100, 10},
        {"(xfr#1234567890123456, to-chk=1/2)", 1234567890123457, 1234567890123456},
        {"(xfr#10, to-chk=90/2000000000000000001)", 100, 10},
    };
    for (const auto& c : cases) {
        ISynchronOutputParser parser;
        parser.utilOutputProcessPrepare(0, 1);
        // The joined QByteArray is a temporary that lives until the end of this statement, long
        // enough for parseLine to read the pointer.
        parser.parseLine((QByteArray("  1,024 100%  1.00MB/s  0:00:00 ") + c.text).constData(), false);
        EXPECT_DOUBLE_EQ(parser.lineCount(), c.units) << c.text;
        EXPECT_DOUBLE_EQ(parser.processedLineCount(), c.processed) << c.text;
    }
}

TEST(ISynchronOutputParser, EachPassOfATwoWayRunHasHalfOfTheProgress)
{
    ISynchronOutputParser parser;
    for (qint32 pass : {0, 1}) {
        SCOPED_TRACE(pass);
        // The same parser is prepared again for the second pass, which must start at 50 whatever
        // the first one counted.
        parser.utilOutputProcessPrepare(pass, 2);
        EXPECT_DOUBLE_EQ(parser.indicatorPosition(), pass * 50.0);
        parser.appendOutput("200 files to consider\n", false);
        QByteArray lines;
        for (int i = 0; i < 100; ++i)
            lines += "f" + QByteArray::number(i) + "\n";
        parser.appendOutput(lines, false);
        // With 200 units for half of the bar, one unit is 50 / 200 = 0.25. The hundred names count
        // as 99 units here, 24.75, so the position is one line behind the list.
        EXPECT_DOUBLE_EQ(parser.indicatorPosition(), pass * 50.0 + 25.0 - 0.25);
        lines.clear();
        for (int i = 0; i < 101; ++i)
            lines += "d" + QByteArray::number(i) + "/\n";
        parser.appendOutput(lines, false);
        // Folder lines move the progress too, although they are not sent to the sink. The 101
        // lines bring the pass to its full 200 units, 200 x 0.25 = 50, so the first pass ends
        // where the second begins.
        EXPECT_DOUBLE_EQ(parser.indicatorPosition(), pass * 50.0 + 50.0);
    }
}

TEST(ISynchronOutputParser, ACharacterSplitBetweenChunksArrivesWhole)
{
    ISynchronOutputParser parser;
    QStringList texts;
    parser.setSink([&](const QString& text, qint64 options) {
        if (options == kOptBytesStatus)
            texts.append(text);
    });
    parser.utilOutputProcessPrepare(0, 1);
    // 0xC3 is the first of the two bytes of an e with acute accent and 0xA9 the second. Decoding
    // each chunk by itself would give replacement characters, so the parser has to hold the
    // unfinished line until its newline comes.
    parser.appendOutput("docs/caf\xC3", false);
    parser.appendOutput("\xA9.txt\n", false);
    EXPECT_EQ(texts, QStringList{QStringLiteral("docs/caf\u00E9.txt")});
}

TEST(ISynchronOutputParser, StatisticsGoToTheLogWindowAndMarkTheEnd)
{
    ISynchronOutputParser parser;
    QList<Sent> sent;
    parser.setSink([&](const QString& text, qint64 options) { sent.append({text, options}); });
    parser.utilOutputProcessPrepare(0, 1);
    // The middle line looks like a file name, but between the first and the last line of the
    // statistics it belongs to them and goes to the log window, not to the status. The line with
    // the total size then ends the block.
    parser.appendOutput("Number of files: 6 (reg: 3, dir: 3)\nnot/a/file\ntotal size is 70,007  speedup is 0.99\n",
                        false);
    ASSERT_EQ(sent.size(), 3);
    for (const Sent& s : sent)
        EXPECT_EQ(s.options, kOptBytesRunLogWindowNow) << s.text.toStdString();
    EXPECT_TRUE(parser.isStatisticEnded());
    // Statistics arrive normally and must not raise the flag that the full-disk line sets.
    EXPECT_FALSE(parser.isLastStringOut());
}

TEST(ISynchronOutputParser, TheRunsBitsOutliveItsPasses)
{
    ISynchronOutputParser parser;
    parser.clearStatus();
    parser.utilOutputProcessPrepare(0, 2);
    parser.appendOutput("file has vanished: \"/s/z\"\n", true);
    // Preparing the next pass restarts the progress but keeps the bits, so a warning from the
    // first pass still counts in the result of the whole run. Only clearStatus removes them, which
    // is why it belongs at the start of a run and not between passes.
    parser.utilOutputProcessPrepare(1, 2);
    EXPECT_EQ(parser.processStatus(), wesWarnings);
    EXPECT_EQ(parser.processErrorAccumulator(), peaSomeFilesVanished);
    parser.clearStatus();
    EXPECT_EQ(parser.processStatus(), wesClear);
}

TEST(ISynchronOutputParser, ExitStatusCounts)
{
    // Exit codes 23 and 24, where rsync did part of the work, count as warnings; another non-zero
    // code such as 12, or an end by a signal, counts as an error. Here wesErrors stands alone,
    // without the wesWarnings that error lines in the output bring along.
    const struct {
        platform::ProcessResult result;
        qint32 status;
    } cases[] = {
        {platform::ProcessResult::exited(0), wesClear},
        {platform::ProcessResult::exited(24), wesWarnings},
        {platform::ProcessResult::exited(23), wesWarnings},
        {platform::ProcessResult::exited(12), wesErrors},
        {platform::ProcessResult::signaled(15), wesErrors},
    };
    for (const auto& c : cases) {
        ISynchronOutputParser parser;
        // Called on a parser that was never prepared or fed, so the bits can come from the exit
        // status alone.
        parser.exitStatus(c.result);
        EXPECT_EQ(parser.processStatus(), c.status) << c.result.describe().toStdString();
    }
}

} // namespace

namespace {

// Like LineCase, but for the clone's entry point appendCloneOutput, which can rewrite a line
// before sending it. The expected text is therefore a field of its own.
struct CloneCase {
    const char* name;
    const char* line;
    qint32 status;
    quint64 accumulator;
    qint64 options; // of the text sent for the line, 0 when nothing is sent
    const char* text;
    bool stdError = false; // the line comes on the error output
};

class CloneParserLines : public ::testing::TestWithParam<CloneCase> {};

TEST_P(CloneParserLines, CloneLineGivesItsBitsAndText)
{
    const CloneCase c = GetParam();
    ISynchronOutputParser parser;
    QList<Sent> sent;
    parser.setSink([&](const QString& text, qint64 options) { sent.append({text, options}); });
    parser.utilOutputProcessPrepare(0, 1);
    parser.appendCloneOutput(QByteArray(c.line) + '\n', c.stdError);
    EXPECT_EQ(parser.processStatus(), c.status);
    EXPECT_EQ(parser.processErrorAccumulator(), c.accumulator);
    // Stricter than the synchronisation test: with options 0 nothing at all may be sent. Otherwise
    // only the last message is compared, after making sure that there is one.
    if (c.options == 0) {
        EXPECT_TRUE(sent.isEmpty());
    } else {
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(sent.last().text, QString::fromUtf8(c.text));
        EXPECT_EQ(sent.last().options, c.options);
    }
}

// Some lines count differently here than in a synchronisation: a file that cannot be opened leaves
// the accumulator clear and goes to the full log. Lines starting with d3or_ come on the standard
// output and lose that prefix: d3or_p is shown as a phase, d3or_e gets ": Failed " added and
// d3or_d is not sent. None of the three changes the status.
INSTANTIATE_TEST_SUITE_P(
    Clone, CloneParserLines,
    ::testing::Values(
        CloneCase{"full disk", "rsync: [receiver] write failed on \"/t/x\": No space left on device (28)",
                  wesErrors | wesFatalErrors | wesWarnings, peaNoSpaceLeft, kOptBytesRunFullLogNow,
                  "rsync: write failed on \"/t/x\": No space left on device (28)", true},
        CloneCase{"broken pipe", "rsync: [sender] write error: Broken pipe (32)", wesErrors | wesWarnings,
                  peaInputOutputError, kOptBytesRunFullLogNow, "rsync: write error: Broken pipe (32)", true},
        CloneCase{"unreadable", "rsync: [sender] send_files failed to open \"/s/x\": Permission denied (13)",
                  wesWarnings, peaClear, kOptBytesRunFullLogNow,
                  "rsync: send_files failed to open \"/s/x\": Permission denied (13)", true},
        CloneCase{"attrs summary", "rsync error: some files/attrs were not transferred (code 23)", wesClear, peaClear,
                  kOptBytesRunFullLog, "rsync error: some files/attrs were not transferred (code 23)", true},
        CloneCase{"preparer phase", "d3or_p: Preparing Preboot", wesClear, peaClear, kOptBytesRunStatusLogNow,
                  "Preparing Preboot"},
        CloneCase{"preparer error", "d3or_e: mount failed", wesClear, peaClear, kOptBytesRunLogWindowNow,
                  "mount failed: Failed "},
        CloneCase{"preparer detail", "d3or_d: detail", wesClear, peaClear, 0, ""},
        CloneCase{"statistics", "Number of files: 6 (reg: 3, dir: 3)", wesClear, peaClear, kOptBytesRunLogWindowNow,
                  "Number of files: 6 (reg: 3, dir: 3)"},
        CloneCase{"file", "docs/a.txt", wesClear, peaClear, kOptBytesStatus, "docs/a.txt"},
        // A file's name in the list of files is a file, whatever it says.
        CloneCase{"file named like a failed open", "send_files failed to open x", wesClear, peaClear, kOptBytesStatus,
                  "send_files failed to open x"},
        CloneCase{"file named like a copy failure", "copyfile x", wesClear, peaClear, kOptBytesStatus, "copyfile x"}),
    [](const ::testing::TestParamInfo<CloneCase>& info) {
        // The same replacement as for the synchronisation rows: "full disk" becomes "full_disk".
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// Names that read like rsync's diagnostics: as entries of a clone's file list (its standard output)
// they are only names, and as the same lines on the error output they are what they say.
TEST(ISynchronOutputParser, ACloneFileListLineNeverCountsAsADiagnostic)
{
    const char* const names[] = {
        "rsync: [receiver] write failed on \"/t/x\": No space left on device (28)",
        "rsync: [sender] write error: Broken pipe (32)",
        "rsync error: error in rsync protocol data stream (code 12)",
        "rsync warning: some files vanished before they could be transferred (code 24)",
        "file has vanished: \"/s/x\"",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Each name runs through both streams with a fresh parser. The error output is the
        // counter-check: it proves that the text really is one the parser reacts to, so the clear
        // status on the standard output comes from the stream and not from an unknown wording.
        for (const bool stdError : {false, true}) {
            ISynchronOutputParser parser;
            QStringList shown;
            parser.setSink([&](const QString& text, qint64) { shown.append(text); });
            parser.utilOutputProcessPrepare(0, 1);
            parser.appendCloneOutput(QByteArray(name) + '\n', stdError);
            if (stdError) {
                // The five lines lead to different bits, so it is enough here that some bit is
                // set.
                EXPECT_NE(parser.processStatus(), wesClear);
                continue;
            }
            EXPECT_EQ(parser.processStatus(), wesClear);
            EXPECT_EQ(parser.processErrorAccumulator(), quint64(peaClear));
            EXPECT_FALSE(parser.isLastStringOut());
            EXPECT_TRUE(shown.contains(QString::fromUtf8(name))) << "a name is still shown";
        }
    }
}

TEST(ISynchronOutputParser, ACloneWithItsAfterRunStepStopsAt99)
{
    for (const bool pending : {false, true}) {
        SCOPED_TRACE(pending);
        ISynchronOutputParser parser;
        parser.utilOutputProcessPrepare(0, 1);
        parser.setPostProcessPending(pending);
        // Two units are announced and three entries follow, enough to complete the pass given that
        // the count is one line behind. With a step still to come the position stops at 99, so the
        // bar does not look finished while that step runs.
        parser.appendCloneOutput("2 files to consider\na\nb\nc/\n", false);
        EXPECT_DOUBLE_EQ(parser.indicatorPosition(), pending ? 99.0 : 100.0);
    }
}

TEST(ISynchronOutputParser, ACloneShowsTheFileListCountOnlyWhenItGrew)
{
    ISynchronOutputParser parser;
    QStringList texts;
    parser.setSink([&](const QString& text, qint64) { texts.append(text); });
    parser.utilOutputProcessPrepare(0, 1);
    // A carriage return ends a line just as a newline does, since rsync rewrites its counter in
    // place. Of the four counts only 100 and 200 are shown: the repeated 100 and the lower 50 do
    // not exceed the highest count so far.
    parser.appendCloneOutput(" 100 files...\r 100 files...\r 50 files...\r 200 files...\r", false);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Building file list... 100"), QStringLiteral("Building file list... 200")}));
}

} // namespace
