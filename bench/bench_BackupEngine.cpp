// The backup engine against rsync, as root, on a generated tree of many small files (with a
// symbolic link and a hard-linked pair) into a loop-mounted ext4 volume. A real project of the
// project list (the product's bundle, settings and defaults; the run as the schedule starts it),
// with administrator rights off and on, makes a first version, an unchanged one and one after 1% of
// the files changed. Each engine run is timed against two baselines on the same volume in the same
// round: rsync with the engine's own argument list in a project folder laid out as the engine's
// (a work folder that becomes the version, names as long, the same depth: the engine's overhead over
// its tool; timed before the engine in every other round) and plain `rsync -aHS --delete` (what a user compares
// with), both with --link-dest on their previous copy for the reruns. Every timed run starts with
// nothing to write back and its trees cached. Every run is checked (the engine's result, every copy
// equal to the source, the engine copying no file that rsync with its flags linked to the previous
// version) before anything is printed; the ratios are medians of each round's ratio.
// Beside the times it prints the CPU time of each side's tool (rsync and what it waited for) and of
// the engine's own process, which tells where a difference lies.
//
// Environment: MV_BENCH_FILES (default 30000 files), MV_BENCH_ROUNDS (default 4).
//
// A second benchmark times the start of a run with administrator rights: the time to the first copied
// file of such a run by a user who is not root, with a sudo rule that asks for the password (a user
// made for it; the password only through the askpass helper), against the same run as root. Each run
// is checked (its result and its copy) before a figure is printed. Environment: MV_BENCH_ADMIN_FILES
// (default 2000 files), MV_BENCH_ADMIN_ROUNDS (default 6).
//
// A third one times the same start into an encrypted disk image: the user's run attaches the image as
// root through the run's rooted helper, root's run attaches it directly. Both sides are the tests'
// probe that keeps one project (an image of its own made by an untimed first run; each timed run
// starts with the image detached). Environment: MV_BENCH_IMAGE_FILES (default 2000 files),
// MV_BENCH_IMAGE_ROUNDS (default 6).
#include "IBackup3.h"
#include "IBackup3Container.h"
#include "IBackup3Processor.h"
#include "ILocation.h"
#include "IVolumeBase.h"

#include "platform/Bundle.h"
#include "platform/Ext4Image.h"
#include "platform/ImageMount.h"
#include "platform/ProcessRunner.h"

#include "ScopedSudoUser.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdio>
#include <map>
#include <thread>

#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "bench_BackupEngine";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = QCoreApplication::instance()
        ? QCoreApplication::instance()
        : new QCoreApplication(argc, argv);
    return *instance;
}

int envNumber(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QStringList sourceFiles;

// Folders of 100 files of 100 to 4,000 bytes, a symbolic link and a hard-linked pair.
bool makeTree(const QString& root, int files)
{
    sourceFiles.clear();
    for (int i = 0; i < files; ++i) {
        const QString folder = root + QStringLiteral("/d%1/s%2").arg(i / 1000).arg(i / 100 % 10);
        if (i % 100 == 0 && !QDir().mkpath(folder))
            return false;
        const QString path = folder + QStringLiteral("/f%1.txt").arg(i);
        if (!writeFile(path, QByteArray(100 + (i * 7919) % 3900, char('a' + i % 26))))
            return false;
        sourceFiles.append(path);
    }
    const QByteArray linked = QFile::encodeName(root + QStringLiteral("/linked"));
    return writeFile(root + QStringLiteral("/linked"), "hard-linked pair")
        && ::link(linked.constData(), (linked + "-too").constData()) == 0
        && QFile::link(QStringLiteral("d0/s0/f0.txt"), root + QStringLiteral("/symlink"));
}

// Every hundredth file gets new content of another length.
void changeOnePercent(int generation)
{
    for (qsizetype i = generation % 100; i < sourceFiles.size(); i += 100)
        writeFile(sourceFiles.at(i), QByteArray("changed in generation ") + QByteArray::number(generation)
                                         + QByteArray(int(i % 500), 'c'));
}

// What a symbolic link holds, as it stands.
QByteArray linkText(const QString& path)
{
    char buffer[4096];
    const ssize_t size = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return size < 0 ? QByteArray() : QByteArray(buffer, int(size));
}

// The copy holds exactly what the source holds: the same entries, kinds, sizes, bytes, modes,
// modification times and link targets, and the hard-linked pair is one file. Without administrator
// rights (fakeSuper) a symbolic link is kept as a small file that holds its target.
bool sameTree(const QString& source, const QString& copy, bool fakeSuper, QString* why)
{
    qsizetype count = 0;
    QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(source.size());
        const QString other = copy + relative;
        struct stat a{};
        struct stat b{};
        if (::lstat(QFile::encodeName(path).constData(), &a) != 0
            || ::lstat(QFile::encodeName(other).constData(), &b) != 0) {
            *why = QStringLiteral("missing: %1").arg(relative);
            return false;
        }
        ++count;
        if (fakeSuper && S_ISLNK(a.st_mode) && S_ISREG(b.st_mode)) {
            QFile kept(other);
            if (!kept.open(QIODevice::ReadOnly) || kept.readAll() != linkText(path)) {
                *why = QStringLiteral("link kept as a file differs: %1").arg(relative);
                return false;
            }
            continue;
        }
        if ((a.st_mode & S_IFMT) != (b.st_mode & S_IFMT) || (a.st_mode & 07777) != (b.st_mode & 07777)) {
            *why = QStringLiteral("kind or mode differs: %1").arg(relative);
            return false;
        }
        if (S_ISLNK(a.st_mode)) {
            if (linkText(path) != linkText(other)) {
                *why = QStringLiteral("link target differs: %1").arg(relative);
                return false;
            }
        } else if (S_ISREG(a.st_mode)) {
            QFile fa(path);
            QFile fb(other);
            if (a.st_size != b.st_size || a.st_mtim.tv_sec != b.st_mtim.tv_sec || !fa.open(QIODevice::ReadOnly)
                || !fb.open(QIODevice::ReadOnly) || fa.readAll() != fb.readAll()) {
                *why = QStringLiteral("content, size or time differs: %1").arg(relative);
                return false;
            }
        }
    }
    QDirIterator extra(copy, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    qsizetype copied = 0;
    while (extra.hasNext()) {
        extra.next();
        ++copied;
    }
    if (copied != count) {
        *why = QStringLiteral("the copy holds %1 entries, the source %2").arg(copied).arg(count);
        return false;
    }
    struct stat one{};
    struct stat two{};
    if (::lstat(QFile::encodeName(copy + QStringLiteral("/linked")).constData(), &one) != 0
        || ::lstat(QFile::encodeName(copy + QStringLiteral("/linked-too")).constData(), &two) != 0
        || one.st_ino != two.st_ino) {
        *why = QStringLiteral("the hard-linked pair was not kept");
        return false;
    }
    return true;
}

// The options apart from the version they link against, which is each run's own.
QStringList withoutLinkDest(QStringList options)
{
    options.removeIf([](const QString& arg) { return arg.startsWith(QLatin1String("--link-dest=")); });
    return options;
}

// Every timed run starts alike: nothing left to write back, and the trees it reads (the source
// and the version it links against) in the caches.
void warm(const QString& source, const QString& linked)
{
    ::sync();
    for (const QString& root : {source, linked}) {
        if (root.isEmpty())
            continue;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                file.readAll();
        }
    }
    ::sync();
}

