/*
 * Picks a fixed colour by target number and appearance. The appearance is worked out from the
 * palette's window colour and cached in g_CurrentColorMode; themeInit drops the cached value and
 * works it out again, which is how a theme change takes effect.
 */
#include "IColorUtil.h"

#include "ICommon.h"

#include <QGuiApplication>
#include <QPalette>

int g_CurrentColorMode = 0;

namespace {

QColor white(double w) { return QColor::fromRgbF(float(w), float(w), float(w)); }
QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

} // namespace

QColor IColorUtil::colorForTargetInMode(int target, int mode)
{
    const bool light = mode == 1;
    switch (target) {
    case 0: return light ? white(0.95) : rgb(0.12, 0.13, 0.13);
    case 1: return light ? white(0.93) : rgb(0.2, 0.2, 0.2);
    case 2: return light ? rgb(0.6, 0.6, 0.6) : rgb(0.31, 0.32, 0.33);
    case 3: return light ? rgb(0.9, 0.9, 0.9) : rgb(0.31, 0.32, 0.22);
    case 4: return light ? QColor(Qt::gray) : white(0.5);
    case 5: return light ? white(0.93) : rgb(0.12, 0.13, 0.13);
    case 6:
    case 10:
    case 15: return light ? white(0.14) : white(0.85);
    case 7: return light ? white(0.5) : rgb(0.5, 0.5, 0.5);
    case 8: return light ? white(0.8) : white(0.34);
    case 9: return light ? white(0.8) : QColor();
    case 11: return rgb(0.0, 0.5, 1.0);
    case 12: return light ? rgb(0.96, 0.96, 0.96) : rgb(0.13, 0.13, 0.13);
    case 13: return light ? white(0.3) : white(0.7);
    case 14: return light ? white(0.75) : white(0.3);
    case 16: return light ? white(0.85) : white(1.0);
    default: return QColor();
    }
}

QColor IColorUtil::colorForTarget(int target) { return colorForTargetInMode(target, currentColorMode()); }

int IColorUtil::effectiveMode()
{
    // Below this version the mode is light, whatever the palette or a cached value says.
    if (ICommon::systemVersion() < 101400) {
        g_CurrentColorMode = 1;
        return 1;
    }
    if (g_CurrentColorMode == 0)
        g_CurrentColorMode = getColorModeFromDefaults();
    return g_CurrentColorMode;
}

int IColorUtil::currentColorMode()
{
    if (g_CurrentColorMode == 0)
        themeInit();
    return g_CurrentColorMode;
}

void IColorUtil::themeInit()
{
    // Without the reset effectiveMode would return the old cached mode.
    g_CurrentColorMode = 0;
    effectiveMode();
}

void IColorUtil::themeChanged() { themeInit(); }

int IColorUtil::getColorModeFromDefaults()
{
    // Without a GUI application there is no palette to ask, so light is assumed.
    if (!qGuiApp)
        return 1;
    // Lightness runs from 0 to 255: a window grey of 50 gives mode 2, one of 240 gives mode 1.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? 2 : 1;
}
