// The help book in the built bundle: every dialog's Help button, the clone status's help link and
// the Help menu's item open a page that exists in "Resources/Help".
#include "WidgetTestSupport.h"
#include "../../General/WorkspaceFixture.h"

#include "ArchivePropertiesDialog.h"
#include "Backup3PropertiesDialog.h"
#include "Backup3RestoreSheet.h"
#include "CBackupContainer.h"
#include "ClonePropertiesDialog.h"
#include "IB3RestoreController.h"
#include "IBContentViewController.h"
#include "IBPreferencesController.h"
#include "IBSettingsViewController.h"
#include "IBackup3Container.h"
#include "IBackup3Controller.h"
#include "IBackup3PropertiesController.h"
#include "IClonePropertiesController.h"
#include "ISynchronPropertiesController.h"
#include "ISynchronizeController.h"
#include "MainMenu.h"
#include "MainWndController.h"
#include "MainWndControllerMenus.h"
#include "MainWndControllerWindow.h"
#include "PreferencesDialog.h"
#include "QVHelpBook.h"
#include "RestoreDetailsDialog.h"
#include "SynchronPanes.h"
#include "SynchronPropertiesDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QSet>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QTabWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class HelpBookTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        widgettest::useBuildBundle();
        QVHelpBook::setOpener([this](const QUrl& page) {
            opened.append(page);
            return true;
        });
    }
    void TearDown() override
    {
        QVHelpBook::setOpener(nullptr);
        platform::Bundle::setMainBundlePath(QString());
        WorkspaceFixture::TearDown();
    }
    // The page behind the last open, which must lie in the built bundle's help folder.
    void expectOpenedPageInBundle(const QString& anchor)
    {
        ASSERT_FALSE(opened.isEmpty());
        const QString page = opened.takeLast().toLocalFile();
        EXPECT_EQ(page, testsupport::bundlePath() + QStringLiteral("/Contents/Resources/Help/") + anchor + QStringLiteral(".html"));
        EXPECT_TRUE(QFileInfo(page).isFile()) << page.toStdString();
        EXPECT_GT(QFileInfo(page).size(), 200) << page.toStdString();
    }

    QList<QUrl> opened;
};

} // namespace

TEST_F(HelpBookTest, EveryDialogsHelpButtonOpensItsPage)
{
    IBackup3Container backups;
    IBackup3Controller backupPane(&backups);
    IBackup3PropertiesController backupProperties(&backupPane);
    IB3RestoreController backupRestore(&backupPane);
    ISynchronPropertiesController synchronProperties;
    IClonePropertiesController cloneProperties;
    IBSettingsViewController archiveProperties;
    IBContentViewController archiveRestore(true);
    PreferencesDialogHost preferencesHost;
    IBPreferencesController preferences(&CBackupContainer::m_globalBackupContainer, &preferencesHost);

    const struct {
        const char* dialog;
        QString anchor;
        std::function<QDialog*()> make;
    } dialogs[] = {
        {"backup properties", "backup_properties_html", [&] { return new Backup3PropertiesDialog(&backupProperties); }},
        {"backup restore", "restore_qv_html", [&] { return new Backup3RestoreSheet(&backupRestore); }},
        {"synchronisation properties", "synchro_settings_html",
         [&] { return new SynchronPropertiesDialog(&synchronProperties); }},
        {"clone properties", "cloning_settings_html", [&] { return new ClonePropertiesDialog(&cloneProperties); }},
        {"archive properties", "archive_properties_html", [&] { return new ArchivePropertiesDialog(&archiveProperties); }},
        {"archive restore details", "restore_qv_html", [&] { return new RestoreDetailsDialog(&archiveRestore); }},
        {"preferences", "ui_preferences_html", [&] { return new PreferencesDialog(&preferences); }},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.dialog);
        std::unique_ptr<QDialog> dialog(d.make());
        const QList<QPushButton*> helps = dialog->findChildren<QPushButton*>(QStringLiteral("help"));
        ASSERT_EQ(helps.size(), 1);
        EXPECT_EQ(helps.first()->property("helpAnchor").toString(), d.anchor);
        EXPECT_TRUE(helps.first()->isEnabled());
        helps.first()->click();
        expectOpenedPageInBundle(d.anchor);
    }
}

