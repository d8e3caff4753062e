/*
 * Turns the raw output of rsync into progress, log lines and result bits. A chunk goes through the
 * line splitter of its stream and kind of run, and each line it yields reaches parseLine or
 * parseCloneLine, which first raises the indicator from the counts so far and then lets one branch
 * take the line. Error lines of the tool are looked up in a rule table that sets the bits, and
 * text leaves through send or sendText. Both kinds of run share the counters, phase marks and
 * indicator, so utilOutputProcessPrepare must come before the first chunk of a pass.
 */
#include "ISynchronOutputParser.h"

#include "MessageOptions.h"
#include "ProcessResult.h"
#include "QVFormat.h"
#include "QVSharedCodes.h"

#include <QByteArrayList>

#include <cstdlib>
#include <cstring>

using RsyncOutput::begins;
using RsyncOutput::ends;

namespace {

using Rule = RsyncDiagnosticRule;

// rsync's diagnostics in a synchronisation pass, first match; a rule with options decides alone,
// any other line is a warning too ("rsync error:" an error).
constexpr Rule kSynchronRules[] = {
    {Rule::Ends, "Operation not permitted (1)", wesWarnings, peaPermissionDenied, kOptBytesRunFullLogNow},
    {Rule::Ends, "Permission denied (13)", wesWarnings, peaPermissionDenied, kOptBytesRunLogWindowNow},
    {Rule::Begins, "rsync: rsync_xal_set: lsetxattr", 0, 0, kOptBytesRunLogWindowNow},
    {Rule::Begins, "rsync error: some files/attrs were not transferred", 0, 0, kOptBytesRunLogWindowNow},
    {Rule::Ends, "No space left on device (28)", wesErrors | wesFatalErrors, peaNoSpaceLeft},
    {Rule::Begins, "rsync: mkstemp", wesErrors, peaMKSTEMP},
    {Rule::Begins, "rsync: send_files", wesWarnings, 0},
    {Rule::Ends, "Attribute not found (93)", wesWarnings, 0},
    {Rule::Begins, "rsync: recv_generator: mkdir", wesErrors, peaMKDIR},
    {Rule::Begins, "rsync error: error in rsync protocol", wesErrors, peaErrorRsyncProtocol},
    {Rule::Begins, "rsync error: error in file IO", wesErrors, peaErrorFileIO},
    {Rule::Ends, "Input/output error (5)", wesErrors, peaInputOutputError},
    {Rule::Begins, "rsync warning: some files vanished", wesWarnings, peaSomeFilesVanished},
    {Rule::Begins, "rsync error: some files could not be transferred", wesErrors, peaSomeFilesNotTransferred},
};

// The same in a clone run, which knows neither the permission rules nor the "rsync error:" one.
constexpr Rule kCloneRules[] = {
    {Rule::Begins, "rsync: rsync_xal_set: lsetxattr", 0, 0, kOptBytesRunFullLog},
    {Rule::Begins, "rsync error: some files/attrs were not transferred", 0, 0, kOptBytesRunFullLog},
    {Rule::Ends, "No space left on device (28)", wesErrors | wesFatalErrors, peaNoSpaceLeft},
    {Rule::Begins, "rsync: send_files", wesWarnings, 0},
    {Rule::Ends, "Attribute not found (93)", wesWarnings, 0},
    {Rule::Begins, "rsync: mkstemp", wesErrors, peaMKSTEMP},
    {Rule::Begins, "rsync: recv_generator: mkdir", wesErrors, peaMKDIR},
    {Rule::Begins, "rsync error: error in rsync protocol", wesErrors, peaErrorRsyncProtocol},
    {Rule::Begins, "rsync error: error in file IO", wesErrors, peaErrorFileIO},
    {Rule::Ends, "write error: Broken pipe (32)", wesErrors, peaInputOutputError},
    {Rule::Ends, "Input/output error (5)", wesErrors, peaInputOutputError},
    {Rule::Begins, "rsync warning: some files vanished", wesWarnings, peaSomeFilesVanished},
    {Rule::Begins, "rsync error: some files could not be transferred", wesErrors, peaSomeFilesNotTransferred},
};

} // namespace

