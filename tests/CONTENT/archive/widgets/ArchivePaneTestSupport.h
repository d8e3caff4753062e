#pragma once
// The archive pane in a window of its own, laid out as the main window lays it out, and taken out of
// it again before either goes: the pane owns its parts.
#include "ArchivePaneWindow.h"
#include "ArchiveProjectListModel.h"
#include "IQV3ProjectListView.h"

#include <QItemSelectionModel>

#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>

namespace archivetest {

inline QWidget* windowWithPane(ArchivePaneWindow& pane, const QString& title = QString())
{
    auto* window = new QWidget;
    window->setWindowTitle(title);
    auto* splitter = new QSplitter(window);
    splitter->addWidget(pane.listView());
    splitter->addWidget(pane.contentView());
    splitter->setStretchFactor(1, 1);
    auto* column = new QVBoxLayout(window);
    column->addWidget(splitter, 1);
    column->addWidget(pane.statusView());
    window->resize(900, 520);
    pane.setMainWindow(window);
    return window;
}

// The project list's selected row; -1 for none.
inline int currentListRow(const ArchivePaneWindow& pane)
{
    const QModelIndexList rows = pane.projectListView()->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Selects a row of the project list as a click does.
inline void chooseListRow(ArchivePaneWindow& pane, int row) { pane.projectListView()->selectRow(row); }

// The name a row of the project list shows.
inline QString listRowName(const ArchivePaneWindow& pane, int row) { return pane.projectListModel()->rowData(row).name; }

inline void takePaneOutOfWindow(ArchivePaneWindow& pane)
{
    pane.listView()->setParent(nullptr);
    pane.contentView()->setParent(nullptr);
    pane.statusView()->setParent(nullptr);
}

} // namespace archivetest
