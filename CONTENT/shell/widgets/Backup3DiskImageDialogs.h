#pragma once
// The windows of a backup project's disk-image dialogs: an open dialog for one folder that asks
// again while the validator refuses the choice, the modal alert, the size question, and the copier
// window (Backup3CopierWindow).
#include "IBackup3DiskImagePrompter.h"

class QWidget;

class Backup3DiskImageDialogs : public IBackup3DiskImagePrompter {
public:
    Backup3DiskImageDialogs() = default;

    QStringList chooseFolder(const QString& startFolder, const QString& prompt, const QString& buttonTitle,
                             const Validator& validator) override;
    int runAlert(const QString& title, const QString& text, const QStringList& buttons) override;
    bool askNewSizeInGB(double proposal, double* newSize) override;
    bool copyWithProgress(const QString& source, const QString& target, const QString& title,
                          const QString& prompt) override;

private:
    static QWidget* parentWindow();
};
