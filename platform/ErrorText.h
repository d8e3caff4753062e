#pragma once
// How the platform layers report a failure: the system's words for an errno value, and the common
// "set *error when asked, answer false".
#include <QString>

#include <cstring>

namespace platform {

inline QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

inline bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace platform
