// Line splitter and byte-string tests of IUTF8Tool and UTF8Tool.
#include "IUTF8Tool.h"
#include "UTF8Tool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Keeps the truncation flag with the text, so a comparison also fails when the bytes agree but the
// tool reports the cut differently.
struct Line {
    std::string text;
    bool truncated = false;
    friend bool operator==(const Line&, const Line&) = default;
};

// GoogleTest finds this overload through the namespace of Line, so both have to stay in the same
// one. Bytes outside printable ASCII, plus quotes and backslashes, become hex escapes: ñ prints as
// \xC3\xB1, and a stray CR or NUL is visible in a failure message.
void PrintTo(const Line& line, std::ostream* os)
{
    *os << '"';
    // The unsigned type matters: as a signed char, a byte such as 0xC3 would be negative and c >>
    // 4 would index in front of the digit table.
    for (unsigned char c : line.text) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            *os << c;
        else {
            static const char hex[] = "0123456789ABCDEF";
            *os << "\\x" << hex[c >> 4] << hex[c & 15];
        }
    }
    *os << '"' << (line.truncated ? " (truncated)" : "");
}

// last stays unset when getLastLine answers NO, and that compares unequal to a last line with
// empty text.
struct Split {
    std::vector<Line> lines;
    std::optional<Line> last;
    friend bool operator==(const Split&, const Split&) = default;
};

void PrintTo(const Split& split, std::ostream* os)
{
    *os << "{";
    for (const Line& line : split.lines) {
        PrintTo(line, os);
        *os << ", ";
    }
    *os << "last: ";
    if (split.last)
        PrintTo(*split.last, os);
    else
        *os << "none";
    *os << "}";
}

// Feeds the blocks as a pipe reader does: each block NUL-terminated behind its last byte, lines
// taken while getNextLine answers YES, and the last line asked for at the end of the stream.
template <class Tool>
Split splitWith(Tool& tool, const std::vector<std::string>& blocks, qint64 workLength)
{
    // The '#' fill makes a missing terminator show up as extra text. The tool holds a pointer to
    // this local vector, so a caller that goes on using the tool must set another work buffer
    // first.
    std::vector<char> work(static_cast<size_t>(workLength), '#');
    tool.setWorkBuffer(work.data(), workLength);
    Split split;
    // Keeps the blocks alive until the function returns. When this vector grows, the inner vectors
    // are moved and their heap storage stays in place, so a pointer given to the tool remains
    // valid.
    std::vector<std::vector<char>> held;
    for (const std::string& block : blocks) {
        std::vector<char>& bytes = held.emplace_back(block.begin(), block.end());
        bytes.push_back('\0');
        // The length leaves out the appended NUL; if counted, it would act as a line break and
        // split lines that run on into the next block.
        tool.setSrcBuffer(bytes.data(), static_cast<qint64>(block.size()));
        // The text is copied out at once, because the next line is written to the same work
        // buffer.
        while (tool.getNextLine())
            split.lines.push_back({tool.workBuffer(), tool.lastLineTruncated()});
        EXPECT_FALSE(tool.getNextLine()) << "a used-up block stays used up";
    }
    // Asked only after the final block, since text pending between blocks may still be continued:
    // "ab" and "c\n" make the single line "abc".
    if (tool.getLastLine())
        split.last = Line{tool.workBuffer(), tool.lastLineTruncated()};
    EXPECT_FALSE(tool.getLastLine()) << "nothing is pending after the end of the stream";
    return split;
}

// Uses a fresh tool for each call, so neither pending text nor a break still to be skipped carries
// over from an earlier split.
Split split(const std::vector<std::string>& blocks, qint64 workLength = 10000)
{
    IUTF8Tool tool;
    return splitWith(tool, blocks, workLength);
}

// Builds expected lines that were not cut. The texts are C strings, so an embedded NUL would end
// one early; a truncated line has to be spelled out with its flag.
std::vector<Line> plain(std::initializer_list<const char*> texts)
{
    std::vector<Line> lines;
    for (const char* text : texts)
        lines.push_back({text, false});
    return lines;
}

// Table rows fill the fields in this order. workLength stands last with a default, so only rows
// about the limits give it, and {} for last means that no last line is expected.
struct SplitCase {
    const char* name;
    std::vector<std::string> blocks;
    std::vector<Line> lines;
    std::optional<Line> last;
    qint64 workLength = 10000;
};

