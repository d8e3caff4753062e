// Every picture the program asks for by name is there: the icon packs, the toggle button, the status
// and device pictures of the core services and the volumes, the application's own picture, and every
// name written literally into an image look-up in the sources. The desktop icon theme stands in for
// standard pictures; without a theme the bundle's own pictures do.
#include "IColorUtil.h"
#include "ICommon.h"
#include "IIconUtil.h"
#include "ILocation.h"
#include "ILocationDialogCore.h"
#include "ImageUtil.h"
#include "QVToggleHeadButton.h"

#include "WidgetTestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Forgets what imageNamed cached, so the next look-up goes to the bundle and the theme again.
void forget(const QStringList& names)
{
    for (const QString& name : names)
        setImageNamed(name, QIcon());
}

// Opaque pixels of the image at its own size.
int opaquePixels(const QIcon& icon)
{
    // An icon without a valid size counts as 0 pixels, so it fails the callers' "more than 4"
    // checks.
    const QSize own = imageOwnSize(icon);
    if (!own.isValid())
        return 0;
    const QImage image = icon.pixmap(own).toImage().convertToFormat(QImage::Format_ARGB32);
    // Alpha runs to 255, so pixels up to about a quarter opaque, such as faint edges, are not
    // counted.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 64;
    return count;
}

// Image names written literally into look-ups in our sources.
QStringList namesInSources()
{
    QStringList names;
    // Matches a look-up whose only argument is a literal and captures the name.
    const QRegularExpression call(
        QStringLiteral(R"re(imageNamed\(\s*(?:QStringLiteral|QLatin1String)\("([^"]+)"\)\s*\))re"));
    // Matches a look-up that chooses between two literals and captures both: imageNamed(on ?
    // QStringLiteral("a") : QStringLiteral("b")) gives "a" and "b". Excluding ";" keeps the match
    // within one statement.
    const QRegularExpression conditional(
        QStringLiteral(R"re(imageNamed\(\s*[^;]*\?\s*QStringLiteral\("([^"]+)"\)\s*:\s*QStringLiteral\("([^"]+)"\)\))re"));
    // Only .cpp files in these two folders are searched; a name written in a header is not found
    // this way.
    for (const char* folder : {"CONTENT", "HELPER_PROJECTS"}) {
        QDirIterator it(QStringLiteral(MV_SOURCE_DIR "/") + QLatin1String(folder), {QStringLiteral("*.cpp")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            for (const QRegularExpression* re : {&call, &conditional}) {
                auto matches = re->globalMatch(text);
                while (matches.hasNext()) {
                    const auto m = matches.next();
                    // Capture 0 is the whole match, so names start at 1; the first pattern yields
                    // one name, the second two.
                    for (int i = 1; i <= m.lastCapturedIndex(); ++i)
                        names.append(m.captured(i));
                }
            }
        }
    }
    names.removeDuplicates();
    return names;
}

// Joins the names the code's own tables give with those found in the sources. The fixture uses the
// same list to clear the cache, so a name added here is both checked and forgotten.
QStringList everyImageName()
{
    QStringList names = IIconUtil::imageNames();
    names += QVToggleHeadButtonCell::imageNames();
    names += QStringList{QStringLiteral("CloneStatus_ok"), QStringLiteral("CloneStatus_warning"),
                         QStringLiteral("CloneStatus_error"), QStringLiteral("AppIcon")};
    for (int type = 0; type <= 9; ++type) {
        QString name = ILocationDialogCore::iconNameForType(type);
        // Some names may carry the file ending; without it they match the form used elsewhere, and
        // repeats fall out below.
        if (name.endsWith(QLatin1String(".png")))
            name.chop(4);
        names.append(name);
    }
    names += namesInSources();
    names.removeDuplicates();
    return names;
}

// The image cache outlives a single test, so it is cleared on both sides: before, to drop what
// earlier tests looked up, and after, so that pictures found here do not reach later ones. The
// bundle is chosen before the first clearing.
class ImageSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        widgettest::useBuildBundle();
        forget(everyImageName());
    }
    void TearDown() override { forget(everyImageName()); }
};

TEST_F(ImageSet, EveryNameTheCodeUsesGivesAPicture)
{
    // The floor of 8 below guards the search itself: if the patterns stopped matching, the list
    // would shrink and the loop would still pass.
    const QStringList names = everyImageName();
    // The sources name pictures that the tables above must also know.
    EXPECT_GE(namesInSources().size(), 8);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QIcon image = imageNamed(name);
        // A missing picture ends the test at once, and the trace tells which name it was.
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(opaquePixels(image), 4);
    }
}

TEST_F(ImageSet, PicturesOfTheSyncTypesAndTheCloneStatusAreLoaded)
{
    // The status pictures are fetched only after this loading step.
    ICommon::loadGraphics();
    EXPECT_FALSE(ICommon::cloneParamStatusIcon_ok().isNull());
    EXPECT_FALSE(ICommon::cloneParamStatusIcon_warn().isNull());
    EXPECT_FALSE(ICommon::cloneParamStatusIcon_error().isNull());
    for (int type : {1, 2, 3, 6, 8})
        EXPECT_GT(opaquePixels(ICommon::imageForSyncType(type)), 4) << type;
}

TEST_F(ImageSet, DevicePicturesOfEveryLocationKind)
{
    for (qint32 type : {ldtNone, ldtFixed, ldtUSB, ldtCDDVD, ldtDiskImage, ldtNetwork, ldtNetworkURL}) {
        for (bool active : {false, true}) {
            // A new location for each of the 14 combinations keeps one kind's state from showing
            // up in the next.
            const ILocationPtr location = ILocation::create();
            location->setMountPoint(QStringLiteral("/media/u/V"));
            location->setDeviceType(type);
            location->setActive(active);
            EXPECT_GT(opaquePixels(location->findDeviceImage()), 4) << type << " " << active;
        }
    }
}

