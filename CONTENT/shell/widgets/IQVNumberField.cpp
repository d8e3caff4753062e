/*
 * Implements a number field and the validator that watches its typing, plus a separate validator
 * for plain decimal texts. Each proposed text goes through validate(); an accepted one becomes the
 * formatter's last input, its values are stored in the field, and the owner is told. Return, Tab
 * or a loss of focus ends the edit: textShouldEndEditing() may refuse, then textDidEndEditing()
 * reads the text again within the bounds, shows it and reports. m_showing marks the field's own
 * texts for the formatter, and m_endedByKey keeps the focus loss after Tab from ending the same
 * edit twice.
 */
#include "IQVNumberField.h"

#include "IQVNumberFormat.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QTimer>

#include <cmath>

namespace {

// One hook serves all the fields; being a local static, it is made at first use.
std::function<void()>& beepHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

// ---- IQVNumberFormatter

IQVNumberFormatter* IQVNumberFormatter::create(QObject* parent) { return new IQVNumberFormatter(parent); }

// Passing an empty function brings QApplication::beep back.
void IQVNumberFormatter::setBeep(std::function<void()> beep) { beepHook() = std::move(beep); }

void IQVNumberFormatter::beep()
{
    if (beepHook())
        beepHook()();
    else
        QApplication::beep();
}

bool IQVNumberFormatter::isPartialStringValid(const QString& proposed)
{
    const QLocale locale = _partnerField ? _partnerField->locale() : QLocale();
    double floatValue = 0;
    qint64 integerValue = 0;
    iqvnfLocaleStringToFloat(proposed, &floatValue, 0, 0, locale);
    iqvnfLocaleStringToInteger(proposed, &integerValue, 0, 0, locale);
    // Only a text at least as long as the last input is checked, so deleting passes even when the
    // rest is no number: going from three characters to two is not tested, replacing one character
    // by another is. Without a partner every text passes.
    if (proposed.size() >= _lastInput.size() && _partnerField &&
        _partnerField->isNumberOkInString(proposed) == kNotANumber) {
        beep();
        // A refusal leaves the last input and the partner's values as they were, in step with the
        // text that stays in the field.
        return false;
    }
    _lastInput = proposed;
    if (_partnerField) {
        _partnerField->_setIntegerValue(integerValue);
        _partnerField->_setFloatValue(floatValue);
    }
    return true;
}

QString IQVNumberFormatter::stringForObjectValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    // A null last input, as clear() leaves it, means that the text has to be made from the value;
    // it is then remembered.
    if (!_lastInput.isNull())
        return _lastInput;
    const QLocale locale = _partnerField ? _partnerField->locale() : QLocale();
    _lastInput = (_partnerField && !_partnerField->mayFloat()) ? iqvnfIntegerText(value.toLongLong(), locale)
                                                               : iqvnfFloatText(value.toDouble(), locale);
    return _lastInput;
}

QValidator::State IQVNumberFormatter::validate(QString& input, int&) const
{
    // The field's own texts are not keystrokes, and the line edit asks again for a text it already
    // accepted (hasAcceptableInput at Return and at focus changes).
    if ((_partnerField && _partnerField->isShowingText()) || input == _lastInput)
        return Acceptable;
    // validate() is const in QValidator, but the check has to record what it accepts, hence the
    // cast.
    return const_cast<IQVNumberFormatter*>(this)->isPartialStringValid(input) ? Acceptable : Invalid;
}

// ---- IQVNumberField

IQVNumberField::IQVNumberField(QWidget* parent) : QLineEdit(parent) { setup(); }

IQVNumberField::~IQVNumberField() = default;

