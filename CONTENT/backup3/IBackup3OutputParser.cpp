#include "IBackup3OutputParser.h"

#include "MessageOptions.h"
#include "ProcessResult.h"
#include "QVSharedCodes.h"

#include <QByteArrayList>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool begins(const char* text, const char* prefix) { return IUTF8Tool::hasPrefix(prefix, text); }
bool ends(const char* text, const char* suffix) { return IUTF8Tool::hasSuffix(suffix, text); }
} // namespace

IBackup3OutputParser::IBackup3OutputParser() = default;

void IBackup3OutputParser::setPassCountLoopCount(qint64 passCount, qint64 loopCount)
{
    _passCount = passCount > 0 ? passCount : 1;
    _loopCount = loopCount > 0 ? loopCount : 1;
}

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
        if (begins(line, prefix))
            return true;
    return false;
}

void IBackup3OutputParser::exitStatus(const platform::ProcessResult& result)
{
    RsyncOutput::exitStatusBits(result, &_processStatus, &_processErrorAccumulator);
}

void IBackup3OutputParser::sendText(const QString& text, qint64 options)
{
    if (_sink)
        _sink(text, options);
}

void IBackup3OutputParser::send(const char* line, qint64 options)
{
    sendText(QString::fromUtf8(line), options);
}

void IBackup3OutputParser::updateProgress()
{
    const double base = double(_loopCount - 1) * 100.0 / double(_passCount);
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
        if (std::sscanf(line, "%lu files...", &count) == 1 && count != 0)
            sendText(QStringLiteral("Building file list... %1").arg(count), kOptBytesStatusNow);
    } else if (begins(line, "copyfile") || begins(line, "send_files failed to open")) {
        send(line, kOptBytesRunLogWindowNow);
    } else if (ends(line, "/")) {
        _processedLineCount += 1;
    } else if (stdError && (begins(line, "file has vanished:") || begins(line, "directory has vanished:"))) {
        _processStatus |= wesWarnings;
        _processErrorAccumulator |= peaSomeFilesVanished;
        send(line, kOptBytesRunFullLogNow);
    } else if (stdError && begins(line, "rsync")) {
        toolLine(line);
    } else if (!(_processStatus & wesErrors) && isStatisticLine(line)) {
        _statisticStarted = true;
        send(line, kOptBytesRunLogWindowNow);
    } else if (ends(line, "files to consider")) {
        _lineCount = std::atof(line);
        sendText(QStringLiteral("%1...").arg(QStringLiteral("Copying files to Destination")), kOptRunStatusLogNow);
        _copingStarted = true;
    } else {
        fileLine(line);
    }
}

void IBackup3OutputParser::toolLine(const char* line)
{
    if (ends(line, "Operation not permitted (1)")) {
        _processStatus |= wesWarnings;
        _processErrorAccumulator |= peaPermissionDenied;
        send(line, kOptBytesRunFullLogNow);
        return;
    }
    if (ends(line, "Permission denied (13)")) {
        if (!begins(line, "rsync: rsync_xal_set:") && !begins(line, "rsync: get_xattr_names:")
            && !begins(line, "rsync: failed to read xattr"))
            _processStatus |= wesErrors;
        _processStatus |= wesWarnings;
        _processErrorAccumulator |= peaPermissionDenied;
        send(line, kOptBytesRunLogWindowNow);
        return;
    }
    if (ends(line, "No space left on device (28)") || RsyncOutput::containsOutsideNames(line, "No space left on device")) {
        _processErrorAccumulator |= peaNoSpaceLeft;
        _processStatus |= wesFatalErrors | wesErrors;
    } else if (begins(line, "rsync: mkstemp")) {
        _processStatus |= wesErrors;
        _processErrorAccumulator |= peaMKSTEMP;
    } else if (begins(line, "rsync: recv_generator: mkdir")) {
        _processStatus |= wesErrors;
        _processErrorAccumulator |= peaMKDIR;
    } else if (begins(line, "rsync error: error in rsync protocol")) {
        _processStatus |= wesErrors;
        _processErrorAccumulator |= peaErrorRsyncProtocol;
    } else if (begins(line, "rsync error: error in file IO")) {
        _processStatus |= wesErrors;
        _processErrorAccumulator |= peaErrorFileIO;
    } else if (ends(line, "Input/output error (5)")) {
        _processStatus |= wesErrors;
        _processErrorAccumulator |= peaInputOutputError;
    }

    if (ends(line, "Read-only file system (30)")) {
        _processErrorAccumulator |= peaFSReadOnly;
        _processStatus |= wesErrors | wesWarnings;
        send(line, kOptBytesRunFullLogNow);
    } else if (begins(line, "rsync warning: some files vanished")) {
        _processErrorAccumulator |= peaSomeFilesVanished;
        _processStatus |= wesWarnings;
        send(line, kOptBytesRunFullLogNow);
    } else if (begins(line, "rsync error: some files could not be transferred")) {
        _processErrorAccumulator |= peaSomeFilesNotTransferred;
        _processStatus |= wesErrors | wesWarnings;
        send(line, kOptBytesRunFullLogNow);
    } else if (begins(line, "rsync: rsync_xal_set: lsetxattr")
               || begins(line, "rsync error: some files/attrs were not transferred")) {
        send(line, kOptBytesRunLogWindowNow);
    } else {
        _processStatus |= wesWarnings;
        send(line, kOptBytesRunFullLogNow);
    }
}

void IBackup3OutputParser::fileLine(const char* line)
{
    const QByteArrayList all = QByteArray(line).simplified().split(' ');
    QByteArrayList words;
    for (const QByteArray& w : all)
        if (!w.isEmpty() && words.size() < 6)
            words.append(w.left(1127));

    const auto countOne = [&]() {
        send(line, _statisticStarted ? kOptBytesRunFullLog : kOptBytesStatus);
        _processedLineCount += 1;
    };
    if (words.size() == 6 && words.at(5).startsWith("to-c")) {
        unsigned long xfr = 0;
        double remaining = 0;
        double total = 0;
        std::sscanf(words.at(4).constData(), "(xfr#%lu,", &xfr);
        if (std::sscanf(words.at(5).constData(), "to-chk=%lf/%lf)", &remaining, &total) != 2)
            std::sscanf(words.at(5).constData(), "to-check=%lf/%lf)", &remaining, &total);
        if (xfr != 0 && remaining != 0 && total != 0) {
            _processedLineCount = total - remaining;
            _lineCount = total;
            return;
        }
        countOne();
        return;
    }
    if (words.size() >= 4 && words.at(2).endsWith("/s") && words.at(3).size() >= 3
        && words.at(3).at(words.at(3).size() - 3) == ':')
        return;
    if (!_copingStarted) {
        _copingStarted = true;
        sendText(QStringLiteral("%1...").arg(_restore ? QStringLiteral("Restoring") : QStringLiteral("Backup")),
                 kOptRunStatusLogNow);
    }
    countOne();
}
