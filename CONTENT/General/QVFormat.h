#pragma once
// Texts made from the product's format strings. The message tables and log lines keep their formats
// in the printf form with "%@" for an object (any text), so they stay the localisation keys they are.
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <type_traits>

// The translation context of every text keyed by its English form.
inline constexpr const char* kQVLocalizableContext = "Localizable";

// The localised form of an English text (the key); the text itself when no translation is loaded.
QString QVLocalized(const char* english);
QString QVLocalized(const QString& english);

// Fills a format: %@ and %s take any value as text, %d %i %ld %lld %u %lu %x %c %f %.2lf ... take
// numbers as printf does, %% is a percent sign. Flags, width and precision are honoured. A conversion
// without a matching argument gives nothing; arguments are used in order and never re-read as formats.
QString QVStringWithFormat(const QString& format, const QVariantList& arguments);

// printf itself (C rounding and forms), as text.
QString QVCFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One argument in the form QVStringWithFormat expects (C strings are UTF-8).
template <typename T>
QVariant qvFormatArg(const T& value)
{
    using D = std::decay_t<T>;
    if constexpr (std::is_array_v<T>)
        return QVariant(QString::fromUtf8(value));
    else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>)
        return value ? QVariant(QString::fromUtf8(value)) : QVariant();
    else if constexpr (std::is_same_v<D, bool>)
        return QVariant(qint64(value ? 1 : 0));
    else if constexpr (std::is_enum_v<D>)
        return QVariant(qint64(value));
    else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>)
        return QVariant(qint64(value));
    else if constexpr (std::is_integral_v<D>)
        return QVariant(quint64(value));
    else if constexpr (std::is_floating_point_v<D>)
        return QVariant(double(value));
    else if constexpr (std::is_same_v<D, QVariant>)
        return value;
    else
        return QVariant::fromValue(value);
}

template <typename... Args>
QString QVFormat(const QString& format, const Args&... arguments)
{
    return QVStringWithFormat(format, QVariantList{qvFormatArg(arguments)...});
}
