#pragma once
// The open panel behind IOpenDialog and IRestoreOpenDialog: Qt's own (not the desktop's) file dialog,
// since the dialogs put their controls into it. Before it closes with OK it asks its owner whether the
// choice may stand; a refusal keeps it open. It can let the user choose files and folders at once.
// Qt's list shows no name that is not UTF-8: below it the panel lists those of the folder shown, read
// by their bytes, to be chosen as well. Main thread only.
#include <QFileDialog>

class QLabel;
class QListWidget;

#include <functional>

class IOpenPanel : public QFileDialog {
    Q_OBJECT
public:
    explicit IOpenPanel(QWidget* parent = nullptr);

    // Asked with the chosen paths before the panel closes with OK; false keeps it open.
    void setValidateURL(std::function<bool(const QStringList& paths)> check) { m_validate = std::move(check); }
    // Files and folders as the two flags say; several items when `multiple`.
    void setChoosable(bool directories, bool files, bool multiple);
    // Shows hidden files or not.
    void setShowsHiddenFiles(bool on);
    bool showsHiddenFiles() const;
    // Puts a view of the caller's under the panel's own controls.
    void setAccessoryView(QWidget* view);
    // What the panel holds as chosen now: the selection, else the folder it shows.
    QStringList currentPaths() const;
    // The paths of the last OK (a folder taken as chosen included); empty after Cancel.
    QStringList chosenPaths() const { return m_chosen; }
    // The list of the shown folder's names that are not UTF-8 (objectName "IOpenPanelOtherNames").
    QListWidget* otherNamesList() const { return m_otherNames; }
    // Reads that list again from the folder shown.
    void refreshOtherNames();
    // The name field's completion of a file dialog closes with it: its list hides, and it lets go of
    // the field, so a folder read that ends later (it waits for one when a typed path had no match
    // yet) cannot show it over the window below, where it would take the user's next click. Showing
    // the dialog again gives the field its completion back.
    static void endCompletions(QFileDialog* dialog);
    static void resumeCompletions(QFileDialog* dialog);

public slots:
    void accept() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void placeOtherNames();
    QStringList otherNamesChosen() const;
    QListWidget* m_otherNames = nullptr;
    QLabel* m_otherNamesTitle = nullptr;
    bool m_multiple = false;
    bool m_pendingOwn = false;
    std::function<bool(const QStringList&)> m_validate;
    bool m_directories = false;
    bool m_files = true;
    QStringList m_pending;
    QStringList m_chosen;
};
