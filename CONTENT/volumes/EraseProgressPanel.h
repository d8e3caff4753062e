#pragma once
// The progress panel of an erase: runs the erase modally and reports to its delegate.
#include "DiscProgressPanel.h"

class IBurnPanelDelegate;

namespace platform {
class DiscErase;
}

class EraseProgressPanel : public DiscProgressPanel {
    Q_OBJECT
public:
    explicit EraseProgressPanel(QObject* parent = nullptr);

    void setDelegate(IBurnPanelDelegate* delegate) { m_delegate = delegate; }
    // Runs modally until the erase has ended; the code the delegate ended the run with (1 for a
    // successful erase).
    int beginProgressPanelForErase(platform::DiscErase* erase);

private:
    IBurnPanelDelegate* m_delegate = nullptr;
};
