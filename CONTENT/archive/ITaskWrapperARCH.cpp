#include "ITaskWrapperARCH.h"

#include "CBArchiveFileName.h"
#include "CBFileNameCodec.h"
#include "CBackupContainer.h"
#include "IDiskImageToolRunner.h"
#include "IProcController.h"
#include "IProcessCard.h"
#include "IProject.h"
#include "MessageOptions.h"
#include "ProcessCardFlag.h"
#include "QVAdminRights.h"

#include "platform/Process.h"
#include "platform/PrivateTemp.h"
#include "platform/ProcessWatcher.h"
#include "platform/SecretWipe.h"
#include "platform/Sudo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kReadChunk = 5000;
// The most the controller takes in one chunk is 20000 bytes.
constexpr qsizetype kHandChunk = 16000;
// Chunks handled in one pass of the event loop.
constexpr size_t kTakenAtOnce = 32;
// The longest output waits in the reader for more before it is handed on (what the window shows lags
// no more than this).
constexpr int kHandAfterMs = 20;
// A line longer than this keeps only its head (the parser keeps less still).
constexpr qsizetype kLineLimit = 16384;

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// tar's messages go to its error output, which is unbuffered: a line may go out in several writes,
// each one waking our reader. Through coreutils' stdbuf that output is line-buffered (one write a
// line). A fixed TZ, the zone the system uses anyway, spares tar a look at the zone
// file for every date it lists. A tar that cannot be run is left as it is, so that its start fails
// with our own message.
void withLineBufferedListing(platform::ProcessRequest& request)
{
    const QString stdbuf = CBackupContainer::stdbufPath();
    if (QFileInfo(stdbuf).isExecutable() && QFileInfo(request.program).isExecutable()) {
        request.arguments.prepend(request.program);
        request.arguments.prepend(QStringLiteral("-eL"));
        request.program = stdbuf;
    }
    if (!qEnvironmentVariableIsSet("TZ"))
        request.setEnv(QStringLiteral("TZ"), QStringLiteral(":/etc/localtime"));
}

// Tries the key derivations of an encrypted archive on a thread of its own while the window's
// events come in: openssl reads the archive's head, which may sit on a slow share. False when the
// wait ended before the trial did (the program going down).
bool probeKeyDerivationLettingEventsIn(const QStringList& arguments, const QString& input, const QByteArray& password,
                                       std::optional<CBKeyDerivation>* kdf)
{
    // The trial owns what it uses: a wait ended early leaves it to its thread.
    struct Probe {
        QStringList arguments;
        QString input;
        QByteArray password;
        std::optional<CBKeyDerivation> kdf;
    };
    const auto probe = std::make_shared<Probe>();
    probe->arguments = arguments;
    probe->input = input;
    probe->password = platform::unsharedCopy(password);
    const bool ended = IDiskImageToolRunner::runLettingEventsIn(
        QStringLiteral("Reading the encryption of \"%1\"...").arg(QFileInfo(input).fileName()), [probe] {
            probe->kdf = CBArchiveTools::probeKeyDerivation(probe->arguments, probe->input, probe->password);
            platform::wipeSecret(probe->password);
        });
    if (ended)
        *kdf = probe->kdf;
    return ended;
}

// The file a decrypting stage reads first: its "-in" file, or the first volume that the cat tool
// before it hands out.
QString probeInputFor(const QList<CBArchiveTools::Stage>& stages, int index)
{
    const QStringList& arguments = stages.at(index).arguments;
    const qsizetype in = arguments.indexOf(QStringLiteral("-in"));
    if (in >= 0 && in + 1 < arguments.size())
        return arguments.at(in + 1);
    if (index > 0) {
        const QStringList& previous = stages.at(index - 1).arguments;
        if (!previous.isEmpty() && CBackupContainer::getTaskToolFromPath(previous.first()) == ttcCatTool
            && previous.size() > 1) {
            const QString name = previous.at(1);
            if (isArchiveFileSplited(name))
                return withoutLastExtension(name) + QLatin1Char('.')
                    + CBackupContainer::getMultivolumeArchiveExtensionByNumber(0, 3);
            return name;
        }
    }
    return {};
}

