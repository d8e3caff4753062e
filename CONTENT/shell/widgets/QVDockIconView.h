#pragma once
// The application's tile: the window icon of every window, with a thin progress bar across its lower
// part while a run is active, and the same progress sent to the desktop's launcher as the
// com.canonical.Unity.LauncherEntry "Update" signal on the session bus (docks and task bars that
// follow it draw their own bar). One instance made by setup(); the class operations may be called
// from any thread and do nothing before setup().
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QVariantMap>

class QVDockIconView {
public:
    static constexpr int kTileSize = 128;

    static void setup();
    // The representation for the tile: the first one, then each following one that fits the width.
    static QIcon getImageFromIcon(const QIcon& icon, int maxWidth);
    static void setPosition(qint64 position);
    static void setIndicatorVisible(bool visible);
    static bool isIndicatorVisible();
    static void setColor(const QColor& colour);
    static void setIcon(const QIcon& icon);

    // The tile as drawn now (null before setup).
    static QImage tileImage();
    // The properties of the last launcher signal ("progress", "progress-visible").
    static QVariantMap lastLauncherProperties();
    // The launcher entry's application URI.
    static QString launcherAppUri();
    // Ends the instance (at quit, and between tests).
    static void teardown();

    // Draws the tile for an icon, a bar state, a position and a colour.
    static QImage drawRect(const QIcon& icon, bool indicatorVisible, qint64 position, const QColor& colour);

private:
    static void display();
};