// Holds both classes to the same expected lines. Each row gets new tools, so state left by one row
// cannot reach the next.
void runTable(const std::vector<SplitCase>& cases)
{
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split(c.blocks, c.workLength), (Split{c.lines, c.last}));
        UTF8Tool plainTool;
        EXPECT_EQ(splitWith(plainTool, c.blocks, c.workLength), (Split{c.lines, c.last}));
    }
}

std::string x(size_t count) { return std::string(count, 'x'); }

// CR, LF, CR LF, NUL, runs of empty lines and multi-byte characters, ending without a break.
const std::string kStream = "alpha\r\nbeta\n\n\ngamma\rdelta\r\r\nepsilon\0zeta\n\r\n\r\n"
                            "Gr\xC3\xBC\xC3\x9F" "e\n\xE6\x97\xA5\xE6\x9C\xAC\r\n\xF0\x9F\x98\x80 ok\n\n\n\n"
                            "\r\r\r\n\0\0x\r\n\n\rend \xC3\xB1"s;

// The expected lines fit one rule: CR, LF or NUL ends a line, and after a CR or LF one CR and then
// one LF are skipped if they come next. So "delta\r\r\n" gives just delta, while "beta\n\n\n"
// gives beta and one empty line. A NUL is not skipped, so the two NULs before x end an empty line
// each.
Split streamLines()
{
    return {plain({"alpha", "beta", "", "gamma", "delta", "epsilon", "zeta", "", "Gr\xC3\xBC\xC3\x9F" "e",
                   "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80 ok", "", "", "", "", "", "x", ""}),
            Line{"end \xC3\xB1", false}};
}

// Gives one block more than there are cuts. The cuts must not fall and not exceed the stream size:
// a smaller cut would wrap the unsigned subtraction, and a start behind the end makes substr
// throw. Equal cuts give an empty block: "abcd" cut at 1 and 1 becomes "a", "" and "bcd".
std::vector<std::string> cutAt(const std::string& stream, const std::vector<size_t>& cuts)
{
    std::vector<std::string> blocks;
    size_t from = 0;
    for (size_t cut : cuts) {
        blocks.push_back(stream.substr(from, cut - from));
        from = cut;
    }
    blocks.push_back(stream.substr(from));
    return blocks;
}

} // namespace

// The rows with several blocks check that two kinds of state survive setSrcBuffer: the text of an
// unfinished line and the breaks still to be skipped. In "a\r\r" followed by "\r\nb\n", the first
// CR ends a, the second is skipped, the third ends an empty line and its LF is skipped, which
// leaves b.
TEST(IUTF8Tool, SplitsBlocksIntoLines)
{
    runTable({
        {"CR LF is one break", {"a\r\nb\n"}, plain({"a", "b"}), {}},
        {"the LF after a break is swallowed", {"a\n\nb\n"}, plain({"a", "b"}), {}},
        {"a second LF gives one empty line", {"a\n\n\nb\n"}, plain({"a", "", "b"}), {}},
        {"CR alone ends a line", {"a\rb\r"}, plain({"a", "b"}), {}},
        {"a NUL inside a block ends a line like LF", {"a\0b\n"s}, plain({"a", "b"}), {}},
        {"a cut line is joined with its rest", {"ab", "c\n"}, plain({"abc"}), {}},
        {"LF at the next block's start ends the cut line", {"ab", "\ncd\n"}, plain({"ab", "cd"}), {}},
        {"CR LF at the next block's start ends the cut line", {"ab", "\r\ncd\n"}, plain({"ab", "cd"}), {}},
        {"NUL at the next block's start ends the cut line", {"ab", "\0cd\n"s}, plain({"ab", "cd"}), {}},
        {"a line cut over three blocks", {"a", "b", "c\n"}, plain({"abc"}), {}},
        {"an empty block keeps the cut line pending", {"ab", "", "c\n"}, plain({"abc"}), {}},
        {"skipping carries over: LF LF | LF", {"a\n\n", "\nb\n"}, plain({"a", "", "b"}), {}},
        {"skipping carries over: CR | LF", {"a\r", "\nb\n"}, plain({"a", "b"}), {}},
        {"skipping carries over: CR CR | CR LF", {"a\r\r", "\r\nb\n"}, plain({"a", "", "b"}), {}},
        {"skipping carries over: CR LF | LF", {"a\r\n", "\nb\n"}, plain({"a", "", "b"}), {}},
        {"CR ending a cut line, LF in the next block", {"ab", "\r", "\ncd"}, plain({"ab"}), Line{"cd"}},
        {"the last line without a break", {"a\nlast"}, plain({"a"}), Line{"last"}},
        {"a last line cut over blocks", {"x", "y"}, {}, Line{"xy"}},
        {"a stream ending with a break has no last line", {"a\n"}, plain({"a"}), {}},
        {"an empty stream", {""}, {}, {}},
    });
}

