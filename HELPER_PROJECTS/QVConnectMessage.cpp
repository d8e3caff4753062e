/*
 * Builds, reads and sends JSON messages, each held as a cJSON tree with a single owner: copying
 * duplicates the tree, moving takes it over and the destructor frees it. The setters turn a value
 * into a new node and hand it to replaceItem, while the getters find a node through item and
 * convert it, falling back when it is absent or of another type. A received text passes through
 * parseObject and can then be judged by the acceptance checks; an outgoing message is printed by
 * string and posted by send. The program type written into new messages is one atomic value shared
 * by the whole process.
 */
#include "QVConnectMessage.h"

#include <cjson/cJSON.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// A message takes this value at the moment its sender data is built, so a later change doesn't
// reach messages that already exist.
std::atomic<qint64> g_senderProgramType{cptMainApplication};

// A JSON number that reads back as exactly the same double. The library prints 15 digits whenever
// they come within rounding of the value, which can move a stamp by one unit in the last place; for
// such values the shortest text that reads back exactly is handed to the library as the number.
cJSON* exactNumber(double value)
{
    // JSON has no form for NaN or infinity. The null written instead isn't a number item, so
    // floatForKeyDefault answers with its default for it.
    if (!std::isfinite(value))
        return cJSON_CreateNull();
    if (value == std::trunc(value) && std::fabs(value) <= double(std::numeric_limits<int>::max()))
        return cJSON_CreateNumber(value);
    char text[64];
    // to_chars writes no terminating NUL, so one byte of the buffer is held back for it.
    const auto [end, ec] = std::to_chars(text, text + sizeof(text) - 1, value);
    if (ec != std::errc())
        return cJSON_CreateNumber(value);
    *end = '\0';
    // The item has cJSON's raw type and is printed as it stands; it becomes a number item when the
    // receiver parses the text.
    return cJSON_CreateRaw(text);
}

// Beyond the int range the digits are written out as raw text, because a double can't hold every
// 64-bit integer: 9007199254740993 would turn into 9007199254740992.
cJSON* exactInteger(qint64 value)
{
    if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
        return cJSON_CreateNumber(double(value));
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof(text) - 1, value);
    if (ec != std::errc())
        return cJSON_CreateNumber(double(value));
    *end = '\0';
    return cJSON_CreateRaw(text);
}

