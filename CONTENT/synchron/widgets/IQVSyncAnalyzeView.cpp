#include "IQVSyncAnalyzeView.h"

#include "IAnalyzeTreeModel.h"
#include "IImageTextCell.h"
#include "ImageUtil.h"
#include "QVFormat.h"

#include <QContextMenuEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Selected rows show the light form of the direction picture.
class DirectionDelegate : public QStyledItemDelegate {
public:
    DirectionDelegate(IAnalyzeTreeModel* model, QObject* parent)
        : QStyledItemDelegate(parent)
        , _model(model)
    {
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!(option->state & QStyle::State_Selected))
            return;
        const QIcon icon = _model->directionImage(_model->analyzeItem(index), true);
        if (!icon.isNull())
            option->icon = icon;
    }

private:
    IAnalyzeTreeModel* _model;
};

} // namespace

IQVSyncAnalyzeView::IQVSyncAnalyzeView(QWidget* parent)
    : QVTreeView(parent)
    , _controller(std::make_unique<IAnalyzeController>())
{
    _model = new IAnalyzeTreeModel(_controller.get(), this);
    _controller->setOutlineView(this);
    // One icon for folders and one per kind of file (its suffix), made once each and shared by
    // every row that shows it.
    auto icons = std::make_shared<QFileIconProvider>();
    auto made = std::make_shared<QHash<QString, QIcon>>();
    // The kind comes from the folder's listing: the icon costs no status call of its own.
    _controller->setIconMaker([icons, made](const QString& path, bool folder) {
        const QString key = folder ? QStringLiteral("d:") : QStringLiteral("f:") + QFileInfo(path).suffix().toLower();
        const auto it = made->constFind(key);
        if (it != made->constEnd())
            return it.value();
        const QIcon icon = folder ? icons->icon(QFileIconProvider::Folder) : icons->icon(QFileInfo(path));
        made->insert(key, icon);
        return icon;
    });
    setModel(_model);
    _model->setIncludedHeaderIcon(imageNamed(QStringLiteral("target")));
    setItemDelegateForColumn(IAnalyzeTreeModel::ColumnDirection, new DirectionDelegate(_model, this));
    // Both sides' names shortened in the middle beside their pictures, hidden items marked; a side
    // that is missing is drawn in grey as the model says.
    for (const int side : {int(IAnalyzeTreeModel::ColumnSource), int(IAnalyzeTreeModel::ColumnDestination)}) {
        auto* names = new IImageTextCell(this);
        names->setDotItemsHidden(true);
        setItemDelegateForColumn(side, names);
    }
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setUniformRowHeights(true);
    setIconSize(QSize(16, 16));
    setAlternatingRowColors(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTreePosition(IAnalyzeTreeModel::ColumnSource);
    QHeaderView* head = header();
    head->setStretchLastSection(false);
    head->setSectionsClickable(true);
    head->setSectionResizeMode(IAnalyzeTreeModel::ColumnIncluded, QHeaderView::Fixed);
    head->setSectionResizeMode(IAnalyzeTreeModel::ColumnSource, QHeaderView::Stretch);
    head->setSectionResizeMode(IAnalyzeTreeModel::ColumnDirection, QHeaderView::Fixed);
    head->setSectionResizeMode(IAnalyzeTreeModel::ColumnDestination, QHeaderView::Stretch);
    head->resizeSection(IAnalyzeTreeModel::ColumnIncluded, 28);
    head->resizeSection(IAnalyzeTreeModel::ColumnDirection, 64);
    connect(head, &QHeaderView::sectionClicked, this, &IQVSyncAnalyzeView::headerClicked);

    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        _controller->outlineViewItemDidExpand(_model->analyzeItem(index));
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        _controller->outlineViewItemWillCollapse(_model->analyzeItem(index));
    });

    _menu = new QMenu(this);
    _menu->addAction(QVLocalized("Show in File Manager"), _controller.get(), &IAnalyzeController::showInFinder);
    _menu->addSeparator();
    _menu->addAction(QVLocalized("Check Selected"), _controller.get(), &IAnalyzeController::checkAllSelected);
    _menu->addAction(QVLocalized("Uncheck Selected"), _controller.get(), &IAnalyzeController::uncheckAllSelected);
    _menu->addSeparator();
    _menu->addAction(QVLocalized("Check All"), _controller.get(), &IAnalyzeController::checkAll);
    _menu->addAction(QVLocalized("Uncheck All"), _controller.get(), &IAnalyzeController::uncheckAll);
}

