/*
 * Lets a test drive the hub without real windows, processes or system services. Public fields work
 * in two directions: some are set by the test beforehand and returned as answers, others are
 * filled by the calls and read afterwards. The window, archive, synchron and launcher fakes also
 * write many of their commands to a Journal; passing the same one to several of them gives one
 * list in call order. The questions, power and kit fakes keep fields only, so their calls do not
 * appear in that list.
 */
#pragma once
// Stand-ins for what main installs around the hub: the windows, the questions, the launcher, the
// power layer and the other project kinds. Each records what the hub asked, in one shared journal
// when given one, so a test can check the order across them.
#include "IFunctionKitController.h"
#include "IMainArchiveLink.h"
#include "IMainLauncherLink.h"
#include "IMainSynchronLink.h"
#include "IMainWindowView.h"
#include "IMainWndQuestions.h"
#include "IPowerEvents.h"

#include <QStringList>

namespace shelltest {

// Entries are plain text in call order. Those of the archive, synchron and launcher fakes start
// with that word, which tells similar calls apart; the window's entries have no prefix.
struct Journal {
    QStringList calls;
    void add(const QString& call) { calls << call; }
};

// Writes to the journal when there is one.
class Noting {
public:
    explicit Noting(Journal* journal) : m_journal(journal) {}

protected:
    void note(const QString& call) const
    {
        if (m_journal)
            m_journal->add(call);
    }

private:
    // Not owned: the journal must outlive each fake that was given it.
    Journal* m_journal;
};

class FakeMainWindowView : public IMainWindowView, private Noting {
public:
    explicit FakeMainWindowView(Journal* journal = nullptr) : Noting(journal) {}

    // Makes the window visible but not active; mainWindowShow() sets active and in turn leaves
    // built alone. Nothing here hides the window again, so a test resets the fields itself.
    void showMainWindow3() override { note(QStringLiteral("showMainWindow3")); built = visible = true; }
    void mainWindowShow() override { note(QStringLiteral("mainWindowShow")); visible = active = true; }
    bool isApplicationActive() const override { return active; }
    bool isMainWindowVisible() const override { return visible; }
    QRect mainWindowFrame() const override { return frame; }
    void showFunctionKitTabs(int kit, const QString& identifier) override
    {
        // Kit 2 with identifier "abc" is noted as "tabs 2 abc". The identifier is filled in last,
        // so a percent sign in it is not taken for a place marker.
        note(QStringLiteral("tabs %1 %2").arg(kit).arg(identifier));
        shownKit = kit;
        shownTab = identifier;
    }
    // Leaves no trace, so a test cannot tell whether it was called.
    void focusActiveProjectList() override {}
    // Changes only the button: shownKit and shownTab stay as they were, and no journal entry is
    // made.
    void setSelectorCurrentButton(int kit) override { selectorButton = kit; }
    int selectorCurrentButton() const override { return selectorButton; }
    void redrawSelector() override { ++selectorRedraws; }
    void setMainTitle(const QString& text) override { title = text; }
    void loadSplitterPosition() override { note(QStringLiteral("loadSplitterPosition")); }
    void showLogWindow(bool placeBeside) override
    {
        // The flag is written as a number, so the entry reads "showLogWindow 1" or "showLogWindow
        // 0".
        note(QStringLiteral("showLogWindow %1").arg(placeBeside));
        logShown = true;
    }

    bool built = false;
    bool visible = false;
    bool active = false;
    bool logShown = false;
    QRect frame;
    int shownKit = 0;
    QString shownTab;
    int selectorButton = 0;
    int selectorRedraws = 0;
    QString title;
};

class FakeQuestions : public IMainWndQuestions {
public:
    QuitAnswer quitDialog() override
    {
        ++quitAsked;
        return quitAnswer;
    }
    bool tarToolMissingAlertAnswersExit() override
    {
        ++tarAsked;
        return tarExit;
    }
    void showScheduleSuspendDialog(bool down) override { suspendDialogs << down; }
    // One entry for each call, in order, holding the flag it was given.
    QList<bool> suspendDialogs;
    // Returned at once without waiting for anyone; a test that needs another answer sets it before
    // the hub asks.
    QuitAnswer quitAnswer = qaCancel;
    bool tarExit = false;
    int quitAsked = 0;
    int tarAsked = 0;
};

class FakeArchiveLink : public IMainArchiveLink, private Noting {
public:
    explicit FakeArchiveLink(Journal* journal = nullptr) : Noting(journal) {}

    bool isQueueNotEmpty() const override { return queueNotEmpty; }
    bool isTarRunning() const override { return tarRunning; }
    void processNext() override { note(QStringLiteral("archive processNext")); }
    void checkNeedBackupingOnSchedule() override { note(QStringLiteral("archive checkNeedBackupingOnSchedule")); }
    void checkNeedBackupingOnMount(const QString& path) override
    {
        note(QStringLiteral("archive checkNeedBackupingOnMount ") + path);
    }
    QDateTime getFirstNextDate() const override { return nextDate; }
    QStringList getVolumeUUIDListForStartOnMountEvent() const override { return onMountVolumes; }
    bool isScheduleTabShown() const override { return scheduleTabShown; }
    void loadRecentBackups() override { note(QStringLiteral("archive loadRecentBackups")); }
    // Derived from the name so that the two cannot disagree: an empty name gives 0, any other
    // gives 1, and larger counts cannot be simulated.
    int backupCount() const override { return currentName.isEmpty() ? 0 : 1; }
    QString currentBackupName() const override { return currentName; }
    void appClosing() override { note(QStringLiteral("archive appClosing")); }
    // Only noted: tarRunning keeps its value, so isTarRunning() goes on answering true until the
    // test clears the field.
    void stopTar() override { note(QStringLiteral("archive stopTar")); }
    void saveAllBackups() override { note(QStringLiteral("archive saveAllBackups")); }

