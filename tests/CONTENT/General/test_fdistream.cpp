/*
 * Exercises a stream that reads a file descriptor by feeding it pipes and comparing what comes
 * out. Two of the tests write from a second thread, so reads can meet data that is still arriving.
 * They cover line splitting, the end of input, ownership of the descriptor and put-back across a
 * refill.
 */
#include "fdistream.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// A pipe whose write end is fed from a thread in the given pieces, then closed.
struct FedPipe {
    int fds[2] = {-1, -1};
    std::thread writer;

    explicit FedPipe(std::vector<std::string> pieces)
    {
        EXPECT_EQ(::pipe(fds), 0);
        // Started after pipe() has filled fds. The thread keeps this, so the object must stay in
        // place until the join.
        writer = std::thread([this, pieces = std::move(pieces)] {
            for (const std::string& p : pieces) {
                size_t done = 0;
                // write() may take part of a piece; the loop goes on from done.
                while (done < p.size()) {
                    const ssize_t n = ::write(fds[1], p.data() + done, p.size() - done);
                    if (n <= 0)
                        break;
                    done += static_cast<size_t>(n);
                }
            }
            ::close(fds[1]);
        });
    }
    ~FedPipe()
    {
        // Join before closing the read end: a write to a pipe without a reader raises SIGPIPE.
        writer.join();
        ::close(fds[0]);
    }
};

std::vector<std::string> readLines(int fd)
{
    fdistream in(fd);
    std::vector<std::string> lines;
    std::string line;
    // A final "\n" adds no empty line: "a\n\nb\n" gives "a", "", "b".
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(fdistream, ReadsLinesWhateverTheReadSizes)
{
    const std::string longLine(3000, 'x'); // spans several 1,024-byte refills
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
    } cases[] = {
        {"nothing", {}, {}},
        {"one line", {"hello\n"}, {"hello"}},
        {"no final break", {"a\nb"}, {"a", "b"}},
        {"empty lines kept by the stream", {"a\n\nb\n"}, {"a", "", "b"}},
        {"cut across writes", {"ab", "c\nd", "e\n"}, {"abc", "de"}},
        {"long line", {longLine + "\n", "end\n"}, {longLine, "end"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FedPipe pipe(c.pieces);
        EXPECT_EQ(readLines(pipe.fds[0]), c.lines);
    }
}

TEST(fdistream, EndsAtOnceOnAClosedDescriptorAndDoesNotCloseIt)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    {
        fdistream in(fds[0]);
        EXPECT_EQ(in.get(), std::char_traits<char>::eof());
        EXPECT_TRUE(in.eof());
    }
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), 0) << "the stream must leave the descriptor open";
    ::close(fds[0]);
}

TEST(fdistream, KeepsFourCharactersForPutBackAcrossARefill)
{
    const std::string first(fdinbuf::kReadSize, 'a');
    FedPipe pipe({first.substr(0, fdinbuf::kReadSize - 4) + "wxyz", "next"});
    fdistream in(pipe.fds[0]);
    std::string head(fdinbuf::kReadSize, '\0');
    in.read(head.data(), fdinbuf::kReadSize); // the whole first read area
    ASSERT_TRUE(in);
    EXPECT_EQ(in.get(), 'n'); // refill
    // 'n' comes from the new read area, z to w from the kept four; a sixth step back has nothing
    // left.
    for (char c : {'n', 'z', 'y', 'x', 'w'}) {
        in.unget();
        ASSERT_TRUE(in) << "put back " << c;
        EXPECT_EQ(in.peek(), c);
    }
    in.unget();
    EXPECT_FALSE(in) << "only four characters of the previous read stay";
}
