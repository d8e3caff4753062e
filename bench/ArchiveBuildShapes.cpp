// Three shapes of work that a person meets, each against the plain tools doing the same, as root on a
// loop-mounted ext4 volume of its own (part of bench_ArchiveBuild):
//
// - One big folder: an archive build (compressed) of one folder of MV_BENCH_FOLDER_SMALL and of
//   MV_BENCH_FOLDER_LARGE files (defaults 20,000 and 200,000) against `tar | pigz`; it prints the
//   ratio at each size and how the build's time grows per ten times the entries. Also timed: tar
//   writing the per-member listing the build's progress reads, which sets part of the ratio.
// - Hard links: the generated tree (MV_BENCH_FILES files, default 20,000) with a 50 MiB file of
//   four names, built compressed, against `tar | pigz`: the time ratio and the size ratio.
// - One file restored alone: from a compressed archive and from a compressed, encrypted and split
//   one of the generated tree, one file through the project's restore against tar extracting the
//   same member of the same archive with --occurrence (after `cat | openssl dec` for the second).
//
// Every build is read back (its members counted) and every restored file compared byte for byte
// before a figure is printed; the figures are medians over MV_BENCH_ROUNDS rounds (default 3).
#include "ArchiveBenchTools.h"
#include "CountedRun.h"

#include "CBArchiveFileName.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace archivebench;

// The application object made; false (the benchmark skipped) when not run as root, which the
// loop-mounted volumes need.
bool readyAsRoot(benchmark::State& state)
{
    // Made before the root check and before any BenchVolume, because the queue that the builds and
    // restores go through is waited for on this object's event loop. Each benchmark calls this
    // function first and returns at once when it answers false.
    application();
    if (geteuid() == 0)
        return true;
    state.SkipWithError("needs root (loop-mounted ext4 volume)");
    return false;
}

// Wall seconds since the timer started.
double secondsOf(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e9; }

// Reads tar's stream on standard input and writes gzip data to standard output, so it can stand as
// the last stage of runPipeline and be read back by the plain gzip stage of listingOf.
const QStringList kPigz{QStringLiteral("/usr/bin/pigz"), QStringLiteral("-6"), QStringLiteral("-c")};

// The first stage for kPigz: the archive goes to standard output, and -P keeps the leading slash
// of the absolute source path in the member names. Tar walks the folder itself here, unlike in
// timeTarWithListing, where it is handed a finished list.
QStringList plainTar(const QString& source)
{
    return {CBackupContainer::systemTarPath(), QStringLiteral("-cPf"), QStringLiteral("-"), source};
}

// Entries of the tree, the tree's own folder included: the members an archive of it holds.
qint64 entriesOf(const QString& root)
{
    // Starts at 1 for the root, which the iterator does not report. A folder with ten files
    // therefore gives 11, the same figure the warm-up build passes by hand.
    qint64 entries = 1;
    // Hidden and System take in dot files, broken links and special files, which tar archives as
    // well; without them the count would fall short of the listing. A file with several hard links
    // counts once for each name, as tar lists each name as a member.
    for (QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext(); it.next())
        ++entries;
    return entries;
}

// Timed build of a new project against timed `tar | pigz` of the same source, in turn first and
// last; both archives read back. Answers false with why.
struct BuildTimes {
    // Wall seconds from just before the build until the sync after it has returned, so data still
    // in the page cache is paid for by the side that wrote it.
    double build = 0;
    // CPU seconds of this process alone, user and system; tar and the compressor are children and
    // do not appear here.
    double buildSelf = 0;
    double plain = 0;
    qint64 buildBytes = 0;
    qint64 plainBytes = 0;
    QByteArray listing;
    QStringList archive; // the project's archive, kept when asked for
};

