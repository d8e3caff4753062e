// A one-way synchronisation run of the run controller against plain rsync, as root, on a generated
// tree of many small files, both copies on one loop-mounted ext4 volume. A real project of the
// synchronisation list (the product's bundle and defaults, administrator rights on as a new project
// has them, so the tool runs directly as root; started as the schedule starts it; delete on) copies
// the tree into an empty folder (first run), then again with nothing changed (unchanged run). After
// each controller run, `rsync -a --delete` does the same into a folder of its own. Every run is
// checked (the controller's result, each copy equal to the source by names, sizes and bytes) before
// anything is printed; the figures are medians over the rounds.
//
// Environment: MV_BENCH_FILES (default 30000 files), MV_BENCH_ROUNDS (default 3).
#include "ISynchron.h"
#include "ISynchronContainer.h"
#include "ISynchronProcController.h"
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
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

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

// Folders of 100 files of 100 to 4,000 bytes.
bool generateTree(const QString& root, int files)
{
    for (int i = 0; i < files; ++i) {
        const QString folder = root + QStringLiteral("/d%1/s%2").arg(i / 1000).arg(i / 100 % 10);
        if (i % 100 == 0 && !QDir().mkpath(folder))
            return false;
        QFile file(folder + QStringLiteral("/f%1.txt").arg(i));
        const QByteArray bytes(100 + (i * 7919) % 3900, char('a' + i % 26));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// Every entry below the root: its relative path and, for a file, its bytes.
std::map<QString, QByteArray> contentOf(const QString& root)
{
    std::map<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QByteArray bytes;
        if (it.fileInfo().isFile()) {
            QFile file(path);
            bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
        }
        entries[path.mid(root.size())] = bytes;
    }
    return entries;
}

bool copyIsEqual(const std::map<QString, QByteArray>& source, const QString& copy, const QString& label, QString* why)
{
    if (contentOf(copy) == source)
        return true;
    *why = QStringLiteral("%1 is not equal to the source").arg(label);
    return false;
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
    const int rounds = settingOr("MV_BENCH_ROUNDS", 3);

    const QString image = work.filePath(QStringLiteral("volume.img"));
    const QString volume = work.filePath(QStringLiteral("MVSYNCBENCH"));
    const QString source = volume + QStringLiteral("/tree");
    QString error;
    platform::ImageMountRecord mounted;
    platform::ImageMountOptions mountOptions;
    mountOptions.hidden = true;
    if (!QDir().mkpath(volume) || !platform::Ext4Image::make(image, 8LL << 30, QStringLiteral("MVSYNCBENCH"), 0, 0, &error)
        || !platform::ImageMount::mount(image, volume, mountOptions, &mounted, &error) || !generateTree(source, files)) {
        notMeasured(state, QStringLiteral("cannot set up: ") + error);
        return;
    }
    ::sync();
    const std::map<QString, QByteArray> expected = contentOf(source);
    IVolumeBase::shared().fill();
    ISynchronContainer list;
    ISynchronProcController* controller = list.syncProc();

    std::map<QString, std::vector<double>> controllerTimes;
    std::map<QString, std::vector<double>> rsyncTimes;
    QString failure;
    for (auto _ : state) {
        for (int round = 0; round < rounds && failure.isEmpty(); ++round) {
            const QString ours = volume + QStringLiteral("/sync-%1").arg(round);
            const QString plain = volume + QStringLiteral("/plain-%1").arg(round);
            QDir().mkpath(ours);
            QDir().mkpath(plain);
            ISynchron* project = list.createNewSynchronType(QStringLiteral("Bench %1").arg(round), kSyncTypeSynchron);
            project->setDirection(kSyncDirectionFirstToSecond);
            project->setOptionDelete(true);
            ILocationPtr first = ILocation::create();
            ILocationPtr second = ILocation::create();
            if (!first->setupWithPath(source) || !second->setupWithPath(ours)) {
                failure = QStringLiteral("no location for a folder");
                break;
            }
            project->setFirstLocation(first);
            project->setSecondLocation(second);
            project->setProcessingBySchedule(true);
            for (const char* step : {"first", "unchanged"}) {
                ::sync();
                QEventLoop loop;
                qint64 result = -1;
                const auto done = QObject::connect(controller, &ISynchronProcController::runFinished, &loop,
                                                   [&](qint64 r) {
                                                       result = r;
                                                       loop.quit();
                                                   });
                QElapsedTimer timer;
                timer.start();
                list.addSynchronToProcessingList(project);
                list.processNext();
                if (result < 0)
                    loop.exec();
                const double seconds = double(timer.nsecsElapsed()) / 1e9;
                QObject::disconnect(done);
                if (result != ISynchronProcController::ResultSuccess) {
                    failure = QStringLiteral("the %1 run ended with %2: %3")
                                  .arg(QLatin1String(step))
                                  .arg(result)
                                  .arg(project->lastStatusString());
                    break;
                }
                if (!copyIsEqual(expected, ours, QStringLiteral("the controller's copy"), &failure))
                    break;

                ::sync();
                platform::ProcessRequest baseline(rsync, {QStringLiteral("-a"), QStringLiteral("--delete"),
                                                       source + QLatin1Char('/'), plain});
                baseline.outputMode = platform::ProcessRequest::OutputMode::Separate;
                timer.restart();
                const platform::RunResult run = platform::ProcessRunner::run(baseline);
                const double plainSeconds = double(timer.nsecsElapsed()) / 1e9;
                if (!run.success()) {
                    failure = QStringLiteral("rsync failed (%1): %2")
                                  .arg(run.result.describe(), QString::fromLocal8Bit(run.err));
                    break;
                }
                if (!copyIsEqual(expected, plain, QStringLiteral("rsync's copy"), &failure))
                    break;
                controllerTimes[QLatin1String(step)].push_back(seconds);
                rsyncTimes[QLatin1String(step)].push_back(plainSeconds);
            }
            QDir(ours).removeRecursively();
            QDir(plain).removeRecursively();
        }
    }
    platform::ImageMount::unmount(mounted, image, 10000);
    if (!failure.isEmpty()) {
        notMeasured(state, QStringLiteral("a run failed its check: ") + failure);
        return;
    }
    std::printf("%d files, %d rounds (medians in seconds: controller / rsync -a --delete)\n", files, rounds);
    for (const char* step : {"first", "unchanged"}) {
        const double ours = middle(controllerTimes[QLatin1String(step)]);
        const double plain = middle(rsyncTimes[QLatin1String(step)]);
        std::printf("times %s: %.3f / %.3f\n", step, ours, plain);
        std::printf("ratio %s: %.2f\n", step, plain > 0 ? ours / plain : 0.0);
        state.counters[std::string("ratio_") + step] = plain > 0 ? ours / plain : 0.0;
    }
}
BENCHMARK(BM_SynchronRunAgainstRsync)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
