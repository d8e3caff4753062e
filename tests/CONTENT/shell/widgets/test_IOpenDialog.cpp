// The open dialogs, driven as a user would while the panel runs: a validator or a missing expected
// file keeps the panel open with an alert, the next choice that passes closes it; folders are
// remembered per slot; the show-hidden choice carries over between open dialogs only; the restore
// dialog's skip button, and a restore panel asked for while one runs.
#include "IOpenDialog.h"
#include "IOpenPanel.h"
#include "IRestoreOpenDialog.h"
#include "ICapturePatternController.h"
#include "../QuitWhileAskingSupport.h"

#include "CBFileNameCodec.h"

#include "WidgetTestSupport.h"
#include "ByteNamedPaths.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QCompleter>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Plays the user while the panel runs: the steps run one after another inside the panel's loop.
void whileOpen(std::function<void()> steps) { QTimer::singleShot(0, qApp, std::move(steps)); }

QMessageBox* waitForAlert(QWidget* panel)
{
    QMessageBox* alert = nullptr;
    (void)QTest::qWaitFor([&] {
        alert = panel->findChild<QMessageBox*>(QStringLiteral("IOpenDialogAlert"));
        return alert && alert->isVisible();
    });
    return alert;
}

// Chooses a folder the panel must refuse: answers the alert's text once the alert is dismissed (empty
// when no alert came).
QString chooseRefused(IOpenPanel* panel, const QString& folder)
{
    panel->setDirectory(folder);
    panel->accept();
    QMessageBox* alert = waitForAlert(panel);
    if (!alert)
        return QString();
    EXPECT_EQ(alert->icon(), QMessageBox::Critical);
    const QString text = alert->text();
    alert->button(QMessageBox::Ok)->click();
    return text;
}

void chooseFolder(IOpenPanel* panel, const QString& folder)
{
    panel->setDirectory(folder);
    panel->accept();
}

class OpenDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        QDir(root.path()).mkpath(QStringLiteral("withPart"));
        QDir(root.path()).mkpath(QStringLiteral("empty"));
        testsupport::writeFile(path("withPart/part.tar"), "x");
        testsupport::writeFile(path("file1.txt"), "1");
        testsupport::writeFile(path("file2.txt"), "2");
        testsupport::writeFile(path("file3.txt"), "3");
    }
    QString path(const char* relative) const { return QDir(root.path()).filePath(QLatin1String(relative)); }
    QTemporaryDir root;
};

TEST_F(OpenDialogs, ValidationFirstRefusesThenAccepts)
{
    IOpenDialog* dialog = IOpenDialog::shared();
    QObject controller;
    QList<QStringList> asked;
    dialog->setValidator(&controller, [&asked](const QStringList& paths) {
        asked.append(paths);
        return asked.size() == 1 ? QStringLiteral("This folder holds no backup.") : QString();
    });
    QString alertText;
    bool stillOpenAfterRefusal = false;
    whileOpen([&] {
        alertText = chooseRefused(dialog->panel(), path("empty"));
        stillOpenAfterRefusal = dialog->panel()->isVisible();
        chooseFolder(dialog->panel(), path("withPart"));
    });
    ASSERT_TRUE(dialog->executePrompt(QStringLiteral("Choose the backup folder"), QStringLiteral("Choose"),
                                      root.path(), true, false, false));
    EXPECT_EQ(alertText, QStringLiteral("This folder holds no backup."));
    EXPECT_TRUE(stillOpenAfterRefusal);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0], QStringList{path("empty")});
    EXPECT_EQ(asked[1], QStringList{path("withPart")});
    EXPECT_EQ(dialog->filename(), path("withPart"));
}