// The output of one stage, handed on in whole lines: a stage that writes a line in pieces never
// has another stage's bytes put into it, as each stage writes into a pipe of its own.
class StageLines {
public:
    // The lines that are complete now, with their breaks.
    QByteArray add(const char* data, qsizetype size)
    {
        const char* last = static_cast<const char*>(::memrchr(data, '\n', size_t(size)));
        if (!last) {
            keep(data, size);
            return {};
        }
        const char* from = data;
        if (m_dropping)
            from = static_cast<const char*>(std::memchr(data, '\n', size_t(size)));
        QByteArray block = std::move(m_pending);
        block.append(from, qsizetype(last - from) + 1);
        m_pending = QByteArray();
        m_dropping = false;
        keep(last + 1, size - qsizetype(last + 1 - data));
        return block;
    }

    // What is left at the end of the output, as a line.
    QByteArray rest()
    {
        QByteArray line = std::move(m_pending);
        m_pending = QByteArray();
        m_dropping = false;
        if (!line.isEmpty())
            line += '\n';
        return line;
    }

private:
    void keep(const char* data, qsizetype size)
    {
        if (m_dropping)
            return;
        const qsizetype room = kLineLimit - m_pending.size();
        m_dropping = size > room;
        m_pending.append(data, std::min(size, room));
    }

    QByteArray m_pending;
    bool m_dropping = false; // the rest of the current line is left out
};

bool hasKeyDerivation(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("-pbkdf2")) || arguments.contains(QStringLiteral("-md"));
}

} // namespace

ITaskWrapperARCH::ITaskWrapperARCH(ITaskWrapperController* controller, const QStringList& arguments,
                                   qint64 taskToolCode, const QStringList& arguments2, qint64 taskToolCode2,
                                   const QStringList& arguments3, qint64 taskToolCode3, qint64 taskToolCodeAll,
                                   qint64 mainTaskIndex, qint64 generalTaskCode, QObject* parent)
    : QObject(parent), m_controller(controller), m_taskToolCodeAll(taskToolCodeAll), m_mainTaskIndex(mainTaskIndex),
      m_generalTaskCode(generalTaskCode)
{
    m_arguments[0] = arguments;
    m_arguments[1] = arguments2;
    m_arguments[2] = arguments3;
    m_taskToolCode[0] = taskToolCode;
    m_taskToolCode[1] = taskToolCode2;
    m_taskToolCode[2] = taskToolCode3;
}

ITaskWrapperARCH::~ITaskWrapperARCH()
{
    m_controller = nullptr;
    killChildTar();
    stopReader();
    closeOutputFds();
    closeListing();
    closeHandedFds();
    closeFd(m_catInputFd);
    closeFd(m_catRequestFd);
    for (platform::ProcessWatcher* watcher : m_watchers)
        delete watcher;
    m_watchers.clear();
    m_processes.clear();
    platform::wipeSecret(m_password);
}

IProcessCard* ITaskWrapperARCH::card() const { return _project ? _project->card() : nullptr; }

void ITaskWrapperARCH::setArchivePassword(const QByteArray& password)
{
    platform::wipeSecret(m_password);
    m_password = QByteArray(password.constData(), password.size());
}

QString ITaskWrapperARCH::commandLineForLog() const
{
    QStringList parts;
    for (const CBArchiveTools::Stage& stage : m_stages) {
        QString part = platform::ProcessRequest(stage.arguments.value(0), stage.arguments.mid(1)).commandLineForLog();
        if (!stage.outputFile.isEmpty())
            part += QStringLiteral(" > ") + stage.outputFile;
        parts << part;
    }
    return parts.join(QStringLiteral(" | "));
}

QList<pid_t> ITaskWrapperARCH::stagePids() const
{
    QList<pid_t> pids;
    for (const auto& process : m_processes)
        pids << process->pid();
    return pids;
}

