#pragma once
// Stands in for the backup pane's window: records what the core shows and answers its questions as
// the test says. Also the fixture of the pane's tests: a list with a run engine that starts nothing,
// and the pane's core with this window.
#include "Backup3TestSupport.h"
#include "FakeBackup3RunEngine.h"

#include "IBackup3Controller.h"
#include "IBackup3PaneView.h"

#include "platform/Clock.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace backup3test {

struct FakeBackup3PaneView : IBackup3PaneView {
    // What was shown.
    QStringList statusLines;
    struct Indicator {
        qint32 state;
        double progress;
    };
    QList<Indicator> indicators;
    QStringList titles;
    int projectListReloads = 0;
    int fileListReloads = 0;
    int logWindowShown = 0;
    QStringList revealed;
    QList<IBackup3*> propertiesOpened;
    int restoreSheetsOpened = 0;

    // Answers.
    std::function<QString(const QString& defaultText)> inputAnswer = [](const QString& text) { return text; };
    QList<int> alertAnswers; // taken in order; -1 when none is left
    QStringList alertTexts;
    QList<QStringList> pathAnswers; // taken in order; empty when none is left
    QList<IBackup3OpenPanelRequest> panels;
    QString comment;
    int commentAsked = 0;
    bool waitAnswer = false;

    void setStatusLine(const QString& text) override { statusLines << text; }
    void setProcessIndicator(qint32 state, double progress, bool) override { indicators.append({state, progress}); }
    void setWindowTitle(const QString& title) override { titles << title; }
    void reloadProjectList() override { ++projectListReloads; }
    void reloadFileList() override { ++fileListReloads; }
    void showLogWindow() override { ++logWindowShown; }
    QString inputText(const QString&, const QString&, const QString& defaultText) override
    {
        return inputAnswer(defaultText);
    }
    int runAlert(const QString& title, const QString& text, const QStringList&) override
    {
        alertTexts << title + QLatin1Char('\n') + text;
        return alertAnswers.isEmpty() ? -1 : alertAnswers.takeFirst();
    }
    QStringList choosePaths(const IBackup3OpenPanelRequest& request) override
    {
        panels << request;
        return pathAnswers.isEmpty() ? QStringList() : pathAnswers.takeFirst();
    }
    bool waitForLocation(IBackup3*) override { return waitAnswer; }
    QString askRunComment(IBackup3*) override
    {
        ++commentAsked;
        return comment;
    }
    void revealInFileManager(const QString& path) override { revealed << path; }
    void openProperties(IBackup3* project) override { propertiesOpened << project; }
    void openRestoreSheet() override { ++restoreSheetsOpened; }
};

class PaneFixture : public Backup3Fixture {
protected:
    void SetUp() override
    {
        Backup3Fixture::SetUp();
        clock.set(QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30)));
        list = std::make_unique<IBackup3Container>();
        list->setRunEngine(&engine);
        pane = std::make_unique<IBackup3Controller>(list.get());
        pane->setView(&view);
    }
    void TearDown() override
    {
        pane.reset();
        list.reset();
        Backup3Fixture::TearDown();
    }

    platform::ManualClock clock;
    platform::ScopedClock scopedClock{&clock};
    FakeBackup3RunEngine engine;
    FakeBackup3PaneView view;
    std::unique_ptr<IBackup3Container> list;
    std::unique_ptr<IBackup3Controller> pane;
};

} // namespace backup3test
