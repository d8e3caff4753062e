#pragma once
// The general wrapper of the open panel: a prompt and a "Show hidden files" box under the panel, the
// last folder remembered per purpose (recent-folder slots), and a check before the panel may close:
// the caller's validator, or, without one, that an expected file is there (the file itself or the
// folder that holds it). Each use starts from a fresh dialog (shared()). Main thread only.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

class IOpenPanel;
class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

class IOpenDialog : public QObject {
    Q_OBJECT
public:
    // A new dialog with the defaults; the one answered before must not be used any more. One still
    // running answers as cancelled and goes once its run is over.
    static IOpenDialog* shared();
    IOpenDialog();
    ~IOpenDialog() override;

    void setFileTypes(const QStringList& types) { m_fileTypes = types; }
    void setFileName(const QString& name) { m_fileName = name; }
    void setFileNotFoundMessage(const QString& message) { m_fileNotFoundMessage = message; }
    void setParentWindow(QWidget* window) { m_parentWindow = window; }
    void setCanCreateFolder(bool on) { m_canCreateFolder = on; }
    void setRecentFolder(int slot) { _recentFolderId = slot; }
    // The validator answers an empty text when the chosen paths may stand, else why not. It is asked
    // only while the controller lives.
    using Validator = std::function<QString(const QStringList& paths)>;
    void setValidator(QObject* controller, Validator validator);
    void clearValidator();

    // Runs the panel application-modally; true when the user chose.
    bool executePrompt(const QString& message, const QString& okButtonName, const QString& defaultPath,
                       bool directories, bool files, bool multiple);
    QString filename() const;
    QStringList filenames() const;
    QUrl URL() const;
    QList<QUrl> URLs() const;
    bool isSkipped() const { return false; }
    void changeCheckShowHiddens();

    // The panel of the current or last run (tests drive it).
    IOpenPanel* panel() const { return m_panel; }
    static bool showsHiddenFiles();

    // The check without a validator: several items, or no expected file, always pass; else the path
    // must be the expected file itself or a folder that holds it.
    static bool expectedFileIsThere(const QString& path, const QString& expectedFileName, bool multiple);
    // The alert text when the expected file is missing.
    static QString notFoundMessage(const QString& customMessage, const QString& expectedFileName);
    // A critical alert over the panel that leaves it open.
    static void showAlertOn(QWidget* panel, const QString& text);

private:
    bool validate(const QStringList& paths);
    void loadAccessoryView();
    // Replaced by a newer dialog: gone at once, or cancelled and gone after its run.
    void retire();

    QCheckBox* m_chkShowHiddens = nullptr;
    QPushButton* m_createButton = nullptr;
    QLabel* m_promptTextField = nullptr;
    QWidget* m_accessoryView = nullptr;
    bool m_result = false;
    QStringList m_fileTypes;
    QString m_fileName;
    QString m_fileNotFoundMessage;
    QPointer<QWidget> m_parentWindow;
    bool m_multiple = false;
    bool m_canCreateFolder = true;
    IOpenPanel* m_panel = nullptr;
    QPointer<QObject> _controller;
    bool m_hasController = false;
    Validator _validator;
    QString _fileNameResult;
    int _recentFolderId = -1;
    bool m_running = false;
    bool m_retired = false;
};