void ISynchronOutputParser::utilOutputProcessPrepare(qint32 pass, qint32 passCount)
{
    // A negative pass becomes 0, and a pass count of 0 or less becomes 1, so the divisions by
    // _passCount here and in parseLine never divide by zero.
    _pass = pass > 0 ? pass : 0;
    _passCount = passCount > 0 ? passCount : 1;
    _processedLineCount = 0;
    _lineCount = 0;
    _dirCount = 0;
    _deletingStarted = _copingStarted = _statisticStarted = false;
    _statisticEnded = false;
    _isLastStringOut = false;
    _buildFileListCount = 0;
    // A later pass starts where the share of the one before it ends: pass 1 of 2 gives 1 * 100 / 2
    // = 50.
    _indicatorPosition = double(_pass) * 100.0 / double(_passCount);
    // The splitters are emptied too, so half a line left from a stopped pass is not joined to the
    // first line of the next.
    _clone.reset();
    _cloneErr.reset();
    _out.reset();
    _err.reset();
}

void ISynchronOutputParser::appendOutput(const QByteArray& chunk, bool stdError)
{
    // An empty chunk is no sign of output and leaves the indicator where it was.
    if (chunk.isEmpty())
        return;
    // Output has come: the pass shows at least a sliver of progress.
    if (_indicatorPosition < 1)
        _indicatorPosition = 1;
    (stdError ? _err : _out).feed(chunk, [&](const char* line) { parseLine(line, stdError); });
}

void ISynchronOutputParser::finishStreams()
{
    // These lines take the same way as those of appendOutput, so they can still move counters and
    // set bits; read the results after this call.
    _out.finish([&](const char* line) { parseLine(line, false); });
    _err.finish([&](const char* line) { parseLine(line, true); });
}

void ISynchronOutputParser::exitStatus(const platform::ProcessResult& result)
{
    RsyncOutput::exitStatusBits(result, &_processStatus, &_processErrorAccumulator);
}

void ISynchronOutputParser::sendText(const QString& text, qint64 options)
{
    // Without a sink the text is dropped, while counters and bits move on as usual.
    if (_sink)
        _sink(text, options);
}

void ISynchronOutputParser::send(const char* line, qint64 options)
{
    // A line of ASCII alone (rsync's own lines and most names) is its own UTF-8 and its own text:
    // it goes on as bytes, decoded only where a log needs it.
    if (_bytesSink) {
        const size_t length = std::strlen(line);
        // The bytes are joined with OR, so the top bit survives if a single byte has it. An "é" is
        // C3 A9 in UTF-8, which makes the result 0x80 or more and sends the line through the
        // decoding path below.
        unsigned char any = 0;
        for (size_t i = 0; i < length; ++i)
            any |= static_cast<unsigned char>(line[i]);
        if (any < 0x80) {
            // A copy: the line's buffer is reused, and the status line keeps what it is given.
            _bytesSink(QByteArray(line, qsizetype(length)), options);
            return;
        }
    }
    sendText(QString::fromUtf8(line), options);
}

// Announces the copying once per pass. The file count or the first file name may come first, so
// several places call this and the mark lets just one message out.
void ISynchronOutputParser::copyingStarts()
{
    if (_copingStarted)
        return;
    _copingStarted = true;
    sendText(QStringLiteral("%1...").arg(QVLocalized("Copying files to Destination")), kOptRunStatusLogNow);
}