IQVSyncAnalyzeView::~IQVSyncAnalyzeView()
{
    // The controller goes first; it must not tell a model or a view that are going too.
    _controller->setOutlineView(nullptr);
    _controller->setTreeObserver(nullptr);
    setModel(nullptr);
    // The model keeps the controller to unhook itself when it goes: it goes now, while the controller
    // still lives, not later among the children of the widget.
    delete _model;
    _model = nullptr;
}

void IQVSyncAnalyzeView::clearTree()
{
    _controller->clearTree();
    _controller->reloadData();
}

void IQVSyncAnalyzeView::expandItem(IAnalyzeFileSystemItem* item)
{
    const QModelIndex index = _model->indexForItem(item);
    // The controller opens its remembered folders one after another: they are laid out together.
    if (index.isValid())
        expandInBatch(index);
}

QList<IAnalyzeFileSystemItem*> IQVSyncAnalyzeView::selectedItems() const
{
    QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows(IAnalyzeTreeModel::ColumnSource)
                                            : QModelIndexList();
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return visualRect(a).top() < visualRect(b).top();
    });
    QList<IAnalyzeFileSystemItem*> items;
    for (const QModelIndex& index : rows)
        items << _model->analyzeItem(index);
    return items;
}

void IQVSyncAnalyzeView::selectItemAlone(IAnalyzeFileSystemItem* item)
{
    const QModelIndex index = _model->indexForItem(item, IAnalyzeTreeModel::ColumnSource);
    if (!index.isValid())
        return;
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

bool IQVSyncAnalyzeView::isCheckColumnClick(QMouseEvent* event) const
{
    const QModelIndex index = indexAt(event->position().toPoint());
    return index.isValid() && index.column() == IAnalyzeTreeModel::ColumnIncluded && event->button() == Qt::LeftButton;
}

void IQVSyncAnalyzeView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Rows count as the controller shows them: every row from the top, below opened folders.
    const QList<IAnalyzeFileSystemItem*> rows = _controller->visibleItems();
    _clickedRow = index.isValid() ? int(rows.indexOf(_model->analyzeItem(index))) : -1;
    _clickedColumn = _clickedRow >= 0 ? index.column() : -1;
    if (isCheckColumnClick(event)) {
        IAnalyzeFileSystemItem* item = _model->analyzeItem(index);
        const qint32 before = item->check();
        _controller->selectionShouldChangeInOutlineView();
        // Where the controller leaves the click to the check box (a selected row), the box takes it.
        if (item->check() == before)
            _controller->setObjectValueForTableColumnByItem(before == kAnalyzeUnchecked,
                                                            IAnalyzeController::kColumnIncluded, item);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && !_controller->selectionShouldChangeInOutlineView()) {
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void IQVSyncAnalyzeView::mouseReleaseEvent(QMouseEvent* event)
{
    if (isCheckColumnClick(event)) {
        event->accept();
        return;
    }
    QTreeView::mouseReleaseEvent(event);
}

void IQVSyncAnalyzeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (isCheckColumnClick(event)) {
        event->accept();
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void IQVSyncAnalyzeView::headerClicked(int section)
{
    setClickedGridColumnRow(section, -1);
    // The check column's header checks or unchecks every row shown.
    if (section == IAnalyzeTreeModel::ColumnIncluded)
        _controller->toggleAllChecks();
}

void IQVSyncAnalyzeView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    _controller->outlineViewSelectionDidChange();
}

void IQVSyncAnalyzeView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid() && selectedItems().isEmpty())
        selectItemAlone(_model->analyzeItem(index));
    setFocus(Qt::MouseFocusReason);
    _menu->popup(event->globalPos());
}

void IQVSyncAnalyzeView::paintEvent(QPaintEvent* event)
{
    QString text;
    if (!_controller->isEmptyContentAndString(&text)) {
        QTreeView::paintEvent(event);
        return;
    }
    QPainter painter(viewport());
    const QRect area = viewport()->rect();
    painter.fillRect(area, palette().color(QPalette::Base));
    if (text.isEmpty())
        return;
    QFont font = painter.font();
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const QRect box(area.x() + 10, area.height() / 2 - 25, area.width() - 20, area.height());
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
}
