#pragma once
// What every reader of rsync's output shares: the chunked line splitter of one stream, the role
// tags of rsync 3.2 and later, diagnostics that quote file names, and the tool's exit status.
//
// The splitter works on bytes: a chunk that ends inside a line, or inside a UTF-8 character, keeps
// the partial bytes for the next chunk, so no character is cut or dropped.
#include "IUTF8Tool.h"

#include <QByteArray>
#include <QByteArrayList>

#include <cstring>
#include <functional>
#include <span>

namespace platform {
struct ProcessResult;
}

// A rule of a table of rsync's diagnostics: what the line begins or ends with (or holds outside the
// quoted names), the ProcessStatus and ProcessErrorAccumulator bits it adds, and the MessageOptions
// the line goes out with when the rule alone decides (0: the parser goes on with the line).
struct RsyncDiagnosticRule {
    enum Match { Begins, Ends, HoldsOutsideNames };
    Match match;
    const char* text;
    qint32 status;
    quint64 accumulator;
    qint64 options = 0;
};

namespace RsyncOutput {

// Of a literal: its length is known, every line of a run is compared with many of them.
template <size_t N>
inline bool begins(const char* line, const char (&prefix)[N])
{
    return std::strncmp(line, prefix, N - 1) == 0;
}
template <size_t N>
inline bool ends(const char* line, const char (&suffix)[N])
{
    const size_t length = std::strlen(line);
    return length >= N - 1 && std::memcmp(line + length - (N - 1), suffix, N - 1) == 0;
}

// The first rule of the table that the line matches, in the table's order; none when none does.
const RsyncDiagnosticRule* firstMatch(const char* line, std::span<const RsyncDiagnosticRule> rules);
// "file has vanished:" or "directory has vanished:": an entry went while rsync read it.
bool isVanishedLine(const char* line);
// The count of a file-list progress line ("1234 files..."); NO when it has none.
bool fileListCount(const char* line, unsigned long* count);
// A line's words, each cut to 1,127 bytes as the parsers read them.
QByteArrayList words(const char* line);
// A file's byte count, percentage, rate ("/s") and time ("0:00:01") on its way.
bool isProgressLine(const QByteArrayList& words);
// The same of a line, without cutting it into words.
bool isProgressLine(const char* line);
// The transfer count, the number left to check and the total of a "(xfr#N, to-chk=L/T)" text
// (also "to-check="); missing numbers are 0.
void readTransfer(const char* text, unsigned long* xfr, double* left, double* total);

// "rsync: [sender] x" becomes "rsync: x"; any other line stays as it is.
QByteArray stripRoleTag(const char* line);
// Whether the text holds the needle outside the quoted names of a diagnostic: rsync puts every
// file name in double quotes, and a name may hold anything.
bool containsOutsideNames(const char* text, const char* needle);
// The tool's end: 0 clean; 24 vanished files, a warning; 23 at least a warning (the lines say
// whether it is an error); any other exit or a signal, an error.
void exitStatusBits(const platform::ProcessResult& result, qint32* status, quint64* accumulator);

} // namespace RsyncOutput

// One output stream cut into lines: chunks of any size go in, every complete line comes out, a line
// cut by a chunk's end is joined with the rest of it from the next chunk.
class RsyncLineSplitter {
public:
    using LineHandler = std::function<void(const char* line)>;

    RsyncLineSplitter();
    RsyncLineSplitter(const RsyncLineSplitter&) = delete;
    RsyncLineSplitter& operator=(const RsyncLineSplitter&) = delete;

    // Forgets any partial line.
    void reset();
    void feed(const QByteArray& chunk, const LineHandler& handler);
    // End of the stream: a last line without a break is handed on too; then as after reset().
    void finish(const LineHandler& handler);

private:
    IUTF8Tool _tool;
    char _srcBuffer[20002];
    char _workBuffer[10002];
};
