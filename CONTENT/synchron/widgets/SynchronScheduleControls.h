#pragma once
// The schedule controls of the synchronisation and clone sheets (ScheduleControls) in one group box,
// showing and reading the schedule part of a sheet's form; the sheet's core decides what is enabled
// and shown.
//
// Object names: those of ScheduleControls.
#include <QGroupBox>
#include <QList>

struct ISynchronPropertiesForm;
class ScheduleControls;

class SynchronScheduleControls : public QGroupBox {
    Q_OBJECT
public:
    // The period tags in the pop-up's order; the interval box shows only when tag 4 is among them.
    // The tool tips speak of cloning or of synchronization.
    SynchronScheduleControls(const QList<qint32>& periodTags, bool clone, QWidget* parent = nullptr);

    // Fills the time pop-ups for the form's clock, and the week-day names.
    void fillPopUps(const ISynchronPropertiesForm& form);
    void showForm(const ISynchronPropertiesForm& form);
    void readForm(ISynchronPropertiesForm& form) const;

signals:
    // The user changed a control; the schedule switch and the period pop-up have rules of their own.
    void edited();
    void useScheduledChanged();
    void periodChanged();

private:
    ScheduleControls* m_controls = nullptr;
};