TEST_F(OpenDialogs, ExpectedFileInTheChosenFolderOrChosenItself)
{
    const struct {
        const char* chosen;
        bool accepted;
    } cases[] = {{"empty", false}, {"withPart", true}, {"withPart/part.tar", true}, {"file1.txt", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        EXPECT_EQ(IOpenDialog::expectedFileIsThere(path(c.chosen), QStringLiteral("/elsewhere/part.tar"), false), c.accepted);
        EXPECT_TRUE(IOpenDialog::expectedFileIsThere(path(c.chosen), QStringLiteral("part.tar"), true));
        EXPECT_TRUE(IOpenDialog::expectedFileIsThere(path(c.chosen), QString(), false));
    }
    EXPECT_EQ(IOpenDialog::notFoundMessage(QString(), QStringLiteral("/a/part.tar")),
              QStringLiteral("File \"part.tar\" has not found."));

    IOpenDialog* dialog = IOpenDialog::shared();
    dialog->setFileName(QStringLiteral("part.tar"));
    QString alertText;
    whileOpen([&] {
        alertText = chooseRefused(dialog->panel(), path("empty"));
        chooseFolder(dialog->panel(), path("withPart"));
    });
    EXPECT_TRUE(dialog->executePrompt(QString(), QString(), root.path(), true, true, false));
    EXPECT_EQ(alertText, QStringLiteral("File \"part.tar\" has not found."));
    EXPECT_EQ(dialog->filename(), path("withPart"));
}

TEST_F(OpenDialogs, SeveralFilesAndTheRecentFolderSlot)
{
    IOpenDialog* dialog = IOpenDialog::shared();
    dialog->setRecentFolder(0);
    dialog->setFileName(QStringLiteral("part.tar")); // several items skip the expected-file check
    whileOpen([&] {
        IOpenPanel* panel = dialog->panel();
        panel->setDirectory(root.path());
        panel->selectFile(QStringLiteral("\"file1.txt\" \"file2.txt\" \"file3.txt\""));
        panel->accept();
    });
    ASSERT_TRUE(dialog->executePrompt(QString(), QString(), QString(), false, true, true));
    EXPECT_EQ(dialog->filenames().size(), 3);
    EXPECT_EQ(dialog->filename(), dialog->filenames().first());

    IOpenDialog* next = IOpenDialog::shared();
    next->setRecentFolder(0);
    QString startedIn;
    whileOpen([&] {
        startedIn = next->panel()->directory().absolutePath();
        next->panel()->reject();
    });
    EXPECT_FALSE(next->executePrompt(QString(), QString(), QDir::homePath(), false, true, false));
    EXPECT_EQ(startedIn, QDir(root.path()).absolutePath());
}

// Qt's list shows no name that is not UTF-8: the panel lists the folder's such names below it, as
// the dialog may choose them (folders, files of its types, hidden ones when they show), and a choice
// there names the very bytes.
TEST_F(OpenDialogs, NamesThatAreNotUtf8AreListedBelowAndChosenByTheirBytes)
{
    const QByteArray folder = QFile::encodeName(root.path());
    const QList<QByteArray> files = {"bad\xff.txt", "other\xfc.bin", ".hid\xfd.txt"};
    const QByteArray odd = "fold\xfe";
    testsupport::ByteNamedPaths made;
    ASSERT_TRUE(made.folder(folder + '/' + odd));
    for (const QByteArray& name : files)
        ASSERT_TRUE(made.file(folder + '/' + name));
    const bool hiddenBefore = IOpenDialog::showsHiddenFiles();
    if (hiddenBefore)
        IOpenDialog::shared()->changeCheckShowHiddens();

    const struct {
        const char* name;
        bool directories, files, hidden;
        QStringList types;
        QStringList listed;
    } cases[] = {
        {"files of a type and folders", true, true, false, {QStringLiteral("txt")},
         {QStringLiteral("bad\\xFF.txt"), QStringLiteral("fold\\xFE")}},
        {"folders only", true, false, false, {}, {QStringLiteral("fold\\xFE")}},
        {"files, hidden ones shown", false, true, true, {},
         {QStringLiteral(".hid\\xFD.txt"), QStringLiteral("bad\\xFF.txt"), QStringLiteral("other\\xFC.bin")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IOpenDialog* dialog = IOpenDialog::shared();
        if (IOpenDialog::showsHiddenFiles() != c.hidden)
            dialog->changeCheckShowHiddens();
        dialog->setFileTypes(c.types);
        QStringList listed;
        whileOpen([&] {
            IOpenPanel* panel = dialog->panel();
            QListWidget* others = panel->otherNamesList();
            ASSERT_NE(others, nullptr);
            EXPECT_TRUE(others->isVisible());
            for (int row = 0; row < others->count(); ++row)
                listed << others->item(row)->text();
            // The folder's own list fills in on its own time: the picture waits for it.
            (void)QTest::qWaitFor([&] { return panel->findChild<QAbstractItemView*>(QStringLiteral("treeView"))->model()->rowCount(panel->findChild<QAbstractItemView*>(QStringLiteral("treeView"))->rootIndex()) > 0; }, 2000);
            widgettest::grab(panel, QStringLiteral("open-panel-names-not-utf8 ") + QLatin1String(c.name));
            for (int row = 0; row < others->count(); ++row)
                others->item(row)->setSelected(true);
            // The panel's own OK takes them.
            QAbstractButton* ok = nullptr;
            if (auto* buttons = panel->findChild<QDialogButtonBox*>())
                for (QAbstractButton* button : buttons->buttons())
                    if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                        ok = button;
            ASSERT_NE(ok, nullptr);
            EXPECT_TRUE(ok->isEnabled());
            ok->click();
        });
        ASSERT_TRUE(dialog->executePrompt(QString(), QString(), root.path(), c.directories, c.files, true));
        EXPECT_EQ(listed, c.listed);
        QList<QByteArray> chosen;
        for (const QString& path : dialog->filenames())
            chosen << fileNameToBytes(path);
        QList<QByteArray> expected;
        for (const QString& shown : c.listed) {
            QByteArray name = shown.toUtf8();
            const qsizetype at = name.indexOf("\\x");
            name = name.left(at) + char(name.mid(at + 2, 2).toInt(nullptr, 16)) + name.mid(at + 4);
            expected << folder + '/' + name;
        }
        EXPECT_EQ(chosen, expected);
    }
    if (IOpenDialog::showsHiddenFiles() != hiddenBefore)
        IOpenDialog::shared()->changeCheckShowHiddens();
}

TEST_F(OpenDialogs, ShowHiddenCarriesOverToOpenDialogsButNotToTheRestoreDialog)
{
    IOpenDialog* dialog = IOpenDialog::shared();
    const bool before = IOpenDialog::showsHiddenFiles();
    whileOpen([&] {
        QCheckBox* box = dialog->panel()->findChild<QCheckBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("Show hidden files"));
        box->click();
        EXPECT_EQ(dialog->panel()->showsHiddenFiles(), !before);
        dialog->panel()->reject();
    });
    dialog->executePrompt(QString(), QString(), root.path(), false, true, false);
    bool nextShows = before;
    IOpenDialog* next = IOpenDialog::shared();
    whileOpen([&] {
        nextShows = next->panel()->showsHiddenFiles();
        next->panel()->reject();
    });
    next->executePrompt(QString(), QString(), root.path(), false, true, false);
    EXPECT_EQ(nextShows, !before);

    IRestoreOpenDialog* restore = IRestoreOpenDialog::sharedRestoreOpenDialog();
    bool restoreShows = true;
    whileOpen([&] {
        restoreShows = restore->panel()->showsHiddenFiles();
        restore->panel()->reject();
    });
    restore->executePrompt(QString(), QString(), root.path(), false, true, false);
    EXPECT_FALSE(restoreShows);
    // Back as it was for the other tests.
    if (IOpenDialog::showsHiddenFiles() != before)
        IOpenDialog::shared()->changeCheckShowHiddens();
}

TEST_F(OpenDialogs, RestoreDialogRefusesAFolderWithoutThePartAndCanSkip)
{
    IRestoreOpenDialog* dialog = IRestoreOpenDialog::sharedRestoreOpenDialog();
    dialog->setFileName(QStringLiteral("part.tar"));
    QString alertText;
    whileOpen([&] {
        alertText = chooseRefused(dialog->panel(), path("empty"));
        dialog->skipButton()->click();
    });
    EXPECT_FALSE(dialog->executePrompt(QStringLiteral("Where is part.tar?"), QString(), root.path(), true, true, false));
    EXPECT_TRUE(dialog->isSkipped());
    EXPECT_EQ(alertText, QStringLiteral("File \"part.tar\" has not found."));

    dialog->setFileName(QStringLiteral("part.tar"));
    whileOpen([&] { chooseFolder(dialog->panel(), path("withPart")); });
    EXPECT_TRUE(dialog->executePrompt(QString(), QString(), root.path(), true, true, false));
    EXPECT_FALSE(dialog->isSkipped());
    EXPECT_EQ(dialog->filename(), path("withPart"));
}

TEST_F(OpenDialogs, ARestorePanelAskedForWhileOneRunsCancelsTheFirst)
{
    // A second restore asks (from a timer, inside the first panel's loop) and its user skips: the
    // first answers cancelled, not skipped, and its panel goes once its run is over.
    IRestoreOpenDialog* dialog = IRestoreOpenDialog::sharedRestoreOpenDialog();
    QPointer<IOpenPanel> outer;
    bool outerShownBeside = true;
    bool innerChose = true;
    bool innerSkipped = false;
    whileOpen([&] {
        outer = dialog->panel();
        whileOpen([&] {
            outerShownBeside = outer && outer->isVisible();
            dialog->skipButton()->click();
        });
        dialog->setFileName(QStringLiteral("part.tar"));
        innerChose = dialog->executePrompt(QStringLiteral("Where is part.tar?"), QString(), root.path(), true, false, false);
        innerSkipped = dialog->isSkipped();
    });
    dialog->setFileName(QStringLiteral("part.tar"));
    EXPECT_FALSE(dialog->executePrompt(QStringLiteral("Where is part.tar?"), QString(), root.path(), true, false, false));
    EXPECT_FALSE(dialog->isSkipped());
    EXPECT_FALSE(innerChose);
    EXPECT_TRUE(innerSkipped);
    EXPECT_FALSE(outerShownBeside);
    EXPECT_TRUE(outer.isNull());
    EXPECT_NE(dialog->panel(), nullptr);
}

} // namespace

// The session ends (SIGTERM) while the restore panel or the capture-pattern panel shows: it closes as
// its Cancel (the restore panel not as Skip) within seconds, the quit goes ahead, and neither shows
// again while the program closes.
TEST_F(OpenDialogs, ASigtermWhileTheRestoreOrCapturePanelShowsAnswersItCancel)
{
    const struct {
        const char* what;
        std::function<bool()> ask;
    } cases[] = {
        {"the restore panel",
         [this] {
             IRestoreOpenDialog* dialog = IRestoreOpenDialog::sharedRestoreOpenDialog();
             dialog->setFileName(QStringLiteral("part.tar"));
             return !dialog->executePrompt(QStringLiteral("Where is part.tar?"), QString(), root.path(), true, true, false)
                 && !dialog->isSkipped();
         }},
        {"the capture pattern panel",
         [] {
             int rule = 0;
             bool combine = false;
             return ICapturePatternController::runCapturePanel(nullptr, QString(), &rule, &combine).isEmpty();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        quittest::sigtermWhileItAsks(c.ask);
    }
}

// A path typed into the panel's name field while its folder is still being read (nothing matches
// yet), and the panel closed with a choice before the reading ended: the field's completion, which waits for that
// reading, never shows its list once the panel closed (it would lie over the main window and take
// the user's next click).
TEST_F(OpenDialogs, ACompletionListNeverShowsOnceThePanelClosed)
{
    QDir(root.path()).mkpath(QStringLiteral("deep/er"));
    for (int i = 0; i < 300; ++i)
        testsupport::writeFile(path("deep/er") + QStringLiteral("/chosen%1.txt").arg(i), "c");
    IOpenDialog* dialog = IOpenDialog::shared();
    QPointer<QWidget> list;
    bool typedBeforeRead = false;
    whileOpen([&] {
        auto* edit = dialog->panel()->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(edit->completer(), nullptr);
        list = edit->completer()->popup();
        auto* model = dialog->panel()->findChild<QFileSystemModel*>();
        typedBeforeRead = model && model->rowCount(model->index(path("deep/er"))) < 300;
        edit->setFocus();
        QTest::keyClicks(edit, path("deep/er/chosen1"));
        dialog->panel()->selectFile(path("deep/er/chosen7.txt"));
        dialog->panel()->accept();
    });
    ASSERT_TRUE(dialog->executePrompt(QStringLiteral("Select"), QStringLiteral("Choose"), root.path(), true, true, true));
    EXPECT_EQ(dialog->filename(), path("deep/er/chosen7.txt"));
    ASSERT_TRUE(typedBeforeRead);
    // The reading of the folder ends: what the completion waited for is there now.
    auto* model = dialog->panel()->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(model->index(path("deep/er"))) == 300; }, 10000));
    QCoreApplication::processEvents();
    widgettest::screenShot(QStringLiteral("after-the-open-panel.png"));
    EXPECT_TRUE(!list || !list->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}