namespace {

// Every text of the dialog a user reads: buttons, labels, group titles, tabs and pop-up items.
QStringList dialogTexts(QDialog& dialog)
{
    QStringList texts;
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        texts << button->text().remove(QLatin1Char('&'));
    for (QLabel* label : dialog.findChildren<QLabel*>())
        texts << label->text();
    for (QGroupBox* box : dialog.findChildren<QGroupBox*>())
        texts << box->title();
    for (QTabWidget* tabs : dialog.findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i);
    for (QComboBox* popUp : dialog.findChildren<QComboBox*>())
        for (int i = 0; i < popUp->count(); ++i)
            texts << popUp->itemText(i);
    return texts;
}

// The names a page sets in bold, with their blanks and line breaks made single blanks.
QStringList boldNames(const QString& html)
{
    QStringList names;
    static const QRegularExpression bold(QStringLiteral("<b>(.*?)</b>"), QRegularExpression::DotMatchesEverythingOption);
    for (auto it = bold.globalMatch(html); it.hasNext();)
        names << it.next().captured(1).simplified();
    return names;
}

} // namespace

// The archive kit's pages speak the dialogs' own words: every name a page sets in bold is a text of
// the dialog it describes.
TEST_F(HelpBookTest, TheArchivePagesNameTheControlsAsTheDialogsShowThem)
{
    IBSettingsViewController archiveProperties;
    IBContentViewController archiveRestore(true);
    ArchivePropertiesDialog properties(&archiveProperties);
    archiveProperties.setupView();
    properties.openForCore();
    RestoreDetailsDialog restore(&archiveRestore);
    const struct {
        const char* anchor;
        QDialog* dialog;
        const char* from; // the part of the page about the dialog starts here
    } pages[] = {{"archive_properties_html", &properties, "<body>"}, {"restore_qv_html", &restore, "<h2>Archives</h2>"}};
    for (const auto& page : pages) {
        SCOPED_TRACE(page.anchor);
        const QString html = QString::fromUtf8(testsupport::readFile(QVHelpBook::pagePath(QString::fromLatin1(page.anchor))));
        const qsizetype at = html.indexOf(QLatin1String(page.from));
        ASSERT_GE(at, 0);
        const QStringList texts = dialogTexts(*page.dialog);
        const QStringList names = boldNames(html.mid(at));
        EXPECT_GE(names.size(), 8);
        for (const QString& name : names)
            EXPECT_TRUE(texts.contains(name)) << name.toStdString();
    }
    properties.reject();
}

