#pragma once
// Entries of the volume pop-up menus: the volume's icon, its name and, in columns at the right, a
// label ("used:", "size:", "free:") with the size and the file-system text, all taken from the menu
// title the location model builds; titled separators (tag 1006) group the entries. redisignMenu gives
// every entry of a menu one width. Main thread only.
#include <QIcon>
#include <QPointer>
#include <QWidget>

class QAction;
class QMenu;
class QWidgetAction;

class IMenuItemView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSeparatorTag = 1006;

    // An entry: the title drawn in columns, the image at its own size. The size text, the file-system
    // text and the volume-group flag are accepted and not drawn.
    static QWidgetAction* menuItemWithTitle(const QString& title, const QString& sizeStr, const QString& FSStr,
                                            bool volGroup, const QIcon& image, QObject* parent = nullptr);
    static QWidgetAction* menuSeparatorItemWithTitle(const QString& title, QObject* parent = nullptr);

    IMenuItemView(QAction* item, const QIcon& image, int minWidth, QWidget* parent = nullptr);
    QString title() const;
    int minWidth() const { return _minWidth; }
    QAction* enclosingMenuItem() const { return m_item; }
    bool isSeparator() const;

    // Where the parts of a title go in an entry of that height in a menu of that width (x from the
    // entry's left edge; -1 for a part that is not there).
    struct Layout {
        QString name, label, value, rest;
        int nameX = 0, labelX = -1, valueRight = -1, restX = -1, mid = 10;
    };
    // The columns keep their places from the right edge unless their texts need more room; a name
    // that would run into them is shortened in the middle.
    static Layout layoutFor(const QString& title, int menuWidth, int height, int imageWidth);
    // The width at which an entry shows every part of its title in full.
    static int minimumWidthFor(const QString& title, int imageWidth);

    // In a menu the width rule's width (below), so that the menu measures the rows it will give its
    // entries, also when the entries change after it was last shown; elsewhere the entry's own size.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon _image;
    int _minWidth = 0;
    QPointer<QAction> m_item;
};

// The width rule: every entry view of the menu gets the largest minimum width, or `width` when that
// is at least 100 and larger; heights stay.
void redisignMenu(QMenu* menu, int width);
// The width that rule gives the entry views of the menu.
int redisignedMenuWidth(const QMenu* menu, int width);