// The two lambdas below share project, times and why by reference, and each one times, checks and
// records its own side. The fields of times are complete only when the answer is true. The label
// names the project, its folder and the plain archive, so it has to differ between runs whose
// results stay on the volume together.
bool timeBuildAgainstPigz(const QString& volume, const QString& source, const QString& label, bool buildFirst,
                          qint64 members, BuildTimes* times, QString* why, bool keepArchive = false)
{
    const QString ours = volume + QStringLiteral("/ours-") + label;
    CBackup* project = newArchiveProject(QStringLiteral("Bench ") + label, ours, source, bmFull, true, cmNone, 0);
    if (!project) {
        *why = QStringLiteral("no project for ") + ours;
        return false;
    }
    const QString plainFile = volume + QStringLiteral("/plain-") + label + QStringLiteral(".tgz");
    // The sync before the timer writes out what earlier steps left dirty, so that neither side is
    // charged for the other's data. The reading back comes after the clock has stopped.
    const auto buildOurs = [&] {
        ::sync();
        const double selfBefore = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer timer;
        timer.start();
        bool built = false;
        {
            // The inner block ends the counted run as soon as the build returns, before the sync
            // and the listing.
            const CountedRun counted(QStringLiteral("build ") + label);
            built = buildAsQueued(project);
        }
        ::sync();
        times->build = secondsOf(timer);
        times->buildSelf = cpuSeconds(RUSAGE_SELF) - selfBefore;
        if (!built) {
            *why = QStringLiteral("the project's build failed");
            return false;
        }
        const std::optional<QByteArray> listing = listingOf(newestArchiveFiles(*project), false, why);
        // Tar prints one line for each member, so the line count is compared with the number of
        // entries in the source. An unreadable archive appears as -1 in the message, with the
        // pipeline's own reason appended.
        if (!listing || listing->count('\n') != members) {
            *why = QStringLiteral("the project's archive lists %1 members, not %2 %3")
                       .arg(listing ? listing->count('\n') : -1)
                       .arg(members)
                       .arg(*why);
            return false;
        }
        times->listing = *listing;
        times->buildBytes = bytesOf(newestArchiveFiles(*project));
        return true;
    };
    // Mirrors buildOurs step by step, with a sync before the timer and another inside the timed
    // span, so that the two wall times cover the same kind of work.
    const auto runPlain = [&] {
        ::sync();
        QElapsedTimer timer;
        timer.start();
        const bool piped = runPipeline({plainTar(source), kPigz}, plainFile, nullptr, why);
        ::sync();
        times->plain = secondsOf(timer);
        if (!piped || membersIn({plainFile}, false, why) != members) {
            *why = QStringLiteral("tar | pigz's archive does not read back ") + *why;
            return false;
        }
        times->plainBytes = QFileInfo(plainFile).size();
        return true;
    };
    // The side that goes first may meet a colder cache, so the callers alternate buildFirst by
    // round. The && also means that a failed first side leaves the second one unrun, with its
    // reason still in why.
    const bool ok = buildFirst ? buildOurs() && runPlain() : runPlain() && buildOurs();
    CBackupContainer& container = CBackupContainer::m_globalBackupContainer;
    if (ok && keepArchive) {
        // Moved out of the project's folder, which goes with the project.
        const QString kept = volume + QStringLiteral("/kept-") + label;
        QDir().mkpath(kept);
        // The kept folder is on the same volume as the project's, so the rename copies no data. A
        // file that could not be moved is left out of times->archive; a caller that finds the list
        // empty treats that as a failure.
        for (const QString& file : newestArchiveFiles(*project)) {
            const QString to = kept + QLatin1Char('/') + QFileInfo(file).fileName();
            if (QFile::rename(file, to))
                times->archive << to;
        }
    }
    // Reached after success and after a failed check alike, so the next round does not share the
    // volume with this one's archives. The archive paths must be asked for before this line, since
    // they come from the project.
    container.removeBackupAt(container.getIndexBackup(project));
    QDir(ours).removeRecursively();
    QFile::remove(plainFile);
    return ok;
}

