/*
 * Cuts rsync's output into lines and reads meaning out of each line. RsyncLineSplitter takes raw
 * chunks and calls a handler once per line; the functions in the namespace keep no state and
 * classify or parse the line they are given. Callers feed chunks as they arrive, call finish at
 * the end of the stream, and only then ask exitStatusBits, because its answer for exit code 23
 * depends on the error bits already gathered from the lines.
 */
#include "RsyncOutput.h"

#include "ProcessResult.h"
#include "QVSharedCodes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace RsyncOutput {

// The result points into the caller's table, so it lives only as long as that table. Since the
// first hit wins, a narrow rule must stand before a broader one that matches the same line.
const RsyncDiagnosticRule* firstMatch(const char* line, std::span<const RsyncDiagnosticRule> rules)
{
    for (const RsyncDiagnosticRule& rule : rules) {
        // hasPrefix and hasSuffix take the rule's text first and the line second, the reverse of
        // containsOutsideNames.
        const bool matches = rule.match == RsyncDiagnosticRule::Begins ? IUTF8Tool::hasPrefix(rule.text, line)
                           : rule.match == RsyncDiagnosticRule::Ends   ? IUTF8Tool::hasSuffix(rule.text, line)
                                                                       : containsOutsideNames(line, rule.text);
        if (matches)
            return &rule;
    }
    return nullptr;
}

bool isVanishedLine(const char* line)
{
    return begins(line, "file has vanished:") || begins(line, "directory has vanished:");
}

bool fileListCount(const char* line, unsigned long* count)
{
    *count = 0;
    return std::sscanf(line, "%lu files...", count) == 1 && *count != 0;
}

QByteArrayList words(const char* line)
{
    QByteArrayList list;
    // Splitting an empty line gives one empty word; the check below drops it, so a blank line
    // yields an empty list.
    for (const QByteArray& word : QByteArray(line).simplified().split(' '))
        if (!word.isEmpty())
            list.append(word.left(1127));
    return list;
}

bool isProgressLine(const QByteArrayList& words)
{
    // In "1,234 56% 1.20MB/s 0:00:01" the third word ends in "/s" and the fourth has ':' third
    // from its end. The size checks come first to keep both indexes in range.
    return words.size() >= 4 && words.at(2).endsWith("/s") && words.at(3).size() >= 3
        && words.at(3).at(words.at(3).size() - 3) == ':';
}

bool isProgressLine(const char* line)
{
    // As words() cuts the line: at the bytes simplified() takes for white space, each word kept to
    // its first 1,127 bytes.
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    const char* word[4] = {};
    size_t length[4] = {};
    int count = 0;
    for (const char* p = line; *p && count < 4;) {
        if (space(*p)) {
            ++p;
            continue;
        }
        word[count] = p;
        while (*p && !space(*p))
            ++p;
        length[count] = std::min<size_t>(size_t(p - word[count]), 1127);
        ++count;
    }
    // The count is tested first because word slots that were not filled are still null.
    return count == 4 && length[2] >= 2 && word[2][length[2] - 2] == '/' && word[2][length[2] - 1] == 's'
        && length[3] >= 3 && word[3][length[3] - 3] == ':';
}

namespace {

// A run of at most 15 digits (exact as a double too) and where it ends; false when there is none.
bool plainNumber(const char*& p, unsigned long* value)
{
    const char* start = p;
    unsigned long n = 0;
    while (*p >= '0' && *p <= '9' && p - start < 15)
        n = n * 10 + unsigned(*p++ - '0');
    *value = n;
    // A 16th digit fails here, which sends readTransfer to its sscanf formats.
    return p != start && !(*p >= '0' && *p <= '9');
}

} // namespace

