/*
 * Turns the text of a copy pass into status and error bits, a progress position and messages for
 * the sink. Chunks go through one splitter per stream, and every complete line then runs down a
 * chain of tests where the first match wins; diagnostics and file lines have handlers of their
 * own. The handlers share the counters and phase flags, so preparing belongs before a pass's first
 * chunk and finishing the streams after its last.
 */
#include "IBackup3OutputParser.h"

#include "MessageOptions.h"
#include "ProcessResult.h"
#include "QVSharedCodes.h"

#include <QByteArrayList>

#include <cstdlib>
#include <cstring>

using RsyncOutput::begins;
using RsyncOutput::ends;

namespace {

using Rule = RsyncDiagnosticRule;

// What a diagnostic says went wrong, first match.
constexpr Rule kErrorRules[] = {
    {Rule::Ends, "No space left on device (28)", wesFatalErrors | wesErrors, peaNoSpaceLeft},
    {Rule::HoldsOutsideNames, "No space left on device", wesFatalErrors | wesErrors, peaNoSpaceLeft},
    {Rule::Begins, "rsync: mkstemp", wesErrors, peaMKSTEMP},
    {Rule::Begins, "rsync: recv_generator: mkdir", wesErrors, peaMKDIR},
    {Rule::Begins, "rsync error: error in rsync protocol", wesErrors, peaErrorRsyncProtocol},
    {Rule::Begins, "rsync error: error in file IO", wesErrors, peaErrorFileIO},
    {Rule::Ends, "Input/output error (5)", wesErrors, peaInputOutputError},
};

// Where the diagnostic goes, and what more it adds, first match; any other one is a warning.
constexpr Rule kReportRules[] = {
    {Rule::Ends, "Read-only file system (30)", wesErrors | wesWarnings, peaFSReadOnly, kOptBytesRunFullLogNow},
    {Rule::Begins, "rsync warning: some files vanished", wesWarnings, peaSomeFilesVanished, kOptBytesRunFullLogNow},
    {Rule::Begins, "rsync error: some files could not be transferred", wesErrors | wesWarnings,
     peaSomeFilesNotTransferred, kOptBytesRunFullLogNow},
    {Rule::Begins, "rsync: rsync_xal_set: lsetxattr", 0, 0, kOptBytesRunLogWindowNow},
    {Rule::Begins, "rsync error: some files/attrs were not transferred", 0, 0, kOptBytesRunLogWindowNow},
};

} // namespace

IBackup3OutputParser::IBackup3OutputParser() = default;

// Both numbers are raised to at least 1, because updateProgress divides by the pass count and
// subtracts one from the loop number.
void IBackup3OutputParser::setPassCountLoopCount(qint64 passCount, qint64 loopCount)
{
    _passCount = passCount > 0 ? passCount : 1;
    _loopCount = loopCount > 0 ? loopCount : 1;
}

// Sink, restore mode and pass numbers survive from pass to pass. A start status that already holds
// an error bit makes needsStop true before any line is read.
void IBackup3OutputParser::utilOutputProcessPrepare(qint32 startStatus)
{
    _processStatus = startStatus;
    _processErrorAccumulator = peaClear;
    _processedLineCount = 0;
    _lineCount = 0;
    _deletingStarted = _copingStarted = _statisticStarted = false;
    _out.reset();
    _err.reset();
}

// Warnings alone let the pass go on.
bool IBackup3OutputParser::needsStop() const
{
    return (_processStatus & (wesErrors | wesFatalErrors)) != 0;
}

void IBackup3OutputParser::appendOutput(const QByteArray& chunk, bool stdError)
{
    (stdError ? _err : _out).feed(chunk, [&](const char* line) { parseLine(line, stdError); });
}

void IBackup3OutputParser::finishStreams()
{
    _out.finish([&](const char* line) { parseLine(line, false); });
    _err.finish([&](const char* line) { parseLine(line, true); });
}

