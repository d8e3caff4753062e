#pragma once
// The progress panel of a burn: writes the track with the burn and reports to its delegate when the
// burn begins and when it has finished.
#include "DiscProgressPanel.h"

class IBurnPanelDelegate;

namespace platform {
class DiscBurn;
class DiscTrack;
} // namespace platform

class BurnProgressPanel : public DiscProgressPanel {
    Q_OBJECT
public:
    explicit BurnProgressPanel(QObject* parent = nullptr);

    void setDelegate(IBurnPanelDelegate* delegate) { m_delegate = delegate; }
    // Runs modally until the burn has ended.
    void beginProgressPanelForBurn(platform::DiscBurn* burn, const platform::DiscTrack& track);

private:
    IBurnPanelDelegate* m_delegate = nullptr;
};
