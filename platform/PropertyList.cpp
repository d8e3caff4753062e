/*
 * Converts between property lists and QVariant trees, in memory and on files, with libplist doing
 * the parsing and encoding. Reading checks the size, picks the binary or XML parser by content and
 * turns the node tree recursively into variants; writing builds a node tree from the variant first
 * and then encodes it. The file functions wrap these two steps and put the path into conversion
 * errors. Failures come back as false with a text in the optional error string, and node trees are
 * held by an owning pointer so that early returns free them.
 */
#include "PropertyList.h"

#include "AtomicFile.h"
#include "FileAccess.h"

#include <QDateTime>
#include <QTimeZone>

#include <plist/plist.h>

#include <cmath>
#include <limits>
#include <memory>
#include <new>

namespace platform {

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 kReferenceDateUnixSecs = 978307200;

// Frees a whole node tree through its root. Nodes that already belong to a dictionary or array
// must not get an owner of their own, or they would be freed twice.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Copies the node and everything below it into variants; the tree stays with the caller. Node
// types without a case give an invalid QVariant.
QVariant toVariant(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // A null value marks the end of the iteration. The key is a copy that has to be freed
            // on each round, while the value still belongs to the dictionary.
            if (!value) {
                free(key);
                break;
            }
            map.insert(QString::fromUtf8(key), toVariant(value));
            free(key);
        }
        free(it);
        // QVariantMap sorts by key, so the order of the entries in the source is not kept.
        return map;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(static_cast<qsizetype>(n));
        for (uint32_t i = 0; i < n; ++i)
            list.append(toVariant(plist_array_get_item(node, i)));
        return list;
    }
    case PLIST_STRING: {
        char* s = nullptr;
        plist_get_string_val(node, &s);
        QString value = QString::fromUtf8(s ? s : "");
        free(s);
        return value;
    }
    case PLIST_KEY: {
        char* s = nullptr;
        plist_get_key_val(node, &s);
        QString value = QString::fromUtf8(s ? s : "");
        free(s);
        return value;
    }
    case PLIST_UINT: {
        // Stored as 64 bits; negative numbers come back in two's complement.
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // All 64 bits set come back as -1, for example.
        return QVariant::fromValue(static_cast<qint64>(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return v;
    }
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return v != 0;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // The sum is made in 64 bits because milliseconds do not fit in 32. With sec 0 and usec
        // 500000 it is 978307200 * 1000 + 500, half a second into 2001; anything finer than a
        // millisecond is dropped.
        const qint64 ms = (static_cast<qint64>(sec) + kReferenceDateUnixSecs) * 1000 + usec / 1000;
        return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    }
    case PLIST_DATA: {
        char* d = nullptr;
        uint64_t len = 0;
        plist_get_data_val(node, &d, &len);
        // The bytes are copied by length, so zero bytes inside survive, and the library's buffer
        // can be freed right after.
        QByteArray value(d ? d : "", static_cast<qsizetype>(d ? len : 0));
        free(d);
        return value;
    }
    case PLIST_UID: {
        // Keyed-archive references read as their XML form shows them.
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return QVariantMap{{QStringLiteral("CF$UID"), QVariant::fromValue(static_cast<qint64>(v))}};
    }
    default:
        return {};
    }
}

// Builds a new node tree that the caller must free or hand to a container. Null means failure; for
// a value without a property-list form, the innermost call has set the error and the outer ones
// just pass the null up.
plist_t fromVariant(const QVariant& value, QString* error)
{
    switch (value.metaType().id()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        // Owns the unfinished dictionary: if an entry fails, the return frees it with the items
        // added so far.
        PlistPtr dict(plist_new_dict());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t item = fromVariant(it.value(), error);
            if (!item)
                return nullptr;
            // The dictionary takes over the item, which is why it is held as a plain pointer until
            // here.
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), item);
        }
        return dict.release();
    }
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        QVariantMap map;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        // Goes through a map so that the entries come out sorted by key, not in the changing order
        // of a hash.
        return fromVariant(map, error);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        // A string list becomes a list of variants here, so both types share one loop.
        const QVariantList list = value.toList();
        PlistPtr array(plist_new_array());
        for (const QVariant& v : list) {
            plist_t item = fromVariant(v, error);
            if (!item)
                return nullptr;
            plist_array_append_item(array.get(), item);
        }
        return array.release();
    }
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return plist_new_uint(static_cast<uint64_t>(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData() ? bytes.constData() : "", static_cast<uint64_t>(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid()) {
            setError(error, QStringLiteral("An invalid date has no property-list form"));
            return nullptr;
        }
        const qint64 ms = dt.toMSecsSinceEpoch() - kReferenceDateUnixSecs * 1000;
        // Rounds down, not towards zero, so that the microseconds are never negative. For -1500
        // ms, sec is -2 and usec is (-1500 + 2000) * 1000 = 500000, which toVariant turns back
        // into the same moment.
        const qint64 sec = static_cast<qint64>(std::floor(static_cast<double>(ms) / 1000.0));
        const qint64 usec = (ms - sec * 1000) * 1000;
        // The library takes signed 32-bit seconds, which reach about 68 years to either side of
        // 2001. Without this check the cast below would silently give another date.
        if (sec < std::numeric_limits<int32_t>::min() || sec > std::numeric_limits<int32_t>::max()) {
            setError(error, QStringLiteral("The date %1 is out of the property-list range")
                                .arg(dt.toString(Qt::ISODate)));
            return nullptr;
        }
        return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(usec));
    }
    default:
        setError(error, QStringLiteral("A value of type \"%1\" has no property-list form")
                            .arg(QString::fromLatin1(value.typeName() ? value.typeName() : "invalid")));
        return nullptr;
    }
}

} // namespace

