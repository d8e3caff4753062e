/*
 * Puts the questions of a starting run to the user, passing them to the shared location window or
 * the clone warning and asking about an empty source in a message box of its own. One static
 * object serves as the prompter, and the main window is kept beside it as parent for the windows
 * that take one. install() has to come before the first run that asks, and uninstall() undoes it.
 */
#include "SynchronRunDialogs.h"

#include "CloneStartWarnerDialog.h"
#include "ICloneStartWarner.h"
#include "ILocationDialog.h"
#include "QVFormat.h"
#include "QVOpenQuestions.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

SynchronRunDialogs g_dialogs;
QWidget* g_mainWindow = nullptr;

} // namespace

qint32 SynchronRunDialogs::executeLocationParentWindow(ISynchron*, const ILocationPtr& location)
{
    return qint32(ILocationDialog::sharedLocationDialog()->executeLocationParentWindow(location, g_mainWindow));
}

bool SynchronRunDialogs::executeFilerLocationPrompt(ISynchron*, const ILocationPtr& location, const QString& prompt)
{
    return ILocationDialog::sharedLocationDialog()->executeFilerLocationPrompt(location, prompt);
}

bool SynchronRunDialogs::showForClone(ISynchron* project)
{
    return ICloneStartWarner::showForClone(project);
}

bool SynchronRunDialogs::confirmEmptySource(ISynchron*, const QString& question)
{
    QMessageBox box(g_mainWindow);
    box.setIcon(QMessageBox::Warning);
    box.setText(question);
    QPushButton* cancel = box.addButton(QVLocalized("Cancel"), QMessageBox::RejectRole);
    QPushButton* go = box.addButton(QVLocalized("Continue"), QMessageBox::AcceptRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    // A closing program has nobody to answer; a quit answers the open question Cancel.
    if (QVOpenQuestions::isClosing())
        return false;
    const QVOpenQuestions::Open open([&box] { box.reject(); });
    box.exec();
    // Only a click on Continue gives true; Escape, closing the box and the reject() of a quit all
    // count as Cancel.
    return box.clickedButton() == go;
}

void SynchronRunDialogs::install(QWidget* mainWindow)
{
    g_mainWindow = mainWindow;
    CloneStartWarnerDialog::install(mainWindow);
    ISynchronRunPrompter::setShared(&g_dialogs);
}

void SynchronRunDialogs::uninstall()
{
    // A prompter that someone else has set since install() stays in place.
    if (ISynchronRunPrompter::shared() == &g_dialogs)
        ISynchronRunPrompter::setShared(nullptr);
    CloneStartWarnerDialog::uninstall();
    g_mainWindow = nullptr;
}
