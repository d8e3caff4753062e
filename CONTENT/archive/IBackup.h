#pragma once
// The runner and interface face of one archive project. It holds the steps of the project's
// current run and starts them one after another (ITaskWrapperARCH), parses their output, asks for
// passwords and missing archive files, and keeps the run state, status text and progress that the
// main window shows.
//
// Main thread: the step runner hands its output to the parser on the main thread, so the counters
// and the status need no lock.
//
// The class is kept in files by duty: IBackup.cpp the steps and the run state, IBackupOutput.cpp
// the parser and the split-volume answers, IBackupPrompts.cpp passwords, prompts and the summary.
#include "CBackupRunnerLink.h"
#include "CBackupTaskDesc.h"
#include "ITaskWrapperARCH.h"
#include "IUTF8Tool.h"

#include "IProject.h"

#include <QByteArray>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

class CBackup;

// Run statistics of a build.
struct IBackupAnalitics {
    quint64 warningCount = 0;
    QDateTime beginingDate;
    QDateTime endingDate;
    quint64 totalFileCount = 0;
    quint64 procFolderCount = 0;
    quint64 procFileCount = 0;
    quint64 procSize = 0;
    quint64 resultSize = 0;
};

class IBackup : public IProject, public CBackupRunnerLink, public ITaskWrapperController {
    Q_OBJECT
public:
    explicit IBackup(CBackup* backup = nullptr, QObject* parent = nullptr);
    ~IBackup() override;

    // ---- Steps and run control
    // Queues one step; a missing stage is nullopt. Steps of operations 4 and 5 go first.
    void prepareForTar(const std::optional<QStringList>& args1, const std::optional<QStringList>& args2,
                       const std::optional<QStringList>& args3, long mainTaskIndex, int operation,
                       quint8 processAttr, long index, long restoreArchNameParamIndex,
                       const CBArchivePath& restoreArchiveParams = CBArchivePath());
    // Queues the step and starts the run.
    void startTar(const std::optional<QStringList>& args1, const std::optional<QStringList>& args2,
                  const std::optional<QStringList>& args3, long mainTaskIndex, int operation, quint8 processAttr,
                  long index, long restoreArchNameParamIndex,
                  const CBArchivePath& restoreArchiveParams = CBArchivePath());
    // Starts the first queued step.
    void run();
    void stopTar() override;
    qsizetype cmdVectorSize() const override { return qsizetype(cmdVector.size()); }
    bool isRunning() const { return false; }
    // The step list (the first is the running step).
    const std::deque<CBackupTaskDesc>& steps() const { return cmdVector; }
    std::deque<CBackupTaskDesc>& steps() { return cmdVector; }
    // The runner of the current step; none between steps.
    ITaskWrapperARCH* tarTask() const { return m_tarTask.data(); }
    void setFullSize(double units);
    void setWarnErrorsBeforeStartUtils(quint8 status) { m_warnErrorsBeforeStartUtils = status; }
    // The members the next queued restore step must extract at least (-1: unknown); the step keeps
    // it, and one that extracts fewer fails.
    void setExpectedMembersOfNextStep(qint64 members) { m_nextStepExpectedMembers = members; }
    // What the next queued restore step asks tar for, when the user chose its members.
    void setRequestOfNextStep(std::shared_ptr<const QList<hardlinkrestore::RequestGroup>> request)
    {
        m_nextStepRequest = std::move(request);
    }
    // Members the running restore step's tar reported as extracted.
    qint64 extractedMembers() const { return m_extractedMembers; }
    // The archive password of the run: steps that encrypt or decrypt hand it to openssl.
    void setCurrentPassword(const QString& password);
    QString getCurrentPassword() const { return m_currentPassword; }

    // What the last step that ended left behind (for the end of the run and for tests).
    struct StepEnd {
        int operation = 0;
        quint8 status = 0;
        QString archiveName;
        QList<ITaskWrapperARCH::StageEnd> stages;
        bool stopped = false;
    };
    StepEnd lastStepEnd() const { return m_lastStepEnd; }
    // Files that tar could not read during the current build: they are not archived.
    QStringList unreadablePaths() const { return m_unreadablePaths; }
    // Every step end (tests; the project's end-of-step processing hears them through CBackup).
    int stepEndCount() const { return m_stepEndCount; }

    // ---- ITaskWrapperController
    // A chunk of the step's output, cut into lines by the splitter of its stream and parsed:
    // stdError for the tools' diagnostics, else tar's listing of the members.
    void appendOutputFromTaskToolStdErrorGeneralTaskCode(const QByteArray& chunk, qint64 toolCode, bool stdError,
                                                         qint64 generalTaskCode) override;
    void processStarted() override {}
    void processFinished() override;
    // Parses every complete line now in the splitter.
    void utilOutputProcess(IUTF8Tool& splitter, qint64 toolCode, bool stdError, qint64 generalTaskCode);