bool ITaskWrapperARCH::start(IProject* project, bool restore, bool admin)
{
    _project = project;
    if (IProcessCard* c = card()) {
        c->set(errorClear);
        c->set(reasonClear);
        c->set(phaseWorking);
        c->set(stateRunning);
    }
    (void)restore; // both directions hand bytes to the parser alike
    m_admin = admin;
    m_startError.clear();

    QList<QStringList> stages;
    for (const QStringList& arguments : m_arguments) {
        if (!arguments.isEmpty())
            stages << arguments;
    }
    if (m_arguments[0].isEmpty() || stages.isEmpty()) {
        m_startError = QStringLiteral("no first stage");
        if (IProcessCard* c = card())
            c->add(stateFinished);
        return false;
    }
    m_stages = CBArchiveTools::expandStages(stages, !m_password.isEmpty());
    // tar as root would create its archive by a path, following whatever link stands there: the
    // archive is the stage's output, opened by us, never through a link.
    if (admin && !m_stages.isEmpty() && m_stages.last().isTar)
        CBArchiveTools::archiveToStageOutput(m_stages.last());

    // Reading an encrypted archive: the derivation that decrypts it, tried with the window and a
    // quit going on.
    for (int i = 0; i < m_stages.size(); ++i) {
        CBArchiveTools::Stage& stage = m_stages[i];
        if (!stage.password || !CBArchiveTools::isDecryptingStage(stage.arguments) || hasKeyDerivation(stage.arguments))
            continue;
        const QString input = probeInputFor(m_stages, i);
        std::optional<CBKeyDerivation> kdf;
        bool trialEnded = true;
        if (!input.isEmpty()) {
            m_probingEncryption = true;
            trialEnded = probeKeyDerivationLettingEventsIn(stage.arguments, input, m_password, &kdf);
            m_probingEncryption = false;
        }
        // Stopped meanwhile (a quit): nothing starts, and the step ends as the user's choice.
        if (m_stopProcessFlag || !trialEnded) {
            if (IProcessCard* c = card()) {
                c->set(reasonTerminatedByUser);
                c->add(stateFinished);
            }
            platform::wipeSecret(m_password);
            return false;
        }
        // None fits (a wrong password): the slow derivation, and openssl reports the bad decrypt.
        stage.arguments << CBArchiveTools::keyDerivationArguments(kdf.value_or(CBKeyDerivation::Pbkdf2));
    }

    if (admin) {
        QVAdminRights& rights = QVAdminRights::shared();
        m_awaitingRights = true;
        const bool authorized = rights.authorize();
        m_awaitingRights = false;
        // Stopped meanwhile (a quit closed the rights window): nothing starts.
        if (!authorized || m_stopProcessFlag) {
            rights.release();
            if (_project && !authorized)
                _project->processMessageOptionsSender(QStringLiteral("Authorization could not be created."),
                                                      kOptBytesRunLogWindowNow, _project);
            if (IProcessCard* c = card()) {
                c->set(errorAuthorization);
                c->set(reasonTerminatedByUser);
                c->add(stateFinished);
            }
            platform::wipeSecret(m_password);
            return false;
        }
    }
    const bool started = startStages(admin);
    if (admin)
        QVAdminRights::shared().release();
    platform::wipeSecret(m_password);
    if (!started) {
        if (IProcessCard* c = card()) {
            if (admin)
                c->add(errorToolStart);
            c->add(stateFinished);
        }
        return false;
    }

    // The reader: every stage's output cut into whole lines, handed to this object's thread.
    if (::pipe2(m_quitFds, O_CLOEXEC) != 0) {
        m_quitFds[0] = m_quitFds[1] = -1;
    }
    m_reader = std::thread([this, outputFds = m_stageOutputFds, listingIndex = m_listingIndex, quitFd = m_quitFds[0],
                            catFd = m_catRequestFd] { readOutput(outputFds, listingIndex, quitFd, catFd); });
    return true;
}

