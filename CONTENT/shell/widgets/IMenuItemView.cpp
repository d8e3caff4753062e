/*
 * Turns menu titles such as "Data (Used: 20 GB) APFS" into rows with aligned columns. The two
 * factories wrap a view in a QWidgetAction; layoutFor splits the title and places its parts, and
 * both measuring (minimumWidthFor) and painting go through it, so a row measured as wide enough is
 * drawn without shortening. The title is read from the action at each paint, but the minimum width
 * is fixed when the entry is made. redisignMenu and sizeHint take the common row width from the
 * same function.
 */
#include "IMenuItemView.h"

#include "IColorUtil.h"
#include "IIconUtil.h"
#include "IPopUpButton.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QWidgetAction>

namespace {

// The delta is in points, relative to the application font. Entries are measured and drawn with
// delta 0; a different font in one of the two would make the computed columns wrong.
QFont helvetica(double delta = 0)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSizeF(QApplication::font().pointSizeF() + delta);
    return font;
}

QColor grey(double w) { return QColor::fromRgbF(float(w), float(w), float(w)); }

} // namespace

QWidgetAction* IMenuItemView::menuItemWithTitle(const QString& title, const QString&, const QString&, bool,
                                                const QIcon& image, QObject* parent)
{
    auto* item = new QWidgetAction(parent);
    item->setText(title);
    const QSize own = imageOwnSize(image);
    // An invalid QSize has width -1, so a missing image must be turned into 0 here.
    const int w = minimumWidthFor(title, own.isValid() ? own.width() : 0);
    auto* view = new IMenuItemView(item, image, w);
    view->resize(w, 20);
    // Mouse events pass through to the menu, which then does its own hover and click handling;
    // paintEvent reads the resulting active action.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    item->setDefaultWidget(view);
    item->setEnabled(true);
    return item;
}

QWidgetAction* IMenuItemView::menuSeparatorItemWithTitle(const QString& title, QObject* parent)
{
    auto* item = new QWidgetAction(parent);
    item->setText(title);
    // Minimum width 0 keeps a separator from widening the menu; the 200 below is only its starting
    // width.
    auto* view = new IMenuItemView(item, QIcon(), 0);
    view->resize(200, 20);
    item->setDefaultWidget(view);
    item->setEnabled(false);
    item->setData(kSeparatorTag);
    return item;
}

IMenuItemView::IMenuItemView(QAction* item, const QIcon& image, int minWidth, QWidget* parent)
    : QWidget(parent), _image(image), _minWidth(minWidth), m_item(item)
{
}

QString IMenuItemView::title() const { return m_item ? m_item->text() : QString(); }

// An entry without data gives 0 here, so only the tag set by the separator factory matches.
bool IMenuItemView::isSeparator() const { return m_item && m_item->data().toInt() == kSeparatorTag; }

namespace {

// Room between the parts of an entry.
constexpr int kGap = 8;

} // namespace

int IMenuItemView::minimumWidthFor(const QString& title, int imageWidth)
{
    // Laid out in a row wide enough for anything, the parts need this much from the left edge of
    // the name to the right edge of the entry.
    constexpr int wide = 100000;
    // The columns hang from the right edge, so wide - labelX does not depend on the menu's width.
    // With a 16-point image, a 50-point name and short column texts, nameX is 42 and labelX is
    // 99818, giving 42 + 50 + 8 + 182 = 282. At width 282 layoutFor then leaves exactly 50 for the
    // name. Without a label the same name needs 42 + 50 + 20 = 112.
    const Layout layout = layoutFor(title, wide, 20, imageWidth);
    const QFontMetrics metrics(helvetica());
    const int name = layout.nameX + metrics.horizontalAdvance(layout.name);
    if (layout.labelX < 0)
        return name + 20;
    return name + kGap + (wide - layout.labelX);
}

