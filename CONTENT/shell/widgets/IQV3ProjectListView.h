#pragma once
// The project table of every function kit: the empty-list hint, double-click commands, selection of
// the row under a right click, and the "Color label" submenu at the top of its context menu. Its
// cells are IQV3ProjectCell delegates that the kit controller configures. Main thread only.
#include <QModelIndexList>
#include <QPointer>
#include <QTableView>

#include <vector>

class QMenu;
class QMimeData;
class QV3ProcessIndicator;

class IQV3ProjectListView : public QTableView {
    Q_OBJECT
public:
    static constexpr int kColorLabelTag = 754;
    static const char* const kEmptyHint;

    explicit IQV3ProjectListView(QWidget* parent = nullptr);
    ~IQV3ProjectListView() override;

    // The context menu (not owned); the "Color label" submenu is added to it once.
    void setMenu(QMenu* menu) { m_menu = menu; }
    QMenu* menu() const { return m_menu; }
    void upgradeMenu();
    // Fills a menu with the nine colour items; choosing one emits menuColorLabelSelect(tag).
    void fillColorMenuItems(QMenu* menu);

    bool isLastClickMuvable() const { return _lastClickIsMoveable; }

    // ---- The run wheels of the rows (rows from kWheelRows on have none)
    static constexpr int kWheelRows = 500;
    // The wheel of a row, made on first use in the view; none from kWheelRows on.
    QV3ProcessIndicator* wielIndicatorForRow(qint64 row);
    // Rows from `rows` on went away: their wheels stop showing.
    void hideWheelsFrom(qint64 rows);

    // ---- Rows dragged within the list: their numbers under the list's own drag type
    static constexpr const char* kDragType = "application/x-qv3-project-list";
    static QMimeData* rowsMimeData(const QModelIndexList& indexes);
    // The row numbers a drag carries; empty when the data holds none.
    static QList<qint64> draggedRows(const QMimeData* data);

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
    std::vector<QPointer<QV3ProcessIndicator>> m_wheels;
};
