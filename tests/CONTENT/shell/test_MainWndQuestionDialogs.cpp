// The hub's questions as windows: the quit question's two answers, and the suspend dialog whose OK
// reaches the hub's scheduler switch.
#include "MainWndQuestionDialogs.h"

#include "CBackupContainer.h"
#include "IScheduleSuspendDialog.h"
#include "MainWndController.h"
#include "QuitWhileAskingSupport.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Clicks the button with the text in the next modal message box, once it is up.
void clickWhenShown(const QString& text)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == text) {
                poll->deleteLater();
                button->click();
                return;
            }
        }
    });
    poll->start(20);
}

} // namespace

TEST(MainWndQuestionDialogs, TheQuitQuestionGivesTheChosenAnswer)
{
    MainWndController hub;
    MainWndQuestionDialogs questions(&hub);
    for (const auto& [text, answer] : {std::pair{QStringLiteral("Terminate and Quit"), IMainWndQuestions::qaTerminateAndQuit},
                                       std::pair{QStringLiteral("Cancel"), IMainWndQuestions::qaCancel}}) {
        SCOPED_TRACE(text.toStdString());
        clickWhenShown(text);
        EXPECT_EQ(questions.quitDialog(), answer);
    }
    clickWhenShown(QStringLiteral("Continue"));
    EXPECT_FALSE(questions.tarToolMissingAlertAnswersExit());
    clickWhenShown(QStringLiteral("Exit"));
    EXPECT_TRUE(questions.tarToolMissingAlertAnswersExit());
}

TEST(MainWndQuestionDialogs, TheSuspendDialogsOkSwitchesTheScheduler)
{
    CBackupContainer& container = CBackupContainer::m_globalBackupContainer;
    const QVAgentState saved = container.agentState();
    QVAgentState on;
    on.setOn(asSchedulerOn);
    container.setAgentState(on);

    MainWndController hub;
    MainWndQuestionDialogs questions(&hub);
    hub.setQuestions(&questions);
    QSignalSpy changed(&hub, &MainWndController::scheduleStateChanged);
    hub.menuSuspendStartSchedule(true);
    IScheduleSuspendDialog* dialog = IScheduleSuspendDialog::shared();
    ASSERT_TRUE(QTest::qWaitFor([dialog] { return dialog->isVisible(); }, 5000));
    QPushButton* ok = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("OK"))
            ok = button;
    ASSERT_NE(ok, nullptr);
    ok->click();
    EXPECT_EQ(changed.size(), 1);
    // Suspended until the chosen date, or off when the choice was "until turned on again".
    const QVAgentState& state = container.agentState();
    EXPECT_TRUE(state.isOn(asSchedulerSuspended) ? state.scheduleResumeDate() == dialog->scheduleResumeDate()
                                                 : !state.isOn(asSchedulerOn));
    EXPECT_FALSE(dialog->isVisible());
    container.setAgentState(saved);
}

// The suspend dialog opens over the main window, as its child, wholly inside the screen, even when
// the window stands at the screen's left edge and the pointer is in the corner.
TEST(MainWndQuestionDialogs, TheSuspendDialogOpensOverTheMainWindowInsideTheScreen)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QMainWindow main;
    main.setGeometry(available.left(), available.top(), 740, 500);
    main.show();
    QCursor::setPos(available.topLeft());

    MainWndController hub;
    MainWndQuestionDialogs questions(&hub);
    questions.showScheduleSuspendDialog(true);
    IScheduleSuspendDialog* dialog = IScheduleSuspendDialog::shared();
    ASSERT_TRUE(QTest::qWaitFor([dialog] { return dialog->isVisible(); }, 5000));
    EXPECT_TRUE(available.contains(dialog->frameGeometry()))
        << dialog->frameGeometry().x() << "," << dialog->frameGeometry().y();
    EXPECT_TRUE(main.frameGeometry().contains(dialog->frameGeometry().center()));
    ASSERT_NE(dialog->windowHandle(), nullptr);
    EXPECT_EQ(dialog->windowHandle()->transientParent(), main.windowHandle());
    dialog->cancelButton();
    EXPECT_FALSE(dialog->isVisible());
}

// The session ends (SIGTERM) while the start-up asks about the missing tar tool: the question closes
// as its Continue within seconds, the quit goes ahead, and it is not asked again while the program
// closes.
TEST(MainWndQuestionDialogs, ASigtermWhileTheTarQuestionShowsAnswersItContinue)
{
    MainWndController asking;
    MainWndQuestionDialogs questions(&asking);
    quittest::sigtermWhileItAsks([&questions] { return !questions.tarToolMissingAlertAnswersExit(); });
}
