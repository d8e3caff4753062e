#pragma once
// Reads the copy tool's output of one pass: cuts the streams into lines, moves the progress
// figures, sends each line where it belongs and turns error and warning lines into ProcessStatus
// and ProcessErrorAccumulator bits. The tool's exit status counts as well (RsyncOutput::exitStatusBits).
//
// The error and warning rules read only the tool's error output: its standard output carries the
// list of copied files, and a file's name (say "rsync-notes/log: Permission denied (13)") must
// never change a run's result.
//
// Main thread only: the run engine hands it the chunks its process watcher delivers there, so the
// two streams never race on the bits and counters.
#include "RsyncOutput.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace platform {
struct ProcessResult;
}

class IBackup3OutputParser {
public:
    // A line to send on (text, MessageOptions bits).
    using Sink = std::function<void(const QString& text, qint64 options)>;

    IBackup3OutputParser();
    IBackup3OutputParser(const IBackup3OutputParser&) = delete;
    IBackup3OutputParser& operator=(const IBackup3OutputParser&) = delete;

    void setSink(Sink sink) { _sink = std::move(sink); }
    void setRestore(bool restore) { _restore = restore; }
    // Number of passes of the run and the 1-based number of the pass now running (progress).
    void setPassCountLoopCount(qint64 passCount, qint64 loopCount);

    // New pass: counters, phase flags and the accumulator start from zero; the status of the pass
    // starts from the given bits; both streams start new lines.
    void utilOutputProcessPrepare(qint32 startStatus = 0);

    // A chunk of a stream, of any size: every byte is parsed, lines cut by a chunk's end are joined.
    void appendOutput(const QByteArray& chunk, bool stdError);
    // End of both streams: a last line without a break is parsed too.
    void finishStreams();
    // One line (without its break) of the error output (stdError) or of the standard output.
    void parseLine(const char* line, bool stdError);

    // The tool's end (RsyncOutput::exitStatusBits).
    void exitStatus(const platform::ProcessResult& result);

    static bool isStatisticLine(const char* line);

    qint32 processStatus() const { return _processStatus; }
    void addProcessStatus(qint32 bits) { _processStatus |= bits; }
    void setProcessStatus(qint32 status) { _processStatus = status; }
    quint64 processErrorAccumulator() const { return _processErrorAccumulator; }
    void addProcessErrorAccumulator(quint64 bits) { _processErrorAccumulator |= bits; }
    // An error was seen: the pass should stop.
    bool needsStop() const;
    double indicatorPosition() const { return _indicatorPosition; }
    double processedLineCount() const { return _processedLineCount; }
    double lineCount() const { return _lineCount; }

private:
    void send(const char* line, qint64 options);
    void sendText(const QString& text, qint64 options);
    void updateProgress();
    void toolLine(const char* line);
    void fileLine(const char* line);

    Sink _sink;
    bool _restore = false;
    qint64 _passCount = 1;
    qint64 _loopCount = 1;
    qint32 _processStatus = 0;
    quint64 _processErrorAccumulator = 0;
    double _processedLineCount = 0;
    double _lineCount = 0;
    double _indicatorPosition = 0;
    bool _deletingStarted = false;
    bool _copingStarted = false;
    bool _statisticStarted = false;
    RsyncLineSplitter _out;
    RsyncLineSplitter _err;
};
