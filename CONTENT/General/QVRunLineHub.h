#pragma once
// The pane side of the runs' lines, shared by the kit panes that show runs: where a line goes (the
// log window, the full log, a user notification), the rules that route one line by its type and
// target bits, and the state of the scheduler button. A pane derives from it, says who sent a line
// and how its kit lays the log lines out, and shows the status line itself.
//
// Routing a line:
//   - a target with tpMessage raises a notification ("Project \"name\"", or "New message");
//   - type 0 without tpStatus writes one blank line to the log window and the full log, nothing more;
//   - tpStatus puts the text into the status line, unless it comes from a project that is not the
//     selected one of its list;
//   - tpLog writes the log-window line; types other than 0 and 5 also write the full-log line.
//
// Main thread only.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <functional>

class QVRunLineHub {
public:
    virtual ~QVRunLineHub() = default;

    // ---- Where the lines go; unset: nowhere.
    void setLogWindowSink(std::function<void(const QString&)> sink) { _logWindowSink = std::move(sink); }
    void setFullLogSink(std::function<void(const QByteArray&)> sink) { _fullLogSink = std::move(sink); }
    void setNotificationSink(std::function<void(const QString& title, const QString& text)> sink)
    {
        _notificationSink = std::move(sink);
    }

    // ---- The scheduler: its agent-state bits (asSchedulerOn 1, asSchedulerSuspended 2) and its
    // resume date.
    void setAgentStateSource(std::function<qint32()> bits, std::function<QDateTime()> resumeDate = {})
    {
        _agentStateSource = std::move(bits);
        _resumeDateSource = std::move(resumeDate);
    }
    // On and not suspended.
    bool isScheduleRunning() const;
    // The tool tip of the scheduler button: "Suspend scheduler" while it runs, else "Resume scheduler",
    // with the date it was suspended until while it is suspended.
    QString scheduleSuspenderToolTipForState() const;

protected:
    // Who sent a line.
    struct LineSender {
        bool isProject = false;
        QString name;      // the project's name
        QString namePiece; // how the kit's lines name it
        QString codePiece; // the project's run code
        bool selected = false;
    };
    // How a kit lays out its lines. The text ends with a line feed (unless it is empty).
    struct LineLayout {
        QString (*logWindow)(const QString& dateText, const QString& namePiece, const QString& text, bool withTime);
        QString (*fullLog)(const QString& dateText, const QString& namePiece, const QString& codePiece,
                           const QString& text, quint8 target);
    };
    // Routes one line (see above); showStatus gets the text for the status line.
    void routeLine(const QString& text, qint64 type, quint8 target, const LineSender& sender, const LineLayout& layout,
                   const std::function<void(const QString&)>& showStatus);
    void appendLogWindow(const QString& text);
    void writeFullLog(const QString& line);

private:
    std::function<void(const QString&)> _logWindowSink;
    std::function<void(const QByteArray&)> _fullLogSink;
    std::function<void(const QString&, const QString&)> _notificationSink;
    std::function<qint32()> _agentStateSource;
    std::function<QDateTime()> _resumeDateSource;
};
