/*
 * Runs an erase through runModal and tells the delegate, if one is set, before the run, when the
 * erase has finished and after the run; a null erase fails without a delegate call.
 */
#include "EraseProgressPanel.h"

#include "IBurnPanelDelegate.h"
#include "platform/DiscErase.h"

EraseProgressPanel::EraseProgressPanel(QObject* parent)
    : DiscProgressPanel(parent)
{
}

int EraseProgressPanel::beginProgressPanelForErase(platform::DiscErase* erase)
{
    if (!erase)
        return kModalFailed;
    if (m_delegate)
        m_delegate->eraseProgressPanelWillBegin(this);
    const int code = runModal(
        erase, [erase] { return erase->start(); },
        [this, erase] {
            if (m_delegate)
                m_delegate->eraseProgressPanelEraseDidFinish(this, erase);
        });
    if (m_delegate)
        m_delegate->eraseProgressPanelDidFinish(this);
    return code;
}