    // ---- Output parsing
    // One line (UTF-8, without its break) of the tools' diagnostics, or of tar's listing; false
    // when the rest of the chunk is not to be parsed. Only diagnostics are matched against the
    // error and warning rules: a listing line is a member whatever its name says.
    bool parseLine(const char* line, bool diagnostic);
    bool fileNameInput2(const QString& line);
    bool fatalErrors(const QString& line);
    bool warnings(const QString& line);
    // Whether the running build listed the file of that path for tar.
    bool isListedMember(const QString& path) const;
    static bool hasPrefixFileAttrsString(const char* text);
    // The next volume of the split archive being restored; "-" when none is left, null when the user
    // gave up.
    QString getNextSplitedArcFileName();
    // Answers one request of the cat tool.
    bool sendFileNameToQV3Cat();
    // One text of the cat tool's channel: a request for the next volume is answered, a volume that
    // cannot be opened fails the step; the rest is only noted.
    void catToolMessage(const QByteArray& text);
    double processedUnits() const { return m_processedUnits; }
    double fullNumberOfUnits() const { return m_fullNumberOfUnits; }
    long splitedArcCount() const { return m_splitedArcCount; }
    void setSplitedArcCount(long count) { m_splitedArcCount = count; }

    // ---- Run state and display
    bool isInProcess() const override { return m_inProcess; }
    int currentOperation() const { return m_currentOperation; }
    void setInProcess(bool on, int operation) override;
    bool isSelected() const;
    void setSelected(bool selected);
    double indicatorPosition() const { return m_indicatorPosition; }
    double indicatorPositionForGlobal() const;
    void setIndicatorPosition(double position);
    void setIndicatorPosition(double position, bool showNow) override;
    void setIndicatorPositionInZero();
    int mainButtonState();
    void setMainButtonState(int state);
    QString lastStatusString() const override;
    void setLastStatusString(const QString& text);
    void setUTF8StatusString(const QByteArray& bytes);
    int lastStateChange() const { return m_lastStateChange; }
    void processMessage(const QString& text, qint64 options) override;
    void processMessageOptionsSender(const QString& message, qint64 options, QObject* sender) override;
    void registerExternalChange(int code) override;
    void treeWillChange(bool topLevelStays) override;
    void treeDidChange() override;
    Q_INVOKABLE QString name() const;
    Q_INVOKABLE QByteArray utf8Name() const override;
    QString processingCodeString() const { return _processingCodeString; }
    void setProcessingCodeString(const QString& code) { _processingCodeString = code; }
    Q_INVOKABLE QByteArray utf8StringCode() const override { return _processingCodeString.toUtf8(); }
    quint64 processStatus() const override { return m_processStatus; }
    // Sources to archive, and for a disc destination a recorder to burn on.
    bool isReadyForInterface() const override;
    // Whether the machine has a disc recorder; a probe set here answers instead (none: the devices).
    static bool isCDRWInSystem();
    static void setDiscRecorderProbe(std::function<bool()> probe);
    bool isReady() const { return m_backup && isReadyForInterface(); }
    qint32 systemExcludeListType() const override { return 3; }
    // The bundle's system exclude list for a top-level source of a build, as the backup kit reads
    // it for the same path (full paths; empty off the system volume).
    QStringList prepareSystemExcludeListForPath(const QString& path) override;
    // The project's administrator flag, for every pass.
    bool isUseAdminPrivilegesForPass(qint64 pass) const override;
    CBackup* getBackup() const { return m_backup; }
    void setBackup(CBackup* backup) { m_backup = backup; }

    // ---- Exclude path list
    void addPathToExcludePathList(const QString& path);
    bool isPathInExcludePathList(const QString& path) const;
    bool isPathChildInExcludePathList(const QString& path) const;
    void removePathFromExcludePathList(const QString& path);
    void removePathesFromExcludePathListWithPrefix(const QString& prefix);

