/*
 * Checks how xorriso's command line is put together and how its output is read, without starting
 * the program. One test covers the options put before a caller's own; the others feed sample
 * output to the parsers for progress, for the last problem and for the bare text of a message.
 */
#include "Xorriso.h"

#include <gtest/gtest.h>

using platform::Xorriso;

TEST(Xorriso, EveryRunIgnoresStartupFilesAndExpandsNoPatterns)
{
    const QStringList args = Xorriso::leadingArguments();
    ASSERT_FALSE(args.isEmpty());
    EXPECT_EQ(args.first(), QStringLiteral("-no_rc")) << "it must come first to take effect";
    EXPECT_TRUE(args.join(' ').contains(QStringLiteral("-disk_pattern off")));
    EXPECT_TRUE(args.join(' ').contains(QStringLiteral("-abort_on FAILURE")));
    const platform::ProcessRequest procRequest = Xorriso::procRequest({QStringLiteral("-version")});
    EXPECT_EQ(procRequest.arguments.last(), QStringLiteral("-version"));
    EXPECT_EQ(procRequest.outputMode, platform::ProcessRequest::OutputMode::Merged);
}

TEST(Xorriso, ProgressLines)
{
    struct Case {
        const char* line;
        double percent; // -1: none
    };
    const QList<Case> cases = {
        {"xorriso : UPDATE : Writing:          0s    0.0%   fifo   0%  buf  50%", 0.0},
        {"xorriso : UPDATE : Writing:      12345s   41.3%   fifo 100%  buf  99%   4.2xD", 41.3},
        {"xorriso : UPDATE :  23.45% done, estimate finish Mon Jun  3 10:00:00 2024", 23.45},
        {"xorriso : UPDATE : Blanking  ( 12.5% done in 3 seconds )", 12.5},
        {"xorriso : UPDATE :       1 files added in 1 seconds", -1},
        {"xorriso : NOTE : Writing:  50.0%", -1},
        {"Media summary: 1 session, 178 data blocks,  356k data, 3648k free", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        const auto p = Xorriso::progressFromLine(QByteArray(c.line));
        // Zero is a real reading, as in the first case, so a negative number marks the lines that
        // must give no value. Where a line has several percentages the first counts: 41.3, not the
        // fifo's 100 or the buffer's 99.
        if (c.percent < 0)
            EXPECT_FALSE(p.has_value()) << c.line;
        else {
            ASSERT_TRUE(p.has_value()) << c.line;
            EXPECT_DOUBLE_EQ(*p, c.percent) << c.line;
        }
    }
}

TEST(Xorriso, TheLastProblemNamesTheFailure)
{
    // The FAILURE line wins over the milder SORRY before it and over the abort line after it,
    // though that one quotes FAILURE twice. The program and severity in front are cut off.
    const QByteArray output = "xorriso : WARNING : -volid text problematic as automatic mount point name\n"
                              "xorriso : SORRY : Cannot determine attributes of source file '/x': No such file\n"
                              "libburn : FAILURE : Image size 300s exceeds free space on media 200s\n"
                              "xorriso : aborting : -abort_on 'FAILURE' encountered 'FAILURE'\n";
    EXPECT_EQ(Xorriso::lastProblem(output), QStringLiteral("Image size 300s exceeds free space on media 200s"));
    EXPECT_TRUE(Xorriso::lastProblem("xorriso : NOTE : all fine\n").isEmpty());
    EXPECT_EQ(Xorriso::messageText("xorriso : UPDATE :   1 files added in 1 seconds"),
              QStringLiteral("1 files added in 1 seconds"));
}