void ISynchronOutputParser::parseLine(const char* rawLine, bool stdError)
{
    // Only the error output carries role tags; a line of the file list is read where it lies.
    const QByteArray stripped = stdError ? RsyncOutput::stripRoleTag(rawLine) : QByteArray();
    // This points into stripped for error output, so stripped must stay a named local that lives
    // as long as line is used.
    const char* line = stdError ? stripped.constData() : rawLine;

    // Each pass moves over its own share: pass 1 of a two-way run from 50 to 100.
    if (_lineCount != 0) {
        // The processed count can run past the expected one, so the share is capped at 1. While no
        // count is known the block is skipped and the indicator stands still.
        const double done = qMin(_processedLineCount / _lineCount, 1.0);
        // With 30 of 120 lines done in pass 1 of 2 this is (1 + 0.25) * 100 / 2 = 62.5. The
        // present line is not in the count yet; it shows with the next one.
        const double position = (double(_pass) + done) * 100.0 / double(_passCount);
        // Transfer lines can raise _lineCount in the middle of a pass, which lowers the share; the
        // indicator then waits instead of running backwards.
        if (position > _indicatorPosition)
            _indicatorPosition = position;
    }

    // The first matching branch takes the line, so the order matters: a deleted folder "deleting
    // a/" must be caught before the test for a closing slash, or it would count as a processed
    // folder.
    if (begins(line, "ignoring unsafe")) {
        send(line, kOptBytesRunFullLog);
    } else if (!stdError && begins(line, "deleting")) {
        if (!_deletingStarted) {
            _deletingStarted = true;
            sendText(QVLocalized("Deleting unnecessary files on Destination ..."), kOptRunStatusLogNow);
        }
        send(line, kOptBytesStatusNow);
    } else if (begins(line, "building file list ...")) {
        sendText(QStringLiteral("%1...").arg(QVLocalized("Building file list")), kOptRunStatusLogNow);
    } else if (ends(line, "files...")) {
        unsigned long count = 0;
        if (RsyncOutput::fileListCount(line, &count))
            sendText(QStringLiteral("Building file list... %1").arg(count), kOptBytesStatusNow);
    } else if (stdError && (begins(line, "copyfile") || begins(line, "send_files failed to open"))) {
        send(line, kOptBytesRunFullLog);
    } else if (!stdError && ends(line, "/")) {
        // A folder of the file list counts as processed but is not sent on.
        _processedLineCount += 1;
        _dirCount += 1;
    } else if (!stdError && ends(line, "files to consider")) {
        // atof reads the leading number and stops at the text after it: "1234 files to consider"
        // gives 1234. A line without a leading number gives 0, which keeps the indicator still.
        _lineCount = std::atof(line);
        copyingStarts();
    } else if (stdError && RsyncOutput::isVanishedLine(line)) {
        // Tested ahead of the "rsync" branch, so a line that fits both gets these bits and does
        // not go through the rule table.
        _processStatus |= wesWarnings;
        _processErrorAccumulator |= peaSomeFilesVanished;
        send(line, kOptBytesRunFullLog);
    } else if (stdError && begins(line, "rsync")) {
        toolLine(line);
    } else if (stdError) {
        // Other diagnostics ("*** Skipping any contents ...") are no file of the list.
        send(line, kOptBytesRunFullLogNow);
    } else {
        otherLine(line);
    }
}

void ISynchronOutputParser::toolLine(const char* line)
{
    // The order of the table decides: a line that begins with "rsync: mkstemp" and ends with
    // "Permission denied (13)" meets the permission rule first and is a warning, not the mkstemp
    // error.
    if (const Rule* rule = RsyncOutput::firstMatch(line, kSynchronRules)) {
        _processStatus |= rule->status;
        _processErrorAccumulator |= rule->accumulator;
        // Returning here skips the general warning below. The lsetxattr rule has no bits and has
        // options, so its line is logged and leaves the result as it was.
        if (rule->options) {
            send(line, rule->options);
            return;
        }
        // A full destination: the pass stops reading.
        if (rule->accumulator & peaNoSpaceLeft)
            _isLastStringOut = true;
    }
    // Every other line of the tool's own counts as a warning, and "rsync error:" as an error.
    if (begins(line, "rsync error:"))
        _processStatus |= wesErrors;
    // This adds to the bits of the rule: "rsync error: error in file IO" ends up with both
    // wesErrors and wesWarnings.
    _processStatus |= wesWarnings;
    send(line, kOptBytesRunFullLogNow);
}

