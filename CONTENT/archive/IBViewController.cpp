/*
 * Passes project commands on to the shared IArchiveWindowHost and serves a table whose rows are
 * the projects of a CBackupContainer. A change of selection goes through selectionDidChange to
 * syncSelectionWithData, which looks up the runner of the first selected project and has the host
 * show its content. Renames and new projects go straight to the container, which also holds the
 * selection that both halves share.
 */
#include "IBViewController.h"

#include "CBackup.h"
#include "CBackupContainer.h"
#include "IArchiveWindowHost.h"
#include "IBackup.h"

#include "ICommon.h"
#include "QVFormat.h"

#include <QFileInfo>

IBViewController::IBViewController(CBackupContainer* container)
    : m_container(container)
{
}

CBackupContainer& IBViewController::container() const
{
    // Chosen anew on each call, so a controller built without a container follows the global one
    // without touching it in the constructor.
    return m_container ? *m_container : CBackupContainer::m_globalBackupContainer;
}

void IBViewController::build() { IArchiveWindowHost::shared().buildSelectedBackups(); }

void IBViewController::stopAll() { IArchiveWindowHost::shared().stopTar(); }

void IBViewController::restoreFromBackupToOriginal()
{
    IArchiveWindowHost::shared().updateSettingsData();
    IArchiveWindowHost::shared().restoreSelectedBackups(QString(), std::nullopt, true);
}

IBackup* IBViewController::_syncSelectionWithData() const
{
    // The cast gives null when the project's runner is of another type, so callers must test the
    // result even with a project selected.
    CBackup* project = container().findFirstSelected();
    return project ? dynamic_cast<IBackup*>(&project->runner()) : nullptr;
}

void IBViewController::syncSelectionWithData()
{
    IArchiveWindowHost::shared().updateSettingsData();
    if (IBackup* runner = _syncSelectionWithData(); runner && runner->getBackup())
        IArchiveWindowHost::shared().reloadContentViewData(runner);
}

int IBViewController::numberOfRows() const { return container().backupCount(); }

QVariant IBViewController::objectValue(int row, const QString& column) const
{
    const CBackup* project = container().backupAt(row);
    if (!project)
        return {};
    if (column == QLatin1String(kColumnColor))
        return project->getColor();
    // Rows count from 0 and the shown numbers from 1: row 0 with the name Home reads "1. Home".
    if (column == QLatin1String(kColumnBackups))
        return QVFormat(QStringLiteral("%ld. %@"), qint64(row + 1), project->getName());
    if (column == QLatin1String(kColumnDate)) {
        const QString text = project->lastBuiltDate().isValid()
                                 ? ICommon::generalStringFromDateTime(project->lastBuiltDate())
                                 : QString();
        return text.isEmpty() ? QVLocalized("Never done") : text;
    }
    if (column == QLatin1String(kColumnSchedule))
        return project->schedule().use ? QVariant(QStringLiteral("schedule.tiff")) : QVariant();
    return {};
}

bool IBViewController::setObjectValue(int row, const QString& column, const QString& value)
{
    CBackup* project = container().backupAt(row);
    if (!project || column != QLatin1String(kColumnBackups))
        return false;
    return container().renameBackup(project, value);
}

void IBViewController::selectionDidChange()
{
    if (bSyncSelectionWithData)
        syncSelectionWithData();
}

bool IBViewController::createBackup(const QStringList& paths)
{
    CBackup* project = nullptr;
    for (const QString& path : paths) {
        if (!project) {
            // A path ending in a slash has an empty file name, so the whole path serves as the
            // name; "/Users/me/Docs" gives "Docs".
            const QString name = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
            // Paths are tested only until one has made the project; those after it are added
            // without this test.
            if (name.isEmpty() || !QFileInfo::exists(path))
                continue;
            project = container().addNewBackup(name);
        }
        project->addItemFromDisk(path);
    }
    if (!project)
        return false;
    container().makeSingleSelection(project);
    return true;
}