TEST(IUTF8Tool, UsedUpBlockDoesNotRepeatThePendingText)
{
    IUTF8Tool tool;
    char work[64];
    tool.setWorkBuffer(work, sizeof work);
    const char first[] = "ab";
    tool.setSrcBuffer(first, 2);
    EXPECT_FALSE(tool.getNextLine());
    // Asking again must not append the block a second time, or the joined line below would be
    // "ababc".
    EXPECT_FALSE(tool.getNextLine());
    const char second[] = "c\n";
    tool.setSrcBuffer(second, 2);
    ASSERT_TRUE(tool.getNextLine());
    EXPECT_STREQ(tool.workBuffer(), "abc");
}

// With the default capacity of 10,000 a new line keeps 9,998 bytes and a joined one 9,997. Held
// text can therefore shrink: 9,998 pending bytes survive if the next block starts with a break,
// but lose one as soon as another byte is added. A line already cut in its first block stays at
// 9,998, since its rest is dropped without a join.
TEST(IUTF8Tool, LinesFitTheWorkBufferUpToItsLimits)
{
    // A new line fits with length + 2 <= capacity, a joined line with length + 3 <= capacity.
    const Line next{"next"};
    runTable({
        {"new line of 9,998 bytes fits", {x(9998) + "\nnext\n"}, {{x(9998)}, next}, {}},
        {"new line of 9,999 bytes is cut", {x(9999) + "\nnext\n"}, {{x(9998), true}, next}, {}},
        {"joined line of 9,997 bytes fits", {x(5000), x(4997) + "\nnext\n"}, {{x(9997)}, next}, {}},
        {"joined line of 9,998 bytes is cut", {x(5000), x(4998) + "\nnext\n"}, {{x(9997), true}, next}, {}},
        {"pending 9,998 bytes end at the next block's break", {x(9998), "\nnext\n"}, {{x(9998)}, next}, {}},
        {"pending 9,998 bytes and one more are cut back", {x(9998), "y\nnext\n"}, {{x(9997), true}, next}, {}},
        {"an over-long new line is dropped up to its break", {x(12000), x(100) + "\nnext\n"},
         {{x(9998), true}, next}, {}},
        {"an over-long line over several blocks", {x(6000), x(6000), x(6000), "x\r\nnext\n"},
         {{x(9997), true}, next}, {}},
        {"an over-long last line", {x(12000)}, {}, Line{x(9998), true}},
        {"a cut-off line ends at the next block's break", {x(12000), "\nnext"}, {{x(9998), true}}, next},
    });
}

// When the limit falls inside a character, the whole character goes: of "abcde" and a four-byte
// character, 8 bytes would keep three bytes of the latter, so only "abcde" remains. Held text can
// be cut too: "abcdef" and ñ fill 8 bytes as a new line, but joining "z" lowers the limit to 7,
// the middle of ñ, which leaves 6 bytes.
TEST(IUTF8Tool, CutsOverLongLinesAtCharacterBoundaries)
{
    const std::string enye = "\xC3\xB1";
    const std::string smile = "\xF0\x9F\x98\x80";
    // Follows the cut lines to show that the splitter finds its way back: the next line must
    // arrive whole and without the flag.
    const Line z{"z"};
    // Capacity 10: new lines keep up to 8 bytes, joined lines up to 7.
    runTable({
        {"two-byte character across the limit", {"a" + enye + enye + enye + enye + enye + "\nz\n"},
         {{"a" + enye + enye + enye, true}, z}, {}, 10},
        {"limit on a character start", {enye + enye + enye + enye + enye + "\nz\n"},
         {{enye + enye + enye + enye, true}, z}, {}, 10},
        {"four-byte character across the limit", {"ab" + smile + smile + "\nz\n"},
         {{"ab" + smile, true}, z}, {}, 10},
        {"limit on the last byte of a four-byte character", {"abcde" + smile + "\nz\n"},
         {{"abcde", true}, z}, {}, 10},
        {"joined line fitting exactly", {"a" + enye, enye + enye + "\nz\n"}, {{"a" + enye + enye + enye}, z}, {}, 10},
        {"joined line across the limit", {"ab", enye + enye + enye + enye + "\n" + "z\n"},
         {{"ab" + enye + enye, true}, z}, {}, 10},
        {"cut inside the text already held", {"abcdef" + enye, "z\nz\n"}, {{"abcdef", true}, z}, {}, 10},
        {"a capacity of one holds only empty lines", {"abc\n\n\nz\n"}, {{"", true}, {""}, {"", true}}, {}, 1},
    });
}

