#pragma once
// One run of the outside run tool "zi_duvi" for a synchronisation or clone project: it writes the
// JSON program (QVProcProgram), starts the tool (as administrator for clones and for synchronisations
// that use administrator rights), reads its tagged output lines and turns them into project messages,
// progress, marks on the project's process card and calls to its controller, and stops the tool on
// request.
//
// The tool's output is read on the main thread as it arrives, so the card and the project change
// only there. The tool's process id is taken from its first line only, and a stop signals the tool's
// process group through our own handle on it, never a pid read from the output. The end of the run
// comes once the output is read to its end and every line of it was handled.
//
// Main thread only.
#include "IQVProcStarter.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class IProcController;
class IProcessCard;
class ISynchron;

namespace platform {
class Process;
class ProcessWatcher;
} // namespace platform

class IQVProc : public QObject, public IQVProcRun {
    Q_OBJECT
public:
    // Creates the runner and starts it; none when either is missing or the start failed (the card
    // says why).
    static std::unique_ptr<IQVProc> startProjectWithController(ISynchron* project, IProcController* controller);

    IQVProc(ISynchron* project, IProcController* controller, QObject* parent = nullptr);
    ~IQVProc() override;

    // Starts the run of the project's kind; NO when no tool started.
    bool start();
    bool startClone(ISynchron* project);
    bool startSync(ISynchron* project);

    // Handles one output line; NO for a line that ends the run or is ignored.
    bool processLine(const QByteArray& line);

    // The user's stop: the card says so, "Terminating..." is shown and the tool's work ends.
    bool terminateByUser() override;
    // Ends the tool's work: its process group is signalled through our handle. NO when nothing runs
    // or the tool never said its pid.
    bool terminate() override;

    // The bundle's "zi_duvi"; empty when it is not executable. Tests may set another.
    QString qvProcPath() const;
    void setQVProcPath(const QString& path) { m_toolPath = path; }
    // The template text for the program name (the bundle's "TemplateProc.plist").
    QString programTemplateForKey(const QString& name) const;

    IProcessCard* card() const;
    ISynchron* project() const { return _project; }
    qint64 processID() const { return _processID; }
    QString programFilePath() const { return m_programFile; }
    // The tool was started and its output has not ended.
    bool isRunning() const { return m_sharedProcess && !m_ended; }

    // Work information of an analysis run goes here (the analysis controller); none: not used.
    void setWorkInfoHandler(std::function<void(const QString&)> handler) { m_workInfo = std::move(handler); }
    // The tool's error lines ("er::") go here too (an analysis tells the first in its window).
    void setErrorLineHandler(std::function<void(const QString&)> handler) { m_errorLine = std::move(handler); }
    // The destination device reported by the tool ("id::"), handed to the project at the end.
    QString newDestDevice() const { return m_newDestDevice; }

signals:
    // The output has ended and the controller was told.
    void finished();

private:
    bool runProc(const QString& toolPath, const QString& programFile, const QStringList& startParams, bool withRoot);
    bool makeProgramFile(ISynchron* project);
    void readChunk(const QByteArray& chunk);
    void outputEnded();
    void send(const QByteArray& text, qint64 options);
    void sendText(const QString& text, qint64 options);

    ISynchron* _project = nullptr;
    qint64 _processID = 0;
    IProcController* _controller = nullptr;
    QString m_toolPath;
    QString m_programFile;
    QStringList m_startParams;
    QString m_newDestDevice;
    QString m_programName;
    std::shared_ptr<platform::Process> m_sharedProcess;
    platform::ProcessWatcher* m_watcher = nullptr;
    QByteArray m_pending;
    bool m_firstLine = true;
    bool m_ended = false;
    // Output lines are being handled; an end that comes meanwhile waits for them (m_endPending).
    bool m_handlingOutput = false;
    bool m_endPending = false;
    std::function<void(const QString&)> m_workInfo;
    std::function<void(const QString&)> m_errorLine;
};

// The starter the run controller is given in the product: each run is an IQVProc.
class QVProcStarter : public IQVProcStarter {
public:
    std::unique_ptr<IQVProcRun> startProjectWithController(ISynchron* project,
                                                           ISynchronProcController* controller) override;
};
