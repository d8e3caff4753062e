#pragma once
// The nine colour labels a project can carry ("Red" to "Gray"); a menu item's tag is the row's index.
// The titles are shown as they stand, never translated.
#include <QColor>
#include <QIcon>
#include <QString>

#include <array>
#include <optional>

class QObject;

struct ColorRec {
    QString title; // empty for a colour that is not one of the rows
    float r = 0;
    float g = 0;
    float b = 0;
};

constexpr int kColorMenuItemCount = 9;
const std::array<ColorRec, kColorMenuItemCount>& colorMenuItems();

// The record as an RGB colour, alpha 1.
QColor colorOfRec(const ColorRec& rec);
// The 16 x 13 swatch of a menu item: the colour framed with a 1-point line in white 0.63.
QIcon colorSwatchImage(const QColor& colour);
// The colour row a menu command's sender names: a menu item whose "tag" property (else its data)
// holds a row's index. None for any other sender, a missing tag or one that is no row.
std::optional<int> colorLabelTagOf(const QObject* sender);
