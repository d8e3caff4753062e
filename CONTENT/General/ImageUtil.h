#pragma once
// Drawing into images and reading colours: an image's bitmap, a painter on it that stays current
// until unlockFocus(), colours in plain RGB, and images found by name (registered ones first, then
// the bundle's resources). Main thread only.
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

class QPainter;

// The image's first bitmap (its first size); a null image when it has none.
QImage getBitmapImageRep(const QIcon& image);

// Starts drawing into the image and returns the painter, which stays current until unlockFocus().
// Null for no image and for an image without pixels (width or height 0); then nothing is saved. An
// image whose pixels are not 8-bit RGBA is first turned into 32-bit ARGB of the same size.
QPainter* lockFocus(QImage* image);
// Ends the drawing that the last lockFocus() started; nothing when none is going on.
void unlockFocus();
// How many lockFocus() calls have not been ended yet.
int lockFocusDepth();

// The colour in plain RGB: an RGB colour as it is, others converted; one that cannot be converted is
// painted into a 1x1 bitmap and read back.
QColor convertToRGB(const QColor& colour);

// The image of that name: one registered under it, else the bundle's resource "<name>.png" (or .svg,
// .jpg, .gif, .ico, .xpm), else, for names that stand for a standard icon (themeIconNameFor), the
// desktop icon theme's picture or, without one, the bundle's "ThemeFallback/<name>"; a null image
// when there is none. An SVG resource becomes an image whose
// first size is the size the file gives, with sharper copies at twice and four times that size.
QIcon imageNamed(const QString& name);
// The freedesktop icon name that stands in for one of our image names; empty when none fits.
QString themeIconNameFor(const QString& name);
// Registers an image under a name (a null image removes the name).
void setImageNamed(const QString& name, const QIcon& image);
