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
#include "CBackupItem.h"
#include "IPathUtil.h"
#include "ArchiveProjectListModel.h"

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
#include "../../shell/widgets/WidgetTestSupport.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QStatusBar>
#include <QtEndian>

#include <functional>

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

// A start finds every project of the Backups folder: one whose catalogue files cannot be read whole,
// whatever the damage, shows a row that says so, with the file and the damage in its tip; the quit
// and the next start leave its files as they were.
TEST_F(ArchiveKitInMainWindow, ADamagedCatalogueKeepsItsRowAtEveryStart)
{
    using Bytes = std::function<QByteArray(const QByteArray&)>;
    const Bytes same = [](const QByteArray& b) { return b; };
    const Bytes gone = [](const QByteArray&) { return QByteArray(); };
    const auto cut = [](qsizetype size) { return Bytes([size](const QByteArray& b) { return b.left(size); }); };
    const auto cutBy = [](qsizetype less) { return Bytes([less](const QByteArray& b) { return b.left(b.size() - less); }); };
    const Bytes wrongMagic = [](QByteArray b) { return b.replace(0, 4, "XTR "); };
    // The count of the two top-level sources (after the empty project block and the items block's
    // header) says one: the second would go unread.
    const Bytes fewerSources = [](QByteArray b) {
        qToBigEndian<quint32>(qFromBigEndian<quint32>(b.constData() + 46) - 1, b.data() + 46);
        return b;
    };
    const struct {
        const char* name;
        Bytes bif;
        Bytes bih;
        bool bihGone;
        const char* damagedExtension;
    } cases[] = {
        {"Cut to nothing", cut(0), same, false, "bif"},
        {"Cut in its header", cut(12), same, false, "bif"},
        {"Cut after its header", cut(20), same, false, "bif"},
        {"Cut in its sources", cutBy(3), same, false, "bif"},
        {"Not a catalogue", wrongMagic, same, false, "bif"},
        {"Fewer sources counted", fewerSources, same, false, "bif"},
        {"Header cut", same, cutBy(7), false, "bih"},
        {"Header cut to nothing", same, cut(0), false, "bih"},
        {"Header missing", same, gone, true, "bih"},
    };
    const QString backups = IPathUtil::getBackupsPath();
    const auto makeProject = [&](const QString& name) {
        CBackup project(name);
        project.setName(name);
        project.setExcludePattern(QStringLiteral("*.tmp"));
        for (const char* source : {"/srv/first", "/srv/second"})
            project.insertNewItem(QLatin1String(source), nullptr)->setAttributes(cbiaFolder | cbiaIncludedByDefault);
        EXPECT_TRUE(project.save());
        return project.getFileName();
    };
    makeProject(QStringLiteral("Sound"));
    struct Files {
        QString bif, bih;
        QByteArray bifBytes, bihBytes;
        bool bihGone;
    };
    std::vector<Files> kept;
    for (const auto& c : cases) {
        const QString base = backups + QLatin1Char('/') + makeProject(QLatin1String(c.name));
        Files files{base + ".bif", base + ".bih", {}, {}, c.bihGone};
        files.bifBytes = c.bif(testsupport::readFile(files.bif));
        files.bihBytes = c.bih(testsupport::readFile(files.bih));
        ASSERT_TRUE(testsupport::writeFile(files.bif, files.bifBytes));
        if (c.bihGone)
            ASSERT_TRUE(QFile::remove(files.bih));
        else
            ASSERT_TRUE(testsupport::writeFile(files.bih, files.bihBytes));
        kept.push_back(files);
    }

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        hub.loadBackups();
        pane->refresh();
        ArchiveProjectListModel* rows = pane->projectListModel();
        ASSERT_EQ(rows->rowCount(), int(std::size(cases)) + 1);
        const int sound = rowOf("Sound");
        ASSERT_GE(sound, 0);
        EXPECT_EQ(rows->rowData(sound).status, "Never done");
        for (size_t i = 0; i < std::size(cases); ++i) {
            const auto& c = cases[i];
            SCOPED_TRACE(c.name);
            const int row = rowOf(QLatin1String(c.name));
            ASSERT_GE(row, 0);
            EXPECT_EQ(rows->rowData(row).status, "Catalogue damaged");
            const QString tip = rows->data(rows->index(row, 1), Qt::ToolTipRole).toString();
            const QString damaged = c.damagedExtension == QLatin1String("bif") ? kept[i].bif : kept[i].bih;
            EXPECT_TRUE(tip.contains(QFileInfo(damaged).fileName())) << tip.toStdString();
            EXPECT_TRUE(tip.contains(QStringLiteral("Damaged catalogue: "))) << tip.toStdString();
            // Nothing was read of the files, nor will be run.
            const CBackup* project = list.projectList().at(row)->getBackup();
            EXPECT_EQ(project->count(), 0);
            EXPECT_EQ(project->excludePattern(), QString());
        }
        if (start == 0)
            widgettest::grab(menu.mainWindow3(), QStringLiteral("archive-list-damaged-at-start"));
        // The user looks at a project whose header was cut: it stays damaged, with nothing read.
        archivetest::chooseListRow(*pane, rowOf("Header cut"));
        CBackup* current = container.findFirstSelected();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->getName(), "Header cut");
        EXPECT_TRUE(current->isCatalogueDamaged());
        EXPECT_EQ(current->excludePattern(), QString());
        EXPECT_FALSE(current->schedule().use);

        // The quit saves what changed; the damaged files stay as they were.
        link.saveAllBackups();
        for (const Files& files : kept) {
            EXPECT_EQ(testsupport::readFile(files.bif), files.bifBytes) << files.bif.toStdString();
            if (files.bihGone)
                EXPECT_FALSE(QFileInfo::exists(files.bih));
            else
                EXPECT_EQ(testsupport::readFile(files.bih), files.bihBytes) << files.bih.toStdString();
        }
        content.setIBackup(nullptr);
        restore.setIBackup(nullptr);
        while (container.backupCount() > 0)
            container.removeBackupAt(0);
        list.setupProjectListWithContainerOrder();
        pane->reloadProjectList();
    }
}

} // namespace