void ISynchronOutputParser::otherLine(const char* line)
{
    if (begins(line, "Number of files:"))
        _statisticStarted = true;
    // Has to be tested before the return for statistics lines below, which would otherwise swallow
    // the closing line and leave _statisticEnded unset.
    if (begins(line, "total size is"))
        _statisticEnded = true;
    // From "Number of files:" to the end of the pass, lines are summary text for the log and must
    // not be counted as files.
    if (_statisticStarted) {
        send(line, kOptBytesRunLogWindowNow);
        return;
    }
    if (const char* transfer = std::strstr(line, "(xf")) {
        unsigned long xfr = 0;
        double left = 0;
        double total = 0;
        RsyncOutput::readTransfer(transfer, &xfr, &left, &total);
        if (xfr != 0 && total != 0) {
            // With xfr 5 and left 95 the pass has 100 entries, 5 of them done. These figures
            // replace the counts gathered line by line.
            _lineCount = left + double(xfr);
            _processedLineCount = double(xfr);
        } else {
            // Without usable figures the line still stands for one processed entry.
            _processedLineCount += 1;
        }
        return;
    }
    // The byte count, percentage, rate and time of a file on its way: passed over.
    if (RsyncOutput::isProgressLine(line))
        return;
    if (line[0] == 0)
        return;
    // Whatever is left is taken for a name in the file list. The heading goes out before the first
    // name.
    copyingStarts();
    send(line, kOptBytesStatus);
    _processedLineCount += 1;
}

// ---------------------------------------------------------------------------------------------
// Clone runs

void ISynchronOutputParser::appendCloneOutput(const QByteArray& chunk, bool stdError)
{
    if (chunk.isEmpty())
        return;
    if (_indicatorPosition == 0)
        _indicatorPosition = 1;
    (stdError ? _cloneErr : _clone).feed(chunk, [&](const char* line) { parseCloneLine(line, stdError); });
}

void ISynchronOutputParser::parseCloneLine(const char* rawLine, bool stdError)
{
    // As in a synchronisation pass: a line of the file list is read where it lies.
    const QByteArray stripped = stdError ? RsyncOutput::stripRoleTag(rawLine) : QByteArray();
    const char* line = stdError ? stripped.constData() : rawLine;
    if (_lineCount > 0) {
        // With the after-run step pending, a finished list gives 99 and not 100; 50 of 200 lines
        // give 24.75. The pass number plays no part in a clone run.
        const double share = _postProcessPending ? 99.0 : 100.0;
        const double position = qMin(_processedLineCount / _lineCount, 1.0) * share;
        if (position > _indicatorPosition)
            _indicatorPosition = position;
    }
    if (begins(line, "update_dyld_shared") || begins(line, "ignoring unsafe")) {
        send(line, kOptBytesRunFullLog);
    } else if (!stdError && begins(line, "deleting")) {
        if (!_deletingStarted) {
            _deletingStarted = true;
            send("Deleting unnecessary files on Destination ...", kOptBytesRunStatusLogNow);
        }
        send(line, kOptBytesStatusNow);
    } else if (begins(line, "building file list ...")) {
        send("Building file list...", kOptBytesRunStatusLogNow);
    } else if (ends(line, "files...")) {
        unsigned long count = 0;
        // Only a larger number is shown, so the count on the status line never falls within a
        // pass.
        if (RsyncOutput::fileListCount(line, &count) && count > _buildFileListCount) {
            _buildFileListCount = count;
            sendText(QStringLiteral("Building file list... %1").arg(count), kOptBytesStatusNow);
        }
    } else if (stdError && (begins(line, "copyfile") || begins(line, "send_files failed to open"))) {
        send(line, kOptBytesRunLogWindowNow);
    } else if (!stdError && ends(line, "/")) {
        _processedLineCount += 1;
    } else if (stdError && RsyncOutput::isVanishedLine(line)) {
        _processStatus |= wesWarnings;
        _processErrorAccumulator |= peaSomeFilesVanished;
        send(line, kOptBytesRunFullLogNow);
    } else if (stdError && (begins(line, "rsync: ") || begins(line, "rsync error:") || begins(line, "rsync warning:"))) {
        cloneToolLine(line);
    } else if (stdError && !begins(line, "d3or")) {
        // Other diagnostics ("*** Skipping any contents ...") are no file of the list.
        send(line, kOptBytesRunFullLogNow);
    } else if (!(_processStatus & wesErrors)
               && (begins(line, "Number of files:") || begins(line, "Number of created files:")
                   || begins(line, "Number of deleted files:") || begins(line, "Total file size:")
                   || begins(line, "Total transferred file size:") || begins(line, "Literal data:")
                   || begins(line, "Number of files transferred:")
                   || begins(line, "Number of regular files transferred:"))) {
        // Reached only while no error bit is set. The mark makes cloneOtherLine send later summary
        // lines to the log instead of counting them as files.
        if (begins(line, "Number of files:"))
            _statisticStarted = true;
        send(line, kOptBytesRunLogWindowNow);
    } else if (begins(line, "d3or")) {
        preparerLine(line);
    } else if (!stdError && ends(line, "files to consider")) {
        _lineCount = std::atof(line);
        copyingStarts();
    } else {
        cloneOtherLine(line);
    }
}

