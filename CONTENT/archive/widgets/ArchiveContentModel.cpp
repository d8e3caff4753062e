#include "ArchiveContentModel.h"

#include "CBackupItem.h"
#include "IBContentViewController.h"
#include "IBackupItem.h"
#include "QVFormat.h"

#include <QApplication>
#include <QFileInfo>
#include <QStyle>

ArchiveContentModel::ArchiveContentModel(IBContentViewController* controller, bool mainOutline, QObject* parent)
    : QAbstractItemModel(parent), m_controller(controller), m_mainOutline(mainOutline)
{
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

QStringList ArchiveContentModel::columnIdentifiers()
{
    return {QLatin1String(IBContentViewController::kColumnIncluded), QLatin1String(IBContentViewController::kColumnName),
            QLatin1String(IBContentViewController::kColumnLocation), QLatin1String(IBContentViewController::kColumnDate),
            QLatin1String(IBContentViewController::kColumnSize)};
}

IBackupItem* ArchiveContentModel::nodeAt(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<IBackupItem*>(index.internalPointer()) : nullptr;
}

int ArchiveContentModel::rowOf(IBackupItem* node) const
{
    CBackupItem* item = node ? node->getBackupItem() : nullptr;
    if (!item)
        return -1;
    if (CBackupItem* parent = item->getParent()) {
        for (qsizetype i = 0; i < parent->count(); ++i)
            if (parent->childAt(i) == item)
                return int(i);
        return -1;
    }
    return int(m_controller->rootRows().indexOf(node));
}

QModelIndex ArchiveContentModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= columnCount())
        return {};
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
    const int row = rowOf(parent);
    return row < 0 ? QModelIndex() : createIndex(row, 0, parent);
}

int ArchiveContentModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return int(m_controller->rootRows().size());
    if (m_mainOutline)
        return 0;
    return m_controller->childCount(nodeAt(parent));
}

int ArchiveContentModel::columnCount(const QModelIndex&) const { return int(columnIdentifiers().size()); }

bool ArchiveContentModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return !m_controller->rootRows().isEmpty();
    return m_controller->isExpandable(nodeAt(parent), m_mainOutline);
}

QVariant ArchiveContentModel::data(const QModelIndex& index, int role) const
{
    IBackupItem* node = nodeAt(index);
    if (!node || !node->getBackupItem())
        return {};
    const QString column = columnIdentifiers().value(index.column());
    const QVariant value = m_controller->columnValue(node, column);
    if (column == QLatin1String(IBContentViewController::kColumnIncluded)) {
        if (role != Qt::CheckStateRole)
            return {};
        const int state = value.toInt();
        return state == 1 ? Qt::Checked : state == -1 ? Qt::PartiallyChecked : Qt::Unchecked;
    }
    if (column == QLatin1String(IBContentViewController::kColumnLocation)) {
        const QString image = value.toString();
        if (role == Qt::DecorationRole && !image.isEmpty()) {
            QStyle* style = QApplication::style();
            if (image == QLatin1String("check_icon"))
                return style->standardIcon(QStyle::SP_DialogApplyButton);
            if (image == QLatin1String("HDLocation"))
                return style->standardIcon(QStyle::SP_DriveHDIcon);
            return style->standardIcon(QStyle::SP_DriveNetIcon);
        }
        if (role == Qt::ToolTipRole && !image.isEmpty()) {
            if (image == QLatin1String("MixedLocation"))
                return QVLocalized("In a backup archive and on disk");
            if (image == QLatin1String("BackupLocation"))
                return QVLocalized("Only in a backup archive");
            if (image == QLatin1String("HDLocation"))
                return QVLocalized("On disk");
            return QVLocalized("In the chosen archive");
        }
        return {};
    }
    if (role == Qt::DecorationRole && column == QLatin1String(IBContentViewController::kColumnName)) {
        CBackupItem* item = node->getBackupItem();
        const QString path = item->getAbsolutePath();
        // A name the desktop cannot look up (its bytes are not UTF-8) gets the picture of its kind.
        if (item->existsOnDisk() && !path.isEmpty()) {
            const QIcon own = m_icons.icon(QFileInfo(path));
            if (!own.isNull())
                return own;
        }
        return m_icons.icon(item->isFolder() ? QFileIconProvider::Folder : QFileIconProvider::File);
    }
    if (role == Qt::DisplayRole)
        return value;
    if (role == Qt::TextAlignmentRole && column == QLatin1String(IBContentViewController::kColumnSize))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    // The restore sheet tells the items gone from the source (a whole restore brings them back too).
    const bool gone = m_controller->isRestoreContentViewController() && !node->getBackupItem()->existsOnDisk();
    if (role == Qt::ToolTipRole && column == QLatin1String(IBContentViewController::kColumnName))
        return gone ? node->getBackupItem()->getAbsolutePath() + QLatin1Char('\n') + QVLocalized("No longer in the source")
                    : node->getBackupItem()->getAbsolutePath();
    if (role == Qt::ForegroundRole && gone)
        return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
    return {};
}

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
    if (index.column() == 0 && !m_controller->isRestoreContentViewController())
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant ArchiveContentModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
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
    if (role == Qt::DecorationRole && column == QLatin1String(IBContentViewController::kColumnLocation)
        && !m_controller->isRestoreContentViewController())
        return QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon);
    if (role == Qt::ToolTipRole && column == QLatin1String(IBContentViewController::kColumnIncluded))
        return QVLocalized("Click to include or exclude all");
    return {};
}
