#pragma once
// What the backup project list tells the backup pane controller: list and project changes, status
// and progress of a run, run ends, and the status-and-log lines of the pane. The pane controller
// implements it; the list passes each call on unchanged and does nothing while none is set.
#include <QString>
#include <QtGlobal>

class IBackup3;
class QObject;

class IBackup3PaneEvents {
public:
    virtual ~IBackup3PaneEvents() = default;

    virtual void eventProjectChanged() = 0;
    virtual void eventProjectPropertyChanged() = 0;
    virtual void eventProjectListChanged() = 0;
    virtual void setStatusIsLogIsStatus(const QString& text, bool isLog, bool isStatus) = 0;
    virtual void setProcessState(double position) = 0;
    virtual void eventProcessFinished(qint64 result) = 0;
    virtual void eventChangedProjectStatus(IBackup3* project) = 0;
    virtual void sendTextInfoTypeTargetSender(const QString& text, qint64 type, quint32 target, QObject* sender) = 0;
    // A new project UUID (upper case, with hyphens).
    virtual QString generateUUID() = 0;

    // The selected project's status text changed and is to be shown at once (a message that asks
    // for an immediate redraw).
    virtual void validateStatusString() {}
    // The mute flag of the status-and-log lines; the run engine clears it at the end of a run.
    virtual void setNoSendTextInfo(bool) {}
    // A running project's overall progress for the dock tile (indicatorPositionForGlobal under its
    // processingCodeString).
    virtual void processIndicatorPositionCollect(IBackup3*) {}
    // A run started or ended: the main window redraws its function-kit selector.
    virtual void funcSelectorRedraw() {}
};
