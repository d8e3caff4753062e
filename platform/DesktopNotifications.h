#pragma once
// User notifications through org.freedesktop.Notifications on the session bus.
#include <QString>

namespace platform {

class DesktopNotifications {
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";

    // Queues one notification (summary, body) with the default sound, without waiting for an answer.
    // False when there is no session bus; a missing notification server is not an error: nothing shows.
    // The body is markup-escaped, so a text is always shown as written.
    static bool notify(const QString& appName, const QString& summary, const QString& body);

    // The body as plain text inside the servers' small markup language.
    static QString escapeMarkup(const QString& text);
};

} // namespace platform