// A number item as an integer; saturated at the 64-bit limits.
qint64 integerOf(const cJSON* item)
{
    const double d = item->valuedouble;
    if (!std::isfinite(d))
        return 0;
    // Casting a double outside the 64-bit range is undefined, so both limits are tested before the
    // cast. The constant is 2^63 as a double, one more than the largest qint64, which is why
    // equality must saturate too.
    if (d >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (d <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(d));
}

// Returns a new node that the caller owns, or null for a type without a case here, such as a map.
// replaceItem ignores that null, and the list case leaves the element out, so an array can come
// out shorter than its list.
cJSON* toJson(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return cJSON_CreateBool(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return exactInteger(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return exactNumber(value.toDouble());
    case QMetaType::QString:
        return cJSON_CreateString(value.toString().toUtf8().constData());
    case QMetaType::QStringList: {
        cJSON* array = cJSON_CreateArray();
        for (const QString& s : value.toStringList())
            cJSON_AddItemToArray(array, cJSON_CreateString(s.toUtf8().constData()));
        return array;
    }
    case QMetaType::QVariantList: {
        cJSON* array = cJSON_CreateArray();
        for (const QVariant& v : value.toList()) {
            if (cJSON* element = toJson(v))
                cJSON_AddItemToArray(array, element);
        }
        return array;
    }
    default:
        return nullptr;
    }
}

QVariant fromJson(const cJSON* item)
{
    if (cJSON_IsBool(item))
        return QVariant(bool(cJSON_IsTrue(item)));
    if (cJSON_IsNumber(item)) {
        const double d = item->valuedouble;
        // Below 2^53 a whole double is exact, so 5.0 comes back as the integer 5, while 2.5 and
        // larger magnitudes stay doubles.
        if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0)
            return QVariant(qint64(d));
        return QVariant(d);
    }
    if (cJSON_IsString(item))
        return QVariant(QString::fromUtf8(item->valuestring));
    if (cJSON_IsArray(item)) {
        QVariantList list;
        const cJSON* element = nullptr;
        // A JSON null becomes an invalid variant and keeps its place, so the positions of the
        // other elements don't shift.
        cJSON_ArrayForEach(element, item)
            list.append(fromJson(element));
        return list;
    }
    if (cJSON_IsObject(item)) {
        QVariantMap map;
        const cJSON* element = nullptr;
        cJSON_ArrayForEach(element, item)
            map.insert(QString::fromUtf8(element->string), fromJson(element));
        return map;
    }
    return {};
}

// The caller owns the returned object until it is attached to a message.
cJSON* senderData()
{
    cJSON* data = cJSON_CreateObject();
    cJSON_AddItemToObject(data, cnsConnectProgramType, exactInteger(g_senderProgramType.load()));
    cJSON_AddItemToObject(data, cnsConnectPromotionType, exactInteger(kQVConnectPromotionType));
    cJSON_AddItemToObject(data, cnsConnectProtocolVersion, exactInteger(kQVConnectProtocolVersion));
    return data;
}

cJSON* parseObject(const QString& text)
{
    // The test is on the very first character, so a text with leading white space is refused
    // although the JSON library would skip it.
    if (!text.startsWith(QLatin1Char('{')))
        return nullptr;
    const QByteArray utf8 = text.toUtf8();
    // Nothing may follow the object; the length covers the terminating NUL, which the library checks.
    if (utf8.contains('\0'))
        return nullptr;
    cJSON* root = cJSON_ParseWithLengthOpts(utf8.constData(), size_t(utf8.size()) + 1, nullptr, true);
    if (!root)
        return nullptr;
    if (!cJSON_IsObject(root)) {
        cJSON_Delete(root);
        return nullptr;
    }
    return root;
}

} // namespace

QVConnectMessage::QVConnectMessage() = default;

QVConnectMessage::QVConnectMessage(const QString& text)
    : m_content(parseObject(text))
{
}

QVConnectMessage::QVConnectMessage(const QVConnectMessage& other)
    : m_content(other.m_content ? cJSON_Duplicate(other.m_content, true) : nullptr)
{
}

QVConnectMessage& QVConnectMessage::operator=(const QVConnectMessage& other)
{
    if (this != &other) {
        // The copy is made before the old tree is freed, and the test above keeps self-assignment
        // from freeing the tree it is about to use.
        cJSON* copy = other.m_content ? cJSON_Duplicate(other.m_content, true) : nullptr;
        cJSON_Delete(m_content);
        m_content = copy;
    }
    return *this;
}

QVConnectMessage::QVConnectMessage(QVConnectMessage&& other) noexcept
    : m_content(other.m_content)
{
    other.m_content = nullptr;
}

QVConnectMessage& QVConnectMessage::operator=(QVConnectMessage&& other) noexcept
{
    if (this != &other) {
        // The old tree is freed first, then the other's pointer is taken and cleared, so that only
        // one destructor frees the tree.
        cJSON_Delete(m_content);
        m_content = other.m_content;
        other.m_content = nullptr;
    }
    return *this;
}

QVConnectMessage::~QVConnectMessage() { cJSON_Delete(m_content); }

QVConnectMessage QVConnectMessage::messageWithSender()
{
    QVConnectMessage message;
    message.m_content = cJSON_CreateObject();
    cJSON_AddItemToObject(message.m_content, cnsConnectSenderData, senderData());
    return message;
}

QVConnectMessage QVConnectMessage::messageWithSenderAndType(qint64 type)
{
    QVConnectMessage message = messageWithSender();
    message.setType(type);
    return message;
}

QVConnectMessage QVConnectMessage::messageWithSenderAndTypeString(qint64 type, const QString& text)
{
    QVConnectMessage message(text);
    if (!message.m_content)
        return message;
    message.setType(type);
    message.replaceItem(QLatin1String(cnsConnectSenderData), senderData());
    return message;
}

