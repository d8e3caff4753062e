/*
 * Runs the burn set-up and alerts as blocking dialogs that return an answer, and the progress
 * window as one that stays open after the call returns.
 */
#include "BurnUserInterface.h"

#include "BurnSetupDialog.h"
#include "DiscProgressDialog.h"
#include "DiscProgressPanel.h"

#include <QMessageBox>
#include <QPushButton>

BurnUserInterface::BurnUserInterface(QWidget* window)
    : m_window(window)
{
}

int BurnUserInterface::runBurnSetupPanel(BurnSetupPanel& panel)
{
    BurnSetupDialog dialog(panel, m_window);
    return dialog.exec() == QDialog::Accepted ? kBurnSetupOk : kBurnSetupCancel;
}

int BurnUserInterface::runAlert(const BurnAlert& alert)
{
    QMessageBox box(m_window);
    box.setIcon(alert.critical ? QMessageBox::Critical : QMessageBox::Warning);
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    QList<QAbstractButton*> buttons;
    // An alert without buttons gets a single OK, which returns 0.
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        QPushButton* button = box.addButton(titles.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        buttons << button;
        if (i == 0)
            box.setDefaultButton(button);
    }
    box.exec();
    const qsizetype index = buttons.indexOf(box.clickedButton());
    // The answer is the position in titles. With no listed button clicked, the last one counts: 2
    // for three titles.
    return index < 0 ? int(titles.size() - 1) : int(index);
}

void BurnUserInterface::showProgressPanel(DiscProgressPanel& panel)
{
    // On the heap, because show() returns at once; WA_DeleteOnClose then frees it.
    auto* dialog = new DiscProgressDialog(panel, m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}
