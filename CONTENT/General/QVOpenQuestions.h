#pragma once
// The questions that wait for their answer in a window of their own (an alert, a password window)
// while events run: a run's question, the administrator's password, a disk image's password. A quit
// closes every open one as its Cancel, and once the program is closing (g_appClosing) a question
// answers Cancel without showing: nobody is there to answer it, and the run that asked must end
// before the lists are saved and the logs closed. Main thread.
#include <QtGlobal>

#include <functional>

class QVOpenQuestions {
public:
    // Keeps the way to answer an open question Cancel for as long as it lives.
    class Open {
    public:
        explicit Open(std::function<void()> cancel);
        ~Open();
        Open(const Open&) = delete;
        Open& operator=(const Open&) = delete;

    private:
        qint64 m_id;
    };

    // Whether a question is to answer Cancel without showing: the program is closing, or a quit
    // waits for the start-up to end.
    static bool isClosing();
    static void setQuitPending(bool pending);
    // Answers every open question Cancel, the newest first; how many there were.
    static int closeAll();
};