// The timed side of a baseline: rsync with the arguments, its exit status checked.
double rsyncRun(const QString& rsync, const QStringList& args, QString* why)
{
    platform::ProcessRequest baseline(rsync, args);
    baseline.outputMode = platform::ProcessRequest::OutputMode::Separate;
    QElapsedTimer timer;
    timer.start();
    const platform::RunResult result = platform::ProcessRunner::run(baseline);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!result.success())
        *why = QStringLiteral("rsync %1 failed (%2): %3")
                   .arg(args.join(QLatin1Char(' ')), result.result.describe(), QString::fromLocal8Bit(result.err));
    return seconds;
}

// Regular files of a version that have no other name: those the run copied instead of linking
// them to the previous version.
qsizetype copiedFiles(const QString& tree)
{
    qsizetype copied = 0;
    QDirIterator it(tree, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        struct stat st {};
        if (::lstat(QFile::encodeName(it.next()).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1)
            ++copied;
    }
    return copied;
}

QString newestVersion(const QString& projectFolder)
{
    const QStringList versions = QDir(projectFolder).entryList({QStringLiteral("b3_*")}, QDir::Dirs, QDir::Name);
    return versions.isEmpty() ? QString() : projectFolder + QLatin1Char('/') + versions.last();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Says why nothing is measured, on the output and in the benchmark's own report.
void skip(benchmark::State& state, const QString& why)
{
    static std::string kept;
    kept = why.toStdString();
    std::printf("%s\n", kept.c_str());
    state.SkipWithError(kept.c_str());
}

struct Sides {
    std::vector<double> engine, own, plain;
    // CPU seconds of the tool (children: rsync and whatever it waited for) and of this process.
    std::vector<double> engineTool, engineSelf, ownTool, plainTool;
};

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// CPU time (user + system) spent so far by this process or by its waited-for children.
double cpuSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_EngineAgainstRsync(benchmark::State& state)
{
    app();
    if (geteuid() != 0) {
        state.SkipWithError("needs root (loop-mounted ext4 destination)");
        return;
    }
    const QString rsync = QStandardPaths::findExecutable(QStringLiteral("rsync"));
    QTemporaryDir work;
    qputenv("MV_HOME", QFile::encodeName(work.filePath(QStringLiteral("home"))));
    platform::Bundle::setMainBundlePath(QStringLiteral(MV_BENCH_BUNDLE_DIR));
    const int files = envNumber("MV_BENCH_FILES", 30000);
    const int rounds = envNumber("MV_BENCH_ROUNDS", 4);

    const QString source = work.filePath(QStringLiteral("tree"));
    const QString image = work.filePath(QStringLiteral("dest.img"));
    // Four whole copies of the tree (the engine's and plain rsync's, as the user and with administrator
    // rights) with their versions: 8 GB, or 80 KB a file for a larger tree, so that there are inodes
    // enough (the image is sparse).
    const qint64 volumeBytes = std::max<qint64>(8LL << 30, qint64(files) * 80 * 1024);
    const QString mountPoint = work.filePath(QStringLiteral("MVBENCH"));
    QString error;
    platform::ImageMountRecord mounted;
    platform::ImageMountOptions mountOptions;
    mountOptions.hidden = true;
    if (!makeTree(source, files) || !QDir().mkpath(mountPoint)
        || !platform::Ext4Image::make(image, volumeBytes, QStringLiteral("MVBENCH"), 0, 0, &error)
        || !platform::ImageMount::mount(image, mountPoint, mountOptions, &mounted, &error)) {
        skip(state, QStringLiteral("cannot set up: ") + error);
        return;
    }
    // As the application at its start: the shared volume table, locations answering from it.
    IVolumeBase::shared().fill();
    IBackup3Container list;
    IBackup3Processor engine;

    std::map<QString, Sides> times;
    std::map<QString, QStringList> engineOptions;
    QString failure;
    int generation = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds && failure.isEmpty(); ++round) {
            for (const bool admin : {false, true}) {
                const QString mode = admin ? QStringLiteral("on") : QStringLiteral("off");
                const QString tag = QStringLiteral("r%1-%2").arg(round).arg(mode);
                IBackup3* project = list.createNewBackup3(QStringLiteral("Bench ") + tag);
                project->setUseAdminPrivileges(admin);
                ILocationPtr from = ILocation::create();
                ILocationPtr to = ILocation::create();
                if (!from->setupWithPath(source) || !to->setupWithPath(mountPoint)) {
                    failure = QStringLiteral("no location for the source or the destination");
                    break;
                }
                project->addSrcLocation(from);
                project->setDestLocation(to);
                const QString projectFolder = mountPoint + QLatin1Char('/') + project->fileName();
                const QString wrapper = IBackup3::topLevelItemWrapperLocation(*from);
                // The baseline's project folder: a name as long as the engine's, at the same depth.
                const QString ownRoot
                    = mountPoint + QLatin1Char('/') + QString(project->fileName()).replace(0, 5, QStringLiteral("Owned"));
                // Its versions: names as long as the engine's dated ones.
                const auto ownVersion = [&](int step) {
                    return QStringLiteral("/b3_2000-01-01_00-00-%1/").arg(step, 2, 10, QLatin1Char('0'));
                };
                const QString plainRoot = mountPoint + QStringLiteral("/plain-") + tag;

                // The engine's arguments as it starts its pass; the exclude files it names go with the
                // run, so copies of them serve the baseline.
                QStringList engineArgs;
                QObject::connect(&engine, &IBackup3Processor::passStarted, &engine, [&](qint64) {
                    engineArgs = engine.lastArguments();
                    int kept = 0;
                    for (QString& arg : engineArgs) {
                        if (!arg.startsWith(QLatin1String("--exclude-from=")))
                            continue;
                        const QString copy = work.filePath(QStringLiteral("excludes-%1-%2").arg(mode).arg(++kept));
                        QFile::remove(copy);
                        QFile::copy(arg.mid(15), copy);
                        arg = QStringLiteral("--exclude-from=") + copy;
                    }
                });

                const char* cases[] = {"first", "unchanged", "changed"};
                for (int step = 0; step < 3 && failure.isEmpty(); ++step) {
                    if (step == 2)
                        changeOnePercent(++generation);
                    const QString version = QStringLiteral("/v%1").arg(step);
                    const QString previous = QStringLiteral("/v%1/").arg(step - 1);
                    const QString key = QString::fromLatin1(cases[step]) + QStringLiteral(" admin ") + mode;

                    // The engine's run of this step; its copy is checked at once.
                    double engineSeconds = 0;
                    double engineTool = 0;
                    double engineSelf = 0;
                    qsizetype engineCopied = -1;
                    auto runEngine = [&] {
                        warm(source, step > 0 ? newestVersion(projectFolder) : QString());
                        QElapsedTimer timer;
                        QEventLoop loop;
                        qint64 result = -1;
                        auto done = QObject::connect(&engine, &IBackup3Processor::runFinished, &loop, [&](qint64 r) {
                            result = r;
                            loop.quit();
                        });
                        const double toolBefore = cpuSeconds(RUSAGE_CHILDREN);
                        const double selfBefore = cpuSeconds(RUSAGE_SELF);
                        timer.start();
                        if (engine.startProcessForBackup3(project, true) && result < 0)
                            loop.exec();
                        engineSeconds = double(timer.nsecsElapsed()) / 1e9;
                        engineTool = cpuSeconds(RUSAGE_CHILDREN) - toolBefore;
                        engineSelf = cpuSeconds(RUSAGE_SELF) - selfBefore;
                        QObject::disconnect(done);
                        if (result != IBackup3Processor::ResultSuccess || engineArgs.size() < 3) {
                            failure = QStringLiteral("engine run %1 ended with %2: %3")
                                          .arg(key)
                                          .arg(result)
                                          .arg(project->lastStatusString());
                            return;
                        }
                        const QString copy
                            = newestVersion(projectFolder) + QLatin1Char('/') + wrapper + QStringLiteral("/tree");
                        sameTree(source, copy, engineArgs.contains(QStringLiteral("--fake-super")), &failure);
                        engineCopied = copiedFiles(copy);
                    };
                    // rsync with the engine's own options (those of this step in an earlier round when
                    // it runs first: they differ only in the paths, which are the baseline's own).
                    double ownSeconds = 0;
                    double ownTool = 0;
                    qsizetype ownCopied = -1;
                    QStringList ownOptions;
                    auto runOwn = [&](const QStringList& options) {
                        ownOptions = options;
                        // Laid out as the engine lays out its project folder: the copy goes into a work
                        // folder's wrapper and links against the previous version's wrapper, and the
                        // work folder becomes the version once the copy is done.
                        const QString work = ownRoot + QStringLiteral("/QV3ProcessTemporaryFolder/") + wrapper;
                        QStringList own = options;
                        for (QString& arg : own)
                            if (arg.startsWith(QLatin1String("--link-dest=")))
                                arg = QStringLiteral("--link-dest=") + ownRoot + ownVersion(step - 1) + wrapper
                                      + QLatin1Char('/');
                        QDir(ownRoot + QStringLiteral("/QV3ProcessTemporaryFolder")).removeRecursively();
                        QDir().mkpath(work);
                        warm(source, step > 0 ? ownRoot + ownVersion(step - 1) : QString());
                        const double toolBefore = cpuSeconds(RUSAGE_CHILDREN);
                        ownSeconds = rsyncRun(rsync, own + QStringList{source, work}, &failure);
                        ownTool = cpuSeconds(RUSAGE_CHILDREN) - toolBefore;
                        if (failure.isEmpty())
                            sameTree(source, work + QStringLiteral("/tree"),
                                     options.contains(QStringLiteral("--fake-super")), &failure);
                        ownCopied = copiedFiles(work + QStringLiteral("/tree"));
                        if (failure.isEmpty()
                            && !QDir().rename(ownRoot + QStringLiteral("/QV3ProcessTemporaryFolder"),
                                              ownRoot + ownVersion(step)))
                            failure = QStringLiteral("the baseline's work folder could not become its version");
                    };
                    // Half the rounds time the baseline first, so neither side always meets the caches
                    // and the journal the other one left.
                    QStringList& earlier = engineOptions[key];
                    const bool ownFirst = round % 2 == 1 && !earlier.isEmpty();
                    if (ownFirst)
                        runOwn(earlier);
                    if (failure.isEmpty())
                        runEngine();
                    if (!failure.isEmpty())
                        break;
                    earlier = engineArgs.mid(1, engineArgs.size() - 3);
                    if (!ownFirst)
                        runOwn(earlier);
                    else if (withoutLinkDest(ownOptions) != withoutLinkDest(earlier))
                        failure = QStringLiteral("the engine's options changed between rounds (%1): %2")
                                      .arg(key, earlier.join(QLatin1Char(' ')));
                    // Both sides link what did not change: a side that copies more did other work.
                    if (failure.isEmpty() && engineCopied != ownCopied)
                        failure = QStringLiteral("%1: the engine copied %2 files, rsync with its flags %3")
                                      .arg(key)
                                      .arg(engineCopied)
                                      .arg(ownCopied);
                    if (!failure.isEmpty())
                        break;

                    QDir().mkpath(plainRoot);
                    QStringList plain{QStringLiteral("-aHS"), QStringLiteral("--delete")};
                    if (step > 0)
                        plain.append(QStringLiteral("--link-dest=") + plainRoot + previous);
                    warm(source, step > 0 ? plainRoot + previous : QString());
                    const double plainToolBefore = cpuSeconds(RUSAGE_CHILDREN);
                    const double plainSeconds
                        = rsyncRun(rsync, plain + QStringList{source, plainRoot + version}, &failure);
                    if (!failure.isEmpty()
                        || !sameTree(source, plainRoot + version + QStringLiteral("/tree"), false, &failure))
                        break;
                    Sides& sides = times[key];
                    sides.engine.push_back(engineSeconds);
                    sides.own.push_back(ownSeconds);
                    sides.plain.push_back(plainSeconds);
                    sides.engineTool.push_back(engineTool);
                    sides.engineSelf.push_back(engineSelf);
                    sides.ownTool.push_back(ownTool);
                    sides.plainTool.push_back(cpuSeconds(RUSAGE_CHILDREN) - plainToolBefore);
                }
                QObject::disconnect(&engine, &IBackup3Processor::passStarted, &engine, nullptr);
                // The next round starts on an empty volume.
                for (const QString& folder : {projectFolder, ownRoot, plainRoot})
                    QDir(folder).removeRecursively();
            }
        }
    }
    platform::ImageMount::unmount(mounted, image, 10000);
    if (!failure.isEmpty()) {
        skip(state, QStringLiteral("a run failed its check: ") + failure);
        return;
    }
    std::printf("%d files, %d rounds (medians in seconds: engine / rsync with its flags / plain rsync)\n", files,
                rounds);
    for (const char* step : {"first", "unchanged", "changed"}) {
        for (const char* mode : {"off", "on"}) {
            const Sides& sides = times[QString::fromLatin1(step) + QStringLiteral(" admin ") + QLatin1String(mode)];
            std::vector<double> ownRatios;
            std::vector<double> plainRatios;
            for (size_t i = 0; i < sides.engine.size(); ++i) {
                ownRatios.push_back(sides.engine[i] / sides.own[i]);
                plainRatios.push_back(sides.engine[i] / sides.plain[i]);
            }
            std::printf("times %s admin %s: %.3f / %.3f / %.3f\n", step, mode, median(sides.engine),
                        median(sides.own), median(sides.plain));
            std::printf("cpu %s admin %s: engine tool %.3f + engine itself %.3f / own-flags tool %.3f / plain tool %.3f\n",
                        step, mode, median(sides.engineTool), median(sides.engineSelf), median(sides.ownTool),
                        median(sides.plainTool));
            std::printf("own-flags ratio %s admin %s: %.2f\n", step, mode, median(ownRatios));
            std::printf("plain ratio %s admin %s: %.2f\n", step, mode, median(plainRatios));
            state.counters[std::string("own_") + step + "_" + mode] = median(ownRatios);
        }
    }
}
BENCHMARK(BM_EngineAgainstRsync)->Iterations(1)->Unit(benchmark::kSecond);