bool IBackup3OutputParser::isStatisticLine(const char* line)
{
    for (const char* prefix : {"Number of ", "Total ", "Matched data:", "Literal data: ", "File list ", "Total bytes ",
                               "total size is ", "sent "})
        if (IUTF8Tool::hasPrefix(prefix, line))
            return true;
    return false;
}

void IBackup3OutputParser::exitStatus(const platform::ProcessResult& result)
{
    RsyncOutput::exitStatusBits(result, &_processStatus, &_processErrorAccumulator);
}

// Without a sink the text is dropped, while bits and counters are still updated by the callers.
void IBackup3OutputParser::sendText(const QString& text, qint64 options)
{
    if (_sink)
        _sink(text, options);
}

void IBackup3OutputParser::send(const char* line, qint64 options)
{
    sendText(QString::fromUtf8(line), options);
}

// Each pass owns an equal share of 100. In pass 2 of 2 with 50 of 200 items done, base is 50 and x
// is 12.5, which gives 62.5.
void IBackup3OutputParser::updateProgress()
{
    const double base = double(_loopCount - 1) * 100.0 / double(_passCount);
    // No total is known yet, so the position rests just inside this pass's share and the division
    // below is avoided.
    if (_lineCount == 0) {
        _indicatorPosition = base + 1;
        return;
    }
    // Items are counted from both the file list and the tool's progress lines, so the count may run
    // past the total: a pass never moves into the share of the next one.
    const double x = qMin(_processedLineCount / _lineCount, 1.0) * 100.0 / double(_passCount);
    _indicatorPosition = x < 1.0 ? base + 1 : base + x;
}

void IBackup3OutputParser::parseLine(const char* rawLine, bool stdError)
{
    const QByteArray stripped = stdError ? RsyncOutput::stripRoleTag(rawLine) : QByteArray(rawLine);
    const char* line = stripped.constData();
    // Runs before the line is counted, so the position reflects the lines before this one.
    updateProgress();

    if (begins(line, "ignoring unsafe")) {
        send(line, kOptBytesRunFullLog);
    } else if (begins(line, "deleting")) {
        if (!_deletingStarted) {
            sendText(QStringLiteral("Deleting unnecessary files on Destination ..."), kOptRunStatusLogNow);
            _deletingStarted = true;
        }
        send(line, kOptBytesStatusNow);
    } else if (begins(line, "building file list ...")) {
        sendText(QStringLiteral("Building file list..."), kOptBytesRunStatusLogNow);
    } else if (ends(line, "files...")) {
        unsigned long count = 0;
        if (RsyncOutput::fileListCount(line, &count))
            sendText(QStringLiteral("Building file list... %1").arg(count), kOptBytesStatusNow);
    } else if (begins(line, "copyfile") || begins(line, "send_files failed to open")) {
        send(line, kOptBytesRunLogWindowNow);
    } else if (ends(line, "/")) {
        // A directory moves the progress but is not sent on. A line such as "deleting old/" never
        // gets here, since the deleting test comes first.
        _processedLineCount += 1;
    } else if (stdError && RsyncOutput::isVanishedLine(line)) {
        _processStatus |= wesWarnings;
        _processErrorAccumulator |= peaSomeFilesVanished;
        send(line, kOptBytesRunFullLogNow);
    } else if (stdError && begins(line, "rsync")) {
        toolLine(line);
    } else if (!(_processStatus & wesErrors) && isStatisticLine(line)) {
        // Once an error bit is set, totals are no longer recognised here and fall through to the
        // tests below.
        _statisticStarted = true;
        send(line, kOptBytesRunLogWindowNow);
    } else if (ends(line, "files to consider")) {
        // atof reads the leading number and ignores the rest: "1200 files to consider" gives 1200.
        _lineCount = std::atof(line);
        sendText(QStringLiteral("%1...").arg(QStringLiteral("Copying files to Destination")), kOptRunStatusLogNow);
        // Keeps fileLine from announcing the start a second time.
        _copingStarted = true;
    } else {
        fileLine(line);
    }
}

