// The clone start warning as a window over a main window: OK starts the clone, Cancel does not, the
// unticked check switches the project's warning off; a picture of each method's warning.
#include "../SynchronTestSupport.h"
#include "../../shell/widgets/WidgetTestSupport.h"

#include "CloneStartWarnerDialog.h"
#include "ILocationDialog.h"
#include "ISynchronRunPrompter.h"
#include "SynchronRunDialogs.h"
#include "IProcessCard.h"
#include "ProcessCardFlag.h"

#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Asks the clone warning's question through the real dialog, both directly and through the
// installed run prompter. The call that asks returns the answer, so a test must arm answerWith
// beforehand; its handler runs on the dialog's waiting signal and presses the button from inside
// that call. SetUp installs the dialog over the main window and makes a clone project with a named
// destination. The tests pick the clone method by adding a flag to the project's card.
class WarnerWindowTest : public synchrontest::SynchronFixture {
protected:
    void SetUp() override
    {
        SynchronFixture::SetUp();
        widgettest::useBuildBundle();
        makeContainer();
        mainWindow.resize(700, 400);
        mainWindow.show();
        CloneStartWarnerDialog::install(&mainWindow);
        project = container->createNewSynchronType(QStringLiteral("System copy"), kSyncTypeClone);
        ILocationPtr destination = ILocation::create();
        destination->setDisplayName(QStringLiteral("Spare Disk"));
        project->setSecondLocation(destination);
    }
    void TearDown() override
    {
        // Comes before the main window member is destroyed. In the test that uninstalls the run
        // dialogs itself, no dialog is installed any more at this point.
        CloneStartWarnerDialog::uninstall();
        SynchronFixture::TearDown();
    }
    // Answers the warning once it waits: the check as given, then the button.
    void answerWith(const char* button, bool showAgain)
    {
        CloneStartWarnerDialog* dialog = CloneStartWarnerDialog::installed();
        // Drops the handler of an earlier answer; otherwise a second answerWith in the same test
        // would leave both to fire, the old button first.
        QObject::disconnect(dialog, &CloneStartWarnerDialog::waiting, nullptr, nullptr);
        QObject::connect(dialog, &CloneStartWarnerDialog::waiting, dialog, [dialog, button, showAgain, this] {
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(dialog->findChild<QCheckBox*>(QStringLiteral("showAgain"))->isChecked());
            // Copied while the dialog waits, so a test can check the text after the dialog has
            // closed.
            shownText = dialog->findChild<QLabel*>(QStringLiteral("text"))->text();
            dialog->findChild<QCheckBox*>(QStringLiteral("showAgain"))->setChecked(showAgain);
            // The click gives the answer, so the check has to be set before it.
            dialog->findChild<QPushButton*>(QLatin1String(button))->click();
        });
    }

    QMainWindow mainWindow;
    ISynchron* project = nullptr;
    QString shownText;
};

TEST_F(WarnerWindowTest, OkStartsAndCancelDoesNot)
{
    project->card()->add(TC_NOSYS_RSYNC);
    project->setOptionDelete(true);
    answerWith("ok", true);
    EXPECT_TRUE(ICloneStartWarner::showForClone(project));
    EXPECT_TRUE(shownText.startsWith(QStringLiteral("Note that this will delete files")));
    // OK with the check left ticked keeps the project's warning on, so the next call asks again.
    EXPECT_TRUE(project->isStartCloningWarnDialog());
    EXPECT_FALSE(CloneStartWarnerDialog::installed()->isVisible());

    answerWith("cancel", false);
    EXPECT_FALSE(ICloneStartWarner::showForClone(project));
    // The unticked check is stored although the clone was refused.
    EXPECT_FALSE(project->isStartCloningWarnDialog()) << "the check was unticked";
}

// As main installs them, the runs' questions reach the warning window and the location window.
TEST_F(WarnerWindowTest, TheInstalledRunDialogsAskThroughTheWindows)
{
    SynchronRunDialogs::install(&mainWindow);
    ISynchronRunPrompter* prompter = ISynchronRunPrompter::shared();
    ASSERT_NE(prompter, nullptr);
    project->card()->add(TC_NOSYS_RSYNC);
    // Armed after the install above, because answerWith hooks whichever dialog is installed when
    // it is called. Both answers leave the check ticked, so the second question is still asked.
    answerWith("ok", true);
    EXPECT_TRUE(prompter->showForClone(project));
    answerWith("cancel", true);
    EXPECT_FALSE(prompter->showForClone(project));

    QTemporaryDir chosen;
    ILocationDialog* locations = ILocationDialog::sharedLocationDialog();
    // Stands in for the folder dialog and returns the temporary folder. It refers to the local
    // variable chosen, so it is cleared below before that goes out of scope.
    locations->setFolderChooser([&](const QString&, const QString&, const QString&) { return chosen.path(); });
    ILocationPtr missing = ILocation::create();
    EXPECT_TRUE(prompter->executeFilerLocationPrompt(project, missing, QStringLiteral("Choose the folder")));
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(QFileInfo(missing->getFullPath()).canonicalFilePath(), QFileInfo(chosen.path()).canonicalFilePath());
    locations->setFolderChooser({});

    SynchronRunDialogs::uninstall();
    EXPECT_EQ(ISynchronRunPrompter::shared(), nullptr);
    EXPECT_EQ(CloneStartWarnerDialog::installed(), nullptr);
}

TEST_F(WarnerWindowTest, Screenshots)
{
    CloneStartWarnerDialog* dialog = CloneStartWarnerDialog::installed();
    const struct {
        const ProcessCardFlag* method;
        const char* name;
    } cases[] = {{TC_NOSYS_RSYNC, "clone-start-warning"}, {TC_SYS2_FULL_ASR, "clone-start-warning-block-copy"}};
    for (const auto& c : cases) {
        // Without this the second case would still carry the first one's method flag.
        project->card()->clear();
        project->card()->add(c.method);
        // The texts are made from the project, so the method must be on its card first. The dialog
        // is shown directly here, with no question waiting for an answer.
        dialog->setWarning(ICloneStartWarner::setupTexts(project));
        dialog->show();
        dialog->adjustSize();
        EXPECT_FALSE(widgettest::grab(dialog, QLatin1String(c.name)).isNull());
        dialog->hide();
    }
}

} // namespace
