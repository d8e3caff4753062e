#pragma once
// The disk-image copier window's headless core: copies a project's backup disk image to another
// folder with the in-process copier (sparse holes kept, the copy made in a private folder next to the
// target and renamed into place only once complete), and keeps what the window shows: the title, the
// line above the progress, the progress, the file or message line, and the OK button, which cancels
// during the copy and confirms after it. The answer is YES only for a complete copy the user
// confirmed: a failed or cancelled copy leaves nothing at the target, so a project never moves to an
// incomplete image.
//
// Main thread only; the copy runs in chunks and lets events through between them.
#include <QString>
#include <QStringList>
#include <QtGlobal>

class IFileCopierController {
public:
    // What the window does with the core's state.
    class View {
    public:
        virtual ~View() = default;
        // The fields changed (read them from the controller).
        virtual void copierChanged(IFileCopierController&) {}
        // The copy is over: keeps the window until the user presses OK; YES when confirmed.
        virtual bool waitForConfirmation(IFileCopierController&) { return true; }
    };

    static constexpr int kResultRunning = 0;
    static constexpr int kResultDone = 1;
    static constexpr int kResultCancelled = 2;

    explicit IFileCopierController(View* view = nullptr) : _view(view) {}

    // The project's entry: lists present, of the same length and not empty, else NO at once. Copies
    // the first source to the first target; YES when the copy is complete and confirmed.
    static bool copyFilesWithSources(const QStringList& sources, const QStringList& targets, const QString& title,
                                     const QString& prompt, View* view = nullptr);
    bool copyFilesWithSourcesTargets(const QStringList& sources, const QStringList& targets);

    // Moves what is at the target aside ("<name>.qv_saved.<ext>", then with -1, -2, ...); YES when
    // nothing was in the way or the move succeeded.
    static bool renameOldVersionsOfSourceInTarget(const QString& source, const QString& target);
    // YES when the target's volume has more free space than 1.1 times the source's size.
    static bool isSpaceForSourceAvailableInTarget(const QString& source, const QString& target);

    // ---- The window's fields
    QString title() const { return _title; }
    void setTitle(const QString& title) { _title = title; }
    QString topText() const { return _topText; }
    QString prompt() const { return _prompt; }
    // "Progress: <text>", or empty for none.
    void setPrompt(const QString& text);
    QString status() const { return _status; }
    // "Files: <text>", or empty for none.
    void setStatus(const QString& text);
    QString okButtonLabel() const { return _okLabel; }
    bool areButtonsShown() const { return _buttonsShown; }
    double progress() const { return _progress; }
    QStringList targetPathes() const { return _targetPathes; }
    int result() const { return _runModal; }
    QString errorText() const { return _error; }

    // ---- Actions of the window
    // During the copy: cancel; after it: confirm.
    void actOkButton() { _runModal = _okButtonResult; }
    // Cancel, whatever the button shows (a quit): the copy stops, or its end counts as unconfirmed.
    void cancel() { _runModal = kResultCancelled; }

private:
    void changed();

    View* _view;
    QString _title;
    QString _topText;
    QString _prompt;
    QString _status;
    QString _okLabel;
    bool _buttonsShown = false;
    double _progress = 0;
    QStringList _targetPathes;
    int _runModal = kResultRunning;
    int _okButtonResult = kResultCancelled;
    QString _error;
};
