#pragma once
// How the disk-image code runs the disk-image tool: an argument array (never a shell line), the
// bytes for its standard input, and whether its error output joins its standard output. The bundle's
// tool answers behind DiskImageToolRunner; tests slot in a runner of their own and see every
// argument and every byte of standard input exactly as the tool would.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

struct DiskImageToolCall {
    // The tool's arguments, the verb first ("attach", "-verify", path).
    QStringList arguments;
    // Written to the tool's standard input, which is then closed; may hold a password, so whoever
    // copies it wipes the copy. Empty: the tool reads an empty input.
    QByteArray input;
    // Standard error joined to standard output (out), or on its own pipe (err).
    bool mergedOutput = true;
};

struct DiskImageToolResult {
    QString startError; // empty when the tool started
    bool exited = false; // ended normally (not by a signal)
    int exitCode = -1;   // the exit status when exited, else -1
    QByteArray out;
    QByteArray err;
    // The program began to quit while the tool was waited for: what the tool made (an attached
    // image) is no one's to use any more.
    bool quitMeanwhile = false;

    bool started() const { return startError.isEmpty(); }
    bool success() const { return exited && exitCode == 0; }
    // The exit status, or -1 when the tool did not start or was killed.
    int status() const { return exited ? exitCode : -1; }
};

// What takes the user's input while a wait for the tool runs on the main thread (main installs the
// window's): the wait tells when it begins and ends, and in between lets the input come, for this
// gate to pass on to what may act at once (the process button's stop, Quit) and to drop the rest.
class IDiskImageToolWaitInput {
public:
    virtual ~IDiskImageToolWaitInput() = default;
    virtual void waitBegins() = 0;
    virtual void waitEnds() = 0;
};

class IDiskImageToolRunner {
public:
    using Finished = std::function<void(const DiskImageToolResult& result)>;

    virtual ~IDiskImageToolRunner();

    // Runs the tool to its end: the input is written and closed, both outputs are read while it
    // runs (it can never block on a full pipe), then it is waited for.
    virtual DiskImageToolResult run(const DiskImageToolCall& call) = 0;
    // Starts the tool and returns at once; `finished` runs on the calling thread's event loop once
    // it has ended (at once when it cannot start).
    virtual void start(const DiskImageToolCall& call, Finished finished) = 0;

    // The text that logs show for a call: the tool's name and its arguments.
    static QString commandLineForCall(const DiskImageToolCall& call);

    // Told what a wait for the tool is for ("Waiting for the disk image tool: detaching ..."), once
    // the wait has lasted a moment, and an empty text when it is over: the window's status line.
    using WaitNotice = std::function<void(const QString& text)>;
    static void setWaitNotice(WaitNotice notice);
    static void noticeWait(const QString& text);
    // The text of a wait for the call.
    static QString waitTextForCall(const DiskImageToolCall& call);

    // How long a wait on the main thread lasts before the status line tells of it.
    static constexpr int kWaitNoticeMSecs = 300;
    // A wait for the tool keeps the window drawing: on the main thread once its event loop runs.
    // Before that (start-up) and on other threads the tool is waited for as it runs.
    static bool waitsWithoutBlocking();
    // Starts the call through `start` (which hands its end to the Finished it is given, at once or
    // later on this thread's event loop) and waits for that end in a local event loop that takes no
    // user input; once the wait lasts, the wait notice says what it is for, and an empty text after.
    // A quit that ends every event loop meanwhile does not end the wait: the tool's end is still
    // waited for (the result says quitMeanwhile), so that what it made can be undone before the
    // program has gone; no event reaches a window or a widget meanwhile.
    // Without an input gate the wait takes no user input at all: what the user did meanwhile comes
    // only after it, and may then mean something else than what the control showed.
    static void setWaitInput(IDiskImageToolWaitInput* gate);
    // A wait for the tool runs on this (the main) thread now.
    static bool isWaiting();
    // Set on a widget that may act while a wait runs (the backup kit's process button), or on an
    // action (Quit): the gate passes their input on.
    static constexpr const char* kActsDuringWaitsProperty = "mvActsDuringToolWaits";
    using Starter = std::function<void(const Finished& finished)>;
    static DiskImageToolResult awaitWithoutBlocking(const DiskImageToolCall& call, const Starter& start);
    // The same wait, told by the text given, for what `start` began.
    static DiskImageToolResult awaitWithoutBlocking(const QString& waitText, const Starter& start);
    // Runs the work on a thread of its own and waits for its end as above, when this thread's waits
    // need not block; else runs it here. The work must own all it uses: after a quit that ends the
    // wait unfinished (the application going down) it may still run. NO when its end was not seen.
    static bool runLettingEventsIn(const QString& waitText, std::function<void()> work);

    // For its scope, a wait begun here (not inside another wait begun meanwhile) is a question to
    // the user as well: a quit closes it as its Cancel at once, and it returns unfinished (its
    // result says quitMeanwhile) without waiting for the tool's end. For a window's wait that no
    // run depends on, whose work owns all it uses. Waits begun inside it keep to the rule above.
    class QuitEndsWait {
    public:
        QuitEndsWait();
        ~QuitEndsWait();
        QuitEndsWait(const QuitEndsWait&) = delete;
        QuitEndsWait& operator=(const QuitEndsWait&) = delete;

    private:
        int m_outerDepth;
    };
};
