/*
 * Cuts the first token that starts with a digit out of a text, and holds the shared splitter
 * instance.
 */
#include "UTF8Tool.h"

#include <cstring>

UTF8Tool& UTF8Tool::Shared()
{
    static UTF8Tool tool;
    return tool;
}

bool UTF8Tool::GetVersionString(const char* text, char* target, qint64 targetLength)
{
    if (target && targetLength > 0)
        *target = '\0';
    if (!text)
        return false;
    const char* start = text;
    while (*start && !(*start >= '0' && *start <= '9'))
        ++start;
    if (!*start)
        return false;
    if (!target)
        return true;
    const char* stop = start;
    while (*stop && *stop != ' ' && *stop != '\t')
        ++stop;
    const qint64 length = stop - start;
    // The NUL needs a byte too: "10.15.7" takes 8. When it does not fit, target stays the empty
    // string set above.
    if (length + 1 > targetLength)
        return false;
    std::memcpy(target, start, static_cast<size_t>(length));
    target[length] = '\0';
    return true;
}
