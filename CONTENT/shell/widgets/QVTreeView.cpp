#include "QVTreeView.h"

#include "QVFormat.h"
#include "TreeBranchRoles.h"
#include "platform/FolderIdentity.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>

#include <algorithm>
#include <vector>

QVTreeView::QVTreeView(QWidget* parent) : QTreeView(parent) {}

void QVTreeView::expandInBatch(const QModelIndex& index)
{
    // A row open already asks for no layout.
    if (isExpanded(index))
        return;
    scheduleDelayedItemsLayout();
    expand(index);
}

bool QVTreeView::isShownRow(const QModelIndex& index) const
{
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent())
        if (!isExpanded(above))
            return false;
    return true;
}

qsizetype QVTreeView::shownRowsAfter(const QModelIndex& index, qsizetype enough) const
{
    QAbstractItemModel* rows = model();
    qsizetype shown = 0;
    // The rows shown inside an open row, counted until there are enough.
    const auto inside = [&](const auto& self, const QModelIndex& row) -> void {
        if (shown > enough || (rows->flags(row) & Qt::ItemNeverHasChildren) || !isExpanded(row))
            return;
        const int count = rows->rowCount(row);
        for (int child = 0; child < count && shown <= enough; ++child) {
            ++shown;
            self(self, rows->index(child, 0, row));
        }
    };
    for (QModelIndex level = index; level.isValid() && shown <= enough; level = level.parent()) {
        const QModelIndex above = level.parent();
        const int count = rows->rowCount(above);
        for (int sibling = level.row() + 1; sibling < count && shown <= enough; ++sibling) {
            ++shown;
            inside(inside, rows->index(sibling, 0, above));
        }
    }
    return shown;
}

namespace {

struct ShownFolder {
    platform::FolderIdentity identity;
    QByteArray path;
};

// The folders a row shows on disk, by the model's path role; none for a row without it.
std::vector<ShownFolder> foldersOf(const QModelIndex& row)
{
    std::vector<ShownFolder> folders;
    const QVariant value = row.data(treebranch::FolderPathRole);
    if (!value.isValid())
        return folders;
    const QByteArrayList paths =
        value.typeId() == QMetaType::QByteArray ? QByteArrayList{value.toByteArray()} : value.value<QByteArrayList>();
    for (const QByteArray& path : paths)
        if (const std::optional<platform::FolderIdentity> folder = platform::folderIdentity(path))
            folders.push_back({*folder, path});
    return folders;
}

} // namespace

void QVTreeView::expandBranch(const QModelIndex& index)
{
    QAbstractItemModel* rows = model();
    if (!rows || !index.isValid() || index.model() != rows)
        return;
    const QModelIndex top = index.siblingAtColumn(0);
    // A row shown with few rows after it opens its folders one by one, each laid out alone where it
    // stands (what the view holds after it moves down once per folder): the press costs the rows it
    // opens, however many are open already. Otherwise every folder is marked open under one pending
    // layout of every row shown.
    constexpr qsizetype kFewRowsAfter = 4096;
    executeDelayedItemsLayout();
    // A column sized by its contents would measure its rows again at every folder opened in place.
    bool sizedByContents = false;
    for (int column = 0; column < header()->count(); ++column)
        sizedByContents = sizedByContents || header()->sectionResizeMode(column) == QHeaderView::ResizeToContents;
    const bool inPlace = uniformRowHeights() && !sizedByContents && isShownRow(top)
                         && shownRowsAfter(top, kFewRowsAfter) <= kFewRowsAfter;
    // An animation would draw every folder's opening on its own.
    const bool animated = isAnimated();
    setAnimated(false);
    // A tree that follows links may hold a folder inside itself (a link or a bind mount to a folder
    // above): the folders open on the way down to the one at hand, above the row too, are never
    // opened again; nor is a folder of the kernel's views (proc, sys, ...), below the row pressed.
    std::vector<std::vector<ShownFolder>> path;
    for (QModelIndex above = top.parent(); above.isValid(); above = above.parent())
        path.insert(path.begin(), foldersOf(above));
    const size_t base = path.size();
    platform::KernelFileSystems kernel;
    const auto isOpenAbove = [&path](const platform::FolderIdentity& folder) {
        for (const auto& level : path)
            for (const ShownFolder& open : level)
                if (open.identity == folder)
                    return true;
        return false;
    };
    struct Pending {
        QModelIndex folder;
        size_t depth;
    };
    std::vector<Pending> pending{{top, 0}};
    qsizetype opened = 0;
    bool stopped = false;
    while (!pending.empty()) {
        const auto [folder, depth] = pending.back();
        pending.pop_back();
        if ((rows->flags(folder) & Qt::ItemNeverHasChildren) || !rows->hasChildren(folder))
            continue;
        std::vector<ShownFolder> folders = foldersOf(folder);
        path.resize(base + depth);
        if (depth > 0) {
            const bool skipped = std::any_of(folders.begin(), folders.end(), [&](const ShownFolder& shown) {
                return isOpenAbove(shown.identity) || kernel.holds(shown.identity, shown.path);
            });
            if (skipped)
                continue;
        }
        // The rows a press may open are bounded: a tree larger than that is left for the user to
        // open folder by folder, and the window says so.
        if (opened >= m_branchRowLimit) {
            stopped = true;
            break;
        }
        // Folders open before the folders below them, so each is shown when it opens. In a batch the
        // mark of the pending layout is set for every folder (a signal handler may have laid the rows
        // out meanwhile).
        if (inPlace)
            expand(folder);
        else
            expandInBatch(folder);
        path.push_back(std::move(folders));
        const int count = rows->rowCount(folder);
        opened += count;
        for (int row = count - 1; row >= 0; --row) {
            const QModelIndex child = rows->index(row, 0, folder);
            if (child.isValid() && !(rows->flags(child) & Qt::ItemNeverHasChildren))
                pending.push_back({child, depth + 1});
        }
    }
    setAnimated(animated);
    if (stopped)
        tellBranchStopped(top, opened);
}

void QVTreeView::tellBranchStopped(const QModelIndex& top, qsizetype opened)
{
    emit branchStopped(opened);
    const QString name = top.siblingAtColumn(std::max(0, treePosition())).data().toString();
    auto* box = new QMessageBox(QMessageBox::Information, QVLocalized("Not every folder was opened"),
                                QVFormat(QVLocalized("\"*\" stopped after opening %@ rows: \"%@\" holds more than "
                                                     "can be shown at once. Open the folders you need one by one."),
                                         QLocale().toString(opened), name),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("branchStopped"));
    box->open();
}

void QVTreeView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // With Control, Alt or Meta held the key is a shortcut, not an expansion.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!plain || (key != Qt::Key_Asterisk && key != Qt::Key_Plus && key != Qt::Key_Minus)) {
        QTreeView::keyPressEvent(event);
        return;
    }
    const QModelIndex current = currentIndex();
    if (current.isValid() && itemsExpandable()) {
        const QModelIndex row = current.siblingAtColumn(0);
        if (key == Qt::Key_Asterisk)
            expandBranch(row);
        else if (key == Qt::Key_Plus)
            expand(row);
        else
            collapse(row);
    }
    event->accept();
}
