#pragma once
// The three windows of the password dialog (small, full and disk-image creation), built on first use.
// They show the dialog's control state and hand every user action back to it; the logic lives in
// IPasswordInputDialog. Each control's object name says which one it is ("password", "verify",
// "remember", "ok", ...), and the windows are "wSmallDlg", "wFullDlg" and "wDICreationDlg".
#include "IPasswordInputDialog.h"

#include <QHash>
#include <QPointer>

class QDialog;
class QFormLayout;
class QLayout;
class QWidget;

class PasswordInputWindows : public QObject, public IPasswordInputDialog::View {
    Q_OBJECT
public:
    explicit PasswordInputWindows(IPasswordInputDialog* dialog);
    ~PasswordInputWindows() override;

    int runModal(IPasswordInputDialog::Window window) override;
    void stopModal(IPasswordInputDialog::Window window, int code) override;
    void closeWindow(IPasswordInputDialog::Window window) override;
    void showCriticalSheet(IPasswordInputDialog::Window window, const QString& text,
                           std::function<void()> ended) override;
    void beep() override;

    // The window, built when missing.
    QDialog* window(IPasswordInputDialog::Window window);
    // The widget that shows a control (null before its window was built).
    QWidget* widget(IPasswordInputDialog::Control control) const { return m_widgets.value(control); }

private:
    void build();
    void bind(IPasswordInputDialog::Control control, QWidget* widget);
    void show(IPasswordInputDialog::Control control);

    IPasswordInputDialog* m_dialog;
    QHash<IPasswordInputDialog::Window, QPointer<QDialog>> m_windows;
    QHash<IPasswordInputDialog::Control, QWidget*> m_widgets;
    // The size limit's row: its label and unit go with the field.
    QPointer<QFormLayout> m_sizeForm;
    QLayout* m_sizeRow = nullptr;
};
