#pragma once
// The window of a burn or erase progress panel: what runs, xorriso's last message, a progress bar
// and Stop. It closes itself when the panel ends.
#include <QDialog>
#include <QPointer>

class DiscProgressPanel;
class QLabel;
class QProgressBar;
class QPushButton;

class DiscProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit DiscProgressDialog(DiscProgressPanel& panel, QWidget* parent = nullptr);

    QLabel* statusLabel() const { return m_status; }
    QProgressBar* progressBar() const { return m_bar; }
    QPushButton* stopButton() const { return m_stop; }

protected:
    void reject() override;

private:
    QPointer<DiscProgressPanel> m_panel;
    QLabel* m_description;
    QLabel* m_status;
    QProgressBar* m_bar;
    QPushButton* m_stop;
};
