/*
 * Passes the hub's questions and commands on to the synchronisation container. Without a container
 * the questions answer false, empty or an invalid date, and the commands do nothing.
 */
#include "ISynchronMainLink.h"

#include "ISynchron.h"
#include "ISynchronContainer.h"

bool ISynchronMainLink::isRunningProcess() const
{
    return _container && _container->isProcessing();
}

bool ISynchronMainLink::isProcessingSync() const
{
    return _container && _container->isProcessingSync();
}

bool ISynchronMainLink::isProcessingClone() const
{
    return _container && _container->isProcessingClone();
}

bool ISynchronMainLink::terminateProcess()
{
    if (_container)
        _container->stopProcessAnyProjects();
    // True in every case, even without a container, so it does not tell whether a run was stopped.
    return true;
}

void ISynchronMainLink::checkNeedSynchronizeOnMount(const QString& mountPath)
{
    if (_container)
        _container->checkNeedSynchronizeOnMount(mountPath);
}

QDateTime ISynchronMainLink::getFirstNextDateByType(SynchronType type) const
{
    // The container takes a number here: 1 for clone, 0 for any other type.
    return _container ? _container->getFirstNextDateByType(type == stClone ? 1 : 0) : QDateTime();
}

QStringList ISynchronMainLink::getVolumeUUIDListForStartOnMountEvent() const
{
    return _container ? _container->getVolumeUUIDListForStartOnMountEvent() : QStringList();
}

void ISynchronMainLink::validateExcludePathLists()
{
    if (!_container)
        return;
    // Each kind has its own current project; a kind without one is skipped.
    for (const qint32 kind : {kSyncTypeSynchron, kSyncTypeClone}) {
        if (ISynchron* project = _container->currentSynchronByType(kind))
            project->validateExcludePathList();
    }
}

void ISynchronMainLink::eventAppClosing()
{
    if (!_container)
        return;
    // The stop is asked for before the lists are written.
    _container->stopProcessAnyProjects();
    _container->save();
}