// What the tool itself costs a build that shows each member: tar given the source's entries as a
// list and writing the per-member listing the build reads (into a FIFO drained as it comes, as the
// build's reader drains it), through pigz. Checked: the listing has a line, and the archive a
// member, for every entry.
bool timeTarWithListing(const QString& volume, const QString& source, qint64 members, double* seconds, QString* why)
{
    const QString folder = volume + QStringLiteral("/listing-floor");
    // Clears what an earlier call may have left after an early return; mkfifo would fail on a path
    // that already exists.
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder)) {
        *why = QStringLiteral("no folder for the listing");
        return false;
    }
    const QString listPath = folder + QStringLiteral("/list");
    const QString fifoPath = folder + QStringLiteral("/listing");
    const QString archive = folder + QStringLiteral("/floor.tgz");
    {
        // Names are ended by a zero byte, the one byte a path cannot hold, which matches tar's
        // --null. The source folder itself comes first because the iterator does not report it.
        // The enclosing block closes the file, and so flushes it, before tar opens it.
        QByteArray list = QFile::encodeName(source) + '\0';
        for (QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            list += QFile::encodeName(it.next()) + '\0';
        QFile file(listPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(list) != list.size()) {
            *why = QStringLiteral("the list cannot be written");
            return false;
        }
    }
    const QByteArray fifo = QFile::encodeName(fifoPath);
    if (::mkfifo(fifo.constData(), 0600) != 0) {
        *why = QStringLiteral("no FIFO for the listing");
        return false;
    }
    // Both ends open here first: the reader sees the end only once tar and our own writer are gone,
    // whether or not tar ever opened the FIFO.
    const int readEnd = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Opening the reader with O_NONBLOCK returns at once although no writer exists yet; a blocking
    // open would wait here forever. With the reader in place, this open for writing succeeds
    // immediately too.
    const int ownWriter = readEnd >= 0 ? ::open(fifo.constData(), O_WRONLY | O_CLOEXEC) : -1;
    // Clearing the flags makes reads block again. Left non-blocking, the drain thread would get
    // EAGAIN before tar had written its first line, leave its loop and stop counting.
    if (ownWriter < 0 || ::fcntl(readEnd, F_SETFL, 0) != 0) {
        *why = QStringLiteral("the listing's FIFO cannot be opened");
        for (const int fd : {readEnd, ownWriter})
            if (fd >= 0)
                ::close(fd);
        return false;
    }
    // Written by the drain thread and read by this one after the join.
    std::atomic<qint64> lines{0};
    std::thread drain([&] {
        char buffer[65536];
        // A result of 0 means that the last writer has closed the FIFO, which ends the loop. An
        // interrupted read is tried again and any other error gives up. Line feeds are counted in
        // each block, so a line split between two reads still counts once.
        for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) != 0;)
            if (n > 0)
                lines += std::count(buffer, buffer + n, '\n');
            else if (errno != EINTR)
                break;
    });
    ::sync();
    QElapsedTimer timer;
    timer.start();
    // The list already names every entry, so --no-recursion is needed: without it tar would
    // descend from each listed folder and archive its contents again. --no-unquote and
    // --verbatim-files-from make tar take names with backslashes or a leading dash literally. The
    // archive goes to standard output, while --index-file sends the verbose lines to the FIFO.
    const QStringList tar{QStringLiteral("/usr/bin/env"), QStringLiteral("TZ=:/etc/localtime"),
                          CBackupContainer::systemTarPath(), QStringLiteral("--index-file=") + fifoPath,
                          QStringLiteral("-cvvPf"), QStringLiteral("-"), QStringLiteral("--ignore-failed-read"),
                          QStringLiteral("--no-recursion"), QStringLiteral("--null"), QStringLiteral("--no-unquote"),
                          QStringLiteral("--verbatim-files-from"), QStringLiteral("-T"), listPath};
    // Returns once tar and pigz have both ended. The drain thread must already be running, since
    // tar would block on a full FIFO and this call would then not come back.
    const bool piped = runPipeline({tar, kPigz}, archive, nullptr, why);
    ::close(ownWriter);
    // The join can finish because our own writer was closed just before it and tar has exited, so
    // the reader sees the end. Joining before that close would hang. The read end is closed only
    // afterwards, as the thread still uses it.
    drain.join();
    ::close(readEnd);
    ::sync();
    *seconds = secondsOf(timer);
    // The archive is read back only when the pipeline succeeded and the line count is right; a
    // count of -1 from membersIn fails the comparison as well.
    const bool ok = piped && lines == members && membersIn({archive}, false, why) == members;
    if (!ok && why->isEmpty())
        *why = QStringLiteral("tar with its listing listed %1 lines for %2 entries").arg(lines.load()).arg(members);
    QDir(folder).removeRecursively();
    return ok;
}

