#pragma once
// The scheduler state that the main application and the launcher both keep, exchange and store: a
// few bits, the date a suspended scheduler resumes, and the stamp of the last change. When the two
// sides exchange it, the newer stamp wins.
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>

enum AgentStateBits : qint32 {
    asSchedulerOn = 1,        // scheduled and volume-mount starts are enabled
    asSchedulerSuspended = 2, // suspended until the resume date
    asStatusMenuOn = 4,       // the launcher shows its menu
    asAgentUsed = 8,          // the launcher is in use (follows 1 and 4)
};

class QVAgentState {
public:
    // Value 0, no resume date, stamped now.
    QVAgentState();
    static QVAgentState agentState() { return QVAgentState(); }

    // Stores the three values as given (the stamp no lower than 0); bit 8 is left as it comes.
    void setModifyIntervalScheduleResumeDate(qint32 value, double modifyInterval, const QDateTime& scheduleResumeDate);
    void setOn(qint32 bits);
    void setOff(qint32 bits);
    bool isOn(qint32 bits) const { return (m_value & bits) != 0; }
    qint32 getInt() const { return m_value; }
    double modifyInterval() const { return m_modifyInterval; }
    QDateTime scheduleResumeDate() const { return m_scheduleResumeDate; }
    // A date in the past resumes at once; a future date suspends (and switches the scheduler on);
    // no date resumes.
    void setScheduleResumeDate(const QDateTime& date);
    // True when the scheduler may run now (the suspension ended or there is none).
    bool isTimeToResumeSchedile();

    // The newer state wins: adopts the incoming state whole when its stamp is not older than ours (a
    // tie adopts) and answers true; answers false, keeping ours, when it is older (the receiver then
    // answers with its own state).
    bool adoptIfNotOlder(const QVAgentState& incoming);

    // The "AgentState" object: {"State", "ModifyInterval", "ScheduleResumeDate" (only with a date)}.
    QVariantMap toDictionary() const;
    // Loads such an object; false, with nothing changed, when "State" is missing or not a number.
    bool setFromDictionary(const QVariantMap& dictionary);

    // Runs the hook of this program after every change.
    void stateChanged() const;
    // The hook of this program (the main application refreshes its scheduler controls; the launcher
    // has none). Set once at start; nullptr removes it.
    static void setStateChangedHook(std::function<void()> hook);

    // Stamps: seconds since 2001-01-01 00:00:00 UTC.
    static double nowInterval();
    static double intervalFromDate(const QDateTime& date);
    static QDateTime dateFromInterval(double interval);
    // The resume date's stored form: "yyyy-MM-dd HH:mm:ss +0000" in UTC; empty for no date.
    static QString dateDescription(const QDateTime& date);
    // Reads that form (any offset); invalid when it does not parse.
    static QDateTime dateFromDescription(const QString& text);

    bool operator==(const QVAgentState& other) const = default;

private:
    qint32 m_value = 0;
    QDateTime m_scheduleResumeDate;
    double m_modifyInterval = 0.0;
};
