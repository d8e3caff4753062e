/*
 * Exercises the drawing and image helpers on small in-memory images whose pixels can be read back.
 * The focus calls work as a pair around a shared depth count: lockFocus hands out a painter on the
 * given image, and unlockFocus, which takes no argument, ends the painter opened last. Each focus
 * test therefore brings the count back to zero before the next one runs. The remaining tests turn
 * icons into bitmaps, bring colours into plain RGB, and look up icons by name, where a registered
 * icon hides a bundle resource of the same name.
 */
#include "ImageUtil.h"

#include "WorkspaceFixture.h"

#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

TEST(ImageUtil, LockFocusNeedsAnImageWithPixels)
{
    // A default QImage has no data at all, while the second image has a height of 5 but no width.
    // Both are refused like a null pointer.
    QImage empty;
    QImage zeroWide(0, 5, QImage::Format_ARGB32);
    const struct {
        const char* what;
        QImage* image;
    } cases[] = {{"no image", nullptr}, {"null image", &empty}, {"zero width", &zeroWide}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A refused lock must not count as a level. If it did, the next unlockFocus would be spent
        // on it instead of on a real painter.
        EXPECT_EQ(lockFocus(c.image), nullptr);
        EXPECT_EQ(lockFocusDepth(), 0);
    }
    unlockFocus(); // nothing to end
    EXPECT_EQ(lockFocusDepth(), 0);
}

