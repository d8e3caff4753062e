#pragma once
// The project table of every function kit: the empty-list hint, double-click commands, selection of
// the row under a right click, and the "Color label" submenu at the top of its context menu. Its
// cells are IQV3ProjectCell delegates that the kit controller configures. Main thread only.
#include <QTableView>

class QMenu;

class IQV3ProjectListView : public QTableView {
    Q_OBJECT
public:
    static constexpr int kColorLabelTag = 754;
    static const char* const kEmptyHint;

    explicit IQV3ProjectListView(QWidget* parent = nullptr);

    // The context menu (not owned); the "Color label" submenu is added to it once.
    void setMenu(QMenu* menu) { m_menu = menu; }
    QMenu* menu() const { return m_menu; }
    void upgradeMenu();
    // Fills a menu with the nine colour items; choosing one emits menuColorLabelSelect(tag).
    void fillColorMenuItems(QMenu* menu);

    bool isLastClickMuvable() const { return _lastClickIsMoveable; }

    // Draws a non-empty text centred in the rectangle, wrapping at words.
    static void drawText(QPainter* painter, const QString& text, const QRectF& rect, double fontSize, const QColor& colour);

signals:
    // A double click on a row, and on the empty space below the rows.
    void actShowProjectProperties(IQV3ProjectListView* table);
    void actAddProject(IQV3ProjectListView* table);
    // A colour of the "Color label" submenu was chosen (tag 0 to 8).
    void menuColorLabelSelect(int tag);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void selectRowUnder(const QPoint& viewportPos);

    bool _lastClickIsMoveable = false;
    QMenu* m_menu = nullptr;
};