void IQVNumberField::setup()
{
    connect(this, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
    m_formatter = IQVNumberFormatter::create(this);
    setValidator(m_formatter);
    // The formatter takes its locale and the m_showing state from its partner, and the value
    // setters below use m_formatter without a null test, so both links must stand before the first
    // value is set.
    m_formatter->setPartnerField(this);
    m_formatter->clear();
    if (_mayFloat)
        setFloatValue(_floatValue);
    else
        setIntegerValue(_integerValue);
}

QString IQVNumberField::valueText() const
{
    return _mayFloat ? iqvnfFloatText(_floatValue, locale()) : iqvnfIntegerText(_integerValue, locale());
}

// Signals are blocked meanwhile, so outside listeners to textChanged hear nothing of these texts
// either.
void IQVNumberField::showText(const QString& text)
{
    // The formatter lets the field's own texts through unchecked.
    const QSignalBlocker quiet(this);
    m_showing = true;
    QLineEdit::setText(text);
    m_showing = false;
}

void IQVNumberField::setIntModeMin(qint64 min, qint64 max)
{
    // The mode is switched first because setIntegerValue() chooses by it where to store. Only a
    // value outside the bounds is stored and shown anew: with 0 to 10, a 12 becomes 10 and a 7
    // leaves the text alone.
    _mayFloat = false;
    _intMinValue = min;
    _intMaxValue = max;
    if (_integerValue < min)
        setIntegerValue(min);
    else if (_integerValue > max)
        setIntegerValue(max);
}

void IQVNumberField::setFloatModeMin(double min, double max)
{
    _mayFloat = true;
    _floatMinValue = min;
    _floatMaxValue = max;
    if (_floatValue < min)
        setFloatValue(min);
    else if (_floatValue > max)
        setFloatValue(max);
}

void IQVNumberField::getIntModeMin(qint64* min, qint64* max) const
{
    if (min)
        *min = _intMinValue;
    if (max)
        *max = _intMaxValue;
}

void IQVNumberField::getFloatModeMin(double* min, double* max) const
{
    if (min)
        *min = _floatMinValue;
    if (max)
        *max = _floatMaxValue;
}

// Stores into the value of the present mode and leaves the other mode's value as it was. The
// bounds are not applied here.
void IQVNumberField::setIntegerValue(qint64 value)
{
    QString text;
    if (_mayFloat) {
        _floatValue = double(value);
        text = iqvnfFloatText(_floatValue, locale());
    } else {
        _integerValue = value;
        text = iqvnfIntegerText(value, locale());
    }
    m_formatter->setLastInput(text);
    showText(iqvnfRemoveGropingSeparatorsFrom(text, true, locale()));
}

void IQVNumberField::setFloatValue(double value)
{
    QString text;
    if (_mayFloat) {
        _floatValue = value;
        text = iqvnfFloatText(value, locale());
    } else {
        // Integer mode cuts towards zero: 2.9 becomes 2 and -2.9 becomes -2.
        _integerValue = qint64(std::trunc(value));
        text = iqvnfIntegerText(_integerValue, locale());
    }
    text = iqvnfRemoveGropingSeparatorsFrom(text, true, locale());
    m_formatter->setLastInput(text);
    showText(text);
}

qint64 IQVNumberField::integerValue() const { return _mayFloat ? qint64(std::trunc(_floatValue)) : _integerValue; }

double IQVNumberField::floatValue() const { return _mayFloat ? _floatValue : double(_integerValue); }

QString IQVNumberField::stringValue() const { return iqvnfRemoveGropingSeparatorsFrom(text(), true, locale()); }

// Changes only the text; neither the stored number nor the formatter's last input follows here.
void IQVNumberField::setStringValue(const QString& value) { showText(iqvnfRemoveGropingSeparatorsFrom(value, true, locale())); }

bool IQVNumberField::isNumberOk()
{
    _lastFieldState = 0;
    // A disabled or hidden field passes whatever its text, so it cannot hold up the end of an
    // edit.
    if (!isEnabled() || isHidden())
        return true;
    return isNumberOkInString() != kNotANumber;
}

int IQVNumberField::isNumberOkInString(const QString& value) const
{
    // Only a null text stands for the field's own; an empty but non-null one is judged as it is.
    const QString subject = value.isNull() ? text() : value;
    return _mayFloat ? iqvnfFloatTextCode(subject, _floatMinValue, _floatMaxValue, locale())
                     : iqvnfIntegerTextCode(subject, _intMinValue, _intMaxValue, locale());
}

// QWidget::setEnabled is not virtual, so a call through a QWidget or QLineEdit pointer enables the
// field without showing its text again.
void IQVNumberField::setEnabled(bool enabled)
{
    QLineEdit::setEnabled(enabled);
    if (enabled)
        showText(stringValue());
}

void IQVNumberField::notifyOwner()
{
    emit numberChanged(this);
    // The owner is held by a QPointer, which turns null when the owner is destroyed, so the action
    // is not called after that.
    if (_userDelegate && _userAction)
        _userAction(this);
}

void IQVNumberField::controlTextDidChange()
{
    _lastFieldState = 1;
    notifyOwner();
}

void IQVNumberField::changeNumberFieldData()
{
    m_formatter->clear();
    const QString value = stringValue();
    if (_mayFloat) {
        double read = 0.0;
        iqvnfLocaleStringToFloat(value, &read, _floatMinValue, _floatMaxValue, locale());
        setFloatValue(read);
    } else {
        qint64 read = 0;
        iqvnfLocaleStringToInteger(value, &read, _intMinValue, _intMaxValue, locale());
        setIntegerValue(read);
    }
    showText(iqvnfRemoveGropingSeparatorsFrom(valueText(), true, locale()));
    // Set before the report, so the owner can tell the end of an edit (2) from a keystroke (1).
    _lastFieldState = 2;
    notifyOwner();
}

bool IQVNumberField::textShouldEndEditing()
{
    _lastFieldState = 2;
    return isNumberOk();
}

void IQVNumberField::textDidEndEditing()
{
    _lastFieldState = 2;
    changeNumberFieldData();
    if (!isNumberOk())
        setFocus();
    // isNumberOk() has just set the state to 0, so the 2 is put back.
    _lastFieldState = 2;
}

void IQVNumberField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // Coming back from another window or a popup keeps the text being typed; any other way in
    // shows the stored value.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        showText(iqvnfRemoveGropingSeparatorsFrom(valueText(), true, locale()));
    m_endedByKey = false;
}

