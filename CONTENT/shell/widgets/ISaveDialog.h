#pragma once
// The save panel with a default file name, shown as a sheet on the main window; each save starts from
// a fresh dialog (sharedSaveDialog), and the default name serves one run. Main thread only.
#include <QObject>
#include <QFileDialog>
#include <QPointer>
#include <QString>

class QWidget;

class ISaveDialog : public QObject {
    Q_OBJECT
public:
    // A new dialog; one still running answers none and goes once its run is over.
    static ISaveDialog* sharedSaveDialog();
    ISaveDialog();
    ~ISaveDialog() override;

    void setDefaultFileName(const QString& name) { m_defaultFileName = name; }
    QString defaultFileName() const { return m_defaultFileName; }
    // The three flags are not used. The chosen path, or none after Cancel.
    QString executePrompt(const QString& prompt, const QString& okButtonName, const QString& defaultPath,
                          bool directories, bool files, bool multiple);
    // The window the sheet hangs on (the main window; a test may set another).
    void setParentWindow(QWidget* window) { m_parent = window; }
    QFileDialog* panel() const { return m_panel; }

private:
    // Replaced by a newer dialog: gone at once, or cancelled and gone after its run.
    void retire();

    bool m_result = false;
    QString m_defaultFileName;
    // The panel is a child of the window it hangs on, and goes when that window goes.
    QPointer<QFileDialog> m_panel;
    QPointer<QWidget> m_parent;
    bool m_running = false;
    bool m_retired = false;
};
