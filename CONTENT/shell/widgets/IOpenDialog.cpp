/*
 * Runs a file panel modally and keeps it afterwards, so that the chosen paths can still be read.
 * The setters come first; executePrompt then builds a new panel with its accessory row, applies
 * the settings and enters the panel's loop, from which validate is called back to accept or refuse
 * a choice. The getters read the finished panel until the next run or the dialog's deletion.
 * Whether hidden files show is kept outside the dialogs and carries over from one to the next.
 */
#include "IOpenDialog.h"

#include "QVOpenQuestions.h"

#include "IOpenPanel.h"
#include "IPathUtil.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

IOpenDialog* g_openDialog = nullptr;
// Shared by every open dialog for the whole run.
bool g_showHiddens = false;

} // namespace

IOpenDialog* IOpenDialog::shared()
{
    if (IOpenDialog* previous = g_openDialog) {
        // Cleared first, so the shared pointer never refers to a dialog that is being deleted.
        g_openDialog = nullptr;
        previous->retire();
    }
    g_openDialog = new IOpenDialog;
    g_openDialog->setParentWindow(nullptr);
    return g_openDialog;
}

IOpenDialog::IOpenDialog() {}

IOpenDialog::~IOpenDialog()
{
    delete m_panel;
    // A dialog retired during its run is deleted after its successor has taken the pointer, which
    // must then stay as it is.
    if (g_openDialog == this)
        g_openDialog = nullptr;
}

bool IOpenDialog::showsHiddenFiles() { return g_showHiddens; }

void IOpenDialog::retire()
{
    if (!m_running) {
        delete this;
        return;
    }
    // A request delivered inside the panel's modal loop (a restore asking for its next volume while a
    // folder is being chosen) replaces this dialog: its panel is cancelled, and the dialog goes once
    // its run has answered, as its loop and its caller still use it.
    m_retired = true;
    m_panel->reject();
}

void IOpenDialog::setValidator(QObject* controller, Validator validator)
{
    _controller = controller;
    // _controller becomes null by itself when the controller dies; this flag still tells that case
    // from never having had one.
    m_hasController = controller != nullptr;
    _validator = std::move(validator);
}

void IOpenDialog::clearValidator()
{
    _controller = nullptr;
    m_hasController = false;
    _validator = nullptr;
}

void IOpenDialog::loadAccessoryView()
{
    m_accessoryView = new QWidget;
    auto* row = new QHBoxLayout(m_accessoryView);
    row->setContentsMargins(0, 0, 0, 0);
    m_promptTextField = new QLabel(m_accessoryView);
    m_chkShowHiddens = new QCheckBox(tr("Show hidden files"), m_accessoryView);
    m_createButton = new QPushButton(m_accessoryView);
    m_createButton->hide();
    row->addWidget(m_promptTextField, 1);
    row->addWidget(m_chkShowHiddens);
    row->addWidget(m_createButton);
    // clicked is emitted for user clicks but not for setChecked, so setting the box from code does
    // not flip the setting again.
    connect(m_chkShowHiddens, &QCheckBox::clicked, this, &IOpenDialog::changeCheckShowHiddens);
}

