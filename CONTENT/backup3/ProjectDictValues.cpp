/*
 * Reads loosely typed property-list values into typed ones. A reader checks the stored type first
 * and writes its output only on success, so after a false the caller's variable still holds what
 * it had. isOfKind makes matching type checks without handing out a value, and notOfKindText words
 * a mismatch. valueAt and setValueAt reach into nested dictionaries by a list of keys, outermost
 * first.
 */
#include "ProjectDictValues.h"

#include "platform/PropertyList.h"

#include <cmath>
#include <limits>

bool ProjectDictValues::isNumber(const QVariant& value) { return platform::PropertyList::isNumber(value); }

bool ProjectDictValues::integerValue(const QVariant& value, qint64* number)
{
    if (!isNumber(value))
        return false;
    switch (value.typeId()) {
    case QMetaType::Bool:
        *number = value.toBool() ? 1 : 0;
        return true;
    case QMetaType::ULongLong:
        // Values past the signed range keep their bits, as the older system's unsigned fields do.
        *number = qint64(value.toULongLong());
        return true;
    case QMetaType::Double:
    case QMetaType::Float: {
        // The fraction is cut towards zero: 2.9 gives 2 and -2.9 gives -2.
        const double d = std::trunc(value.toDouble());
        // The limit lies just inside the qint64 range of about 9.22e18, because converting a
        // double beyond that range is undefined in C++.
        if (d >= 9.2e18 || d <= -9.2e18)
            return false;
        *number = qint64(d);
        return true;
    }
    default:
        *number = value.toLongLong();
        return true;
    }
}

bool ProjectDictValues::unsignedValue(const QVariant& value, quint64* number)
{
    if (value.typeId() == QMetaType::ULongLong) {
        *number = value.toULongLong();
        return true;
    }
    // Other types go through integerValue, so a negative number wraps: -1 becomes
    // 18446744073709551615.
    qint64 signedNumber = 0;
    if (!integerValue(value, &signedNumber))
        return false;
    *number = quint64(signedNumber);
    return true;
}

bool ProjectDictValues::boolValue(const QVariant& value, bool* flag)
{
    if (!isNumber(value))
        return false;
    // Reals are compared as reals, so 0.2 is true although integerValue would make it 0.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        *flag = value.toDouble() != 0.0;
    else if (value.typeId() == QMetaType::Bool)
        *flag = value.toBool();
    else
        *flag = value.toLongLong() != 0 || value.toULongLong() != 0;
    return true;
}

bool ProjectDictValues::realValue(const QVariant& value, double* number)
{
    if (!isNumber(value))
        return false;
    if (value.typeId() == QMetaType::Bool)
        *number = value.toBool() ? 1.0 : 0.0;
    else
        *number = value.toDouble();
    return true;
}

bool ProjectDictValues::stringValue(const QVariant& value, QString* text)
{
    // A number is refused, although QVariant could convert it to text.
    if (value.typeId() != QMetaType::QString)
        return false;
    *text = value.toString();
    return true;
}

bool ProjectDictValues::dateValue(const QVariant& value, QDateTime* date)
{
    // A QDateTime that holds no valid date is refused like a value of another type.
    if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
        return false;
    *date = value.toDateTime();
    return true;
}

bool ProjectDictValues::dataValue(const QVariant& value, QByteArray* data)
{
    if (value.typeId() != QMetaType::QByteArray)
        return false;
    *data = value.toByteArray();
    return true;
}

bool ProjectDictValues::mapValue(const QVariant& value, QVariantMap* map)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return false;
    *map = value.toMap();
    return true;
}

bool ProjectDictValues::listValue(const QVariant& value, QVariantList* list)
{
    // A QStringList counts as a list too; toList turns its strings into separate variants.
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return false;
    *list = value.toList();
    return true;
}

QVariant ProjectDictValues::valueAt(const QVariantMap& dict, const QStringList& path)
{
    QVariant value(dict);
    for (const QString& key : path) {
        // Checked before each step down. A missing key gives an invalid variant, so any further
        // key ends here, as it does below a text or number.
        if (value.typeId() != QMetaType::QVariantMap)
            return QVariant();
        value = value.toMap().value(key);
    }
    // An empty path names no value, so it gives an invalid variant and not the whole dictionary.
    return path.isEmpty() ? QVariant() : value;
}

void ProjectDictValues::setValueAt(QVariantMap& dict, const QStringList& path, const QVariant& value)
{
    if (path.isEmpty())
        return;
    if (path.size() == 1) {
        dict.insert(path.first(), value);
        return;
    }
    // This is a copy, so the changed inner dictionary has to be inserted again below. A missing
    // key starts from an empty one: setting 5 at "a", "b" in an empty dictionary creates "a"
    // holding "b" = 5. A text or number found on the way is replaced by a dictionary.
    QVariantMap inner = dict.value(path.first()).toMap();
    setValueAt(inner, path.mid(1), value);
    dict.insert(path.first(), inner);
}

bool ProjectDictValues::isOfKind(const QVariant& value, Kind kind)
{
    QVariantList list;
    switch (kind) {
    case Kind::Text:
        return value.typeId() == QMetaType::QString;
    case Kind::Number:
        return isNumber(value);
    case Kind::Date:
        return value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid();
    case Kind::Data:
        return value.typeId() == QMetaType::QByteArray;
    case Kind::Dictionary:
        return value.typeId() == QMetaType::QVariantMap;
    case Kind::Dictionaries:
        // An empty list passes, since no entry contradicts the kind; the same holds for Paths.
        if (!listValue(value, &list))
            return false;
        for (const QVariant& entry : list) {
            if (entry.typeId() != QMetaType::QVariantMap)
                return false;
        }
        return true;
    case Kind::Paths:
        if (!listValue(value, &list))
            return false;
        for (const QVariant& entry : list) {
            // Entries may be text or raw bytes, and one list may mix both.
            if (entry.typeId() != QMetaType::QString && entry.typeId() != QMetaType::QByteArray)
                return false;
        }
        return true;
    }
    // A kind without a case above matches no value.
    return false;
}

QString ProjectDictValues::notOfKindText(Kind kind)
{
    switch (kind) {
    case Kind::Text:
        return QStringLiteral("it is no text");
    case Kind::Number:
        return QStringLiteral("it is no number");
    case Kind::Date:
        return QStringLiteral("it is no date");
    case Kind::Data:
        return QStringLiteral("it is no data");
    case Kind::Dictionary:
        return QStringLiteral("it is no dictionary");
    case Kind::Dictionaries:
        return QStringLiteral("it is no list of dictionaries");
    case Kind::Paths:
        return QStringLiteral("it is no list of paths");
    }
    // A kind without a case gives a null string.
    return QString();
}
