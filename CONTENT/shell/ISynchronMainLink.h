#pragma once
// The synchronisation kit's answers to the hub: its container's run questions, the mount trigger,
// the next dates and the quit. Main installs it (MainWndController::setSynchronLink).
//
// Main thread only.
#include "IMainSynchronLink.h"

class ISynchronContainer;

class ISynchronMainLink : public IMainSynchronLink {
public:
    // The container is not owned and outlives the link.
    explicit ISynchronMainLink(ISynchronContainer* container) : _container(container) {}

    bool isRunningProcess() const override;
    bool isProcessingSync() const override;
    bool isProcessingClone() const override;
    bool terminateProcess() override;
    // Queues what waits for that volume; the next schedule tick starts it.
    void checkNeedSynchronizeOnMount(const QString& mountPath) override;
    QDateTime getFirstNextDateByType(SynchronType type) const override;
    QStringList getVolumeUUIDListForStartOnMountEvent() const override;
    void validateExcludePathLists() override;
    // The active run stops and both lists are saved.
    void eventAppClosing() override;

private:
    ISynchronContainer* _container;
};
