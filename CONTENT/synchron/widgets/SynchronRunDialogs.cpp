#include "SynchronRunDialogs.h"

#include "CloneStartWarnerDialog.h"
#include "ICloneStartWarner.h"
#include "ILocationDialog.h"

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

void SynchronRunDialogs::install(QWidget* mainWindow)
{
    g_mainWindow = mainWindow;
    CloneStartWarnerDialog::install(mainWindow);
    ISynchronRunPrompter::setShared(&g_dialogs);
}

void SynchronRunDialogs::uninstall()
{
    if (ISynchronRunPrompter::shared() == &g_dialogs)
        ISynchronRunPrompter::setShared(nullptr);
    CloneStartWarnerDialog::uninstall();
    g_mainWindow = nullptr;
}