TEST_F(HelpBookTest, TheCloneStatusLinkAndTheHelpMenuOpenTheirPages)
{
    ISynchronizeController synchron;
    SynchronPanes panes(&synchron, nullptr);
    auto* status = panes.contentView(1)->findChild<QLabel*>(QStringLiteral("cloneStatus"));
    ASSERT_NE(status, nullptr);
    // The part of the clone messages page that the status names; a status without one, the page.
    emit status->linkActivated(QStringLiteral("cloning_messages_html_select_disks"));
    ASSERT_FALSE(opened.isEmpty());
    EXPECT_EQ(opened.last().fragment(), QStringLiteral("select_disks"));
    expectOpenedPageInBundle(QStringLiteral("cloning_messages_html"));
    emit status->linkActivated(QString());
    ASSERT_FALSE(opened.isEmpty());
    EXPECT_TRUE(opened.last().fragment().isEmpty());
    expectOpenedPageInBundle(QStringLiteral("cloning_messages_html"));

    MainWndController hub;
    MainWndControllerWindow windowController;
    MainWndControllerMenus menus;
    MainMenu menu(&windowController, &menus, &hub);
    hub.setMainWindowView(&menu);
    menu.createMainWindow();
    auto* help = menu.mainWindow3()->findChild<QAction*>(QStringLiteral("showHelp:"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text(), QStringLiteral("Mellorin Vessora Help"));
    EXPECT_TRUE(menus.canPerform(QStringLiteral("showHelp:")));
    help->trigger();
    expectOpenedPageInBundle(QVHelpBook::indexAnchor());
}

// Every help anchor the sources name (a quoted "<name>_html" or "<name>_html_<section>") opens its page
// of the built bundle, or the section of its page.
TEST_F(HelpBookTest, EveryAnchorTheProgramNamesHasItsPageInTheBuiltBundle)
{
    const QString sources = QDir(testsupport::fixturePath(QString())).absoluteFilePath(QStringLiteral("../../CONTENT"));
    ASSERT_TRUE(QFileInfo(sources).isDir()) << sources.toStdString();
    const QRegularExpression quoted(QStringLiteral("\"([a-z0-9_]+_html(?:_[a-z0-9_]+)?)\""));
    QSet<QString> anchors;
    QDirIterator it(sources, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (const QRegularExpressionMatch& match : quoted.globalMatch(text))
            anchors.insert(match.captured(1));
    }
    // The clone messages alone name more than a dozen.
    EXPECT_GE(anchors.size(), 20);
    EXPECT_TRUE(anchors.contains(QStringLiteral("cloning_messages_html_destination_low_space")));
    const QString help = testsupport::bundlePath() + QStringLiteral("/Contents/Resources/Help/");
    for (const QString& anchor : std::as_const(anchors)) {
        SCOPED_TRACE(anchor.toStdString());
        const QUrl page = QVHelpBook::pageUrl(anchor);
        ASSERT_FALSE(page.isEmpty());
        EXPECT_TRUE(page.toLocalFile().startsWith(help)) << page.toString().toStdString();
        QFile file(page.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray html = file.readAll();
        if (!page.fragment().isEmpty()) {
            const qsizetype at = html.indexOf("id=\"" + page.fragment().toUtf8() + "\"");
            ASSERT_GE(at, 0);
            // The section says something: its title and a text below it.
            const qsizetype end = html.indexOf("</dd>", at);
            EXPECT_GT(end - at, 80);
        }
        opened.clear();
        EXPECT_TRUE(QVHelpBook::openAnchor(anchor));
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened.first(), page);
    }
    // The clone messages speak of this system's file systems, none of another's.
    QFile clone(help + QStringLiteral("cloning_messages_html.html"));
    ASSERT_TRUE(clone.open(QIODevice::ReadOnly));
    const QByteArray page = clone.readAll();
    for (const char* foreign : {"HFS", "APFS", "Mac OS"})
        EXPECT_FALSE(page.contains(foreign)) << foreign;
    EXPECT_TRUE(page.contains("ext4"));
}

TEST_F(HelpBookTest, AnAnchorOutsideTheHelpFolderOrWithoutAPageIsNoPage)
{
    for (const char* anchor : {"", "../Info", "/etc/passwd", ".hidden", "no_such_page_html",
                               "cloning_messages_html_no_such_section", "cloning_messages_html_", "_html_x"}) {
        SCOPED_TRACE(anchor);
        EXPECT_TRUE(QVHelpBook::pagePath(QString::fromLatin1(anchor)).isEmpty());
        EXPECT_FALSE(QVHelpBook::openAnchor(QString::fromLatin1(anchor)));
    }
    std::unique_ptr<QPushButton> missing(QVHelpBook::makeHelpButton(QStringLiteral("no_such_page_html"), nullptr));
    EXPECT_FALSE(missing->isEnabled());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(HelpBookTest, APageShowsInTheProgramsHelpWindowAndItsLinksStayThere)
{
    QVHelpBook::setOpener(nullptr);
    ASSERT_TRUE(QVHelpBook::openAnchor(QVHelpBook::indexAnchor()));
    QTextBrowser* help = QVHelpBook::helpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Mellorin Vessora Help"));
    EXPECT_EQ(help->source().toLocalFile(), QVHelpBook::pagePath(QVHelpBook::indexAnchor()));
    EXPECT_TRUE(help->toPlainText().contains(QStringLiteral("Mellorin Vessora keeps four kinds of projects")));
    widgettest::grab(help, QStringLiteral("help-index"));
    // A link of the index (relative, as the pages link each other) opens its page in the same window;
    // a second page replaces the first.
    ASSERT_TRUE(help->toHtml().contains(QStringLiteral("backup_properties_html.html")));
    help->setSource(help->source().resolved(QUrl(QStringLiteral("backup_properties_html.html"))));
    EXPECT_EQ(QFileInfo(help->source().toLocalFile()).fileName(), QStringLiteral("backup_properties_html.html"));
    EXPECT_TRUE(help->toPlainText().contains(QStringLiteral("Old Versions")));
    ASSERT_TRUE(QVHelpBook::openAnchor(QStringLiteral("restore_qv_html")));
    EXPECT_EQ(QVHelpBook::helpWindow(), help);
    EXPECT_EQ(QFileInfo(help->source().toLocalFile()).fileName(), QStringLiteral("restore_qv_html.html"));
    help->close();
}

// The real Preferences dialog, modal for the whole program as the program runs it: its Help opens
// the help window in front of it, and the window takes keys and clicks while Preferences is open.
// Under an X server with MV_SHOT_DIR set, a screenshot of the two is saved there.
// The page that the Preferences' Help button opens explains every option of the window.
TEST_F(HelpBookTest, ThePreferencesHelpNamesEveryOption)
{
    PreferencesDialogHost preferencesHost;
    IBPreferencesController preferences(&CBackupContainer::m_globalBackupContainer, &preferencesHost);
    PreferencesDialog dialog(&preferences);
    QFile page(testsupport::bundlePath() + QStringLiteral("/Contents/Resources/Help/ui_preferences_html.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(page.readAll());
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    text.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    const QList<QCheckBox*> options = dialog.findChildren<QCheckBox*>();
    ASSERT_GE(options.size(), 8);
    for (QCheckBox* option : options) {
        QString name = option->text().remove(QLatin1Char('&'));
        if (name.endsWith(QLatin1Char(':')))
            name.chop(1);
        EXPECT_TRUE(text.contains(name)) << name.toStdString();
    }
    EXPECT_TRUE(text.contains(QStringLiteral("View files as administrator")));
}

TEST_F(HelpBookTest, TheHelpWindowTakesInputWhilePreferencesIsOpen)
{
    QVHelpBook::setOpener(nullptr);
    PreferencesDialogHost preferencesHost;
    IBPreferencesController preferences(&CBackupContainer::m_globalBackupContainer, &preferencesHost);
    PreferencesDialog dialog(&preferences);
    preferencesHost.setWindow(&dialog);

    bool selectedByKey = false;
    bool clearedByClick = false;
    bool helpInFront = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() != &dialog || !dialog.isVisible())
            return;
        user.stop();
        // The Help button, clicked as a person clicks it (through the window system, which holds
        // back input from windows a modal dialog blocks).
        auto* button = dialog.findChild<QPushButton*>(QStringLiteral("help"));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, {}, button->mapTo(&dialog, button->rect().center()));
        QTextBrowser* help = QVHelpBook::helpWindow();
        ASSERT_NE(help, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
        helpInFront = help->windowHandle()->transientParent() == dialog.windowHandle();
        QTest::keyClick(help->windowHandle(), Qt::Key_A, Qt::ControlModifier);
        selectedByKey = help->textCursor().hasSelection();
        // A click near the page's top puts the cursor there, away from the page's end.
        help->moveCursor(QTextCursor::End);
        const int end = help->textCursor().position();
        QWidget* page = help->viewport();
        QTest::mouseClick(help->windowHandle(), Qt::LeftButton, {}, page->mapTo(help, QPoint(20, 20)));
        clearedByClick = !help->textCursor().hasSelection() && help->textCursor().position() < end;

        widgettest::screenShot(QStringLiteral("help-over-preferences.png"), help);
        help->close();
        dialog.reject();
    });
    user.start(20);
    // Whatever fails above, the dialog ends.
    QTimer::singleShot(20000, &dialog, &QDialog::reject);
    dialog.runDialog();
    preferencesHost.setWindow(nullptr);
    EXPECT_TRUE(helpInFront);
    EXPECT_TRUE(selectedByKey) << "the help window took no key";
    EXPECT_TRUE(clearedByClick) << "the help window took no click";
}
