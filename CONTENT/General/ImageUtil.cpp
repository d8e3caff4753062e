/*
 * Finds images by name and keeps them in one process-wide map, which holds registered images and
 * images found by earlier lookups alike. A lookup tries that map, then the bundle, then the
 * desktop theme, then the bundle's fallback folder, and stores what it finds. Drawing uses a
 * second shared state, a stack of painters: lockFocus() pushes and unlockFocus() pops, so the
 * calls must pair up and nest. Neither state has a lock.
 */
#include "ImageUtil.h"

#include "platform/Bundle.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

#include <memory>
#include <vector>

namespace {

// Holds owning pointers, so a painter already handed out keeps its address when a nested
// lockFocus() makes the vector grow.
std::vector<std::unique_ptr<QPainter>>& painters()
{
    static std::vector<std::unique_ptr<QPainter>> stack;
    return stack;
}

QHash<QString, QIcon>& namedImages()
{
    // The map is allocated and never deleted, so it outlasts static destruction; only its contents
    // are cleared, when the application object goes.
    static QHash<QString, QIcon>* images = [] {
        auto* map = new QHash<QString, QIcon>;
        // Pixmaps go before the application that made them does.
        qAddPostRoutine([] { namedImages().clear(); });
        return map;
    }();
    return *images;
}

// RGB32 counts too, so an opaque image keeps its format; an indexed or 16-bit one does not pass
// and gets converted.
bool isRgba8(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return true;
    default:
        return false;
    }
}

struct ThemeName {
    const char* ours;
    const char* theme;
};

// Our pictures for which the desktop has a standard icon. The bundle keeps its own pictures of these
// in "ThemeFallback", used when no icon theme has them.
constexpr ThemeName kThemeNames[] = {
    {"HDLocation", "drive-harddisk"},
    {"LocalMountedLocation", "drive-removable-media"},
    {"CDAudioVolumeIcon", "media-optical"},
    {"NETMntLocation", "folder-remote"},
    {"NETUnmLocation", "network-offline"},
    {"hmbClose_Pressed", "window-close"},
};

QIcon themeIcon(const QString& name)
{
    const QString theme = themeIconNameFor(name);
    if (theme.isEmpty())
        return QIcon();
    // Runs once, at the first name that has a theme counterpart; a theme name that becomes empty
    // later is not replaced.
    static const bool themeChosen = [] {
        // Without a desktop (offscreen, a bare window manager) Qt knows no theme and finds nothing;
        // the GNOME theme that install-deps brings is then the theme. A desktop's own theme stays.
        if (QIcon::themeName().isEmpty()) {
            QStringList paths = QIcon::themeSearchPaths();
            for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
                const QString icons = data + QStringLiteral("/icons");
                if (!paths.contains(icons) && QFileInfo(icons).isDir())
                    paths.append(icons);
            }
            QIcon::setThemeSearchPaths(paths);
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        }
        return true;
    }();
    Q_UNUSED(themeChosen);
    if (!QIcon::hasThemeIcon(theme))
        return QIcon();
    const QIcon icon = QIcon::fromTheme(theme);
    // An icon without sizes has nothing to draw; returning a null one lets imageNamed() go on to
    // the fallback picture.
    return icon.availableSizes().isEmpty() ? QIcon() : icon;
}

// An SVG file as an image of its own size (and sharper copies), so that it is drawn and measured like
// a bitmap.
QIcon svgImage(const QString& path)
{
    QImageReader probe(path);
    const QSize own = probe.size();
    if (!own.isValid())
        return QIcon();
    QIcon icon;
    // A 16x16 file gives pixmaps of 16, 32 and 64 pixels. The file's own size goes in first
    // because getBitmapImageRep() takes the first size. Setting the scaled size before reading
    // renders the vectors at that size instead of enlarging pixels.
    for (int scale : {1, 2, 4}) {
        QImageReader reader(path);
        reader.setScaledSize(own * scale);
        const QImage image = reader.read();
        if (image.isNull())
            return QIcon();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

// The bundle's resource of that name with the first extension that gives an image.
QIcon bundleImage(const QString& name)
{
    // The order decides when several files share a name: "x.png" wins over "x.svg". A file that
    // gives a null image does not end the search.
    for (const char* extension : {"png", "svg", "jpg", "gif", "ico", "xpm"}) {
        const QString path = platform::Bundle::main().pathForResource(name + QLatin1Char('.') + QLatin1String(extension));
        if (path.isEmpty())
            continue;
        const QIcon image = qstrcmp(extension, "svg") == 0 ? svgImage(path) : QIcon(path);
        if (!image.isNull())
            return image;
    }
    return QIcon();
}

} // namespace

QString themeIconNameFor(const QString& name)
{
    for (const ThemeName& entry : kThemeNames) {
        if (name == QLatin1String(entry.ours))
            return QLatin1String(entry.theme);
    }
    return QString();
}

QImage getBitmapImageRep(const QIcon& image)
{
    const QList<QSize> sizes = image.availableSizes();
    if (sizes.isEmpty())
        return QImage();
    return image.pixmap(sizes.first()).toImage();
}

// The image must outlive the painter, and stay where it is, until unlockFocus(). After a null
// result nothing was pushed, so an unlockFocus() would end an enclosing drawing instead.
QPainter* lockFocus(QImage* image)
{
    if (!image || image->width() == 0 || image->height() == 0)
        return nullptr;
    if (!isRgba8(image->format()))
        image->convertTo(QImage::Format_ARGB32_Premultiplied);
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(image))
        return nullptr;
    painters().push_back(std::move(painter));
    return painters().back().get();
}

void unlockFocus()
{
    auto& stack = painters();
    if (stack.empty())
        return;
    // The painter ends before it is destroyed, which releases the image for reading or for another
    // painter.
    stack.back()->end();
    stack.pop_back();
}

int lockFocusDepth() { return static_cast<int>(painters().size()); }

QColor convertToRGB(const QColor& colour)
{
    if (colour.spec() == QColor::Rgb)
        return colour;
    const QColor converted = colour.toRgb();
    if (converted.isValid() && converted.spec() == QColor::Rgb)
        return converted;
    // An invalid colour comes here too, since toRgb() leaves it invalid.
    QImage pixel(1, 1, QImage::Format_ARGB32);
    pixel.fill(Qt::transparent);
    {
        QPainter painter(&pixel);
        // Source mode writes the colour's own alpha into the pixel instead of blending it with
        // what is there. The inner scope ends the painter before the pixel is read.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(0, 0, 1, 1), colour);
    }
    return pixel.pixelColor(0, 0);
}

// A null image also drops a picture cached from the bundle or theme, so the next imageNamed()
// searches afresh.
void setImageNamed(const QString& name, const QIcon& image)
{
    if (image.isNull())
        namedImages().remove(name);
    else
        namedImages().insert(name, image);
}

QIcon imageNamed(const QString& name)
{
    if (name.isEmpty())
        return QIcon();
    const auto it = namedImages().constFind(name);
    if (it != namedImages().cend())
        return *it;
    const QIcon image = bundleImage(name);
    if (!image.isNull()) {
        namedImages().insert(name, image);
        return image;
    }
    // Only names in the theme table get this far with a result. A miss is not stored, so an
    // unknown name is searched for again at each call.
    QIcon standIn = themeIcon(name);
    if (standIn.isNull() && !themeIconNameFor(name).isEmpty())
        standIn = bundleImage(QStringLiteral("ThemeFallback/") + name);
    if (!standIn.isNull())
        namedImages().insert(name, standIn);
    return standIn;
    return QIcon();
}
