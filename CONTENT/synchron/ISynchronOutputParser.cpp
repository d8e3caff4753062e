#include "ISynchronOutputParser.h"

#include "MessageOptions.h"
#include "ProcessResult.h"
#include "QVFormat.h"
#include "QVSharedCodes.h"

#include <QByteArrayList>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool begins(const char* text, const char* prefix) { return IUTF8Tool::hasPrefix(prefix, text); }
bool ends(const char* text, const char* suffix) { return IUTF8Tool::hasSuffix(suffix, text); }

} // namespace

void ISynchronOutputParser::utilOutputProcessPrepare(qint32 pass, qint32 passCount)
{
    _pass = pass > 0 ? pass : 0;
    _passCount = passCount > 0 ? passCount : 1;
    _processedLineCount = 0;
    _lineCount = 0;
    _dirCount = 0;
    _deletingStarted = _copingStarted = _statisticStarted = false;
    _statisticEnded = false;
    _isLastStringOut = false;
    _buildFileListCount = 0;
    _indicatorPosition = double(_pass) * 100.0 / double(_passCount);
    _clone.reset();
    _out.reset();
    _err.reset();
}

void ISynchronOutputParser::appendOutput(const QByteArray& chunk, bool stdError)
{
    if (chunk.isEmpty())
        return;
    // Output has come: the pass shows at least a sliver of progress.
    if (_indicatorPosition < 1)
        _indicatorPosition = 1;
    (stdError ? _err : _out).feed(chunk, [&](const char* line) { parseLine(line, stdError); });
}

void ISynchronOutputParser::finishStreams()
{
    _out.finish([&](const char* line) { parseLine(line, false); });
    _err.finish([&](const char* line) { parseLine(line, true); });
}

void ISynchronOutputParser::exitStatus(const platform::ProcessResult& result)
{
    RsyncOutput::exitStatusBits(result, &_processStatus, &_processErrorAccumulator);
}

void ISynchronOutputParser::sendText(const QString& text, qint64 options)
{
    if (_sink)
        _sink(text, options);
}

void ISynchronOutputParser::send(const char* line, qint64 options)
{
    sendText(QString::fromUtf8(line), options);
}

void ISynchronOutputParser::copyingStarts()
{
    if (_copingStarted)
        return;
    _copingStarted = true;
    sendText(QStringLiteral("%1...").arg(QVLocalized("Copying files to Destination")), kOptRunStatusLogNow);
}

void ISynchronOutputParser::parseLine(const char* rawLine, bool stdError)
{
    const QByteArray stripped = stdError ? RsyncOutput::stripRoleTag(rawLine) : QByteArray(rawLine);
    const char* line = stripped.constData();

    // Each pass moves over its own share: pass 1 of a two-way run from 50 to 100.
    if (_lineCount != 0) {
        const double done = qMin(_processedLineCount / _lineCount, 1.0);
        const double position = (double(_pass) + done) * 100.0 / double(_passCount);
        if (position > _indicatorPosition)
            _indicatorPosition = position;
    }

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
        if (std::sscanf(line, "%lu files...", &count) == 1 && count != 0)
            sendText(QStringLiteral("Building file list... %1").arg(count), kOptBytesStatusNow);
    } else if (begins(line, "copyfile") || begins(line, "send_files failed to open")) {
        send(line, kOptBytesRunFullLog);
    } else if (!stdError && ends(line, "/")) {
        _processedLineCount += 1;
        _dirCount += 1;
    } else if (!stdError && ends(line, "files to consider")) {
        _lineCount = std::atof(line);
        copyingStarts();
    } else if (stdError && (begins(line, "file has vanished:") || begins(line, "directory has vanished:"))) {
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
    if (ends(line, "Operation not permitted (1)")) {
        _processStatus |= wesWarnings;
        _processErrorAccumulator |= peaPermissionDenied;
        send(line, kOptBytesRunFullLogNow);
        return;
    }
    if (ends(line, "Permission denied (13)")) {
        _processStatus |= wesWarnings;
        _processErrorAccumulator |= peaPermissionDenied;
        send(line, kOptBytesRunLogWindowNow);
        return;
    }
    if (begins(line, "rsync: rsync_xal_set: lsetxattr")
        || begins(line, "rsync error: some files/attrs were not transferred")) {
        send(line, kOptBytesRunLogWindowNow);
        return;
    }
    if (ends(line, "No space left on device (28)")) {
        _processStatus |= wesErrors | wesFatalErrors;
        _processErrorAccumulator |= peaNoSpaceLeft;
        _isLastStringOut = true;
    } else if (begins(line, "rsync: mkstemp")) {
        _processStatus |= wesErrors;
        _processErrorAccumulator |= peaMKSTEMP;
    } else if (begins(line, "rsync: send_files") || ends(line, "Attribute not found (93)")) {
        _processStatus |= wesWarnings;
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
    } else if (begins(line, "rsync warning: some files vanished")) {
        _processStatus |= wesWarnings;
        _processErrorAccumulator |= peaSomeFilesVanished;
    } else if (begins(line, "rsync error: some files could not be transferred")) {
        _processStatus |= wesErrors;
        _processErrorAccumulator |= peaSomeFilesNotTransferred;
    }
    // Every other line of the tool's own counts as a warning, and "rsync error:" as an error.
    if (begins(line, "rsync error:"))
        _processStatus |= wesErrors;
    _processStatus |= wesWarnings;
    send(line, kOptBytesRunFullLogNow);
}