TEST(ImageUtil, DrawingGoesIntoTheImagesBitmap)
{
    const struct {
        const char* what;
        QImage::Format format;
        // The format the image has once drawing has ended. Indexed, monochrome and grey images
        // cannot hold the colour painted below, so the caller's image object itself becomes
        // premultiplied ARGB; the other three keep their format.
        QImage::Format drawnFormat;
    } cases[] = {
        {"32-bit ARGB", QImage::Format_ARGB32, QImage::Format_ARGB32},
        {"premultiplied", QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32_Premultiplied},
        {"RGBA bytes", QImage::Format_RGBA8888, QImage::Format_RGBA8888},
        {"indexed", QImage::Format_Indexed8, QImage::Format_ARGB32_Premultiplied},
        {"monochrome", QImage::Format_Mono, QImage::Format_ARGB32_Premultiplied},
        {"grey", QImage::Format_Grayscale8, QImage::Format_ARGB32_Premultiplied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QImage image(4, 3, c.format);
        // An indexed image starts without a colour table, so the table has to be in place before
        // fill(0) can mean its first entry, black.
        if (c.format == QImage::Format_Indexed8)
            image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        image.fill(0);
        QPainter* painter = lockFocus(&image);
        ASSERT_NE(painter, nullptr);
        EXPECT_EQ(lockFocusDepth(), 1);
        EXPECT_TRUE(painter->isActive());
        painter->fillRect(QRect(0, 0, 4, 3), QColor(200, 10, 20));
        unlockFocus();
        EXPECT_EQ(lockFocusDepth(), 0);
        EXPECT_EQ(image.format(), c.drawnFormat);
        EXPECT_EQ(image.size(), QSize(4, 3));
        // (3, 2) is the last pixel of a 4 by 3 image, so its colour shows that the rectangle
        // reached the far corner.
        EXPECT_EQ(image.pixelColor(3, 2), QColor(200, 10, 20));
    }
}

TEST(ImageUtil, NestedDrawingEndsInReverseOrder)
{
    QImage outer(2, 2, QImage::Format_ARGB32);
    QImage inner(2, 2, QImage::Format_ARGB32);
    outer.fill(Qt::white);
    inner.fill(Qt::white);
    QPainter* first = lockFocus(&outer);
    QPainter* second = lockFocus(&inner);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(lockFocusDepth(), 2);
    second->fillRect(QRect(0, 0, 2, 2), Qt::blue);
    // Ends only the inner painter. The outer one has to stay active and usable, as the next two
    // lines check.
    unlockFocus();
    EXPECT_TRUE(first->isActive());
    first->fillRect(QRect(0, 0, 2, 2), Qt::green);
    unlockFocus();
    EXPECT_EQ(inner.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(outer.pixelColor(1, 1), QColor(Qt::green));
}

TEST(ImageUtil, BitmapOfAnImage)
{
    EXPECT_TRUE(getBitmapImageRep(QIcon()).isNull());
    QPixmap pixmap(16, 8);
    pixmap.fill(QColor(0, 128, 0));
    const QImage bitmap = getBitmapImageRep(QIcon(pixmap));
    ASSERT_FALSE(bitmap.isNull());
    EXPECT_EQ(bitmap.size(), QSize(16, 8));
    EXPECT_EQ(bitmap.pixelColor(5, 5), QColor(0, 128, 0));
}

TEST(ImageUtil, ColoursInPlainRgb)
{
    const QColor rgb(12, 34, 56, 78);
    // QColor's comparison includes alpha, so this row also shows that the 78 survives the
    // conversion.
    EXPECT_EQ(convertToRGB(rgb), rgb);
    EXPECT_EQ(convertToRGB(rgb).spec(), QColor::Rgb);

    const struct {
        const char* what;
        QColor colour;
        // Worked values: HSL lightness 100 of 255 without saturation gives 100 in each channel; in
        // the extended range 1.5 is cut to 255 and 0.2 becomes 0.2 * 255 = 51.
        QColor expected;
    } cases[] = {
        {"grey from HSV", QColor::fromHsvF(0.3f, 0, 0.5f), QColor::fromRgbF(0.5f, 0.5f, 0.5f)},
        {"grey from HSL", QColor::fromHsl(0, 0, 100), QColor(100, 100, 100)},
        {"CMYK red", QColor::fromCmyk(0, 255, 255, 0), QColor(255, 0, 0)},
        {"extended range", QColor::fromRgbF(1.5f, 0.2f, 0.2f), QColor(255, 51, 51)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QColor converted = convertToRGB(c.colour);
        EXPECT_EQ(converted.spec(), QColor::Rgb);
        // The 8-bit channels are compared one by one because QColor's own comparison works on
        // finer components, where rounding during a conversion could make equal-looking colours
        // differ.
        EXPECT_EQ(converted.red(), c.expected.red());
        EXPECT_EQ(converted.green(), c.expected.green());
        EXPECT_EQ(converted.blue(), c.expected.blue());
    }
    // Grey stays grey.
    const QColor grey = convertToRGB(QColor::fromHsvF(0.7f, 0, 0.25f));
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
    // A colour with no conversion is painted and read back.
    const QColor painted = convertToRGB(QColor());
    EXPECT_TRUE(painted.isValid());
    EXPECT_EQ(painted.spec(), QColor::Rgb);
}

class ImageNames : public WorkspaceFixture {};

TEST_F(ImageNames, RegisteredImagesFirstThenTheBundlesResources)
{
    // The bundle's picture is 5 by 7 and the registered one 3 by 3, so the size alone tells which
    // source answered.
    const QString bundle = makeBundle({{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.t")}});
    QImage png(5, 7, QImage::Format_ARGB32);
    png.fill(Qt::red);
    ASSERT_TRUE(png.save(bundle + QStringLiteral("/Contents/Resources/redDot.png")));

    const QIcon fromBundle = imageNamed(QStringLiteral("redDot"));
    ASSERT_FALSE(fromBundle.isNull());
    EXPECT_EQ(getBitmapImageRep(fromBundle).size(), QSize(5, 7));
    EXPECT_TRUE(imageNamed(QStringLiteral("noSuchImage")).isNull());
    EXPECT_TRUE(imageNamed(QString()).isNull());

    QPixmap green(3, 3);
    green.fill(Qt::green);
    setImageNamed(QStringLiteral("redDot"), QIcon(green));
    EXPECT_EQ(getBitmapImageRep(imageNamed(QStringLiteral("redDot"))).size(), QSize(3, 3));
    // Registering a null icon takes the name out again, so the lookup falls back to the 5 by 7
    // resource and the green square does not stay behind for later tests.
    setImageNamed(QStringLiteral("redDot"), QIcon());
    EXPECT_EQ(getBitmapImageRep(imageNamed(QStringLiteral("redDot"))).size(), QSize(5, 7));
}
