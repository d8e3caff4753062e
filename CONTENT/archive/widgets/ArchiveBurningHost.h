#pragma once
// What disc burning asks of the archive engine and the main window: the archive folders of the burn
// list laid out on the disc (or handed to the outside application's driver), the burn list and its
// staging folders cleared afterwards, the hub's status-and-log line, the archive window's redraws and
// the ready timer. main makes one for the burning part of the main window controller. Main thread.
#include "IBurningHost.h"

class CBackupContainer;
class MainWndController;

class ArchiveBurningHost : public IBurningHost {
public:
    // No hub: no text lines, no ready timer and no window to raise. No container: the application's.
    explicit ArchiveBurningHost(MainWndController* hub, CBackupContainer* container = nullptr);

    void sendTextInfo(const QString& text, int type, quint32 target) override;
    void addArchivesToDRFolder(const platform::DiscItem::Ptr& rootFolder) override;
    void addArchivesToKilnar(CKilnarTool* tool) override;
    void clearBurnBackups() override;
    void reloadContentViewData() override;
    void updateSettingsControls() override;
    void startReady() override;
    void activateApplication() override;

private:
    CBackupContainer& container() const;

    MainWndController* m_hub;
    CBackupContainer* m_container;
};
