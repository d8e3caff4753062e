#pragma once
// Colours of the interface by numbered target (0 to 16) in the current appearance, light (mode 1) or
// dark (mode 2). Custom-drawn views ask at every drawing, so an appearance change needs only a redraw
// after themeChanged(). Main thread only.
#include <QColor>

extern int g_CurrentColorMode; // 0 while not yet known

class IColorUtil {
public:
    // The colour of the target in the current mode; an invalid colour for a target above 16 (and for
    // target 9 in dark mode).
    static QColor colorForTarget(int target);
    static int effectiveMode();
    static int currentColorMode();
    static void themeInit();
    static void themeChanged();
    // 2 when the desktop's window colour is dark, else 1.
    static int getColorModeFromDefaults();

    // The colour of a target in a given mode (any mode other than 1 counts as dark).
    static QColor colorForTargetInMode(int target, int mode);
};
