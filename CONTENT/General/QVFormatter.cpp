/*
 * Judges number texts while they are typed and writes values back in the same locale form. Both
 * validate() and isPartialStringValid() go through check(), which parses with readNumber() and
 * asks canStillReachMinimum() whether a too small number may stay. Accepted non-empty texts are
 * remembered in m_lastInput, which stringForObjectValue() prefers to the value it is given. The
 * locale is asked for on each call, so a later change takes effect at once.
 */
#include "QVFormatter.h"

#include <cmath>

QVFormatter::QVFormatter(const QLocale& locale, QObject* parent)
    : QValidator(parent)
{
    setLocale(locale);
}

QVFormatter* QVFormatter::create(QObject* parent) { return new QVFormatter(QLocale(), parent); }

bool QVFormatter::readNumber(const QString& text, double& value) const
{
    QLocale reader = locale();
    // Grouping is refused: a half-typed "1.2" in a locale that groups with "." must not read as 12.
    reader.setNumberOptions(reader.numberOptions() | QLocale::RejectGroupSeparator);
    QString t = text.trimmed();
    const QString decimal = reader.decimalPoint();
    // A number still being typed, such as "12.", is read as "12.0".
    if (!decimal.isEmpty() && t.endsWith(decimal))
        t += QLatin1Char('0');
    bool ok = false;
    const double read = reader.toDouble(t, &ok);
    // NaN has to be stopped here: it would pass both range comparisons in check(). On failure
    // value stays untouched.
    if (!ok || !std::isfinite(read))
        return false;
    value = read;
    return true;
}

bool QVFormatter::canStillReachMinimum(const QString& text, double value) const
{
    if (value < 0)
        return false; // more digits only take it further down
    const QString t = text.trimmed();
    // Digits typed after an exponent change the power, which the estimates below do not cover.
    if (t.contains(QLatin1Char('e'), Qt::CaseInsensitive))
        return false;
    const QString decimal = locale().decimalPoint();
    const qsizetype point = decimal.isEmpty() ? -1 : t.indexOf(decimal);
    if (point >= 0) {
        // More fraction digits add less than one unit of the last place typed.
        const qsizetype fractionDigits = t.size() - point - decimal.size();
        // With a minimum of 1, "0.5" can only approach 0.6 and fails. The comparison is strict
        // because that upper bound is never reached.
        return value + std::pow(10.0, -double(fractionDigits)) > m_minValue;
    }
    // A decimal separator and fraction digits give [value, value + 1); more digits give
    // [value * 10^k, (value + 1) * 10^k).
    if (value + 1 > m_minValue)
        return true;
    // With a minimum of 50, "1" passes at scale 100, where the bound is 200. With 9,500,000, "2"
    // fails: scale 1,000,000 is bounded by 3,000,000 and the next step exceeds kMaxValue.
    for (double scale = 10; value * scale <= kMaxValue; scale *= 10)
        if ((value + 1) * scale > m_minValue)
            return true;
    return false;
}

QValidator::State QVFormatter::check(const QString& text, QString* errorDescription) const
{
    auto refuse = [&](State state, const QString& why) {
        if (errorDescription)
            *errorDescription = why;
        if (state == Invalid && m_beep)
            m_beep();
        return state;
    };
    if (text.isEmpty())
        return Acceptable;
    double value = 0;
    if (!readNumber(text, value)) {
        const QString t = text.trimmed();
        // The locale's own minus sign may differ from the ASCII one, so both count as a start.
        if (m_minValue < 0 && (t == QLatin1String("-") || t == locale().negativeSign()))
            return refuse(Intermediate, QStringLiteral("Incomplete number"));
        return refuse(Invalid, QStringLiteral("Not a number"));
    }
    if (value > kMaxValue)
        return refuse(Invalid, QStringLiteral("Value is too large"));
    if (value < m_minValue) {
        if (canStillReachMinimum(text, value))
            return refuse(Intermediate, QStringLiteral("Value is too small"));
        return refuse(Invalid, QStringLiteral("Value is too small"));
    }
    m_lastInput = text;
    return Acceptable;
}

QValidator::State QVFormatter::isPartialStringValid(const QString& partialString, QString* errorDescription)
{
    return check(partialString, errorDescription);
}

QValidator::State QVFormatter::validate(QString& input, int& pos) const
{
    Q_UNUSED(pos);
    return check(input, nullptr);
}

void QVFormatter::fixup(QString& input) const
{
    double value = 0;
    // Texts that do not read as a number, such as a lone "-", are left as they are.
    if (readNumber(input, value) && value < m_minValue)
        input = format(m_minValue);
}

QString QVFormatter::format(double value) const
{
    QLocale writer = locale();
    // readNumber() refuses grouping, so the written text must have none to be readable again.
    writer.setNumberOptions(writer.numberOptions() | QLocale::OmitGroupSeparator);
    return writer.toString(value, 'f', 2);
}

QString QVFormatter::stringForObjectValue(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return QString();
    // This keeps the user's own spelling, such as "12." instead of "12.00". Another value shows
    // only after clear() or setLastInput().
    if (hasLastInput())
        return m_lastInput;
    m_lastInput = format(value.toDouble());
    return m_lastInput;
}
