/*
 * Carries out the window parts' requests by passing them on to the project container, to two
 * optional controllers and to IArchiveWindowHost. Most paths begin with currentBackup(), which
 * searches the container anew on each call, and go on to the runner derived from that project;
 * either can be null, so each caller checks. The controllers are set from outside and may be
 * missing, in which case outline work is skipped and a build goes through the host. g_coordinator
 * and g_appClosing are state shared beyond one object.
 */
#include "ICoordinator.h"

#include "CBackup.h"
#include "CBackupContainer.h"
#include "IArchiveWindowHost.h"
#include "IBContentViewController.h"
#include "IBViewController.h"
#include "IBackup.h"

#include "ICommon.h"
#include "ILocation.h"
#include "ITemplateTool.h"
#include "QVFormat.h"
#include "QVLog.h"

#include <QFileInfo>

namespace {

ICoordinator* g_coordinator = nullptr;

// Null comes back both for no project and for a runner of another type, so callers have a single
// pointer to test.
IBackup* runnerOf(CBackup* project) { return project ? dynamic_cast<IBackup*>(&project->runner()) : nullptr; }

} // namespace

ICoordinator::ICoordinator(CBackupContainer* container)
    : m_container(container)
{
    g_coordinator = this;
}

ICoordinator::~ICoordinator()
{
    // Only the registered instance clears the pointer: with A made and then B, destroying A leaves
    // B shared, while destroying B leaves null and does not bring A back.
    if (g_coordinator == this)
        g_coordinator = nullptr;
}

ICoordinator* ICoordinator::shared() { return g_coordinator; }

CBackupContainer& ICoordinator::container() const
{
    // A coordinator made without a container works on the global one.
    return m_container ? *m_container : CBackupContainer::m_globalBackupContainer;
}

// ---------------------------------------------------------------------------------------------
// Current project

int ICoordinator::backupCount() const { return container().backupCount(); }

CBackup* ICoordinator::currentBackup() const { return container().findFirstSelected(); }

IBackup* ICoordinator::currentRunner() const { return runnerOf(currentBackup()); }

int ICoordinator::currentBackupIndex() const
{
    CBackup* project = currentBackup();
    return project ? container().getIndexBackup(project) : -1;
}

bool ICoordinator::setCurrentBackupIndex(int index) { return container().makeSingleSelection(index); }

int ICoordinator::nextBPLItemIndex(int index) const
{
    const int n = backupCount();
    // The empty list is answered first because a modulo by zero is undefined. With three projects,
    // index 2 wraps to 0, and -1 (none current) also gives 0.
    return n == 0 ? 0 : (index + 1) % n;
}

int ICoordinator::prevBPLItemIndex(int index) const
{
    const int n = backupCount();
    // Adding n before subtracting keeps the dividend from going negative at the first row: with
    // three projects, index 0 gives (0 + 3 - 1) % 3 = 2.
    return n == 0 ? 0 : (index + n - 1) % n;
}

void ICoordinator::nextBackup() { setCurrentBackupIndex(nextBPLItemIndex(currentBackupIndex())); }

void ICoordinator::prevBackup() { setCurrentBackupIndex(prevBPLItemIndex(currentBackupIndex())); }

void ICoordinator::initFirstBackup()
{
    const QString name = ICommon::loadMainPrefValueForKey(QStringLiteral("QVCurrentBackupName")).toString();
    // A stored name that no longer matches a project is treated like an empty one. With no
    // projects nothing is selected, yet the list is still redrawn.
    if (CBackup* project = name.isEmpty() ? nullptr : container().findBackup(name))
        project->setSelection(true);
    else if (backupCount() > 0)
        setCurrentBackupIndex(0);
    IArchiveWindowHost::shared().projectListRedraw();
}

void ICoordinator::actNewBackup() { IArchiveWindowHost::shared().showBackuper(); }

void ICoordinator::closeCurrentBackup()
{
    IArchiveWindowHost& host = IArchiveWindowHost::shared();
    // The views are emptied before the project is looked up, so this happens even when none is
    // current.
    host.reloadContentViewData(nullptr);
    if (m_contentViewController)
        m_contentViewController->clearTopBackupContent();
    CBackup* project = currentBackup();
    if (!project)
        return;
    // The host must hear of the removal first: its argument is read from the project, which still
    // has to be in place, and its answer decides what is selected afterwards.
    IBackup* next = host.deleteBackupAndGetCurrent(runnerOf(project));
    container().removeBackup(project);
    CBackup* nextProject = next ? next->getBackup() : nullptr;
    if (nextProject)
        container().makeSingleSelection(nextProject);
}

