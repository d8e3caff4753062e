#include "ISaveDialog.h"
#include "IOpenPanel.h"

#include "QVOpenQuestions.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>

namespace {

ISaveDialog* g_saveDialog = nullptr;

QWidget* mainWindow()
{
    if (QWidget* active = QApplication::activeWindow())
        return active->window();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->inherits("QMainWindow"))
            return top;
    }
    return nullptr;
}

} // namespace

ISaveDialog* ISaveDialog::sharedSaveDialog()
{
    if (ISaveDialog* previous = g_saveDialog) {
        g_saveDialog = nullptr;
        previous->retire();
    }
    g_saveDialog = new ISaveDialog;
    return g_saveDialog;
}

void ISaveDialog::retire()
{
    if (!m_running) {
        delete this;
        return;
    }
    // Replaced while its panel runs (a save asked for inside the panel's modal loop): the panel is
    // cancelled, and the dialog goes once its run has answered, as its loop and its caller still use it.
    m_retired = true;
    if (m_panel)
        m_panel->reject();
}

ISaveDialog::ISaveDialog() = default;

ISaveDialog::~ISaveDialog()
{
    delete m_panel;
    if (g_saveDialog == this)
        g_saveDialog = nullptr;
}

QString ISaveDialog::executePrompt(const QString& prompt, const QString& okButtonName, const QString& defaultPath, bool,
                                   bool, bool)
{
    // A closing program has nobody to choose; a quit answers the open panel Cancel.
    if (QVOpenQuestions::isClosing()) {
        m_defaultFileName.clear();
        return QString();
    }
    // The last run's panel goes first: it may still be the active window.
    delete m_panel;
    m_panel = nullptr;
    QWidget* parent = m_parent ? m_parent.data() : mainWindow();
    m_panel = new QFileDialog(parent);
    m_panel->setObjectName(QStringLiteral("ISaveDialogPanel"));
    m_panel->setOption(QFileDialog::DontUseNativeDialog, true);
    m_panel->setAcceptMode(QFileDialog::AcceptSave);
    m_panel->setFileMode(QFileDialog::AnyFile);
    m_panel->setWindowTitle(prompt);
    if (!okButtonName.isEmpty())
        m_panel->setLabelText(QFileDialog::Accept, okButtonName);
    if (!defaultPath.isEmpty())
        m_panel->setDirectory(defaultPath);
    if (!m_defaultFileName.isEmpty())
        m_panel->selectFile(m_defaultFileName);
    m_result = false;
    m_panel->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    connect(m_panel, &QDialog::finished, m_panel, [panel = m_panel] { IOpenPanel::endCompletions(panel); });
    m_running = true;
    {
        const QVOpenQuestions::Open open([panel = QPointer<QFileDialog>(m_panel)] {
            if (panel)
                panel->reject();
        });
        m_result = m_panel->exec() == QDialog::Accepted;
    }
    m_running = false;
    if (m_retired) {
        m_result = false;
        deleteLater();
    }
    m_defaultFileName.clear();
    // Gone with its window while it ran: nothing was chosen.
    const QStringList chosen = m_panel ? m_panel->selectedFiles() : QStringList();
    return m_result && !chosen.isEmpty() ? chosen.first() : QString();
}
