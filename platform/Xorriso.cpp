/*
 * Builds xorriso command lines and makes sense of what comes back. procRequest puts the fixed
 * options before the caller's and run executes the result to its end. The readers all split a line
 * with messageHead into severity and text: lastProblem goes through a whole output, while
 * progressFromLine and messageText take one line at a time.
 */
#include "Xorriso.h"

#include <QRegularExpression>

namespace platform {

namespace {

// "xorriso : SEVERITY : text" (the program name may be another for libburn's own messages).
const QRegularExpression& messageHead()
{
    // Group 1 is the severity, in capitals only, and group 2 the text: "xorriso : SORRY : No such
    // file" gives "SORRY" and "No such file".
    static const QRegularExpression re(QStringLiteral("^\\s*[A-Za-z0-9_.-]+\\s*:\\s*([A-Z]+)\\s*:\\s*(.*)$"));
    return re;
}

bool isProblemSeverity(const QString& severity)
{
    return severity == QLatin1String("FAILURE") || severity == QLatin1String("SORRY")
        || severity == QLatin1String("FATAL") || severity == QLatin1String("ABORT");
}

} // namespace

QStringList Xorriso::leadingArguments()
{
    // Options and their values are separate arguments and must stay in sequence: -return_with
    // takes two (SORRY and 32), while -abort_on, -report_about, -disk_pattern and -follow take one
    // each.
    return {QStringLiteral("-no_rc"),        QStringLiteral("-abort_on"),     QStringLiteral("FAILURE"),
            QStringLiteral("-return_with"),  QStringLiteral("SORRY"),         QStringLiteral("32"),
            QStringLiteral("-report_about"), QStringLiteral("UPDATE"),        QStringLiteral("-disk_pattern"),
            QStringLiteral("off"),           QStringLiteral("-follow"),       QStringLiteral("param")};
}

ProcessRequest Xorriso::procRequest(const QStringList& arguments)
{
    ProcessRequest procRequest(program(), leadingArguments() + arguments);
    // Messages arrive on standard error, so merging puts them in the one output that lastProblem
    // reads.
    procRequest.outputMode = ProcessRequest::OutputMode::Merged;
    procRequest.setEnv(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return procRequest;
}

RunResult Xorriso::run(const QStringList& arguments, int timeoutMs)
{
    return ProcessRunner::run(procRequest(arguments), timeoutMs);
}

QString Xorriso::lastProblem(const QByteArray& output)
{
    QString last;
    // There is no early exit: a later problem replaces an earlier one, and lines of other
    // severities leave it alone.
    for (const QByteArray& raw : output.split('\n')) {
        const QRegularExpressionMatch m = messageHead().match(QString::fromUtf8(raw).trimmed());
        if (m.hasMatch() && isProblemSeverity(m.captured(1)))
            last = m.captured(2).trimmed();
    }
    return last;
}

std::optional<double> Xorriso::progressFromLine(const QByteArray& line)
{
    const QString text = QString::fromUtf8(line);
    const QRegularExpressionMatch m = messageHead().match(text.trimmed());
    if (!m.hasMatch() || m.captured(1) != QLatin1String("UPDATE"))
        return std::nullopt;
    static const QRegularExpression percent(QStringLiteral("(\\d+(?:\\.\\d+)?)%"));
    const QString body = m.captured(2);
    // Only the writing and blanking reports carry the per cent of the job; the fifo and buffer
    // fill levels behind it do not.
    if (!body.contains(QLatin1String("Writing")) && !body.contains(QLatin1String("done"))
        && !body.contains(QLatin1String("Blanking")))
        return std::nullopt;
    // The first percentage in the text wins: "Writing: 12s 41.3% fifo 100%" gives 41.3, not the
    // fill level behind it.
    const QRegularExpressionMatch p = percent.match(body);
    if (!p.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = p.captured(1).toDouble(&ok);
    if (!ok || value < 0 || value > 100)
        return std::nullopt;
    return value;
}

QString Xorriso::messageText(const QByteArray& line)
{
    const QString text = QString::fromUtf8(line).trimmed();
    const QRegularExpressionMatch m = messageHead().match(text);
    // A line without a message head is returned whole, so plain tool output is not lost.
    return (m.hasMatch() ? m.captured(2) : text).simplified();
}

} // namespace platform
