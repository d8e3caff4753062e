/*
 * Keeps a bit mask, a resume date and a change stamp in step with one another, and converts them
 * to and from a variant map. setOn and setOff apply the rules that tie the bits together, renew
 * the stamp and then run one program-wide hook; the resume-date functions are built on those two,
 * so a single call may stamp and notify more than once. Loading and adopting go through
 * setModifyIntervalScheduleResumeDate instead, which keeps the incoming stamp so that two copies
 * can still be compared by age.
 */
#include "QVAgentState.h"

#include "platform/PropertyList.h"

#include "LauncherConnect.h"

#include "platform/Clock.h"

#include <QMutex>
#include <QRegularExpression>

#include <cmath>

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since 1970.
constexpr qint64 kReferenceMSecs = 978307200000LL;

// A function-local holder: the container's state may be made before other statics of the program.
struct Hook {
    QMutex lock;
    std::function<void()> function;
};

Hook& hook()
{
    static Hook h;
    return h;
}

bool isNumber(const QVariant& v) { return platform::PropertyList::isNumber(v); }

} // namespace

QVAgentState::QVAgentState()
    : m_modifyInterval(nowInterval())
{
}

void QVAgentState::setModifyIntervalScheduleResumeDate(qint32 value, double modifyInterval,
                                                      const QDateTime& scheduleResumeDate)
{
    m_value = value;
    // NaN, infinity and negative stamps become 0, the lowest stamp, so such a state loses to one
    // with a positive stamp in adoptIfNotOlder.
    m_modifyInterval = (std::isfinite(modifyInterval) && modifyInterval > 0.0) ? modifyInterval : 0.0;
    m_scheduleResumeDate = scheduleResumeDate.isValid() ? scheduleResumeDate : QDateTime();
    stateChanged();
}

void QVAgentState::setOn(qint32 bits)
{
    // From value 0, switching on bit 1 gives 1, and then bit 8 is added, so the stored value is 9.
    m_value |= bits;
    if (m_value & (asSchedulerOn | asStatusMenuOn))
        m_value |= asAgentUsed;
    m_modifyInterval = nowInterval();
    stateChanged();
}

void QVAgentState::setOff(qint32 bits)
{
    // The order of the tests matters, as each relies on the bits left by the one before. With
    // value 11 (1, 2 and 8), switching off 1 leaves 10; bit 8 then goes because neither 1 nor 4 is
    // set, leaving 2; bit 2 goes because a suspension needs the scheduler bit, leaving 0; and the
    // resume date is dropped with it.
    m_value &= ~bits;
    if (!(m_value & (asSchedulerOn | asStatusMenuOn)))
        m_value &= ~asAgentUsed;
    if (!(m_value & asSchedulerOn))
        m_value &= ~asSchedulerSuspended;
    if (!(m_value & asSchedulerSuspended))
        m_scheduleResumeDate = QDateTime();
    m_modifyInterval = nowInterval();
    stateChanged();
}

void QVAgentState::setScheduleResumeDate(const QDateTime& date)
{
    m_scheduleResumeDate = date.isValid() ? date : QDateTime();
    const QDateTime now = platform::Clock::current().now();
    if (m_scheduleResumeDate.isValid() && m_scheduleResumeDate < now) {
        m_scheduleResumeDate = QDateTime();
        setOff(asSchedulerSuspended);
    } else if (m_scheduleResumeDate.isValid()) {
        // The scheduler bit goes on first because setOff removes a suspension that stands without
        // it. The hook also runs between the two calls, when the suspension bit may not be set
        // yet.
        setOn(asSchedulerOn);
        setOn(asSchedulerSuspended);
    } else {
        setOff(asSchedulerSuspended);
    }
}

bool QVAgentState::isTimeToResumeSchedile()
{
    if (m_scheduleResumeDate.isValid()) {
        if (m_scheduleResumeDate < platform::Clock::current().now()) {
            m_scheduleResumeDate = QDateTime();
            setOff(asSchedulerSuspended);
            return true;
        }
        return false;
    }
    // setOff renews the stamp and runs the hook, so this query changes the state even when nothing
    // was suspended.
    setOff(asSchedulerSuspended);
    return true;
}

