#pragma once
// The row cell of every project list, drawn in three modes: 0 the colour-label strip, 1 the name with
// a status line (the default; any mode but 0 and 2), 2 the run state (a spinning wheel, the waiting
// or the scheduled icon). The kit controller configures the cell for every row just before it is
// drawn (willDisplayCell) and sets every field the mode draws. Main thread only.
#include "QV3ProcessIndicator.h"

#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>

class IQV3ProjectCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kCellHeight = 56;

    explicit IQV3ProjectCell(QObject* parent = nullptr);

    // What one row of a kit's list shows, and the columns every list has.
    enum Column { ColumnColor, ColumnName, ColumnTimer, ColumnCount };
    struct RowLook {
        QString name;
        QString status; // the date of the last run, or "Never done"
        QColor color;
        bool scheduled = false;
        bool inProcess = false;
        bool inQueue = false;
        // How far a running project's run has come (0 to 100), as a thin bar under the name and
        // status; none at 0 or below.
        double progress = -1;
    };
    // Sets every field the column's mode draws: the colour strip, the name over its status, or the
    // run state with the row's wheel.
    void configureColumn(int column, const RowLook& row, QV3ProcessIndicator* wheel);

    // Called with the cell and the row's index before each row is drawn.
    using Configurator = std::function<void(IQV3ProjectCell* cell, const QModelIndex& index)>;
    void setWillDisplayCell(Configurator configure) { m_configure = std::move(configure); }

    void setStringValue(const QString& name) { m_stringValue = name; }
    QString stringValue() const { return m_stringValue; }
    void setStatusString(const QString& status) { _statusString = status; }
    QString statusString() const { return _statusString; }
    void setMode(int mode) { _mode = mode; }
    int mode() const { return _mode; }
    void setInProcess(bool on) { _inProcess = on; }
    void setScheduled(bool on) { _scheduled = on; }
    void setInQueue(bool on) { _inQueue = on; }
    void setColor(const QColor& colour) { _color = colour; }
    QColor color() const { return _color; }
    // The row's wheel; owned by the controller, not by the cell.
    void setWiel(QV3ProcessIndicator* wheel) { _wiel = wheel; }
    QV3ProcessIndicator* wiel() const { return _wiel; }
    void setDrawsBackground(bool on) { m_drawsBackground = on; }
    void setProgress(double percent) { m_progress = percent; }
    double progress() const { return m_progress; }
    // Where the progress bar of a row lies in its name cell.
    static QRect progressFrame(const QRect& cell) { return QRect(cell.x() + 9, cell.bottom() - 8, cell.width() - 20, 4); }
    // The image slot stays empty: setting an image does nothing.
    void setImage(const QIcon&) {}
    QIcon image() const { return _image; }
    void hideWiel();
    void unhideWiel();

    // Where editing a name starts (none in mode 2): the cell frame less 6 points at the left, 7 lower,
    // 35 shorter.
    static QRect editFrame(const QRect& cellFrame);

    // Draws the cell as configured into the frame of a row in the view.
    void drawWithFrame(QPainter* painter, const QRect& frame, QWidget* controlView, bool highlighted) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QColor statusColour(QWidget* controlView, bool highlighted) const;

    QIcon _image;
    QString m_stringValue;
    QString _statusString;
    int _mode = 1;
    QColor _color;
    bool _scheduled = false;
    bool _inProcess = false;
    bool _inQueue = false;
    QPointer<QV3ProcessIndicator> _wiel;
    bool m_drawsBackground = false;
    double m_progress = -1;
    // Bold 14 once a row with a status line has been drawn, as the cell's font stays.
    mutable bool m_boldName = false;
    Configurator m_configure;
};
