#pragma once
// Typed reads of the values of a stored project dictionary. Property lists written by the older
// system keep booleans as integers and integers as 64-bit numbers or reals, so every number kind
// counts as a number; a text is never a number. A read that does not match leaves the caller's
// field as it was.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class ProjectDictValues {
public:
    // Integers, booleans and reals (a real is cut towards zero).
    static bool isNumber(const QVariant& value);
    static bool integerValue(const QVariant& value, qint64* number);
    static bool unsignedValue(const QVariant& value, quint64* number);
    static bool boolValue(const QVariant& value, bool* flag);
    static bool realValue(const QVariant& value, double* number);
    static bool stringValue(const QVariant& value, QString* text);
    static bool dateValue(const QVariant& value, QDateTime* date);
    static bool dataValue(const QVariant& value, QByteArray* data);
    static bool mapValue(const QVariant& value, QVariantMap* map);
    static bool listValue(const QVariant& value, QVariantList* list);
};