bool QVAgentState::adoptIfNotOlder(const QVAgentState& incoming)
{
    if (incoming.m_modifyInterval < m_modifyInterval)
        return false;
    setModifyIntervalScheduleResumeDate(incoming.m_value, incoming.m_modifyInterval, incoming.m_scheduleResumeDate);
    return true;
}

QVariantMap QVAgentState::toDictionary() const
{
    QVariantMap d;
    d.insert(QLatin1String(cnsAgentStateState), qint64(m_value));
    d.insert(QLatin1String(cnsAgentStateModifyInterval), m_modifyInterval);
    if (m_scheduleResumeDate.isValid())
        d.insert(QLatin1String(cnsAgentStateScheduleResumeDate), dateDescription(m_scheduleResumeDate));
    return d;
}

bool QVAgentState::setFromDictionary(const QVariantMap& dictionary)
{
    const QVariant state = dictionary.value(QLatin1String(cnsAgentStateState));
    if (!isNumber(state))
        return false;
    const QVariant interval = dictionary.value(QLatin1String(cnsAgentStateModifyInterval));
    const QVariant resume = dictionary.value(QLatin1String(cnsAgentStateScheduleResumeDate));
    QDateTime resumeDate;
    if (resume.typeId() == QMetaType::QString)
        resumeDate = dateFromDescription(resume.toString());
    else if (resume.typeId() == QMetaType::QDateTime)
        resumeDate = resume.toDateTime();
    // Only "State" is required: without a numeric interval the stamp is 0, and a date that can't
    // be read counts as no date.
    setModifyIntervalScheduleResumeDate(static_cast<qint32>(state.toLongLong()),
                                        isNumber(interval) ? interval.toDouble() : 0.0, resumeDate);
    return true;
}

void QVAgentState::stateChanged() const
{
    std::function<void()> function;
    {
        // The function is copied under the lock and called after its release. QMutex isn't
        // recursive, so a hook that replaced the hook while the lock was held would deadlock.
        QMutexLocker lock(&hook().lock);
        function = hook().function;
    }
    if (function)
        function();
}

void QVAgentState::setStateChangedHook(std::function<void()> function)
{
    QMutexLocker lock(&hook().lock);
    hook().function = std::move(function);
}

double QVAgentState::nowInterval() { return intervalFromDate(platform::Clock::current().now()); }

double QVAgentState::intervalFromDate(const QDateTime& date)
{
    if (!date.isValid())
        return 0.0;
    // Whole milliseconds divided once: the stamp is the double nearest to its decimal text, so it
    // survives any text form that keeps 15 digits.
    return double(date.toMSecsSinceEpoch() - kReferenceMSecs) / 1000.0;
}

QDateTime QVAgentState::dateFromInterval(double interval)
{
    if (!std::isfinite(interval))
        return {};
    // An interval of 1.5 becomes 978307201500 ms, one and a half seconds after the reference
    // moment.
    return QDateTime::fromMSecsSinceEpoch(kReferenceMSecs + qint64(std::llround(interval * 1000.0)), Qt::UTC);
}

QString QVAgentState::dateDescription(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QDateTime QVAgentState::dateFromDescription(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) ([+-])(\\d\\d)(\\d\\d)$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return {};
    const QDateTime plain = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!plain.isValid())
        return {};
    const int hours = m.captured(3).toInt();
    const int minutes = m.captured(4).toInt();
    if (hours > 23 || minutes > 59)
        return {};
    // "+0230" gives (2 * 60 + 30) * 60 = 9000 seconds, and "-0230" gives -9000.
    int offset = (hours * 60 + minutes) * 60;
    if (m.captured(2) == QLatin1String("-"))
        offset = -offset;
    // Only the date and clock time of plain are used, not its zone: "12:00:00 +0230" becomes
    // 09:30:00 UTC.
    const QDateTime exact(plain.date(), plain.time(), Qt::OffsetFromUTC, offset);
    return exact.isValid() ? exact.toUTC() : QDateTime();
}
