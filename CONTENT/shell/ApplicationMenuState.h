#pragma once
// The application's state as the menus see it, read from the engines that exist: the backup project
// list for kit 1, the synchronisation and clone lists for kits 3 and 4, the log window, the scheduler
// state and the OS version. The panes add what only
// they know (rows selected in a content view or a file tree, the rows of the clone tree, the
// detailed-content sheet) through the hooks below;
// kits without a project list yet have no projects.
#include "IMenuValidationSource.h"

#include <functional>

class ApplicationMenuState : public IMenuValidationSource {
public:
    int currentFunctionKit() override;
    bool hasProjects(int kit) override;
    bool isCurrentProjectBusy(int kit) override;
    bool isDetailedContentSheetAttached() override;
    qint64 selectedRowCount(int kit, bool detailedContentSheet) override;
    bool isContentTreeEmpty(int kit) override;
    bool hasNoSources(int kit) override;
    bool hasHistory(int kit) override;
    bool kitReadyProcess(int kit) override;
    CloneReadyFlags cloneReadyFlags() override;
    bool syncReadyProcessAfterAnalysis() override;
    bool isLogWindowVisible() override;
    QString suspendSchedulerTitle() override;
    qint64 systemVersion() override;

    // Rows selected in a kit's content view (kit, detailed-content sheet attached).
    void setSelectedRowCounter(std::function<qint64(int, bool)> counter) { m_rowCounter = std::move(counter); }
    void setDetailedContentSheetTest(std::function<bool()> test) { m_detailedSheet = std::move(test); }
    // Rows of a kit's file tree (kit 3: the clone tree).
    void setTreeRowCounter(std::function<qint64(int)> counter) { m_treeRowCounter = std::move(counter); }

private:
    std::function<qint64(int, bool)> m_rowCounter;
    std::function<qint64(int)> m_treeRowCounter;
    std::function<bool()> m_detailedSheet;
};
