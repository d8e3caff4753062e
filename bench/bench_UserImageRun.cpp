// The start of a backup run with administrator rights into an encrypted disk image: the time to the
// first copied file of such a run by a user who is not root, with a sudo rule that asks for the
// password (a user made for it; the password only through the askpass helper; the image attached as
// root through the run's rooted helper), against the same run as root (the image attached by root
// directly). Both sides are the tests' probe keeping one project, with an image of its own made by an
// untimed first run; each timed run starts with the image detached, as a scheduled run does. Each
// run is checked (its result, the first file copied) before a figure is printed.
// Environment: MV_BENCH_IMAGE_FILES (default 2000 files), MV_BENCH_IMAGE_ROUNDS (default 6).
#include "platform/Ext4Image.h"
#include "platform/ImageMount.h"
#include "platform/ProcessRunner.h"

#include "ScopedSudoUser.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "bench_UserImageRun";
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

// Folders of 100 files of 100 to 4,000 bytes; "0000-first.txt" is the first file rsync sends.
bool makeTree(const QString& root, int files)
{
    for (int i = 0; i < files; ++i) {
        const QString folder = root + QStringLiteral("/d%1/s%2").arg(i / 1000).arg(i / 100 % 10);
        if (i % 100 == 0 && !QDir().mkpath(folder))
            return false;
        if (!writeFile(folder + QStringLiteral("/f%1.txt").arg(i), QByteArray(100 + (i * 7919) % 3900, char('a' + i % 26))))
            return false;
    }
    return writeFile(root + QStringLiteral("/0000-first.txt"), "first");
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void skip(benchmark::State& state, const QString& why)
{
    static std::string kept;
    kept = why.toStdString();
    std::printf("%s\n", kept.c_str());
    state.SkipWithError(kept.c_str());
}

// Watches (on a thread of its own, every millisecond) for the first file in the work folder of the
// attached image: <state>/volumes/<folder>/<volume>/QV3ProcessTemporaryFolder/<wrapper>/tree/0000-first.txt.
class FirstFileWatch {
public:
    explicit FirstFileWatch(const QString& volumes)
        : m_volumes(volumes)
    {
        m_timer.start();
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                if (found()) {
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
    double seconds()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_seen < 0 ? -1.0 : double(m_seen) / 1e9;
    }

private:
    bool found() const
    {
        const QDir::Filters dirs = QDir::Dirs | QDir::NoDotAndDotDot;
        for (const QString& folder : QDir(m_volumes).entryList(dirs)) {
            const QString holder = m_volumes + QLatin1Char('/') + folder;
            for (const QString& volume : QDir(holder).entryList(dirs)) {
                const QString work = holder + QLatin1Char('/') + volume + QStringLiteral("/QV3ProcessTemporaryFolder");
                for (const QString& wrapper : QDir(work).entryList(dirs)) {
                    struct stat st{};
                    if (::stat(QFile::encodeName(work + QLatin1Char('/') + wrapper + QStringLiteral("/tree/0000-first.txt")).constData(), &st) == 0)
                        return true;
                }
            }
        }
        return false;
    }

    QString m_volumes;
    QElapsedTimer m_timer;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_seen{-1};
    std::thread m_thread;
};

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
    if (geteuid() != 0) {
        state.SkipWithError("needs root (a user with sudo rights, a loop-mounted destination)");
        return;
    }
    for (const char* tool : {"/usr/bin/sudo", "/usr/sbin/useradd", "/usr/bin/setpriv", "/usr/bin/gocryptfs"}) {
        if (!QFileInfo(QString::fromLatin1(tool)).isExecutable()) {
            skip(state, QStringLiteral("%1 is missing").arg(QString::fromLatin1(tool)));
            return;
        }
    }
    const int files = envNumber("MV_BENCH_IMAGE_FILES", 2000);
    const int rounds = envNumber("MV_BENCH_IMAGE_ROUNDS", 6);
    const QByteArray password = "bench " + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    const QByteArray imagePassword = "image " + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    testsupport::ScopedSudoUser user(password, {QStringLiteral("ALL=(root) ALL")});
    if (!user.isValid()) {
        skip(state, QStringLiteral("no user with sudo rights: ") + user.error());
        return;
    }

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
    for (const char* helper : {"askpass", "rootrun", "hdiutil"})
        ready = ready
                && QFile::copy(QStringLiteral(MV_BENCH_BUNDLE_DIR "/Contents/Resources/") + QLatin1String(helper),
                               bundle + QStringLiteral("/Contents/Resources/") + QLatin1String(helper));
    QString error;
    platform::ImageMountRecord mounted;
    platform::ImageMountOptions mountOptions;
    mountOptions.hidden = true;
    ready = ready && makeTree(source, files) && QDir().mkpath(mountPoint)
            && platform::Ext4Image::make(image, 4LL << 30, QStringLiteral("MVIMAGES"), 0, 0, &error)
            && platform::ImageMount::mount(image, mountPoint, mountOptions, &mounted, &error)
            && QDir().mkpath(mountPoint + QStringLiteral("/root")) && QDir().mkpath(mountPoint + QStringLiteral("/user"));
    if (!ready) {
        skip(state, QStringLiteral("cannot set up: ") + error);
        return;
    }

    const auto environment = [](platform::ProcessRequest& procRequest, const QString& homeFolder, const QString& name) {
        procRequest.inheritEnvironment = false;
        procRequest.setEnv(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"))
            .setEnv(QStringLiteral("HOME"), homeFolder)
            .setEnv(QStringLiteral("MV_HOME"), homeFolder)
            .setEnv(QStringLiteral("TMPDIR"), homeFolder)
            .setEnv(QStringLiteral("USER"), name)
            .setEnv(QStringLiteral("LOGNAME"), name)
            .setEnv(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"))
            .setEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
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
                    FirstFileWatch watch(userRun ? userVolumes : rootVolumes);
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
    const double user_ = median(asUser);
    const double root = median(asRoot);
    std::printf("time to the first copied file into an encrypted disk image, %d files, %d rounds (medians in seconds)\n",
                files, rounds);
    std::printf("administrator run as root: %.3f\n", root);
    std::printf("administrator run by a user with a password rule: %.3f\n", user_);
    std::printf("difference: %.3f\n", user_ - root);
    state.counters["root_s"] = root;
    state.counters["user_s"] = user_;
}
BENCHMARK(BM_EncryptedImageAdministratorRunTimeToFirstFile)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