TEST_F(ImageSet, StandardPicturesComeFromTheIconThemeWhenOneIsInstalled)
{
    // The expectations below need a real theme, so a machine without this one skips the test and
    // does not fail it.
    if (!QFile::exists(QStringLiteral("/usr/share/icons/Adwaita/index.theme")))
        GTEST_SKIP() << "no icon theme installed";
    const QIcon disk = imageNamed(QStringLiteral("HDLocation"));
    ASSERT_FALSE(disk.isNull());
    EXPECT_EQ(themeIconNameFor(QStringLiteral("HDLocation")), QStringLiteral("drive-harddisk"));
    // Equal cache keys mean the second look-up returned the same icon and did not build a new one.
    EXPECT_EQ(disk.cacheKey(), imageNamed(QStringLiteral("HDLocation")).cacheKey());
    // The theme's own picture, not the bundle's 32-point drawing.
    EXPECT_TRUE(QIcon::hasThemeIcon(QStringLiteral("drive-harddisk")));
    EXPECT_NE(imageOwnSize(disk), QSize(32, 32));
}

TEST_F(ImageSet, WithoutAThemeTheBundlesOwnPicturesStandIn)
{
    // Theme settings belong to the whole application, so they are kept here and put back at the
    // end.
    const QStringList paths = QIcon::themeSearchPaths();
    const QString fallback = QIcon::fallbackThemeName();
    const QString theme = QIcon::themeName();
    QTemporaryDir empty;
    // An empty search folder and theme names that do not exist leave the theme look-up nothing to
    // find.
    QIcon::setThemeSearchPaths({empty.path()});
    QIcon::setThemeName(QStringLiteral("none"));
    QIcon::setFallbackThemeName(QStringLiteral("none"));
    const QStringList standIns{QStringLiteral("HDLocation"), QStringLiteral("LocalMountedLocation"),
                               QStringLiteral("CDAudioVolumeIcon"), QStringLiteral("NETMntLocation"),
                               QStringLiteral("NETUnmLocation"), QStringLiteral("hmbClose_Pressed")};
    // Must come after the theme is switched off and before the look-ups, or an icon cached from
    // the theme could answer for the bundle.
    forget(standIns);
    for (const QString& name : standIns) {
        SCOPED_TRACE(name.toStdString());
        const QIcon image = imageNamed(name);
        EXPECT_GT(opaquePixels(image), 4);
        // The theme name is still known when no theme can supply it; only the picture comes from
        // elsewhere.
        EXPECT_FALSE(themeIconNameFor(name).isEmpty());
    }
    EXPECT_EQ(imageOwnSize(imageNamed(QStringLiteral("HDLocation"))), QSize(32, 32));
    // The checks above are EXPECTs, which do not leave the test, so the settings are restored even
    // when one fails.
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
    QIcon::setFallbackThemeName(fallback);
}

TEST_F(ImageSet, SvgPicturesKeepTheirOwnSize)
{
    // The sizes include narrow pieces such as 7 by 14, so a picture forced into a square would be
    // noticed.
    const struct {
        const char* name;
        QSize size;
    } cases[] = {{"start-progr_button", {28, 28}}, {"proc_empty_L", {7, 14}}, {"proc_full_C", {4, 14}},
                 {"process_waiting", {16, 16}},   {"povorot", {13, 13}},      {"AppIcon", {128, 128}}};
    for (const auto& c : cases)
        EXPECT_EQ(imageOwnSize(imageNamed(QLatin1String(c.name))), c.size) << c.name;
}

// A sheet of every picture, light and dark, for a person to look at (written only with MV_GRAB_DIR).
TEST_F(ImageSet, ContactSheet)
{
    const QStringList names = everyImageName();
    const int cell = 72, columns = 8;
    // The row count is rounded up: 17 names give (17 + 7) / 8 = 3 rows, a sheet of 576 by 216.
    QImage sheet(columns * cell, int((names.size() + columns - 1) / columns) * cell, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(8);
    painter.setFont(font);
    for (int i = 0; i < names.size(); ++i) {
        const QRect box((i % columns) * cell, (i / columns) * cell, cell, cell);
        // Names ending in "_drk" get a dark cell and a white caption, the others a light cell and
        // a black one.
        const bool dark = names[i].endsWith(QLatin1String("_drk"));
        painter.fillRect(box.adjusted(1, 1, -1, -1), dark ? QColor(50, 50, 50) : QColor(235, 235, 235));
        const QIcon image = imageNamed(names[i]);
        QSize own = imageOwnSize(image);
        // Larger pictures shrink to fit 56 by 50 in proportion, so 128 by 128 becomes 50 by 50.
        // Starting 4 below the cell's top, that leaves 18 of its 72 pixels for the caption.
        if (own.width() > 56 || own.height() > 50)
            own.scale(56, 50, Qt::KeepAspectRatio);
        // The pixmap is asked for at twice the size it is drawn at, so scalable pictures are
        // rendered with more detail before being scaled down.
        painter.drawPixmap(QRect(box.x() + (cell - own.width()) / 2, box.y() + 4, own.width(), own.height()),
                           image.pixmap(own * 2));
        painter.setPen(dark ? Qt::white : Qt::black);
        painter.drawText(box.adjusted(2, 0, -2, -2), Qt::AlignBottom | Qt::AlignHCenter, names[i]);
    }
    // Ends painting on the sheet before the image is handed on.
    painter.end();
    widgettest::saveForViewing(sheet, QStringLiteral("ImageSet"));
    // Nothing is checked here; the test only draws the sheet and passes.
    SUCCEED();
}

} // namespace
