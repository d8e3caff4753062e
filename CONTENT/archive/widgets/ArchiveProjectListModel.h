#pragma once
// The rows of the archive kit's project list as an item model, laid out as the other kits' lists:
// the colour strip, the name with the last build date ("Never done" before the first), and the
// run-state column (wheel while running, the waiting mark in the queue, the scheduled mark). Rows
// follow the main window's own order of the projects and are reordered by dragging them between
// rows; a drop onto a row is refused. Main thread only.
#include <QAbstractTableModel>
#include <QColor>

class ArchiveProjectList;

class ArchiveProjectListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColumnColor, ColumnName, ColumnTimer, ColumnCount };
    // The drag type of the list's own rows; its data is the dragged rows' numbers.
    static constexpr const char* kDragType = "application/x-qv3-project-list";

    // What one row shows.
    struct Row {
        QString name;
        QString status;
        QColor color;
        bool scheduled = false;
        bool inProcess = false;
        bool inQueue = false;
    };

    explicit ArchiveProjectListModel(ArchiveProjectList* list, QObject* parent = nullptr);

    Row rowData(int row) const;
    // The list changed (count, order or what the rows show).
    void reload();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    // A row was dragged into the gap before `to`; the list has moved it.
    void rowMoved(int from, int to);

private:
    ArchiveProjectList* m_list;
    int m_rows = 0;
};
