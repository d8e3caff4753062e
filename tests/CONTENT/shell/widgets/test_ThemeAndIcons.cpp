// Colours by target in light and dark appearance, and the icon packs by index, phase and appearance.
#include "IColorUtil.h"
#include "IIconUtil.h"
#include "ImageUtil.h"

#include "WidgetTestSupport.h"

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

namespace {

// Changes the palette of the whole application, so the one found at the start is kept and put back
// after each test.
class Appearance : public ::testing::Test {
protected:
    void SetUp() override
    {
        widgettest::useBuildBundle();
        saved = QApplication::palette();
    }
    void TearDown() override
    {
        // The palette goes back first: themeChanged reads the mode anew, and in the other order
        // the next test would start with the mode of this one.
        QApplication::setPalette(saved);
        IColorUtil::themeChanged();
    }
    // Changes the window colour only, to a grey of 40 or 239. The colour mode does not follow
    // until the caller also calls themeChanged.
    static void useDarkDesktop(bool dark)
    {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, dark ? QColor(40, 40, 40) : QColor(239, 239, 239));
        QApplication::setPalette(palette);
    }
    QPalette saved;
};

TEST_F(Appearance, TargetsFollowTheDesktopAfterThemeChanged)
{
    useDarkDesktop(true);
    IColorUtil::themeChanged();
    // Mode 2 is dark and mode 1 is light.
    EXPECT_EQ(IColorUtil::currentColorMode(), 2);
    EXPECT_EQ(IColorUtil::colorForTarget(13), QColor::fromRgbF(0.7f, 0.7f, 0.7f));
    // A target may have a colour in one mode only: 9 has none in dark but has one in light.
    // Callers must expect an invalid QColor.
    EXPECT_FALSE(IColorUtil::colorForTarget(9).isValid());
    useDarkDesktop(false);
    // The mode is kept until the appearance change is announced.
    EXPECT_EQ(IColorUtil::currentColorMode(), 2);
    IColorUtil::themeChanged();
    EXPECT_EQ(IColorUtil::currentColorMode(), 1);
    EXPECT_EQ(IColorUtil::colorForTarget(13), QColor::fromRgbF(0.3f, 0.3f, 0.3f));
    EXPECT_TRUE(IColorUtil::colorForTarget(9).isValid());
    EXPECT_FALSE(IColorUtil::colorForTarget(17).isValid());
}

// Asks for each mode by number, so the result does not depend on the desktop palette.
TEST_F(Appearance, TargetTable)
{
    const struct {
        int target;
        QColor light, dark;
    } cases[] = {
        {0, QColor::fromRgbF(0.95f, 0.95f, 0.95f), QColor::fromRgbF(0.12f, 0.13f, 0.13f)},
        {1, QColor::fromRgbF(0.93f, 0.93f, 0.93f), QColor::fromRgbF(0.2f, 0.2f, 0.2f)},
        {11, QColor::fromRgbF(0, 0.5f, 1), QColor::fromRgbF(0, 0.5f, 1)},
        {14, QColor::fromRgbF(0.75f, 0.75f, 0.75f), QColor::fromRgbF(0.3f, 0.3f, 0.3f)},
        {15, QColor::fromRgbF(0.14f, 0.14f, 0.14f), QColor::fromRgbF(0.85f, 0.85f, 0.85f)},
        {16, QColor::fromRgbF(0.85f, 0.85f, 0.85f), QColor::fromRgbF(1, 1, 1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IColorUtil::colorForTargetInMode(c.target, 1), c.light) << c.target;
        EXPECT_EQ(IColorUtil::colorForTargetInMode(c.target, 2), c.dark) << c.target;
        EXPECT_EQ(IColorUtil::colorForTargetInMode(c.target, 0), c.dark) << "any mode but 1 is dark";
    }
    // Targets 6 and 10 share the colour of 15, each checked in one mode: 6 in light, 10 in dark.
    EXPECT_EQ(IColorUtil::colorForTargetInMode(6, 1), IColorUtil::colorForTargetInMode(15, 1));
    EXPECT_EQ(IColorUtil::colorForTargetInMode(10, 2), IColorUtil::colorForTargetInMode(15, 2));
}

TEST_F(Appearance, IconPacksByIndexPhaseAndAppearance)
{
    IIconUtil* icons = IIconUtil::shared();
    // The picture a name gives, as pixels (the look-up cache may have been renewed since the table
    // was loaded).
    const auto key = [](const char* name) {
        const QIcon image = imageNamed(QLatin1String(name));
        return image.pixmap(imageOwnSize(image)).toImage();
    };
    const auto pixels = [](const QIcon& image) { return image.pixmap(imageOwnSize(image)).toImage(); };
    useDarkDesktop(false);
    IColorUtil::themeChanged();
    // The first argument is the pack, the second the phase. For pack 5 the appearance swaps
    // pictures: "plus_n" is phase 0 in light but phase 2 in dark.
    EXPECT_EQ(pixels(icons->icon(5, 0)), key("plus_n"));
    EXPECT_EQ(pixels(icons->icon(4, 1)), key("stop-progr_button"));
    EXPECT_EQ(pixels(icons->icon(21, 2)), key("proc_dis_C"));
    EXPECT_TRUE(icons->icon(13, 1).isNull()) << "the target pack has only phase 0";
    // A pack or phase without a picture gives a null icon, so callers need not check the range
    // beforehand.
    EXPECT_TRUE(icons->icon(25, 0).isNull());
    EXPECT_TRUE(icons->icon(26, 0).isNull());
    EXPECT_TRUE(icons->icon(0, 3).isNull());
    useDarkDesktop(true);
    IColorUtil::themeChanged();
    EXPECT_EQ(pixels(icons->icon(5, 0)), key("plus_dis"));
    EXPECT_EQ(pixels(icons->icon(5, 2)), key("plus_n"));
    EXPECT_EQ(pixels(icons->icon(0, 1)), key("backup_active_drk"));
    EXPECT_EQ(pixels(icons->icon(20, 1)), key("proc_full_L"));
    // The count has to be raised or lowered whenever a name is added to the list or taken out.
    EXPECT_EQ(IIconUtil::imageNames().size(), 75);
}

} // namespace
