#pragma once
// What a project command relied on when it opened a modal window (a chooser, a dialog, an alert, or a
// menu that stays open while events run),
// checked again when the window returns. The window's own event loop runs the schedule's tick, mount
// starts and the launcher meanwhile: the project may have been queued or started, another one may be
// current, or it may be gone. Main thread.
#include <QString>

#include <functional>

class ModalRecheck {
public:
    // Shows an alert with a title and a text and an OK button, and returns once it was answered.
    using Alert = std::function<void(const QString& title, const QString& text)>;
    // What the refusal of a command says: its title, and a text with "%@" for the project's name.
    struct Refusal {
        QString title;
        QString text;
    };

    // Whether the command may go on with `asked` now that the modal window returned: only while it
    // is still `current` (a project no longer current gets nothing, and no word) and neither queued
    // nor running (the alert tells the user why the command was not done). `current` is compared
    // before `asked` is read, so a project removed meanwhile is never touched.
    template <class Project, class NameOf>
    static bool mayGoOn(const Project* asked, const Project* current, const Refusal& refusal, NameOf nameOf,
                        const Alert& alert)
    {
        if (!asked || asked != current)
            return false;
        if (!asked->isInProcess())
            return true;
        refuse(refusal, nameOf(*asked), alert);
        return false;
    }

    // The refusals of the commands that wait in a modal window.
    static Refusal folderRefusal();
    static Refusal diskImageChosenRefusal();
    static Refusal diskImageCreatedRefusal();
    static Refusal removalRefusal();
    static Refusal directionRefusal();

private:
    static void refuse(const Refusal& refusal, const QString& name, const Alert& alert);
};