// ---------------------------------------------------------------------------------------------
// Time to the first copied file of a run with administrator rights

// Watches for a file to appear (a look every millisecond, on a thread of its own) and notes when.
class FirstFileWatch {
public:
    explicit FirstFileWatch(const QString& path)
        : FirstFileWatch([file = QFile::encodeName(path)] {
            struct stat st{};
            return ::stat(file.constData(), &st) == 0;
        })
    {
        m_path = QFile::encodeName(path);
    }
    // The file is there when present() says so.
    explicit FirstFileWatch(std::function<bool()> present)
        : m_present(std::move(present))
    {
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                if (m_present()) {
                    m_seen = m_timer.nsecsElapsed();
                    return;
                }
                ::usleep(1000);
            }
        });
    }
    ~FirstFileWatch()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // The run starts now; the file must not be there yet.
    void start()
    {
        m_timer.start();
        m_existedBefore = QFileInfo::exists(QFile::decodeName(m_path));
    }
    bool existedBefore() const { return m_existedBefore; }
    // Seconds from start() to the file; negative when it never came.
    double seconds()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_seen < 0 ? -1.0 : double(m_seen) / 1e9;
    }

private:
    QByteArray m_path;
    std::function<bool()> m_present;
    QElapsedTimer m_timer;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_seen{-1};
    bool m_existedBefore = false;
    std::thread m_thread;
};

