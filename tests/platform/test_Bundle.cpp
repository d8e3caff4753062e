/*
 * Checks bundle lookup against a built bundle on disk: its info dictionary, its executable, its
 * tools and the launcher app nested in its login items folder. The second test changes the
 * process-wide main bundle path, so it clears that path first and again at the end, which keeps
 * its setting from reaching other tests in the same process.
 */
#include "platform/Bundle.h"

#include "TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using platform::Bundle;

TEST(Bundle, TheBuiltBundleHasItsLayoutAndInfoKeys)
{
    const Bundle bundle(testsupport::bundlePath());
    ASSERT_TRUE(bundle.isValid());
    EXPECT_EQ(bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString(),
              QStringLiteral("Mellorin Vessora"));
    EXPECT_EQ(bundle.bundleIdentifier(), QStringLiteral("com.mellorin.MellorinVessora"));
    EXPECT_EQ(bundle.objectForInfoDictionaryKey(QStringLiteral("QVSystemVersionCode")).toLongLong(), 140000);
    EXPECT_FALSE(bundle.objectForInfoDictionaryKey(QStringLiteral("g_TmpNotClear")).toBool());
    EXPECT_TRUE(bundle.executablePath().endsWith(QStringLiteral("Contents/MacOS/Mellorin Vessora")));

    // The run tools are the system's rsync and GNU tar.
    for (const char* tool : {"rsync3", "gnutar"}) {
        const QString path = bundle.pathForResource(QString::fromLatin1(tool));
        // Stops here on an empty path, since the check on the next line would say nothing about
        // the tool.
        ASSERT_FALSE(path.isEmpty()) << tool;
        EXPECT_TRUE(QFileInfo(path).isExecutable()) << tool;
    }
    EXPECT_TRUE(bundle.pathForResource(QStringLiteral("no-such-resource")).isEmpty());

    const Bundle launcher(bundle.loginItemsPath() + QStringLiteral("/MVRLauncher.app"));
    EXPECT_TRUE(launcher.isValid());
    EXPECT_EQ(launcher.bundleIdentifier(), QStringLiteral("com.mellorin.MVRLauncher"));
}

TEST(Bundle, MainBundleCanBeSetAndIsEmptyOutsideABundle)
{
    Bundle::setMainBundlePath(QString());
    // The environment variable goes as well as the path set from code, so neither can point main()
    // at a bundle.
    qunsetenv("MV_BUNDLE_PATH");
    // Test executables do not sit in a bundle.
    EXPECT_FALSE(Bundle::main().isValid());
    EXPECT_TRUE(Bundle::main().infoDictionary().isEmpty());

    Bundle::setMainBundlePath(testsupport::bundlePath());
    EXPECT_TRUE(Bundle::main().isValid());
    EXPECT_EQ(Bundle::main().objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString(),
              QStringLiteral("Mellorin Vessora"));
    Bundle::setMainBundlePath(QString());
}
