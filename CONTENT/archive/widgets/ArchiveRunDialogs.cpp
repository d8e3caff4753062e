/*
 * Answers the questions of an archive run with windows. install() registers one static object as
 * the shared IBackupPrompter and two static functions as the destination prompts of CBackup; both
 * kinds of question open over the window that g_mainWindow names, apart from the coordinator's
 * folder choice. uninstall() undoes the registration.
 */
#include "ArchiveRunDialogs.h"

#include "CBackup.h"
#include "ICoordinator.h"
#include "ILocationDialog.h"
#include "IOpenDialog.h"
#include "IRestoreOpenDialog.h"

#include <QWidget>

namespace {

// One object for the whole program: its address is registered in install() and lets uninstall()
// recognise it.
ArchiveRunDialogs g_dialogs;
std::function<QWidget*()> g_mainWindow;

QWidget* mainWindow() { return g_mainWindow ? g_mainWindow() : nullptr; }

// One folder that should hold the file asked for; the restore panel also has a skip button.
template <typename Dialog>
IBackupPrompter::OpenAnswer askForFolder(Dialog* dialog, const IBackupPrompter::OpenRequest& request)
{
    // The dialogs are shared, so the parent, file name and message are set anew for each question,
    // before executePrompt().
    dialog->setParentWindow(mainWindow());
    dialog->setFileName(request.fileName);
    dialog->setFileNotFoundMessage(request.notFoundText);
    // When the user neither chooses nor skips, the answer goes back as it was constructed, with no
    // path set.
    IBackupPrompter::OpenAnswer answer;
    if (dialog->executePrompt(request.prompt, request.buttonTitle, request.startFolder, true, false, false)) {
        answer.answer = IBackupPrompter::Answer::Chosen;
        answer.path = dialog->filename();
    } else if (dialog->isSkipped()) {
        answer.answer = IBackupPrompter::Answer::Skipped;
    }
    return answer;
}

} // namespace

IBackupPrompter::OpenAnswer ArchiveRunDialogs::chooseArchiveFile(const OpenRequest& request)
{
    return askForFolder(IRestoreOpenDialog::sharedRestoreOpenDialog(), request);
}

IBackupPrompter::OpenAnswer ArchiveRunDialogs::chooseVolumeFolder(const OpenRequest& request)
{
    return askForFolder(IOpenDialog::shared(), request);
}

int ArchiveRunDialogs::waitForDestination(CBackup* project)
{
    // No project counts as cancelled, 0.
    if (!project)
        return 0;
    return int(ILocationDialog::sharedLocationDialog()->executeLocationParentWindow(project->sharedLocation(),
                                                                                    mainWindow()));
}

bool ArchiveRunDialogs::chooseDestination(CBackup* project)
{
    ICoordinator* coordinator = ICoordinator::shared();
    return project && coordinator && coordinator->chooseDestPathByUser(project->location());
}

void ArchiveRunDialogs::install(std::function<QWidget*()> mainWindow)
{
    // A function and not a pointer is kept, so each window asks for its parent at the moment it
    // opens.
    g_mainWindow = std::move(mainWindow);
    IBackupPrompter::setShared(&g_dialogs);
    CBackup::setDestinationPrompts(&ArchiveRunDialogs::waitForDestination, &ArchiveRunDialogs::chooseDestination);
}

void ArchiveRunDialogs::uninstall()
{
    // Only its own registration is removed: a prompter set by someone else after install() stays.
    // The CBackup prompts are cleared without such a check.
    if (IBackupPrompter::shared() == &g_dialogs)
        IBackupPrompter::setShared(nullptr);
    CBackup::setDestinationPrompts(nullptr, nullptr);
    g_mainWindow = nullptr;
}
