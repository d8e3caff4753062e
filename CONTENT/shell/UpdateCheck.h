#pragma once
// "Check for Updates...": the product's web page (the bundle's "JQProductSiteURL") opened through
// the desktop, so the user sees whether a newer version is out. With "check automatically" on, a
// start checks once the chosen interval (daily, weekly, monthly) has passed since the last check.
// The switch, the interval and the time of the last check live in the user defaults. Main thread.
#include <QDateTime>
#include <QString>

#include <functional>

class UpdateCheck {
public:
    // Keys of the user defaults.
    static constexpr const char* kAutomaticUpdateChecks = "AutomaticUpdateChecks";
    static constexpr const char* kUpdateCheckInterval = "UpdateCheckInterval"; // seconds
    static constexpr const char* kLastUpdateCheck = "LastUpdateCheck";
    static constexpr qint64 kDefaultIntervalSecs = 86400;

    // Opens an address; false when nothing could (no handler).
    using Opener = std::function<bool(const QString& url)>;
    // Tells the user the address when nothing opened it.
    using AddressShower = std::function<void(const QString& url)>;
    // Default: the desktop's opener, whose exit status counts (platform::UrlOpener); the address
    // then shows once the opener has failed, on a later turn of the event loop.
    static void setOpener(Opener opener);
    static void setAddressShower(AddressShower shower);

    // Whether the check can be made (the bundle names the page).
    static bool isAvailable();
    // Checks now: opens the page, or shows its address, and records the time. False when the
    // bundle names no page.
    static bool checkNow();
    // The user's choices, as the Preferences show and set them: the switch, and the interval in
    // seconds (daily when none, or none that makes sense, is stored).
    static bool isAutomatic();
    static void setAutomatic(bool on);
    static qint64 interval();
    static void setInterval(qint64 seconds);

    // Whether a start is to check: the switch is on and no check was made within the interval.
    static bool isCheckDue(const QDateTime& now);
    // At start: checks when due; true when it checked.
    static bool checkAtStartIfDue();

    static QDateTime lastCheck();
};
