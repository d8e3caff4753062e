/*
 * Presents the sheet's version list as a flat, read-only Qt list, keeping no copy: rows, titles
 * and enabled states are read from the sheet at each call, so the sheet must outlive these calls.
 */
#include "IB3RestoreVersionsModel.h"

#include "IB3RestoreController.h"

#include <QPointer>

IB3RestoreVersionsModel::IB3RestoreVersionsModel(IB3RestoreController* sheet, QObject* parent)
    : QAbstractListModel(parent)
    , _sheet(sheet)
{
    // The hooks hold the model weakly: a sheet that outlives its model calls nothing.
    QPointer<IB3RestoreVersionsModel> self(this);
    // The sheet holds one pair of version hooks, so a second model on the same sheet would replace
    // this one's.
    _sheet->setVersionHooks({[self] {
                    if (self)
                        self->willChange();
                },
                [self] {
                    if (self)
                        self->changed();
                }});
}

int IB3RestoreVersionsModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent yields 0.
    return parent.isValid() ? 0 : int(_sheet->versionItems().size());
}

QVariant IB3RestoreVersionsModel::data(const QModelIndex& index, int role) const
{
    // The local copy of the list keeps the item reference below valid.
    const QList<IB3RestoreController::VersionItem> items = _sheet->versionItems();
    // With three versions, row 3 gives an empty value instead of reading past the end.
    if (!index.isValid() || index.row() >= items.size())
        return QVariant();
    const IB3RestoreController::VersionItem& item = items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return item.title;
    case TagRole:
        return item.tag;
    default:
        return QVariant();
    }
}

Qt::ItemFlags IB3RestoreVersionsModel::flags(const QModelIndex& index) const
{
    const QList<IB3RestoreController::VersionItem> items = _sheet->versionItems();
    if (!index.isValid() || index.row() >= items.size())
        return Qt::NoItemFlags;
    // A version whose folder is gone stays listed, greyed out.
    return items.at(index.row()).enabled ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