// Checks the stream in one block, apart from any effect of block borders. The 256 bytes exceed its
// longest line, so nothing is truncated here or in the cut tests below.
TEST(IUTF8Tool, WholeStreamGivesTheExpectedLines)
{
    EXPECT_EQ(split({kStream}, 256), streamLines());
}

TEST(IUTF8Tool, AnyCutOfTheStreamGivesTheSameLines)
{
    const Split expected = streamLines();
    const size_t n = kStream.size();
    // Cuts at 0 and n are included, so an empty first and an empty last block are tried as well.
    for (size_t i = 0; i <= n; ++i) {
        SCOPED_TRACE("cut at " + std::to_string(i));
        ASSERT_EQ(split(cutAt(kStream, {i}), 256), expected);
    }
    for (size_t i = 0; i <= n; ++i) {
        // Starting j at i keeps the cuts in the order cutAt needs, and j equal to i puts an empty
        // block in the middle.
        for (size_t j = i; j <= n; ++j) {
            SCOPED_TRACE("cuts at " + std::to_string(i) + " and " + std::to_string(j));
            ASSERT_EQ(split(cutAt(kStream, {i, j}), 256), expected);
        }
    }
    // Cuts at 1 to n - 1 give n blocks of one byte, which tears apart each multi-byte character
    // and each CR LF pair.
    std::vector<size_t> everyByte;
    for (size_t i = 1; i < n; ++i)
        everyByte.push_back(i);
    EXPECT_EQ(split(cutAt(kStream, everyByte), 256), expected);
}

TEST(IUTF8Tool, RandomCutsOfTheStreamGiveTheSameLines)
{
    const Split expected = streamLines();
    // The fixed seed repeats the same cuts on each run with one standard library. Another library
    // may cut elsewhere, because the standard does not fix the algorithm of
    // uniform_int_distribution.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<size_t> blockSize(0, 9);
    for (int round = 0; round < 2000; ++round) {
        std::vector<size_t> cuts;
        // A drawn size of 0 repeats a cut and so makes an empty block; the loop moves on with the
        // next larger draw.
        for (size_t at = blockSize(random); at < kStream.size(); at += blockSize(random))
            cuts.push_back(at);
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(split(cutAt(kStream, cuts), 256), expected);
        UTF8Tool tool;
        ASSERT_EQ(splitWith(tool, cutAt(kStream, cuts), 256), expected);
    }
}

// Tries three ways to drop pending text: reset, resetWorkSelection and a new work buffer. Before
// each, a getNextLine that answers NO leaves "ab" pending; without that step there would be
// nothing to forget.
TEST(IUTF8Tool, ResetAndWorkSelection)
{
    IUTF8Tool tool;
    char work[32];
    tool.setWorkBuffer(work, sizeof work);
    EXPECT_EQ(tool.workBuffer(), work);
    EXPECT_EQ(tool.workBufferLangth(), 32);

    const char first[] = "ab";
    tool.setSrcBuffer(first, 2);
    EXPECT_EQ(tool.sourceBuffer(), first);
    EXPECT_FALSE(tool.getNextLine());
    tool.reset();
    EXPECT_EQ(tool.sourceBuffer(), nullptr);
    EXPECT_FALSE(tool.getLastLine()) << "reset forgets that a line was cut";
    // No work buffer is set again here, so this also checks that reset keeps the old one. Had "ab"
    // survived, the line would be "abcd".
    const char second[] = "cd\n";
    tool.setSrcBuffer(second, 3);
    ASSERT_TRUE(tool.getNextLine());
    EXPECT_STREQ(tool.workBuffer(), "cd");

    tool.setSrcBuffer(first, 2);
    EXPECT_FALSE(tool.getNextLine());
    tool.resetWorkSelection();
    EXPECT_FALSE(tool.getLastLine()) << "the pending text was forgotten";

    tool.setSrcBuffer(first, 2);
    EXPECT_FALSE(tool.getNextLine());
    char other[32];
    tool.setWorkBuffer(other, sizeof other);
    tool.setSrcBuffer(second, 3);
    ASSERT_TRUE(tool.getNextLine());
    EXPECT_STREQ(other, "cd") << "a new work buffer does not join text of the old one";
}

