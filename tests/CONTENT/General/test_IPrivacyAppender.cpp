/*
 * Checks that the privacy prompt is reported as unavailable, and that asking for it answers true
 * without opening a window or touching the preferences file. Three starting states run in turn,
 * each from a freshly deleted file, and the file's presence and bytes are compared before and
 * after.
 */
#include "IPrivacyAppender.h"

#include "ICommon.h"
#include "TestSupport.h"
#include "WorkspaceFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>

class PrivacyPrompt : public WorkspaceFixture {};

TEST_F(PrivacyPrompt, NeverNeededNeverShownPreferenceUntouched)
{
    EXPECT_FALSE(IPrivacyAppender::isFullDiskAccessPromptAvailable());
    const struct {
        const char* what;
        std::optional<bool> preference;
    } cases[] = {{"preference absent", std::nullopt}, {"shown before", true}, {"not again", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(prefsFile());
        if (c.preference) {
            ASSERT_TRUE(QDir().mkpath(workspace()));
            ASSERT_TRUE(ICommon::saveMainPrefBoolValueForKey(*c.preference, QString::fromUtf8(cnsAddToSecurityDialogShow)));
        }
        const QByteArray before = testsupport::readFile(prefsFile());
        for (int startAction = 0; startAction < 2; ++startAction)
            EXPECT_TRUE(IPrivacyAppender::appendQVToPrivacyByUser());
        // Presence is checked apart from the bytes because an absent file and an empty one could
        // read alike.
        EXPECT_EQ(QFileInfo::exists(prefsFile()), c.preference.has_value());
        EXPECT_EQ(testsupport::readFile(prefsFile()), before);
        for (QWindow* w : QGuiApplication::topLevelWindows())
            EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
    }
}