bool IOpenDialog::executePrompt(const QString& message, const QString& okButtonName, const QString& defaultPath,
                                bool directories, bool files, bool multiple)
{
    // The last run's paths are lost here, so a caller must read them before asking again.
    delete m_panel;
    m_panel = new IOpenPanel;
    m_panel->setObjectName(QStringLiteral("IOpenDialogPanel"));
    m_multiple = multiple;
    loadAccessoryView();
    m_panel->setAccessoryView(m_accessoryView);

    QString start = defaultPath;
    // A remembered folder takes precedence over the caller's default path; a negative slot means
    // nothing is remembered.
    if (_recentFolderId >= 0) {
        const QString recent = IPathUtil::shared().recentFolder(_recentFolderId);
        if (!recent.isEmpty())
            start = recent;
    }
    if (!start.isEmpty()) {
        const QFileInfo info(start);
        // For "/a/b.txt" the panel opens in "/a" with "b.txt" selected. A path that does not exist
        // is treated the same way.
        m_panel->setDirectory(info.isDir() ? start : info.absolutePath());
        if (!info.isDir())
            m_panel->selectFile(info.fileName());
    }
    // QFileDialog's read-only mode is what prevents making new folders.
    m_panel->setOption(QFileDialog::ReadOnly, !m_canCreateFolder);
    m_panel->setChoosable(directories, files, multiple);
    m_panel->setShowsHiddenFiles(g_showHiddens);
    if (!m_fileTypes.isEmpty()) {
        QStringList patterns;
        // The types come without a dot: "txt" and "rtf" give "*.txt *.rtf".
        for (const QString& type : m_fileTypes)
            patterns.append(QStringLiteral("*.") + type);
        m_panel->setNameFilter(patterns.join(QLatin1Char(' ')));
    }
    if (!okButtonName.isEmpty())
        m_panel->setLabelText(QFileDialog::Accept, okButtonName);
    m_panel->setWindowTitle(message);
    m_chkShowHiddens->setChecked(g_showHiddens);
    m_promptTextField->setText(message.isEmpty() ? tr("Select file/folder") : message);
    m_panel->setWindowModality(Qt::ApplicationModal);
    // The callback holds this dialog; the destructor deletes the panel, so the callback does not
    // outlive it.
    m_panel->setValidateURL([this](const QStringList& paths) { return validate(paths); });

    m_running = true;
    // A closing program has nobody to choose; a quit answers the open panel Cancel.
    if (QVOpenQuestions::isClosing()) {
        m_result = false;
    } else {
        const QVOpenQuestions::Open open([this] { m_panel->reject(); });
        m_result = m_panel->exec() == QDialog::Accepted;
    }
    m_running = false;
    // A replaced dialog answers false however its panel ended. Deletion is put off to the event
    // loop because the rest of this method and the caller still use the object.
    if (m_retired) {
        m_result = false;
        deleteLater();
    }
    const QStringList chosen = m_panel->chosenPaths();
    _fileNameResult = chosen.isEmpty() ? QString() : chosen.first();
    // Only an accepted choice is remembered: a folder as itself, a file by its parent, so
    // "/a/b.txt" stores "/a".
    if (_recentFolderId >= 0 && m_result && !_fileNameResult.isEmpty()) {
        const QFileInfo info(_fileNameResult);
        if (info.exists())
            IPathUtil::shared().setRecentFolderPath(_recentFolderId, info.isDir() ? info.absoluteFilePath() : info.absolutePath());
    }
    // These three apply to one run only. The validator, the recent-folder slot and the
    // folder-creation setting stay for another run of the same dialog.
    m_fileName.clear();
    m_fileNotFoundMessage.clear();
    m_fileTypes.clear();
    return m_result;
}

bool IOpenDialog::expectedFileIsThere(const QString& path, const QString& expectedFileName, bool multiple)
{
    if (multiple || expectedFileName.isEmpty())
        return true;
    // Only the last part of the expected path counts. With "/old/Disk.dmg" expected, "/x/Disk.dmg"
    // passes if it exists, and "/x" passes if it holds a "Disk.dmg".
    const QString name = QFileInfo(expectedFileName).fileName();
    const QFileInfo chosen(path);
    if (chosen.exists() && chosen.fileName() == name)
        return true;
    return QFileInfo::exists(QDir(path).filePath(name));
}

QString IOpenDialog::notFoundMessage(const QString& customMessage, const QString& expectedFileName)
{
    if (!customMessage.isEmpty())
        return customMessage;
    return tr("File \"%1\" has not found.").arg(QFileInfo(expectedFileName).fileName());
}

bool IOpenDialog::validate(const QStringList& paths)
{
    m_result = true;
    if (m_hasController) {
        // Once a controller was set, the expected-file check below is not used: if the controller
        // has died or the validator is empty, the choice stands.
        if (!_controller || !_validator)
            return true;
        const QString problem = _validator(paths);
        if (problem.isEmpty())
            return true;
        m_result = false;
        showAlertOn(m_panel, problem);
        return false;
    }
    const QString current = paths.isEmpty() ? QString() : paths.first();
    if (expectedFileIsThere(current, m_fileName, m_multiple))
        return true;
    showAlertOn(m_panel, notFoundMessage(m_fileNotFoundMessage, m_fileName));
    return false;
}

void IOpenDialog::showAlertOn(QWidget* panel, const QString& text)
{
    auto* alert = new QMessageBox(QMessageBox::Critical, QString(), text, QMessageBox::Ok, panel);
    alert->setObjectName(QStringLiteral("IOpenDialogAlert"));
    // open() returns at once, so validate can refuse the choice while the alert is still showing;
    // the alert deletes itself when closed.
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

QString IOpenDialog::filename() const
{
    // Without a chosen path this gives the folder the panel shows, even after Cancel, so only
    // executePrompt's result tells whether the user chose.
    if (!_fileNameResult.isEmpty())
        return _fileNameResult;
    return m_panel ? m_panel->directory().absolutePath() : QString();
}

QStringList IOpenDialog::filenames() const { return m_panel ? m_panel->chosenPaths() : QStringList(); }

QUrl IOpenDialog::URL() const
{
    const QList<QUrl> urls = URLs();
    return urls.isEmpty() ? QUrl() : urls.first();
}

QList<QUrl> IOpenDialog::URLs() const
{
    QList<QUrl> urls;
    for (const QString& path : filenames())
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

void IOpenDialog::changeCheckShowHiddens()
{
    // Flips the shared setting instead of reading the box, so the method also works when called
    // from code; the panel and the box are then brought into line.
    g_showHiddens = !g_showHiddens;
    if (m_panel)
        m_panel->setShowsHiddenFiles(g_showHiddens);
    if (m_chkShowHiddens)
        m_chkShowHiddens->setChecked(g_showHiddens);
}