IMenuItemView::Layout IMenuItemView::layoutFor(const QString& title, int menuWidth, int height, int imageWidth)
{
    Layout layout;
    const int r = int(menuWidth - 2);
    layout.mid = height <= 20 ? 10 : height / 2;
    layout.nameX = 21 + imageWidth + 5;
    const struct {
        const char* marker;
        const char* label;
    } markers[] = {{"(Used:", "used:"}, {"(Size:", "size:"}, {"(Free:", "free:"}};
    int at = -1;
    int markerLength = 0;
    // The order of the list decides, not the place in the title: with both "(Size:" and "(Used:"
    // present, "(Used:" is taken. The match is case-sensitive.
    for (const auto& m : markers) {
        at = int(title.indexOf(QLatin1String(m.marker)));
        if (at >= 0) {
            layout.label = QLatin1String(m.label);
            markerLength = int(qstrlen(m.marker));
            break;
        }
    }
    // A title without a marker is all name, and it is not shortened; labelX and restX stay -1,
    // which tells the painter to skip the columns.
    if (at < 0) {
        layout.name = title;
        return layout;
    }
    layout.name = title.left(at);
    const QString second = title.mid(at + markerLength);
    // For "Data (Used: 20 GB) APFS" the text after the marker is " 20 GB) APFS", split into "20
    // GB" and "APFS". When nothing follows the bracket, as in "Data (Free: 5 GB)", no ") " is
    // found and the final bracket is cut off below.
    const int close = int(second.indexOf(QLatin1String(") ")));
    QString value = close >= 0 ? second.left(close) : second;
    if (value.endsWith(QLatin1Char(')')))
        value.chop(1);
    layout.value = value.trimmed();
    if (close >= 0)
        layout.rest = second.mid(close + 2);
    // The columns stand at fixed places from the right edge, so that the rows of a menu line up,
    // and move left only as far as their own texts need; the name keeps clear of them.
    const QFontMetrics metrics(helvetica());
    // At width 300, r is 298. A 30-wide rest stands at 226 and the value ends at 213; with a
    // 40-wide value and a 30-wide label, the label starts at 118. A 100-wide rest moves to 194,
    // which pushes the value's end to 181 and the label to 103.
    layout.valueRight = r - 85;
    if (!layout.rest.isEmpty()) {
        layout.restX = qMin(r - 72, r - metrics.horizontalAdvance(layout.rest) - 4);
        layout.valueRight = qMin(layout.valueRight, layout.restX - 13);
    }
    layout.labelX = qMin(r - 180, layout.valueRight - metrics.horizontalAdvance(layout.value) - kGap
                                      - metrics.horizontalAdvance(layout.label));
    // Can be negative in a narrow menu, hence the floor of 0 below. The name still carries the
    // space before the bracket, which is trimmed before shortening so that it takes no room.
    const int room = layout.labelX - kGap - layout.nameX;
    if (metrics.horizontalAdvance(layout.name) > room)
        layout.name = metrics.elidedText(layout.name.trimmed(), Qt::ElideMiddle, qMax(0, room));
    return layout;
}

