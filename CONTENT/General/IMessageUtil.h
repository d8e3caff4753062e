#pragma once
// User notifications: a title and a text shown by the desktop's notification server with the
// default sound. Nothing shows, and nothing fails, when no server runs.
#include <QObject>
#include <QString>

class IMessageUtil : public QObject {
    Q_OBJECT
public:
    static IMessageUtil* shared();

    // Shows one notification at once (queued to the server, not waited for).
    void showLocalNotificationTitleText(const QString& title, const QString& text);

    // Notifications show even while the application is in front.
    bool shouldPresentNotification() const { return true; }

private:
    IMessageUtil() = default;
};
