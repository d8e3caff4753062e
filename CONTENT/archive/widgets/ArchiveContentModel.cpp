/*
 * Presents the rows of a backup content controller to Qt's item views as a tree. An index carries
 * its node as internal pointer, which index() and parent() store and nodeAt() reads back. The
 * model keeps no copy of the tree, so a node must stay alive until the views have been told of a
 * reset. Changes run in a circle: a click reaches the controller through setData(), and the
 * controller's signals come back as resets and redraws. The main outline is limited to the top
 * rows, and the restore sheet has its own texts, icons and box behaviour.
 */
#include "ArchiveContentModel.h"

#include "CBackupItem.h"
#include "IBContentViewController.h"
#include "IBackupItem.h"
#include "QVFormat.h"

#include "ICommon.h"

#include <QApplication>
#include <QFileInfo>
#include <QStyle>

ArchiveContentModel::ArchiveContentModel(IBContentViewController* controller, bool mainOutline, QObject* parent)
    : QAbstractItemModel(parent), m_controller(controller), m_mainOutline(mainOutline)
{
    // This signal makes a whole reset by itself. The next two bracket a change and have to come as
    // a pair, since a reset that is begun must also be ended.
    connect(controller, &IBContentViewController::contentReloaded, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(controller, &IBContentViewController::contentWillReset, this, [this] { beginResetModel(); });
    connect(controller, &IBContentViewController::contentDidReset, this, [this] { endResetModel(); });
    connect(controller, &IBContentViewController::rowsChanged, this, [this] {
        // Boxes of any row may have changed: the views draw every shown row again.
        emit dataChanged(QModelIndex(), QModelIndex());
    });
}

// A position in this list is the section number that headerData() looks up, so the order must
// match the Column constants that data() switches on.
QStringList ArchiveContentModel::columnIdentifiers()
{
    return {QLatin1String(IBContentViewController::kColumnIncluded), QLatin1String(IBContentViewController::kColumnName),
            QLatin1String(IBContentViewController::kColumnLocation), QLatin1String(IBContentViewController::kColumnDate),
            QLatin1String(IBContentViewController::kColumnSize)};
}

IBackupItem* ArchiveContentModel::nodeAt(const QModelIndex& index) const
{
    // The pointer was stored as an IBackupItem*, so it must be cast back to that same type;
    // handing createIndex() a CBackupItem* would break this.
    return index.isValid() ? static_cast<IBackupItem*>(index.internalPointer()) : nullptr;
}

// Gives the place among the parent's children, or among the controller's top rows for an item
// without a parent; -1 when it is not found there.
int ArchiveContentModel::rowOf(IBackupItem* node) const
{
    CBackupItem* item = node ? node->getBackupItem() : nullptr;
    if (!item)
        return -1;
    if (CBackupItem* parent = item->getParent()) {
        // The rows of one folder ask for the same parent one after another: its place is kept,
        // and checked before it is used.
        if (m_lastRowItem == item && m_lastRow < parent->count() && parent->childAt(m_lastRow) == item)
            return int(m_lastRow);
        // A miss searches from the first child: finding row 500 takes 501 comparisons, and asking
        // again for the same item takes one. A stale place costs a new search, not a wrong row.
        for (qsizetype i = 0; i < parent->count(); ++i)
            if (parent->childAt(i) == item) {
                m_lastRowItem = item;
                m_lastRow = i;
                return int(i);
            }
        return -1;
    }
    return int(m_controller->rootRows().indexOf(node));
}

QModelIndex ArchiveContentModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    // Top rows are bounded here; for deeper ones the row goes to the controller as it is, and a
    // null child gives an invalid index.
    IBackupItem* node = nullptr;
    if (!parent.isValid()) {
        const QList<IBackupItem*> rows = m_controller->rootRows();
        if (row < rows.size())
            node = rows.at(row);
    } else {
        node = m_controller->child(nodeAt(parent), row);
    }
    return node ? createIndex(row, column, node) : QModelIndex();
}