    // ---- Passwords, prompts and the summary
    static void stringToMd5(const QString& text, quint8 sum[16]);
    virtual QString getBackupPasswordByUser();
    // The last build password question was answered with Cancel (no password given by choice).
    bool backupPasswordCancelled() const { return m_backupPasswordCancelled; }
    QString getRestorePasswordByUser();
    // The archive file of a restore step; null when the user skipped or cancelled.
    QString getRestoreArchiveName(bool existingVerify, const CBArchivePath& location);
    QString getRestoreArchiveNameForCD(const QString& path, bool existingVerify);
    // 0 the file is there (the path may have changed), 1 skipped, 2 cancelled.
    int getArchiveNameByUser(QString* path);
    void setRrestoreNoMountableArchiveURL(const QString& url);
    bool isStrURLInRrestoreNoMountableArchiveURLs(const QString& url) const;
    void printStartStatisticToLog();
    void clearAnalitics();
    void setBeginningDateToNow();
    void setEndingDateToNow();
    void setWarnCount(quint64 count) { m_analitics.warningCount = count; }
    void setResultSize(quint64 size) { m_analitics.resultSize = size; }
    IBackupAnalitics processAnalitics() const { return m_analitics; }
    IBackupAnalitics& analitics() { return m_analitics; }
    // The summary lines (also sent to the log window).
    QStringList printAnalitics();
    // "1 hour 2 min 5 sec" / "1 min 5 sec".
    static QString durationText(qint64 seconds);

    // The status bits that the stages' ends add to a step: tar's 1 is a warning, and so is its 2 when
    // every diagnostic of the step was one counted as a warning; any other failure is an error.
    // tarEndsFirst: tar stops reading once it has every member asked for; the stages that feed it
    // then find their output closed, and once tar succeeded their failure is that and no error.
    quint8 statusFromStages(const QList<ITaskWrapperARCH::StageEnd>& stages, bool tarEndsFirst = false) const;
    // The status of the running step (a scratch byte without one).
    quint8& firstStepStatus();
    // tar diagnostics of the current step that are errors.
    int tarFatalLines() const { return m_tarFatalLines; }
    quint64 warningCount() const { return m_analitics.warningCount; }

private:
    bool stepHasPassword(const CBackupTaskDesc& step) const;
    void endStep(quint8 extraStatus, const QList<ITaskWrapperARCH::StageEnd>& stages, bool stopped);
    QString archiveNameOfFirstStep() const;
    void removePartialOutput(const CBackupTaskDesc& step);
    void storeIndicatorPosition(double position, bool showNow);
    // The selected runner's state change (2) and the progress, to the main window.
    void tellSelectedChangeAndProgress();
    void stopStepOnMainThread();
    void addWarning(qint64 delta);
    bool isToolDiagnostic(const QString& line) const;
    bool parseDiagnostic(const char* line);
    void parseListing(const char* line);
    // Whether the running step is one whose hard links asked for are brought back after it.
    bool collectsHardLinks() const;
    void noteListedLink(const char* line);
    // At the end of a restore step: the pass that brings back the links asked for whose content
    // the step could not extract, or none. tar's messages on links it does not bring back are
    // errors of the step.
    std::optional<CBackupTaskDesc> hardLinkPass(const CBackupTaskDesc& step, bool stopped);

    CBackup* m_backup = nullptr;
    QPointer<ITaskWrapperARCH> m_tarTask;
    std::deque<CBackupTaskDesc> cmdVector;
    QStringList _restoreNoMountableArchiveURLs;
    bool m_restoreNoMountableListMade = false;
    quint64 m_processStatus = 0;
    bool m_selected = false;
    bool m_inProcess = false;
    double m_indicatorPosition = 0;
    int m_buttonState = 0;
    int m_lastStateChange = 0;
    int m_currentOperation = 0;
    long m_splitedArcIndex = 0;
    long m_splitedArcCount = 0;
    QString m_currentPassword;
    bool m_backupPasswordCancelled = false;
    quint8 m_warnErrorsBeforeStartUtils = 0;
    IBackupAnalitics m_analitics;
    QString _processingCodeString;
    QByteArray _textInfo;
    double m_processedUnits = 0;
    double m_fullNumberOfUnits = 0;
    quint8 m_noStepStatus = 0;
    qint64 m_nextStepExpectedMembers = -1;
    qint64 m_extractedMembers = 0;
    std::shared_ptr<const QList<hardlinkrestore::RequestGroup>> m_nextStepRequest;
    // The running restore step's links asked for, and tar's messages that it could not make them.
    QList<hardlinkrestore::LinkPair> m_listedLinks;
    QList<std::pair<QString, QByteArray>> m_heldLinkMessages;
    // Members a restore step asked for that its archive does not hold.
    qint64 m_membersNotFound = 0;

    // Diagnostics of tar in the current step that make its exit status 2 an error.
    int m_tarFatalLines = 0;
    QStringList m_unreadablePaths;
    StepEnd m_lastStepEnd;
    int m_stepEndCount = 0;

    // One splitter for tar's listing, one for the tools' diagnostics: a line cut between two chunks
    // of one stream is never joined with a line of the other.
    IUTF8Tool _outUtf8Tool;
    char _outWorkBuffer[10002] = {};
    char _outSrcBuffer[20002] = {};
    IUTF8Tool _errUtf8Tool;
    char _errWorkBuffer[10002] = {};
    char _errSrcBuffer[20002] = {};
};
