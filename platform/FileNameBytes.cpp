#include "FileNameBytes.h"

namespace platform {

QByteArray fileNameBytes(const QString& name)
{
    // Most names hold no byte that is not UTF-8: nothing to look at unit by unit.
    bool plain = true;
    for (const QChar c : name)
        if (c.isLowSurrogate()) {
            plain = false;
            break;
        }
    if (plain && !name.isEmpty())
        return name.toUtf8();
    // A unit of U+DC80..U+DCFF stands for a byte unless it ends a surrogate pair (a real character).
    const auto isByteUnit = [&](qsizetype k) {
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
        qsizetype end = i + 1;
        while (end < name.size() && !isByteUnit(end))
            ++end;
        bytes.append(QStringView(name).mid(i, end - i).toUtf8());
        i = end;
    }
    return bytes;
}

} // namespace platform