void ITaskWrapperARCH::readOutput(std::vector<int> outputFds, size_t listingIndex, int quitFd, int catFd)
{
    char buffer[kReadChunk];
    std::vector<StageLines> lines(outputFds.size());
    size_t open = outputFds.size();
    bool catOpen = catFd >= 0;
    std::vector<pollfd> fds;
    const auto hand = [this](QByteArray&& block, bool diagnostic, size_t source) {
        if (!block.isEmpty())
            queueFromReader(FromReaderKind::Output, std::move(block), diagnostic, source);
    };
    while (open > 0) {
        fds.clear();
        for (int fd : outputFds)
            fds.push_back({fd, POLLIN, 0});
        fds.push_back({quitFd, POLLIN, 0});
        fds.push_back({catOpen ? catFd : -1, POLLIN, 0});
        const int ready = ::poll(fds.data(), nfds_t(fds.size()), handIfDue());
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        if (ready < 0 || (quitFd >= 0 && fds[outputFds.size()].revents != 0))
            return;
        if (catOpen && fds.back().revents != 0) {
            const ssize_t n = ::read(catFd, buffer, sizeof buffer);
            if (n > 0) {
                queueFromReader(FromReaderKind::CatTool, QByteArray(buffer, qsizetype(n)));
            } else if (!(n < 0 && (errno == EINTR || errno == EAGAIN))) {
                catOpen = false;
            }
        }
        for (size_t i = 0; i < outputFds.size(); ++i) {
            if (outputFds[i] < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(outputFds[i], buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n > 0) {
                hand(lines[i].add(buffer, qsizetype(n)), i != listingIndex, i);
                continue;
            }
            // A last line without its line break is still a line.
            hand(lines[i].rest(), i != listingIndex, i);
            outputFds[i] = -1;
            --open;
        }
    }
    queueFromReader(FromReaderKind::End);
}

void ITaskWrapperARCH::queueFromReader(FromReaderKind kind, QByteArray&& bytes, bool diagnostic, size_t source)
{
    const std::lock_guard<std::mutex> lock(m_fromReaderMutex);
    if (kind != FromReaderKind::Output)
        m_fromReader.push_back({kind, std::move(bytes), diagnostic, source});
    // Consecutive chunks of one stream: the controller's splitter of the stream joins a line cut
    // between them. A chunk is filled up to what the controller takes at once.
    for (qsizetype at = 0; kind == FromReaderKind::Output && at < bytes.size();) {
        FromReader* last = m_fromReader.empty() ? nullptr : &m_fromReader.back();
        const bool joins = last && last->kind == kind && last->diagnostic == diagnostic
            && last->source == source && last->bytes.size() < kHandChunk;
        const qsizetype room = joins ? kHandChunk - last->bytes.size() : kHandChunk;
        const qsizetype take = std::min(room, bytes.size() - at);
        if (joins) {
            last->bytes.append(bytes.constData() + at, take);
        } else if (at == 0 && take == bytes.size()) {
            m_fromReader.push_back({kind, std::move(bytes), diagnostic, source});
            break;
        } else {
            m_fromReader.push_back({kind, bytes.mid(at, take), diagnostic, source});
        }
        at += take;
    }
    // Output waits for more until a chunk is full or its first bytes are kHandAfterMs old.
    const bool full = !m_fromReader.empty() && (m_fromReader.size() > 1 || m_fromReader.back().bytes.size() >= kHandChunk);
    if (kind != FromReaderKind::Output || full)
        postTakeLocked();
    else if (!m_takePosted && !m_waitingSince && !m_fromReader.empty())
        m_waitingSince = std::chrono::steady_clock::now();
}

int ITaskWrapperARCH::handIfDue()
{
    const std::lock_guard<std::mutex> lock(m_fromReaderMutex);
    if (!m_waitingSince)
        return -1;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *m_waitingSince);
    if (waited.count() < kHandAfterMs)
        return int(kHandAfterMs - waited.count());
    postTakeLocked();
    return -1;
}

void ITaskWrapperARCH::postTakeLocked()
{
    m_waitingSince.reset();
    if (m_takePosted || m_fromReader.empty())
        return;
    m_takePosted = true;
    QMetaObject::invokeMethod(this, [this] { takeFromReader(); }, Qt::QueuedConnection);
}

void ITaskWrapperARCH::takeFromReader()
{
    // A bounded share a pass, so that the window draws between shares of a long backlog.
    std::vector<FromReader> taken;
    {
        const std::lock_guard<std::mutex> lock(m_fromReaderMutex);
        while (!m_fromReader.empty() && taken.size() < kTakenAtOnce) {
            taken.push_back(std::move(m_fromReader.front()));
            m_fromReader.pop_front();
        }
        m_takePosted = !m_fromReader.empty();
        if (m_takePosted)
            QMetaObject::invokeMethod(this, [this] { takeFromReader(); }, Qt::QueuedConnection);
    }
    const QPointer<ITaskWrapperARCH> self(this);
    for (const FromReader& from : taken) {
        switch (from.kind) {
        case FromReaderKind::Output:
            handleChunk(from.bytes, from.diagnostic, from.source);
            break;
        case FromReaderKind::CatTool:
            handleCatToolBytes(from.bytes);
            break;
        case FromReaderKind::End:
            outputEnded();
            break;
        }
        if (!self)
            return;
    }
}

