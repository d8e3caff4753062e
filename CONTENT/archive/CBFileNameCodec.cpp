/*
 * Converts file names between raw bytes and QString so that bytes which are not valid UTF-8
 * survive the trip. fileNameFromBytes stores each such byte b as the lone surrogate 0xDC00 + b,
 * and fileNameToBytes turns those units back into bytes. Both depend on validSequenceAt never
 * accepting an encoded surrogate.
 */
#include "CBFileNameCodec.h"

namespace {

// Length of the valid UTF-8 sequence at i (no overlong forms, no surrogates, at most U+10FFFF);
// 0 when the byte there starts none.
int validSequenceAt(const QByteArray& bytes, qsizetype i)
{
    const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes.at(k)); };
    const unsigned char b0 = at(i);
    const qsizetype left = bytes.size() - i;
    // The bounds check makes a sequence cut off by the end of the name count as invalid.
    const auto cont = [&](qsizetype k) { return k < bytes.size() && (at(k) & 0xC0) == 0x80; };
    if (b0 < 0x80)
        return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return left >= 2 && cont(i + 1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (left < 3 || !cont(i + 1) || !cont(i + 2))
            return 0;
        const unsigned char b1 = at(i + 1);
        if (b0 == 0xE0 && b1 < 0xA0)
            return 0; // overlong
        if (b0 == 0xED && b1 >= 0xA0)
            return 0; // surrogate
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (left < 4 || !cont(i + 1) || !cont(i + 2) || !cont(i + 3))
            return 0;
        const unsigned char b1 = at(i + 1);
        if (b0 == 0xF0 && b1 < 0x90)
            return 0;
        // F4 90 would begin U+110000, just past the last code point.
        if (b0 == 0xF4 && b1 >= 0x90)
            return 0;
        return 4;
    }
    return 0;
}

} // namespace

QString fileNameFromBytes(const QByteArray& bytes)
{
    QString name;
    name.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        const int length = validSequenceAt(bytes, i);
        if (length == 0) {
            // Only bytes from 0x80 up get here, as ASCII is always valid: 0xFF becomes U+DCFF.
            name.append(QChar(char16_t(0xDC00 + static_cast<unsigned char>(bytes.at(i)))));
            ++i;
            continue;
        }
        name.append(QString::fromUtf8(bytes.constData() + i, length));
        i += length;
    }
    return name;
}

QByteArray fileNameToBytes(const QString& name)
{
    // A unit of U+DC80..U+DCFF stands for a byte unless it ends a surrogate pair (a real character).
    const auto isByteUnit = [&](qsizetype k) {
        // U+1F480 is stored as D83D DC80; the high surrogate before it shows that DC80 is half of
        // a character.
        const char16_t unit = name.at(k).unicode();
        return unit >= 0xDC80 && unit <= 0xDCFF && (k == 0 || !name.at(k - 1).isHighSurrogate());
    };
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype i = 0;
    while (i < name.size()) {
        if (isByteUnit(i)) {
            bytes.append(char(name.at(i).unicode() - 0xDC00));
            ++i;
            continue;
        }
        // The whole run up to the next byte unit is converted at once, which keeps surrogate pairs
        // together for toUtf8.
        qsizetype end = i + 1;
        while (end < name.size() && !isByteUnit(end))
            ++end;
        bytes.append(name.mid(i, end - i).toUtf8());
        i = end;
    }
    return bytes;
}
