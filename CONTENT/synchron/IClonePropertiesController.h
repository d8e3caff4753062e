#pragma once
// The clone properties sheet's headless core: the mapping between the sheet's controls and one clone
// project (name, delete option, colour label, daily, weekly or monthly schedule, start-if-late, run on
// mount, automatic mounting of USB volumes, the start warning). The sheet shows no filters: a clone's
// exclude settings are never touched. The project changes only on OK.
//
// Main thread only.
#include "SynchronSheetCore.h"

class IClonePropertiesController : public SynchronSheetCore {
public:
    explicit IClonePropertiesController(ISynchronPropertiesPane* pane = nullptr);
    ~IClonePropertiesController() override;

    static IClonePropertiesController* sharedClonePropertiesController();

    bool showWindowFor(ISynchron* project) override;
    void clickOk() override;
    void clickCancel() override;

    void updateControls() override;
    void updateSynchron() override;
    void selectSchedule(qint32 kind) override;
    QList<qint32> schedulePeriodTags() const override;
    QString helpAnchor() const override { return QStringLiteral("cloning_settings_html"); }
};