bool ITaskWrapperARCH::startStages(bool admin)
{
    int previousRead = -1;
    bool ok = true;

    for (int i = 0; i < m_stages.size() && ok; ++i) {
        const CBArchiveTools::Stage& stage = m_stages.at(i);
        const bool last = i == m_stages.size() - 1;
        // The stage's own output pipe: its error output, and the standard output of the last one.
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) {
            m_startError = QString::fromLocal8Bit(std::strerror(errno));
            ok = false;
            break;
        }
        m_stageOutputFds.push_back(output[0]);
        int outputWrite = output[1];
        platform::ProcessRequest request(stage.arguments.value(0), stage.arguments.mid(1));
        request.outputMode = platform::ProcessRequest::OutputMode::Separate;
        request.standardErrorFd = outputWrite;
        request.standardInputFd = previousRead;
        const bool catTool = i == 0 && CBackupContainer::getTaskToolFromPath(stage.arguments.value(0)) == ttcCatTool;
        if (i == 0)
            request.newProcessGroup = true;
        else
            request.joinProcessGroup = m_processGroup;

        int nextRead = -1, nextWrite = -1, fileFd = -1, passwordRead = -1;
        QString rootCreates; // the archive that the rooted helper creates for tar
        if (!last) {
            int pipeFds[2];
            if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
                m_startError = QString::fromLocal8Bit(std::strerror(errno));
                ok = false;
                closeFd(outputWrite);
                break;
            }
            nextRead = pipeFds[0];
            nextWrite = pipeFds[1];
            // The archive's bytes: with room for a megabyte each stage keeps working while the next
            // one is busy (openssl deriving its key, pigz between blocks) instead of stalling.
            platform::widenPipe(nextWrite);
            request.standardOutputFd = nextWrite;
        } else if (!stage.outputFile.isEmpty()) {
            fileFd = ::open(QFile::encodeName(stage.outputFile).constData(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
            // A folder only root may write into: the rooted helper creates the archive there, as a
            // new file reached from "/" without following any link (a link on the way fails it).
            if (fileFd < 0 && (errno == EACCES || errno == EPERM) && admin && stage.isTar && ::geteuid() != 0) {
                rootCreates = QDir::cleanPath(QFileInfo(stage.outputFile).absoluteFilePath());
                request.standardOutputFd = outputWrite;
            }
            if (fileFd < 0 && rootCreates.isEmpty()) {
                m_startError = QStringLiteral("%1: %2").arg(stage.outputFile, QString::fromLocal8Bit(std::strerror(errno)));
                ok = false;
                closeFd(outputWrite);
                break;
            }
            if (fileFd >= 0)
                request.standardOutputFd = fileFd;
        } else {
            request.standardOutputFd = outputWrite;
        }

        if (stage.password) {
            int pipeFds[2];
            if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
                m_startError = QString::fromLocal8Bit(std::strerror(errno));
                ok = false;
            } else {
                // The pipe holds far more than one line: this never blocks.
                QByteArray line = m_password + '\n';
                const bool written = ::write(pipeFds[1], line.constData(), size_t(line.size())) == line.size();
                platform::wipeSecret(line);
                ::close(pipeFds[1]);
                passwordRead = pipeFds[0];
                request.inheritedFds = {passwordRead};
                if (!written) {
                    m_startError = QStringLiteral("the password could not be handed over");
                    ok = false;
                }
            }
        }

        int catRequestWrite = -1, catAnswerRead = -1;
        if (ok && catTool) {
            int requestPipe[2], answerPipe[2];
            if (::pipe2(requestPipe, O_CLOEXEC) != 0) {
                m_startError = QString::fromLocal8Bit(std::strerror(errno));
                ok = false;
            } else if (::pipe2(answerPipe, O_CLOEXEC) != 0) {
                m_startError = QString::fromLocal8Bit(std::strerror(errno));
                ::close(requestPipe[0]);
                ::close(requestPipe[1]);
                ok = false;
            } else {
                m_catRequestFd = requestPipe[0];
                catRequestWrite = requestPipe[1];
                catAnswerRead = answerPipe[0];
                m_catInputFd = answerPipe[1];
                // The tool's descriptors 3 and 4.
                request.inheritedFds = {catRequestWrite, catAnswerRead};
            }
        }

        if (ok && stage.isTar && m_tarStage < 0) {
            // The listing into its FIFO; the option goes first, before the option group whose "f"
            // takes the next argument.
            m_tarStage = i;
            if (openListing())
                request.arguments.prepend(QStringLiteral("--index-file=") + m_listingPath);
            else
                ok = false;
        }
        // Root never opens a path of ours: through sudo, tar gets our open listing and lists.
        const bool handOver = ok && admin && stage.isTar && ::geteuid() != 0;
        if (handOver && !handOverToRootedTar(request))
            ok = false;
        if (stage.isTar)
            withLineBufferedListing(request);
        if (ok && handOver) {
            const QString program = platform::Sudo::resolveProgram(request);
            if (program.isEmpty()) {
                m_startError = QStringLiteral("%1 is not found").arg(request.program);
                ok = false;
            } else {
                QStringList helper{QStringLiteral("pass"), QString::number(::getpid())};
                if (!rootCreates.isEmpty())
                    helper << QStringLiteral("--create") << rootCreates;
                helper << QString::number(m_listingWriteFd);
                for (const int fd : m_handedFds)
                    helper << QString::number(fd);
                helper << QStringLiteral("--") << program;
                request.arguments = helper + request.arguments;
                request.program = IProcController::rootHelperPath();
            }
        }
        if (ok && admin && stage.isTar && !QVAdminRights::shared().applyTo(request)) {
            m_startError = QStringLiteral("the administrator rights could not be applied");
            ok = false;
        }

        if (ok) {
            platform::Process::StartError error;
            std::unique_ptr<platform::Process> process = platform::Process::start(request, &error);
            if (!process) {
                m_startError = error.text;
                ok = false;
            } else {
                if (i == 0)
                    m_processGroup = process->processGroup();
                m_processes.push_back(std::move(process));
            }
        }
        closeFd(previousRead);
        closeFd(nextWrite);
        // From now on only the stage holds the write end: its end of input is the end of its output.
        closeFd(outputWrite);
        closeFd(fileFd);
        closeFd(passwordRead);
        // Only the tool holds its ends: its end closes our side of the channel.
        closeFd(catRequestWrite);
        closeFd(catAnswerRead);
        previousRead = nextRead;
    }
    closeFd(previousRead);

    if (!ok) {
        killChildTar();
        closeOutputFds();
        closeListing();
        closeHandedFds();
        closeFd(m_catInputFd);
        closeFd(m_catRequestFd);
        return false;
    }

    m_stagesRunning = int(m_processes.size());
    for (size_t i = 0; i < m_processes.size(); ++i) {
        StageEnd end;
        end.program = m_stages.at(qsizetype(i)).arguments.value(0);
        end.isTar = m_stages.at(qsizetype(i)).isTar;
        m_stageEnds << end;
        auto* watcher = new platform::ProcessWatcher(m_processes[i].get(), platform::ProcessWatcher::Output::LeaveAlone);
        m_watchers.push_back(watcher);
        const int index = int(i);
        connect(watcher, &platform::ProcessWatcher::finished, this, [this, index] { stageEnded(index); });
    }
    return true;
}