// Whether this process may run the administrator benchmarks: root, with sudo, useradd, setpriv and
// the given tools; skips the benchmark with the reason when not.
bool canRunAsAdministrator(benchmark::State& state, std::initializer_list<const char*> moreTools)
{
    if (geteuid() != 0) {
        state.SkipWithError("needs root (a user with sudo rights, a loop-mounted destination)");
        return false;
    }
    std::vector<const char*> tools = {"/usr/bin/sudo", "/usr/sbin/useradd", "/usr/bin/setpriv"};
    tools.insert(tools.end(), moreTools);
    for (const char* tool : tools) {
        if (!QFileInfo(QString::fromLatin1(tool)).isExecutable()) {
            skip(state, QStringLiteral("%1 is missing").arg(QString::fromLatin1(tool)));
            return false;
        }
    }
    return true;
}

// A password of this run only: the prefix and a random number.
QByteArray randomPassword(const char* prefix)
{
    return prefix + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

// A throw-away user who may run anything as root with the password; null (the benchmark skipped,
// with the reason) when there is none.
std::unique_ptr<testsupport::ScopedSudoUser> userWithSudoRights(benchmark::State& state, const QByteArray& password)
{
    auto user = std::make_unique<testsupport::ScopedSudoUser>(password, QStringList{QStringLiteral("ALL=(root) ALL")});
    if (user->isValid())
        return user;
    skip(state, QStringLiteral("no user with sudo rights: ") + user->error());
    return nullptr;
}

// Copies the product's helpers a probe bundle needs into its Contents/Resources.
bool copyHelpers(const QString& bundle, std::initializer_list<const char*> helpers)
{
    for (const char* helper : helpers)
        if (!QFile::copy(QStringLiteral(MV_BENCH_BUNDLE_DIR "/Contents/Resources/") + QLatin1String(helper),
                         bundle + QStringLiteral("/Contents/Resources/") + QLatin1String(helper)))
            return false;
    return true;
}

// The size of a destination volume (sparse) for runs of a tree of files: no less than least, with room
// (blocks and inodes) for several copies of a large tree.
qint64 imageBytesFor(int files, qint64 least)
{
    return std::max<qint64>(least, qint64(files) * (64 << 10));
}

// Makes the source tree with its first file (first in the order rsync sends it) and a hidden ext4
// image mounted at mountPoint, its volume named after the mount point's folder.
bool makeTreeAndMountImage(const QString& source, int files, const QString& image, qint64 size, const QString& mountPoint,
                           platform::ImageMountRecord* mounted, QString* error)
{
    platform::ImageMountOptions mountOptions;
    mountOptions.hidden = true;
    return makeTree(source, files) && writeFile(source + QStringLiteral("/0000-first.txt"), "first")
           && QDir().mkpath(mountPoint)
           && platform::Ext4Image::make(image, size, QFileInfo(mountPoint).fileName(), 0, 0, error)
           && platform::ImageMount::mount(image, mountPoint, mountOptions, mounted, error);
}

// Gives a probe only the environment it needs: its path, its home (also as MV_HOME and TMPDIR) and its user.
void setProbeEnvironment(platform::ProcessRequest& procRequest, const QString& path, const QString& home, const QString& name)
{
    procRequest.inheritEnvironment = false;
    procRequest.setEnv(QStringLiteral("PATH"), path)
        .setEnv(QStringLiteral("HOME"), home)
        .setEnv(QStringLiteral("MV_HOME"), home)
        .setEnv(QStringLiteral("TMPDIR"), home)
        .setEnv(QStringLiteral("USER"), name)
        .setEnv(QStringLiteral("LOGNAME"), name)
        .setEnv(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
}

// Prints the medians of both sides and their difference, and keeps them as the benchmark's counters.
void reportSides(benchmark::State& state, const std::vector<double>& asRoot, const std::vector<double>& asUser,
                 const char* what, int files, int rounds, const char* target)
{
    const double user_ = median(asUser);
    const double root = median(asRoot);
    std::printf("%s, %d files, %d rounds (medians in seconds)\n", what, files, rounds);
    std::printf("administrator run as root: %.3f\n", root);
    std::printf("administrator run by a user with a password rule: %.3f\n", user_);
    std::printf("difference: %.3f%s\n", user_ - root, target);
    state.counters["root_s"] = root;
    state.counters["user_s"] = user_;
}

// The first lines of a probe's output up to the key; false when its output ended first.
bool readProbeUntil(int fd, const QByteArray& key, QByteArray* buffer, QList<QByteArray>* lines)
{
    for (;;) {
        qsizetype end = 0;
        while ((end = buffer->indexOf('\n')) >= 0) {
            const QByteArray line = buffer->left(end);
            buffer->remove(0, end + 1);
            lines->append(line);
            if (line.startsWith(key + '='))
                return true;
        }
        pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 300000) <= 0)
            return false;
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        buffer->append(chunk, n);
    }
}