// One folder of that many files of 64 to 1,000 bytes.
bool generateOneFolder(const QString& folder, int files)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < files; ++i) {
        QFile file(folder + QStringLiteral("/entry-%1.txt").arg(i));
        // The length runs from 64 to 64 + 936 = 1,000 bytes. For i = 1 it is 64 + 7919 % 937 = 64
        // + 423 = 487 bytes, all of them the letter b. The contents depend on i alone, so every
        // run gets the same folder.
        const QByteArray bytes(64 + (i * 7919) % 937, char('a' + i % 26));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// Each round takes three times of one source: the project's build, tar | pigz, and tar writing the
// build's listing. The folders are generated and removed one size after the other, so the volume
// holds one of them at a time.
void BM_ArchiveOfOneBigFolder(benchmark::State& state)
{
    if (!readyAsRoot(state))
        return;
    const int small = settingOr("MV_BENCH_FOLDER_SMALL", 20000);
    const int large = settingOr("MV_BENCH_FOLDER_LARGE", 200000);
    const int rounds = settingOr("MV_BENCH_ROUNDS", 3);
    BenchVolume volume(QStringLiteral("MVFOLDERBENCH"), 8LL << 30);
    if (!volume.isReady()) {
        notMeasured(state, QStringLiteral("cannot set up: ") + volume.error());
        return;
    }
    QString failure;
    struct Size {
        int files;
        std::vector<double> build, self, plain, listed;
    };
    // The smaller size has to stay first: the growth figures below take sizes[0] as the start and
    // sizes[1] as the end.
    std::vector<Size> sizes{{small, {}, {}, {}, {}}, {large, {}, {}, {}, {}}};
    // The first build of a process also sets up what every later one finds ready: an untimed one of
    // a few files first, so that no size pays for it.
    {
        const QString warmUp = volume.path() + QStringLiteral("/warm-up");
        BuildTimes untimed;
        // The expected count of 11 is the ten files and their folder. The times go to a variable
        // that is not used again.
        if (!generateOneFolder(warmUp, 10)
            || !timeBuildAgainstPigz(volume.path(), warmUp, QStringLiteral("warm-up"), true, 11, &untimed, &failure)) {
            notMeasured(state, QStringLiteral("the first build failed: ") + failure);
            return;
        }
        QDir(warmUp).removeRecursively();
    }
    for (auto _ : state) {
        for (Size& size : sizes) {
            const QString source = volume.path() + QStringLiteral("/folder-%1").arg(size.files);
            std::printf("generating one folder of %d files\n", size.files);
            std::fflush(stdout);
            if (!generateOneFolder(source, size.files)) {
                failure = QStringLiteral("cannot generate the folder");
                break;
            }
            for (int round = 0; round < rounds && failure.isEmpty(); ++round) {
                BuildTimes times;
                // The label joins size and round, as in 20000-0, and even rounds build the project
                // first. The expected members are the files plus the folder itself.
                if (!timeBuildAgainstPigz(volume.path(), source, QStringLiteral("%1-%2").arg(size.files).arg(round),
                                          round % 2 == 0, size.files + 1, &times, &failure))
                    break;
                double listed = 0;
                if (!timeTarWithListing(volume.path(), source, size.files + 1, &listed, &failure))
                    break;
                // Stored only after all three measurements have passed their checks, so the four
                // vectors stay the same length and a median never includes a failed round.
                size.build.push_back(times.build);
                size.self.push_back(times.buildSelf);
                size.plain.push_back(times.plain);
                size.listed.push_back(listed);
                std::printf("round %d of %d, one folder of %d files: archive build %.3f s (its own process %.3f s "
                            "CPU), tar | pigz %.3f s, tar with the build's listing | pigz %.3f s (all read back)\n",
                            round + 1, rounds, size.files, times.build, times.buildSelf, times.plain, listed);
                std::fflush(stdout);
            }
            QDir(source).removeRecursively();
            // The break inside the round loop leaves that loop alone; this one stops the next size
            // from being generated after a failure.
            if (!failure.isEmpty())
                break;
        }
    }
    if (!failure.isEmpty()) {
        notMeasured(state, QStringLiteral("a build failed its check: ") + failure);
        return;
    }
    // Growth per ten times the entries, whatever the two sizes are.
    const double decades = std::log10(double(large) / double(small));
    // With 20,000 and 200,000 files decades is 1, so 2 s growing to 24 s gives 12. With 20,000 and
    // 2,000,000 it is 2, and 2 s growing to 200 s gives the square root of 100, which is 10.
    // Linear work thus comes out near 10 whatever the sizes. Equal sizes, or a large one below the
    // small one, give 0.
    const auto perTenfold = [decades](double from, double to) {
        return from > 0 && decades > 0 ? std::pow(to / from, 1.0 / decades) : 0.0;
    };
    for (const Size& size : sizes) {
        // A ratio of two medians, whereas the other two benchmarks take the median of the ratios
        // of each round.
        const double ratio = middle(size.plain) > 0 ? middle(size.build) / middle(size.plain) : 0.0;
        std::printf("one folder of %d files (medians in seconds): archive build %.3f (its own process %.3f CPU), "
                    "tar | pigz %.3f\n",
                    size.files, middle(size.build), middle(size.self), middle(size.plain));
        std::printf("ratio one folder %d to tar | pigz: %.2f\n", size.files, ratio);
        // The part of it that tar's own listing sets, and what the build adds to that.
        std::printf("ratio one folder %d of tar with the build's listing to tar | pigz: %.2f\n", size.files,
                    middle(size.plain) > 0 ? middle(size.listed) / middle(size.plain) : 0.0);
        // This ratio and the one before it multiply to the first. With medians of 6 s for the
        // build, 4 s for tar with the listing and 2 s for tar | pigz, the three are 3.00, 2.00 and
        // 1.50.
        std::printf("ratio one folder %d to tar with the build's listing: %.2f\n", size.files,
                    middle(size.listed) > 0 ? middle(size.build) / middle(size.listed) : 0.0);
        state.counters["ratio_one_folder_" + std::to_string(size.files)] = ratio;
    }
    const double growth = perTenfold(middle(sizes[0].build), middle(sizes[1].build));
    std::printf("growth one folder %d-%d: %.2f\n", small, large, growth);
    std::printf("growth one folder %d-%d of the build's own process: %.2f\n", small, large,
                perTenfold(middle(sizes[0].self), middle(sizes[1].self)));
    std::printf("growth one folder %d-%d of tar | pigz: %.2f\n", small, large,
                perTenfold(middle(sizes[0].plain), middle(sizes[1].plain)));
    state.counters["growth_one_folder"] = growth;
}
// One pass of the state loop, since the repetition is done by the rounds inside it. The time the
// library reports for the pass also covers generating the folders and reading archives back; the
// measured figures are the printed lines and the counters.
BENCHMARK(BM_ArchiveOfOneBigFolder)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ArchiveOfHardLinks(benchmark::State& state)
{
    if (!readyAsRoot(state))
        return;
    const int files = settingOr("MV_BENCH_FILES", 20000);
    const int rounds = settingOr("MV_BENCH_ROUNDS", 3);
    BenchVolume volume(QStringLiteral("MVLINKBENCH"), treeVolumeBytes(files));
    const QString source = volume.path() + QStringLiteral("/tree");
    // A file of 50 MiB that does not compress, with three more names.
    QByteArray big(50 << 20, '\0');
    // Fills the buffer as 52,428,800 / 4 = 13,107,200 whole words. The fixed seed gives the same
    // bytes in every run, which keeps the size ratio comparable between runs.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(big.data()), big.size() / 4);
    const QString linked = source + QStringLiteral("/linked");
    // The order matters: when the volume is not mounted, the && keeps the tree from being
    // generated in the plain folder underneath it.
    bool ready = volume.isReady() && generateTree(source, files) && QDir().mkpath(linked);
    if (ready) {
        QFile file(linked + QStringLiteral("/big.bin"));
        ready = file.open(QIODevice::WriteOnly) && file.write(big) == big.size();
    }
    // Makes "name 2.bin" to "name 4.bin" as further names of one inode. Copies would not do,
    // because tar would then store the content four times.
    for (int name = 2; ready && name <= 4; ++name)
        ready = ::link(QFile::encodeName(linked + QStringLiteral("/big.bin")).constData(),
                       QFile::encodeName(linked + QStringLiteral("/name %1.bin").arg(name)).constData())
             == 0;
    if (!ready) {
        notMeasured(state, QStringLiteral("cannot set up: ") + volume.error());
        return;
    }
    ::sync();
    // Counted from the disk after everything is in place. For 20,000 files that is 1 root, 20 +
    // 200 folders, 20,000 files, the linked folder and its 4 names: 20,226.
    const qint64 members = entriesOf(source);
    std::vector<double> ratios, sizeRatios, builds, plains;
    QString failure;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            BuildTimes times;
            // The archive is kept, because the link check below needs it after the project has
            // been removed. Kept archives stay on the volume until it is unmounted, one set for
            // each round.
            if (!timeBuildAgainstPigz(volume.path(), source, QStringLiteral("links-%1").arg(round), round % 2 == 0,
                                      members, &times, &failure, true))
                break;
            // The content is in the archive once: the three later names are links to the first.
            const std::optional<QByteArray> verbose = times.archive.isEmpty()
                ? std::nullopt
                : listingOf(times.archive, false, &failure, QStringLiteral("-tvf"));
            // The verbose listing starts each line with the member's type, h for a hard link.
            // Counting "\nh" misses a link on the very first line, hence the extra test. The first
            // name met is stored as an ordinary file, so four names must give exactly 3.
            if (!verbose || verbose->count("\nh") + (verbose->startsWith('h') ? 1 : 0) != 3) {
                failure = QStringLiteral("the project's archive does not hold the later names as links ") + failure;
                break;
            }
            builds.push_back(times.build);
            plains.push_back(times.plain);
            // Build and plain run of one round are divided by each other, so a slow spell that
            // hits both largely cancels out. Builds of 2, 4 and 9 s against 1, 3 and 3 s give
            // ratios of 2, 1.33 and 3 and a median of 2, while the medians alone would give 1.33.
            ratios.push_back(times.build / times.plain);
            sizeRatios.push_back(double(times.buildBytes) / double(times.plainBytes));
            std::printf("round %d of %d, a tree with a hard-linked file of four names: archive build %.3f s "
                        "(%lld bytes), tar | pigz %.3f s (%lld bytes) (both read back)\n",
                        round + 1, rounds, times.build, static_cast<long long>(times.buildBytes), times.plain,
                        static_cast<long long>(times.plainBytes));
            std::fflush(stdout);
        }
    }
    if (!failure.isEmpty()) {
        notMeasured(state, QStringLiteral("a build failed its check: ") + failure);
        return;
    }
    std::printf("%d files and a hard-linked file of four names, %d rounds (medians in seconds): archive build "
                "%.3f, tar | pigz %.3f\n",
                files, rounds, middle(builds), middle(plains));
    std::printf("ratio hard links to tar | pigz: %.2f\n", middle(ratios));
    std::printf("size ratio hard links to tar | pigz: %.3f\n", middle(sizeRatios));
    state.counters["ratio_hard_links"] = middle(ratios);
    state.counters["size_ratio_hard_links"] = middle(sizeRatios);
}
BENCHMARK(BM_ArchiveOfHardLinks)->Iterations(1)->Unit(benchmark::kSecond);

