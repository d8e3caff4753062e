#pragma once
// The archive pane in a window of its own, laid out as the main window lays it out, and taken out of
// it again before either goes: the pane owns its parts.
#include "ArchivePaneWindow.h"
#include "ArchiveProjectList.h"
#include "ArchiveProjectListModel.h"
#include "CBackupContainer.h"
#include "IBContentViewController.h"
#include "IBViewController.h"
#include "ICoordinator.h"
#include "IQV3ProjectListView.h"

#include "TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QItemSelectionModel>
#include <QTemporaryDir>

#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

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

// The archive pane in its window over a container of the test's own, with the program's home in a
// folder of the test's (MV_HOME). SetUp writes the files below the home; a test's own SetUp makes
// its projects and then shows the pane.
class PaneInWindowTest : public ::testing::Test {
protected:
    void setUpHome(const QList<const char*>& files)
    {
        ASSERT_TRUE(m_home.isValid());
        m_env = qgetenv("MV_HOME");
        m_envSet = true;
        qputenv("MV_HOME", QFile::encodeName(m_home.path()));
        for (const char* path : files)
            ASSERT_TRUE(testsupport::writeFile(m_home.filePath(path), "some bytes"));
        coordinator.setContentViewController(&content);
        coordinator.setViewController(&table);
    }

    // The pane over the container's projects, in a window that shows.
    void showPane()
    {
        list.setupProjectListWithContainerOrder();
        pane = std::make_unique<ArchivePaneWindow>(nullptr, &coordinator, &list, &content, &restore);
        IArchiveWindowHost::setShared(pane.get());
        window = windowWithPane(*pane, "Archive: Documents");
        window->show();
        pane->refresh();
    }

    void TearDown() override
    {
        IArchiveWindowHost::setShared(nullptr);
        if (pane)
            takePaneOutOfWindow(*pane);
        pane.reset();
        delete window;
        window = nullptr;
        if (m_envSet)
            qputenv("MV_HOME", m_env);
    }

    QTemporaryDir m_home;
    QByteArray m_env;
    bool m_envSet = false;
    CBackupContainer container;
    IBContentViewController content{false, &container};
    IBContentViewController restore{true, &container};
    IBViewController table{&container};
    ICoordinator coordinator{&container};
    ArchiveProjectList list{&coordinator, &container};
    std::unique_ptr<ArchivePaneWindow> pane;
    QWidget* window = nullptr;
};

} // namespace archivetest
