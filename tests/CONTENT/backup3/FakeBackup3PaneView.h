#pragma once
// Stands in for the backup pane's window: records what the core shows and answers its questions as
// the test says.
#include "IBackup3PaneView.h"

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

} // namespace backup3test