void ITaskWrapperARCH::handleChunk(const QByteArray& chunk, bool diagnostic, size_t source)
{
    const platform::ProcessWatcher::HandingOn handingOn; // no event pass under the tool's output
    if (chunk.isEmpty() || m_endReported)
        return;
    // The output descriptors are the stages' in order, then tar's listing.
    if (m_tarEndsFirst && diagnostic && m_tarStage >= 0 && source < size_t(m_tarStage)) {
        m_heldFeederOutput << chunk;
        return;
    }
    if (IProcessCard* c = card()) {
        if (c->isFlag(stateFinished) || c->isFlag(phaseFinishing))
            return;
    }
    if (m_controller)
        m_controller->appendOutputFromTaskToolStdErrorGeneralTaskCode(chunk, 0, diagnostic, m_generalTaskCode);
}

void ITaskWrapperARCH::handleCatToolBytes(const QByteArray& bytes)
{
    const platform::ProcessWatcher::HandingOn handingOn;
    m_catPending += bytes;
    for (qsizetype end = m_catPending.indexOf('\0'); end >= 0; end = m_catPending.indexOf('\0')) {
        const QByteArray text = m_catPending.left(end);
        m_catPending.remove(0, end + 1);
        if (!m_endReported)
            emit catToolMessage(text);
    }
    // The tool's texts are short; anything longer is not one of them.
    if (m_catPending.size() > 4096)
        m_catPending.clear();
}

