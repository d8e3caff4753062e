/*
 * Runs one file copy behind an application-modal dialog. copyWithProgress puts the window on the
 * stack and hands it to the copier as its view; the copier calls back through copierChanged and
 * waitForConfirmation, and both draw the window from the copier's own state. The button, the close
 * box and a quit go the other way, to the copier's actOkButton or cancel. m_loop is set just while
 * waitForConfirmation waits, which is how the handlers tell a waiting end from a running copy.
 */
#include "Backup3CopierWindow.h"

#include "ILogDrawerController.h"
#include "QVOpenQuestions.h"
#include "QVFormat.h"

#include "platform/FileManager.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Finer than whole percents, so the bar of a large copy moves smoothly: one step is a hundredth of
// a percent.
constexpr int kProgressSteps = 10000;
// Turns null by itself when the window is destroyed, so current() gives null once copyWithProgress
// has returned.
QPointer<Backup3CopierWindow> g_current;

} // namespace

Backup3CopierWindow::Backup3CopierWindow(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FileCopier"));
    setWindowModality(Qt::ApplicationModal);
    setMinimumWidth(460);

    m_topText = new QLabel(this);
    m_topText->setObjectName(QStringLiteral("topText"));
    QFont bold = m_topText->font();
    bold.setBold(true);
    m_topText->setFont(bold);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setRange(0, kProgressSteps);
    m_progress->setTextVisible(false);
    m_prompt = new QLabel(this);
    m_prompt->setObjectName(QStringLiteral("prompt"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    // Plain text keeps a file name with angle brackets from being taken for markup.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    // Room for two lines from the start, so the layout does not jump when a long line wraps.
    m_status->setMinimumHeight(m_status->fontMetrics().lineSpacing() * 2);
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_ok = new QPushButton(QVLocalized("Cancel"), this);
    m_ok->setObjectName(QStringLiteral("ok"));
    m_ok->setDefault(true);
    m_showInFinder = new QPushButton(QVLocalized("Show in File Manager"), this);
    m_showInFinder->setObjectName(QStringLiteral("showInFinder"));
    m_log = new QPushButton(QVLocalized("Show Log"), this);
    m_log->setObjectName(QStringLiteral("log"));
    m_showInFinder->hide();
    m_log->hide();
    connect(m_ok, &QPushButton::clicked, this, &Backup3CopierWindow::actOkButton);
    connect(m_showInFinder, &QPushButton::clicked, this, &Backup3CopierWindow::actShowInFinderButton);
    connect(m_log, &QPushButton::clicked, this, [] { ILogDrawerController::shared()->showWindow(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_log);
    buttons->addWidget(m_showInFinder);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_topText);
    column->addWidget(m_progress);
    column->addWidget(m_prompt);
    column->addWidget(m_status);
    column->addSpacing(6);
    column->addLayout(buttons);
}

Backup3CopierWindow::~Backup3CopierWindow() = default;

Backup3CopierWindow* Backup3CopierWindow::current()
{
    return g_current.data();
}

bool Backup3CopierWindow::copyWithProgress(const QString& source, const QString& target, const QString& title,
                                           const QString& prompt, QWidget* parent)
{
    // A closing program copies nothing; a quit during the copy or while its end waits for "Ok" is
    // its Cancel: the copy stops at its next chunk, or its end counts as not confirmed.
    if (QVOpenQuestions::isClosing())
        return false;
    Backup3CopierWindow window(parent);
    g_current = &window;
    // Declared after the window and so destroyed before it: the lambda holds a reference to the
    // window.
    const QVOpenQuestions::Open open([&window] { window.cancel(); });
    const bool copied = IFileCopierController::copyFilesWithSources({source}, {target}, title, prompt, &window);
    window.hide();
    return copied;
}

void Backup3CopierWindow::show(IFileCopierController& copier)
{
    // Kept for the button handlers, which have no copier argument; it is not owned.
    m_copier = &copier;
    setWindowTitle(copier.title());
    m_topText->setText(copier.topText().isEmpty() ? copier.title() : copier.topText());
    // The copier reports percent: 12.5 becomes 0.125 and then step 1250 of 10000.
    m_progress->setValue(int(copier.progress() / 100.0 * kProgressSteps));
    m_prompt->setText(copier.prompt());
    m_status->setText(copier.status());
    m_ok->setText(copier.okButtonLabel().isEmpty() ? QVLocalized("Cancel") : copier.okButtonLabel());
    m_showInFinder->setVisible(copier.areButtonsShown());
    m_log->setVisible(copier.areButtonsShown());
    // Just the first update brings the window to the front; later ones must not take the focus
    // again. The base show has to be named because show(copier) hides it.
    if (!isVisible()) {
        QDialog::show();
        raise();
        activateWindow();
    }
}

void Backup3CopierWindow::copierChanged(IFileCopierController& copier)
{
    show(copier);
}

bool Backup3CopierWindow::waitForConfirmation(IFileCopierController& copier)
{
    // A closing program gets no question: the copier is cancelled without drawing the window
    // again.
    if (QVOpenQuestions::isClosing())
        copier.cancel();
    else
        show(copier);
    // Wait just while the result is open. If it is already settled, no click needs to come and the
    // loop would have nothing to end it.
    if (copier.result() == IFileCopierController::kResultRunning) {
        QEventLoop loop;
        m_loop = &loop;
        loop.exec();
        // The loop lives on this stack frame, so the handlers must not find its pointer
        // afterwards.
        m_loop = nullptr;
    }
    hide();
    return copier.result() == IFileCopierController::kResultDone;
}

void Backup3CopierWindow::actOkButton()
{
    if (!m_copier)
        return;
    // The copier goes first, so that its result is settled by the time the loop ends and
    // waitForConfirmation reads it.
    m_copier->actOkButton();
    if (m_loop)
        m_loop->quit();
    else
        m_ok->setEnabled(false); // the copy stops at its next chunk
}

void Backup3CopierWindow::cancel()
{
    if (m_copier)
        m_copier->cancel();
    if (m_loop)
        m_loop->quit();
}

// QDialog's accept and reject both end here, and Escape and the close box arrive through reject.
// The base method is not called, so the window stays up until waitForConfirmation or
// copyWithProgress hides it.
void Backup3CopierWindow::done(int)
{
    // No window is left behind while the copier still runs: closing counts as the button.
    actOkButton();
}

void Backup3CopierWindow::actShowInFinderButton()
{
    // value(0) gives an empty string for an empty list, so a missing copier, a missing target and
    // a deleted file all lead to the message below.
    const QString target = m_copier ? m_copier->targetPathes().value(0) : QString();
    if (!target.isEmpty() && QFileInfo::exists(target)) {
        platform::FileManager::showItems({target});
        return;
    }
    QMessageBox box(QMessageBox::Critical, windowTitle(), QVLocalized("File or folder not found"), QMessageBox::Ok, this);
    // Lets a quit dismiss the box, whose exec would otherwise hold up the closing program.
    const QVOpenQuestions::Open open([&box] { box.reject(); });
    box.exec();
}
