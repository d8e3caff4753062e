/*
 * Wraps one burn in two delegate calls, the first before the modal run and the second from its
 * finish callback.
 */
#include "BurnProgressPanel.h"

#include "IBurnPanelDelegate.h"
#include "platform/DiscBurn.h"

BurnProgressPanel::BurnProgressPanel(QObject* parent)
    : DiscProgressPanel(parent)
{
}

void BurnProgressPanel::beginProgressPanelForBurn(platform::DiscBurn* burn, const platform::DiscTrack& track)
{
    if (!burn)
        return;
    if (m_delegate)
        m_delegate->burnProgressPanelWillBegin(this);
    // The track is captured by reference, so the caller must keep it alive until the run has
    // ended.
    runModal(
        burn, [burn, &track] { return burn->writeTrack(track); },
        [this, burn] {
            if (m_delegate)
                m_delegate->burnProgressPanelBurnDidFinish(this, burn);
        });
}
