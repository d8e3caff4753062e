/*
 * Puts the hub's questions to the user in message boxes and in the shared suspend dialog. The quit
 * and missing-tar questions hold their caller in a nested event loop and return the answer, where
 * nothing but a click on the accepting button counts as consent. The suspend dialog answers
 * through its okPressed signal, which the constructor connects to the hub. While the quit box
 * runs, m_quitButton lets code called from that loop answer it.
 */
#include "MainWndQuestionDialogs.h"

#include "IScheduleSuspendDialog.h"
#include "MainWndController.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "QVOpenQuestions.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The window the question belongs to: the active one, else the first visible main window.
QWidget* questionParent()
{
    // activeWindow() is null while another program has the focus, hence the search that follows.
    // The class name test accepts subclasses of QMainWindow too, and with no match the question
    // opens without a parent.
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->inherits("QMainWindow"))
            return widget;
    }
    return nullptr;
}

} // namespace

MainWndQuestionDialogs::MainWndQuestionDialogs(MainWndController* hub, QObject* parent)
    : QObject(parent)
    , m_hub(hub)
{
    // The connection ends with this object. The hub pointer is used unchecked, so the hub must not
    // be null and must outlive this object.
    connect(IScheduleSuspendDialog::shared(), &IScheduleSuspendDialog::okPressed, this,
            [this](IScheduleSuspendDialog* dialog) { m_hub->SSD_OkButton(dialog->scheduleResumeDate()); });
}

IMainWndQuestions::QuitAnswer MainWndQuestionDialogs::quitDialog()
{
    QMessageBox box(QMessageBox::Warning, QVAppName(),
                    QVLocalized("Some processes are still running, quitting the program will terminate them."),
                    QMessageBox::NoButton, questionParent());
    box.setObjectName(QStringLiteral("quitQuestion"));
    box.setInformativeText(QVLocalized(
        "This interruption will cause your Backup, Synchronization or Cloning project not to be completed."));
    QPushButton* quit = box.addButton(QVLocalized("Terminate and Quit"), QMessageBox::AcceptRole);
    box.addButton(QVLocalized("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(quit);
    box.setWindowModality(Qt::WindowModal);
    // Published before exec(), which returns only once the box has closed;
    // answerQuitDialogTerminateAndQuit clicks the button from inside that loop.
    m_quitButton = quit;
    box.exec();
    // From here on a late programmatic answer finds null and does nothing.
    m_quitButton.clear();
    // Escape or closing the box leaves some other button or null here, so both count as Cancel.
    return box.clickedButton() == quit ? qaTerminateAndQuit : qaCancel;
}

void MainWndQuestionDialogs::answerQuitDialogTerminateAndQuit()
{
    if (m_quitButton)
        m_quitButton->click();
}

bool MainWndQuestionDialogs::tarToolMissingAlertAnswersExit()
{
    QMessageBox box(QMessageBox::Warning, QVAppName(),
                    QVLocalized("Warning! The required 'gnutar' tool has not been detected!"), QMessageBox::NoButton,
                    questionParent());
    box.setObjectName(QStringLiteral("tarQuestion"));
    box.setInformativeText(QVFormat(QStringLiteral("%@ %@ %@"),
                                    QVLocalized("The program will not work properly without 'gnutar' tool installed."),
                                    QVLocalized("You have to install this tool first."),
                                    QVLocalized("Please contact Tindral Software technical support for more information.")));
    QPushButton* exit = box.addButton(QVLocalized("Exit"), QMessageBox::AcceptRole);
    box.addButton(QVLocalized("Continue"), QMessageBox::RejectRole);
    box.setDefaultButton(exit);
    // A closing program has nobody to answer; a quit answers it Continue, its Cancel, and the quit
    // itself follows the start-up.
    if (QVOpenQuestions::isClosing())
        return false;
    // Declared after the box and therefore destroyed before it, because its closure refers to the
    // box. A reject() from it is no click on Exit, so the result is false.
    const QVOpenQuestions::Open open([&box] { box.reject(); });
    box.exec();
    return box.clickedButton() == exit;
}

void MainWndQuestionDialogs::showScheduleSuspendDialog(bool down)
{
    // Over the main window when it shows, as the program's other dialogs.
    QWidget* main = WindowPlacement::mainWindow();
    IScheduleSuspendDialog::shared()->showWithController(this, down, main && main->isVisible() ? main : nullptr);
}
