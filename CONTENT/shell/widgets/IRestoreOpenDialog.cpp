/*
 * Runs the open panel of a restore modally and keeps the answer for the caller. The caller takes
 * the shared instance, sets the expected file name and message, then calls executePrompt, which
 * builds a new panel and has validate() refuse places without the file. The panel outlives its
 * run, so filenames() and URLs() read the choice from it until the next prompt. A prompt may start
 * inside another's modal loop; m_running and m_panel tell the two apart.
 */
#include "IRestoreOpenDialog.h"

#include "IOpenDialog.h"
#include "IOpenPanel.h"
#include "QVOpenQuestions.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

IRestoreOpenDialog* g_restoreDialog = nullptr;
// Its own, apart from the other open dialogs'.
bool g_restoreShowHiddens = false;

} // namespace

IRestoreOpenDialog* IRestoreOpenDialog::sharedRestoreOpenDialog()
{
    if (!g_restoreDialog) {
        g_restoreDialog = new IRestoreOpenDialog;
        g_restoreDialog->setParent(QCoreApplication::instance());
    }
    g_restoreDialog->setParentWindow(nullptr);
    return g_restoreDialog;
}

bool IRestoreOpenDialog::executePrompt(const QString& message, const QString& okButtonName, const QString& defaultPath,
                                       bool directories, bool files, bool multiple)
{
    // A run asked for inside the modal loop of a running one (a second restore asking meanwhile)
    // cancels that one; its panel goes once its run is over, as its loop still uses it.
    if (m_running)
        m_panel->reject();
    else
        delete m_panel;
    // The local pointer stays with this run; m_panel may point to a later run's panel by the time
    // exec() returns.
    IOpenPanel* const panel = new IOpenPanel;
    m_panel = panel;
    m_panel->setObjectName(QStringLiteral("IRestoreOpenDialogPanel"));
    m_skipped = false;
    m_multiple = multiple;

    m_accessoryView = new QWidget;
    auto* row = new QHBoxLayout(m_accessoryView);
    row->setContentsMargins(0, 0, 0, 0);
    m_promptTextField = new QLabel(message.isEmpty() ? tr("Select file/folder") : message, m_accessoryView);
    m_chkShowHiddens = new QCheckBox(tr("Show hidden files"), m_accessoryView);
    m_chkShowHiddens->setChecked(g_restoreShowHiddens);
    m_skipFileButton = new QPushButton(tr("Skip"), m_accessoryView);
    row->addWidget(m_promptTextField, 1);
    row->addWidget(m_chkShowHiddens);
    row->addWidget(m_skipFileButton);
    // clicked is not emitted by setChecked, so changeCheckShowHiddens can set the box without
    // being called again.
    connect(m_chkShowHiddens, &QCheckBox::clicked, this, &IRestoreOpenDialog::changeCheckShowHiddens);
    connect(m_skipFileButton, &QPushButton::clicked, this, &IRestoreOpenDialog::skipFileButton);
    m_panel->setAccessoryView(m_accessoryView);

    if (!defaultPath.isEmpty())
        m_panel->setDirectory(defaultPath);
    m_panel->setOption(QFileDialog::ReadOnly, !m_canCreateFolder);
    m_panel->setChoosable(directories, files, multiple);
    m_panel->setShowsHiddenFiles(g_restoreShowHiddens);
    if (!okButtonName.isEmpty())
        m_panel->setLabelText(QFileDialog::Accept, okButtonName);
    m_panel->setWindowModality(Qt::ApplicationModal);
    m_panel->setValidateURL([this](const QStringList& paths) { return validate(paths); });

    // An inner run puts back true for the outer one still on the stack; an outermost run puts back
    // false.
    const bool outerRunning = m_running;
    m_running = true;
    // A closing program has nobody to choose; a quit answers the open panel Cancel (not Skip).
    bool accepted = false;
    if (!QVOpenQuestions::isClosing()) {
        const QVOpenQuestions::Open open([panel] { panel->reject(); });
        accepted = panel->exec() == QDialog::Accepted;
    }
    m_running = outerRunning;
    if (panel != m_panel) {
        // Cancelled by a later run, which has answered already: this one answers cancelled.
        delete panel;
        // The flag may hold the later run's skip, which is no answer to this caller.
        m_skipped = false;
        return false;
    }
    m_result = accepted;
    // Name and message serve one run, so a caller sets them again before the next prompt.
    m_fileName.clear();
    m_fileNotFoundMessage.clear();
    return m_result;
}

bool IRestoreOpenDialog::validate(const QStringList& paths)
{
    m_result = true;
    // Only the first chosen path is tested; an empty selection is tested as an empty path.
    const QString current = paths.isEmpty() ? QString() : paths.first();
    if (IOpenDialog::expectedFileIsThere(current, m_fileName, m_multiple))
        return true;
    IOpenDialog::showAlertOn(m_panel, IOpenDialog::notFoundMessage(m_fileNotFoundMessage, m_fileName));
    return false;
}

void IRestoreOpenDialog::skipFileButton()
{
    // Skip ends the panel as Cancel does, so executePrompt returns false for both and only
    // isSkipped() tells them apart.
    setSkipped(true);
    if (m_panel)
        m_panel->reject();
}

QString IRestoreOpenDialog::filename() const
{
    const QStringList chosen = filenames();
    return chosen.isEmpty() ? QString() : chosen.first();
}

// Gives the panel's paths whatever executePrompt returned, so they count as a choice only after it
// returned true.
QStringList IRestoreOpenDialog::filenames() const { return m_panel ? m_panel->chosenPaths() : QStringList(); }

QUrl IRestoreOpenDialog::URL() const
{
    const QList<QUrl> urls = URLs();
    return urls.isEmpty() ? QUrl() : urls.first();
}

QList<QUrl> IRestoreOpenDialog::URLs() const
{
    QList<QUrl> urls;
    for (const QString& path : filenames())
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

void IRestoreOpenDialog::changeCheckShowHiddens()
{
    // The stored flag is flipped and pushed to panel and box, not read from the box, so a call
    // from code works like a click. Later prompts start with the new value.
    g_restoreShowHiddens = !g_restoreShowHiddens;
    if (m_panel)
        m_panel->setShowsHiddenFiles(g_restoreShowHiddens);
    if (m_chkShowHiddens)
        m_chkShowHiddens->setChecked(g_restoreShowHiddens);
}
