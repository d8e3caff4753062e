#pragma once
// The open panel of restores: asks for one named file (an archive part not where it was expected),
// refuses folders in which that file is missing, and offers a skip button, which cancels the panel
// and leaves isSkipped() true. One instance for the run. Main thread only.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class IOpenPanel;
class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

class IRestoreOpenDialog : public QObject {
    Q_OBJECT
public:
    static IRestoreOpenDialog* sharedRestoreOpenDialog();

    void setFileName(const QString& name) { m_fileName = name; }
    void setFileNotFoundMessage(const QString& message) { m_fileNotFoundMessage = message; }
    void setParentWindow(QWidget* window) { m_parentWindow = window; }
    void setCanCreateFolder(bool on) { m_canCreateFolder = on; }

    bool executePrompt(const QString& message, const QString& okButtonName, const QString& defaultPath,
                       bool directories, bool files, bool multiple);
    QString filename() const;
    QStringList filenames() const;
    QUrl URL() const;
    QList<QUrl> URLs() const;
    void skipFileButton();
    bool isSkipped() const { return m_skipped; }
    void setSkipped(bool on) { m_skipped = on; }
    void changeCheckShowHiddens();

    IOpenPanel* panel() const { return m_panel; }
    QPushButton* skipButton() const { return m_skipFileButton; }

private:
    IRestoreOpenDialog() = default;
    bool validate(const QStringList& paths);

    QCheckBox* m_chkShowHiddens = nullptr;
    QWidget* m_accessoryView = nullptr;
    QPushButton* m_skipFileButton = nullptr;
    QLabel* m_promptTextField = nullptr;
    bool m_result = false;
    QString m_fileName;
    QString m_fileNotFoundMessage;
    QPointer<QWidget> m_parentWindow;
    bool m_multiple = false;
    bool m_canCreateFolder = true;
    bool m_skipped = false;
    IOpenPanel* m_panel = nullptr;
    bool m_running = false;
};
