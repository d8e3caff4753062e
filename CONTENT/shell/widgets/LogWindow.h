#pragma once
// The log window: the session log's text, a button that clears it and one that shows the folder of
// the log files. It shows what ILogDrawerController keeps and forwards the user's actions to it; its
// frame is kept in the user defaults under "LogWindow".
#include "ILogDrawerController.h"

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

class LogWindow : public QWidget, public ILogWindowView {
    Q_OBJECT
public:
    static constexpr const char* kFrameAutosaveName = "LogWindow";

    // Becomes the controller's view for its lifetime, opens the session log and shows its text.
    explicit LogWindow(ILogDrawerController* controller, QWidget* parent = nullptr);
    ~LogWindow() override;

    // ILogWindowView
    void showFront() override;
    void orderOut() override;
    bool isVisible() const override { return QWidget::isVisible(); }
    void setMiniaturized(bool miniaturized) override;
    void applyTextColor() override;
    void revealFolder(const QString& path) override;

    QPlainTextEdit* logView() const { return m_logView; }
    QPushButton* clearLogViewButton() const { return m_clearButton; }
    QPushButton* showHistoryButton() const { return m_historyButton; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void appendText(const QString& text);
    void resetText(const QString& text);
    void scrollToVisible();
    void saveFrame() const;
    void restoreFrame();

    ILogDrawerController* m_controller;
    QPlainTextEdit* m_logView = nullptr;
    QPushButton* m_clearButton = nullptr;
    QPushButton* m_historyButton = nullptr;
};