// Builds one archive for each form, once and untimed, and then restores the same file from it in
// every round by both ways. The projects stay in the container until the BenchVolume goes.
void BM_OneFileRestoredAlone(benchmark::State& state)
{
    if (!readyAsRoot(state))
        return;
    const int files = settingOr("MV_BENCH_FILES", 20000);
    const int rounds = settingOr("MV_BENCH_ROUNDS", 3);
    BenchVolume volume(QStringLiteral("MVRESTBENCH"), treeVolumeBytes(files));
    const QString source = volume.path() + QStringLiteral("/tree");
    if (!volume.isReady() || !generateTree(source, files)) {
        notMeasured(state, QStringLiteral("cannot set up: ") + volume.error());
        return;
    }
    ::sync();
    // The file asked for: the middle one of the tree.
    const int asked = files / 2;
    // Follows the naming of generateTree. With 20,000 files the file asked for is number 10,000,
    // so this is d10/s0/f10000.dat; its number is even, so it holds 100 + 28,400 = 28,500 bytes of
    // the letter q.
    const QString relative = QStringLiteral("d%1/s%2/f%3.dat").arg(asked / 1000).arg(asked / 100 % 10).arg(asked);
    QFile original(source + QLatin1Char('/') + relative);
    const QByteArray bytes = original.open(QIODevice::ReadOnly) ? original.readAll() : QByteArray();
    // The cipher also decides how the plain side reads the archive: tar opens the single file
    // itself for cmNone, otherwise cat and openssl feed it. The order of the two forms is relied
    // on by the printed lines and counters at the end, which use figures[0] and figures[1].
    const struct {
        const char* name;
        quint32 cipher;
        quint64 sizeLimit;
    } forms[] = {{"compressed", cmNone, 0}, {"compressed, encrypted and split", cmAES256, 50000}};
    struct Figures {
        std::vector<double> ours, plain, ratios;
    };
    std::vector<Figures> figures(std::size(forms));
    QString failure;
    CBackupContainer& container = CBackupContainer::m_globalBackupContainer;
    for (auto _ : state) {
        for (size_t f = 0; f < std::size(forms) && failure.isEmpty(); ++f) {
            const auto& form = forms[f];
            CBackup* project = newArchiveProject(QString::fromUtf8(form.name), volume.path() + QStringLiteral("/archive-%1").arg(f),
                                                 source, bmFull, true, form.cipher, form.sizeLimit);
            if (!project || !buildAsQueued(project)) {
                failure = QStringLiteral("the project's build failed");
                break;
            }
            const QStringList archive = newestArchiveFiles(*project);
            const std::optional<QByteArray> listing = listingOf(archive, form.cipher != cmNone, &failure);
            QByteArray member;
            // Takes the member's name exactly as tar lists it, so that tar finds it again whether
            // or not a leading slash was stored. The slash before the relative path makes the
            // match begin at a whole folder name.
            for (const QByteArray& line : listing ? listing->split('\n') : QList<QByteArray>())
                if (line.endsWith("/" + relative.toUtf8()))
                    member = line;
            if (member.isEmpty()) {
                failure = QStringLiteral("the archive does not hold ") + relative + QLatin1Char(' ') + failure;
                break;
            }
            for (int round = 0; round < rounds && failure.isEmpty(); ++round) {
                double ourSeconds = 0;
                double plainSeconds = 0;
                const auto restoreOurs = [&] {
                    const QString target = volume.path() + QStringLiteral("/ours-%1-%2").arg(f).arg(round);
                    QDir().mkpath(target);
                    // The encrypted form needs the password on the runner before the restore is
                    // queued. The runner is an IBackup because BenchVolume installed a factory
                    // that makes PasswordRunner objects; the cast to a reference would throw for
                    // any other kind.
                    if (form.cipher != cmNone)
                        dynamic_cast<IBackup&>(project->runner()).setCurrentPassword(QString::fromUtf8(kPassword));
                    // The container restores what is selected, so the selection is set for this
                    // project and taken back after the wait; otherwise the other form's project
                    // could be restored along with it. Index 0 is the one archive this project has
                    // built.
                    project->setSelection(true);
                    project->setSelectedArchiveIndex(0);
                    ::sync();
                    QElapsedTimer timer;
                    timer.start();
                    {
                        const CountedRun counted(QStringLiteral("one-file restore ") + QString::fromUtf8(form.name));
                        container.restoreSelectedBackups(nullptr, target, QStringList{source + QLatin1Char('/') + relative},
                                                         true);
                        // The restore goes through the container's queue, so the clock may stop
                        // only after this wait, and the runner's last status is read after it too.
                        waitForTheQueue();
                    }
                    ourSeconds = secondsOf(timer);
                    project->setSelection(false);
                    // The file comes back under its full original path: with target /v/ours-0-0
                    // and source /v/tree it is /v/ours-0-0/v/tree/d10/s0/f10000.dat.
                    QFile restored(target + source + QLatin1Char('/') + relative);
                    const quint8 status = dynamic_cast<IBackup&>(project->runner()).lastStepEnd().status;
                    if (status != 0 || !restored.open(QIODevice::ReadOnly) || restored.readAll() != bytes) {
                        failure = QStringLiteral("the project's restore did not bring the file back (status %1)").arg(status);
                        return false;
                    }
                    QDir(target).removeRecursively();
                    return true;
                };
                const auto restorePlain = [&] {
                    const QString target = volume.path() + QStringLiteral("/plain-%1-%2").arg(f).arg(round);
                    QDir().mkpath(target);
                    // With --occurrence tar stops after the first match instead of reading on to
                    // the end of the archive. Without -P it drops a leading slash from the name,
                    // so the file lands below target. An unsplit archive is one file, hence
                    // archive.first().
                    const QStringList tar{CBackupContainer::systemTarPath(), QStringLiteral("-xzf"),
                                          form.cipher != cmNone ? QStringLiteral("-") : archive.first(),
                                          QStringLiteral("--occurrence"), QStringLiteral("-C"), target,
                                          QString::fromUtf8(member)};
                    QList<QStringList> stages{tar};
                    if (form.cipher != cmNone)
                        stages = {QStringList{QStringLiteral("/usr/bin/cat")} + archive, decryptStage(), tar};
                    ::sync();
                    QElapsedTimer timer;
                    timer.start();
                    // The last argument makes only tar's exit status count: once it has the file
                    // it stops reading, and cat and openssl may then be ended by a broken pipe,
                    // which is no failure here.
                    const bool piped = runPipeline(stages, QString(), nullptr, &failure, false, true);
                    plainSeconds = secondsOf(timer);
                    QFile restored(target + QLatin1Char('/') + QString::fromUtf8(member));
                    if (!piped || !restored.open(QIODevice::ReadOnly) || restored.readAll() != bytes) {
                        failure = QStringLiteral("tar --occurrence did not bring the file back ") + failure;
                        return false;
                    }
                    QDir(target).removeRecursively();
                    return true;
                };
                // Even rounds start with the project's restore and odd ones with tar, so that
                // neither way regularly finds the archive already cached by the other. A failure
                // in either lambda has set failure, which also ends the two outer loops.
                if (!(round % 2 == 0 ? restoreOurs() && restorePlain() : restorePlain() && restoreOurs()))
                    break;
                figures[f].ours.push_back(ourSeconds);
                figures[f].plain.push_back(plainSeconds);
                figures[f].ratios.push_back(ourSeconds / plainSeconds);
                std::printf("round %d of %d, one file restored alone (%s): restore %.3f s, tar --occurrence %.3f s (both "
                            "compared)\n",
                            round + 1, rounds, form.name, ourSeconds, plainSeconds);
                std::fflush(stdout);
            }
        }
    }
    // Checked before any median is taken, so figures from rounds that passed before a failure are
    // not summed up as a result.
    if (!failure.isEmpty()) {
        notMeasured(state, QStringLiteral("a restore failed its check: ") + failure);
        return;
    }
    std::printf("one file of %d restored alone, %d rounds (medians in seconds): compressed %.3f against %.3f, "
                "compressed, encrypted and split %.3f against %.3f\n",
                files, rounds, middle(figures[0].ours), middle(figures[0].plain), middle(figures[1].ours),
                middle(figures[1].plain));
    // Medians of the ratios of each round, so they need not equal the quotient of the two medians
    // printed above.
    std::printf("ratio one-file restore to tar --occurrence: %.2f\n", middle(figures[0].ratios));
    std::printf("ratio one-file restore (encrypted, split) to tar --occurrence: %.2f\n", middle(figures[1].ratios));
    state.counters["ratio_one_file_restore"] = middle(figures[0].ratios);
    state.counters["ratio_one_file_restore_encrypted_split"] = middle(figures[1].ratios);
}
BENCHMARK(BM_OneFileRestoredAlone)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
