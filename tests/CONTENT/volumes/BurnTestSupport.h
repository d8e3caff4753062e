#pragma once
// Stand-ins for the main window, the archive engine and the user around disc burning.
#include "BurnSetupPanel.h"
#include "CKilnarTool.h"
#include "DiscProgressPanel.h"
#include "DiscTestSupport.h"
#include "IBurnUserInterface.h"
#include "IBurningHost.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace burntest {

// The archive engine with a burn queue of archive folders, and the main window's text lines.
class FakeHost : public IBurningHost {
public:
    QStringList archiveFolders;
    QList<QPair<QString, quint32>> texts;
    QStringList calls;
    CKilnarTool* kilnar = nullptr;

    void sendTextInfo(const QString& text, int type, quint32 target) override
    {
        EXPECT_EQ(type, 1);
        texts.append({text, target});
    }
    void addArchivesToDRFolder(const platform::DiscItem::Ptr& root) override
    {
        calls << QStringLiteral("addArchivesToDRFolder");
        for (const QString& path : archiveFolders) {
            const platform::DiscItem::Ptr folder = platform::DiscItem::folderWithPath(path);
            if (!folder)
                continue;
            folder->setExplicitFilesystemMask(15);
            folder->makeVirtual();
            root->addChild(folder);
        }
    }
    void addArchivesToKilnar(CKilnarTool* tool) override
    {
        calls << QStringLiteral("addArchivesToKilnar");
        kilnar = tool;
        for (const QString& path : archiveFolders)
            tool->addBackupFile(path.toUtf8().constData());
    }
    void clearBurnBackups() override { calls << QStringLiteral("clearBurnBackups"); }
    void reloadContentViewData() override { calls << QStringLiteral("reloadContentViewData"); }
    void updateSettingsControls() override { calls << QStringLiteral("updateSettingsControls"); }
    void startReady() override { calls << QStringLiteral("startReady"); }
    void activateApplication() override { calls << QStringLiteral("activateApplication"); }

    QStringList textsWithTarget(quint32 target) const
    {
        QStringList list;
        for (const auto& t : texts) {
            if (t.second == target)
                list << t.first;
        }
        return list;
    }
};

// The user: picks a recorder in each set-up panel and answers alerts.
class FakeUser : public IBurnUserInterface {
public:
    // For set-up panel n (1, 2, ...): the recorder index to choose, or -1 to cancel.
    std::function<int(int panel)> chooseRecorder = [](int) { return 0; };
    QList<int> alertAnswers;
    QList<BurnAlert> alerts;
    int setupPanels = 0;
    int progressPanels = 0;
    QList<bool> sessionBoxChecked; // as each panel was shown
    QStringList prompts;

    int runBurnSetupPanel(BurnSetupPanel& panel) override
    {
        ++setupPanels;
        sessionBoxChecked << panel.sessionCheckBox()->isChecked();
        const int index = chooseRecorder(setupPanels);
        if (index < 0)
            return kBurnSetupCancel;
        if (index != panel.selectedIndex())
            panel.selectDevice(index);
        prompts << panel.promptString();
        return kBurnSetupOk;
    }
    int runAlert(const BurnAlert& alert) override
    {
        alerts << alert;
        return alertAnswers.isEmpty() ? 0 : alertAnswers.takeFirst();
    }
    void showProgressPanel(DiscProgressPanel&) override { ++progressPanels; }
};

} // namespace burntest
