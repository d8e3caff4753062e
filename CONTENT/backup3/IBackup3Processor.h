#pragma once
// The backup run engine: carries out one backup or restore run of a backup project. A backup run
// checks its sources, makes sure the destination is the expected mounted volume, prepares the
// project backup folder and the work folder, then runs "rsync3" once per source ("pass") into
// that source's wrapper folder, with --link-dest on the previous version where hard links work.
// When every pass is done without errors the work folder becomes the new version folder and the
// info file records it. A restore runs one pass per chosen item, back to its place or into a
// chosen folder, and never deletes anything there.
//
// Everything runs on the main thread's event loop: the tool's output arrives there through its
// process watcher, its end comes from our own handle once its output is read to the end, and the
// pass closes in the next turn of the event loop, with nothing left to wait for. Dialogs a run could need sit behind IBackup3RunPrompter; a
// run started by the schedule or a mount never asks.
//
// Files by duty: IBackup3Processor.cpp (settings, the start of a run, the destination and its
// folders), IBackup3ProcessorPasses.cpp (arguments, start, output and end of each pass; stops),
// IBackup3ProcessorEnding.cpp (the result, the version folder, the info file).
#include "IBackup3DestinationCheck.h"
#include "IBackup3RunEngine.h"
#include "IBackup3OutputParser.h"
#include "IDiskImageToolRunner.h"
#include "IProcController.h"
#include "ToolGroupEnd.h"
#include "ILocation.h"

#include "FileLock.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <sys/types.h>

class IBackup3;
class IBackup3Container;
class IBackup3VolumeTable;
namespace platform {
class Process;
class ProcessWatcher;
class RootSession;
struct ProcessResult;
} // namespace platform

// Questions a run started by the user may ask; none is asked in a scheduled run.
class IBackup3RunPrompter {
public:
    virtual ~IBackup3RunPrompter() = default;
    // The destination of the project is not there: YES when the user made it ready (try again).
    virtual bool waitForDestination(IBackup3* project) = 0;
    // The project names no destination folder: the user picks one, which sets up the location;
    // YES when it was set up.
    virtual bool chooseDestPathByUser(IBackup3* project, const ILocationPtr& location) = 0;
};

class IBackup3Processor : public QObject, public IBackup3RunEngine {
    Q_OBJECT
public:
    // Result codes of a finished run.
    enum Result : qint64 { ResultSuccess = 0, ResultFailed = 1, ResultWarnings = 3, ResultStopped = 4 };

    explicit IBackup3Processor(QObject* parent = nullptr);
    ~IBackup3Processor() override;

    // ---- Run control (the run queue's side)
    bool isProcessActive() const override { return _backup3 != nullptr; }
    // Starts a backup, or a restore when the project holds a restore request. False when it did
    // not start (the run has then already ended and reported).
    bool startProcessForBackup3(IBackup3* project, bool scheduled) override;
    bool processProject(IBackup3* project);
    // Stop by the user: the tool is killed, the work folder stays, the result is 4. Asked while a
    // step of the run waits (for the disk-image tool, a dialog), it marks the run, and the step
    // ends it once its wait returns.
    void stopProcess() override { terminateProcess(); }
    // A stop was asked while a step waited; the run ends once that step returns.
    bool isStopPending() const override { return _stopAsked && _backup3; }
    bool terminateProcess();
    // Stop because the destination went away: the run fails without a version.
    bool terminateProcessWithReason(qint64 reason);
    // The list's word that the destination's volume went: the run's own check decides. The user's
    // mount that the run replaced by root's is no loss, nor is a volume that is still mounted where
    // the run writes.
    void stopProcessDestinationLost() override;