bool PropertyList::fromData(const QByteArray& data, QVariant* value, QString* error)
{
    if (data.isEmpty()) {
        setError(error, QStringLiteral("The property list is empty"));
        return false;
    }
    // The parsers take a 32-bit length; a larger size would be cut by the cast below and only part
    // of the data parsed.
    if (data.size() > std::numeric_limits<uint32_t>::max()) {
        setError(error, QStringLiteral("The property list is too large"));
        return false;
    }
    plist_t root = nullptr;
    const auto length = static_cast<uint32_t>(data.size());
    if (plist_is_binary(data.constData(), length))
        plist_from_bin(data.constData(), length, &root);
    else
        plist_from_xml(data.constData(), length, &root);
    // Takes the tree before the null check, which is harmless because a unique_ptr does not call
    // its deleter on null. From here on each return frees it.
    PlistPtr owner(root);
    if (!root) {
        setError(error, QStringLiteral("The data is not a property list"));
        return false;
    }
    try {
        // Converted even when value is null, so a caller can use the function just to test the
        // data. The target is assigned only after the whole conversion has succeeded.
        QVariant converted = toVariant(root);
        if (value)
            *value = std::move(converted);
    } catch (const std::bad_alloc&) {
        setError(error, QStringLiteral("Not enough memory to read the property list"));
        return false;
    }
    return true;
}

bool PropertyList::toData(const QVariant& value, QByteArray* data, Format format, QString* error)
{
    // Nothing is encoded unless the whole value could be converted; data is untouched in that
    // case.
    PlistPtr root(fromVariant(value, error));
    if (!root)
        return false;
    char* bytes = nullptr;
    uint32_t length = 0;
    // The encoder allocates the buffer, so the bytes are copied out before the matching free
    // function releases it.
    if (format == Format::Binary) {
        plist_to_bin(root.get(), &bytes, &length);
        if (data)
            *data = QByteArray(bytes, static_cast<qsizetype>(length));
        plist_to_bin_free(bytes);
    } else {
        plist_to_xml(root.get(), &bytes, &length);
        if (data)
            *data = QByteArray(bytes, static_cast<qsizetype>(length));
        plist_to_xml_free(bytes);
    }
    if (!bytes || length == 0) {
        setError(error, QStringLiteral("The property list could not be encoded"));
        return false;
    }
    return true;
}

bool PropertyList::readFile(const QString& path, QVariant* value, QString* error)
{
    QByteArray data;
    if (!FileAccess::readRegularFile(path, kMaxFileBytes, &data, error))
        return false;
    // Kept apart from error so that the parser's reason can be set into a message that names the
    // file.
    QString reason;
    if (!fromData(data, value, &reason)) {
        setError(error, QStringLiteral("\"%1\" is not a readable property list: %2").arg(path, reason));
        return false;
    }
    return true;
}

bool PropertyList::readDictionary(const QString& path, QVariantMap* dict, QString* error)
{
    QVariant value;
    if (!readFile(path, &value, error))
        return false;
    // A list, string or number at the top is a valid property list but is refused here. The
    // caller's dict is then left as it was.
    if (value.metaType().id() != QMetaType::QVariantMap) {
        setError(error, QStringLiteral("\"%1\" does not hold a dictionary").arg(path));
        return false;
    }
    if (dict)
        *dict = value.toMap();
    return true;
}

// Goes by the stored type and tries no conversion, so the string "12" is not a number. A boolean
// counts as one; infinities and NaN do not.
bool PropertyList::isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        return std::isfinite(value.toDouble());
    default:
        return false;
    }
}

bool PropertyList::writeFile(const QString& path, const QVariant& value, Format format, QString* error)
{
    // Encoded in full before the path is touched: a value that cannot be converted leaves an
    // existing file as it is.
    QByteArray data;
    if (!toData(value, &data, format, error))
        return false;
    return AtomicFile::write(path, data, error);
}

} // namespace platform