void ITaskWrapperARCH::outputEnded()
{
    const platform::ProcessWatcher::HandingOn handingOn;
    m_outputEnded = true;
    closeOutputFds();
    if (m_stagesRunning == 0)
        reportEndOnce();
}

void ITaskWrapperARCH::stageEnded(int index)
{
    if (index < 0 || index >= m_stageEnds.size() || m_stageEnds[index].result.hasEnded())
        return;
    m_stageEnds[index].result = m_watchers[size_t(index)]->result();
    // tar holds no writer of its listing any more: ours goes too, and the listing ends.
    if (index == m_tarStage)
        closeFd(m_listingWriteFd);
    --m_stagesRunning;
    if (m_stagesRunning == 0 && m_outputEnded)
        reportEndOnce();
}

void ITaskWrapperARCH::reportEndOnce()
{
    if (m_endReported)
        return;
    m_endReported = true;
    // The listing's FIFO and its folder go with the step: the descriptors read on stay open.
    closeListing();
    closeHandedFds();
    // Stages stopped and reaped by a stop have not been seen by their watchers yet.
    for (size_t i = 0; i < m_processes.size(); ++i) {
        if (!m_stageEnds[qsizetype(i)].result.hasEnded() && m_processes[i]->isReaped())
            m_stageEnds[qsizetype(i)].result = m_processes[i]->result();
    }
    const bool tarHadAll = m_tarStage >= 0 && m_tarStage < m_stageEnds.size() && m_stageEnds[m_tarStage].result.success();
    for (const QByteArray& chunk : std::exchange(m_heldFeederOutput, {}))
        if (m_controller && !tarHadAll)
            m_controller->appendOutputFromTaskToolStdErrorGeneralTaskCode(chunk, 0, true, m_generalTaskCode);
    if (IProcessCard* c = card())
        c->add(stateFinished);
    // The controller may drop this object once told (deleteLater).
    if (ITaskWrapperController* controller = m_controller)
        controller->processFinished();
}

bool ITaskWrapperARCH::signalGroup(int signalNumber)
{
    bool anyRunning = false;
    for (const auto& process : m_processes)
        anyRunning = anyRunning || !process->isReaped();
    // While a stage is not reaped the group id cannot have been given to anyone else.
    if (!anyRunning || m_processGroup <= 0)
        return false;
    if (::kill(-m_processGroup, signalNumber) == 0)
        return true;
    if (errno == EPERM && m_admin) {
        // A stage run as root through sudo: the kill needs the same rights.
        std::unique_ptr<platform::Process> killer = IProcController::runRootedToolWithArgsArray(
            {QStringLiteral("/bin/kill"), QStringLiteral("-%1").arg(signalNumber), QStringLiteral("--"),
             QStringLiteral("-%1").arg(m_processGroup)},
            false);
        if (killer)
            killer->wait(10000);
        return killer != nullptr;
    }
    return false;
}

bool ITaskWrapperARCH::killChildTar()
{
    if (!signalGroup(SIGTERM))
        return true;
    QElapsedTimer clock;
    clock.start();
    bool allEnded = true;
    for (const auto& process : m_processes) {
        const int left = std::max<int>(0, m_stopGraceMs - int(clock.elapsed()));
        if (!process->wait(left).hasEnded())
            allEnded = false;
    }
    if (!allEnded) {
        signalGroup(SIGKILL);
        for (const auto& process : m_processes) {
            if (!process->wait(10000).hasEnded())
                allEnded = false;
        }
    }
    for (const auto& process : m_processes) {
        if (!process->isReaped())
            return false;
    }
    return true;
}

