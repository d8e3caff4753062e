// An archive build (compressed, encrypted with AES-256, split into volumes) of a real archive project
// against the same pipeline of plain tools (`tar | pigz | openssl enc | split`) joined as a shell
// joins them, against that pipeline joined by pipes of a megabyte as the build joins its stages,
// and against `tar | gzip`, as root, on one generated tree, every archive on one loop-mounted ext4
// volume. The project is built as the queue builds it (the file list taken, the pipeline run, the
// archive recorded and the catalogue saved). Every archive is read back (volumes joined, decrypted,
// decompressed, listed by tar, the member count compared) before anything is printed; the figures
// are medians over the rounds; the build runs first in every other round and last in the others.
//
// The incremental case: a compressed project of the incremental method archives the tree once
// (untimed), then 1% of the files change and its incremental build is timed against
// `tar --listed-incremental | pigz` on the same tree, whose snapshot file was made (untimed) before
// the change. Both archives are read back and must hold exactly the changed files; beside the times
// the CPU time of each side's children (the tools) and of the build's own process is printed.
//
// Environment: MV_BENCH_FILES (default 20000 files), MV_BENCH_ROUNDS (default 3).
#include "CountedRun.h"
#include "CBArchiveFileName.h"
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
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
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

namespace {

const QByteArray kPassword = "Bench-Archive-Pass-8";

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "bench_ArchiveBuild";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance
        = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *instance;
}

int settingOr(const char* name, int fallback)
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
bool generateTree(const QString& root, int files)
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
// build joins its own. True when every stage exited with 0.
bool runPipeline(const QList<QStringList>& stages, const QString& outputFile, QByteArray* output, QString* why,
                 bool widePipes = false)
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
        if (!result.success()) {
            ok = false;
            *why = stages.at(qsizetype(i)).first() + QStringLiteral(": ") + result.describe();
        }
    }
    return ok;
}

QStringList decryptStage()
{
    QStringList stage{CBackupContainer::opensslPath(), QStringLiteral("enc"), QStringLiteral("-d"),
                      QStringLiteral("-aes-256-cbc")};
    return stage << CBArchiveTools::keyDerivationArguments(CBKeyDerivation::Pbkdf2) << QStringLiteral("-pass")
                 << QStringLiteral("fd:3");
}

QStringList encryptStage()
{
    QStringList stage{CBackupContainer::opensslPath(), QStringLiteral("enc"), QStringLiteral("-e"),
                      QStringLiteral("-aes-256-cbc"), QStringLiteral("-salt")};
    return stage << CBArchiveTools::keyDerivationArguments(CBKeyDerivation::Pbkdf2) << QStringLiteral("-pass")
                 << QStringLiteral("fd:3");
}

// What tar lists in the archive (volumes joined, decrypted when asked), a member a line; nothing
// when it cannot be read.
std::optional<QByteArray> listingOf(const QStringList& files, bool encrypted, QString* why)
{
    QList<QStringList> stages{QStringList{QStringLiteral("/usr/bin/cat")} + files};
    if (encrypted)
        stages << decryptStage();
    stages << QStringList{QStringLiteral("/usr/bin/gzip"), QStringLiteral("-d"), QStringLiteral("-c")}
           << QStringList{CBackupContainer::systemTarPath(), QStringLiteral("-tf"), QStringLiteral("-")};
    QByteArray listing;
    if (!runPipeline(stages, QString(), &listing, why))
        return std::nullopt;
    return listing;
}

// The number of members tar lists in the archive.
qint64 membersIn(const QStringList& files, bool encrypted, QString* why)
{
    const std::optional<QByteArray> listing = listingOf(files, encrypted, why);
    return listing ? listing->count('\n') : -1;
}

// The files (not folders) an archive's listing names, sorted.
QStringList filesListed(const QByteArray& listing)
{
    QStringList files;
    for (const QByteArray& line : listing.split('\n'))
        if (!line.isEmpty() && !line.endsWith('/'))
            files << QString::fromUtf8(line);
    files.sort();
    return files;
}

// Every hundredth file gets new content of another length; answers their paths, sorted.
QStringList changeOnePercent(const QString& root, int files, int generation)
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

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// CPU time (user + system) spent so far by this process or by its waited-for children.
double cpuSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The kernel's share of it.
double systemSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return seconds(usage.ru_stime);
}