QModelIndex ArchiveContentModel::parent(const QModelIndex& child) const
{
    IBackupItem* node = nodeAt(child);
    IBackupItem* parent = node ? node->parent() : nullptr;
    if (!parent)
        return {};
    // Qt's views expect a parent index in column 0, whichever column the child is in.
    const int row = rowOf(parent);
    return row < 0 ? QModelIndex() : createIndex(row, 0, parent);
}

int ArchiveContentModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention children hang under column 0; otherwise the same rows would be offered
    // again below the other cells.
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return int(m_controller->rootRows().size());
    if (m_mainOutline)
        return 0;
    return m_controller->childCount(nodeAt(parent));
}

int ArchiveContentModel::columnCount(const QModelIndex&) const { return ColumnCount; }

bool ArchiveContentModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return !m_controller->rootRows().isEmpty();
    return m_controller->isExpandable(nodeAt(parent), m_mainOutline);
}

QIcon ArchiveContentModel::locationIcon(const QString& image) const
{
    // Filled at the first request. The last entry is the fallback for names not listed:
    // BackupLocation and MixedLocation both get the network drive icon.
    if (m_locationIcons.isEmpty()) {
        QStyle* style = QApplication::style();
        m_locationIcons.insert(QStringLiteral("check_icon"), style->standardIcon(QStyle::SP_DialogApplyButton));
        m_locationIcons.insert(QStringLiteral("HDLocation"), style->standardIcon(QStyle::SP_DriveHDIcon));
        m_locationIcons.insert(QString(), style->standardIcon(QStyle::SP_DriveNetIcon));
    }
    return m_locationIcons.value(image, m_locationIcons.value(QString()));
}

