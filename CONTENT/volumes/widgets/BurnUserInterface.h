#pragma once
// The burn panels and alerts as Qt dialogs, as sheets of the main window.
#include "IBurnUserInterface.h"

#include <QPointer>
#include <QWidget>

class BurnUserInterface : public IBurnUserInterface {
public:
    explicit BurnUserInterface(QWidget* window = nullptr);

    int runBurnSetupPanel(BurnSetupPanel& panel) override;
    int runAlert(const BurnAlert& alert) override;
    void showProgressPanel(DiscProgressPanel& panel) override;

private:
    QPointer<QWidget> m_window;
};