void ISynchronOutputParser::otherLine(const char* line)
{
    if (begins(line, "Number of files:"))
        _statisticStarted = true;
    if (begins(line, "total size is"))
        _statisticEnded = true;
    if (_statisticStarted) {
        send(line, kOptBytesRunLogWindowNow);
        return;
    }
    if (const char* transfer = std::strstr(line, "(xf")) {
        unsigned long xfr = 0;
        double left = 0;
        double total = 0;
        if (std::sscanf(transfer, "(xfr#%lu, to-chk=%lf/%lf)", &xfr, &left, &total) != 3)
            std::sscanf(transfer, "(xfr#%lu, to-check=%lf/%lf)", &xfr, &left, &total);
        if (xfr != 0 && total != 0) {
            _lineCount = left + double(xfr);
            _processedLineCount = double(xfr);
        } else {
            _processedLineCount += 1;
        }
        return;
    }
    // The byte count, percentage, rate and time of a file on its way: passed over.
    const QByteArrayList all = QByteArray(line).simplified().split(' ');
    if (all.size() >= 4 && all.at(2).endsWith("/s") && all.at(3).size() >= 3
        && all.at(3).at(all.at(3).size() - 3) == ':')
        return;
    if (line[0] == 0)
        return;
    copyingStarts();
    send(line, kOptBytesStatus);
    _processedLineCount += 1;
}

// ---------------------------------------------------------------------------------------------
// Clone runs

void ISynchronOutputParser::appendCloneOutput(const QByteArray& chunk)
{
    if (chunk.isEmpty())
        return;
    if (_indicatorPosition == 0)
        _indicatorPosition = 1;
    _clone.feed(chunk, [&](const char* line) { parseCloneLine(line); });
}

