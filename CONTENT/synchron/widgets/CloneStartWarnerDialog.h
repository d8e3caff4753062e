#pragma once
// The window of the clone start warning: the application's image, the prompt, the method's texts,
// the show-again check, Cancel and OK, as a sheet on the main window. runModal waits in a nested
// event loop, so the rest of the application keeps running while it asks.
//
// Object names: "appIcon", "prompt", "text", "text2", "showAgain", "ok", "cancel".
#include "ICloneStartWarner.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;

class CloneStartWarnerDialog : public QDialog, public ICloneStartWarnerView {
    Q_OBJECT
public:
    explicit CloneStartWarnerDialog(QWidget* parent = nullptr);
    ~CloneStartWarnerDialog() override;

    // Installs a warning window over the main window as the warner's view; uninstall() takes it away.
    static void install(QWidget* mainWindow);
    static void uninstall();
    static CloneStartWarnerDialog* installed();

    bool runModal(const ICloneStartWarning& warning, bool* showAgain) override;

    // Fills the texts (runModal does it too); tests and screenshots.
    void setWarning(const ICloneStartWarning& warning);
    // Emitted once the window shows and waits (tests answer it then).
    Q_SIGNAL void waiting();

private:
    QLabel* m_icon = nullptr;
    QLabel* m_prompt = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_text2 = nullptr;
    QCheckBox* m_showAgain = nullptr;
};
