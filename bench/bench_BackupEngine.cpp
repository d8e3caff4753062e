// The backup engine against plain rsync with the same options on the same generated tree (many
// small files, a few large ones): a first run into an empty destination and a second, unchanged
// run with --link-dest on the first. Prints the time ratio engine / rsync for both.
#include "IBackup3.h"
#include "IBackup3Processor.h"
#include "ILocation.h"

#include "platform/MountTable.h"
#include "platform/ProcessRunner.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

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

void makeTree(const QString& root)
{
    QByteArray small(700, 's');
    for (int d = 0; d < 40; ++d) {
        const QString folder = root + QStringLiteral("/dir%1").arg(d);
        QDir().mkpath(folder);
        for (int f = 0; f < 100; ++f) {
            QFile file(folder + QStringLiteral("/file%1.txt").arg(f));
            if (file.open(QIODevice::WriteOnly))
                file.write(small + QByteArray::number(f));
        }
    }
    QByteArray big(16 * 1024 * 1024, 'b');
    for (int i = 0; i < 4; ++i) {
        QFile file(root + QStringLiteral("/large%1.bin").arg(i));
        if (file.open(QIODevice::WriteOnly))
            file.write(big);
    }
}

ILocationPtr locationFor(const QString& path)
{
    platform::MountTable table;
    platform::MountReadOptions options;
    options.sizes = false;
    table.load(options);
    const auto mount = table.findContaining(path);
    ILocationPtr location = ILocation::create();
    const QString point = mount ? mount->mountPoint : QStringLiteral("/");
    location->setMountPoint(point);
    QString below = path.startsWith(point) ? path.mid(point.size()) : path;
    while (below.startsWith(QLatin1Char('/')))
        below.remove(0, 1);
    location->setPathFromMountPoint(below);
    location->setDisplayName(QFileInfo(path).fileName());
    location->setVolumeUUID(mount ? mount->uuid : QString());
    return location;
}

double engineRun(IBackup3Processor& processor, IBackup3& project)
{
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QObject::connect(&processor, &IBackup3Processor::runFinished, &loop, &QEventLoop::quit);
    if (processor.startProcessForBackup3(&project, true))
        loop.exec();
    return double(timer.nsecsElapsed()) / 1e9;
}

double rsyncRun(const QStringList& args)
{
    QElapsedTimer timer;
    timer.start();
    platform::ProcessRunner::run(platform::ProcessSpec(args.first(), args.mid(1)));
    return double(timer.nsecsElapsed()) / 1e9;
}

void BM_EngineAgainstRsync(benchmark::State& state)
{
    app();
    const QString rsync = QStandardPaths::findExecutable(QStringLiteral("rsync"));
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("tree"));
    makeTree(source);
    for (auto _ : state) {
        const QString engineDest = work.filePath(QStringLiteral("engine"));
        const QString plainDest = work.filePath(QStringLiteral("plain"));
        QDir(engineDest).removeRecursively();
        QDir(plainDest).removeRecursively();
        QDir().mkpath(engineDest);
        QDir().mkpath(plainDest);

        IBackup3 project;
        project.setName(QStringLiteral("Bench"));
        project.setFileName(QStringLiteral("Bench"));
        project.setUUID(QStringLiteral("bench-uuid"));
        project.setUseAdminPrivileges(false);
        project.addSrcLocation(locationFor(source));
        project.setDestLocation(locationFor(engineDest));
        IBackup3Processor processor;
        processor.setToolPath(rsync);
        processor.setEndingInterval(0);

        const double engineFirst = engineRun(processor, project);
        const QStringList engineArgs = processor.lastArguments();
        const double engineSecond = engineRun(processor, project);

        // Plain rsync with the engine's own options into folders of the same shape.
        QStringList options;
        for (const QString& a : engineArgs.mid(0, engineArgs.size() - 2))
            if (!a.startsWith(QLatin1String("--link-dest")))
                options.append(a);
        const QString firstTarget = plainDest + QStringLiteral("/v1");
        const QString secondTarget = plainDest + QStringLiteral("/v2");
        const double plainFirst = rsyncRun(options + QStringList{source, firstTarget});
        const double plainSecond
            = rsyncRun(options + QStringList{QStringLiteral("--link-dest=") + firstTarget + QLatin1Char('/'), source,
                                             secondTarget});
        state.counters["engine_first_s"] = engineFirst;
        state.counters["rsync_first_s"] = plainFirst;
        state.counters["engine_second_s"] = engineSecond;
        state.counters["rsync_second_s"] = plainSecond;
        std::printf("first run: engine %.3f s, rsync %.3f s, ratio %.2f\n", engineFirst, plainFirst,
                    engineFirst / plainFirst);
        std::printf("unchanged second run: engine %.3f s, rsync %.3f s, ratio %.2f\n", engineSecond, plainSecond,
                    engineSecond / plainSecond);
    }
}
BENCHMARK(BM_EngineAgainstRsync)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
