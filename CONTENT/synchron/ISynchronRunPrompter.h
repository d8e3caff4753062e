#pragma once
// The questions a synchronisation or clone run may ask before it starts. The pane installs the
// windows; without any installed nothing is asked and the safe answer holds (do not retry, choose
// nothing, do not start the clone). A run started by the schedule or by a mount never asks.
//
// Main thread only.
#include "ILocation.h"

#include <QString>

class ISynchron;

class ISynchronRunPrompter {
public:
    virtual ~ISynchronRunPrompter() = default;

    // The project's volumes could not be mounted: the location window for the location; 1 tries again.
    virtual qint32 executeLocationParentWindow(ISynchron* project, const ILocationPtr& location) = 0;
    // A side is missing: the folder window on a copy of its location with the prompt; YES when the
    // user chose a folder (the copy then names it).
    virtual bool executeFilerLocationPrompt(ISynchron* project, const ILocationPtr& location, const QString& prompt) = 0;
    // The clone start warning; YES to go on.
    virtual bool showForClone(ISynchron* project) = 0;
    // A side the run reads is empty while the other holds files: the question; YES to run anyway.
    // Without a window to ask in, the run does not start.
    virtual bool confirmEmptySource(ISynchron* project, const QString& question)
    {
        Q_UNUSED(project);
        Q_UNUSED(question);
        return false;
    }

    // The installed windows; none until main installs them (not owned).
    static ISynchronRunPrompter* shared();
    static void setShared(ISynchronRunPrompter* prompter);
};