void IQVNumberField::focusOutEvent(QFocusEvent* event)
{
    const bool leaving = event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
    if (leaving && !m_endedByKey) {
        if (!textShouldEndEditing()) {
            IQVNumberFormatter::beep();
            QLineEdit::focusOutEvent(event);
            // Focus is still moving while this event runs, so taking it back waits for the event
            // loop. With the field as context, the call is dropped if the field is destroyed
            // first.
            QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
            return;
        }
        textDidEndEditing();
    }
    m_endedByKey = false;
    QLineEdit::focusOutEvent(event);
}

bool IQVNumberField::focusNextPrevChild(bool next)
{
    if (hasFocus()) {
        if (!textShouldEndEditing()) {
            IQVNumberFormatter::beep();
            // True counts as handled: focus stays here and the Tab key goes no further.
            return true;
        }
        textDidEndEditing();
        m_endedByKey = true;
    }
    return QLineEdit::focusNextPrevChild(next);
}

void IQVNumberField::keyPressEvent(QKeyEvent* event)
{
    // The edit ends before QLineEdit sees the key, so listeners to returnPressed find the value
    // already read and bounded. A refused key is accepted, which keeps it from a dialog's default
    // button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!textShouldEndEditing()) {
            IQVNumberFormatter::beep();
            event->accept();
            return;
        }
        textDidEndEditing();
    }
    QLineEdit::keyPressEvent(event);
}

void IQVNumberField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::LocaleChange)
        localeDidChange();
}

void IQVNumberField::localeDidChange()
{
    if (!m_formatter)
        return;
    // Made from the stored number, not from the old text, whose decimal sign belongs to the former
    // locale: 1.5 may now have to read 1,5.
    const QString text = iqvnfRemoveGropingSeparatorsFrom(valueText(), true, locale());
    m_formatter->setLastInput(text);
    showText(text);
    repaint();
}

// ---- IBFloatTextFieldFormatter

bool IBFloatTextFieldFormatter::isSignedFloatRepresentation(const QString& text) const
{
    return iqvnfIsSignedFloatRepresentation(text, locale());
}

// Either output pointer may be null; on failure the object is left untouched.
bool IBFloatTextFieldFormatter::getObjectValue(QString* object, const QString& text, QString* errorDescription) const
{
    if (isSignedFloatRepresentation(text)) {
        if (object)
            *object = text;
        return true;
    }
    if (errorDescription)
        *errorDescription = tr("Couldn’t convert  to CGFloat");
    return false;
}

QValidator::State IBFloatTextFieldFormatter::validate(QString& input, int&) const
{
    // Invalid, rather than Intermediate, makes a line edit refuse the keystroke at once.
    return isSignedFloatRepresentation(input) ? Acceptable : Invalid;
}
