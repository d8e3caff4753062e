#include "ImageUtil.h"

#include "platform/Bundle.h"

#include <QCoreApplication>
#include <QHash>
#include <QPainter>

#include <memory>
#include <vector>

namespace {

std::vector<std::unique_ptr<QPainter>>& painters()
{
    static std::vector<std::unique_ptr<QPainter>> stack;
    return stack;
}

QHash<QString, QIcon>& namedImages()
{
    static QHash<QString, QIcon>* images = [] {
        auto* map = new QHash<QString, QIcon>;
        // Pixmaps go before the application that made them does.
        qAddPostRoutine([] { namedImages().clear(); });
        return map;
    }();
    return *images;
}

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

} // namespace

QImage getBitmapImageRep(const QIcon& image)
{
    const QList<QSize> sizes = image.availableSizes();
    if (sizes.isEmpty())
        return QImage();
    return image.pixmap(sizes.first()).toImage();
}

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
    QImage pixel(1, 1, QImage::Format_ARGB32);
    pixel.fill(Qt::transparent);
    {
        QPainter painter(&pixel);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(0, 0, 1, 1), colour);
    }
    return pixel.pixelColor(0, 0);
}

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
    for (const char* extension : {"png", "svg", "jpg", "gif", "ico", "xpm"}) {
        const QString path = platform::Bundle::main().pathForResource(name + QLatin1Char('.') + QLatin1String(extension));
        if (path.isEmpty())
            continue;
        const QIcon image(path);
        if (image.isNull())
            continue;
        namedImages().insert(name, image);
        return image;
    }
    return QIcon();
}
