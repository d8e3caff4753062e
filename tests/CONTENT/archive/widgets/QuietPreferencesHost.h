#pragma once
// The preferences dialog's services with its own questions and nothing outside it touched: no
// administrator password asked for, no keychain cleared, no launcher started or told, the update
// check off.
#include "PreferencesDialog.h"

class QuietPreferencesHost : public PreferencesDialogHost {
public:
    bool userAuthorize() override { return false; }
    void clearKeychain() override {}
    void removeAgentIfNeed() override {}
    bool isAgentWorking() override { return true; }
    void startAgent() override {}
    void sendCMWithActiveDatas() override {}
    bool automaticallyChecksForUpdates() override { return false; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    qint64 updateCheckInterval() override { return 604800; }
    void setUpdateCheckInterval(qint64) override {}
    QString chooseFolder(const QString&, const QString&) override { return QString(); }
    void revealInFileManager(const QString&) override {}
};
