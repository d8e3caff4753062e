#pragma once
// Runs one step of an archive run: its stages as processes joined by pipes, all in one process
// group, no shell. Every stage writes its error output (the last one its standard output too) into
// a pipe of its own, which a reader thread takes in 5000-byte reads and cuts into whole lines, so
// that tools writing a message in pieces never cut into each other's lines. tar lists its members
// (-vv) into a FIFO of its own in our private temporary folder (--index-file, a path, so that it
// passes sudo too): its listing and the tools' diagnostics reach the controller as two streams, and
// no file's name is ever read as a message. The lines are handed to the controller's parser on the
// thread the wrapper lives in (the main thread), so parsing never races the interface. The step's end is reported there exactly once: when every stage has ended
// and all their output has been read, or at the first stop. Each stage's exit status is kept for
// the controller.
//
// The password of an encrypted step reaches openssl alone, over a pipe that becomes its descriptor
// 3; no other stage inherits it and it never stands in an argument, the environment or a log.
// With administrator rights the tar stage runs as root (directly when we are root, else through the
// authoriser's sudo path); the other stages never need them.
//
// A restore that begins with the cat tool talks to it over two pipes of its own, handed down as its
// descriptors 3 (its texts to us) and 4 (our answers), each text ended by a NUL: nothing that tar or
// a file's name prints can pass for a request, and any path can be answered exactly. The tool's
// texts reach the controller through catToolMessage on this object's thread.
//
// A block of lines longer than a chunk goes in consecutive chunks: one that ends inside a line or a
// character is joined with the next by the controller's line splitter, never dropped.
#include "CBArchiveTools.h"
#include "ITaskWrapperController.h"

#include "platform/ProcessResult.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>
#include <vector>

class IProject;
class IProcessCard;
class ITaskWrapperARCH;

namespace platform {
class Process;
class ProcessWatcher;
struct ProcessRequest;
}

class ITaskWrapperARCH : public QObject {
    Q_OBJECT
public:
    // How one stage ended.
    struct StageEnd {
        QString program;
        bool isTar = false;
        platform::ProcessResult result;
    };

    ITaskWrapperARCH(ITaskWrapperController* controller, const QStringList& arguments, qint64 taskToolCode,
                     const QStringList& arguments2, qint64 taskToolCode2, const QStringList& arguments3,
                     qint64 taskToolCode3, qint64 taskToolCodeAll, qint64 mainTaskIndex, qint64 generalTaskCode,
                     QObject* parent = nullptr);
    // Stops what still runs (and waits for it).
    ~ITaskWrapperARCH() override;

    void setProject(IProject* project) { _project = project; }
    IProcessCard* card() const;
    // The password that the openssl stage reads; wiped once the stages have started.
    void setArchivePassword(const QByteArray& password);

    bool startMultiArchive(IProject* project) { return start(project, false, false); }
    bool startMultiRestore(IProject* project) { return start(project, true, false); }
    bool startAdminMultiArchive(IProject* project) { return start(project, false, true); }
    bool startAdminMultiRestore(IProject* project) { return start(project, true, true); }

    // Ends every stage (TERM to the group, then KILL after a grace time) and waits for them; true when
    // nothing of the step runs any more.
    bool killChildTar();
    // killChildTar, then the end of the step is reported (unless it was already).
    bool terminateProcess();
    // The same, marking the step as stopped.
    bool stopProcess();
    // One answer to the cat tool of a restore (a path, or "-" when no volume is left); false when
    // there is no cat tool or it is gone.
    bool answerCatTool(const QString& line);
    // The controller hears nothing more from this step.
    void clearNotifications() { m_controller = nullptr; }