    // ---- Settings
    // "rsync3" in the bundle's resources when it is an executable file; empty otherwise.
    static QString testToolPath();
    void setToolPath(const QString& path) { _toolPath = path; }
    QString toolPath() const { return _toolPath; }
    bool canWork() const { return !_toolPath.isEmpty(); }
    void setControlInterval(int milliseconds);
    // The project list to save at the end of a backup and to tell the result; shared() when unset.
    void setContainer(IBackup3Container* container) { _container = container; }
    void setPrompter(IBackup3RunPrompter* prompter) { _prompter = prompter; }
    // Removes old versions at the end of a successful backup (the removal rule of the project).
    void setVersionRemover(std::function<void(IBackup3*)> remover) { _versionRemover = std::move(remover); }
    // The table of mounted volumes refreshed at the start of a run; the shared one when unset.
    void setVolumeTable(IBackup3VolumeTable* table) { _volumeTable = table; }
    // Where the destination's volume is looked up; the live mount table when unset.
    void setDestinationCheck(IBackup3DestinationCheck* check) { _destinationCheck = check; }
    // Whether a successful run stays without a user notification (the preference "only errors").
    void setOnlyErrorsNotified(std::function<bool()> onlyErrors) { _onlyErrorsNotified = std::move(onlyErrors); }
    // Arguments put in front of the folders of a pass, or of every pass with -1 (tests: a bandwidth
    // limit, a refused option).
    // Called between the end of the last pass and the ending of a run that was not stopped (tests act at
    // that moment).
    void setBeforeEnding(std::function<void()> hook) { _beforeEnding = std::move(hook); }
    void setExtraToolArguments(const QStringList& arguments, qint64 pass = -1)
    {
        _extraArguments = arguments;
        _extraArgumentsPass = pass;
    }

    // ---- State
    IBackup3* backup3() const { return _backup3; }
    qint32 processStatus() const { return _runStatus; }
    quint64 processErrorAccumulator() const { return _parser.processErrorAccumulator(); }
    bool isHardlinkTest() const { return _hardLinkTest; }
    QString currentWorkFolderPath() const { return _currentWorkFolderPath; }
    QStringList lastArguments() const { return _args; }
    qint64 currentPass() const { return _currentPass; }
    bool isPassRunning() const { return _process != nullptr; }
    IBackup3OutputParser& parser() { return _parser; }

    // ---- Steps (public for the tests)
    bool prepareDestBackupFolders(IBackup3* project);
    // A run with administrator rights cannot enter a user's FUSE mount (an sftp share mounted
    // without "allow_root"): NO, with the reason and what to do told, when the destination (for a
    // restore: the project folder it reads) or a source of the backup is on one.
    bool areMountsOpenToRoot(IBackup3* project, const QString& root);
    // Removes what the work folder holds besides the passes' folders of this run (an interrupted
    // run's leftovers); NO, with the item's path told, when something cannot be removed.
    bool clearExcessTopLevelItemFolderIfOldTemporaryWorkFolder();
    bool createTopLevelItemFolder(qint64 pass);
    QStringList prepareTaskArgs() const;
    QStringList prepareRestoreTaskArgs() const;
    void printErrorAccumulatorToLog();
    // Writes the info file of the project folder; false when it belongs to another project or
    // the write failed (error in *error).
    bool saveLastProcessData(IBackup3* project, bool uuidOnly, QString* error = nullptr);
    bool isFullProjectFolderCorrectForBackup(const QString& folder, IBackup3* project);
    // Takes the run's lock on the project folder (".qv3run.lock" there; the tool of every pass holds it
    // too, so it lasts while any of them writes) and repairs a damaged info file in it. NO, after a
    // message, when another run holds the folder or the damaged file cannot be set aside.
    bool claimProjectFolder(IBackup3* project, const QString& folder);
    // Adds the version folders on disk that the project's info file does not list (the lock is held).
    void listUnlistedVersions(IBackup3* project, const QString& folder);
    // The lock file of a project folder.
    static QString projectFolderLockPath(const QString& folder);
    // Whether the path names something inside a version of the project backup folder
    // ("<version>/<wrapper>/..."), with every folder above the item resolved (links, "..").
    static bool isItemOfAVersion(const QString& projectFolder, const QString& item);
    // Refuses a restore whose items do not all lie inside versions of its project backup folder, or
    // whose folder a backup run holds; otherwise holds the folder for reading.
    bool prepareRestoreItems();
    // The destination is still the volume the run checked at its start.
    bool isDestinationVolumeStillThere() const;
    // The volume that holds the root is the one the location names: its mount point and UUID, or, for
    // a network location, a mount of its share. A location that names none of these is refused.
    bool isExpectedDestinationVolume(IBackup3* project, const QString& root, IBackup3DestinationCheck::Volume* volume,
                                     QString* why) const;

signals:
    void runFinished(qint64 result);
    void passStarted(qint64 pass);

private:
    // Steps of the run that may let events run (the disk-image tool, a dialog, a rooted helper):
    // while one is on the stack a stop only marks the run, and the step ends it once it returns. The
    // run's rooted file operations wait with events running too: root's tools may take seconds.
    struct StepGuard {
        explicit StepGuard(IBackup3Processor& engine) : engine(engine) { ++engine._stepDepth; }
        ~StepGuard() { --engine._stepDepth; }
        IBackup3Processor& engine;
        const IProcController::RootedWaitsLetEventsIn rootedWaits{&IDiskImageToolRunner::runLettingEventsIn};
    };
    // The preparation up to the first pass, inside a step.
    bool prepareAndStart(IBackup3* project);
    // A stop asked during the preparation ends the run as stopped; true when it did.
    bool endIfStopAsked();
    // A stop asked while the last step waited ends the run now that nothing waits.
    void endPendingStop();
    void processFinishedSteps();
    // The result of a run into an image that is full: the image's name and size.
    QString imageFullText(IBackup3* project) const;
    // Tells, after the result, of an image that stays attached.
    void tellImageLeftAttached(IBackup3* project);
    void message(const QString& text, qint64 options);
    bool prepareSrcLocations();
    QString passName(qint64 pass) const;
    bool startTask();
    void onFinished(const platform::ProcessResult& result);
    // Closes the pass in the next turn of the event loop.
    void closePassSoon();
    void onChunk(const QByteArray& chunk, bool stdError);
    void killTool();
    void controlTimerEvent();
    void passEnded();
    void processContinue();
    void processFinished();
    void finishRun(qint64 result);
    void failBeforePass(bool stopped);
    void failPreparation();
    // Detaches the project's image, gives back the ownership setting and unmounts what the run mounted.
    void releaseDestination(IBackup3* project);
    // Attaches the user's image (the tool's entry) that holds the run's folders again as root; NO,
    // after saying why and what to do, when it stays the user's.
    bool attachUsersImageAgainAsRoot(const QVariantMap& image);
    // The image attached again as root for this run goes back to the user.
    void putUsersImageBack();
    // Reads the mounted volumes again, for the locations that answer from them.
    void refreshVolumeTable();
    void releaseProcess();
    QString projectFolderPath() const;
    bool useAdmin() const;
    IBackup3DestinationCheck& destinationCheck() const;