bool ITaskWrapperARCH::answerCatTool(const QString& line)
{
    if (m_catInputFd < 0)
        return false;
    const QByteArray bytes = fileNameToBytes(line) + '\0';
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_catInputFd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            closeFd(m_catInputFd);
            return false;
        }
        done += n;
    }
    // "-" is the last answer: the tool ends.
    if (line == QLatin1String("-"))
        closeFd(m_catInputFd);
    return true;
}

void ITaskWrapperARCH::closeOutputFds()
{
    for (int& fd : m_stageOutputFds)
        closeFd(fd);
    m_stageOutputFds.clear();
    m_listingIndex = size_t(-1);
}

bool ITaskWrapperARCH::openListing()
{
    m_listingFolder = platform::PrivateTemp::makeFolder(QStringLiteral("listing-"), &m_startError);
    if (m_listingFolder.isEmpty())
        return false;
    m_listingPath = m_listingFolder + QStringLiteral("/listing");
    const QByteArray path = QFile::encodeName(m_listingPath);
    if (::mkfifo(path.constData(), 0600) != 0) {
        m_startError = QStringLiteral("%1: %2").arg(m_listingPath, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Our reader first (a FIFO opens for writing only while it has one), then our own writer: the
    // listing ends only once tar has ended, whether or not it ever opened the FIFO.
    // Both ends are the FIFO made here, never what a link put in its place would name.
    const auto isFifo = [](int fd) {
        struct stat st {};
        return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
    };
    int readFd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    const bool readable = isFifo(readFd);
    if (readable)
        m_listingWriteFd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (!readable || !isFifo(m_listingWriteFd)) {
        const bool opened = readable ? m_listingWriteFd >= 0 : readFd >= 0;
        m_startError = QStringLiteral("%1: %2").arg(m_listingPath,
                                                    opened ? QStringLiteral("not the listing's FIFO")
                                                           : QString::fromLocal8Bit(std::strerror(errno)));
        closeFd(readFd);
        closeFd(m_listingWriteFd);
        return false;
    }
    m_stageOutputFds.push_back(readFd);
    m_listingIndex = m_stageOutputFds.size() - 1;
    return true;
}

bool ITaskWrapperARCH::handOverToRootedTar(platform::ProcessRequest& request)
{
    // The helper places the listing on descriptor 3 and the lists after it, in their order.
    int next = 3;
    QStringList& arguments = request.arguments;
    for (qsizetype k = 0; k < arguments.size(); ++k) {
        const QString& argument = arguments.at(k);
        if (argument.startsWith(QLatin1String("--index-file="))) {
            arguments[k] = QStringLiteral("--index-file=/dev/fd/3");
            continue;
        }
        if (argument == QLatin1String("--"))
            break;
        const bool list = argument == QLatin1String("-T") || argument == QLatin1String("-PT")
            || argument == QLatin1String("--files-from");
        if (!list || k + 1 >= arguments.size())
            continue;
        const QString path = arguments.at(++k);
        int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            m_startError = QStringLiteral("%1: %2").arg(path, fd < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                                                     : QStringLiteral("not a file"));
            closeFd(fd);
            return false;
        }
        m_handedFds.push_back(fd);
        arguments[k] = QStringLiteral("/dev/fd/%1").arg(++next);
    }
    return m_listingWriteFd >= 0;
}

void ITaskWrapperARCH::closeHandedFds()
{
    for (int& fd : m_handedFds)
        closeFd(fd);
    m_handedFds.clear();
}

void ITaskWrapperARCH::closeListing()
{
    closeFd(m_listingWriteFd);
    if (!m_listingFolder.isEmpty())
        QDir(m_listingFolder).removeRecursively();
    m_listingFolder.clear();
    m_listingPath.clear();
}

bool ITaskWrapperARCH::terminateProcess()
{
    // Nothing runs yet: the start ends the step once its wait is over.
    if (m_awaitingRights || m_probingEncryption)
        return true;
    killChildTar();
    reportEndOnce();
    return true;
}

bool ITaskWrapperARCH::stopProcess()
{
    m_stopProcessFlag = true;
    m_taskStoped = true;
    return terminateProcess();
}

void ITaskWrapperARCH::stopReader()
{
    if (m_reader.joinable()) {
        if (m_quitFds[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_quitFds[1], &byte, 1);
        }
        m_reader.join();
    }
    closeFd(m_quitFds[0]);
    closeFd(m_quitFds[1]);
}
