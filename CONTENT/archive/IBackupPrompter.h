#pragma once
// The questions an archive run asks the user besides its password: where a missing archive file
// is, and where the next volume of a split archive is. The application installs its open dialogs
// with setShared(); without them nothing is shown and the safe answer is given (the user cancelled),
// so tests and unattended runs never wait for a window.
#include <QString>

class IBackupPrompter {
public:
    virtual ~IBackupPrompter();

    struct OpenRequest {
        QString fileName;     // the file looked for
        QString notFoundText; // what the dialog says about it
        QString prompt;
        QString buttonTitle;
        QString startFolder;
    };

    enum class Answer { Chosen, Skipped, Cancelled };
    struct OpenAnswer {
        Answer answer = Answer::Cancelled;
        QString path; // the chosen file or folder
    };

    // The restore open dialog (with a skip button): a file, or a folder that holds it.
    virtual OpenAnswer chooseArchiveFile(const OpenRequest& request) = 0;
    // The open dialog for a folder that holds the next volume; Skipped counts as Cancelled.
    virtual OpenAnswer chooseVolumeFolder(const OpenRequest& request) = 0;

    // The application's dialogs (not owned); nullptr removes them.
    static void setShared(IBackupPrompter* prompter);
    static IBackupPrompter* shared();
};
