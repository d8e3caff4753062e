// The container's list of archive projects and its selection.
#include "CBackup.h"
#include "CBackupContainer.h"

#include "IPathUtil.h"
#include "QVFormat.h"
#include "QVLog.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>

namespace {

// Text object, log window, full log.
constexpr qint64 kDroppedProjectLine = 193;

// A catalogue copied by hand in the Backups folder still names the original's file inside: the
// project read from it would write the original's catalogue and build into the original's archive
// folder. A project whose stored file name is that of another loaded project's own file, or is
// stored by another project as well, keeps the name of the file it was read from. A damaged
// project's file is its own too: a copy never takes it over.
void keepOwnFileNamesOfCopies(const QList<std::pair<CBackup*, QString>>& loaded, QSet<QString> ownNames)
{
    QHash<QString, int> claims;
    for (const auto& [project, own] : loaded) {
        ownNames.insert(own);
        ++claims[project->getFileName()];
    }
    for (const auto& [project, own] : loaded) {
        const QString stored = project->getFileName();
        if (stored != own && (ownNames.contains(stored) || claims.value(stored) > 1))
            project->setFileName(own);
    }
}

} // namespace

CBackup* CBackupContainer::addNewBackup(const QString& name)
{
    auto project = std::make_unique<CBackup>(QString());
    project->setName(name);
    m_backups.push_back(std::move(project));
    return m_backups.back().get();
}

CBackup* CBackupContainer::appendBackup(std::unique_ptr<CBackup> project)
{
    if (!project)
        return nullptr;
    m_backups.push_back(std::move(project));
    return m_backups.back().get();
}

void CBackupContainer::removeBackup(CBackup* project)
{
    if (!project)
        return;
    project->close();
    forgetProcessing(project);
    if (m_firstSelected == project)
        m_firstSelected = nullptr;
    const auto found = std::find_if(m_backups.begin(), m_backups.end(),
                                    [project](const std::unique_ptr<CBackup>& entry) { return entry.get() == project; });
    if (found != m_backups.end())
        m_backups.erase(found);
}

void CBackupContainer::removeBackupAt(int index)
{
    if (index < 0 || index >= backupCount())
        return;
    CBackup* project = m_backups[size_t(index)].get();
    {
        const CBackup::TreeChange change(*project, false);
        project->removeAllItems();
    }
    forgetProcessing(project);
    if (m_firstSelected == project)
        m_firstSelected = nullptr;
    m_backups.erase(m_backups.begin() + index);
}

CBackup* CBackupContainer::backupAt(int index) const
{
    if (index < 0 || index >= backupCount())
        return nullptr;
    return m_backups[size_t(index)].get();
}

CBackup* CBackupContainer::findBackup(const QString& name) const
{
    for (const auto& project : m_backups)
        if (project->getName() == name)
            return project.get();
    return nullptr;
}

int CBackupContainer::indexOfBackupByUUID(const QString& uuid) const
{
    for (int i = 0; i < backupCount(); ++i)
        if (m_backups[size_t(i)]->getUUID() == uuid)
            return i;
    return -1;
}

int CBackupContainer::getIndexBackup(const CBackup* project) const
{
    for (int i = 0; i < backupCount(); ++i)
        if (m_backups[size_t(i)].get() == project)
            return i;
    return -1;
}

bool CBackupContainer::renameBackup(CBackup* project, const QString& name)
{
    if (!project)
        return true;
    for (const auto& other : m_backups)
        if (other.get() != project && other->getName() == name)
            return false;
    project->setName(name);
    return true;
}

bool CBackupContainer::makeSingleSelection(int index)
{
    if (index < 0 || index >= backupCount())
        return false;
    return makeSingleSelection(m_backups[size_t(index)].get());
}

bool CBackupContainer::makeSingleSelection(CBackup* project)
{
    if (!project)
        return false;
    for (const auto& entry : m_backups)
        entry->setSelection(false);
    project->setSelection(true);
    return true;
}

CBackup* CBackupContainer::findFirstSelected()
{
    m_firstSelected = nullptr;
    for (const auto& project : m_backups)
        if (project->isSelected()) {
            m_firstSelected = project.get();
            break;
        }
    return m_firstSelected;
}

void CBackupContainer::revertSelectedBackups()
{
    for (const auto& project : m_backups)
        if (project->isSelected())
            project->reload();
}

void CBackupContainer::saveSelectedBackups()
{
    for (const auto& project : m_backups)
        if (project->isSelected())
            project->save();
}

void CBackupContainer::saveAllBackups()
{
    for (const auto& project : m_backups) {
        if (project->isContentChanged())
            project->save();
        else if (project->isChanged())
            project->saveProperties();
    }
}

CBackup* CBackupContainer::getBackupInProcess() const
{
    for (const auto& project : m_backups)
        if (project->isInProcess())
            return project.get();
    return nullptr;
}

void CBackupContainer::setUseAdminPrivilegesForAllProjects(bool on)
{
    for (const auto& project : m_backups)
        project->setUseAdminRights(on);
}

void CBackupContainer::loadRecentBackups()
{
    checkCreateAppSupportPath();
    const QDir folder(IPathUtil::getBackupsPath());
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    QList<std::pair<CBackup*, QString>> loaded;
    QSet<QString> damagedNames;
    for (const QFileInfo& entry : entries) {
        if (!matchFileAsBIF(entry.fileName()))
            continue;
        CBackup* project = addNewBackup(entry.completeBaseName());
        project->setFileName(entry.completeBaseName());
        if (project->loadTopContentLevel(entry.absoluteFilePath(), false)) {
            project->setCataloguePath(entry.absoluteFilePath());
            loaded.append({project, entry.completeBaseName()});
            continue;
        }
        if (!project->isCatalogueDamaged()) {
            QVRouteMessage(QVFormat(QVLocalized("Project \"%@\" has been deleted from the list.\n"), entry.fileName()),
                           kDroppedProjectLine, nullptr);
            removeBackupAt(getIndexBackup(project));
            continue;
        }
        // A damaged catalogue stays in sight, as damaged, with its files as they are for the user to
        // mend or remove; nothing that was read of them is kept.
        const QString damage = project->catalogueDamage();
        removeBackupAt(getIndexBackup(project));
        const CBackup* kept = appendBackup(CBackup::damagedCatalogueEntry(entry.absoluteFilePath(), damage));
        damagedNames.insert(entry.completeBaseName());
        QVRouteMessage(QVFormat(QVLocalized("The catalogue of project \"%@\" is damaged (%@): the project does "
                                            "nothing until it can be read whole.\n"),
                                kept->getName(), damage),
                       kDroppedProjectLine, nullptr);
    }
    keepOwnFileNamesOfCopies(loaded, damagedNames);
    // What builds of a program that was killed left beside the listed archives goes now, where the
    // destination is at hand; the others' go at their next build.
    for (const auto& [project, name] : std::as_const(loaded))
        if (getIndexBackup(project) >= 0)
            project->removeUnlistedArchives();
}
