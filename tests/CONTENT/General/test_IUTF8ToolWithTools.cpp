// The splitter on real tool output: a child writes its output in pieces, the pipe is read in blocks
// as the run controllers read it, and the lines come out the same whatever the cuts.
#include "IUTF8Tool.h"

#include "platform/ProcessRunner.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> linesOfTool(const QStringList& command, qint64 blockSize, qint64 workSize = 10000)
{
    platform::ProcessRequest procRequest(command.value(0), command.mid(1));
    procRequest.outputMode = platform::ProcessRequest::OutputMode::Merged;
    auto process = platform::Process::start(procRequest);
    EXPECT_TRUE(process);
    if (!process)
        return {};

    std::vector<char> block(static_cast<size_t>(blockSize) + 1);
    std::vector<char> work(static_cast<size_t>(workSize));
    IUTF8Tool splitter;
    splitter.setWorkBuffer(work.data(), workSize);
    std::vector<std::string> lines;
    for (;;) {
        const ssize_t n = ::read(process->stdoutFd(), block.data(), static_cast<size_t>(blockSize));
        if (n <= 0)
            break;
        block[static_cast<size_t>(n)] = '\0'; // the controllers end every block with a NUL
        splitter.setSrcBuffer(block.data(), n);
        while (splitter.getNextLine())
            lines.emplace_back(splitter.workBuffer());
    }
    if (splitter.getLastLine())
        lines.emplace_back(splitter.workBuffer());
    EXPECT_TRUE(process->wait(10000).success());
    return lines;
}

QStringList piecesWithPauses(const QStringList& pieces)
{
    QString script;
    for (const QString& p : pieces)
        script += QStringLiteral("/usr/bin/printf '%1'; sleep 0.02; ").arg(p);
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script};
}

} // namespace

TEST(IUTF8ToolWithTools, MixedBreaksCutAcrossPipeReadsGiveTheSameLines)
{
    // CR LF as one break, NUL as a break, CR then LF in the next write, a swallowed LF after a break,
    // an empty line, and a last line without a break.
    const QStringList command = piecesWithPauses({QStringLiteral("ab"), QStringLiteral("c\\r\\nd"),
                                                   QStringLiteral("\\000e\\r"), QStringLiteral("\\nf\\n\\ng"),
                                                   QStringLiteral("\\n\\n\\nlast")});
    const std::vector<std::string> expected{"abc", "d", "e", "f", "g", "", "last"};
    for (qint64 blockSize : {1, 2, 3, 7, 20000}) {
        SCOPED_TRACE(blockSize);
        EXPECT_EQ(linesOfTool(command, blockSize), expected);
    }
}

TEST(IUTF8ToolWithTools, LargeOutputArrivesWhole)
{
    // 5,000 numbered lines of UTF-8 text, far more than one pipe read.
    const QStringList command{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                              QStringLiteral("i=0; while [ $i -lt 5000 ]; do echo \"Zeile $i – Grüße\"; i=$((i+1)); done")};
    for (qint64 blockSize : {333, 20000}) {
        SCOPED_TRACE(blockSize);
        const auto lines = linesOfTool(command, blockSize);
        ASSERT_EQ(lines.size(), 5000u);
        EXPECT_EQ(lines.front(), "Zeile 0 – Grüße");
        EXPECT_EQ(lines[4321], "Zeile 4321 – Grüße");
        EXPECT_EQ(lines.back(), "Zeile 4999 – Grüße");
    }
}

TEST(IUTF8ToolWithTools, OverlongLineIsCutAndFlaggedAndTheNextLineIsIntact)
{
    const QStringList command{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                              QStringLiteral("head -c 300 /dev/zero | tr '\\0' x; printf '\\nnext\\n'")};
    const auto lines = linesOfTool(command, 64, 100);
    ASSERT_EQ(lines.size(), 2u);
    // What fits the 100-byte work buffer for a line joined across blocks (its length plus 3).
    EXPECT_EQ(lines[0], std::string(97, 'x'));
    EXPECT_EQ(lines[1], "next");
}
