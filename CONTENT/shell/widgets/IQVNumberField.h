#pragma once
// The one numeric entry field: a whole number (integer mode) or a number with a fraction (float mode,
// the default), kept within a minimum and a maximum, shown in the field's locale without grouping
// separators. Keystrokes that turn the text into something that is not a number are refused with a
// beep (IQVNumberFormatter); leaving the field is refused while its text is not a number; when an edit
// ends the text is read, brought into the bounds and shown again. Every change is reported to the
// owner. Main thread only.
#include <QLineEdit>
#include <QPointer>
#include <QValidator>

#include <functional>

class IQVNumberField;

class IQVNumberFormatter : public QValidator {
    Q_OBJECT
public:
    static IQVNumberFormatter* create(QObject* parent = nullptr);
    explicit IQVNumberFormatter(QObject* parent = nullptr) : QValidator(parent) {}

    void setPartnerField(IQVNumberField* field) { _partnerField = field; }
    void clear() { _lastInput = QString(); }
    void setLastInput(const QString& text) { _lastInput = text; }
    QString lastInput() const { return _lastInput; }

    // The check of each proposed text: shorter texts pass; otherwise the partner's code decides (a
    // number, even out of bounds, passes; anything else beeps and is refused). An accepted text becomes
    // the last input and its values go to the partner, unbounded.
    bool isPartialStringValid(const QString& proposed);
    // The text shown for a value: empty for none, else the last input, else the value's text.
    QString stringForObjectValue(const QVariant& value);

    State validate(QString& input, int& pos) const override;

    // How a refusal beeps: QApplication::beep unless a test counts them.
    static void setBeep(std::function<void()> beep);
    static void beep();

private:
    QString _lastInput;
    QPointer<IQVNumberField> _partnerField;
};

class IQVNumberField : public QLineEdit {
    Q_OBJECT
public:
    explicit IQVNumberField(QWidget* parent = nullptr);
    ~IQVNumberField() override;

    void setIntModeMin(qint64 min, qint64 max);
    void setFloatModeMin(double min, double max);
    void getIntModeMin(qint64* min, qint64* max) const;
    void getFloatModeMin(double* min, double* max) const;
    bool mayFloat() const { return _mayFloat; }

    void setIntegerValue(qint64 value);
    void setFloatValue(double value);
    qint64 integerValue() const;
    double floatValue() const;
    QString stringValue() const;
    void setStringValue(const QString& text);

    // YES when disabled or hidden; else whether the text reads as a number (a number outside the
    // bounds counts: it is brought into them when the edit ends). Sets the state to 0.
    bool isNumberOk();
    // The validity code of the text (the field's own text for a null text).
    int isNumberOkInString(const QString& text = QString()) const;
    // 0 validated, 1 text changed, 2 editing ended.
    int state() const { return _lastFieldState; }

    // The owner and its operation, called with the field after every change (both must be set).
    void setDelegate(QObject* owner) { _userDelegate = owner; }
    void setAction(std::function<void(IQVNumberField*)> action) { _userAction = std::move(action); }
    void setEnabled(bool enabled);
    void setNoStopExit(bool on) { _noStopExit = on; }
    bool isNoStopExit() const { return _noStopExit; }

    IQVNumberFormatter* formatter() const { return m_formatter; }
    // True while the field puts a text of its own into itself.
    bool isShowingText() const { return m_showing; }

    // Store a value without touching the text (the formatter's keystrokes).
    void _setIntegerValue(qint64 value) { _integerValue = value; }
    void _setFloatValue(double value) { _floatValue = value; }

    // Reads the text within the bounds, stores and shows it; reports to the owner.
    void changeNumberFieldData();

signals:
    void numberChanged(IQVNumberField* field);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setup();
    void localeDidChange();
    void controlTextDidChange();
    bool textShouldEndEditing();
    void textDidEndEditing();
    QString valueText() const;
    void showText(const QString& text);
    void notifyOwner();

    double _floatValue = 0.0;
    qint64 _integerValue = 0;
    bool _noStopExit = false;
    int _lastFieldState = 0;
    bool _mayFloat = true;
    qint64 _intMinValue = -10000000;
    qint64 _intMaxValue = 10000000;
    double _floatMinValue = -10000000.0;
    double _floatMaxValue = 10000000.0;
    QPointer<QObject> _userDelegate;
    std::function<void(IQVNumberField*)> _userAction;
    IQVNumberFormatter* m_formatter = nullptr;
    bool m_endedByKey = false;
    bool m_showing = false;
};

// Accepts only an empty text or a non-negative decimal number in the locale; the value stays a text.
class IBFloatTextFieldFormatter : public QValidator {
    Q_OBJECT
public:
    explicit IBFloatTextFieldFormatter(QObject* parent = nullptr) : QValidator(parent) {}
    bool isSignedFloatRepresentation(const QString& text) const;
    // The text itself when it passes; else false and, when asked, the error text.
    bool getObjectValue(QString* object, const QString& text, QString* errorDescription) const;
    QString stringForObjectValue(const QVariant& object) const { return object.toString(); }
    State validate(QString& input, int& pos) const override;
};
