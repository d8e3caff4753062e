#pragma once
// The answers the burn panels ask of their delegate (the main window controller's burning part).
#include "platform/DiscMediaInfo.h"

#include <QString>

namespace platform {
class DiscBurn;
class DiscDevice;
class DiscErase;
} // namespace platform

class BurnSetupPanel;
class BurnProgressPanel;
class EraseProgressPanel;

class IBurnPanelDelegate {
public:
    virtual ~IBurnPanelDelegate() = default;

    // Whether the medium in the chosen recorder may be burnt; when not, *prompt says why.
    virtual bool setupPanelMediaIsSuitablePromptString(BurnSetupPanel* panel, const platform::DiscMediaInfo& media,
                                                       QString* prompt) = 0;
    // The set-up panel's erase button was pressed for this recorder.
    virtual void setupPanelEraseDevice(BurnSetupPanel* panel, const platform::DiscDevice& device) = 0;

    virtual void burnProgressPanelWillBegin(BurnProgressPanel* panel) = 0;
    // True when the delegate handled the result.
    virtual bool burnProgressPanelBurnDidFinish(BurnProgressPanel* panel, platform::DiscBurn* burn) = 0;

    virtual void eraseProgressPanelWillBegin(EraseProgressPanel* panel) = 0;
    virtual void eraseProgressPanelDidFinish(EraseProgressPanel* panel) = 0;
    virtual bool eraseProgressPanelEraseDidFinish(EraseProgressPanel* panel, platform::DiscErase* erase) = 0;
};