void BM_AdministratorRunTimeToFirstFile(benchmark::State& state)
{
    app();
    if (!canRunAsAdministrator(state, {}))
        return;
    const int files = envNumber("MV_BENCH_ADMIN_FILES", 2000);
    const int rounds = envNumber("MV_BENCH_ADMIN_ROUNDS", 6);
    const QByteArray password = randomPassword("bench ");
    const std::unique_ptr<testsupport::ScopedSudoUser> sudoUser = userWithSudoRights(state, password);
    if (!sudoUser)
        return;
    const testsupport::ScopedSudoUser& user = *sudoUser;

    // Everything the user reaches: the probe and a bundle with the product's helpers, its home, the tree.
    QTemporaryDir work;
    ::chmod(QFile::encodeName(work.path()).constData(), 0755);
    qputenv("MV_HOME", QFile::encodeName(work.filePath(QStringLiteral("roothome"))));
    platform::Bundle::setMainBundlePath(QStringLiteral(MV_BENCH_BUNDLE_DIR));
    const QString probe = work.filePath(QStringLiteral("sudo_probe"));
    const QString bundle = work.filePath(QStringLiteral("Probe.app"));
    const QString home = work.filePath(QStringLiteral("home"));
    const QString source = work.filePath(QStringLiteral("tree"));
    const QString mountPoint = work.filePath(QStringLiteral("MVADMIN"));
    const QString image = work.filePath(QStringLiteral("dest.img"));
    QDir().mkpath(bundle + QStringLiteral("/Contents/Resources"));
    bool ready = QFile::copy(QStringLiteral(MV_BENCH_SUDO_PROBE), probe) && QDir().mkpath(home)
                 && ::chown(QFile::encodeName(home).constData(), user.uid(), user.gid()) == 0;
    ready = ready && copyHelpers(bundle, {"askpass", "rootrun"});
    QString error;
    platform::ImageMountRecord mounted;
    ready = ready && makeTreeAndMountImage(source, files, image, imageBytesFor(files, 2LL << 30), mountPoint, &mounted, &error);
    if (!ready) {
        skip(state, QStringLiteral("cannot set up: ") + error);
        return;
    }
    IVolumeBase::shared().fill();
    IBackup3Container list;
    IBackup3Processor engine;
    IBackup3* rootProject = list.createNewBackup3(QStringLiteral("Bench admin as root"));
    rootProject->setUseAdminPrivileges(true);
    ILocationPtr from = ILocation::create();
    ILocationPtr to = ILocation::create();
    if (!from->setupWithPath(source) || !to->setupWithPath(mountPoint)) {
        skip(state, QStringLiteral("no location for the source or the destination"));
        platform::ImageMount::unmount(mounted, image, 10000);
        return;
    }
    rootProject->addSrcLocation(from);
    rootProject->setDestLocation(to);
    const QString wrapper = IBackup3::topLevelItemWrapperLocation(*from);
    const auto firstFileIn = [&](const QString& projectFolder) {
        return projectFolder + QStringLiteral("/QV3ProcessTemporaryFolder/") + wrapper + QStringLiteral("/tree/0000-first.txt");
    };
    const auto copiedFirstFile = [&](const QString& projectFolder) {
        return QFileInfo(newestVersion(projectFolder) + QLatin1Char('/') + wrapper + QStringLiteral("/tree/0000-first.txt"))
            .isFile();
    };
    const QString rootFolder = mountPoint + QLatin1Char('/') + rootProject->fileName();
    const QString userFolder = mountPoint + QStringLiteral("/Probe-project");

    std::vector<double> asRoot;
    std::vector<double> asUser;
    QString failure;
    for (auto _ : state) {
        for (int round = 0; round < rounds && failure.isEmpty(); ++round) {
            // Each side goes first in every other round.
            const bool order[2] = {round % 2 == 1, round % 2 == 0};
            for (const bool userRun : order) {
                if (!failure.isEmpty())
                    break;
                warm(source, QString());
                if (!userRun) {
                    FirstFileWatch watch(firstFileIn(rootFolder));
                    QEventLoop loop;
                    qint64 result = -1;
                    auto done = QObject::connect(&engine, &IBackup3Processor::runFinished, &loop, [&](qint64 r) {
                        result = r;
                        loop.quit();
                    });
                    watch.start();
                    if (engine.startProcessForBackup3(rootProject, true) && result < 0)
                        loop.exec();
                    QObject::disconnect(done);
                    const double seconds = watch.seconds();
                    if (result != IBackup3Processor::ResultSuccess || seconds < 0 || watch.existedBefore()
                        || !copiedFirstFile(rootFolder))
                        failure = QStringLiteral("the run as root ended with %1: %2").arg(result).arg(rootProject->lastStatusString());
                    else
                        asRoot.push_back(seconds);
                    std::printf("round %d as root: %.3f\n", round, seconds);
                    continue;
                }
                platform::ProcessRequest procRequest(QStringLiteral("/usr/bin/setpriv"),
                    {QStringLiteral("--reuid"), QString::number(user.uid()), QStringLiteral("--regid"),
                     QString::number(user.gid()), QStringLiteral("--init-groups"), QStringLiteral("--"), probe, bundle,
                     QStringLiteral("backup"), source, mountPoint});
                setProbeEnvironment(procRequest, QStringLiteral("/usr/bin:/bin"), home, user.name());
                // The password reaches the probe on its input; sudo gets it only through the askpass helper.
                procRequest.standardInput = password + '\n';
                procRequest.outputMode = platform::ProcessRequest::OutputMode::ErrorToParent;
                std::unique_ptr<platform::Process> running = platform::ProcessRunner::start(procRequest);
                QByteArray buffer;
                QList<QByteArray> lines;
                FirstFileWatch watch(firstFileIn(userFolder));
                if (!running || !readProbeUntil(running->stdoutFd(), "go", &buffer, &lines)) {
                    failure = QStringLiteral("the probe did not start");
                    break;
                }
                watch.start();
                const bool ended = readProbeUntil(running->stdoutFd(), "result", &buffer, &lines);
                running->wait(60000);
                const double seconds = watch.seconds();
                if (!ended || lines.last() != "result=0" || seconds < 0 || watch.existedBefore()
                    || !copiedFirstFile(userFolder)) {
                    QString said;
                    for (const QByteArray& line : lines)
                        if (line.startsWith("message="))
                            said += QString::fromUtf8(QByteArray::fromBase64(line.mid(8))) + QLatin1Char('\n');
                    failure = QStringLiteral("the run as the user failed: ") + said;
                    break;
                }
                asUser.push_back(seconds);
                std::printf("round %d by the user: %.3f\n", round, seconds);
            }
        }
    }
    platform::ImageMount::unmount(mounted, image, 10000);
    if (!failure.isEmpty()) {
        skip(state, QStringLiteral("a run failed its check: ") + failure);
        return;
    }
    reportSides(state, asRoot, asUser, "time to the first copied file", files, rounds, " (target: within 1 s)");
}
BENCHMARK(BM_AdministratorRunTimeToFirstFile)->Iterations(1)->Unit(benchmark::kSecond);