void IBackup3OutputParser::toolLine(const char* line)
{
    // Must stay ahead of the next test, which matches the same ending and would record a plain
    // permission problem instead.
    if (ends(line, "Operation not permitted (1)") && begins(line, "rsync: readlink_stat(")) {
        // A link whose target its file system would not hand over (an sftp share that holds
        // absolute targets and those with ".." back): the entry is missing from the copy, and its
        // name goes where the user reads it.
        _processStatus |= wesWarnings;
        _processErrorAccumulator |= peaLinkHeldBack;
        send(line, kOptBytesRunLogWindowNow);
        return;
    }
    if (ends(line, "Operation not permitted (1)")) {
        _processStatus |= wesWarnings;
        _processErrorAccumulator |= peaPermissionDenied;
        send(line, kOptBytesRunFullLogNow);
        return;
    }
    if (ends(line, "Permission denied (13)")) {
        // Unreadable or unwritable extended attributes count as a warning only; any other denied
        // access also sets the error bit, which makes needsStop true.
        if (!begins(line, "rsync: rsync_xal_set:") && !begins(line, "rsync: get_xattr_names:")
            && !begins(line, "rsync: failed to read xattr"))
            _processStatus |= wesErrors;
        _processStatus |= wesWarnings;
        _processErrorAccumulator |= peaPermissionDenied;
        send(line, kOptBytesRunLogWindowNow);
        return;
    }
    // The two tables are searched independently, so one line can collect bits from both: "rsync:
    // mkstemp" ending in "Read-only file system (30)" gets peaMKSTEMP here and peaFSReadOnly
    // below.
    if (const Rule* rule = RsyncOutput::firstMatch(line, kErrorRules)) {
        _processStatus |= rule->status;
        _processErrorAccumulator |= rule->accumulator;
    }
    const Rule* report = RsyncOutput::firstMatch(line, kReportRules);
    // A matched rule with zero bits changes only where the line is sent; with no match, the line
    // counts as a warning.
    _processStatus |= report ? report->status : qint32(wesWarnings);
    _processErrorAccumulator |= report ? report->accumulator : 0;
    send(line, report ? report->options : kOptBytesRunFullLogNow);
}

void IBackup3OutputParser::fileLine(const char* line)
{
    const QByteArrayList words = RsyncOutput::words(line);

    const auto countOne = [&]() {
        send(line, _statisticStarted ? kOptBytesRunFullLog : kOptBytesStatus);
        _processedLineCount += 1;
    };
    // The size test guards the access to words 4 and 5.
    if (words.size() >= 6 && words.at(5).startsWith("to-c")) {
        unsigned long xfr = 0;
        double remaining = 0;
        double total = 0;
        RsyncOutput::readTransfer((words.at(4) + ' ' + words.at(5)).constData(), &xfr, &remaining, &total);
        // With 80 remaining of 200, the processed count becomes 120, replacing what was counted
        // line by line. A zero in any of the three, which is also their starting value, leaves the
        // total alone and counts the line as one item.
        if (xfr != 0 && remaining != 0 && total != 0) {
            _processedLineCount = total - remaining;
            _lineCount = total;
            return;
        }
        countOne();
        return;
    }
    // Returns before the announcement and the count, so a bare progress line has no effect on
    // either.
    if (RsyncOutput::isProgressLine(words))
        return;
    // Reached when no "files to consider" line has announced the copying; the flag limits the
    // message to once per pass.
    if (!_copingStarted) {
        _copingStarted = true;
        sendText(QStringLiteral("%1...").arg(_restore ? QStringLiteral("Restoring") : QStringLiteral("Backup")),
                 kOptRunStatusLogNow);
    }
    countOne();
}
