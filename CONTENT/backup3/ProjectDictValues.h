#pragma once
// Typed reads of the values of a stored project dictionary. Property lists written by the older
// system keep booleans as integers and integers as 64-bit numbers or reals, so every number kind
// counts as a number; a text is never a number. A read that does not match leaves the caller's
// field as it was.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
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

    // ---- Fields of a stored entry, named by their key path ("Schedule", "WeekDay")
    // The kind a field is read as: a value of another kind cannot be read.
    enum class Kind { Text, Number, Date, Data, Dictionary, Dictionaries, Paths };
    struct Field {
        QStringList path;
        Kind kind;
    };
    // The value at the path; invalid when a key on the way is missing or is no dictionary.
    static QVariant valueAt(const QVariantMap& dict, const QStringList& path);
    // Puts the value at the path, into dictionaries that are there (a missing or other value on the
    // way becomes a dictionary).
    static void setValueAt(QVariantMap& dict, const QStringList& path, const QVariant& value);
    // The value is of the kind: a list of dictionaries holds only dictionaries, a list of paths only
    // texts and byte data.
    static bool isOfKind(const QVariant& value, Kind kind);
    // Why a value of another kind cannot be read: "it is no date".
    static QString notOfKindText(Kind kind);
};
