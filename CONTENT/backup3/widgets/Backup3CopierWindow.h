#pragma once
// The disk-image copier window: the title, the line above the progress, a progress bar with its
// percentage, the file or message line, and the OK button, which cancels during the copy and
// confirms after it; after the copy the log and show-in-file-manager buttons appear. It shows what the
// copier's core (IFileCopierController) holds and forwards the buttons to it: the copy itself runs in
// the process (sparse holes kept, made in a private folder and renamed into place once complete), so
// a cancelled or failed copy leaves nothing at the target.
//
// Object names: "topText", "progress", "prompt", "status", "ok", "showInFinder", "log".
#include "IFileCopierController.h"

#include <QDialog>
#include <QPointer>

class QEventLoop;
class QLabel;
class QProgressBar;
class QPushButton;

class Backup3CopierWindow : public QDialog, public IFileCopierController::View {
    Q_OBJECT
public:
    explicit Backup3CopierWindow(QWidget* parent = nullptr);
    ~Backup3CopierWindow() override;

    // Copies source to target in a copier window over the parent; YES when the copy is complete and
    // the user confirmed it.
    static bool copyWithProgress(const QString& source, const QString& target, const QString& title,
                                 const QString& prompt, QWidget* parent);

    // The window made last while it is open (tests press its buttons).
    static Backup3CopierWindow* current();

    void copierChanged(IFileCopierController& copier) override;
    bool waitForConfirmation(IFileCopierController& copier) override;

    QPushButton* okButton() const { return m_ok; }
    QPushButton* showInFinderButton() const { return m_showInFinder; }
    QPushButton* logButton() const { return m_log; }

public slots:
    // Closing the window in any way is the OK button: cancel during the copy, confirm after it.
    void done(int result) override;

private:
    // A quit: the copy's Cancel, during the copy and after it.
    void cancel();
    void actOkButton();
    void actShowInFinderButton();
    void show(IFileCopierController& copier);

    IFileCopierController* m_copier = nullptr;
    QEventLoop* m_loop = nullptr;
    QLabel* m_topText = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_prompt = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_showInFinder = nullptr;
    QPushButton* m_log = nullptr;
};