void ISynchronOutputParser::parseCloneLine(const char* rawLine)
{
    const QByteArray stripped = RsyncOutput::stripRoleTag(rawLine);
    const char* line = stripped.constData();
    if (_lineCount > 0) {
        const double share = _postProcessPending ? 99.0 : 100.0;
        const double position = qMin(_processedLineCount / _lineCount, 1.0) * share;
        if (position > _indicatorPosition)
            _indicatorPosition = position;
    }
    if (begins(line, "update_dyld_shared") || begins(line, "ignoring unsafe")) {
        send(line, kOptBytesRunFullLog);
    } else if (begins(line, "deleting")) {
        if (!_deletingStarted) {
            _deletingStarted = true;
            send("Deleting unnecessary files on Destination ...", kOptBytesRunStatusLogNow);
        }
        send(line, kOptBytesStatusNow);
    } else if (begins(line, "building file list ...")) {
        send("Building file list...", kOptBytesRunStatusLogNow);
    } else if (ends(line, "files...")) {
        unsigned long count = 0;
        if (std::sscanf(line, "%lu files...", &count) == 1 && count > _buildFileListCount) {
            _buildFileListCount = count;
            sendText(QStringLiteral("Building file list... %1").arg(count), kOptBytesStatusNow);
        }
    } else if (begins(line, "copyfile") || begins(line, "send_files failed to open")) {
        send(line, kOptBytesRunLogWindowNow);
    } else if (ends(line, "/")) {
        _processedLineCount += 1;
    } else if (begins(line, "file has vanished:") || begins(line, "directory has vanished:")) {
        _processStatus |= wesWarnings;
        _processErrorAccumulator |= peaSomeFilesVanished;
        send(line, kOptBytesRunFullLogNow);
    } else if (begins(line, "rsync: ") || begins(line, "rsync error:") || begins(line, "rsync warning:")) {
        cloneToolLine(line);
    } else if (!(_processStatus & wesErrors)
               && (begins(line, "Number of files:") || begins(line, "Number of created files:")
                   || begins(line, "Number of deleted files:") || begins(line, "Total file size:")
                   || begins(line, "Total transferred file size:") || begins(line, "Literal data:")
                   || begins(line, "Number of files transferred:")
                   || begins(line, "Number of regular files transferred:"))) {
        if (begins(line, "Number of files:"))
            _statisticStarted = true;
        send(line, kOptBytesRunLogWindowNow);
    } else if (begins(line, "d3or")) {
        preparerLine(line);
    } else if (ends(line, "files to consider")) {
        _lineCount = std::atof(line);
        copyingStarts();
    } else {
        cloneOtherLine(line);
    }
}

void ISynchronOutputParser::cloneToolLine(const char* line)
{
    if (begins(line, "rsync: rsync_xal_set: lsetxattr")
        || begins(line, "rsync error: some files/attrs were not transferred")) {
        send(line, kOptBytesRunFullLog);
        return;
    }
    if (ends(line, "No space left on device (28)")) {
        _processStatus |= wesErrors | wesFatalErrors;
        _processErrorAccumulator |= peaNoSpaceLeft;
    } else if (begins(line, "rsync: send_files") || ends(line, "Attribute not found (93)")) {
        _processStatus |= wesWarnings;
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
    } else if (ends(line, "write error: Broken pipe (32)") || ends(line, "Input/output error (5)")) {
        _processStatus |= wesErrors;
        _processErrorAccumulator |= peaInputOutputError;
    } else if (begins(line, "rsync warning: some files vanished")) {
        _processStatus |= wesWarnings;
        _processErrorAccumulator |= peaSomeFilesVanished;
    } else if (begins(line, "rsync error: some files could not be transferred")) {
        _processStatus |= wesErrors;
        _processErrorAccumulator |= peaSomeFilesNotTransferred;
    }
    _processStatus |= wesWarnings;
    send(line, kOptBytesRunFullLogNow);
}

void ISynchronOutputParser::preparerLine(const char* line)
{
    if (_indicatorPosition == 0)
        _indicatorPosition = 1;
    if (std::strlen(line) < 9)
        return;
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
    const QByteArrayList all = QByteArray(line).simplified().split(' ');
    if (all.size() == 6 && all.at(5).startsWith("to-ch")) {
        unsigned long xfr = 0;
        double left = 0;
        double total = 0;
        std::sscanf(all.at(4).constData(), "(xfr#%lu,", &xfr);
        if (std::sscanf(all.at(5).constData(), "to-chk=%lf/%lf)", &left, &total) != 2)
            std::sscanf(all.at(5).constData(), "to-check=%lf/%lf)", &left, &total);
        copyingStarts();
        if (xfr != 0 && left != 0 && total != 0) {
            _lineCount = left + double(xfr);
            _processedLineCount = double(xfr);
            return;
        }
        if (_statisticStarted || !std::strstr(line, "(xfr#"))
            send(line, kOptBytesRunLogWindowNow);
        _processedLineCount += 1;
        return;
    }
    if (all.size() >= 4 && all.at(2).endsWith("/s") && all.at(3).size() >= 3
        && all.at(3).at(all.at(3).size() - 3) == ':')
        return;
    if (line[0] == 0)
        return;
    if (_statisticStarted) {
        send(line, kOptBytesRunLogWindowNow);
        return;
    }
    send(line, kOptBytesStatus);
    _processedLineCount += 1;
}
