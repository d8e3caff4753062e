/*
 * Turns localisation keys and printf-style formats into QString. QVStringWithFormat walks the
 * format once, copying plain characters and rebuilding each numeric conversion with a 64-bit
 * integer or double type for QVCFormat, which runs the C library's vsnprintf. Text and character
 * conversions bypass vsnprintf and are padded as QString, so their widths count UTF-16 units
 * rather than bytes. No state is kept between calls.
 */
#include "QVFormat.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstdarg>
#include <cstdio>
#include <vector>

QString QVLocalized(const char* english)
{
    if (!english)
        return {};
    return QCoreApplication::translate(kQVLocalizableContext, english);
}

QString QVLocalized(const QString& english)
{
    // The temporary UTF-8 array lives until the end of this statement, so the pointer stays valid
    // during the lookup.
    return QVLocalized(english.toUtf8().constData());
}

QString QVCFormat(const char* format, ...)
{
    if (!format)
        return {};
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so the second pass for a long result needs its own copy.
    va_copy(again, args);
    char small[256];
    // The count leaves out the terminating zero: 255 bytes still fit in small, while 256 take the
    // branch with a 257-byte buffer.
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    QString text;
    if (needed < 0) {
        text = QString();
    } else if (size_t(needed) < sizeof small) {
        text = QString::fromUtf8(small, needed);
    } else {
        std::vector<char> big(size_t(needed) + 1);
        std::vsnprintf(big.data(), big.size(), format, again);
        text = QString::fromUtf8(big.data(), needed);
    }
    va_end(again);
    return text;
}

namespace {

QString argumentText(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("(null)");
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

// Pads a text to a printf field width.
QString padded(const QString& text, int width, bool leftAlign)
{
    // A text at least as wide as the field is returned whole; the width never cuts.
    if (width <= text.size())
        return text;
    const QString fill(width - text.size(), QLatin1Char(' '));
    return leftAlign ? text + fill : fill + text;
}

} // namespace

QString QVStringWithFormat(const QString& format, const QVariantList& arguments)
{
    QString out;
    out.reserve(format.size() + 16);
    qsizetype next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%')) {
            out.append(c);
            continue;
        }
        qsizetype j = i + 1;
        QString flags;
        // Zeros are taken here as flags, so "%05d" gives the flags "0" and the width "5".
        while (j < n && QStringLiteral("-+ #0").contains(format.at(j)))
            flags.append(format.at(j++));
        QString width;
        while (j < n && format.at(j).isDigit())
            width.append(format.at(j++));
        QString precision;
        bool hasPrecision = false;
        if (j < n && format.at(j) == QLatin1Char('.')) {
            hasPrecision = true;
            ++j;
            while (j < n && format.at(j).isDigit())
                precision.append(format.at(j++));
        }
        // Length letters are dropped because the QVariant knows its own type. The integer cases
        // add the length that fits their cast, so "%ld" runs as "%lld".
        while (j < n && QStringLiteral("hlqLzjt").contains(format.at(j)))
            ++j;
        if (j >= n) { // a lone '%' at the end stays as written
            out.append(format.mid(i));
            break;
        }
        const QChar conv = format.at(j);
        const QByteArray procRequest = QByteArray("%") + flags.toLatin1() + width.toLatin1()
            + (hasPrecision ? QByteArray(".") + precision.toLatin1() : QByteArray());
        const bool leftAlign = flags.contains(QLatin1Char('-'));
        const int fieldWidth = width.toInt();
        auto take = [&]() -> QVariant { return next < arguments.size() ? arguments.at(next++) : QVariant(); };
        auto have = [&]() { return next < arguments.size(); };
        switch (conv.toLatin1()) {
        case '%':
            out.append(QLatin1Char('%'));
            break;
        case '@':
        case 's':
        case 'S': {
            if (!have()) { next++; break; }
            QString text = argumentText(take());
            // A bare "." leaves the precision empty, which toInt reads as 0, so the text becomes
            // empty as in printf.
            if (hasPrecision)
                text = text.left(precision.toInt());
            out.append(padded(text, fieldWidth, leftAlign));
            break;
        }
        case 'c':
        case 'C': {
            if (!have()) { next++; break; }
            const QVariant v = take();
            // A string gives its first character; any other value is taken as a UTF-16 code, so 65
            // gives "A".
            const QString text = (v.typeId() == QMetaType::QString) ? v.toString().left(1)
                                                                     : QString(QChar(char16_t(v.toUInt())));
            out.append(padded(text, fieldWidth, leftAlign));
            break;
        }
        case 'd':
        case 'i':
            if (!have()) { next++; break; }
            // Variadic arguments are not converted to fit the format, so the cast must match
            // "lld": "%05d" with 42 runs as "%05lld" and gives "00042".
            out.append(QVCFormat((procRequest + "lld").constData(), static_cast<long long>(take().toLongLong())));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (!have()) { next++; break; }
            out.append(QVCFormat((procRequest + "ll" + char(conv.toLatin1())).constData(),
                                         static_cast<unsigned long long>(take().toULongLong())));
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            if (!have()) { next++; break; }
            out.append(QVCFormat((procRequest + char(conv.toLatin1())).constData(), take().toDouble()));
            break;
        default: // not a conversion we know: keep the text as written
            // No argument is used up here. In "%*d" the "%*" is copied and the "d" follows as
            // plain text.
            out.append(format.mid(i, j - i + 1));
            break;
        }
        i = j;
    }
    return out;
}
