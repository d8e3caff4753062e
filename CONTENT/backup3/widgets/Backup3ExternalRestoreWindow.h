#pragma once
// The small window of a restore from another backup: what the run does, its last status line, and
// Stop (Close once it has ended), with the log and the restored items to look at afterwards. It
// shows the pane controller's state and hands every button to it; closing it is pressing OK.
#include <QDialog>

class IBackup3Controller;
class QLabel;
class QPushButton;

class Backup3ExternalRestoreWindow : public QDialog {
    Q_OBJECT
public:
    Backup3ExternalRestoreWindow(IBackup3Controller* pane, QWidget* parent);

    // Follows the controller's state: shown or hidden, texts and buttons.
    void refresh();

    QLabel* prompt() const { return m_prompt; }
    QLabel* status() const { return m_status; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* logButton() const { return m_log; }
    QPushButton* showButton() const { return m_show; }

protected:
    void reject() override;

private:
    IBackup3Controller* m_pane;
    QLabel* m_prompt = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_log = nullptr;
    QPushButton* m_show = nullptr;
};
