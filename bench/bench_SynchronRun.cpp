// The synchronisation run controller against rsync, as root, on a generated tree of many small files
// (with a hidden file, a symbolic link and an empty folder), every folder on one loop-mounted ext4
// volume. A real project of the synchronisation list (the product's bundle and defaults,
// administrator rights on as a new project has them, so the tool runs directly as root; delete on;
// started as the schedule starts it, through the list's run queue) makes a first copy into an empty
// folder, an unchanged rerun and a rerun after 1% of the files changed, one way (first to second)
// and two ways (both passes). Each controller run is timed against two baselines in the same round:
// rsync with the controller's own argument list of each pass (the controller's overhead over its
// tool) and plain `rsync -a --delete` (what a user compares with), each side in folders of its own.
// The sides take the six orders of three in turn (six rounds hold each once), so that each side runs
// first, in the middle and last equally often and no side always meets the caches and the journal
// another one left (a side that runs first in a case is some percent slower); every timed run starts
// with nothing to write back and the trees it reads cached. Every run is checked (the controller's result; each copy
// equal to its source by names, kinds, modes, owners, sizes, bytes, modification times and link
// targets, as delete, -t, -pgo and -l promise; two ways, the first folder still equal to the tree it
// was made from) before anything is printed; the ratios are medians of each round's ratio.
// Beside the times it prints the CPU time of each side's children (rsync and whatever else the run
// started) and of the controller's own process, which tells where a difference lies.
//
// Environment: MV_BENCH_FILES (default 30000 files), MV_BENCH_ROUNDS (default 6).
#include "CountedRun.h"
#include "ISynchron.h"
#include "ISynchronContainer.h"
#include "ISynchronProcController.h"
#include "ISynchronRunPrompter.h"
#include "ILocation.h"
#include "IVolumeBase.h"

#include "platform/Bundle.h"
#include "platform/Ext4Image.h"
#include "platform/ImageMount.h"
#include "platform/ProcessRunner.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "bench_SynchronRun";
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

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QString fileOf(const QString& root, int i)
{
    return root + QStringLiteral("/d%1/s%2/f%3.txt").arg(i / 1000).arg(i / 100 % 10).arg(i);
}

// Folders of 100 files of 100 to 4,000 bytes, a hidden file, a symbolic link and an empty folder.
bool generateTree(const QString& root, int files)
{
    for (int i = 0; i < files; ++i) {
        if (i % 100 == 0 && !QDir().mkpath(QFileInfo(fileOf(root, i)).absolutePath()))
            return false;
        if (!writeFile(fileOf(root, i), QByteArray(100 + (i * 7919) % 3900, char('a' + i % 26))))
            return false;
    }
    return writeFile(root + QStringLiteral("/.hidden"), "a hidden file") && QDir().mkpath(root + QStringLiteral("/empty"))
        && QFile::link(QStringLiteral("d0/s0/f0.txt"), root + QStringLiteral("/symlink"));
}

// Every hundredth file gets new content of another length; the same in every tree given.
void changeOnePercent(const QString& root, int files, int generation)
{
    for (int i = generation % 100; i < files; i += 100)
        writeFile(fileOf(root, i), QByteArray("changed in generation ") + QByteArray::number(generation)
                                       + QByteArray(i % 500, 'c'));
}

QByteArray linkText(const QString& path)
{
    char buffer[4096];
    const ssize_t size = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return size < 0 ? QByteArray() : QByteArray(buffer, int(size));
}

