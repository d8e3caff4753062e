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

#include "ArchiveBenchTools.h"

namespace {

using namespace archivebench;


// Prepares a loop-mounted volume and a tree, then gives each round two parts: four archives of the
// whole tree, and after a change to the tree an incremental pair. The steps are lambdas that store
// their times in the round's variables and report trouble through the shared string `failure`. A
// failing step ends the rounds but still goes through the common teardown, and figures are printed
// as medians only when `failure` stayed empty.
void BM_ArchiveBuildAgainstPlainTools(benchmark::State& state)
{
    application();
    // Checked before anything is created, so a run without root leaves nothing behind to remove.
    if (geteuid() != 0) {
        state.SkipWithError("needs root (loop-mounted ext4 volume)");
        return;
    }
    // Holds the image, the mount point and the home folder, and deletes them when the function
    // returns. The volume must therefore be unmounted before that.
    QTemporaryDir work;
    // Set ahead of the calls below, so that code reading MV_HOME from here on gets a folder that
    // goes away with `work`.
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
    // The tree (20 KB a file on average) and the six archives a round keeps until its end, each about
    // half the size of the tree, with room to spare.
    const qint64 volumeBytes = std::max<qint64>(8LL << 30, qint64(files) * 100 * 1024);
    std::printf("generating %d files on a loop-mounted ext4 volume\n", files);
    std::fflush(stdout);
    // The order matters: the mount point must exist before the mount, and the tree must come after
    // it, or the files would land in the folder beneath the volume. The first step that fails
    // skips the rest. With 20000 files the per-file term of the size is 20000 * 102400 =
    // 2048000000 bytes, so the floor of 8 GiB decides; that term takes over from 83887 files.
    if (!QDir().mkpath(volume) || !platform::Ext4Image::make(image, volumeBytes, QStringLiteral("MVARCHBENCH"), 0, 0, &error)
        || !platform::ImageMount::mount(image, volume, mountOptions, &mounted, &error) || !generateTree(source, files)) {
        notMeasured(state, QStringLiteral("cannot set up: ") + error);
        return;
    }
    ::sync();
    std::printf("%d rounds follow\n", rounds);
    std::fflush(stdout);
    // The number of members tar should list, folders included, so it is larger than `files`: three
    // files in one subfolder give 3 + 1 + 1 = 5. It is counted once and every round is checked
    // against it, so changes made to the tree between rounds must not add or remove names.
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
    // The factory is static state of CBackup and not of one project, which is why it is set back
    // to null in the teardown.
    CBackup::setRunnerFactory([](CBackup* project) { return std::make_shared<PasswordRunner>(project); });
    CBackupContainer& container = CBackupContainer::m_globalBackupContainer;

    // One entry per round, added only after all four whole-tree archives of that round were read
    // back.
    std::vector<double> ourTimes, pipelineTimes, widePipelineTimes, gzipTimes;
    struct {
        std::vector<Timing> ours, tar;
    } incrementalTimes;
    // Both the message and the stop flag: empty means that all is well so far. The helpers get its
    // address to add their own error text, and the round loop tests it before each round.
    QString failure;
    // Runs a single time (see the registration below); the repetition is the inner loop over
    // rounds. The time the library itself reports thus spans checks and untimed steps too, so the
    // printed figures and the counters are the ones to read.
    for (auto _ : state) {
        for (int round = 0; round < rounds && failure.isEmpty(); ++round) {
            const QString ours = volume + QStringLiteral("/ours-%1").arg(round);
            const QString plain = volume + QStringLiteral("/plain-%1").arg(round);
            QDir().mkpath(ours);
            QDir().mkpath(plain);

            // A fresh project each round, so its first build must leave exactly one archive. The
            // container holds it until the end of the round, or until the teardown when the round
            // breaks off.
            CBackup* project = container.addNewBackup(QStringLiteral("Bench %1").arg(round));
            double ourSeconds = 0;
            double pipelineSeconds = 0;
            double widePipelineSeconds = 0;
            // Sets up the project, times its build and checks the archive. Returns false with
            // `failure` set when any of these goes wrong; the setup and the reading back stay
            // outside the timed span.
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
                // The sync before the timer writes out what earlier steps left in the page cache,
                // so that this run does not pay for it. The sync before the timer is read charges
                // the run for its own data; without it a side could look quick by leaving its
                // output in memory.
                QElapsedTimer timer;
                timer.start();
                {
                    // Lives only as long as this block, so the counting stops before the sync and
                    // the reading back.
                    const CountedRun counted(QStringLiteral("archive build round %1").arg(round + 1));
                    // Builds whatever is selected and the loop below waits for the end of it: the
                    // queue must be empty and no tar may still be running, as either condition
                    // alone could hold while work remains.
                    container.buildSelectedBackups(nullptr);
                    // Sleeps until the next event, as the application's event loop does: a loop that
                    // spun here would take a core from the stages.
                    while (container.isQueueNotEmpty() || CBackup::m_nTarRunning > 0)
                        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                }
                ::sync();
                ourSeconds = double(timer.nsecsElapsed()) / 1e9;
                // Deselected at once, because the incremental case later starts its builds with
                // the same call and would otherwise build this project again.
                project->setSelection(false);
                if (project->lastBuildFailed() || project->archives().size() != 1) {
                    failure = QStringLiteral("the project's build failed");
                    return false;
                }
                const QString name = project->archives()[0].name;
                // The archive is split, so its recorded name stands for a set of volumes; these
                // must be joined before it can be decrypted and listed.
                const QStringList ourVolumes
                    = CBackupContainer::archiveVolumePaths(project->getAbsolutePathName() + QLatin1Char('/') + name);
                const qint64 ourMembers = membersIn(ourVolumes, true, &failure);
                // A helper's message, if there is one, is still in `failure` here and becomes the
                // tail of the new text.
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
                // With -P tar keeps the leading slash of the absolute source path instead of
                // stripping it; `-f -` sends the archive to the next stage.
                const QStringList tar{CBackupContainer::systemTarPath(), QStringLiteral("-cPf"), QStringLiteral("-"), source};
                // Each variant has its own prefix, since both write into the same folder and the
                // volumes to read back are found by prefix.
                const QString prefix = plain + (wide ? QStringLiteral("/wide.tgz.aes256.") : QStringLiteral("/plain.tgz.aes256."));
                ::sync();
                QElapsedTimer timer;
                timer.start();
                // The limit is in thousands of bytes, and split takes bytes: \"50000\" with
                // \"000\" appended gives 50000000. Three suffix letters leave room for 26 * 26 *
                // 26 = 17576 volumes. No output file is named, because split writes the volumes
                // itself.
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
            // The && chains run from left to right and stop at the first failure. Round 0 goes
            // build, plain, wide; round 1 goes plain, wide, build. The two pipelines keep their
            // order relative to each other.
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
            // The last whole-tree archive in every round, whichever side began. It is neither
            // encrypted nor split, so the output goes straight to one file, and the check below
            // reads it without decryption.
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
            // A second project over the same tree with a folder of its own, so its archives do not
            // mix with those of the full build.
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
            // No encryption and no size limit: the result is one plain compressed file, like that
            // of `tar | pigz`, and can be listed from a single path.
            incremental->setEncryptionMethod(0);
            incremental->setArchiveSizeLimit(0);
            incremental->addItemFromDisk(source);
            // One build as the queue runs it; its archive's listing, or nothing when it failed.
            const auto buildIncremental = [&](Timing* timing) -> std::optional<QByteArray> {
                incremental->setSelection(true);
                // The build must add exactly one archive: the count goes from 0 to 1 in the
                // untimed build and from 1 to 2 in the timed one. A build that adds nothing is
                // thus caught even if it reports no failure.
                const size_t before = incremental->archives().size();
                ::sync();
                // These counters accumulate over the life of the process, so only the difference
                // across the build means anything. RUSAGE_CHILDREN covers children that have ended
                // and been waited for, so the second reading has to come after the queue has
                // drained.
                const double toolBefore = cpuSeconds(RUSAGE_CHILDREN);
                const double selfBefore = cpuSeconds(RUSAGE_SELF);
                const double selfSystemBefore = systemSeconds(RUSAGE_SELF);
                QElapsedTimer timer;
                timer.start();
                {
                    // Only the timed builds are counted under callgrind.
                    std::optional<CountedRun> counted;
                    // A null `timing` marks the untimed first build, for which `counted` stays
                    // empty and nothing is dumped.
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
                // The archive just built is the last one, as the count check above has shown that
                // one was added.
                return listingOf({incremental->getAbsolutePathName() + QLatin1Char('/')
                                  + incremental->archives().back().name},
                                 false, &failure);
            };
            // The level 0 snapshot is kept as it was made; the timed run works on a copy, since
            // tar updates the snapshot file it is given.
            const QString snapshot = plain + QStringLiteral("/level0.snar");
            const QString snapshotCopy = plain + QStringLiteral("/level1.snar");
            const std::optional<QByteArray> whole = buildIncremental(nullptr);
            // Only the snapshot is wanted from this run, hence /dev/null as the archive. Both this
            // and the project's first build must precede the change to the tree, or there would be
            // no earlier state to compare with.
            const platform::RunResult level0 = platform::ProcessRunner::run(platform::ProcessRequest(
                CBackupContainer::systemTarPath(),
                {QStringLiteral("--listed-incremental=") + snapshot, QStringLiteral("-cPf"), QStringLiteral("/dev/null"), source}));
            // The first incremental archive has to hold the whole tree. The comparison is with
            // `files` and not with `expected`, because folders are left out of this list.
            if (!whole || filesListed(*whole).size() != files || !level0.success()) {
                failure = QStringLiteral("the incremental case cannot begin: ") + failure
                          + QString::fromLocal8Bit(level0.err);
                break;
            }
            // The list returned is what both archives are held to. It is compared as a whole, so
            // names and their order must match. The tree stays changed afterwards; the next round
            // takes its new starting point from the tree as it then is.
            const QStringList changed = changeOnePercent(source, files, round + 1);
            Timing ourIncremental;
            Timing tarIncremental;
            // When the build gave no listing, `failure` is already set and the comparison is
            // skipped, so the first message survives.
            const auto runOurIncremental = [&] {
                const std::optional<QByteArray> listing = buildIncremental(&ourIncremental);
                if (listing && filesListed(*listing) != changed)
                    failure = QStringLiteral("the incremental archive holds %1 files, not the %2 changed ones")
                                  .arg(filesListed(*listing).size())
                                  .arg(changed.size());
                return failure.isEmpty();
            };
            const auto runTarIncremental = [&] {
                // QFile::copy does not overwrite an existing file, so an old copy has to go first.
                // Both calls come before the sync and the timer and are not charged to tar.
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
                // The listing is read after the times were taken, so the tools that read the
                // archive back do not count in `tool`.
                const std::optional<QByteArray> listing = piped ? listingOf({archive}, false, &failure) : std::nullopt;
                if (!listing || filesListed(*listing) != changed)
                    failure = QStringLiteral("tar --listed-incremental's archive does not hold the changed files ")
                              + failure;
                return failure.isEmpty();
            };
            // Follows the same alternation as the whole-tree builds: with three rounds the project
            // goes first in rounds 1 and 3 and second in round 2.
            if (!(oursFirst ? runOurIncremental() && runTarIncremental() : runTarIncremental() && runOurIncremental()))
                break;
            // Both vectors grow together, so the same index means the same round in each; the
            // ratios below rely on this.
            incrementalTimes.ours.push_back(ourIncremental);
            incrementalTimes.tar.push_back(tarIncremental);
            std::printf("round %d of %d: incremental build after 1%% changed %.3f s, tar --listed-incremental | pigz "
                        "%.3f s (both read back)\n",
                        round + 1, rounds, ourIncremental.wall, tarIncremental.wall);
            std::fflush(stdout);
            // The index is looked up anew for each removal, since taking one project out can shift
            // the others. Neither pointer may be used after its removal. Deleting the folders
            // gives the space back, so the volume need only hold one round's archives at a time.
            container.removeBackupAt(container.getIndexBackup(incremental));
            QDir(incrementalFolder).removeRecursively();
            container.removeBackupAt(container.getIndexBackup(project));
            QDir(ours).removeRecursively();
            QDir(plain).removeRecursively();
        }
    }
    // Picks up the projects of a round that broke off before its own removal. The index stays 0
    // because the list shrinks with each pass.
    while (container.backupCount() > 0)
        container.removeBackupAt(0);
    CBackup::setRunnerFactory(nullptr);
    // Reached after a failed round too, as the rounds end with a break and not a return. It must
    // come before the function returns, while the image file in `work` still exists.
    platform::ImageMount::unmount(mounted, image, 10000);
    // One failed check discards everything, including the times of rounds that had completed.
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
    // Below 1 the build was quicker: 12.0 s against 15.0 s gives 0.80. This is a ratio of two
    // medians, and 0.0 stands in when there is nothing to divide by.
    std::printf("ratio to tar | pigz | openssl enc | split: %.2f\n", pipeline > 0 ? ours / pipeline : 0.0);
    std::printf("ratio to the same through 1 MB pipes: %.2f\n", widePipeline > 0 ? ours / widePipeline : 0.0);
    std::printf("ratio to tar | gzip: %.2f\n", gzip > 0 ? ours / gzip : 0.0);
    state.counters["ratio_pipeline"] = pipeline > 0 ? ours / pipeline : 0.0;
    state.counters["ratio_wide_pipeline"] = widePipeline > 0 ? ours / widePipeline : 0.0;
    state.counters["ratio_gzip"] = gzip > 0 ? ours / gzip : 0.0;
    // Here the ratio is formed within each round and the median taken afterwards, so each build is
    // set against the tar run on the same changed tree. The two ways can differ: 1, 2 and 6 s
    // against 2, 4 and 3 s give ratios 0.5, 0.5 and 2, so 0.50, while the medians 2 and 3 would
    // give 0.67.
    std::vector<double> incrementalRatios;
    for (size_t i = 0; i < incrementalTimes.ours.size(); ++i)
        incrementalRatios.push_back(incrementalTimes.ours[i].wall / incrementalTimes.tar[i].wall);
    std::printf("incremental build after 1%% changed (compressed): %.3f\n",
                middle(fieldOf(incrementalTimes.ours, &Timing::wall)));
    std::printf("tar --listed-incremental | pigz: %.3f\n", middle(fieldOf(incrementalTimes.tar, &Timing::wall)));
    // Each figure is a median of its own, so the parts may come from different rounds and need not
    // add up to the total of any one. CPU time of stages running side by side can exceed the wall
    // time.
    std::printf("cpu incremental: build's children %.3f + build itself %.3f (%.3f of it in the kernel) / tar "
                "--listed-incremental | pigz %.3f\n",
                middle(fieldOf(incrementalTimes.ours, &Timing::tool)), middle(fieldOf(incrementalTimes.ours, &Timing::self)),
                middle(fieldOf(incrementalTimes.ours, &Timing::selfSystem)),
                middle(fieldOf(incrementalTimes.tar, &Timing::tool)));
    std::printf("ratio incremental to tar --listed-incremental | pigz: %.2f\n", middle(incrementalRatios));
    state.counters["ratio_incremental"] = middle(incrementalRatios);
}
// One iteration is fixed because the function does its own rounds; left to itself the library
// would choose a number of iterations to fill its minimum time.
BENCHMARK(BM_ArchiveBuildAgainstPlainTools)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
