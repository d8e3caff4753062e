#pragma once
// What disc burning shows the user: the set-up panel, alerts and the progress panels. The Qt dialogs
// implement it (BurnUserInterface); tests answer in their place.
#include <QString>
#include <QStringList>

class BurnSetupPanel;
class DiscProgressPanel;

struct BurnAlert {
    bool critical = true;
    QString messageText;
    QString informativeText;
    QStringList buttons; // the first is the default
};

// Answers of the set-up panel.
inline constexpr int kBurnSetupOk = 1;
inline constexpr int kBurnSetupCancel = 0;

class IBurnUserInterface {
public:
    virtual ~IBurnUserInterface() = default;

    // Runs the set-up panel modally (a sheet on the main window): kBurnSetupOk or kBurnSetupCancel.
    virtual int runBurnSetupPanel(BurnSetupPanel& panel) = 0;
    // Runs an alert modally; the index of the button pressed.
    virtual int runAlert(const BurnAlert& alert) = 0;
    // Shows a view of a progress panel that is about to run; it closes when the panel ends.
    virtual void showProgressPanel(DiscProgressPanel& panel) = 0;
};