    bool queueNotEmpty = false;
    bool tarRunning = false;
    bool scheduleTabShown = false;
    QDateTime nextDate;
    QString currentName;
    QStringList onMountVolumes;
};

class FakeSynchronLink : public IMainSynchronLink, private Noting {
public:
    explicit FakeSynchronLink(Journal* journal = nullptr) : Noting(journal) {}

    bool isRunningProcess() const override { return running; }
    // With running set, clone decides which of the two kinds is reported, never both; with running
    // false both answer false, whatever clone holds.
    bool isProcessingSync() const override { return running && !clone; }
    bool isProcessingClone() const override { return running && clone; }
    bool terminateProcess() override
    {
        // Noted before the refusal is decided, so a refused attempt is in the journal too.
        note(QStringLiteral("synchron terminateProcess"));
        // A refusal leaves running as it was, so the process still counts as running afterwards.
        // Without it the call succeeds even when nothing ran.
        if (refusesTermination)
            return false;
        running = false;
        return true;
    }
    void checkNeedSynchronizeOnMount(const QString& path) override
    {
        note(QStringLiteral("synchron checkNeedSynchronizeOnMount ") + path);
    }
    // Any type other than stClone gets syncDate. Both dates are invalid until a test sets them.
    QDateTime getFirstNextDateByType(SynchronType type) const override { return type == stClone ? cloneDate : syncDate; }
    QStringList getVolumeUUIDListForStartOnMountEvent() const override { return onMountVolumes; }
    void validateExcludePathLists() override { note(QStringLiteral("synchron validateExcludePathLists")); }
    void eventAppClosing() override { note(QStringLiteral("synchron eventAppClosing")); }

    bool running = false;
    bool clone = false;
    bool refusesTermination = false;
    QDateTime syncDate;
    QDateTime cloneDate;
    QStringList onMountVolumes;
};

class FakeLauncherLink : public IMainLauncherLink, private Noting {
public:
    explicit FakeLauncherLink(Journal* journal = nullptr) : Noting(journal) {}

    void setConnectMessageReceiver() override { note(QStringLiteral("launcher setConnectMessageReceiver")); }
    void validateLauncher() override { note(QStringLiteral("launcher validateLauncher")); }
    void sendStartParamsRequest() override { note(QStringLiteral("launcher sendStartParamsRequest")); }
    void invalidateLauncher() override { note(QStringLiteral("launcher invalidateLauncher")); }
    void sendCMWithActiveDatas() override { note(QStringLiteral("launcher sendCMWithActiveDatas")); }
    void prepareDataForNextScheduleProcess() override
    {
        note(QStringLiteral("launcher prepareDataForNextScheduleProcess"));
    }
    void setAgentAutostart(bool on) override
    {
        note(QStringLiteral("launcher setAgentAutostart %1").arg(on));
        // Switching on takes effect only while registers is true; otherwise getAutostart() answers
        // false although the journal shows the request with 1. Switching off works either way.
        autostart = on && registers;
    }
    bool getAutostart() const override { return autostart; }

    bool autostart = false;
    bool registers = true; // a login item can be registered
};

// Holds one handler at a time: a second registration replaces the first.
class FakePowerEvents : public IPowerEvents {
public:
    bool registerForSystemPower(Handler h) override
    {
        // A refused registration leaves any earlier handler in place.
        if (refuses)
            return false;
        handler = std::move(h);
        return true;
    }
    // After this deliver() reaches nobody and answers true by itself, so a true does not prove
    // that the hub was asked.
    void removeSource() override { handler = nullptr; }
    // Delivers a message as the system would; the answer the hub gave.
    bool deliver(PowerMessage message) { return handler ? handler(message) : true; }

    Handler handler;
    bool refuses = false;
};

// A kit pane's controller that counts what the hub sent it.
class FakeKitController : public IFunctionKitController {
public:
    void validateWindowHeader() override { ++headers; }
    void validateScheduleSuspenderControls() override { ++suspenders; }
    void eventFunctionKitChanged() override { ++kitChanged; }
    void reloadProjectList() override { ++reloads; }
    void globalControllerRedraw() override { ++redraws; }
    void volumeBaseUpdated() override { ++volumeUpdates; }
    // Answers what the test put in inProcess; none of the calls above change it.
    bool isCurrentProjectInProcess() const override { return inProcess; }

    // Each counter belongs to one method and starts at zero. They show how often the calls came,
    // but not their order relative to one another.
    int headers = 0;
    int suspenders = 0;
    int kitChanged = 0;
    int reloads = 0;
    int redraws = 0;
    int volumeUpdates = 0;
    bool inProcess = false;
};

} // namespace shelltest
