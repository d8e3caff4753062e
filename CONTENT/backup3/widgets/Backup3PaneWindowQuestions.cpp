// The questions of the backup pane, asked with the shell's dialogs, and the file manager.
#include "Backup3PaneWindow.h"

#include "Backup3ExternalRestoreWindow.h"
#include "IBackup3.h"
#include "IBackup3Controller.h"
#include "IInputDialog.h"
#include "ILocationDialog.h"
#include "IOpenDialog.h"
#include "IQVNumberField.h"
#include "QVFormat.h"
#include "QVOpenQuestions.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The dialog that asks for a new maximum size of a disk image: a number field in float mode from
// 0.1 to 1,000,000 GB. OK with a number outside that range beeps and keeps the dialog open.
class NewSizeDialog : public QDialog {
public:
    // The old size goes in as the starting value, so OK without any typing offers the same size
    // again. The field stays a member because the OK handler checks it and field() hands it to
    // askNewSizeInGB() after the dialog has closed.
    NewSizeDialog(double oldSize, QWidget* parent)
        : QDialog(parent)
    {
        setObjectName(QStringLiteral("DINewSizeDialog"));
        setWindowTitle(QVLocalized("Disk image size"));
        auto* layout = new QVBoxLayout(this);
        auto* prompt = new QLabel(QVLocalized("New maximum size of the disk image, in GB:"), this);
        m_field = new IQVNumberField(this);
        m_field->setObjectName(QStringLiteral("DINewSizeDlgNumcerField"));
        m_field->setFloatModeMin(0.1, 1000000.0);
        m_field->setFloatValue(oldSize);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        layout->addWidget(prompt);
        layout->addWidget(m_field);
        layout->addWidget(buttons);
        // The accepted signal is not connected straight to accept(): the handler closes the dialog
        // only once the number has passed. An entry of 0.05, for instance, lies below the minimum
        // of 0.1, so the focus goes back to the field and exec() keeps running.
        connect(buttons, &QDialogButtonBox::accepted, this, [this] {
            m_field->setNoStopExit(true);
            if (m_field->isNumberOk()) {
                accept();
                return;
            }
            IQVNumberFormatter::beep();
            m_field->setFocus();
        });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }
    IQVNumberField* field() const { return m_field; }

private:
    IQVNumberField* m_field;
};

} // namespace

QString Backup3PaneWindow::inputText(const QString& title, const QString& comment, const QString& defaultText)
{
    return IInputDialog::sharedInputDialog()->executeTitle(title, comment, defaultText, parentWindow());
}

// The answer is the position of the clicked button in the given titles, counted from 0, or -1 when
// no button was clicked. With {"Delete", "Cancel"}, a click on Delete gives 0 and Cancel gives 1.
int Backup3PaneWindow::runAlert(const QString& title, const QString& text, const QStringList& buttons)
{
    QMessageBox box(parentWindow());
    box.setObjectName(QStringLiteral("paneAlert"));
    // A lone "OK" tells of something that went wrong; more buttons ask.
    box.setIcon(buttons.size() <= 1 ? QMessageBox::Critical : QMessageBox::Warning);
    box.setWindowTitle(title);
    box.setText(title);
    if (!text.isEmpty())
        box.setInformativeText(text);
    // Kept in the order of the titles, because the message box arranges its buttons by role and
    // platform, and its own order need not match the caller's indexes.
    QList<QAbstractButton*> made;
    // An empty list still gets one OK button, so the box can be answered; its index is 0.
    const QStringList titles = buttons.isEmpty() ? QStringList{QVLocalized("OK")} : buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        // The place in the list decides the role: the first button accepts, the second rejects and
        // the rest are plain actions. The first is also the default that Return presses.
        const QMessageBox::ButtonRole role =
            i == 0 ? QMessageBox::AcceptRole : (i == 1 ? QMessageBox::RejectRole : QMessageBox::ActionRole);
        QPushButton* button = box.addButton(titles.at(i), role);
        made.append(button);
        if (i == 0)
            box.setDefaultButton(button);
        // Found by its translated title, wherever it stands in the list, so callers must pass the
        // title through the same translation. Without such a button no escape button is set here.
        if (titles.at(i) == QVLocalized("Cancel"))
            box.setEscapeButton(button);
    }
    // A closing program has nobody to answer: the question answers as its Cancel.
    const auto cancel = [&box] {
        if (QAbstractButton* escape = box.escapeButton())
            escape->click();
        else
            box.reject();
    };
    // Tested only after the buttons exist, since the answer is the index of Cancel among them.
    // {"Delete", "Cancel"} answers 1 without showing the box; a list without Cancel answers -1.
    if (QVOpenQuestions::isClosing()) {
        const qsizetype index = made.indexOf(box.escapeButton());
        return int(index);
    }
    // Declared after the box, so it is destroyed first and the callback, which holds the box by
    // reference, does not outlast it.
    const QVOpenQuestions::Open open(cancel);
    box.exec();
    return int(made.indexOf(box.clickedButton()));
}