QStringList volumesOf(const QString& prefix)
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
std::vector<double> fieldOf(const std::vector<Timing>& timings, Field field)
{
    std::vector<double> values;
    for (const Timing& timing : timings)
        values.push_back(timing.*field);
    return values;
}

double middle(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void notMeasured(benchmark::State& state, const QString& why)
{
    static std::string text;
    text = why.toStdString();
    std::printf("%s\n", text.c_str());
    state.SkipWithError(text.c_str());
}

void BM_ArchiveBuildAgainstPlainTools(benchmark::State& state)
{
    application();
    if (geteuid() != 0) {
        state.SkipWithError("needs root (loop-mounted ext4 volume)");
        return;
    }
    QTemporaryDir work;
    qputenv("MV_HOME", QFile::encodeName(work.filePath(QStringLiteral("home"))));
    platform::Bundle::setMainBundlePath(QStringLiteral(MV_BENCH_BUNDLE_DIR));
    CBackupContainer::checkCreateAppSupportPath();
    const int files = settingOr("MV_BENCH_FILES", 20000);
    const int rounds = settingOr("MV_BENCH_ROUNDS", 3);
    // Volumes of 50 MB (thousands of bytes).
    const quint64 sizeLimit = 50000;

    const QString image = work.filePath(QStringLiteral("volume.img"));
    const QString volume = work.filePath(QStringLiteral("MVARCHBENCH"));
    const QString source = volume + QStringLiteral("/tree");
    QString error;
    platform::ImageMountRecord mounted;
    platform::ImageMountOptions mountOptions;
    mountOptions.hidden = true;
    std::printf("generating %d files on a loop-mounted ext4 volume\n", files);
    std::fflush(stdout);
    if (!QDir().mkpath(volume) || !platform::Ext4Image::make(image, 8LL << 30, QStringLiteral("MVARCHBENCH"), 0, 0, &error)
        || !platform::ImageMount::mount(image, volume, mountOptions, &mounted, &error) || !generateTree(source, files)) {
        notMeasured(state, QStringLiteral("cannot set up: ") + error);
        return;
    }
    ::sync();
    std::printf("%d rounds follow\n", rounds);
    std::fflush(stdout);
    qint64 expected = 0;
    {
        QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++expected;
        }
        ++expected; // the tree's own folder
    }
    IVolumeBase::shared().fill();
    CBackup::setRunnerFactory([](CBackup* project) { return std::make_shared<PasswordRunner>(project); });
    CBackupContainer& container = CBackupContainer::m_globalBackupContainer;

    std::vector<double> ourTimes, pipelineTimes, widePipelineTimes, gzipTimes;
    struct {
        std::vector<Timing> ours, tar;
    } incrementalTimes;
    QString failure;
    for (auto _ : state) {
        for (int round = 0; round < rounds && failure.isEmpty(); ++round) {
            const QString ours = volume + QStringLiteral("/ours-%1").arg(round);
            const QString plain = volume + QStringLiteral("/plain-%1").arg(round);
            QDir().mkpath(ours);
            QDir().mkpath(plain);

            CBackup* project = container.addNewBackup(QStringLiteral("Bench %1").arg(round));
            double ourSeconds = 0;
            double pipelineSeconds = 0;
            double widePipelineSeconds = 0;
            const auto buildOurs = [&]() {
                project->setUseAdminRights(false);
                ILocationPtr place = ILocation::create();
                if (!place->setupWithPath(ours)) {
                    failure = QStringLiteral("no location for a folder");
                    return false;
                }
                project->setLocation(place.get(), true);
                project->setBackupMethod(bmFull);
                project->setUseCompression(true);
                project->setEncryptionMethod(cmAES256);
                project->setArchiveSizeLimit(sizeLimit);
                project->addItemFromDisk(source);
                project->setSelection(true);
                ::sync();
                QElapsedTimer timer;
                timer.start();
                {
                    const CountedRun counted(QStringLiteral("archive build round %1").arg(round + 1));
                    container.buildSelectedBackups(nullptr);
                    // Sleeps until the next event, as the application's event loop does: a loop that
                    // spun here would take a core from the stages.
                    while (container.isQueueNotEmpty() || CBackup::m_nTarRunning > 0)
                        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                }
                ::sync();
                ourSeconds = double(timer.nsecsElapsed()) / 1e9;
                project->setSelection(false);
                if (project->lastBuildFailed() || project->archives().size() != 1) {
                    failure = QStringLiteral("the project's build failed");
                    return false;
                }
                const QString name = project->archives()[0].name;
                const QStringList ourVolumes
                    = CBackupContainer::archiveVolumePaths(project->getAbsolutePathName() + QLatin1Char('/') + name);
                const qint64 ourMembers = membersIn(ourVolumes, true, &failure);
                if (ourMembers != expected) {
                    failure = QStringLiteral("the project's archive lists %1 members, not %2 %3")
                                  .arg(ourMembers)
                                  .arg(expected)
                                  .arg(failure);
                    return false;
                }
                return true;
            };
            // The plain tools, joined by the kernel's pipes (wide: by pipes of a megabyte).
            const auto runPlainPipeline = [&](bool wide, double* seconds) {
                const QStringList tar{CBackupContainer::systemTarPath(), QStringLiteral("-cPf"), QStringLiteral("-"), source};
                const QString prefix = plain + (wide ? QStringLiteral("/wide.tgz.aes256.") : QStringLiteral("/plain.tgz.aes256."));
                ::sync();
                QElapsedTimer timer;
                timer.start();
                const bool piped = runPipeline({tar, {QStringLiteral("/usr/bin/pigz"), QStringLiteral("-6"), QStringLiteral("-c")},
                                                encryptStage(),
                                                {CBackupContainer::splitPath(), QStringLiteral("-b"),
                                                 QString::number(sizeLimit) + QStringLiteral("000"), QStringLiteral("-a"),
                                                 QStringLiteral("3"), QStringLiteral("-"), prefix}},
                                               QString(), nullptr, &failure, wide);
                ::sync();
                *seconds = double(timer.nsecsElapsed()) / 1e9;
                if (!piped || membersIn(volumesOf(prefix), true, &failure) != expected) {
                    failure = QStringLiteral("the plain pipeline's archive does not read back ") + failure;
                    return false;
                }
                return true;
            };
            // The build runs first in every other round and last in the others: neither side always
            // finds the machine as another one left it.
            const bool oursFirst = round % 2 == 0;
            if (!(oursFirst ? buildOurs() && runPlainPipeline(false, &pipelineSeconds)
                                  && runPlainPipeline(true, &widePipelineSeconds)
                            : runPlainPipeline(false, &pipelineSeconds) && runPlainPipeline(true, &widePipelineSeconds)
                                  && buildOurs()))
                break;

            const QStringList tar{CBackupContainer::systemTarPath(), QStringLiteral("-cPf"), QStringLiteral("-"), source};
            const QString gz = plain + QStringLiteral("/plain.tgz");
            ::sync();
            QElapsedTimer timer;
            timer.start();
            const bool gzipped = runPipeline({tar, {QStringLiteral("/usr/bin/gzip"), QStringLiteral("-6"), QStringLiteral("-c")}}, gz,
                                             nullptr, &failure);
            ::sync();
            const double gzipSeconds = double(timer.nsecsElapsed()) / 1e9;
            if (!gzipped || membersIn({gz}, false, &failure) != expected) {
                failure = QStringLiteral("tar | gzip's archive does not read back ") + failure;
                break;
            }
            ourTimes.push_back(ourSeconds);
            pipelineTimes.push_back(pipelineSeconds);
            widePipelineTimes.push_back(widePipelineSeconds);
            gzipTimes.push_back(gzipSeconds);
            std::printf("round %d of %d: archive build %.3f s, tar | pigz | openssl enc | split %.3f s (through 1 MB "
                        "pipes %.3f s), tar | gzip %.3f s (all read back)\n",
                        round + 1, rounds, ourSeconds, pipelineSeconds, widePipelineSeconds, gzipSeconds);
            std::fflush(stdout);

            // The incremental case: archived once, then 1% of the files change.
            const QString incrementalFolder = volume + QStringLiteral("/incremental-%1").arg(round);
            QDir().mkpath(incrementalFolder);
            CBackup* incremental = container.addNewBackup(QStringLiteral("Incremental %1").arg(round));
            incremental->setUseAdminRights(false);
            ILocationPtr incrementalPlace = ILocation::create();
            if (!incrementalPlace->setupWithPath(incrementalFolder)) {
                failure = QStringLiteral("no location for a folder");
                break;
            }
            incremental->setLocation(incrementalPlace.get(), true);
            incremental->setBackupMethod(bmIncremental);
            incremental->setUseCompression(true);
            incremental->setEncryptionMethod(0);
            incremental->setArchiveSizeLimit(0);
            incremental->addItemFromDisk(source);
            // One build as the queue runs it; its archive's listing, or nothing when it failed.
            const auto buildIncremental = [&](Timing* timing) -> std::optional<QByteArray> {
                incremental->setSelection(true);
                const size_t before = incremental->archives().size();
                ::sync();
                const double toolBefore = cpuSeconds(RUSAGE_CHILDREN);
                const double selfBefore = cpuSeconds(RUSAGE_SELF);
                const double selfSystemBefore = systemSeconds(RUSAGE_SELF);
                QElapsedTimer timer;
                timer.start();
                {
                    // Only the timed builds are counted under callgrind.
                    std::optional<CountedRun> counted;
                    if (timing)
                        counted.emplace(QStringLiteral("incremental build round %1").arg(round + 1));
                    container.buildSelectedBackups(nullptr);
                    while (container.isQueueNotEmpty() || CBackup::m_nTarRunning > 0)
                        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                }
                ::sync();
                if (timing) {
                    timing->wall = double(timer.nsecsElapsed()) / 1e9;
                    timing->tool = cpuSeconds(RUSAGE_CHILDREN) - toolBefore;
                    timing->self = cpuSeconds(RUSAGE_SELF) - selfBefore;
                    timing->selfSystem = systemSeconds(RUSAGE_SELF) - selfSystemBefore;
                }
                incremental->setSelection(false);
                if (incremental->lastBuildFailed() || incremental->archives().size() != before + 1) {
                    failure = QStringLiteral("the incremental project's build failed");
                    return std::nullopt;
                }
                return listingOf({incremental->getAbsolutePathName() + QLatin1Char('/')
                                  + incremental->archives().back().name},
                                 false, &failure);
            };
            const QString snapshot = plain + QStringLiteral("/level0.snar");
            const QString snapshotCopy = plain + QStringLiteral("/level1.snar");
            const std::optional<QByteArray> whole = buildIncremental(nullptr);
            const platform::RunResult level0 = platform::ProcessRunner::run(platform::ProcessRequest(
                CBackupContainer::systemTarPath(),
                {QStringLiteral("--listed-incremental=") + snapshot, QStringLiteral("-cPf"), QStringLiteral("/dev/null"), source}));
            if (!whole || filesListed(*whole).size() != files || !level0.success()) {
                failure = QStringLiteral("the incremental case cannot begin: ") + failure
                          + QString::fromLocal8Bit(level0.err);
                break;
            }
            const QStringList changed = changeOnePercent(source, files, round + 1);
            Timing ourIncremental;
            Timing tarIncremental;
            const auto runOurIncremental = [&] {
                const std::optional<QByteArray> listing = buildIncremental(&ourIncremental);
                if (listing && filesListed(*listing) != changed)
                    failure = QStringLiteral("the incremental archive holds %1 files, not the %2 changed ones")
                                  .arg(filesListed(*listing).size())
                                  .arg(changed.size());
                return failure.isEmpty();
            };
            const auto runTarIncremental = [&] {
                QFile::remove(snapshotCopy);
                QFile::copy(snapshot, snapshotCopy);
                const QString archive = plain + QStringLiteral("/level1.tgz");
                ::sync();
                const double toolBefore = cpuSeconds(RUSAGE_CHILDREN);
                QElapsedTimer timer;
                timer.start();
                const bool piped = runPipeline({{CBackupContainer::systemTarPath(),
                                                 QStringLiteral("--listed-incremental=") + snapshotCopy,
                                                 QStringLiteral("-cPf"), QStringLiteral("-"), source},
                                                {QStringLiteral("/usr/bin/pigz"), QStringLiteral("-6"), QStringLiteral("-c")}},
                                               archive, nullptr, &failure);
                ::sync();
                tarIncremental.wall = double(timer.nsecsElapsed()) / 1e9;
                tarIncremental.tool = cpuSeconds(RUSAGE_CHILDREN) - toolBefore;
                const std::optional<QByteArray> listing = piped ? listingOf({archive}, false, &failure) : std::nullopt;
                if (!listing || filesListed(*listing) != changed)
                    failure = QStringLiteral("tar --listed-incremental's archive does not hold the changed files ")
                              + failure;
                return failure.isEmpty();
            };
            if (!(oursFirst ? runOurIncremental() && runTarIncremental() : runTarIncremental() && runOurIncremental()))
                break;
            incrementalTimes.ours.push_back(ourIncremental);
            incrementalTimes.tar.push_back(tarIncremental);
            std::printf("round %d of %d: incremental build after 1%% changed %.3f s, tar --listed-incremental | pigz "
                        "%.3f s (both read back)\n",
                        round + 1, rounds, ourIncremental.wall, tarIncremental.wall);
            std::fflush(stdout);
            container.removeBackupAt(container.getIndexBackup(incremental));
            QDir(incrementalFolder).removeRecursively();
            container.removeBackupAt(container.getIndexBackup(project));
            QDir(ours).removeRecursively();
            QDir(plain).removeRecursively();
        }
    }
    while (container.backupCount() > 0)
        container.removeBackupAt(0);
    CBackup::setRunnerFactory(nullptr);
    platform::ImageMount::unmount(mounted, image, 10000);
    if (!failure.isEmpty()) {
        notMeasured(state, QStringLiteral("a build failed its check: ") + failure);
        return;
    }
    const double ours = middle(ourTimes);
    const double pipeline = middle(pipelineTimes);
    const double widePipeline = middle(widePipelineTimes);
    const double gzip = middle(gzipTimes);
    std::printf("%d files, %d rounds (medians in seconds)\n", files, rounds);
    std::printf("archive build (compressed, encrypted, split): %.3f\n", ours);
    std::printf("tar | pigz | openssl enc | split: %.3f\n", pipeline);
    std::printf("the same through 1 MB pipes: %.3f\n", widePipeline);
    std::printf("tar | gzip: %.3f\n", gzip);
    std::printf("ratio to tar | pigz | openssl enc | split: %.2f\n", pipeline > 0 ? ours / pipeline : 0.0);
    std::printf("ratio to the same through 1 MB pipes: %.2f\n", widePipeline > 0 ? ours / widePipeline : 0.0);
    std::printf("ratio to tar | gzip: %.2f\n", gzip > 0 ? ours / gzip : 0.0);
    state.counters["ratio_pipeline"] = pipeline > 0 ? ours / pipeline : 0.0;
    state.counters["ratio_wide_pipeline"] = widePipeline > 0 ? ours / widePipeline : 0.0;
    state.counters["ratio_gzip"] = gzip > 0 ? ours / gzip : 0.0;
    std::vector<double> incrementalRatios;
    for (size_t i = 0; i < incrementalTimes.ours.size(); ++i)
        incrementalRatios.push_back(incrementalTimes.ours[i].wall / incrementalTimes.tar[i].wall);
    std::printf("incremental build after 1%% changed (compressed): %.3f\n",
                middle(fieldOf(incrementalTimes.ours, &Timing::wall)));
    std::printf("tar --listed-incremental | pigz: %.3f\n", middle(fieldOf(incrementalTimes.tar, &Timing::wall)));
    std::printf("cpu incremental: build's children %.3f + build itself %.3f (%.3f of it in the kernel) / tar "
                "--listed-incremental | pigz %.3f\n",
                middle(fieldOf(incrementalTimes.ours, &Timing::tool)), middle(fieldOf(incrementalTimes.ours, &Timing::self)),
                middle(fieldOf(incrementalTimes.ours, &Timing::selfSystem)),
                middle(fieldOf(incrementalTimes.tar, &Timing::tool)));
    std::printf("ratio incremental to tar --listed-incremental | pigz: %.2f\n", middle(incrementalRatios));
    state.counters["ratio_incremental"] = middle(incrementalRatios);
}
BENCHMARK(BM_ArchiveBuildAgainstPlainTools)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
