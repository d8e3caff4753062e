#pragma once
// The main window as far as the function selector goes, for tests of the kits' runs.
#include "IMainWindowView.h"
#include "MainWndController.h"

#include <QList>

namespace widgettest {

// The main window as far as the function selector goes: at each redraw it notes whether the kit's
// wheel turns.
class SelectorRecorder : public IMainWindowView {
public:
    explicit SelectorRecorder(int kit) : m_kit(kit) {}
    void showMainWindow3() override {}
    void mainWindowShow() override {}
    bool isApplicationActive() const override { return true; }
    bool isMainWindowVisible() const override { return true; }
    QRect mainWindowFrame() const override { return {}; }
    void showFunctionKitTabs(int, const QString&) override {}
    void focusActiveProjectList() override {}
    void setSelectorCurrentButton(int) override {}
    int selectorCurrentButton() const override { return m_kit; }
    void redrawSelector() override { wheelShown << MainWndController::shared()->funcSelectorNeedShowIndicator(m_kit); }
    void setMainTitle(const QString&) override {}
    void loadSplitterPosition() override {}
    void showLogWindow(bool) override {}
    QList<bool> wheelShown;

private:
    int m_kit;
};

} // namespace widgettest