    bool isStopped() const { return m_taskStoped; }
    bool isEndReported() const { return m_endReported; }
    // The processes that really ran (after expansion), as a log line "a | b | c".
    QString commandLineForLog() const;
    const QList<CBArchiveTools::Stage>& stages() const { return m_stages; }
    // How each stage ended (filled in as they end).
    const QList<StageEnd>& stageEnds() const { return m_stageEnds; }
    // Pids of the stages and their group (0 before the start).
    QList<pid_t> stagePids() const;
    pid_t processGroup() const { return m_processGroup; }
    // The reason the last start failed.
    QString startError() const { return m_startError; }
    // Grace time between TERM and KILL on a stop.
    void setStopGraceMs(int ms) { m_stopGraceMs = ms; }
    // tar stops reading once it has every member asked for: what the stages that feed it say is held
    // until the end, and dropped when tar succeeded (they only found their output closed).
    void setTarEndsFirst(bool ends) { m_tarEndsFirst = ends; }

signals:
    // One text of the cat tool (without its NUL).
    void catToolMessage(const QByteArray& text);

private:
    bool start(IProject* project, bool restore, bool admin);
    void handleCatToolBytes(const QByteArray& bytes);
    bool startStages(bool admin);
    void handleChunk(const QByteArray& chunk, bool diagnostic, size_t source);
    void readOutput(std::vector<int> outputFds, size_t listingIndex, int quitFd, int catFd);
    // The reader's side: queues bytes, and asks this object's thread to take them once a chunk is
    // full or its first bytes have waited kHandAfterMs, so that a tool writing a line at a time costs
    // one event per chunk, not per line. The cat tool's texts and the end are asked for at once.
    enum class FromReaderKind { Output, CatTool, End };
    void queueFromReader(FromReaderKind kind, QByteArray&& bytes = {}, bool diagnostic = false, size_t source = 0);
    // Asks for the take when bytes have waited long enough; how long the reader may wait for more
    // output before it must ask (-1: nothing waits).
    int handIfDue();
    void postTakeLocked();
    void takeFromReader();
    // The FIFO that tar lists into, its read end among the output descriptors; false on failure.
    bool openListing();
    void closeListing();
    // A tar stage run as root through sudo: the rooted helper takes over our descriptors of its
    // listing and its lists, which tar then names by number; false on failure.
    bool handOverToRootedTar(platform::ProcessRequest& request);
    void closeHandedFds();
    void outputEnded();
    void closeOutputFds();
    void stageEnded(int index);
    void reportEndOnce();
    void stopReader();
    bool signalGroup(int signalNumber);

    ITaskWrapperController* m_controller = nullptr;
    QStringList m_arguments[3];
    qint64 m_taskToolCode[3] = {0, 0, 0};
    qint64 m_taskToolCodeAll = 6;
    qint64 m_mainTaskIndex = 0;
    qint64 m_generalTaskCode = 0;
    bool m_taskStoped = false;
    bool m_stopProcessFlag = false;
    // The start tries the archive's key derivations in a wait that lets events in.
    bool m_probingEncryption = false;
    // The start waits for the administrator's rights: a stop then only marks the step stopped, and
    // the start ends it, once.
    bool m_awaitingRights = false;
    bool m_admin = false;
    IProject* _project = nullptr;
    QByteArray m_password;

    QList<CBArchiveTools::Stage> m_stages;
    std::vector<std::unique_ptr<platform::Process>> m_processes;
    std::vector<platform::ProcessWatcher*> m_watchers;
    QList<StageEnd> m_stageEnds;
    pid_t m_processGroup = 0;
    int m_stagesRunning = 0;
    bool m_outputEnded = false;
    bool m_endReported = false;
    QString m_startError;
    int m_stopGraceMs = 3000;

    std::vector<int> m_stageOutputFds; // our ends of the stages' output pipes (and of tar's listing)
    size_t m_listingIndex = size_t(-1); // tar's listing among them
    QString m_listingFolder;            // the private folder of the listing FIFO
    QString m_listingPath;
    int m_listingWriteFd = -1;          // held until tar has ended, so that its end is the listing's end
    int m_tarStage = -1;
    std::vector<int> m_handedFds; // the lists handed to a rooted tar, held until the step ends
    bool m_tarEndsFirst = false;
    QList<QByteArray> m_heldFeederOutput;
    int m_catInputFd = -1;   // our end of the answers to the cat tool
    int m_catRequestFd = -1; // our end of the cat tool's texts
    QByteArray m_catPending; // a text of the cat tool not yet ended
    int m_quitFds[2] = {-1, -1};
    std::thread m_reader;
    struct FromReader {
        FromReaderKind kind = FromReaderKind::Output;
        QByteArray bytes;
        bool diagnostic = false;
        size_t source = 0;
    };
    std::mutex m_fromReaderMutex;
    std::deque<FromReader> m_fromReader; // in the reader's order
    bool m_takePosted = false;
    // When the oldest bytes not yet asked for came; unset when none wait.
    std::optional<std::chrono::steady_clock::time_point> m_waitingSince;
};
