/*
 * Opens the product's page and decides from stored settings whether a start should do so.
 * checkAtStartIfDue() asks isCheckDue(), which weighs the switch, the last time and the interval,
 * then runs checkNow(), which stores the time the next decision reads. Settings are looked up anew
 * on each call; only the two callbacks stay in memory.
 */
#include "UpdateCheck.h"

#include "IPathUtil.h"
#include "MainWndControllerMenus.h"

#include "platform/Clock.h"
#include "platform/UrlOpener.h"

#include <QSettings>
#include <QUrl>

namespace {

// Empty until setOpener() runs; checkNow() then falls back to the desktop's opener.
UpdateCheck::Opener& opener()
{
    static UpdateCheck::Opener function;
    return function;
}

UpdateCheck::AddressShower& shower()
{
    static UpdateCheck::AddressShower function;
    return function;
}

QSettings defaults() { return QSettings(IPathUtil::defaultsPath(), QSettings::IniFormat); }

} // namespace

void UpdateCheck::setOpener(Opener function) { opener() = std::move(function); }

void UpdateCheck::setAddressShower(AddressShower function) { shower() = std::move(function); }

bool UpdateCheck::isAvailable() { return !MainWndControllerMenus::productSiteUrl().isEmpty(); }

QDateTime UpdateCheck::lastCheck()
{
    return defaults().value(QLatin1String(kLastUpdateCheck)).toDateTime();
}

bool UpdateCheck::checkNow()
{
    const QString url = MainWndControllerMenus::productSiteUrl();
    if (url.isEmpty())
        return false;
    {
        // Stored before the page opens, so an attempt that opens nothing still counts towards the
        // interval.
        QSettings settings = defaults();
        settings.setValue(QLatin1String(kLastUpdateCheck), platform::Clock::current().now().toUTC());
        settings.sync();
    }
    // Holds url by value because the desktop's opener may call this after checkNow() has returned;
    // shower() is looked up only then, so clearing it meanwhile suppresses the notice.
    const auto tell = [url](bool opened) {
        if (!opened && shower())
            shower()(url);
    };
    if (opener())
        tell(opener()(url));
    else
        platform::UrlOpener::open(url, nullptr, tell); // answers later: the command returns at once
    return true;
}

bool UpdateCheck::isAutomatic() { return defaults().value(QLatin1String(kAutomaticUpdateChecks), false).toBool(); }

void UpdateCheck::setAutomatic(bool on) { defaults().setValue(QLatin1String(kAutomaticUpdateChecks), on); }

qint64 UpdateCheck::interval()
{
    bool ok = false;
    const qint64 seconds = defaults().value(QLatin1String(kUpdateCheckInterval), kDefaultIntervalSecs).toLongLong(&ok);
    // Text that is no number, zero and negative values all give 86400.
    return ok && seconds > 0 ? seconds : kDefaultIntervalSecs;
}

void UpdateCheck::setInterval(qint64 seconds) { defaults().setValue(QLatin1String(kUpdateCheckInterval), seconds); }

bool UpdateCheck::isCheckDue(const QDateTime& now)
{
    if (!isAutomatic())
        return false;
    // With an interval of 86400, a check 86399 s ago is not due and one 86400 s ago is.
    const QDateTime last = lastCheck();
    // A last check in the future (the clock was set back) counts as none.
    return !last.isValid() || last > now || last.secsTo(now) >= interval();
}

bool UpdateCheck::checkAtStartIfDue()
{
    if (!isCheckDue(platform::Clock::current().now()))
        return false;
    return checkNow();
}
