#pragma once
// Reads rsync's output of one synchronisation pass: cuts both streams into lines, moves the pass's
// progress, sends each line where it belongs and collects warnings and errors as ProcessStatus and
// ProcessErrorAccumulator bits, which last for the whole run (both passes of a two-way project).
//
// The error and warning rules read only the tool's error output, with rsync's role tags
// ("[sender] ", "[receiver] ", "[generator] ") stripped first: its standard output is the list of
// files, and a file's name must never change a run's result. The tool's exit status counts too.
//
// Main thread only: the run controller hands it the chunks that its process watcher delivers there.
#include "RsyncOutput.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace platform {
struct ProcessResult;
}

class ISynchronOutputParser {
public:
    // A line to send on: the text, MessageOptions bits.
    using Sink = std::function<void(const QString& text, qint64 options)>;
    // The same for a line of ASCII bytes, which needs no decoding (without one, Sink gets it); the
    // line is the sink's own.
    using BytesSink = std::function<void(const QByteArray& line, qint64 options)>;

    ISynchronOutputParser() = default;
    ISynchronOutputParser(const ISynchronOutputParser&) = delete;
    ISynchronOutputParser& operator=(const ISynchronOutputParser&) = delete;

    void setSink(Sink sink) { _sink = std::move(sink); }
    void setBytesSink(BytesSink sink) { _bytesSink = std::move(sink); }

    // A new run: no status, no accumulated errors.
    void clearStatus()
    {
        _processStatus = 0;
        _processErrorAccumulator = 0;
    }
    // A new pass (0 or 1) of a run of passCount passes: counters, phase marks and both streams start
    // anew; the run's bits stay.
    void utilOutputProcessPrepare(qint32 pass, qint32 passCount);

    // A chunk of one stream, of any size.
    void appendOutput(const QByteArray& chunk, bool stdError);
    // Both streams ended: a last line without a break is read too.
    void finishStreams();
    // One line without its break.
    void parseLine(const char* line, bool stdError);
    // The tool's end (RsyncOutput::exitStatusBits).
    void exitStatus(const platform::ProcessResult& result);

    // ---- Clone runs of the clone pipeline: rsync's and the APFS preparer's lines, the output and
    // the error output apart; the error and warning rules read only the error output.
    // The run still has its after-run step: the progress stops at 99.
    void setPostProcessPending(bool pending) { _postProcessPending = pending; }
    void appendCloneOutput(const QByteArray& chunk, bool stdError);
    void parseCloneLine(const char* line, bool stdError);

    qint32 processStatus() const { return _processStatus; }
    void addProcessStatus(qint32 bits) { _processStatus |= bits; }
    void setProcessStatus(qint32 status) { _processStatus = status; }
    quint64 processErrorAccumulator() const { return _processErrorAccumulator; }
    void addProcessErrorAccumulator(quint64 bits) { _processErrorAccumulator |= bits; }

    // The destination is full: the pass is to stop now.
    bool isLastStringOut() const { return _isLastStringOut; }
    // The tool wrote its last statistics line ("total size is").
    bool isStatisticEnded() const { return _statisticEnded; }
    // The pass's share of the run's progress, 0 to 100 over all passes; at least 1 once output came.
    double indicatorPosition() const { return _indicatorPosition; }
    double processedLineCount() const { return _processedLineCount; }
    double lineCount() const { return _lineCount; }
    double dirCount() const { return _dirCount; }

private:
    void send(const char* line, qint64 options);
    void sendText(const QString& text, qint64 options);
    void copyingStarts();
    void toolLine(const char* line);
    void otherLine(const char* line);
    void cloneToolLine(const char* line);
    void cloneOtherLine(const char* line);
    void preparerLine(const char* line);

    Sink _sink;
    BytesSink _bytesSink;
    qint32 _pass = 0;
    qint32 _passCount = 1;
    qint32 _processStatus = 0;
    quint64 _processErrorAccumulator = 0;
    double _processedLineCount = 0;
    double _lineCount = 0;
    double _dirCount = 0;
    double _indicatorPosition = 0;
    bool _deletingStarted = false;
    bool _copingStarted = false;
    bool _statisticStarted = false;
    bool _statisticEnded = false;
    bool _isLastStringOut = false;
    bool _postProcessPending = false;
    unsigned long _buildFileListCount = 0;
    RsyncLineSplitter _clone;
    RsyncLineSplitter _cloneErr;
    RsyncLineSplitter _out;
    RsyncLineSplitter _err;
};