bool ICoordinator::renameBackupByUser(IBackup* runner)
{
    CBackup* project = runner ? runner->getBackup() : nullptr;
    if (!project)
        return false;
    const QString answer = IArchiveWindowHost::shared().inputText(
        QVLocalized("Create project"), QVLocalized("Input name for new project"), project->getName());
    if (answer.isEmpty())
        return false;
    QString name = answer;
    // Each try numbers the original answer, not the previous try: if "Work" is taken, "Work1" and
    // then "Work2" follow, never "Work12". Only an accepted name ends the loop.
    for (qint64 n = 1; !container().renameBackup(project, name); ++n)
        name = QVFormat(QStringLiteral("%@%ld"), answer, n);
    return true;
}

bool ICoordinator::isUniqueName(const QString& name, const CBackup* exclude) const
{
    for (int i = 0; i < backupCount(); ++i) {
        const CBackup* project = container().backupAt(i);
        // Skipping the excluded project lets it keep its own name; the comparison is
        // case-sensitive.
        if (project != exclude && project->getName() == name)
            return false;
    }
    return true;
}

bool ICoordinator::chooseDestPathByUser(ILocation& location)
{
    QString start = location.getFullPath();
    if (start.isEmpty())
        start = location.getMountPoint();
    ArchiveOpenRequest request;
    request.fileTypes = {QStringLiteral("sparsebundle")};
    request.prompt = QVLocalized("Choose backup destination: a folder or disk image to save your backup to");
    request.buttonTitle = QVLocalized("Choose");
    request.startPath = start;
    const QStringList chosen = IArchiveWindowHost::shared().chooseOpenPaths(request);
    // Until a folder has passed both checks the location is left untouched, so a cancelled choice
    // keeps the old destination.
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return false;
    // A disk image is a folder too.
    if (!QFileInfo(chosen.first()).isDir())
        return false;
    location.setupWithPath(chosen.first());
    return !location.isEmpty();
}

QColor ICoordinator::backupColorAt(int row) const
{
    const CBackup* project = container().backupAt(row);
    return project ? project->getColor() : QColor();
}

void ICoordinator::setCurrentBackupColor(const QColor& color)
{
    if (CBackup* project = currentBackup())
        project->setColor(color);
}

// ---------------------------------------------------------------------------------------------
// Content outline

void ICoordinator::addFilesToContent(const QStringList& paths)
{
    if (!m_contentViewController)
        return;
    m_contentViewController->addingFiles(paths);
    m_contentViewController->fillTopBackupContent(false);
}

void ICoordinator::addTemplateToContent(const QString& templateName)
{
    ITemplateTool* tool = ITemplateTool::shared();
    if (m_contentViewController && tool)
        m_contentViewController->addingFiles(tool->templateContent(templateName));
}

void ICoordinator::fullReloadBackupData()
{
    if (m_contentViewController && currentBackup())
        m_contentViewController->fullReloadContentData(currentRunner());
    IArchiveWindowHost::shared().validateControls();
}

void ICoordinator::changedCurrentBackupContent()
{
    // Once the application is closing, neither the container nor the outline is touched.
    if (g_appClosing.load())
        return;
    if (IBackup* runner = currentRunner(); runner && m_contentViewController)
        m_contentViewController->reloadContentData(runner);
}

// ---------------------------------------------------------------------------------------------
// Runs

bool ICoordinator::isBackupRunning() const
{
    if (g_appClosing.load())
        return false;
    CBackup* project = currentBackup();
    return project && project->isInProcess();
}

int ICoordinator::buttonState() const
{
    IBackup* runner = currentRunner();
    return runner ? runner->mainButtonState() : 0;
}

void ICoordinator::mainButtonClickedOn() { clickOnBB(); }

void ICoordinator::clickOnBB()
{
    const int state = buttonState();
    if (state == 0)
        return;
    // The state is read once, so one click either stops or starts, never both. State 0 has already
    // returned, without revalidating the controls; every other state but 2 starts a build.
    if (state == 2) {
        if (IBackup* runner = currentRunner())
            runner->stopTar();
    } else if (m_viewController) {
        m_viewController->build();
    } else {
        IArchiveWindowHost::shared().buildSelectedBackups();
    }
    IArchiveWindowHost::shared().validateControls();
}

// Nothing here resets the flag: from now on isBackupRunning() answers false and content changes no
// longer reload the outline.
void ICoordinator::appClosing() { g_appClosing.store(true); }
