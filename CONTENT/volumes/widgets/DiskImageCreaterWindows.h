#pragma once
// The windows of the disk-image creation dialog: the save panel with its accessory controls, the
// replace question, the password sheet and the progress sheet, built on first use. They show the
// dialog's control state and hand every user action back to it; the logic lives in IDiskImageCreater.
// Object names say which control a widget is ("folder", "fileName", "internalName", "diskImageType",
// "maxSizeType", "customSize", "password", "confirmPassword", "errorSymbol", "create", "ok", ...);
// the windows are "wCreatePanel", "wPassword" and "wCreation".
#include "IDiskImageCreater.h"

#include <QHash>
#include <QPointer>

class QDialog;
class QLineEdit;
class QWidget;

class DiskImageCreaterWindows : public QObject, public IDiskImageCreater::View {
    Q_OBJECT
public:
    explicit DiskImageCreaterWindows(IDiskImageCreater* dialog);
    ~DiskImageCreaterWindows() override;

    int runPanel(const QString& folder, const QString& name, bool modal) override;
    bool runReplaceAlert(const QString& message, const QString& informative) override;
    void openSheet(IDiskImageCreater::Window window) override;
    int runModal(IDiskImageCreater::Window window) override;
    void stopModal(IDiskImageCreater::Window window, int code) override;
    void closeWindow(IDiskImageCreater::Window window) override;
    void focus(IDiskImageCreater::Control control) override;
    void beep() override;
    bool openFolder(const QString& path) override;

    // The window, built when missing (the replace question has none of its own).
    QDialog* window(IDiskImageCreater::Window window);
    QWidget* widget(IDiskImageCreater::Control control) const { return m_widgets.value(control); }
    QLineEdit* folderField() const { return m_folder; }
    QLineEdit* fileNameField() const { return m_fileName; }

private:
    void build();
    void bind(IDiskImageCreater::Control control, QWidget* widget);
    void show(IDiskImageCreater::Control control);
    void confirmPanel();

    IDiskImageCreater* m_dialog;
    QHash<IDiskImageCreater::Window, QPointer<QDialog>> m_windows;
    QHash<IDiskImageCreater::Control, QWidget*> m_widgets;
    QLineEdit* m_folder = nullptr;
    QLineEdit* m_fileName = nullptr;
};
