#pragma once
// The window of the burn set-up panel: recorder, what it holds, the appendable check box, Erase,
// Burn and Cancel. Everything it shows and does goes through the BurnSetupPanel.
#include <QDialog>

class BurnSetupPanel;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class BurnSetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit BurnSetupDialog(BurnSetupPanel& panel, QWidget* parent = nullptr);

    QComboBox* recorderBox() const { return m_recorders; }
    QCheckBox* sessionCheckBox() const { return m_session; }
    QPushButton* burnButton() const { return m_burn; }
    QPushButton* eraseButton() const { return m_erase; }
    QLabel* promptLabel() const { return m_prompt; }

private:
    void update();

    BurnSetupPanel& m_panel;
    QComboBox* m_recorders;
    QLabel* m_prompt;
    QCheckBox* m_session;
    QPushButton* m_erase;
    QPushButton* m_burn;
    QPushButton* m_refresh;
};
