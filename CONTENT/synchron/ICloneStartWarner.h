#pragma once
// The warning before a clone that the user started (never one started by the schedule): a prompt
// with the application's name, a text chosen by the clone method of the run, a second text, a
// show-again check and OK and Cancel. OK lets the clone start, Cancel stops it. Unticking the check
// switches the project's start warning off, whichever button was pressed.
//
// The warner chooses the texts and keeps the answer; the application installs the window that shows
// it (ICloneStartWarnerView). Without a view nothing is shown and the answer is no: a clone never
// starts unasked.
//
// Main thread only.
#include <QString>

class ISynchron;

// The texts of one warning.
struct ICloneStartWarning {
    QString prompt;
    QString text;
    QString text2;
};

class ICloneStartWarnerView {
public:
    virtual ~ICloneStartWarnerView() = default;
    // Shows the warning with the check on and waits for a button while events keep being handled;
    // YES for OK. *showAgain holds the check's state afterwards.
    virtual bool runModal(const ICloneStartWarning& warning, bool* showAgain) = 0;
};

class ICloneStartWarner {
public:
    // YES when the clone may start.
    static bool showForClone(ISynchron* project);
    // The texts for the project's clone method (the method flag on its card) and what the run does
    // with the destination's own files; the block-copy texts name the destination.
    static ICloneStartWarning setupTexts(ISynchron* project);
    // The destination's name as the block-copy text gives it.
    static QString destinationName(ISynchron* project);

    // The window that shows the warning; none by default.
    static void setView(ICloneStartWarnerView* view);
    static ICloneStartWarnerView* view();
};
