/*
 * Forwards each notification under QVAppName(), through one shared object made on first use and
 * then kept.
 */
#include "IMessageUtil.h"

#include "QVLog.h"

#include "platform/DesktopNotifications.h"

IMessageUtil* IMessageUtil::shared()
{
    static IMessageUtil* instance = new IMessageUtil;
    return instance;
}

void IMessageUtil::showLocalNotificationTitleText(const QString& title, const QString& text)
{
    platform::DesktopNotifications::notify(QVAppName(), title, text);
}