qsizetype entriesBelow(const QString& root)
{
    qsizetype count = 0;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// The copy holds exactly what the source holds: the same entries, kinds, modes, owners, sizes,
// bytes and link targets, and (with times) the same modification times of files and links.
bool sameTree(const QString& source, const QString& copy, bool times, const QString& label, QString* why)
{
    qsizetype count = 0;
    QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const auto fail = [&](const QString& what, const QString& relative) {
        *why = QStringLiteral("%1: %2: %3").arg(label, what, relative);
        return false;
    };
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(source.size());
        const QString other = copy + relative;
        struct stat a {};
        struct stat b {};
        if (::lstat(QFile::encodeName(path).constData(), &a) != 0
            || ::lstat(QFile::encodeName(other).constData(), &b) != 0)
            return fail(QStringLiteral("missing"), relative);
        ++count;
        if ((a.st_mode & S_IFMT) != (b.st_mode & S_IFMT) || (!S_ISLNK(a.st_mode) && (a.st_mode & 07777) != (b.st_mode & 07777))
            || a.st_uid != b.st_uid || a.st_gid != b.st_gid)
            return fail(QStringLiteral("kind, mode or owner differs"), relative);
        if (S_ISLNK(a.st_mode)) {
            if (linkText(path) != linkText(other) || (times && a.st_mtim.tv_sec != b.st_mtim.tv_sec))
                return fail(QStringLiteral("link differs"), relative);
        } else if (S_ISREG(a.st_mode)) {
            QFile fa(path);
            QFile fb(other);
            if (a.st_size != b.st_size || (times && a.st_mtim.tv_sec != b.st_mtim.tv_sec) || !fa.open(QIODevice::ReadOnly)
                || !fb.open(QIODevice::ReadOnly) || fa.readAll() != fb.readAll())
                return fail(QStringLiteral("content, size or time differs"), relative);
        }
    }
    const qsizetype copied = entriesBelow(copy);
    if (copied != count) {
        *why = QStringLiteral("%1: the copy holds %2 entries, the source %3").arg(label).arg(copied).arg(count);
        return false;
    }
    return true;
}

// Every timed run starts alike: nothing left to write back, and the trees it reads in the caches.
void warm(const QStringList& roots)
{
    ::sync();
    for (const QString& root : roots) {
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (it.fileInfo().isFile() && file.open(QIODevice::ReadOnly))
                file.readAll();
        }
    }
    ::sync();
}

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// CPU time (user + system) spent so far by this process or by its waited-for children.
double cpuSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One timed side of one case: wall time, the children's CPU time, this process's CPU time.
struct Timing {
    double wall = 0;
    double tool = 0;
    double self = 0;
};

struct Sides {
    std::vector<Timing> ours, own, plain;
};

// rsync with the arguments, one run after the other, timed together; the exit status checked.
Timing rsyncRuns(const QString& rsync, const QList<QStringList>& runs, QString* why)
{
    Timing timing;
    const double toolBefore = cpuSeconds(RUSAGE_CHILDREN);
    const double selfBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    for (const QStringList& args : runs) {
        platform::ProcessRequest baseline(rsync, args);
        baseline.outputMode = platform::ProcessRequest::OutputMode::Separate;
        const platform::RunResult run = platform::ProcessRunner::run(baseline);
        if (!run.success()) {
            *why = QStringLiteral("rsync %1 failed (%2): %3")
                       .arg(args.join(QLatin1Char(' ')), run.result.describe(), QString::fromLocal8Bit(run.err));
            break;
        }
    }
    timing.wall = double(timer.nsecsElapsed()) / 1e9;
    timing.tool = cpuSeconds(RUSAGE_CHILDREN) - toolBefore;
    timing.self = cpuSeconds(RUSAGE_SELF) - selfBefore;
    return timing;
}

