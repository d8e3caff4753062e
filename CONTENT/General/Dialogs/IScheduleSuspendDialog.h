#pragma once
// The small floating window "Suspend Scheduler": the user picks for how long the scheduler is
// suspended (30 minutes to 3 days, or unlimited time); OK stores the resume date and calls the
// controller's SSD_OkButton(IScheduleSuspendDialog*). One instance per process, shared by the main
// application and the launcher. Main thread only.
#include "ScheduleSuspendPeriods.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

class IScheduleSuspendDialog : public QWidget {
    Q_OBJECT
public:
    static IScheduleSuspendDialog* shared();
    explicit IScheduleSuspendDialog(QWidget* parent = nullptr);

    static QString generalStringFromDateTime(const QDateTime& date)
    {
        return ScheduleSuspendPeriods::generalStringFromDateTime(date);
    }
    static QString scheduleEnabledToggleItemTitle(qint32 state)
    {
        return ScheduleSuspendPeriods::scheduleEnabledToggleItemTitle(state);
    }
    static QString scheduleEnabledCommentItemTitle(qint32 state, const QDateTime& resumeDate)
    {
        return ScheduleSuspendPeriods::scheduleEnabledCommentItemTitle(state, resumeDate);
    }
    static QDateTime dateByAddingMinuteInterval(qint64 minutes)
    {
        return ScheduleSuspendPeriods::dateByAddingMinuteInterval(minutes);
    }

    // Keeps the controller and shows the window: over `over` when given (the main window, whose
    // child it then is), else centred on the mouse, hanging below it when `down` (opened from a menu)
    // and standing above it otherwise; wholly inside the screen in every case, taking the focus.
    void showWithController(QObject* controller, bool down, QWidget* over = nullptr);
    void setController(QObject* controller) { m_controller = controller; }
    QDateTime scheduleResumeDate() const { return m_scheduleResumeDate; }
    void setScheduleResumeDate(const QDateTime& date) { m_scheduleResumeDate = date; }
    bool isScheduleEnabled() const { return m_scheduleEnabled; }
    void setIcon(const QIcon& image);
    // Where showWithController puts the window for a mouse position.
    QPoint originForMouse(const QPoint& mouse, bool down) const;

    QComboBox* suspendSchedulingPopup() const { return m_popup; }

public slots:
    void okButton();
    void cancelButton();

signals:
    void okPressed(IScheduleSuspendDialog* dialog);

private:
    QComboBox* m_popup = nullptr;
    QPushButton* m_ok = nullptr;
    QLabel* m_icon = nullptr;
    bool m_scheduleEnabled = false;
    QPointer<QObject> m_controller;
    QDateTime m_scheduleResumeDate;
};