void QVConnectMessage::setSenderProgramType(qint64 programType) { g_senderProgramType.store(programType); }

qint64 QVConnectMessage::senderProgramTypeSetting() { return g_senderProgramType.load(); }

// The pointer is borrowed from the tree and is valid only until that key is replaced or the
// message goes. Null is a usable answer: cJSON's type tests return false for it, so the getters
// need no check of their own.
cJSON* QVConnectMessage::item(const QString& key) const
{
    if (!m_content || key.isEmpty())
        return nullptr;
    return cJSON_GetObjectItemCaseSensitive(m_content, key.toUtf8().constData());
}

// Takes ownership of the value on each path: it ends up in the tree or is freed here. A null value
// leaves the stored one as it is.
void QVConnectMessage::replaceItem(const QString& key, cJSON* value)
{
    if (!value)
        return;
    if (!m_content || key.isEmpty()) {
        cJSON_Delete(value);
        return;
    }
    const QByteArray k = key.toUtf8();
    // Adding doesn't look for an existing key. Without this test a second set would leave two
    // entries of the same name, and lookups would keep finding the older one.
    if (cJSON_GetObjectItemCaseSensitive(m_content, k.constData()))
        cJSON_ReplaceItemInObjectCaseSensitive(m_content, k.constData(), value);
    else
        cJSON_AddItemToObject(m_content, k.constData(), value);
}

void QVConnectMessage::setType(qint64 type)
{
    if (m_content)
        replaceItem(QLatin1String(cnsConnectType), exactInteger(type));
}

qint64 QVConnectMessage::type() const { return intForKeyDefault(QLatin1String(cnsConnectType), 0); }

// Answers 0 when the sender data, the key or a numeric value is missing.
qint64 QVConnectMessage::senderProgramType() const
{
    const cJSON* data = item(QLatin1String(cnsConnectSenderData));
    const cJSON* value = data ? cJSON_GetObjectItemCaseSensitive(data, cnsConnectProgramType) : nullptr;
    return cJSON_IsNumber(value) ? integerOf(value) : 0;
}

qint64 QVConnectMessage::senderPromotionType() const
{
    const cJSON* data = item(QLatin1String(cnsConnectSenderData));
    const cJSON* value = data ? cJSON_GetObjectItemCaseSensitive(data, cnsConnectPromotionType) : nullptr;
    return cJSON_IsNumber(value) ? integerOf(value) : 0;
}

// Data requests and active data are listed for both directions, so the type alone doesn't tell who
// sent a message; the acceptance checks also compare the program type.
bool QVConnectMessage::isTypeFromLauncher(qint64 type)
{
    return type == cmtBuildReply || type == cmtDataRequest || type == cmtActiveData || type == cmtStartParams;
}

bool QVConnectMessage::isTypeFromMainApplication(qint64 type)
{
    return type == cmtBuildRequest || type == cmtDataRequest || type == cmtActiveData || type == cmtLaunchData
        || type == cmtStartParamsRequest;
}

bool QVConnectMessage::isAcceptedByMainApplication() const
{
    // A main application that hears its own message on the bus refuses it here, even for a type
    // that goes both ways, because the program type is its own.
    return m_content && senderProgramType() == cptLauncher && senderPromotionType() == kQVConnectPromotionType
        && isTypeFromLauncher(type());
}

bool QVConnectMessage::isAcceptedByLauncher() const
{
    return m_content && senderProgramType() == cptMainApplication
        && senderPromotionType() == kQVConnectPromotionType && isTypeFromMainApplication(type());
}

void QVConnectMessage::setIntForKey(qint64 value, const QString& key)
{
    if (m_content && !key.isEmpty())
        replaceItem(key, exactInteger(value));
}

void QVConnectMessage::setFloatForKey(double value, const QString& key)
{
    if (m_content && !key.isEmpty())
        replaceItem(key, exactNumber(value));
}