void readTransfer(const char* text, unsigned long* xfr, double* left, double* total)
{
    *xfr = 0;
    *left = 0;
    *total = 0;
    // rsync writes plain digits: those are read here, anything else as the formats below read it.
    if (begins(text, "(xfr#")) {
        const char* p = text + 5;
        unsigned long x = 0, l = 0, t = 0;
        if (plainNumber(p, &x) && (begins(p, ", to-chk=") || begins(p, ", to-check="))) {
            // Index 7 is 'k' in ", to-chk=" (9 characters) and 'e' in ", to-check=" (11), so one
            // character tells how far to skip.
            p += p[7] == 'k' ? 9 : 11;
            // "(xfr#5, to-chk=10/200)" gives 5, 10 and 200. A total followed by '.', 'e' or 'x'
            // may be a longer number for %lf, so it is left to sscanf. The results are set only
            // once all three numbers are read.
            if (plainNumber(p, &l) && *p == '/' && plainNumber(++p, &t) && *p != '.' && *p != 'e' && *p != 'E'
                && *p != 'x' && *p != 'X') {
                *xfr = x;
                *left = double(l);
                *total = double(t);
                return;
            }
        }
    }
    // With "to-check=" the first format stops after the transfer count and returns 1, so the
    // second one reads the text from the start.
    if (std::sscanf(text, "(xfr#%lu, to-chk=%lf/%lf)", xfr, left, total) != 3)
        std::sscanf(text, "(xfr#%lu, to-check=%lf/%lf)", xfr, left, total);
}

QByteArray stripRoleTag(const char* line)
{
    QByteArray text(line);
    if (!text.startsWith("rsync: ["))
        return text;
    const qsizetype close = text.indexOf("] ", 8);
    if (close < 0)
        return text;
    const QByteArray role = text.mid(8, close - 8);
    // Only lowercase letters count as a role; "rsync: [a/b] x" is returned unchanged.
    for (char c : role)
        if (!(c >= 'a' && c <= 'z'))
            return text;
    return "rsync: " + text.mid(close + 2);
}

bool containsOutsideNames(const char* text, const char* needle)
{
    const char* open = std::strchr(text, '"');
    const char* close = std::strrchr(text, '"');
    if (!open || open == close)
        return std::strstr(text, needle) != nullptr;
    // Everything from the first quote to the last is cut out, including words between two quoted
    // names. With fewer than two quotes the whole text is searched.
    const QByteArray outside = QByteArray(text, open - text) + QByteArray(close + 1);
    return outside.contains(needle);
}

void exitStatusBits(const platform::ProcessResult& result, qint32* status, quint64* accumulator)
{
    if (result.exitedNormally()) {
        switch (result.exitCode) {
        case 0:
            return;
        case 24:
            *status |= wesWarnings;
            *accumulator |= peaSomeFilesVanished;
            return;
        case 23:
            *status |= wesWarnings;
            // Adds the general bit only if the lines gave no cause besides vanished files: 1
            // becomes 129, while 1024 (permission denied) stays 1024.
            if ((*accumulator & ~quint64(peaSomeFilesVanished)) == 0)
                *accumulator |= peaSomeFilesNotTransferred;
            return;
        default:
            break;
        }
    }
    *status |= wesErrors;
}

} // namespace RsyncOutput

RsyncLineSplitter::RsyncLineSplitter()
{
    _srcBuffer[0] = 0;
    _tool.setWorkBuffer(_workBuffer, 10000);
}

void RsyncLineSplitter::reset()
{
    _tool.reset();
    _tool.setWorkBuffer(_workBuffer, 10000);
}

void RsyncLineSplitter::feed(const QByteArray& chunk, const LineHandler& handler)
{
    // The splitter takes blocks of at most 20,000 bytes; a larger chunk goes in several blocks so
    // that nothing is dropped.
    qsizetype offset = 0;
    // A chunk of 45,000 bytes goes in as 20,000, 20,000 and 5,000.
    while (offset < chunk.size()) {
        const qsizetype n = qMin<qsizetype>(20000, chunk.size() - offset);
        std::memcpy(_srcBuffer, chunk.constData() + offset, size_t(n));
        _srcBuffer[n] = 0;
        _tool.setSrcBuffer(_srcBuffer, n);
        // All lines must be drained before the next block overwrites _srcBuffer. The handler sees
        // the shared work buffer, so it has to copy whatever it wants to keep.
        while (_tool.getNextLine())
            handler(_tool.workBuffer());
        offset += n;
    }
}

void RsyncLineSplitter::finish(const LineHandler& handler)
{
    if (_tool.getLastLine())
        handler(_tool.workBuffer());
    // Leaves the splitter ready for another stream.
    reset();
}
