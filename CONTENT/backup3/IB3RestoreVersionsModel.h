#pragma once
// The restore sheet's versions as a list model for its pop-up: one row per version, newest first,
// titled with its date (and run comment); a version whose folder is gone is shown disabled, and "Not
// found" stands alone when the info file lists none. It follows the core's changes of the list
// (IB3RestoreController::ReloadHooks).
//
// Main thread only.
#include <QAbstractListModel>

class IB3RestoreController;

class IB3RestoreVersionsModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The version's index in the info file; -1 for "Not found".
    static constexpr int TagRole = Qt::UserRole + 1;

    explicit IB3RestoreVersionsModel(IB3RestoreController* sheet, QObject* parent = nullptr);

    void willChange() { beginResetModel(); }
    void changed() { endResetModel(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    IB3RestoreController* _sheet;
};