// The open dialog is one shared object, so the request's settings are put into it before each run.
// The list comes back empty when the dialog is not confirmed.
QStringList Backup3PaneWindow::choosePaths(const IBackup3OpenPanelRequest& request)
{
    IOpenDialog* dialog = IOpenDialog::shared();
    dialog->setFileTypes(request.fileTypes);
    dialog->setCanCreateFolder(request.canCreateFolder);
    dialog->setRecentFolder(request.recentFolderSlot);
    dialog->setParentWindow(parentWindow());
    if (request.validator)
        dialog->setValidator(this, request.validator);
    if (!dialog->executePrompt(request.prompt, request.buttonTitle, request.startPath, request.directories,
                               request.files, request.multiple))
        return {};
    return dialog->filenames();
}

// A missing project or one without a destination counts as not available and asks nothing. Only
// the result 1 from the dialog means that the location is there.
bool Backup3PaneWindow::waitForLocation(IBackup3* project)
{
    const ILocationPtr destination = project ? project->destLocation() : ILocationPtr();
    if (!destination)
        return false;
    return ILocationDialog::sharedLocationDialog()->executeLocationParentWindow(destination, parentWindow()) == 1;
}

// The project's name takes the place of %@, so a project called Photos asks: Input comment for
// "Photos". Without a project the comment is empty and no dialog appears.
QString Backup3PaneWindow::askRunComment(IBackup3* project)
{
    if (!project)
        return QString();
    return IInputDialog::sharedInputDialog()->executeTitle(
        QVLocalized("Comment for process"), QVFormat(QVLocalized("Input comment for \"%@\""), project->name()),
        QString(), parentWindow());
}

// Returns true only after OK with a number in range; on every other way out newSize is left
// untouched. newSize may be null when the caller wants just the yes or no.
bool Backup3PaneWindow::askNewSizeInGB(double oldSize, double* newSize)
{
    // A closing program has nobody to answer; a quit answers the open question Cancel.
    if (QVOpenQuestions::isClosing())
        return false;
    NewSizeDialog dialog(oldSize, parentWindow());
    const QVOpenQuestions::Open open([&dialog] { dialog.reject(); });
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (newSize)
        *newSize = dialog.field()->floatValue();
    return true;
}

// The window is made at the first change that finds the core's state visible; earlier changes do
// nothing. Later ones go to refresh() even when the state is no longer visible, so that the window
// can follow it. Being a QPointer, the member turns null if the window is destroyed, and the next
// visible state makes a new one.
void Backup3PaneWindow::externalRestoreWindowChanged()
{
    if (!m_externalRestore) {
        if (!m_pane->externalRestoreWindow().visible)
            return;
        m_externalRestore = new Backup3ExternalRestoreWindow(m_pane, parentWindow());
    }
    m_externalRestore->refresh();
}

void Backup3PaneWindow::revealInFileManager(const QString& path)
{
    showItemInFileManager(path);
}

void Backup3PaneWindow::showItemInFileManager(const QString& path)
{
    // The folder that holds the path, such as /home/ann for /home/ann/notes.txt. The lambda copies
    // it because it may run after this method has returned.
    const QString folder = QFileInfo(path).absolutePath();
    const auto openFolder = [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs, not plain paths, and a startup id, which is left empty here.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // A static method has no object to own the watcher, so the application does until the reply
    // arrives. The finished handler then deletes it with deleteLater(), as it must not be
    // destroyed inside its own signal.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, openFolder] {
        // No file manager on the bus (or one that refused): the folder opens instead.
        if (watcher->isError())
            openFolder();
        watcher->deleteLater();
    });
}
