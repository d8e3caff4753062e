/*
 * Passes a field's text and the field's own locale to the text-reading overloads, so separators
 * are read as that locale writes them.
 */
#include "VantolexField.h"

#include <QLineEdit>

double localeDoubleValue(const QLineEdit& field) { return localeDoubleValue(field.text(), field.locale()); }

float localeFloatValue(const QLineEdit& field) { return localeFloatValue(field.text(), field.locale()); }

qint64 localeIntegerValue(const QLineEdit& field) { return localeIntegerValue(field.text(), field.locale()); }

double doubleValue(const QLineEdit& field) { return localeDoubleValue(field); }