// The options of a pass without its folders, the names of its temporary exclude files left out:
// what must stay the same from round to round.
QStringList optionsOf(const QStringList& pass)
{
    QStringList options = pass.mid(1, pass.size() - 3);
    for (QString& arg : options) {
        if (arg.startsWith(QLatin1String("--exclude-from=")))
            arg = QStringLiteral("--exclude-from=FILE");
        // Two ways, the temporary folder lies in the side the pass writes, which is the round's own.
        if (arg.startsWith(QLatin1String("--temp-dir=")))
            arg = QStringLiteral("--temp-dir=") + QFileInfo(arg.mid(11)).fileName();
    }
    return options;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename Field>
double medianOf(const std::vector<Timing>& timings, Field field)
{
    std::vector<double> values;
    for (const Timing& timing : timings)
        values.push_back(timing.*field);
    return median(values);
}

void notMeasured(benchmark::State& state, const QString& why)
{
    static std::string text;
    text = why.toStdString();
    std::printf("%s\n", text.c_str());
    state.SkipWithError(text.c_str());
}

const char* const kCases[] = {"first", "unchanged", "changed"};

// A person starts the first two-way run: one side is still empty, which a scheduled run refuses and a
// person is asked about; this one answers yes. Nothing else is ever asked here.
class StartedByAPerson : public ISynchronRunPrompter {
public:
    qint32 executeLocationParentWindow(ISynchron*, const ILocationPtr&) override { return 0; }
    bool executeFilerLocationPrompt(ISynchron*, const ILocationPtr&, const QString&) override { return false; }
    bool showForClone(ISynchron*) override { return false; }
    bool confirmEmptySource(ISynchron*, const QString&) override { return true; }
};
const char* const kDirections[] = {"one-way", "two-way"};

void BM_SynchronRunAgainstRsync(benchmark::State& state)
{
    application();
    if (geteuid() != 0) {
        state.SkipWithError("needs root (loop-mounted ext4 volume)");
        return;
    }
    const QString rsync = QStandardPaths::findExecutable(QStringLiteral("rsync"));
    QTemporaryDir work;
    qputenv("MV_HOME", QFile::encodeName(work.filePath(QStringLiteral("home"))));
    platform::Bundle::setMainBundlePath(QStringLiteral(MV_BENCH_BUNDLE_DIR));
    const int files = settingOr("MV_BENCH_FILES", 30000);
    const int rounds = settingOr("MV_BENCH_ROUNDS", 6);

    const QString image = work.filePath(QStringLiteral("volume.img"));
    const QString volume = work.filePath(QStringLiteral("MVSYNCBENCH"));
    const QString source = volume + QStringLiteral("/tree");
    QString error;
    platform::ImageMountRecord mounted;
    platform::ImageMountOptions mountOptions;
    mountOptions.hidden = true;
    std::printf("generating %d files on a loop-mounted ext4 volume\n", files);
    std::fflush(stdout);
    // The volume holds the tree ten times over (each side's copies of both directions): ext4 makes an
    // inode for every 16 kB, so a larger tree needs a larger (sparse) volume.
    const qint64 volumeBytes = std::max<qint64>(8LL << 30, qint64(files) * 12 * 16384);
    if (!QDir().mkpath(volume) || !platform::Ext4Image::make(image, volumeBytes, QStringLiteral("MVSYNCBENCH"), 0, 0, &error)
        || !platform::ImageMount::mount(image, volume, mountOptions, &mounted, &error) || !generateTree(source, files)) {
        notMeasured(state, QStringLiteral("cannot set up: ") + error);
        return;
    }
    ::sync();
    // As the application at its start: the shared volume table, locations answering from it.
    IVolumeBase::shared().fill();
    ISynchronContainer list;
    ISynchronProcController* controller = list.syncProc();

    std::map<QString, Sides> times;
    std::map<QString, QList<QStringList>> earlierPasses;
    QString failure;
    int generation = 0;
    int excludeCopies = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds && failure.isEmpty(); ++round) {
            for (int twoWay = 0; twoWay < 2 && failure.isEmpty(); ++twoWay) {
                const QString direction = QLatin1String(kDirections[twoWay]);
                const QString base = volume + QStringLiteral("/r%1-%2").arg(round).arg(direction);
                // The first and second folder of each side; one way they share the generated tree.
                std::map<QString, std::pair<QString, QString>> folders;
                for (const char* side : {"ours", "own", "plain"}) {
                    const QString root = base + QLatin1Char('/') + QLatin1String(side);
                    const QString first = twoWay ? root + QStringLiteral("/first") : source;
                    folders[QLatin1String(side)] = {first, root + QStringLiteral("/second")};
                    QDir().mkpath(root + QStringLiteral("/second"));
                    if (twoWay) {
                        // Made untimed from the generated tree, with its times.
                        const platform::RunResult copied = platform::ProcessRunner::run(platform::ProcessRequest(
                            QStringLiteral("/bin/cp"), {QStringLiteral("-a"), source, first}));
                        if (!copied.success()) {
                            failure = QStringLiteral("cannot copy the tree: ") + QString::fromLocal8Bit(copied.err);
                            break;
                        }
                    }
                }
                if (!failure.isEmpty())
                    break;
                const QString oursFirst = folders[QStringLiteral("ours")].first;
                const QString oursSecond = folders[QStringLiteral("ours")].second;
                ISynchron* project = list.createNewSynchronType(QStringLiteral("Bench %1 %2").arg(round).arg(direction),
                                                                kSyncTypeSynchron);
                project->setDirection(twoWay ? kSyncDirectionBoth : kSyncDirectionFirstToSecond);
                project->setOptionDelete(true);
                ILocationPtr first = ILocation::create();
                ILocationPtr second = ILocation::create();
                if (!first->setupWithPath(oursFirst) || !second->setupWithPath(oursSecond)) {
                    failure = QStringLiteral("no location for a folder");
                    break;
                }
                project->setFirstLocation(first);
                project->setSecondLocation(second);
                project->setProcessingBySchedule(true);
                if (project->isExcludeInvisible() || !project->isUseAdminPrivilegesForPass(-1)) {
                    failure = QStringLiteral("a new project no longer copies hidden files as root: the checks need another tree");
                    break;
                }

                // The controller's argument list of each pass as it starts it; the exclude files it
                // names go with the pass, so copies of them serve the baseline.
                QList<QStringList> passes;
                const auto started = QObject::connect(controller, &ISynchronProcController::passStarted, controller,
                                                      [&](qint32) {
                                                          QStringList args = controller->lastArguments();
                                                          for (QString& arg : args) {
                                                              if (!arg.startsWith(QLatin1String("--exclude-from=")))
                                                                  continue;
                                                              const QString copy = work.filePath(
                                                                  QStringLiteral("excludes-%1").arg(++excludeCopies));
                                                              QFile::copy(arg.mid(15), copy);
                                                              arg = QStringLiteral("--exclude-from=") + copy;
                                                          }
                                                          passes.append(args);
                                                      });

                for (int step = 0; step < 3 && failure.isEmpty(); ++step) {
                    const QString key = QLatin1String(kCases[step]) + QLatin1Char(' ') + direction;
                    if (step == 2) {
                        ++generation;
                        changeOnePercent(source, files, generation);
                        if (twoWay)
                            for (const auto& [side, pair] : folders)
                                changeOnePercent(pair.first, files, generation);
                    }
                    // The folders of each side in the order of the passes.
                    const auto passFolders = [&](const QString& side) {
                        const std::pair<QString, QString> pair = folders[side];
                        QList<std::pair<QString, QString>> order{pair};
                        if (twoWay)
                            order.append({pair.second, pair.first});
                        return order;
                    };

                    Timing ours;
                    const auto runOurs = [&] {
                        warm({oursFirst, oursSecond});
                        passes.clear();
                        QEventLoop loop;
                        qint64 result = -1;
                        const auto done = QObject::connect(controller, &ISynchronProcController::runFinished, &loop,
                                                           [&](qint64 r) {
                                                               result = r;
                                                               loop.quit();
                                                           });
                        const double toolBefore = cpuSeconds(RUSAGE_CHILDREN);
                        const double selfBefore = cpuSeconds(RUSAGE_SELF);
                        QElapsedTimer timer;
                        timer.start();
                        {
                            const CountedRun counted(QStringLiteral("controller %1 round %2").arg(key).arg(round + 1));
                            static StartedByAPerson person;
                            ISynchronRunPrompter::setShared(&person);
                            project->setProcessingBySchedule(!(twoWay && step == 0));
                            list.addSynchronToProcessingList(project);
                            list.processNext();
                            if (result < 0)
                                loop.exec();
                        }
                        ours.wall = double(timer.nsecsElapsed()) / 1e9;
                        ours.tool = cpuSeconds(RUSAGE_CHILDREN) - toolBefore;
                        ours.self = cpuSeconds(RUSAGE_SELF) - selfBefore;
                        QObject::disconnect(done);
                        if (result != ISynchronProcController::ResultSuccess || passes.size() != (twoWay ? 2 : 1)) {
                            failure = QStringLiteral("the controller's %1 run ended with %2 after %3 passes: %4")
                                          .arg(key)
                                          .arg(result)
                                          .arg(passes.size())
                                          .arg(project->lastStatusString());
                            return;
                        }
                        for (const QStringList& pass : passes)
                            if (pass.size() < 4) {
                                failure = QStringLiteral("a pass without folders: ") + pass.join(QLatin1Char(' '));
                                return;
                            }
                    };
                    // rsync with the controller's own argument list of each pass (from an earlier
                    // round when it runs first), in the side's own folders.
                    Timing own;
                    QList<QStringList> ownPasses;
                    const auto runOwn = [&](const QList<QStringList>& controllerPasses) {
                        ownPasses = controllerPasses;
                        const auto order = passFolders(QStringLiteral("own"));
                        QList<QStringList> runs;
                        QStringList temps;
                        for (qsizetype i = 0; i < controllerPasses.size(); ++i) {
                            const QStringList& pass = controllerPasses.at(i);
                            QStringList args = pass.mid(1, pass.size() - 3);
                            // Two ways, the pass keeps its temporary files in a folder of the side
                            // it writes: the baseline keeps them in its own, made as the controller
                            // makes it.
                            for (QString& arg : args) {
                                if (!arg.startsWith(QLatin1String("--temp-dir=")))
                                    continue;
                                const QString temp = order.at(i).second + QLatin1Char('/')
                                                     + QFileInfo(arg.mid(11)).fileName();
                                QDir().mkpath(temp);
                                temps << temp;
                                arg = QStringLiteral("--temp-dir=") + temp;
                            }
                            runs.append(args + QStringList{order.at(i).first + QLatin1Char('/'), order.at(i).second});
                        }
                        warm({order.first().first, order.first().second});
                        own = rsyncRuns(rsync, runs, &failure);
                        // As the controller removes its folders once each pass is over.
                        for (const QString& temp : temps)
                            QDir(temp).removeRecursively();
                    };
                    Timing plain;
                    const auto runPlain = [&] {
                        QList<QStringList> runs;
                        for (const auto& [from, to] : passFolders(QStringLiteral("plain")))
                            runs.append({QStringLiteral("-a"), QStringLiteral("--delete"), from + QLatin1Char('/'), to});
                        warm({runs.first().at(2), runs.first().at(3)});
                        plain = rsyncRuns(rsync, runs, &failure);
                    };

                    // The sides take each of the six orders in turn, so that each runs first, in
                    // the middle and last equally often, and before and after each other side as
                    // often: whichever runs first pays a little for it. Own runs with the
                    // passes of the same case of an earlier round when it goes before the controller.
                    enum Side { Ours, Own, Plain };
                    static constexpr Side kOrders[6][3] = {{Ours, Own, Plain}, {Plain, Own, Ours},
                                                           {Own, Ours, Plain}, {Plain, Ours, Own},
                                                           {Ours, Plain, Own}, {Own, Plain, Ours}};
                    QList<QStringList>& earlier = earlierPasses[key];
                    const Side* order = kOrders[round % 6];
                    if (earlier.isEmpty())
                        order = kOrders[0];
                    bool oursRan = false;
                    bool ownBeforeOurs = false;
                    for (int place = 0; place < 3 && failure.isEmpty(); ++place) {
                        switch (order[place]) {
                        case Ours:
                            runOurs();
                            oursRan = true;
                            break;
                        case Own:
                            ownBeforeOurs = !oursRan;
                            runOwn(oursRan ? passes : earlier);
                            break;
                        case Plain:
                            runPlain();
                            break;
                        }
                    }
                    if (failure.isEmpty() && ownBeforeOurs && earlier.size() == passes.size())
                        for (qsizetype i = 0; i < passes.size(); ++i)
                            if (optionsOf(passes.at(i)) != optionsOf(earlier.at(i)))
                                failure = QStringLiteral("the controller's options changed between rounds (%1): %2")
                                              .arg(key, passes.at(i).join(QLatin1Char(' ')));
                    if (!failure.isEmpty())
                        break;
                    earlier = passes;

                    // Every side's copy: the second folder equal to the first (with times), and two
                    // ways the first still equal to the tree it was made from.
                    for (const auto& [side, pair] : folders) {
                        if (!sameTree(pair.first, pair.second, true, side + QLatin1Char(' ') + key, &failure))
                            break;
                        if (twoWay && !sameTree(source, pair.first, false, side + QStringLiteral(" first folder ") + key,
                                                &failure))
                            break;
                    }
                    if (!failure.isEmpty())
                        break;
                    Sides& sides = times[key];
                    sides.ours.push_back(ours);
                    sides.own.push_back(own);
                    sides.plain.push_back(plain);
                    std::printf("round %d of %d, %s: controller %.3f s, rsync with its flags %.3f s, rsync -a --delete "
                                "%.3f s (all checked)\n",
                                round + 1, rounds, qPrintable(key), ours.wall, own.wall, plain.wall);
                    std::fflush(stdout);
                }
                QObject::disconnect(started);
                // The next round starts on empty folders.
                QDir(base).removeRecursively();
            }
        }
    }
    platform::ImageMount::unmount(mounted, image, 10000);
    if (!failure.isEmpty()) {
        notMeasured(state, QStringLiteral("a run failed its check: ") + failure);
        return;
    }
    std::printf("%d files, %d rounds (medians in seconds: controller / rsync with its flags / rsync -a --delete)\n",
                files, rounds);
    for (const char* direction : kDirections) {
        for (const char* step : kCases) {
            const QString key = QLatin1String(step) + QLatin1Char(' ') + QLatin1String(direction);
            const Sides& sides = times[key];
            std::vector<double> ownRatios;
            std::vector<double> plainRatios;
            for (size_t i = 0; i < sides.ours.size(); ++i) {
                ownRatios.push_back(sides.ours[i].wall / sides.own[i].wall);
                plainRatios.push_back(sides.ours[i].wall / sides.plain[i].wall);
            }
            std::printf("times %s %s: %.3f / %.3f / %.3f\n", step, direction, medianOf(sides.ours, &Timing::wall),
                        medianOf(sides.own, &Timing::wall), medianOf(sides.plain, &Timing::wall));
            std::printf("cpu %s %s: controller's children %.3f + controller itself %.3f / own-flags rsync %.3f / plain "
                        "rsync %.3f\n",
                        step, direction, medianOf(sides.ours, &Timing::tool), medianOf(sides.ours, &Timing::self),
                        medianOf(sides.own, &Timing::tool), medianOf(sides.plain, &Timing::tool));
            std::printf("own-flags ratio %s %s: %.2f\n", step, direction, median(ownRatios));
            std::printf("plain ratio %s %s: %.2f\n", step, direction, median(plainRatios));
            state.counters[std::string("own_") + step + "_" + direction] = median(ownRatios);
            state.counters[std::string("plain_") + step + "_" + direction] = median(plainRatios);
        }
    }
}
BENCHMARK(BM_SynchronRunAgainstRsync)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
