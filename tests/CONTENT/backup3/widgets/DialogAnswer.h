#pragma once
// Answers the next dialog that comes up: once a dialog has been shown (its modal loop is then
// running), the answer runs on the next turn of that loop. Whatever the code does before it shows
// the dialog (events let through, other windows) does not matter: the answer waits for the dialog.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace panetest {

class DialogAnswer : public QObject {
public:
    explicit DialogAnswer(std::function<void(QDialog*)> answer)
        : m_answer(std::move(answer))
    {
        qApp->installEventFilter(this);
    }
    ~DialogAnswer() override { qApp->removeEventFilter(this); }
    bool answered() const { return m_answered; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !m_seen) {
            if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow()) {
                m_seen = true;
                QPointer<QDialog> shown(dialog);
                QTimer::singleShot(0, this, [this, shown] {
                    m_answered = true;
                    if (shown)
                        m_answer(shown);
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QDialog*)> m_answer;
    bool m_seen = false;
    bool m_answered = false;
};

} // namespace panetest