QVariant ArchiveContentModel::data(const QModelIndex& index, int role) const
{
    IBackupItem* node = nodeAt(index);
    CBackupItem* item = node ? node->getBackupItem() : nullptr;
    if (!item)
        return {};
    // The restore sheet tells the items gone from the source (a whole restore brings them back too).
    const auto gone = [&] { return m_controller->isRestoreContentViewController() && !item->existsOnDisk(); };
    if (role == Qt::ForegroundRole) {
        // The column tests stand first, so existsOnDisk() is not asked for cells that keep their
        // colour anyway.
        if (index.column() != ColumnIncluded && index.column() != ColumnLocation && gone())
            return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        return {};
    }
    // Only what the role asks for is made: a view asks several roles of every cell it draws.
    switch (index.column()) {
    case ColumnIncluded: {
        if (role != Qt::CheckStateRole)
            return {};
        // 1 is ticked and -1 is mixed; any other number shows as clear.
        const int state = node->includedState();
        return state == 1 ? Qt::Checked : state == -1 ? Qt::PartiallyChecked : Qt::Unchecked;
    }
    case ColumnLocation: {
        if (role != Qt::DecorationRole && role != Qt::ToolTipRole)
            return {};
        // The controller answers with an image name, which serves the icon and the tooltip alike;
        // an empty name gives neither.
        const QString image = m_controller->columnValue(node, QLatin1String(IBContentViewController::kColumnLocation)).toString();
        if (image.isEmpty())
            return {};
        if (role == Qt::DecorationRole)
            return locationIcon(image);
        if (image == QLatin1String("MixedLocation"))
            return QVLocalized("In a backup archive and on disk");
        if (image == QLatin1String("BackupLocation"))
            return QVLocalized("Only in a backup archive");
        if (image == QLatin1String("HDLocation"))
            return QVLocalized("On disk");
        return QVLocalized("In the chosen archive");
    }
    case ColumnName:
        if (role == Qt::DisplayRole)
            return item->getName();
        if (role == Qt::DecorationRole) {
            // The restore sheet draws the kind the chosen archive holds; the disk's icon only when
            // that is today's kind too.
            const bool folder = m_controller->showsAsFolder(node);
            // For a file in the archive that is a folder today, showsAsFolder() gives false and
            // isFolder() true, so the generic file icon is drawn and not the one looked up for
            // today's folder.
            if (!item->existsOnDisk() || folder != item->isFolder())
                return m_icons.kindIcon(folder);
            // The path goes in as a lambda, so it is put together only if iconFor() calls it. The
            // third argument is true for an item without a parent.
            return m_icons.iconFor(item->getName(), item->isFolder(), !item->getParent(),
                                   [item] { return item->getAbsolutePath(); });
        }
        if (role == Qt::ToolTipRole)
            return gone() ? item->getAbsolutePath() + QLatin1Char('\n') + QVLocalized("No longer in the source")
                          : item->getAbsolutePath();
        return {};
    case ColumnDate: {
        if (role != Qt::DisplayRole)
            return {};
        // The restore sheet shows when the chosen archive's version of the item was built.
        if (m_controller->isRestoreContentViewController())
            return m_controller->columnValue(node, QLatin1String(IBContentViewController::kColumnDate));
        // An invalid date gives an empty value and so a blank cell, not a text for some default
        // date.
        const QDateTime& modified = item->modificationDate();
        return modified.isValid() ? QVariant(ICommon::generalStringFromSecsSinceEpoch(modified.toSecsSinceEpoch()))
                                  : QVariant();
    }
    case ColumnSize:
        if (role == Qt::DisplayRole)
            return m_controller->columnValue(node, QLatin1String(IBContentViewController::kColumnSize));
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

// The value the view proposes is ignored, as toggleRow() gets the node alone and settles the new
// state. No dataChanged is sent from here; that happens when the controller signals rowsChanged.
bool ArchiveContentModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    IBackupItem* node = nodeAt(index);
    if (!node || role != Qt::CheckStateRole || index.column() != 0)
        return false;
    // A mixed box becomes ticked, like a clear one; a ticked one clears.
    m_controller->toggleRow(node);
    (void)value;
    return true;
}

Qt::ItemFlags ArchiveContentModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    // A file or a bundle never has rows (no row has any in the main outline): the view keeps no state
    // for it. Told from the item's own bits, without the status call that opening a folder makes.
    const CBackupItem* item = nodeAt(index) ? nodeAt(index)->getBackupItem() : nullptr;
    // In the restore sheet the kind held by the chosen archive counts, otherwise today's kind. A
    // null item counts as no folder.
    const bool folder = item && (m_controller->isRestoreContentViewController() ? m_controller->showsAsFolder(nodeAt(index))
                                                                                 : item->isFolder());
    if (m_mainOutline || !folder || (item->attributes() & cbiaBundle))
        flags |= Qt::ItemNeverHasChildren;
    // Without this flag the standard views ignore clicks on the box, so in the restore sheet a
    // click does not lead to setData(), while data() still reports the state.
    if (index.column() == 0 && !m_controller->isRestoreContentViewController())
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant ArchiveContentModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    // For a section out of range value() gives an empty string instead of failing.
    const QString column = columnIdentifiers().value(section);
    if (role == Qt::DisplayRole) {
        if (column == QLatin1String(IBContentViewController::kColumnName))
            return QVLocalized("Name");
        if (column == QLatin1String(IBContentViewController::kColumnDate))
            return m_controller->isRestoreContentViewController() ? QVLocalized("Last Backup")
                                                                  : QVLocalized("Date Modified");
        if (column == QLatin1String(IBContentViewController::kColumnSize))
            return QVLocalized("Size");
        if (column == QLatin1String(IBContentViewController::kColumnLocation))
            return m_controller->isRestoreContentViewController() ? QVLocalized("In Archive") : QString();
        return QString();
    }
    // Outside the restore sheet the location column has this icon for a title, as its display text
    // is empty there.
    if (role == Qt::DecorationRole && column == QLatin1String(IBContentViewController::kColumnLocation)
        && !m_controller->isRestoreContentViewController())
        return QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon);
    if (role == Qt::ToolTipRole && column == QLatin1String(IBContentViewController::kColumnIncluded))
        return QVLocalized("Click to include or exclude all");
    return {};
}
