#pragma once
// What the synchronisation and clone properties sheets share: the form their controls hold, the
// project being edited, the schedule machinery (time pop-ups on a 12- or 24-hour clock, the period
// boxes, the start-if-late check), the colour label and the unique project name. Each sheet's core
// derives from it; the operations a derived sheet may change are virtual.
//
// Nothing reaches the project before OK; Cancel leaves it untouched. Main thread only.
#include "ISynchron.h"
#include "PropertiesFormParts.h"

#include <QColor>
#include <QPointer>
#include <QString>

#include <functional>

// What the sheets' controls hold.
struct ISynchronPropertiesForm : FilterPropertiesForm, SchedulePropertiesForm {
    QString projectName;
    // "Never delete anything": the inverse of the project's delete option.
    bool optionDelete = false;
    bool optionConsiderModDate = false;
    bool optionDeleteEnabled = true;
    bool optionConsiderModDateEnabled = true;
    // Filters, beyond the shared part: what is enabled.
    bool filtersEnabled = true;
    bool useExcludePatternEnabled = true;
    bool excludeExtAttrsEnabled = true;
    // Colour label.
    QColor color;
    bool colorEnabled = true;
    // Schedule, beyond the shared part: what is enabled and which boxes show.
    bool useScheduledEnabled = true;
    bool schedulePeriodEnabled = false;
    QString hourZeroTitle = QStringLiteral("0");
    bool onTheTimeShown = true;
    bool onTheDaySeveralTimeShown = false;
    bool onTheDaysShown = true;
    bool onTheDayShown = false;
    // Triggers and mounting.
    bool processOnMount = false;
    bool processOnMountEnabled = false;
    bool checkAutomount = false;
    bool automountEnabled = false;
    bool mountButtonEnabled = false;
    bool useAdminPrivileges = false;
    // Clone sheet only.
    bool USBAutomount = false;
    bool USBAutomountEnabled = false;
    bool startCloningWarnDialog = true;
};

// What a sheet asks of the pane that opened it.
class ISynchronPropertiesPane {
public:
    virtual ~ISynchronPropertiesPane() = default;
    // Stops a running analysis of the project, and clears the analysis view.
    virtual void stopAnalyze(ISynchron* project) { Q_UNUSED(project); }
    virtual void clearAnalyze() {}
    // The sheet ended: OK or Cancel.
    virtual void endSynchronPropertiesSynchron(bool ok, ISynchron* project) = 0;
};

class SynchronSheetCore {
public:
    explicit SynchronSheetCore(ISynchronPropertiesPane* pane = nullptr);
    virtual ~SynchronSheetCore();

    void setPane(ISynchronPropertiesPane* pane) { _pane = pane; }
    // Whether the clock of the current locale is a 12-hour clock; tests replace it.
    void setTwelveHourClockSource(std::function<bool()> source) { _twelveHourClockSource = std::move(source); }
    // Called when the core changed the form by itself (volumes came or went while the sheet shows):
    // the window shows the form again.
    void setFormChangedListener(std::function<void()> listener) { _formChangedListener = std::move(listener); }

    // ---- Opening and closing
    // Fills the form from the project; the window then shows it. NO without a project.
    virtual bool showWindowFor(ISynchron* project);
    bool isWindowVisible() const { return _visible; }
    ISynchron* synchron() const { return m_synchron.data(); }
    // Whether a project is being edited, and its name for the window title.
    virtual bool hasProject() const { return !m_synchron.isNull(); }
    virtual QString projectDisplayName() const { return m_synchron ? m_synchron->name() : QString(); }
    bool result() const { return m_result; }
    ISynchronPropertiesForm& form() { return _form; }
    const ISynchronPropertiesForm& form() const { return _form; }
    virtual void clickOk() = 0;
    virtual void clickCancel() = 0;

    // ---- Filling and writing
    virtual void setupView();
    virtual void updateControls() = 0;
    virtual void updateSynchron() = 0;

    // ---- Rules of the controls
    virtual void changeUseScheduled();
    virtual void changeSchedulePeriodType();
    virtual void selectSchedule(qint32 kind) = 0;
    virtual void selectScheduleTimeMinutes(qint32 hour, qint32 minute);
    virtual void updateSchedileProcessStaertifLate();
    void changeUseExcludePattern();
    void changeProgectName();
    // The name the project gets: an empty text keeps the old name; a taken one gets 1, 2, ...
    virtual QString uniqueNameFor(const QString& text) const;
    // The hour stored from the hour and day-period controls.
    qint32 scheduleHourFromForm() const;
    // The period tags the sheet offers, in the pop-up's order.
    virtual QList<qint32> schedulePeriodTags() const = 0;
    // The help page of the sheet (a local HTML file's anchor).
    virtual QString helpAnchor() const = 0;

protected:
    bool isTwelveHourClock() const;
    // Selects the kind and shows the boxes it uses (each pair of boxes shares one place); a monthly
    // schedule fills and enables the month days. Another kind changes no box.
    void showScheduleBoxes(qint32 kind);
    // The schedule fields of the form written into the project (name and period included), the next
    // date when it is scheduled.
    void writeScheduleAndName(ISynchron& project, bool withInterval);
    // A scheduled project's next run date from its stored schedule.
    static void storeNextProcessDate(ISynchron& project);
    void endSheet(bool ok);
    void formChanged()
    {
        if (_formChangedListener)
            _formChangedListener();
    }

    ISynchronPropertiesPane* _pane;
    QPointer<ISynchron> m_synchron;
    ISynchronPropertiesForm _form;
    bool m_result = false;
    bool _visible = false;
    std::function<bool()> _twelveHourClockSource;
    std::function<void()> _formChangedListener;
};
