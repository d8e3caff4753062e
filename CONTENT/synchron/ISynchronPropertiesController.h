#pragma once
// The synchronisation properties sheet's headless core: the mapping between the sheet's controls (a
// plain form) and one synchronisation project, the rules that enable, show and fill them, the
// pattern capture and the mount button. The project changes only on OK (and the mount button mounts
// at once); Cancel leaves it untouched.
//
// The mount button and a change of the mounted volumes refresh the location controls only: the
// user's other edits stay.
//
// The archive settings dialog derives from this class: its schedule and filter operations stay
// virtual, and the pattern capture touches the form and the capture fields only.
//
// Main thread only.
#include "SynchronSheetCore.h"

class ISynchronPropertiesController : public SynchronSheetCore {
public:
    explicit ISynchronPropertiesController(ISynchronPropertiesPane* pane = nullptr);
    ~ISynchronPropertiesController() override;

    // The instance the pane uses, made on first call.
    static ISynchronPropertiesController* sharedSynchronPropertiesController();

    bool showWindowFor(ISynchron* project) override;
    void clickOk() override;
    void clickCancel() override;
    virtual void awakeFromNib();

    void setupView() override;
    void updateControls() override;
    void updateSynchron() override;
    // Enabling and state of the automount check and the mount button from the project's locations.
    virtual void updateAutoMountControls();
    void selectSchedule(qint32 kind) override;
    QList<qint32> schedulePeriodTags() const override;
    QString helpAnchor() const override { return QStringLiteral("synchro_settings_html"); }

    // The mount button: mounts the project's locations now; only the location controls follow.
    // YES when they are mounted.
    bool firstLocationMountClick();
    // Volumes came or went: while the sheet shows, the location controls follow (nothing else).
    void eventDeviceListChanged();

    // ---- Pattern capture
    // A file or folder chosen in the capture panel with its rule and combine check: the pattern field
    // gets the captured pattern (combined with "|" after its text when asked). NO when the rule makes
    // no pattern; the field then keeps its text.
    virtual bool captureExcludePattern(const QString& path, int rule, bool combine);
    int captureRule() const { return m_nCaptureExcludePatternRule; }
    bool captureCombine() const { return m_bCombineExcludePattern; }

    // Interval pop-up tags, in order.
    static const QList<qint32>& timeIntervalTags();

protected:
    // Refreshes the controls that follow the locations, keeping the user's choices where they stay
    // possible.
    void refreshLocationControls();

    int m_nCaptureExcludePatternRule = 0;
    bool m_bCombineExcludePattern = true;
};
