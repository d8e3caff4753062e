#pragma once
// What the archive benchmarks share: the application object, settings, a generated tree, the plain
// tools' pipelines joined without a shell, archives read back by tar, CPU times and medians.
#include "CBArchiveTools.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "IBackup.h"
#include "ILocation.h"
#include "IVolumeBase.h"

#include "platform/Bundle.h"
#include "platform/Ext4Image.h"
#include "platform/ImageMount.h"
#include "platform/Process.h"
#include "platform/ProcessRunner.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace archivebench {


inline const QByteArray kPassword = "Bench-Archive-Pass-8";

inline QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "bench_ArchiveBuild";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance
        = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *instance;
}

inline int settingOr(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

class PasswordRunner : public IBackup {
public:
    using IBackup::IBackup;
    QString getBackupPasswordByUser() override { return QString::fromUtf8(kPassword); }
};

// Folders of 100 files of 100 to 40,000 bytes, half text, half bytes that do not compress.
inline bool generateTree(const QString& root, int files)
{
    quint32 seed = 2463534242u;
    for (int i = 0; i < files; ++i) {
        const QString folder = root + QStringLiteral("/d%1/s%2").arg(i / 1000).arg(i / 100 % 10);
        if (i % 100 == 0 && !QDir().mkpath(folder))
            return false;
        QByteArray bytes(100 + (i * 7919) % 39900, char('a' + i % 26));
        if (i % 2 == 1) {
            for (char& c : bytes) {
                seed ^= seed << 13;
                seed ^= seed >> 17;
                seed ^= seed << 5;
                c = char(seed);
            }
        }
        QFile file(folder + QStringLiteral("/f%1.dat").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// The stages joined by pipes, no shell. The last one writes to outputFile when one is given, else
// its output comes back in *output. openssl reads the password on descriptor 3. The pipes are the
// kernel's usual 64 KB, as a shell joins the stages, or with widePipes a megabyte, as the archive
// build joins its own. True when every stage exited with 0 (with onlyTheLastStageCounts the last one:
// a tar that stops reading early cuts off the stages that feed it).
inline bool runPipeline(const QList<QStringList>& stages, const QString& outputFile, QByteArray* output, QString* why,
                 bool widePipes = false, bool onlyTheLastStageCounts = false)
{
    std::vector<std::unique_ptr<platform::Process>> processes;
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int outputFd = outputFile.isEmpty() ? -1
                                              : ::open(QFile::encodeName(outputFile).constData(),
                                                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = devNull >= 0 && (outputFile.isEmpty() || outputFd >= 0);
    int previousRead = -1;
    for (qsizetype i = 0; i < stages.size() && ok; ++i) {
        const QStringList& stage = stages.at(i);
        platform::ProcessRequest request(stage.first(), stage.mid(1));
        request.standardInputFd = previousRead;
        request.standardErrorFd = devNull;
        int nextRead = -1, nextWrite = -1, passwordRead = -1;
        if (i + 1 < stages.size()) {
            int fds[2];
            ok = ::pipe2(fds, O_CLOEXEC) == 0;
            nextRead = ok ? fds[0] : -1;
            nextWrite = ok ? fds[1] : -1;
            if (ok && widePipes)
                ok = platform::widenPipe(nextWrite);
            request.standardOutputFd = nextWrite;
        } else if (outputFd >= 0) {
            request.standardOutputFd = outputFd;
        }
        if (ok && stage.contains(QStringLiteral("fd:3"))) {
            int fds[2];
            ok = ::pipe2(fds, O_CLOEXEC) == 0;
            if (ok) {
                const QByteArray line = kPassword + '\n';
                ok = ::write(fds[1], line.constData(), size_t(line.size())) == line.size();
                ::close(fds[1]);
                passwordRead = fds[0];
                request.inheritedFds = {passwordRead};
            }
        }
        if (ok) {
            platform::Process::StartError error;
            std::unique_ptr<platform::Process> process = platform::Process::start(request, &error);
            if (process)
                processes.push_back(std::move(process));
            else
                *why = error.text;
            ok = processes.size() == size_t(i + 1);
        }
        for (int fd : {previousRead, nextWrite, passwordRead})
            if (fd >= 0)
                ::close(fd);
        previousRead = nextRead;
    }
    for (int fd : {previousRead, devNull, outputFd})
        if (fd >= 0)
            ::close(fd);
    if (!ok && why->isEmpty())
        *why = QStringLiteral("the pipeline could not be set up");
    // The last stage's output is read to its end while the stages run, so that a listing longer than
    // a pipe holds never stops them.
    if (!processes.empty() && processes.back()->stdoutFd() >= 0) {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(processes.back()->stdoutFd(), buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0 && output)
                output->append(buffer, n);
    }
    for (size_t i = 0; i < processes.size(); ++i) {
        const platform::ProcessResult result = processes[i]->wait();
        if (!result.success() && (!onlyTheLastStageCounts || i + 1 == processes.size())) {
            ok = false;
            *why = stages.at(qsizetype(i)).first() + QStringLiteral(": ") + result.describe();
        }
    }
    return ok;
}

inline QStringList decryptStage()
{
    QStringList stage{CBackupContainer::opensslPath(), QStringLiteral("enc"), QStringLiteral("-d"),
                      QStringLiteral("-aes-256-cbc")};
    return stage << CBArchiveTools::keyDerivationArguments(CBKeyDerivation::Pbkdf2) << QStringLiteral("-pass")
                 << QStringLiteral("fd:3");
}

inline QStringList encryptStage()
{
    QStringList stage{CBackupContainer::opensslPath(), QStringLiteral("enc"), QStringLiteral("-e"),
                      QStringLiteral("-aes-256-cbc"), QStringLiteral("-salt")};
    return stage << CBArchiveTools::keyDerivationArguments(CBKeyDerivation::Pbkdf2) << QStringLiteral("-pass")
                 << QStringLiteral("fd:3");
}

// What tar lists in the archive (volumes joined, decrypted when asked), a member a line; nothing
// when it cannot be read.
inline std::optional<QByteArray> listingOf(const QStringList& files, bool encrypted, QString* why,
                                           const QString& listFlag = QStringLiteral("-tf"))
{
    QList<QStringList> stages{QStringList{QStringLiteral("/usr/bin/cat")} + files};
    if (encrypted)
        stages << decryptStage();
    stages << QStringList{QStringLiteral("/usr/bin/gzip"), QStringLiteral("-d"), QStringLiteral("-c")}
           << QStringList{CBackupContainer::systemTarPath(), listFlag, QStringLiteral("-")};
    QByteArray listing;
    if (!runPipeline(stages, QString(), &listing, why))
        return std::nullopt;
    return listing;
}

// The number of members tar lists in the archive.
inline qint64 membersIn(const QStringList& files, bool encrypted, QString* why)
{
    const std::optional<QByteArray> listing = listingOf(files, encrypted, why);
    return listing ? listing->count('\n') : -1;
}

// The files (not folders) an archive's listing names, sorted.
inline QStringList filesListed(const QByteArray& listing)
{
    QStringList files;
    for (const QByteArray& line : listing.split('\n'))
        if (!line.isEmpty() && !line.endsWith('/'))
            files << QString::fromUtf8(line);
    files.sort();
    return files;
}

// Every hundredth file gets new content of another length; answers their paths, sorted.
inline QStringList changeOnePercent(const QString& root, int files, int generation)
{
    QStringList changed;
    for (int i = generation % 100; i < files; i += 100) {
        const QString path = root + QStringLiteral("/d%1/s%2/f%3.dat").arg(i / 1000).arg(i / 100 % 10).arg(i);
        QFile file(path);
        const QByteArray bytes = QByteArray("changed in generation ") + QByteArray::number(generation)
                               + QByteArray(i % 5000, 'c');
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size())
            changed << path;
    }
    changed.sort();
    return changed;
}

inline double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// CPU time (user + system) spent so far by this process or by its waited-for children.
inline double cpuSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The kernel's share of it.
inline double systemSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return seconds(usage.ru_stime);
}

inline QStringList volumesOf(const QString& prefix)
{
    QStringList paths;
    for (qint64 n = 0;; ++n) {
        const QString path = prefix + CBackupContainer::getMultivolumeArchiveExtensionByNumber(n, 3);
        if (!QFileInfo::exists(path))
            return paths;
        paths << path;
    }
}

// One timed side: wall time, the children's CPU time, this process's CPU time.
struct Timing {
    double wall = 0;
    double tool = 0;
    double self = 0;
    double selfSystem = 0;
};

template <typename Field>
inline std::vector<double> fieldOf(const std::vector<Timing>& timings, Field field)
{
    std::vector<double> values;
    for (const Timing& timing : timings)
        values.push_back(timing.*field);
    return values;
}

inline double middle(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// A volume for a generated tree (20 KB a file on average) and the archives a case keeps beside it,
// each about half the tree's size: 8 GB, or 100 KB a file for a larger tree (the image is sparse).
inline qint64 treeVolumeBytes(int files)
{
    return std::max<qint64>(8LL << 30, qint64(files) * 100 * 1024);
}

inline void notMeasured(benchmark::State& state, const QString& why)
{
    static std::string text;
    text = why.toStdString();
    std::printf("%s\n", text.c_str());
    state.SkipWithError(text.c_str());
}
// The ground of one benchmark: the program's home in a temporary folder, the product's bundle,
// runners that know kPassword, and a loop-mounted ext4 volume of its own, unmounted at the end
// with every project removed.
class BenchVolume {
public:
    BenchVolume(const QString& label, qint64 bytes)
    {
        qputenv("MV_HOME", QFile::encodeName(m_work.filePath(QStringLiteral("home"))));
        platform::Bundle::setMainBundlePath(QStringLiteral(MV_BENCH_BUNDLE_DIR));
        CBackupContainer::checkCreateAppSupportPath();
        // The bundle's cat tool joins the volumes of a split archive for a restore.
        CBackupContainer::m_globalBackupContainer.setAppFullPath(QStringLiteral(MV_BENCH_BUNDLE_DIR));
        m_image = m_work.filePath(QStringLiteral("volume.img"));
        m_path = m_work.filePath(label);
        platform::ImageMountOptions options;
        options.hidden = true;
        m_ready = QDir().mkpath(m_path) && platform::Ext4Image::make(m_image, bytes, label, 0, 0, &m_error)
               && platform::ImageMount::mount(m_image, m_path, options, &m_mounted, &m_error);
        IVolumeBase::shared().fill();
        CBackup::setRunnerFactory([](CBackup* project) { return std::make_shared<PasswordRunner>(project); });
    }
    ~BenchVolume()
    {
        CBackupContainer& container = CBackupContainer::m_globalBackupContainer;
        while (container.backupCount() > 0)
            container.removeBackupAt(0);
        CBackup::setRunnerFactory(nullptr);
        if (m_ready)
            platform::ImageMount::unmount(m_mounted, m_image, 10000);
    }
    BenchVolume(const BenchVolume&) = delete;
    BenchVolume& operator=(const BenchVolume&) = delete;

    bool isReady() const { return m_ready; }
    QString error() const { return m_error; }
    QString path() const { return m_path; }

private:
    QTemporaryDir m_work;
    QString m_image;
    QString m_path;
    QString m_error;
    platform::ImageMountRecord m_mounted;
    bool m_ready = false;
};

// A new archive project of the container, as the user sets one up, archiving source into folder.
inline CBackup* newArchiveProject(const QString& name, const QString& folder, const QString& source, quint32 method,
                                  bool compressed, quint32 cipher, quint64 sizeLimit)
{
    CBackupContainer& container = CBackupContainer::m_globalBackupContainer;
    CBackup* project = container.addNewBackup(name);
    project->setUseAdminRights(false);
    ILocationPtr place = ILocation::create();
    if (!QDir().mkpath(folder) || !place->setupWithPath(folder))
        return nullptr;
    project->setLocation(place.get(), true);
    project->setBackupMethod(method);
    project->setUseCompression(compressed);
    project->setEncryptionMethod(cipher);
    project->setArchiveSizeLimit(sizeLimit);
    if (cipher != 0) {
        quint8 digest[16];
        IBackup::stringToMd5(QString::fromUtf8(kPassword), digest);
        project->setPasswordDigest(QByteArray(reinterpret_cast<const char*>(digest), 16));
    }
    project->addItemFromDisk(source);
    return project;
}

// Turns the event loop until the container's queue is empty and no tar runs, sleeping until the next
// event as the application's event loop does: a loop that spun here would take a core from the tools.
inline void waitForTheQueue()
{
    CBackupContainer& container = CBackupContainer::m_globalBackupContainer;
    while (container.isQueueNotEmpty() || CBackup::m_nTarRunning > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The project's build as the queue runs it; true when it made one more archive.
inline bool buildAsQueued(CBackup* project)
{
    const size_t before = project->archives().size();
    project->setSelection(true);
    CBackupContainer::m_globalBackupContainer.buildSelectedBackups(nullptr);
    waitForTheQueue();
    project->setSelection(false);
    return !project->lastBuildFailed() && project->archives().size() == before + 1;
}

// The paths of the project's newest archive: its file, or every volume of a split one.
inline QStringList newestArchiveFiles(const CBackup& project)
{
    return CBackupContainer::archiveVolumePaths(project.getAbsolutePathName() + QLatin1Char('/')
                                                + project.archives().back().name);
}

inline qint64 bytesOf(const QStringList& files)
{
    qint64 total = 0;
    for (const QString& file : files)
        total += QFileInfo(file).size();
    return total;
}

} // namespace archivebench