// ---------------------------------------------------------------------------------------------
// Time to the first copied file of a run with administrator rights into an encrypted disk image

// Whether the first file of the tree is in the work folder of an attached image whose volume
// appears below the folder: <volumes>/<folder>/<volume>/QV3ProcessTemporaryFolder/<wrapper>/tree/0000-first.txt.
std::function<bool()> workFolderFileIn(const QString& volumes)
{
    return [volumes] {
        const QDir::Filters dirs = QDir::Dirs | QDir::NoDotAndDotDot;
        for (const QString& folder : QDir(volumes).entryList(dirs)) {
            const QString holder = volumes + QLatin1Char('/') + folder;
            for (const QString& volume : QDir(holder).entryList(dirs)) {
                const QString work = holder + QLatin1Char('/') + volume + QStringLiteral("/QV3ProcessTemporaryFolder");
                for (const QString& wrapper : QDir(work).entryList(dirs)) {
                    struct stat st{};
                    const QString file = work + QLatin1Char('/') + wrapper + QStringLiteral("/tree/0000-first.txt");
                    if (::stat(QFile::encodeName(file).constData(), &st) == 0)
                        return true;
                }
            }
        }
        return false;
    };
}

// One probe that keeps its project for all its runs.
class Probe {
public:
    bool start(platform::ProcessRequest procRequest, const QByteArray& password, const QByteArray& imagePassword)
    {
        procRequest.keepStandardInputOpen = true;
        procRequest.outputMode = platform::ProcessRequest::OutputMode::ErrorToParent;
        m_process = platform::ProcessRunner::start(procRequest);
        return m_process && send(password) && send(imagePassword);
    }
    ~Probe()
    {
        if (!m_process)
            return;
        send("quit");
        m_process->closeStandardInput();
        m_process->wait(60000);
    }
    bool send(const QByteArray& line)
    {
        const QByteArray text = line + '\n';
        return ::write(m_process->stdinFd(), text.constData(), size_t(text.size())) == text.size();
    }
    // Sends the command and reads to its "ready"; the run's result, or -1.
    int command(const QByteArray& line, QString* said)
    {
        if (!send(line))
            return -1;
        int result = -1;
        for (;;) {
            qsizetype end = 0;
            while ((end = m_buffer.indexOf('\n')) >= 0) {
                const QByteArray text = m_buffer.left(end);
                m_buffer.remove(0, end + 1);
                if (text.startsWith("message="))
                    *said += QString::fromUtf8(QByteArray::fromBase64(text.mid(8))) + QLatin1Char('\n');
                else if (text.startsWith("result="))
                    result = text.mid(7).toInt();
                else if (text.startsWith("ready="))
                    return line.startsWith("run") ? result : 0;
            }
            pollfd p = {m_process->stdoutFd(), POLLIN, 0};
            if (::poll(&p, 1, 300000) <= 0)
                return -1;
            char chunk[4096];
            const ssize_t n = ::read(m_process->stdoutFd(), chunk, sizeof chunk);
            if (n <= 0)
                return -1;
            m_buffer.append(chunk, n);
        }
    }

private:
    std::unique_ptr<platform::Process> m_process;
    QByteArray m_buffer;
};

