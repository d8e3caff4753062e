#pragma once
// Numbers read from a text field the way Vantolex.h reads texts, with the field's own locale.
// doubleValue is how the program reads a field's number anywhere: always the locale's way.
#include "Vantolex.h"

class QLineEdit;

double localeDoubleValue(const QLineEdit& field);
float localeFloatValue(const QLineEdit& field);
qint64 localeIntegerValue(const QLineEdit& field);
double doubleValue(const QLineEdit& field);