TEST(IUTF8Tool, NoWorkBufferGivesNoLine)
{
    IUTF8Tool tool;
    // The block holds a complete line, so the refusals come from the absent work buffer and not
    // from a lack of data.
    const char block[] = "a\n";
    tool.setSrcBuffer(block, 2);
    EXPECT_FALSE(tool.getNextLine());
    EXPECT_FALSE(tool.moveSelectedDataToWorkBuffer());
    EXPECT_FALSE(tool.moveDataToWorkBuffer());
}

TEST(IUTF8Tool, MoveDataToWorkBufferNeedsRoomForTheNul)
{
    const char block[] = "abc";
    struct Case {
        qint64 capacity;
        bool copied;
    };
    for (const Case& c : {Case{4, true}, Case{3, false}, Case{100, true}}) {
        SCOPED_TRACE(c.capacity);
        IUTF8Tool tool;
        // One byte longer than the capacity told to the tool. That byte must remain '#', which
        // catches a NUL written one past the end. Three bytes of data need a capacity of 4, so 3
        // is refused.
        std::vector<char> work(static_cast<size_t>(c.capacity) + 1, '#');
        tool.setWorkBuffer(work.data(), c.capacity);
        tool.setSrcBuffer(block, 3);
        EXPECT_EQ(tool.moveDataToWorkBuffer(), c.copied);
        if (c.copied) {
            EXPECT_STREQ(work.data(), "abc");
        }
        EXPECT_EQ(work[static_cast<size_t>(c.capacity)], '#') << "nothing written behind the buffer";
    }
    IUTF8Tool tool;
    char work[8];
    tool.setWorkBuffer(work, sizeof work);
    tool.setSrcBuffer(block, 0);
    EXPECT_FALSE(tool.moveDataToWorkBuffer()) << "empty selection";
}

// Compares addresses: two calls must give the same object, so buffers and pending text set through
// one reference are also seen through the other.
TEST(IUTF8Tool, SharedInstances)
{
    EXPECT_EQ(&IUTF8Tool::shared(), &IUTF8Tool::shared());
    EXPECT_EQ(&UTF8Tool::Shared(), &UTF8Tool::Shared());
}

