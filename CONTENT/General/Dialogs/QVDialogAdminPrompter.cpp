/*
 * Shows the authoriser's password question and alerts as Qt windows. Both methods hand their work
 * to onMainThread, which runs it at once or queues it and blocks the caller, so the lambdas can
 * fill the caller's local result by reference. While a window waits, it is registered with
 * QVOpenQuestions together with a way to reject it. A call that gets no answer returns the default
 * it started with: an untouched PasswordAnswer or -1.
 */
#include "QVDialogAdminPrompter.h"

#include "IAuthorizer.h"
#include "IAuthorizerDialog.h"
#include "QVOpenQuestions.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

namespace {

// Runs the call on the main thread and waits for it; false when there is no widget application.
template <typename Call>
bool onMainThread(Call call)
{
    // The cast gives null for a plain QCoreApplication as well as for no application, and widgets
    // need a QApplication.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return false;
    // A blocking queued call to the thread it comes from would wait for itself for ever, so the
    // main thread calls directly.
    if (QThread::currentThread() == app->thread()) {
        call();
        return true;
    }
    return QMetaObject::invokeMethod(app, call, Qt::BlockingQueuedConnection);
}

QMessageBox::Icon iconOf(QVAdminPrompter::AlertStyle style)
{
    switch (style) {
    case QVAdminPrompter::AlertStyle::Informational:
        return QMessageBox::Information;
    case QVAdminPrompter::AlertStyle::Warning:
        return QMessageBox::Warning;
    case QVAdminPrompter::AlertStyle::Critical:
        break;
    }
    return QMessageBox::Critical;
}

} // namespace

QVAdminPrompter::PasswordAnswer QVDialogAdminPrompter::askForPassword(const PasswordRequest& request)
{
    PasswordAnswer answer;
    if (g_startedByLauncher.load())
        return answer;
    onMainThread([&] {
        // A closing program has nobody to answer; a quit answers the open window Cancel.
        if (QVOpenQuestions::isClosing())
            return;
        IAuthorizerDialog dialog(QApplication::activeWindow());
        const QVOpenQuestions::Open open([&dialog] { dialog.reject(); });
        answer = dialog.runWithRequest(request);
    });
    return answer;
}

int QVDialogAdminPrompter::runAlert(const Alert& alert)
{
    // Stays -1 when nobody is waited for, so callers must not take it for a button index.
    int chosen = -1;
    onMainThread([&] {
        auto* box = new QMessageBox(iconOf(alert.style), QString(), alert.messageText, QMessageBox::NoButton,
                                    QApplication::activeWindow());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setInformativeText(alert.informativeText);
        QList<QAbstractButton*> buttons;
        const QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
        for (qsizetype i = 0; i < titles.size(); ++i) {
            const auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
            QPushButton* button = box->addButton(titles.at(i), role);
            if (i == 0)
                box->setDefaultButton(button);
            buttons.append(button);
        }
        // Nobody may be there to answer: say it without holding the run.
        if (g_startedByLauncher.load() && titles.size() == 1) {
            // open() returns at once; the box then deletes itself on closing, and the result stays
            // -1.
            box->open();
            return;
        }
        // The clicked button is read after exec(), so the box must outlive its closing and is
        // deleted by hand.
        box->setAttribute(Qt::WA_DeleteOnClose, false);
        if (QVOpenQuestions::isClosing()) {
            delete box;
            return;
        }
        {
            const QVOpenQuestions::Open open([box] { box->reject(); });
            box->exec();
        }
        // The result is the title's position: for "Try Again" and "Cancel" it is 0 or 1. A box
        // rejected without a click has no clicked button and gives -1.
        chosen = int(buttons.indexOf(box->clickedButton()));
        delete box;
    });
    return chosen;
}