void QVConnectMessage::setStringForKey(const QString& value, const QString& key)
{
    // A null text is skipped and the old value stays, but an empty text that isn't null is stored
    // as "".
    if (m_content && !key.isEmpty() && !value.isNull())
        replaceItem(key, cJSON_CreateString(value.toUtf8().constData()));
}

void QVConnectMessage::setArrayForKey(const QVariantList& value, const QString& key)
{
    if (m_content && !key.isEmpty())
        replaceItem(key, toJson(QVariant(value)));
}

void QVConnectMessage::setDateForKey(const QDateTime& date, const QString& key)
{
    if (!m_content || key.isEmpty() || !date.isValid() || date.toMSecsSinceEpoch() == 0)
        return;
    setStringForKey(textFromDate(date), key);
}

qint64 QVConnectMessage::intForKeyDefault(const QString& key, qint64 defaultValue) const
{
    const cJSON* value = item(key);
    return cJSON_IsNumber(value) ? integerOf(value) : defaultValue;
}

double QVConnectMessage::floatForKeyDefault(const QString& key, double defaultValue) const
{
    const cJSON* value = item(key);
    return cJSON_IsNumber(value) ? value->valuedouble : defaultValue;
}

QString QVConnectMessage::stringForKeyDefault(const QString& key, const QString& defaultValue) const
{
    // item gives null both for a message without content and for an absent key, so the first case
    // is separated here: it gets the default, the second a null text.
    if (!m_content || key.isEmpty())
        return defaultValue;
    const cJSON* value = item(key);
    return cJSON_IsString(value) ? QString::fromUtf8(value->valuestring) : QString();
}

QVariant QVConnectMessage::arrayForKey(const QString& key) const
{
    const cJSON* value = item(key);
    return cJSON_IsArray(value) ? fromJson(value) : QVariant();
}

QDateTime QVConnectMessage::dateForKeyDefault(const QString& key, const QDateTime& defaultValue) const
{
    if (!m_content || key.isEmpty())
        return defaultValue;
    const cJSON* value = item(key);
    return cJSON_IsString(value) ? dateFromText(QString::fromUtf8(value->valuestring)) : QDateTime();
}

void QVConnectMessage::setAgentState(const QVAgentState& state)
{
    if (!m_content)
        return;
    // Writes the same keys as QVAgentState::toDictionary, but node by node, since toJson has no
    // case for a map. exactNumber keeps the stamp bit for bit, which matters because
    // adoptIfNotOlder compares stamps as doubles.
    cJSON* object = cJSON_CreateObject();
    cJSON_AddItemToObject(object, cnsAgentStateState, exactInteger(state.getInt()));
    cJSON_AddItemToObject(object, cnsAgentStateModifyInterval, exactNumber(state.modifyInterval()));
    if (state.scheduleResumeDate().isValid())
        cJSON_AddItemToObject(object, cnsAgentStateScheduleResumeDate,
                              cJSON_CreateString(
                                  QVAgentState::dateDescription(state.scheduleResumeDate()).toUtf8().constData()));
    replaceItem(QLatin1String(cnsConnectAgentState), object);
}

bool QVConnectMessage::getAgentStateTo(QVAgentState* state) const
{
    if (!state)
        return false;
    const cJSON* object = item(QLatin1String(cnsConnectAgentState));
    if (!cJSON_IsObject(object))
        return false;
    return state->setFromDictionary(fromJson(object).toMap());
}

QString QVConnectMessage::string() const
{
    if (!m_content)
        return {};
    char* printed = cJSON_PrintUnformatted(m_content);
    if (!printed)
        return {};
    const QString text = QString::fromUtf8(printed);
    // The buffer comes from the library's allocator, so it must go back through cJSON_free, and
    // only after the text has been copied out of it.
    cJSON_free(printed);
    return text;
}

bool QVConnectMessage::send() const
{
    // A missing "Type" reads as 0, so a message made by messageWithSender needs setType before it
    // can be sent.
    if (!m_content || type() == cmtUndefined)
        return false;
    const QString text = string();
    if (text.isEmpty())
        return false;
    return LauncherConnect::post(text);
}
