#pragma once
// The dialogs a backup project shows for its disk image: a folder for the image (with a validator
// that may refuse a choice), the modal alert of a full image or volume, a new size limit, and the
// copier window that copies the image to a new place. The application installs its windows with
// setShared(); without one a project shows nothing and answers as a refusal (tests, runs without a
// user).
#include <QString>
#include <QStringList>

#include <functional>

class IBackup3DiskImagePrompter {
public:
    virtual ~IBackup3DiskImagePrompter();

    // Answers null to accept the chosen paths, else the warning to show (the dialog stays open).
    using Validator = std::function<QString(const QStringList& paths)>;
    // An open dialog for one folder, starting in startFolder: the chosen paths, empty when cancelled.
    virtual QStringList chooseFolder(const QString& startFolder, const QString& prompt, const QString& buttonTitle,
                                     const Validator& validator) = 0;

    // Buttons of an alert, in the order given: default, alternate, other.
    enum AlertButton : int { abDefault = 0, abAlternate = 1, abOther = 2 };
    // A modal alert with one to three buttons; answers the index of the pressed one.
    virtual int runAlert(const QString& title, const QString& text, const QStringList& buttons) = 0;

    // Asks for a new custom size limit in GB (0.1 to 1,000,000), showing `proposal` first; false
    // when cancelled.
    virtual bool askNewSizeInGB(double proposal, double* newSize) = 0;

    // Copies source (a file, or a folder with everything below it) to target in the copier window;
    // true when the copy finished and the user confirmed it. A failed or cancelled copy leaves
    // nothing at target.
    virtual bool copyWithProgress(const QString& source, const QString& target, const QString& title,
                                  const QString& prompt) = 0;

    // The application's dialogs; nullptr removes them.
    static void setShared(IBackup3DiskImagePrompter* prompter);
    static IBackup3DiskImagePrompter* shared();
};
