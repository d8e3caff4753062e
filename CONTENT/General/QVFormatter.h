#pragma once
// Keeps a size field valid while the user types: numbers in the field's locale, no larger than
// 10,000,000 and not below a minimum. A QLineEdit takes it as its validator; the field's previous
// text stays when an edit is refused, and a refused edit beeps.
#include <QString>
#include <QValidator>
#include <QVariant>

#include <functional>

class QVFormatter : public QValidator {
    Q_OBJECT
public:
    static constexpr double kMaxValue = 10000000.0;
    static constexpr double kInitialMinValue = -10000000.0;

    // Reads with `locale` (QValidator::setLocale changes it later).
    explicit QVFormatter(const QLocale& locale = QLocale(), QObject* parent = nullptr);
    static QVFormatter* create(QObject* parent = nullptr);

    // The check of a text as typed (what a QLineEdit calls on every edit).
    //  Acceptable: empty, or a finite number in [minimum, 10,000,000] written the locale's way (its
    //    decimal separator, no grouping; a trailing decimal separator is fine). Becomes the last input.
    //  Intermediate: a start that typing on at its end can still make acceptable: a lone "-" while
    //    the minimum is negative, or a number below the minimum such as "1" on the way to "120" with
    //    a minimum of 50. Kept in the field, but not a value and not the last input; no beep.
    //  Invalid: anything else ("0.5" with a minimum of 1 can never grow to 1). Beeps and is refused.
    // `errorDescription`, when given, gets the reason for anything not acceptable.
    State isPartialStringValid(const QString& partialString, QString* errorDescription = nullptr);

    // The field's text for a value: empty for a null value; otherwise the last input when there is
    // one, else the value with two decimals in the locale's form, which then becomes the last input.
    QString stringForObjectValue(const QVariant& value);

    QString lastInput() const { return m_lastInput; }
    bool hasLastInput() const { return !m_lastInput.isNull(); }
    void setLastInput(const QString& text) { m_lastInput = text; }
    void clear() { m_lastInput = QString(); }

    double minValue() const { return m_minValue; }
    void setMinValue(double value) { m_minValue = value; }

    // How a refusal beeps; silent until the window that shows the field gives it the desktop's beep.
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }

    State validate(QString& input, int& pos) const override;
    // Raises a number below the minimum to the minimum when the user leaves the field.
    void fixup(QString& input) const override;

private:
    State check(const QString& text, QString* errorDescription) const;
    // Reads the text wholly as a number the locale's way; false when it does not.
    bool readNumber(const QString& text, double& value) const;
    bool canStillReachMinimum(const QString& text, double value) const;
    QString format(double value) const;

    // The check records accepted texts; validate() is const in QValidator's contract.
    mutable QString m_lastInput;
    double m_minValue = kInitialMinValue;
    std::function<void()> m_beep;
};
