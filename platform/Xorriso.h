#pragma once
// How xorriso is run for discs: the arguments every run starts with, synchronous runs for queries,
// and reading its messages ("xorriso : FAILURE : ...", the "UPDATE" progress lines).
//
// Every run starts with -no_rc (no start-up files of the machine or the user change what a run
// does), aborts on the first FAILURE, ends with a failing exit status on any SORRY (a file that could
// not be added makes an incomplete disc), and expands no patterns in disk paths.
#include "ProcessRunner.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

class Xorriso {
public:
    static QString program() { return QStringLiteral("xorriso"); }
    static QStringList leadingArguments();
    // A ProcessRequest for xorriso with the leading arguments in front of these, output merged, C locale.
    static ProcessRequest procRequest(const QStringList& arguments);
    static RunResult run(const QStringList& arguments, int timeoutMs);

    // The text of the last problem message (FAILURE, SORRY, FATAL, ABORT) without its
    // "xorriso : FAILURE : " head; empty when there was none.
    static QString lastProblem(const QByteArray& output);
    // The per cent done of a progress line ("xorriso : UPDATE : Writing:  12s  41.3%  fifo ..." or
    // "... 41.30% done"); nothing for other lines.
    static std::optional<double> progressFromLine(const QByteArray& line);
    // A message line without its "xorriso : UPDATE : " head, simplified; empty for empty lines.
    static QString messageText(const QByteArray& line);
};

} // namespace platform