void ISynchronOutputParser::cloneToolLine(const char* line)
{
    // The first match decides here too: a mkstemp line that ends with "No space left on device
    // (28)" gets the fatal bits of the space rule, which stands above the mkstemp rule. A rule
    // without options falls through and gains the warning bit as well.
    if (const Rule* rule = RsyncOutput::firstMatch(line, kCloneRules)) {
        _processStatus |= rule->status;
        _processErrorAccumulator |= rule->accumulator;
        if (rule->options) {
            send(line, rule->options);
            return;
        }
    }
    _processStatus |= wesWarnings;
    send(line, kOptBytesRunFullLogNow);
}

void ISynchronOutputParser::preparerLine(const char* line)
{
    if (_indicatorPosition == 0)
        _indicatorPosition = 1;
    // At least nine characters are needed for the text at offset 8 to hold something; shorter
    // lines are dropped.
    if (std::strlen(line) < 9)
        return;
    // The six characters of the mark and two more are skipped: "d3or_p: Checking" gives
    // "Checking". A mark with another last letter than p, o or e sends nothing.
    const char* text = line + 8;
    if (begins(line, "d3or_p"))
        send(text, kOptBytesRunStatusLogNow);
    else if (begins(line, "d3or_o"))
        sendText(QStringLiteral("%1: Succeeded ").arg(QString::fromUtf8(text)), kOptBytesRunLogWindowNow);
    else if (begins(line, "d3or_e"))
        sendText(QStringLiteral("%1: Failed ").arg(QString::fromUtf8(text)), kOptBytesRunLogWindowNow);
}

void ISynchronOutputParser::cloneOtherLine(const char* line)
{
    const QByteArrayList all = RsyncOutput::words(line);
    // A transfer line splits into six words: size, percentage, rate, time, "(xfr#5," and
    // "to-chk=95/200)". The last two are joined again below, since the figures are spread over
    // both.
    if (all.size() == 6 && all.at(5).startsWith("to-ch")) {
        unsigned long xfr = 0;
        double left = 0;
        double total = 0;
        RsyncOutput::readTransfer((all.at(4) + ' ' + all.at(5)).constData(), &xfr, &left, &total);
        copyingStarts();
        // A left of 0 takes the other way, which adds one: after xfr 199 and left 1 the count
        // stands at 199 of 200, and the last file brings it to 200.
        if (xfr != 0 && left != 0 && total != 0) {
            _lineCount = left + double(xfr);
            _processedLineCount = double(xfr);
            return;
        }
        // A line with "(xfr#" is mere progress and is kept out of the log until the statistics
        // have begun.
        if (_statisticStarted || !std::strstr(line, "(xfr#"))
            send(line, kOptBytesRunLogWindowNow);
        _processedLineCount += 1;
        return;
    }
    if (RsyncOutput::isProgressLine(all))
        return;
    if (line[0] == 0)
        return;
    // Summary lines go to the log and return before the count, so they do not push the progress.
    if (_statisticStarted) {
        send(line, kOptBytesRunLogWindowNow);
        return;
    }
    send(line, kOptBytesStatus);
    _processedLineCount += 1;
}