void IMenuItemView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int x0 = 0, y0 = 0, height = this->height();
    const bool dark = IColorUtil::currentColorMode() != 1;
    // Null when the view is not directly in a menu; the entry is then drawn without a highlight.
    QMenu* menu = qobject_cast<QMenu*>(parentWidget());
    // The entry's own width: the menu gives it its row, whatever the menu measured before.
    const int menuWidth = width();
    const int r = x0 + menuWidth - 2;
    if (isSeparator()) {
        const int yl = y0 + height / 2;
        const QPen line(QApplication::palette().color(QPalette::Mid), 0.3);
        painter.setPen(line);
        painter.drawLine(QPointF(x0, yl), QPointF(x0 + 18, yl));
        const QFont font = helvetica(-2);
        const int titleWidth = QFontMetrics(font).horizontalAdvance(title());
        // The title starts at 21, so a 50-wide one ends at 71 and this line begins at 74: 3 points
        // of space on both sides.
        painter.drawLine(QPointF(x0 + 18 + titleWidth + 6, yl), QPointF(r, yl));
        painter.setFont(font);
        painter.setPen(grey(dark ? 0.5 : 0.6));
        painter.drawText(QRect(x0 + 21, y0, titleWidth + 4, height), Qt::AlignLeft | Qt::AlignVCenter, title());
        return;
    }
    const bool highlighted = menu && menu->activeAction() == m_item;
    if (highlighted)
        painter.fillRect(rect(), QApplication::palette().color(QPalette::Highlight));
    const QSize own = imageOwnSize(_image);
    const Layout layout = layoutFor(title(), menuWidth, height, own.isValid() ? own.width() : 0);
    IPopUpButton* popUp = IPopUpButton::owning(m_item);
    // The dot marks the current choice of the pop-up button that owns the item. It takes x 10 to
    // 14, left of the image at 21.
    if (popUp && popUp->selectedItem() == m_item) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(highlighted ? grey(0.97) : QColor(Qt::black));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(x0 + 10, layout.mid - 2, 4, 4));
    }
    if (own.isValid())
        painter.drawPixmap(QRect(x0 + 21, y0 + layout.mid - own.height() / 2, own.width(), own.height()), _image.pixmap(own));
    const QFont font = helvetica();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    // Centres the text line on mid: with mid 10, font height 14 and ascent 11 the baseline is at
    // 14.
    const int baseline = y0 + layout.mid - metrics.height() / 2 + metrics.ascent();
    const QColor normal = highlighted ? grey(0.97) : grey(dark ? 0.9 : 0.1);
    const QColor label = highlighted ? grey(0.97) : grey(0.5);
    painter.setPen(normal);
    painter.drawText(QPoint(x0 + layout.nameX, baseline), layout.name);
    if (layout.labelX >= 0) {
        painter.setPen(label);
        painter.drawText(QPoint(x0 + layout.labelX, baseline), layout.label);
        // The value is right-aligned, so its width is taken off valueRight to find where it
        // starts.
        painter.drawText(QPoint(x0 + layout.valueRight - metrics.horizontalAdvance(layout.value), baseline), layout.value);
    }
    if (layout.restX >= 0) {
        painter.setPen(normal);
        painter.drawText(QPoint(x0 + layout.restX, baseline), layout.rest);
    }
}

namespace {

// Plain actions and widget actions holding some other widget are skipped; titled separators are
// included.
QList<IMenuItemView*> entryViews(const QMenu* menu)
{
    QList<IMenuItemView*> views;
    for (QAction* action : menu->actions()) {
        auto* widgetAction = qobject_cast<QWidgetAction*>(action);
        if (auto* view = widgetAction ? qobject_cast<IMenuItemView*>(widgetAction->defaultWidget()) : nullptr)
            views.append(view);
    }
    return views;
}

} // namespace

int redisignedMenuWidth(const QMenu* menu, int width)
{
    int widest = 0;
    for (const IMenuItemView* view : entryViews(menu))
        widest = qMax(widest, view->minWidth());
    // With minimum widths 112 and 282, a width of 90 or 200 gives 282 and 300 gives 300. A menu
    // without entry views gives the passed width if it is at least 100, else 0.
    if (width >= 100 && width > widest)
        widest = width;
    return widest;
}

void redisignMenu(QMenu* menu, int width)
{
    if (!menu)
        return;
    const int widest = redisignedMenuWidth(menu, width);
    for (IMenuItemView* view : entryViews(menu))
        view->resize(widest, view->height());
}

QSize IMenuItemView::sizeHint() const
{
    const auto* menu = qobject_cast<const QMenu*>(parentWidget());
    if (!menu)
        return size();
    // The owning button's width is a lower bound for the rows; without a button, 0 leaves the
    // entries' own minimum widths to decide.
    const IPopUpButton* popUp = IPopUpButton::owning(m_item);
    return QSize(redisignedMenuWidth(menu, popUp ? popUp->width() : 0), height());
}