TEST(IUTF8Tool, FindLineBreakInBuffer)
{
    struct Case {
        std::string bytes;
        qint64 length;
        // Byte offset first, then the offset in characters. In "añb\n" the break is at byte 4 but
        // character 3, as ñ takes two bytes. The length bounds the scan, so "abc\n" with length 3
        // gives {-1, -1}.
        UTF8Offset expected;
    };
    const std::vector<Case> cases = {
        {"a\xC3\xB1" "b\n", 5, {4, 3}},
        {"\r", 1, {0, 0}},
        {"ab\0cd"s, 5, {2, 2}},
        {"abc\n", 3, {-1, -1}},
        {"abc", 3, {-1, -1}},
        {"\n", 0, {-1, -1}},
        {"\n", -1, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(IUTF8Tool::findLineBreakInBuffer(c.bytes.data(), c.length), c.expected);
        EXPECT_EQ(UTF8Tool::findLineBreakInBuffer(c.bytes.data(), c.length), c.expected);
    }
    EXPECT_EQ(IUTF8Tool::findLineBreakInBuffer(nullptr, 4), UTF8Offset{});
}

// The length alone ends the search: "d" is found at byte 3 behind a NUL, while "def" in "abcdef"
// is not found with length 5, as its last byte lies outside. "ab" in "aab" needs a new start at
// byte 1 after the first attempt fails. An empty needle matches at 0, a null one nowhere.
TEST(IUTF8Tool, FindString)
{
    struct Case {
        const char* needle;
        std::string buffer;
        qint64 length;
        UTF8Offset expected;
    };
    const std::vector<Case> cases = {
        {"lo", "hello", 5, {3, 3}},
        {"b", "a\xC3\xB1" "b", 4, {3, 2}},
        {"\xC3\xB1", "x\xC3\xB1", 3, {1, 1}},
        {"def", "abcdef", 6, {3, 3}},
        {"def", "abcdef", 5, {-1, -1}},
        {"f", "abcdef", 5, {-1, -1}},
        {"abcdefg", "abcdef", 6, {-1, -1}},
        {"xyz", "abcdef", 6, {-1, -1}},
        {"Lo", "hello", 5, {-1, -1}},
        {"ab", "aab", 3, {1, 1}},
        {"d", "ab\0d"s, 4, {3, 3}},
        {"a", "a", 0, {-1, -1}},
        {"", "abc", 3, {0, 0}},
        {nullptr, "abc", 3, {-1, -1}},
    };
    for (const Case& c : cases) {
        // The null needle is replaced for the trace, because building a std::string from a null
        // pointer is undefined.
        SCOPED_TRACE(std::string(c.needle ? c.needle : "(null)") + " in " + c.buffer);
        EXPECT_EQ(IUTF8Tool::findString(c.needle, c.buffer.data(), c.length), c.expected);
        EXPECT_EQ(UTF8Tool::FindString(c.needle, c.buffer.data(), c.length), c.expected);
        UTF8Tool tool;
        EXPECT_EQ(tool.findString(c.needle, c.buffer.data(), c.length), c.expected);
    }
    EXPECT_EQ(IUTF8Tool::findString("a", nullptr, 3), UTF8Offset{});
}

// The part comes first and the text second in these calls. Matching goes by bytes and respects
// case, so the lone byte B1 is a suffix of ñ. An empty part is a prefix and a suffix of "hello",
// while null on either side gives NO.
TEST(IUTF8Tool, ContainsPrefixSuffix)
{
    enum Kind { Contains, Prefix, Suffix };
    struct Case {
        Kind kind;
        const char* part;
        const char* text;
        bool expected;
    };
    const std::vector<Case> cases = {
        {Contains, "ell", "hello", true},
        {Contains, "hello", "hello", true},
        {Contains, "x", "hello", false},
        {Contains, "E", "hello", false},
        {Contains, "a", nullptr, false},
        {Contains, nullptr, "a", false},
        {Contains, "a", "", false},
        {Prefix, "he", "hello", true},
        {Prefix, "hello", "hello", true},
        {Prefix, "", "hello", true},
        {Prefix, "He", "hello", false},
        {Prefix, "hello!", "hello", false},
        {Prefix, "a", "", false},
        {Prefix, "a", nullptr, false},
        {Prefix, nullptr, "a", false},
        {Suffix, "lo", "hello", true},
        {Suffix, "hello", "hello", true},
        {Suffix, "", "hello", true},
        {Suffix, "LO", "hello", false},
        {Suffix, "xhello", "hello", false},
        {Suffix, "o", "", false},
        {Suffix, "o", nullptr, false},
        {Suffix, nullptr, "o", false},
        {Suffix, "\xB1", "\xC3\xB1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + (c.part ? c.part : "(null)") + " / " + (c.text ? c.text : "(null)"));
        switch (c.kind) {
        case Contains:
            EXPECT_EQ(IUTF8Tool::containsString(c.part, c.text), c.expected);
            EXPECT_EQ(UTF8Tool::ContainsString(c.part, c.text), c.expected);
            break;
        case Prefix:
            EXPECT_EQ(IUTF8Tool::hasPrefix(c.part, c.text), c.expected);
            EXPECT_EQ(UTF8Tool::HasPrefix(c.part, c.text), c.expected);
            break;
        case Suffix:
            EXPECT_EQ(IUTF8Tool::hasSuffix(c.part, c.text), c.expected);
            EXPECT_EQ(UTF8Tool::HasSuffix(c.part, c.text), c.expected);
            break;
        }
    }
}

TEST(IUTF8Tool, SymbolCountAndBytePos)
{
    const char* s = "a\xC3\xB1o";
    struct CountCase {
        const char* text;
        qint64 count;
    };
    for (const CountCase& c : {CountCase{s, 3}, CountCase{"", 0}, CountCase{nullptr, 0},
                               CountCase{"\xF0\x9F\x98\x80!", 2}, CountCase{"abc", 3}}) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(IUTF8Tool::symbolCount(c.text), c.count);
        EXPECT_EQ(UTF8Tool::symbolCount(c.text), c.count);
    }
    // The expected pointers are compared as addresses, not as text, so they are built from the
    // same s or smile that is passed in. In "año" character 2 starts at byte 3, because ñ fills
    // bytes 1 and 2. An index equal to the character count gives null, not the position of the
    // final NUL.
    struct PosCase {
        const char* text;
        qint64 index;
        const char* expected;
    };
    const char* smile = "\xF0\x9F\x98\x80z";
    for (const PosCase& c : {PosCase{s, 0, s}, PosCase{s, 1, s + 1}, PosCase{s, 2, s + 3}, PosCase{s, 3, nullptr},
                             PosCase{s, -1, nullptr}, PosCase{"", 0, nullptr}, PosCase{nullptr, 0, nullptr},
                             PosCase{smile, 1, smile + 4}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(IUTF8Tool::bytePosInString(c.text, c.index), c.expected);
        EXPECT_EQ(UTF8Tool::bytePosInString(c.text, c.index), c.expected);
    }
    EXPECT_EQ(*IUTF8Tool::bytePosInString(s, 2), 'o');
}

TEST(IUTF8Tool, EqualityAndCopy)
{
    struct EqualCase {
        const char* a;
        const char* b;
        bool equal;
    };
    // Two null pointers count as equal, but null and a text do not.
    for (const EqualCase& c : {EqualCase{"abc", "abc", true}, EqualCase{"abc", "abd", false}, EqualCase{"abc", "ab", false},
                               EqualCase{"", "", true}, EqualCase{"a", "A", false}, EqualCase{nullptr, "a", false},
                               EqualCase{nullptr, nullptr, true}}) {
        EXPECT_EQ(IUTF8Tool::isEqualString1(c.a, c.b), c.equal);
        EXPECT_EQ(UTF8Tool::IsEqualString(c.a, c.b), c.equal);
    }

    // Five bytes take "abcd" and its NUL exactly. When the source is too long, the target becomes
    // an empty string and not a shortened copy.
    char target[5] = "####";
    EXPECT_TRUE(IUTF8Tool::copyString1("abcd", target, sizeof target));
    EXPECT_STREQ(target, "abcd");
    EXPECT_FALSE(IUTF8Tool::copyString1("abcde", target, sizeof target)) << "no room for the NUL";
    EXPECT_STREQ(target, "");
    EXPECT_TRUE(UTF8Tool::copyString("xy", target, sizeof target));
    EXPECT_STREQ(target, "xy");
    EXPECT_FALSE(UTF8Tool::copyString(nullptr, target, sizeof target));
    EXPECT_FALSE(UTF8Tool::copyString("a", nullptr, 4));
}

TEST(IUTF8Tool, GetVersionString)
{
    struct Case {
        const char* text;
        bool found;
        const char* version;
    };
    // The expected token starts at the first digit, even inside a word, and runs to the next
    // space, tab or the end: "v2.1-beta\tnext" gives "2.1-beta", with its hyphen and letters.
    const std::vector<Case> cases = {
        {"Mac OS X 10.15.7 (19H2)", true, "10.15.7"},
        {"version", false, ""},
        {"", false, ""},
        {"Debian 12", true, "12"},
        {"v2.1-beta\tnext", true, "2.1-beta"},
        {"release: 6.1.0-18-amd64 x", true, "6.1.0-18-amd64"},
        {nullptr, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        // The filler proves that the target is emptied when no version is found, also for a null
        // text; otherwise it would still read "####".
        char target[32] = "####";
        EXPECT_EQ(UTF8Tool::GetVersionString(c.text, target, sizeof target), c.found);
        EXPECT_STREQ(target, c.version);
        EXPECT_EQ(UTF8Tool::GetVersionString(c.text), c.found) << "without a target";
    }
    // "10.15.7" takes 7 bytes and a NUL, so 7 bytes are one too few and 8 fit exactly. A token
    // without room counts as not found and leaves an empty string, never a shortened version
    // number.
    char small[7];
    EXPECT_FALSE(UTF8Tool::GetVersionString("OS 10.15.7", small, sizeof small)) << "token does not fit";
    EXPECT_STREQ(small, "");
    char exact[8];
    EXPECT_TRUE(UTF8Tool::GetVersionString("OS 10.15.7", exact, sizeof exact));
    EXPECT_STREQ(exact, "10.15.7");
}
