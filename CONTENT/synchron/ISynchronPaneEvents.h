#pragma once
// What the synchronisation and clone project container tells the pane controller: list and project
// changes, a project's status changes, text lines, the redraw of the status line and of the
// selected project's process indicator, and the dock progress of a project. The pane controller
// implements it (and passes the dock progress on to the main window); the container passes each
// call on unchanged and does nothing while none is set, so the engine runs without windows.
#include <QString>
#include <QtGlobal>

class ISynchron;
class QObject;

class ISynchronPaneEvents {
public:
    virtual ~ISynchronPaneEvents() = default;

    // Change kinds: 3 the list changed, 4 everything changed.
    virtual void eventProjectChanged(int kind) = 0;
    virtual void eventProjectPropertyChanged(int kind) = 0;
    virtual void eventProjectListChanged(int kind) = 0;
    // The project's lastStateChange() tells what changed.
    virtual void eventChangedProjectStatus(ISynchron* project) = 0;
    virtual void sendTextInfoTypeTargetSender(const QString& text, qint64 type, quint32 target, QObject* sender) = 0;

    // The selected project's status text changed and is to be shown at once.
    virtual void validateStatusString() {}
    // Mutes or unmutes the pane's text lines.
    virtual void setNoSendTextInfo(bool) {}
    // Stops the analysis of the selected project.
    virtual void stopAnalyze() {}
    // The selected project's process indicator shows this button state and position, redrawn now.
    virtual void setProcessIndicatorStateButtonIndicator(qint32, double) {}
    // The project's overall progress for the dock tile (indicatorPositionForGlobal, processingCodeString).
    virtual void processIndicatorPositionCollect(ISynchron*) {}

    // ---- Runs
    // A run ended: 0 success, 1 failure, 3 success with warnings, 4 stopped by the user.
    virtual void eventProcessFinished(qint64) {}
    // The analyse control is enabled or not.
    virtual void setSyncAnalyzeEnabled(bool) {}
    // The analysis run mark of the pane.
    virtual void setSyncAnalyzeProcess(bool) {}
    // The pane's analysis text.
    virtual void sendAnalyzeInfo(const QString&) {}
    // The pane drops its analysis data.
    virtual void clearAnalyze() {}
    // The pane validates its buttons again.
    virtual void refreshButtons() {}
    virtual void validateProcessIndicator() {}
    // The main window redraws its function-kit selector with the run states.
    virtual void funcSelectorRedraw() {}
};
