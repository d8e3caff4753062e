#pragma once
// A session that ends (SIGTERM, taken in by the program's own signal watch) while a window waits, as
// main() installs the watch over the main controller: the window is to answer as its Cancel within
// seconds, the quit to go ahead, and the window not to show again while the program closes.
#include "MainWndController.h"
#include "QVApplication.h"
#include "QVLog.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <unistd.h>

namespace quittest {

// ask shows the window and answers whether its answer was its Cancel. askAgain: whether it is asked
// once more while the program closes (a window that a run asks through; a sheet opened by the user
// is not). isTheWindow: which of the windows that ask shows the signal waits for (any by default;
// the test's own hand answers those before it).
inline void sigtermWhileItAsks(const std::function<bool()>& ask, bool askAgain = true,
                               const std::function<bool(QWidget*)>& isTheWindow = {})
{
    MainWndController hub;
    QVApplication::watchTermination(&hub);
    QSignalSpy quit(&hub, &MainWndController::quitRequested);
    bool shown = false;
    QElapsedTimer sinceSignal;
    QTimer logout;
    QObject::connect(&logout, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!shown && modal && modal->isVisible() && (!isTheWindow || isTheWindow(modal))) {
            shown = true;
            sinceSignal.start();
            ::kill(::getpid(), SIGTERM);
        } else if (modal && sinceSignal.isValid() && sinceSignal.elapsed() > 10000) {
            // The window stayed: it goes by the test's hand (and the test fails below).
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        }
    });
    logout.start(10);
    const bool cancelled = ask();
    const qint64 answeredAfter = sinceSignal.isValid() ? sinceSignal.elapsed() : -1;
    logout.stop();
    EXPECT_TRUE(shown) << "the window never showed";
    EXPECT_TRUE(cancelled);
    EXPECT_GE(answeredAfter, 0);
    EXPECT_LT(answeredAfter, 5000);
    EXPECT_TRUE(quit.size() == 1 || quit.wait(5000));
    EXPECT_TRUE(g_appClosing.load());
    if (askAgain) {
        shown = false;
        sinceSignal.invalidate();
        logout.start(10);
        EXPECT_TRUE(ask());
        logout.stop();
        EXPECT_FALSE(shown) << "a window showed while the program closed";
    }
    QTest::qWait(0);
    g_appClosing = false;
}

} // namespace quittest
