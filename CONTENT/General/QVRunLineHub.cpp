/*
 * Distributes a run's line to the log window, the full log, a notification and the status line,
 * and derives the scheduler button's state and tip from agent-state bits. routeLine decides where
 * a line goes, while the layout functions handed to it decide how it looks. Destinations are
 * callbacks, and a line for an unset one is dropped.
 */
#include "QVRunLineHub.h"

#include "ICommon.h"
#include "QVFormat.h"
#include "QVMessageTables.h"
#include "QVSharedCodes.h"

#include "platform/Clock.h"

namespace {

// Positions in qvToolTipStrings, equal to qttSuspendScheduler and qttResumeScheduler.
constexpr int kToolTipSuspendScheduler = 22;
constexpr int kToolTipResumeScheduler = 23;
// Agent-state bits of the scheduler.
constexpr qint32 kSchedulerOn = 1;
constexpr qint32 kSchedulerSuspended = 2;

} // namespace

bool QVRunLineHub::isScheduleRunning() const
{
    const qint32 bits = _agentStateSource ? _agentStateSource() : 0;
    return (bits & kSchedulerOn) && !(bits & kSchedulerSuspended);
}

QString QVRunLineHub::scheduleSuspenderToolTipForState() const
{
    const qint32 bits = _agentStateSource ? _agentStateSource() : 0;
    const bool running = isScheduleRunning();
    const QString tip = QVToolTipStr(running ? kToolTipSuspendScheduler : kToolTipResumeScheduler);
    // Bits 1 give the suspend tip, 0 the plain resume tip, and 3 (on but suspended) the resume tip
    // with its date.
    if (running || !(bits & kSchedulerSuspended))
        return tip;
    const QDateTime until = _resumeDateSource ? _resumeDateSource() : QDateTime();
    return QVFormat(QVLocalized("%@.\nIt was suspended until %@"), tip, ICommon::localShortlStringFromDateTime(until));
}

void QVRunLineHub::appendLogWindow(const QString& text)
{
    if (_logWindowSink)
        _logWindowSink(text);
}

void QVRunLineHub::writeFullLog(const QString& line)
{
    if (_fullLogSink)
        _fullLogSink(line.toUtf8());
}

void QVRunLineHub::routeLine(const QString& text, qint64 type, quint8 target, const LineSender& sender,
                             const LineLayout& layout, const std::function<void(const QString&)>& showStatus)
{
    // Stands before the blank-line return, so a type 0 line with tpMessage still notifies.
    if ((target & tpMessage) && _notificationSink) {
        const QString title = sender.isProject ? QVFormat(QVLocalized("Project \"%@\""), sender.name)
                                               : QVLocalized("New message");
        _notificationSink(title, text);
    }
    if (type == 0 && !(target & tpStatus)) {
        appendLogWindow(QStringLiteral("\n"));
        writeFullLog(QStringLiteral("\n"));
        return;
    }
    // Lines of a project that is not the one shown leave the status line alone.
    if ((target & tpStatus) && (!sender.isProject || sender.selected) && showStatus)
        showStatus(text);
    // Only the log copy gains a line feed; the notification and status line have already received
    // the text unchanged.
    QString line = text;
    if (!line.isEmpty() && !line.endsWith(QLatin1Char('\n')))
        line.append(QLatin1Char('\n'));
    const QString dateText = ICommon::generalStringFromDateTime(platform::Clock::current().now());
    if (target & tpLog)
        appendLogWindow(layout.logWindow(dateText, sender.namePiece, line, (target & tpTime) != 0));
    // Type 0 gets this far only with tpStatus set. It and type 5 may reach the log window but not
    // the full log.
    if (type == 0 || type == 5)
        return;
    const QString full = layout.fullLog(dateText, sender.namePiece, sender.codePiece, line, target);
    if (!full.isEmpty())
        writeFullLog(full);
}
