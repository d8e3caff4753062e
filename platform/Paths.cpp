/*
 * Joins two path pieces by looking only at the seam: "a/" and "/b" give "a/b", as do "a" and "b"
 * or "a/" and "b".
 */
#include "Paths.h"

namespace platform {

QString Paths::join(const QString& head, const QString& tail)
{
    if (tail.isEmpty())
        return head;
    if (head.isEmpty())
        return tail;
    const bool headSlash = head.endsWith(QLatin1Char('/'));
    const bool tailSlash = tail.startsWith(QLatin1Char('/'));
    if (headSlash && tailSlash)
        return head + tail.mid(1);
    if (headSlash || tailSlash)
        return head + tail;
    return head + QLatin1Char('/') + tail;
}

} // namespace platform
