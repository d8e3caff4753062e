/*
 * Supplies the table of label colours, draws their menu swatches and turns a menu command's sender
 * back into a row. The position in the table links these: it is the tag that colorLabelTagOf()
 * checks and returns.
 */
#include "ColorMenuItems.h"

#include <QAction>
#include <QPainter>
#include <QPixmap>

const std::array<ColorRec, kColorMenuItemCount>& colorMenuItems()
{
    // Built on the first call and then shared, so the returned reference stays valid until the
    // program ends.
    static const std::array<ColorRec, kColorMenuItemCount> rows = [] {
        // Row order is the tag's meaning, and the loop below reads kColorMenuItemCount rows, so
        // both must change together. Red's 242 becomes 242 / 255, about 0.949.
        const struct {
            const char* title;
            int r, g, b;
        } table[] = {{"Red", 242, 72, 74},    {"Yellow", 252, 211, 0}, {"Purple", 178, 101, 160},
                     {"Orange", 247, 132, 62}, {"Green", 143, 193, 37}, {"Blue", 84, 168, 255},
                     {"Brown", 134, 57, 47},   {"Aquamarine", 17, 102, 175}, {"Gray", 154, 154, 154}};
        std::array<ColorRec, kColorMenuItemCount> out;
        for (int i = 0; i < kColorMenuItemCount; ++i)
            out[size_t(i)] = ColorRec{QLatin1String(table[i].title), float(table[i].r) / 255.0f,
                                      float(table[i].g) / 255.0f, float(table[i].b) / 255.0f};
        return out;
    }();
    return rows;
}

QColor colorOfRec(const ColorRec& rec) { return QColor::fromRgbF(rec.r, rec.g, rec.b, 1.0f); }

QIcon colorSwatchImage(const QColor& colour)
{
    QPixmap swatch(16, 13);
    swatch.fill(colour);
    QPainter painter(&swatch);
    const float grey = 0.63f;
    painter.setPen(QPen(QColor::fromRgbF(grey, grey, grey), 1.0));
    // The half-pixel offset centres the 1-wide line on the outermost pixels: from 0.5 to 15.5
    // across and 0.5 to 12.5 down.
    painter.drawRect(QRectF(0.5, 0.5, 15, 12));
    painter.end();
    return QIcon(swatch);
}

std::optional<int> colorLabelTagOf(const QObject* sender)
{
    const auto* item = qobject_cast<const QAction*>(sender);
    if (!item)
        return std::nullopt;
    const QVariant property = item->property("tag");
    // The data counts only when no "tag" property is set; a property that is no number gives no
    // row, even beside usable data.
    const QVariant tag = property.isValid() ? property : item->data();
    bool number = false;
    const int row = tag.toInt(&number);
    if (!tag.isValid() || !number || row < 0 || row >= kColorMenuItemCount)
        return std::nullopt;
    return row;
}
