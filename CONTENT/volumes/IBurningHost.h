#pragma once
// What disc burning needs of the main window controller and the archive engine around it.
#include "platform/DiscItem.h"

#include <QString>
#include <QtGlobal>

class CKilnarTool;

class IBurningHost {
public:
    virtual ~IBurningHost() = default;

    // The main window's status-and-log call, without a sender (type, TextInfoOptions target).
    virtual void sendTextInfo(const QString& text, int type, quint32 target) = 0;
    // The archive engine adds one virtual folder per queued archive project to the disc's root folder.
    virtual void addArchivesToDRFolder(const platform::DiscItem::Ptr& rootFolder) = 0;
    // The archive engine hands the queued archive folders to the outside application's driver.
    virtual void addArchivesToKilnar(CKilnarTool* tool) = 0;
    // The archive engine clears its burn queue and the temporary files of the burn.
    virtual void clearBurnBackups() = 0;
    // After the last disc: reload the current archive project's content view, refresh the archive
    // settings controls and restart the ready timer.
    virtual void reloadContentViewData() = 0;
    virtual void updateSettingsControls() = 0;
    virtual void startReady() = 0;
    // Brings the application to the front.
    virtual void activateApplication() = 0;
};
