/*
 * Asks for one line of text in a nested modal loop and returns the answer. executeTitle clears
 * m_inputString, fills the field and runs exec; the OK and Cancel slots and the close handler
 * write m_inputString before that loop ends, and executeTitle returns what it then holds. One
 * dialog, created on first use, serves repeated questions, so text and answer are reset at the
 * start of each run.
 */
#include "IInputDialog.h"

#include "QVOpenQuestions.h"

#include "WindowPlacement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QWindow>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

IInputDialog* g_inputDialog = nullptr;

} // namespace

IInputDialog* IInputDialog::sharedInputDialog()
{
    if (!g_inputDialog) {
        g_inputDialog = new IInputDialog;
        // Deleted on aboutToQuit, while the application object still exists, because a widget must
        // not outlive it.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
            delete g_inputDialog;
            g_inputDialog = nullptr;
        });
    }
    return g_inputDialog;
}

IInputDialog::IInputDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("IInputDialog"));
    auto* layout = new QVBoxLayout(this);
    sfComment = new QLabel(this);
    sfComment->setWordWrap(true);
    sfInputString = new QLineEdit(this);
    sfInputString->setMinimumWidth(280);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(sfComment);
    layout->addWidget(sfInputString);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &IInputDialog::clickOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &IInputDialog::clickCancel);
}

QString IInputDialog::executeTitle(const QString& title, const QString& comment, const QString& defaultString,
                                   QWidget* parentWindow)
{
    // The one dialog of the program opens over the window that asks, as that window's child.
    if (QWidget* over = parentWindow ? parentWindow->window() : nullptr) {
        // windowHandle() is null until the native window exists, so it is created before the
        // transient parent is set.
        create();
        if (windowHandle() && over->windowHandle())
            windowHandle()->setTransientParent(over->windowHandle());
        adjustSize();
        WindowPlacement::centreOver(this, over);
    }
    m_defaultString = defaultString;
    // Only OK gives an answer: Escape or closing leave none, not the last run's.
    m_inputString = QString();
    setWindowTitle(title.isNull() ? QString(QLatin1String("")) : title);
    sfComment->setText(comment);
    sfInputString->setText(defaultString);
    sfInputString->selectAll();
    sfInputString->setFocus();
    setWindowModality(Qt::ApplicationModal);
    // A closing program has nobody to answer; a quit answers the open window Cancel.
    if (QVOpenQuestions::isClosing())
        return m_inputString;
    {
        // Lives only for this block, so the quit handler is tied to the time exec runs.
        const QVOpenQuestions::Open open([this] { reject(); });
        exec();
    }
    hide();
    return m_inputString;
}

void IInputDialog::clickOk()
{
    QString text = sfInputString->text();
    // "a/b" becomes "a|b". The field is updated too, so inputField() and inputString() agree after
    // OK.
    text.replace(QLatin1Char('/'), QLatin1Char('|'));
    sfInputString->setText(text);
    m_inputString = text;
    accept();
}

void IInputDialog::clickCancel()
{
    m_inputString = QString();
    reject();
}

void IInputDialog::closeEvent(QCloseEvent* event)
{
    m_inputString = QString();
    QDialog::closeEvent(event);
}
