/*
 * Keeps one tile state behind a lock, draws it as the window icon and announces its progress over
 * D-Bus. Setters change the state under g_tileLock, release it and, where a redraw is needed, call
 * display(). That moves to the main thread, copies the state, draws without the lock and then
 * stores the results for the read accessors. The lock is not recursive, so display() must not be
 * called while holding it.
 */
#include "QVDockIconView.h"

#include "ImageUtil.h"
#include "IIconUtil.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QThread>

#include <cmath>
#include <functional>
#include <memory>

namespace {

struct Tile {
    bool indicatorVisible = false;
    QColor colour;
    qint64 position = 0;
    QIcon icon;
    QImage drawn;
    QVariantMap lastSignal;
};

QMutex g_tileLock;
std::unique_ptr<Tile> g_tile;

void onMainThread(const std::function<void()>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    // The caller waits until the main thread has run the work, so it must hold no lock the work
    // takes. From the main thread itself this call would deadlock, hence the direct call above.
    QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

} // namespace

QString QVDockIconView::launcherAppUri() { return QStringLiteral("application://com.mellorin.MellorinVessora.desktop"); }

QIcon QVDockIconView::getImageFromIcon(const QIcon& icon, int maxWidth)
{
    const QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        return icon;
    QSize chosen = sizes.first();
    // Stops at the first size that does not fit, so the order of the list matters: with a limit of
    // 128, sizes 16, 32, 128, 256 give 128, but 32, 256, 64 give 32. The first size is kept even
    // when it is too large.
    for (int i = 1; i < sizes.size(); ++i) {
        if (sizes[i].width() > maxWidth || sizes[i].height() > maxWidth)
            break;
        chosen = sizes[i];
    }
    return QIcon(icon.pixmap(chosen));
}

void QVDockIconView::setup()
{
    // Read before display() replaces the window icon with the drawn tile.
    QIcon appIcon = QApplication::windowIcon();
    if (appIcon.isNull() || appIcon.availableSizes().isEmpty())
        appIcon = imageNamed(QStringLiteral("AppIcon"));
    {
        QMutexLocker lock(&g_tileLock);
        if (!g_tile)
            g_tile = std::make_unique<Tile>();
        g_tile->position = 0;
        g_tile->icon = getImageFromIcon(appIcon, kTileSize);
        g_tile->colour = QColor::fromRgbF(0.2f, 0.4f, 0.8f, 1.0f);
    }
    display();
}

void QVDockIconView::teardown()
{
    QMutexLocker lock(&g_tileLock);
    g_tile.reset();
}

void QVDockIconView::setPosition(qint64 position)
{
    bool visible;
    {
        QMutexLocker lock(&g_tileLock);
        if (!g_tile)
            return;
        g_tile->position = position;
        visible = g_tile->indicatorVisible;
    }
    // With the bar hidden the position is only stored, and no redraw or signal follows.
    if (visible)
        display();
}

void QVDockIconView::setIndicatorVisible(bool visible)
{
    {
        QMutexLocker lock(&g_tileLock);
        if (!g_tile)
            return;
        g_tile->indicatorVisible = visible;
        // Hiding clears the progress, so a bar shown again starts empty unless a new position was
        // set.
        if (!visible)
            g_tile->position = 0;
    }
    display();
}

bool QVDockIconView::isIndicatorVisible()
{
    QMutexLocker lock(&g_tileLock);
    return g_tile && g_tile->indicatorVisible;
}

void QVDockIconView::setColor(const QColor& colour)
{
    bool visible;
    {
        QMutexLocker lock(&g_tileLock);
        if (!g_tile || g_tile->colour == colour)
            return;
        g_tile->colour = colour;
        visible = g_tile->indicatorVisible;
    }
    if (visible)
        display();
}

void QVDockIconView::setIcon(const QIcon& icon)
{
    QMutexLocker lock(&g_tileLock);
    // Only stored: the new picture appears at the next display().
    if (g_tile)
        g_tile->icon = icon;
}

QImage QVDockIconView::tileImage()
{
    QMutexLocker lock(&g_tileLock);
    return g_tile ? g_tile->drawn : QImage();
}

QVariantMap QVDockIconView::lastLauncherProperties()
{
    QMutexLocker lock(&g_tileLock);
    return g_tile ? g_tile->lastSignal : QVariantMap();
}

QImage QVDockIconView::drawRect(const QIcon& icon, bool indicatorVisible, qint64 position, const QColor& colour)
{
    QSize size = imageOwnSize(icon);
    if (!size.isValid())
        size = QSize(kTileSize, kTileSize);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (!icon.isNull())
        painter.drawPixmap(QRect(QPoint(0, 0), size), icon.pixmap(size));
    if (indicatorVisible) {
        const double w = size.width(), h = size.height();
        // For a 128 by 128 tile the side margin is about 18.3, and the bar is about 91.7 wide and
        // 8.8 high with its top near 106.7.
        const float a = float(w / 7), b = float(h / 10.5);
        const double barHeight = h / 15 + 0.3;
        // Measured from the bottom edge, as the bar sits over the lower part of the icon.
        const QRectF bar(a + 0.3, h - (b + 0.3) - barHeight, w - 2 * a + 0.3, barHeight);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(bar, QColor::fromRgbF(0.8f, 0.8f, 0.8f));
        // The position is a percentage: 50 fills about 45.9 of 91.7. From 100 up the fill keeps
        // the full bar width.
        float filled = float(bar.width() / 100.0 * double(position));
        QRectF fill = bar;
        if (filled < bar.width())
            fill.setWidth(filled);
        painter.fillRect(fill, colour);
    }
    painter.end();
    return image;
}

void QVDockIconView::display()
{
    onMainThread([] {
        QIcon icon;
        bool visible;
        qint64 position;
        QColor colour;
        {
            QMutexLocker lock(&g_tileLock);
            if (!g_tile)
                return;
            icon = g_tile->icon;
            visible = g_tile->indicatorVisible;
            position = g_tile->position;
            colour = g_tile->colour;
        }
        const QImage drawn = drawRect(icon, visible, position, colour);
        // The window icon belongs to QApplication; under a plain QCoreApplication this step is
        // skipped and the signal is still prepared.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            QApplication::setWindowIcon(QIcon(QPixmap::fromImage(drawn)));
        QVariantMap properties;
        // The signal carries a fraction: 50 becomes 0.5, and 150 is held at 1.0.
        properties.insert(QStringLiteral("progress"), qBound(0.0, double(position) / 100.0, 1.0));
        properties.insert(QStringLiteral("progress-visible"), visible);
        QDBusMessage update = QDBusMessage::createSignal(QStringLiteral("/com/mellorin/MellorinVessora/launcherentry"),
                                                         QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                         QStringLiteral("Update"));
        update << launcherAppUri() << properties;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected())
            bus.send(update);
        QMutexLocker lock(&g_tileLock);
        // The tile may have been torn down while the lock was released for drawing. The properties
        // are kept even if no bus was connected.
        if (g_tile) {
            g_tile->drawn = drawn;
            g_tile->lastSignal = properties;
        }
    });
}
