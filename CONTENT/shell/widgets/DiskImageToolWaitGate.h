#pragma once
// The application's gate for the user's input while a wait for the disk-image tool runs on the main
// thread (main installs it as the tool runner's IDiskImageToolWaitInput). Nothing is kept for
// after the wait, where a click would meet a control that shows something else: what may act at once
// gets its input (a widget or an action marked with kActsDuringWaitsProperty, the menus as far as
// they lead to such an action, and a question that opened during the wait, such as the quit's);
// every other press, key or wheel turn is dropped. Main thread.
#include "IDiskImageToolRunner.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

class DiskImageToolWaitGate : public QObject, public IDiskImageToolWaitInput {
    Q_OBJECT
public:
    DiskImageToolWaitGate();
    ~DiskImageToolWaitGate() override;

    void waitBegins() override;
    void waitEnds() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool passes(QObject* receiver, QEvent* event) const;
    // The modal window that was up when each wait began (innermost last): only one opened since is
    // the wait's own question.
    QList<QPointer<QWidget>> m_modalAtStart;
};
