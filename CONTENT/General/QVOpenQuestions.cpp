#include "QVOpenQuestions.h"

#include "QVLog.h"

#include <QList>
#include <QPair>

namespace {

QList<QPair<qint64, std::function<void()>>>& openQuestions()
{
    static QList<QPair<qint64, std::function<void()>>> questions;
    return questions;
}

qint64 g_nextId = 0;
bool g_quitPending = false;

} // namespace

QVOpenQuestions::Open::Open(std::function<void()> cancel)
    : m_id(++g_nextId)
{
    openQuestions().append({m_id, std::move(cancel)});
}

QVOpenQuestions::Open::~Open()
{
    auto& questions = openQuestions();
    for (qsizetype i = 0; i < questions.size(); ++i) {
        if (questions.at(i).first == m_id) {
            questions.removeAt(i);
            break;
        }
    }
}

bool QVOpenQuestions::isClosing() { return g_quitPending || g_appClosing.load(); }

void QVOpenQuestions::setQuitPending(bool pending) { g_quitPending = pending; }

int QVOpenQuestions::closeAll()
{
    // A cancel only ends its window's loop: the window returns once the caller's stack unwinds to it,
    // and its Open goes then.
    const auto questions = openQuestions();
    for (qsizetype i = questions.size() - 1; i >= 0; --i) {
        if (questions.at(i).second)
            questions.at(i).second();
    }
    return int(questions.size());
}
