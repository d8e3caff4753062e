#pragma once
// What every reader of rsync's output shares: the chunked line splitter of one stream, the role
// tags of rsync 3.2 and later, diagnostics that quote file names, and the tool's exit status.
//
// The splitter works on bytes: a chunk that ends inside a line, or inside a UTF-8 character, keeps
// the partial bytes for the next chunk, so no character is cut or dropped.
#include "IUTF8Tool.h"

#include <QByteArray>

#include <functional>

namespace platform {
struct ProcessResult;
}

namespace RsyncOutput {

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
