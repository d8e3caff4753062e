// The windows that the synchronisation and clone kit waits in, as main() installs them: the panes'
// alert, the question before a run from an empty source and the clone start warning. The session
// ends (SIGTERM) while one of them waits: it answers as its Cancel within seconds, the quit goes
// ahead, and the window does not show again while the program closes.
#include "../SynchronTestSupport.h"
#include "../../shell/QuitWhileAskingSupport.h"
#include "../../shell/widgets/WidgetTestSupport.h"

#include "CloneStartWarnerDialog.h"
#include "ISynchronRunPrompter.h"
#include "ISynchronizeController.h"
#include "SynchronPanes.h"
#include "SynchronRunDialogs.h"
#include "SynchronSheetDialog.h"

#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class SynchronQuitClosesQuestions : public synchrontest::SynchronFixture {
protected:
    void SetUp() override
    {
        SynchronFixture::SetUp();
        widgettest::useBuildBundle();
        makeContainer();
        mainWindow.resize(700, 400);
        mainWindow.show();
        SynchronRunDialogs::install(&mainWindow);
        controller = std::make_unique<ISynchronizeController>(container.get());
        panes = std::make_unique<SynchronPanes>(controller.get(), &mainWindow);
        project = container->createNewSynchronType(QStringLiteral("System copy"), kSyncTypeClone);
    }
    void TearDown() override
    {
        panes.reset();
        controller.reset();
        SynchronRunDialogs::uninstall();
        g_appClosing = false;
        SynchronFixture::TearDown();
    }

    QMainWindow mainWindow;
    std::unique_ptr<ISynchronizeController> controller;
    std::unique_ptr<SynchronPanes> panes;
    ISynchron* project = nullptr;
};

struct QuestionCase {
    const char* what;
    std::function<bool()> ask;
};

} // namespace

TEST_F(SynchronQuitClosesQuestions, ASigtermWhileAQuestionWaitsAnswersItCancel)
{
    const QuestionCase cases[] = {
        {"panes' alert",
         [this] {
             return panes->runAlert(QStringLiteral("Do you want to remove this project from the list?"), QString(),
                                    {QStringLiteral("Cancel"), QStringLiteral("Remove")})
                 != 1;
         }},
        {"empty source",
         [this] {
             return !ISynchronRunPrompter::shared()->confirmEmptySource(project, QStringLiteral("The source is empty."));
         }},
        {"clone start warning",
         [] {
             bool again = true;
             return !CloneStartWarnerDialog::installed()->runModal(
                 ICloneStartWarning{QStringLiteral("Start?"), QStringLiteral("Files will go."), QString()}, &again);
         }},
        {"folder chooser",
         [this] { return panes->chooseFolder(QStringLiteral("Choose the first folder"), QDir::tempPath()).isEmpty(); }},
    };
    for (const QuestionCase& c : cases) {
        SCOPED_TRACE(c.what);
        quittest::sigtermWhileItAsks(c.ask);
    }
}

// The properties sheet, opened by the user: a quit closes it as its Cancel, and the project keeps
// what it had.
TEST_F(SynchronQuitClosesQuestions, ASigtermWhileThePropertiesSheetShowsClosesItAsItsCancel)
{
    ISynchron* docs = container->createNewSynchronType(QStringLiteral("Docs"), kSyncTypeSynchron);
    ASSERT_NE(docs, nullptr);
    quittest::sigtermWhileItAsks(
        [this] {
            controller->actShowProjectProperties();
            auto* sheet = mainWindow.findChild<SynchronSheetDialog*>();
            if (!sheet || !sheet->isVisible())
                return false;
            sheet->findChild<QLineEdit*>(QStringLiteral("projectName"))->setText(QStringLiteral("Renamed"));
            return QTest::qWaitFor([sheet] { return !sheet->isVisible(); }, 10000);
        },
        false);
    EXPECT_EQ(docs->name(), QStringLiteral("Docs"));
}