void BM_EncryptedImageAdministratorRunTimeToFirstFile(benchmark::State& state)
{
    app();
    if (!canRunAsAdministrator(state, {"/usr/bin/gocryptfs"}))
        return;
    const int files = envNumber("MV_BENCH_IMAGE_FILES", 2000);
    const int rounds = envNumber("MV_BENCH_IMAGE_ROUNDS", 6);
    const QByteArray password = randomPassword("bench ");
    const QByteArray imagePassword = randomPassword("image ");
    const std::unique_ptr<testsupport::ScopedSudoUser> sudoUser = userWithSudoRights(state, password);
    if (!sudoUser)
        return;
    const testsupport::ScopedSudoUser& user = *sudoUser;

    // Everything the user reaches: the probe and a bundle with the product's helpers, its home, the tree.
    QTemporaryDir work;
    ::chmod(QFile::encodeName(work.path()).constData(), 0755);
    const QString probe = work.filePath(QStringLiteral("user_backup_probe"));
    const QString bundle = work.filePath(QStringLiteral("Probe.app"));
    const QString home = work.filePath(QStringLiteral("home"));
    const QString rootHome = work.filePath(QStringLiteral("roothome"));
    const QString rootState = work.filePath(QStringLiteral("rootstate"));
    const QString source = work.filePath(QStringLiteral("tree"));
    const QString mountPoint = work.filePath(QStringLiteral("MVIMAGES"));
    const QString image = work.filePath(QStringLiteral("dest.img"));
    QDir().mkpath(bundle + QStringLiteral("/Contents/Resources"));
    bool ready = QFile::copy(QStringLiteral(MV_BENCH_USER_BACKUP_PROBE), probe) && QDir().mkpath(home)
                 && QDir().mkpath(rootHome) && ::chown(QFile::encodeName(home).constData(), user.uid(), user.gid()) == 0;
    ready = ready && copyHelpers(bundle, {"askpass", "rootrun", "hdiutil"});
    QString error;
    platform::ImageMountRecord mounted;
    ready = ready && makeTreeAndMountImage(source, files, image, imageBytesFor(files, 4LL << 30), mountPoint, &mounted, &error)
            && QDir().mkpath(mountPoint + QStringLiteral("/root")) && QDir().mkpath(mountPoint + QStringLiteral("/user"));
    if (!ready) {
        skip(state, QStringLiteral("cannot set up: ") + error);
        return;
    }

    // Each side's image holds a copy of the tree: its size grows with the tree (sparse).
    const QString imageGB = QString::number(std::max(0.2, files * 32.0 * 1024 / 1e9), 'f', 1);
    const auto environment = [&imageGB](platform::ProcessRequest& procRequest, const QString& homeFolder,
                                        const QString& name) {
        setProbeEnvironment(procRequest, QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"), homeFolder, name);
        procRequest.setEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        procRequest.setEnv(QStringLiteral("MV_PROBE_IMAGE_GB"), imageGB);
    };
    platform::ProcessRequest asRootRequest(probe, {bundle, mountPoint + QStringLiteral("/root"), QStringLiteral("encrypted"),
                                                   QStringLiteral("1")});
    environment(asRootRequest, rootHome, QStringLiteral("root"));
    asRootRequest.setEnv(QStringLiteral("MV_HDIUTIL_STATE_DIR"), rootState);
    platform::ProcessRequest asUserRequest(QStringLiteral("/usr/bin/setpriv"),
        {QStringLiteral("--reuid"), QString::number(user.uid()), QStringLiteral("--regid"), QString::number(user.gid()),
         QStringLiteral("--init-groups"), QStringLiteral("--"), probe, bundle, mountPoint + QStringLiteral("/user"),
         QStringLiteral("encrypted"), QStringLiteral("1")});
    environment(asUserRequest, home, user.name());
    // Where each side's image volume appears: root's own state folder, the user's default one.
    const QString rootVolumes = rootState + QStringLiteral("/volumes");
    const QString userVolumes = home + QStringLiteral("/.cache/mellorin-vessora/hdiutil/volumes");

    std::vector<double> asRoot;
    std::vector<double> asUser;
    QString failure;
    {
        Probe rootProbe;
        Probe userProbe;
        QString said;
        // The passwords reach the probes on their input; sudo gets the user's only through the askpass helper.
        if (!rootProbe.start(asRootRequest, password, imagePassword) || !userProbe.start(asUserRequest, password, imagePassword)
            || rootProbe.command("sources " + QFile::encodeName(source), &said) != 0
            || userProbe.command("sources " + QFile::encodeName(source), &said) != 0)
            failure = QStringLiteral("the probes did not start");
        // Untimed: each side makes its image and a first version.
        if (failure.isEmpty() && rootProbe.command("run", &said) != 0)
            failure = QStringLiteral("the first run as root failed: ") + said;
        if (failure.isEmpty() && userProbe.command("run", &said) != 0)
            failure = QStringLiteral("the first run by the user failed: ") + said;
        for (auto _ : state) {
            for (int round = 0; round < rounds && failure.isEmpty(); ++round) {
                // Each side goes first in every other round.
                const bool order[2] = {round % 2 == 1, round % 2 == 0};
                for (const bool userRun : order) {
                    if (!failure.isEmpty())
                        break;
                    // The tree is read anew and cached for both sides alike.
                    ::sync();
                    said.clear();
                    FirstFileWatch watch(workFolderFileIn(userRun ? userVolumes : rootVolumes));
                    watch.start();
                    const int result = (userRun ? userProbe : rootProbe).command("run", &said);
                    const double seconds = watch.seconds();
                    if (result != 0 || seconds < 0) {
                        failure = QStringLiteral("a run %1 ended with %2 (first file at %3 s): %4")
                                      .arg(userRun ? QStringLiteral("by the user") : QStringLiteral("as root"))
                                      .arg(result)
                                      .arg(seconds)
                                      .arg(said);
                        break;
                    }
                    (userRun ? asUser : asRoot).push_back(seconds);
                    std::printf("round %d %s: %.3f\n", round, userRun ? "by the user" : "as root", seconds);
                    std::fflush(stdout);
                }
            }
        }
    }
    platform::ImageMount::unmount(mounted, image, 30000);
    if (!failure.isEmpty()) {
        skip(state, QStringLiteral("a run failed its check: ") + failure);
        return;
    }
    reportSides(state, asRoot, asUser, "time to the first copied file into an encrypted disk image", files, rounds, "");
}
BENCHMARK(BM_EncryptedImageAdministratorRunTimeToFirstFile)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
