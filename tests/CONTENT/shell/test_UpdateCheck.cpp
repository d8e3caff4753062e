// "Check for Updates...": the menu item opens the product's page of the bundle (or shows its address
// when nothing opens it), and with "check automatically" on a start checks only once the chosen
// interval has passed since the last check.
#include "UpdateCheck.h"

#include "IPathUtil.h"
#include "MainWndControllerMenus.h"

#include "platform/Clock.h"
#include "platform/UrlOpener.h"

#include "../General/WorkspaceFixture.h"
#include "NoDesktopHandlers.h"

#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kSite = QStringLiteral("https://example.org/vessora/");

class UpdateCheckTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        makeBundle({{QStringLiteral("JQProductSiteURL"), kSite}});
        platform::Clock::setCurrent(&clock);
        UpdateCheck::setOpener([this](const QString& url) {
            opened << url;
            return handler;
        });
        UpdateCheck::setAddressShower([this](const QString& url) { shown << url; });
    }
    void TearDown() override
    {
        UpdateCheck::setOpener(nullptr);
        UpdateCheck::setAddressShower(nullptr);
        platform::Clock::setCurrent(nullptr);
        WorkspaceFixture::TearDown();
    }
    void setDefaults(const QVariantMap& values)
    {
        QSettings settings(IPathUtil::defaultsPath(), QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }

    platform::ManualClock clock{QDateTime(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC)};
    QStringList opened;
    QStringList shown;
    bool handler = true;
};

} // namespace

TEST_F(UpdateCheckTest, CheckingOpensTheProductPageOrShowsItsAddressAndRecordsTheTime)
{
    ASSERT_TRUE(UpdateCheck::isAvailable());
    ASSERT_TRUE(UpdateCheck::checkNow());
    EXPECT_EQ(opened, QStringList{kSite});
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(UpdateCheck::lastCheck(), clock.now());

    // No program opens web pages: the user is told the address.
    handler = false;
    clock.advanceSecs(60);
    ASSERT_TRUE(UpdateCheck::checkNow());
    EXPECT_EQ(shown, QStringList{kSite});
    EXPECT_EQ(UpdateCheck::lastCheck(), clock.now());

    // A bundle that names no page has no check.
    makeBundle({});
    EXPECT_FALSE(UpdateCheck::isAvailable());
    EXPECT_FALSE(UpdateCheck::checkNow());
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(UpdateCheckTest, AStartChecksOnlyOnceTheIntervalHasPassed)
{
    const QDateTime now = clock.now();
    const struct {
        const char* name;
        bool on;
        qint64 interval;
        QDateTime last;
        bool due;
    } cases[] = {
        {"switched off", false, 86400, {}, false},
        {"never checked", true, 86400, {}, true},
        {"daily, checked an hour ago", true, 86400, now.addSecs(-3600), false},
        {"daily, checked a day ago", true, 86400, now.addSecs(-86400), true},
        {"weekly, checked three days ago", true, 604800, now.addDays(-3), false},
        {"weekly, checked eight days ago", true, 604800, now.addDays(-8), true},
        {"monthly, checked twenty days ago", true, 2592000, now.addDays(-20), false},
        {"monthly, checked thirty-one days ago", true, 2592000, now.addDays(-31), true},
        {"a last check ahead of the clock", true, 86400, now.addDays(2), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setDefaults({{QLatin1String(UpdateCheck::kAutomaticUpdateChecks), c.on},
                     {QLatin1String(UpdateCheck::kUpdateCheckInterval), c.interval},
                     {QLatin1String(UpdateCheck::kLastUpdateCheck), c.last.isValid() ? QVariant(c.last) : QVariant()}});
        opened.clear();
        EXPECT_EQ(UpdateCheck::isCheckDue(now), c.due);
        EXPECT_EQ(UpdateCheck::checkAtStartIfDue(), c.due);
        EXPECT_EQ(opened.size(), c.due ? 1 : 0);
        // Once checked, the next start within the interval does not check again.
        if (c.due) {
            EXPECT_FALSE(UpdateCheck::checkAtStartIfDue());
        }
    }
}

TEST_F(UpdateCheckTest, TheMenuItemShowsOnlyWhileTheCheckIsServed)
{
    MainWndControllerMenus menus;
    EXPECT_FALSE(menus.canPerform(QStringLiteral("onlineUpdate:")));
    menus.setHubCommand(QStringLiteral("onlineUpdate:"), [](QObject*) { UpdateCheck::checkNow(); });
    EXPECT_TRUE(menus.canPerform(QStringLiteral("onlineUpdate:")));
    menus.performAction(QStringLiteral("onlineUpdate:"), nullptr);
    EXPECT_EQ(opened, QStringList{kSite});
}

// With the desktop's own opener: one that fails (no browser: Debian's exits 3) leaves the address to
// be shown, one that takes the page does not.
TEST_F(UpdateCheckTest, TheDesktopOpenersExitStatusDecidesWhetherTheAddressShows)
{
    UpdateCheck::setOpener(nullptr);
    for (const int exitStatus : {3, 0}) {
        SCOPED_TRACE(exitStatus);
        shown.clear();
        testsupport::ScopedStandInOpener opener(exitStatus);
        ASSERT_TRUE(opener.isMade());
        ASSERT_TRUE(UpdateCheck::checkNow());
        // Its answer comes on the event loop.
        ASSERT_TRUE(QTest::qWaitFor([] { return platform::UrlOpener::pendingCount() == 0; }, 20000));
        EXPECT_EQ(opener.opened(), QStringList{kSite});
        EXPECT_EQ(shown, exitStatus == 0 ? QStringList() : QStringList{kSite});
    }
}
