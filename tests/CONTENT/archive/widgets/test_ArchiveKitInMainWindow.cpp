// The archive kit placed in the main window as the application places it (hub, menus, the kit's
// link and window): the window's title follows the current archive project at once, and the kit has
// one status line, the main window's, showing the kit's own messages.
#include "ArchiveMainLink.h"
#include "ArchivePaneTestSupport.h"
#include "ArchivePaneWindow.h"
#include "ArchiveProjectList.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "IBContentViewController.h"
#include "IBackup.h"
#include "IBViewController.h"
#include "ICoordinator.h"

#include "FunctionKit.h"
#include "ICommon.h"
#include "IQV3MainWindow.h"
#include "KitTabView.h"
#include "MainMenu.h"
#include "MainWndController.h"
#include "MainWndControllerMenus.h"
#include "MainWndControllerWindow.h"
#include "PXBigButton.h"
#include "QVLog.h"

#include "../../General/WorkspaceFixture.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QStatusBar>

#include <gtest/gtest.h>

namespace {

// A pane whose user names new projects from a script.
class NamingPane : public ArchivePaneWindow {
public:
    using ArchivePaneWindow::ArchivePaneWindow;
    QString inputText(const QString&, const QString&, const QString&) override
    {
        return names.isEmpty() ? QString() : names.takeFirst();
    }
    QStringList names;
};

class ArchiveKitInMainWindow : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        makeBundle({{"Pref identifier", "com.mellorin.test"}, {"CFBundleName", "Mellorin Vessora"}});
        m_kitBefore = ICommon::currentFunctionKit();
        g_appClosing.store(false);
        CBackupContainer::checkCreateAppSupportPath();
        coordinator.setContentViewController(&content);
        coordinator.setViewController(&table);
        hub.setMainWindowView(&menu);
        hub.setArchiveLink(&link);
        pane = std::make_unique<NamingPane>(&hub, &coordinator, &list, &content, &restore);
        IArchiveWindowHost::setShared(pane.get());
        hub.setArchiveKitCommands(pane.get());
        menu.setKitViews(tabIdentifierForFunctionKit(fkArchive), pane->contentView(), pane->listView(),
                         pane->statusView());
        menu.createMainWindow();
        menu.mainWindow3()->show();
        ICommon::setCurrentFunctionKit(fkSynchron);
        hub.toggleFunctionKit(fkArchive);
    }
    void TearDown() override
    {
        for (QDialog* sheet : menu.mainWindow3()->findChildren<QDialog*>())
            sheet->hide();
        hub.setArchiveKitCommands(nullptr);
        IArchiveWindowHost::setShared(nullptr);
        hub.setArchiveLink(nullptr);
        hub.setMainWindowView(nullptr);
        content.setIBackup(nullptr);
        restore.setIBackup(nullptr);
        while (container.backupCount() > 0)
            container.removeBackupAt(0);
        ICommon::setCurrentFunctionKit(m_kitBefore);
        WorkspaceFixture::TearDown();
    }
    QString title() const { return menu.mainWindow3()->windowTitle(); }
    // A new project opens its properties sheet: the user closes it.
    void addProject(const QString& name)
    {
        pane->names << name;
        pane->actAddProject(nullptr);
        for (QDialog* sheet : menu.mainWindow3()->findChildren<QDialog*>())
            if (sheet->isVisible())
                sheet->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    int rowOf(const QString& name) const
    {
        for (int row = 0; row < list.projectList().size(); ++row)
            if (list.projectList().at(row)->getBackup()->getName() == name)
                return row;
        return -1;
    }

    CBackupContainer container;
    IBContentViewController content{false, &container};
    IBContentViewController restore{true, &container};
    IBViewController table{&container};
    ICoordinator coordinator{&container};
    ArchiveProjectList list{&coordinator, &container};
    ArchiveMainLink link{&coordinator, &list, &container};
    MainWndController hub;
    MainWndControllerWindow windowController;
    MainWndControllerMenus menus;
    MainMenu menu{&windowController, &menus, &hub};
    std::unique_ptr<NamingPane> pane;
    int m_kitBefore = 1;
};

TEST_F(ArchiveKitInMainWindow, TheTitleFollowsTheCurrentProject)
{
    EXPECT_EQ(title(), "Archive: No Projects");
    // Created by the user: the title names it at once.
    addProject("Letters");
    EXPECT_EQ(title(), "Archive: Letters");
    // A second one becomes current, and the title follows.
    addProject("Photos");
    EXPECT_EQ(title(), "Archive: Photos");
    // Choosing a row, the menus' next and previous commands, a rename in the list.
    archivetest::chooseListRow(*pane, rowOf("Letters"));
    EXPECT_EQ(title(), "Archive: Letters");
    pane->nextBackup();
    EXPECT_EQ(title(), "Archive: Photos");
    pane->prevBackup();
    EXPECT_EQ(title(), "Archive: Letters");
    // A run that changes another project's state keeps the title on the current project.
    pane->eventChangedProjectStatus(list.projectList().at(rowOf("Photos")));
    EXPECT_EQ(title(), "Archive: Letters");
    // With no project left there is none to name.
    while (container.backupCount() > 0)
        container.removeBackupAt(0);
    list.setupProjectListWithContainerOrder();
    pane->reloadProjectList();
    EXPECT_EQ(title(), "Archive: No Projects");
}

TEST_F(ArchiveKitInMainWindow, OneStatusLineShowingTheKitsOwnMessages)
{
    addProject("Letters");
    QLabel* statusLine = menu.tfStatus();
    ASSERT_NE(statusLine, nullptr);

    // The current project's last message, and another kit's message left in the status line when
    // the user switches to the archive kit.
    list.projectList().at(rowOf("Letters"))->setLastStatusString("Building of backup archive has succeeded");
    hub.toggleFunctionKit(fkSynchron);
    hub.setStringToStatus("Synchronization was successful");
    hub.toggleFunctionKit(fkArchive);
    EXPECT_EQ(statusLine->text(), "Building of backup archive has succeeded");
    EXPECT_EQ(pane->statusLine(), "Building of backup archive has succeeded");

    // The kit's status area holds its process bar and buttons, and no second status line: the only
    // text line of the window's status places is the main window's.
    QList<QLabel*> lines;
    for (QLabel* label : menu.mainWindow3()->findChildren<QLabel*>())
        if (label->isVisibleTo(menu.mainWindow3()) && label != statusLine && !label->text().isEmpty()
            && (menu.tvProjectStatuses()->isAncestorOf(label) || menu.mainWindow3()->statusBar()->isAncestorOf(label)))
            lines << label;
    EXPECT_TRUE(lines.isEmpty()) << lines.first()->text().toStdString();
    EXPECT_NE(pane->statusView()->findChild<PXBigButton*>("logWindowButton"), nullptr);
    EXPECT_NE(pane->statusView()->findChild<PXBigButton*>("scheduleSuspendResumeButton"), nullptr);

    // While another kit shows, the archive kit leaves that kit's line alone.
    hub.toggleFunctionKit(fkSynchron);
    hub.setStringToStatus("Synchronization was successful");
    pane->validateStatusString();
    EXPECT_EQ(statusLine->text(), "Synchronization was successful");
}

} // namespace