    QString _toolPath;
    IBackup3Container* _container = nullptr;
    IBackup3RunPrompter* _prompter = nullptr;
    std::function<void(IBackup3*)> _versionRemover;
    IBackup3VolumeTable* _volumeTable = nullptr;
    IBackup3DestinationCheck* _destinationCheck = nullptr;
    std::function<bool()> _onlyErrorsNotified;
    QStringList _extraArguments;
    std::function<void()> _beforeEnding;
    qint64 _extraArgumentsPass = -1;

    IBackup3* _backup3 = nullptr;
    bool _restore = false;
    bool _scheduled = false;
    bool _processFinishedByUser = false;
    int _stepDepth = 0;
    bool _stopAsked = false;
    // The last detach of the run's image left it attached.
    bool _imageLeftAttached = false;
    bool _destinationLost = false;
    // The run changes its destination's mount itself, in a wait that lets events in: it attaches the
    // user's image again as root, or, its work over, lets go of the destination (the user's image
    // put back, its own image detached, a volume it mounted unmounted). A volume that goes meanwhile
    // is no loss of a destination that a pass writes.
    bool _mountingDestinationItself = false;
    // The user's image (the disk-image tool's entry) that this run attached again as root; it is
    // put back as the user had it when the run ends.
    QVariantMap _usersImageAsRoot;
    qint32 _preProcessStatus = 0;
    qint32 _runStatus = 0;
    qint64 _passCount = 0;
    qint64 _currentPass = 0;
    qint64 _loopCount = 0;
    QSet<qint64> _srcIndexes;
    bool _hardLinkTest = false;
    QString _currentWorkFolderPath;
    // The destination's volume as checked at the start; no mount point until then.
    IBackup3DestinationCheck::Volume _destVolume;
    QStringList _args;
    platform::FileLock _projectFolderLock;
    // The rooted helper of a run with administrator rights by a user who is not root.
    std::shared_ptr<platform::RootSession> _rootSession;
    IBackup3OutputParser _parser;
    std::shared_ptr<platform::Process> _process;
    platform::ProcessWatcher* _watcher = nullptr;
    QTimer _controlTimer;
    QTimer* _endingTimer = nullptr;
    // What is left of a pass's tool group after its leader ended.
    ToolGroupEnd _groupEnd;
};
