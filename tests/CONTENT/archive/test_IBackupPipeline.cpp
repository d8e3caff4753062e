// Archive steps run as real pipelines (tar, pigz or gzip, openssl, split) in temporary folders: the
// end is reported once, the archive reads back with the real tools, the password shows up nowhere,
// a stop leaves no process of the step behind, and older encrypted archives are read.
#include "CBArchiveFileName.h"
#include "CBArchiveTools.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "IBackup.h"
#include "IBackupView.h"
#include "IProcessCard.h"
#include "ProcessCardFlag.h"
#include "QVAdminRights.h"
#include "QVLog.h"
#include "QVSharedCodes.h"

#include "ArchiveTestTools.h"
#include "TestSupport.h"

#include "platform/ProcessRunner.h"
#include "platform/ProcessWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The same bytes are handed to openssl and searched for by expectPasswordNowhere, so the text must
// be distinctive: a common word would turn up in unrelated command lines. It holds no line break,
// because the restore test sends it as one line on standard input.
const QByteArray kPassword = "Correct-Horse-77-Battery";

QString tar() { return CBackupContainer::systemTarPath(); }

// Gives each test its own folder, project and runner. Builds and restores go on after startTar
// returns and end while the event loop turns, so a test starts a step, calls waitForSteps and then
// reads lastStepEnd. A stop or refused rights end the step without that wait.
class IBackupPipeline : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so the tests use m_runner without
    // checking it again.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_source = m_dir.filePath(QStringLiteral("src"));
        // The blank in the folder name makes a step fail its test if it cuts paths at spaces.
        ASSERT_TRUE(QDir().mkpath(m_source + QStringLiteral("/sub dir")));
        // Data that does not compress, so that the archive needs more than one volume.
        QByteArray noise(60000, '\0');
        // fillRange writes whole 32-bit words, so the size must divide by four: 60000 bytes are
        // 15000 words. With another size the last bytes would stay zero.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        ASSERT_TRUE(testsupport::writeFile(m_source + QStringLiteral("/noise.bin"), noise));
        // With the 60000 bytes of noise.bin this makes 65000 bytes in two files, the totals the
        // first test expects from the runner's count.
        ASSERT_TRUE(testsupport::writeFile(m_source + QStringLiteral("/sub dir/text.txt"), QByteArray(5000, 't')));
        m_out = m_dir.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(m_out));
        m_project = std::make_unique<CBackup>(QStringLiteral("Pipe"));
        // Steps run without asking for rights unless a test turns this on again, as the two tests
        // of administrator rights do.
        m_project->setUseAdminRights(false);
        // Borrowed from the project and not deleted here; it must not be used once TearDown has
        // reset the project.
        m_runner = dynamic_cast<IBackup*>(&m_project->runner());
        ASSERT_NE(m_runner, nullptr);
        // The router captures this fixture and fills m_log, so it has to be taken away before the
        // fixture goes.
        QVSetMessageRouter([this](const QString& text, qint64, QObject*) { m_log << text; });
    }

    void TearDown() override
    {
        // Cleared before the project is destroyed, so that a message logged during its destruction
        // no longer reaches m_log.
        QVSetMessageRouter(nullptr);
        m_project.reset();
    }

    // One compressed build of the source folder into archive, as the last step of its group.
    void startCompressedBuildOfSource(const QString& archive)
    {
        // The -C option makes tar store names relative to the test folder, such as
        // "src/noise.bin", whatever the temporary path is. The two empty optionals mean that no
        // further command follows; the -z in tar's own options asks for the compression.
        m_runner->startTar(QStringList{tar(), QStringLiteral("-czvvf"), archive, QStringLiteral("-C"), m_dir.path(),
                                       QStringLiteral("src")},
                           std::nullopt, std::nullopt, 0, toBuild, kTaskLastOfGroup, 0, 2);
    }

    // Turns the event loop until n steps have ended.
    bool waitForSteps(int n, int timeoutMs = 60000)
    {
        // The count runs on over the steps of one runner, so n is a total: a test with several
        // steps asks for 1, then 2, and so on.
        QElapsedTimer clock;
        clock.start();
        // Ends arrive through the event loop, so sleeping here instead of processing events would
        // wait until the timeout. The 50 ms bound lets the clock be checked again even when events
        // keep coming.
        while (m_runner->stepEndCount() < n && clock.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // The count is read again after the loop, so a step that ended during the last pass counts
        // even if the time ran out in that pass.
        return m_runner->stepEndCount() >= n;
    }

    // Every place where the password must not be: the command lines and environments of all
    // processes, the files of the test folder, the log lines.
    void expectPasswordNowhere(const char* when)
    {
        SCOPED_TRACE(when);
        // Entries of /proc that are no process have neither file, and a process may end or belong
        // to another user; what cannot be opened is passed over. The test's own process is among
        // those looked at.
        QDirIterator procs(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (procs.hasNext()) {
            const QString pid = procs.next();
            for (const char* part : {"/cmdline", "/environ"}) {
                QFile f(pid + QLatin1String(part));
                if (f.open(QIODevice::ReadOnly)) {
                    EXPECT_FALSE(f.readAll().contains(kPassword)) << (pid + QLatin1String(part)).toStdString();
                }
            }
        }
        // Hidden files are included so that a temporary or dot file holding the password would be
        // found too.
        QDirIterator files(m_dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile f(files.next());
            if (f.open(QIODevice::ReadOnly)) {
                EXPECT_FALSE(f.readAll().contains(kPassword)) << f.fileName().toStdString();
            }
        }
        const QString logPath = CBackupContainer::m_globalBackupContainer.logFilePath();
        if (!logPath.isEmpty()) {
            QFile f(logPath);
            if (f.open(QIODevice::ReadOnly)) {
                EXPECT_FALSE(f.readAll().contains(kPassword));
            }
        }
        EXPECT_FALSE(m_log.join(QLatin1Char('\n')).toUtf8().contains(kPassword));
    }

    // tar | compression | openssl | split into volumes of 20000 bytes named prefix + "aaa", ...
    void startEncryptedSplitBuild(const QString& prefix)
    {
        // The password has to be set before the start, and it goes to the runner, not into the
        // argument lists below.
        m_runner->setCurrentPassword(QString::fromUtf8(kPassword));
        // The "-" after -czvvf sends tar's archive to standard output, and the "-" before the
        // prefix makes split read its standard input. Three suffix letters match the width that
        // volumesJoined uses.
        m_runner->startTar(QStringList{tar(), QStringLiteral("-czvvf"), QStringLiteral("-"), QStringLiteral("-C"),
                                       m_dir.path(), QStringLiteral("src")},
                           CBArchiveTools::opensslEncryptArguments(cmAES256),
                           QStringList{CBackupContainer::splitPath(), QStringLiteral("-b"), QStringLiteral("20000"),
                                       QStringLiteral("-a"), QStringLiteral("3"), QStringLiteral("-"), prefix},
                           0, toBuild, kTaskLastOfGroup, 0, 2);
    }

    // Joins the volumes in number order, since they are consecutive pieces of one encrypted
    // stream. Reading stops at the first number without a file, so a gap would cut the result
    // short and the decryption would show it.
    QByteArray volumesJoined(const QString& prefix) const
    {
        QByteArray all;
        for (qint64 n = 0;; ++n) {
            QFile f(prefix + CBackupContainer::getMultivolumeArchiveExtensionByNumber(n, 3));
            if (!f.open(QIODevice::ReadOnly))
                break;
            all += f.readAll();
        }
        return all;
    }

    // Declared first and so destroyed last: the folder is removed after the other members are
    // gone.
    QTemporaryDir m_dir;
    QString m_source;
    QString m_out;
    std::unique_ptr<CBackup> m_project;
    IBackup* m_runner = nullptr;
    QStringList m_log;
};

} // namespace

TEST_F(IBackupPipeline, EncryptedSplitBuildEndsOnceAndReadsBackWithRealTools)
{
    const QString prefix = m_out + QStringLiteral("/full_Pipe.tgz.aes256.");
    m_runner->setFullSize(4);
    startEncryptedSplitBuild(prefix);
    // The task is looked at only while the step runs; after the wait the test reads lastStepEnd
    // instead.
    ITaskWrapperARCH* step = m_runner->tarTask();
    ASSERT_NE(step, nullptr);
    // Three commands were given but four stages run, because the runner makes tar's -z a
    // compression stage of its own: tar, gzip or pigz, openssl, split.
    ASSERT_EQ(step->stages().size(), 4) << step->commandLineForLog().toStdString();
    EXPECT_TRUE(step->stages()[1].arguments.first().endsWith(QLatin1String("gzip"))
                || step->stages()[1].arguments.first().endsWith(QLatin1String("pigz")));
    // openssl is still deriving its key: every stage is alive while we look.
    for (pid_t pid : step->stagePids())
        EXPECT_EQ(::getpgid(pid), step->processGroup());
    // This look has to come before waitForSteps, while openssl's command line and environment are
    // still in /proc.
    expectPasswordNowhere("while running");

    ASSERT_TRUE(waitForSteps(1));
    const IBackup::StepEnd end = m_runner->lastStepEnd();
    // Compared for equality, where the failure tests check a single bit: a clean end must carry no
    // other flag.
    EXPECT_EQ(end.status, quint8(wesClear));
    ASSERT_EQ(end.stages.size(), 4);
    // Each stage is checked by itself, since the last stage of a pipe can succeed on the cut-off
    // output of one that failed.
    for (const auto& stage : end.stages)
        EXPECT_TRUE(stage.result.success()) << stage.program.toStdString() << " " << stage.result.describe().toStdString();
    // For a split archive the reported name is the prefix without a volume suffix.
    EXPECT_EQ(end.archiveName, prefix);
    // The files are noise.bin and text.txt, the folders src and "sub dir", and the size is 60000 +
    // 5000 bytes, counted before compression.
    EXPECT_EQ(m_runner->analitics().procFileCount, 2u);
    EXPECT_EQ(m_runner->analitics().procFolderCount, 2u);
    EXPECT_EQ(m_runner->analitics().procSize, 65000u);
    EXPECT_FALSE(m_runner->isInProcess());

    // Reported once, however long we keep turning the loop.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(m_runner->stepEndCount(), 1);
    expectPasswordNowhere("after the end");

    // More than one volume, and together they read back.
    EXPECT_TRUE(QFile::exists(prefix + QStringLiteral("aab")));
    // The noise alone keeps about 60000 bytes after compression, and headers and text.txt add a
    // little, so volumes of 20000 bytes give three full ones and a short fourth.
    const QByteArray encrypted = volumesJoined(prefix);
    // The cipher and derivation options are spelled out here and not taken from CBArchiveTools. A
    // change to the encryption arguments that made archives unreadable with these settings would
    // therefore fail the test, even if building and restoring still agreed with each other.
    const QByteArray gz = archivetest::runTool(CBackupContainer::opensslPath(),
                              {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cbc"),
                               QStringLiteral("-pbkdf2"), QStringLiteral("-iter"), QStringLiteral("600000"),
                               QStringLiteral("-md"), QStringLiteral("sha256"), QStringLiteral("-pass"),
                               QStringLiteral("fd:3")},
                              encrypted, kPassword);
    // The layers come off in the reverse order of the build: openssl first, then gzip, then tar.
    const QByteArray tarData = archivetest::runTool(QStringLiteral("/usr/bin/gzip"), {QStringLiteral("-d"), QStringLiteral("-c")}, gz);
    const QString back = m_dir.filePath(QStringLiteral("back"));
    ASSERT_TRUE(QDir().mkpath(back));
    archivetest::runTool(tar(), {QStringLiteral("-xf"), QStringLiteral("-"), QStringLiteral("-C"), back}, tarData);
    EXPECT_EQ(testsupport::readFile(back + QStringLiteral("/src/noise.bin")),
              testsupport::readFile(m_source + QStringLiteral("/noise.bin")));
    EXPECT_EQ(testsupport::readFile(back + QStringLiteral("/src/sub dir/text.txt")), QByteArray(5000, 't'));
}

TEST_F(IBackupPipeline, PlainCompressedBuildWritesTheArchiveThroughTheCompressionStage)
{
    const QString archive = m_out + QStringLiteral("/full_Pipe.tgz");
    startCompressedBuildOfSource(archive);
    ASSERT_TRUE(waitForSteps(1));
    EXPECT_EQ(m_runner->lastStepEnd().status, quint8(wesClear));
    EXPECT_EQ(m_runner->lastStepEnd().archiveName, archive);
    QByteArray listing;
    // Listing with -z succeeds only on a compressed archive, so this also shows that the
    // compression took place although tar was given a file name.
    ASSERT_TRUE(testsupport::runTool(tar(), {QStringLiteral("-tzf"), archive}, &listing));
    EXPECT_TRUE(listing.contains("src/sub dir/text.txt"));
}

// What follows a step's end (the project's ending, a disc's burning with its dialogs, the next step)
// runs outside the delivery of the tool's output and end, where no event pass may run.
TEST_F(IBackupPipeline, AStepEndsOutsideTheDeliveryOfItsToolsOutput)
{
    // Notes, at each funcSelectorRedraw call, whether the process watcher is in the middle of
    // handing on output or an end. The other hooks do nothing and are there because the interface
    // requires them.
    struct EndWatch : IBackupView {
        QList<bool> insideDelivery;
        void eventChangedProjectStatus(IBackup*) override {}
        void processIndicatorPositionCollect(IBackup*) override {}
        void validateStatusString() override {}
        void validateProcessIndicator() override {}
        void funcSelectorRedraw() override { insideDelivery << platform::ProcessWatcher::isHandingOn(); }
        IBackup* currentBackup() const override { return nullptr; }
    } watch;
    IBackupView::setShared(&watch);
    // Declared after watch, so it runs before watch is destroyed, and also when a failed ASSERT
    // leaves the test early. Otherwise the shared pointer would outlive the object.
    const auto unset = qScopeGuard([] { IBackupView::setShared(nullptr); });
    const QString archive = m_out + QStringLiteral("/full_Pipe.tgz");
    startCompressedBuildOfSource(archive);
    ASSERT_TRUE(waitForSteps(1));
    EXPECT_EQ(m_runner->lastStepEnd().status, quint8(wesClear));
    // Without this check the next one would pass on an empty list, when the hook had not been
    // called at all.
    EXPECT_FALSE(watch.insideDelivery.isEmpty());
    EXPECT_FALSE(watch.insideDelivery.contains(true));
}

TEST_F(IBackupPipeline, StopEndsEveryStageOfTheGroupAndRemovesThePartialArchive)
{
    const QString prefix = m_out + QStringLiteral("/full_Pipe.tgz.aes256.");
    startEncryptedSplitBuild(prefix);
    ITaskWrapperARCH* step = m_runner->tarTask();
    ASSERT_NE(step, nullptr);
    // Group and process ids are copied before the stop, so that nothing has to be asked of the
    // step afterwards.
    const pid_t group = step->processGroup();
    const QList<pid_t> pids = step->stagePids();
    ASSERT_EQ(pids.size(), 4);
    ASSERT_TRUE(m_runner->isInProcess());

    m_runner->stopTar();
    // The stop waited for the group: nothing of it is left, not even a zombie.
    EXPECT_EQ(::kill(-group, 0), -1);
    // Signal 0 sends nothing and only asks whether the group has a member. ESRCH means that there
    // is none; EPERM would mean that processes are still there.
    EXPECT_EQ(errno, ESRCH);
    // A process that has ended but was not yet waited for keeps its /proc entry, so a missing
    // entry shows that it was collected as well.
    for (pid_t pid : pids)
        EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1").arg(pid))) << pid;
    // No event pass lies between the stop and this line: stopTar must have reported the end before
    // it returned.
    EXPECT_EQ(m_runner->stepEndCount(), 1);
    EXPECT_TRUE(m_runner->lastStepEnd().stopped);
    EXPECT_TRUE(m_runner->lastStepEnd().status & wesTerminateByUser);
    // The first volume stands for the partial output, as split creates it before any later one.
    EXPECT_FALSE(QFile::exists(prefix + QStringLiteral("aaa")));

    // The output that still comes in after the stop reports nothing more.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(m_runner->stepEndCount(), 1);
}

TEST_F(IBackupPipeline, FailedStageFailsTheStepAndLeavesNoPartialOutput)
{
    // split cannot write into a folder that is not there; tar and gzip die of the broken pipe.
    const QString prefix = m_out + QStringLiteral("/missing/full_Pipe.tgz.");
    // Split is the second command here and there is no openssl, so the step has three stages: tar,
    // the compression and split.
    m_runner->startTar(QStringList{tar(), QStringLiteral("-czvvf"), QStringLiteral("-"), QStringLiteral("-C"),
                                   m_dir.path(), QStringLiteral("src")},
                       QStringList{CBackupContainer::splitPath(), QStringLiteral("-b"), QStringLiteral("20000"),
                                   QStringLiteral("-a"), QStringLiteral("3"), QStringLiteral("-"), prefix},
                       std::nullopt, 0, toBuild, kTaskLastOfGroup, 0, 2);
    ASSERT_TRUE(waitForSteps(1));
    EXPECT_TRUE(m_runner->lastStepEnd().status & wesErrors);
    // The failing tool's own message must reach the log, not just the error status.
    EXPECT_TRUE(m_log.join(QLatin1Char('\n')).contains(QLatin1String("split: "))) << m_log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m_runner->lastStepEnd().stages.size(), 3);
}

// Two stages that write their messages in pieces, one cutting into the other's line: each stage's
// lines reach the parser whole. Two FIFOs set the order of the writes.
TEST_F(IBackupPipeline, StageMessagesWrittenInPiecesReachTheLogWhole)
{
    const QString bin = m_dir.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    // Opening a FIFO blocks until the other side opens it too, so each one hands the turn from one
    // script to the other without any sleeping.
    for (const char* fifo : {"turn", "back"})
        ASSERT_EQ(::mkfifo(QFile::encodeName(m_dir.filePath(QLatin1String(fifo))).constData(), 0600), 0);
    const QString lister = bin + QStringLiteral("/lister");
    const QString splitter = bin + QStringLiteral("/splitter");
    // Writes "lister: first" without a line end, gives the turn to the splitter, and finishes the
    // line once the turn comes back. If both stages shared one line buffer, the log would hold
    // "lister: firstsplit: cannot create" and so on.
    ASSERT_TRUE(testsupport::writeFile(lister, "#!/bin/sh\n"
                                               "printf '%s' 'lister: first' >&2\n"
                                               "echo go > \"$1/turn\"\n"
                                               "read answer < \"$1/back\"\n"
                                               "printf ' half\\n' >&2\n"));
    // Waits for its turn, writes its line up to the file name, hands back and then ends the line.
    // The cat reads until the lister closes its output, so the last message follows the lister's
    // work; it has no line end, which tests that a rest is passed on when the stream closes.
    ASSERT_TRUE(testsupport::writeFile(splitter, "#!/bin/sh\n"
                                                 "read go < \"$1/turn\"\n"
                                                 "printf 'split: ' >&2\n"
                                                 "printf 'cannot create \"out.aaa\"' >&2\n"
                                                 "echo back > \"$1/back\"\n"
                                                 "printf ': No such file or directory\\n' >&2\n"
                                                 "cat > /dev/null\n"
                                                 "printf 'split: last words' >&2\n"
                                                 "exit 1\n"));
    // The scripts are started as programs, which fails without the execute bit.
    for (const QString& script : {lister, splitter})
        ASSERT_TRUE(QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    m_runner->setFullSize(1);
    // The lister takes the place of tar and the splitter that of the second command. The test
    // folder becomes $1 in both, which is how they find the FIFOs.
    m_runner->startTar(QStringList{lister, m_dir.path()}, QStringList{splitter, m_dir.path()}, std::nullopt, 0, toBuild,
                       kTaskLastOfGroup, 0, 2);
    ASSERT_TRUE(waitForSteps(1));
    const QString log = m_log.join(QLatin1Char('\n'));
    // A QStringList compares whole entries, so a line with foreign text before or after it would
    // not match.
    EXPECT_TRUE(m_log.contains(QStringLiteral("split: cannot create \"out.aaa\": No such file or directory"))) << log.toStdString();
    EXPECT_TRUE(m_log.contains(QStringLiteral("split: last words"))) << log.toStdString();
    EXPECT_TRUE(m_log.contains(QStringLiteral("lister: first half"))) << log.toStdString();
    // The splitter exits with 1, and that alone must mark the step as failed.
    EXPECT_TRUE(m_runner->lastStepEnd().status & wesErrors);
}

// Archives written with the older single-iteration derivations and with Blowfish are restored
// through the runner, which finds the derivation itself.
TEST_F(IBackupPipeline, RestoresArchivesOfEveryDerivationAndBlowfish)
{
    const QString tgz = m_dir.filePath(QStringLiteral("a.tgz"));
    ASSERT_TRUE(testsupport::runTool(tar(), {QStringLiteral("-czf"), tgz, QStringLiteral("-C"), m_dir.path(),
                                             QStringLiteral("src")}));
    // Each case encrypts the same archive with its own cipher and derivation options. The empty
    // list leaves the choice of digest to the installed openssl.
    const struct {
        const char* name;
        quint32 method;
        QStringList options;
    } cases[] = {
        {"md5", cmAES128, {"-md", "md5"}},
        {"OpenSSL 3 default", cmAES256, {}},
        {"slow derivation", cmTripleDES, CBArchiveTools::keyDerivationArguments(CBKeyDerivation::Pbkdf2)},
        {"Blowfish", cmBlowfish, {"-md", "md5"}},
    };
    // The running total for waitForSteps, raised once for each restore because the runner's count
    // goes on.
    int steps = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The extension follows from the method, so the four archives have separate names; the
        // aes128 one is used again after the loop.
        const QString encrypted = m_dir.filePath(QStringLiteral("a.tgz.") + cryptMethodFileExtension(c.method));
        QProcess openssl;
        openssl.start(CBackupContainer::opensslPath(),
                      QStringList{QStringLiteral("enc"), QStringLiteral("-e")} + CBArchiveTools::cipherArguments(c.method)
                          + c.options
                          + QStringList{QStringLiteral("-salt"), QStringLiteral("-in"), tgz, QStringLiteral("-out"),
                                        encrypted, QStringLiteral("-pass"), QStringLiteral("stdin")});
        ASSERT_TRUE(openssl.waitForStarted());
        // With "-pass stdin" openssl takes the first line as the password. Standard input is free
        // for it because the archive comes in through -in.
        openssl.write(kPassword + '\n');
        openssl.closeWriteChannel();
        ASSERT_TRUE(openssl.waitForFinished());
        ASSERT_EQ(openssl.exitCode(), 0);

        // Each method has its own target folder, so files from an earlier restore cannot pass for
        // those of a later one.
        const QString target = m_dir.filePath(QStringLiteral("restore-%1").arg(c.method));
        ASSERT_TRUE(QDir().mkpath(target));
        m_runner->setCurrentPassword(QString::fromUtf8(kPassword));
        CBArchivePath where;
        where.name = encrypted;
        // The decryption arguments are made from the method alone: neither the file nor the
        // derivation is in them. The file comes through where, and the runner has to find the
        // derivation for it.
        m_runner->startTar(CBArchiveTools::opensslDecryptArguments(c.method),
                           QStringList{tar(), QStringLiteral("-xzvvf"), QStringLiteral("-"), QStringLiteral("-C"), target},
                           std::nullopt, 0, toRestore, kTaskLastOfGroup, 0, 3, where);
        ASSERT_TRUE(waitForSteps(++steps));
        EXPECT_EQ(m_runner->lastStepEnd().status, quint8(wesClear)) << m_log.join(QLatin1Char('\n')).toStdString();
        // In a restore the reported archive is the file read, not the target folder.
        EXPECT_EQ(m_runner->lastStepEnd().archiveName, encrypted);
        EXPECT_EQ(testsupport::readFile(target + QStringLiteral("/src/noise.bin")),
                  testsupport::readFile(m_source + QStringLiteral("/noise.bin")));
        // openssl's note on the older derivations counts as no file.
        EXPECT_FALSE(m_log.join(QLatin1Char('\n')).contains(QLatin1String("deprecated key derivation")));
    }

    // A wrong password fails the restore.
    const QString target = m_dir.filePath(QStringLiteral("restore-wrong"));
    ASSERT_TRUE(QDir().mkpath(target));
    m_runner->setCurrentPassword(QStringLiteral("not it"));
    // Reads the archive that the first case encrypted with kPassword, so the password is the one
    // thing that is wrong.
    CBArchivePath where;
    where.name = m_dir.filePath(QStringLiteral("a.tgz.aes128"));
    m_runner->startTar(CBArchiveTools::opensslDecryptArguments(cmAES128),
                       QStringList{tar(), QStringLiteral("-xzvvf"), QStringLiteral("-"), QStringLiteral("-C"), target},
                       std::nullopt, 0, toRestore, kTaskLastOfGroup, 0, 3, where);
    ASSERT_TRUE(waitForSteps(++steps));
    EXPECT_TRUE(m_runner->lastStepEnd().status & wesErrors);
}

namespace {
// Refuses at once and without a window, so the refused path can run with nobody there to answer.
class RefusingRights : public QVAdminRights {
public:
    bool authorize() override { return false; }
    bool applyTo(platform::ProcessRequest&) override { return false; }
    void release() override {}
};
} // namespace

TEST_F(IBackupPipeline, AdministratorRunAsRootAndRefusedRights)
{
    const QString archive = m_out + QStringLiteral("/full_Pipe.tgz");
    const QStringList tarArguments{tar(), QStringLiteral("-czvvf"), archive, QStringLiteral("-C"), m_dir.path(),
                                   QStringLiteral("src")};
    m_project->setUseAdminRights(true);
    // This part runs only for root, who needs no rights from the shared object; for another user
    // the test begins with the refusal.
    if (testsupport::isRoot()) {
        // Root runs the tar stage directly.
        m_runner->startTar(tarArguments, std::nullopt, std::nullopt, 0, toBuild, kTaskLastOfGroup, 0, 2);
        ASSERT_TRUE(waitForSteps(1));
        EXPECT_EQ(m_runner->lastStepEnd().status, quint8(wesClear));
        EXPECT_TRUE(QFile::exists(archive));
        // Removed so that the last check of this test, that no archive exists, speaks of the
        // refused step and not of this one.
        QFile::remove(archive);
    }

    RefusingRights refusing;
    QVAdminRights::setShared(&refusing);
    // Zero, or one if the part for root has run, hence the comparison with before + 1.
    const int before = m_runner->stepEndCount();
    m_runner->startTar(tarArguments, std::nullopt, std::nullopt, 0, toBuild, kTaskLastOfGroup, 0, 2);
    // Taken back directly after the start, before any check, because refusing is a local object.
    QVAdminRights::setShared(nullptr);
    // No event pass was needed: a refused step ends before startTar returns.
    EXPECT_EQ(m_runner->stepEndCount(), before + 1);
    EXPECT_TRUE(m_runner->lastStepEnd().status & wesTerminateByUser);
    EXPECT_TRUE(m_runner->card()->isFlag(errorAuthorization));
    EXPECT_TRUE(m_runner->card()->isFlag(reasonTerminatedByUser));
    EXPECT_TRUE(m_log.contains(QStringLiteral("Authorization could not be created.")));
    EXPECT_FALSE(QFile::exists(archive));
}

namespace {
// Rights whose window a quit closes: the quit stops the run while the window shows, and no rights
// come.
class RightsClosedByAQuit : public QVAdminRights {
public:
    // The callback stands for the quit, so the test decides what happens while the rights are
    // being asked for.
    explicit RightsClosedByAQuit(std::function<void()> quit)
        : m_quit(std::move(quit))
    {
    }
    bool authorize() override
    {
        // Runs inside authorize and therefore inside startTar, so the stop meets a step that has
        // not started any process yet.
        m_quit();
        return false;
    }
    bool applyTo(platform::ProcessRequest&) override { return false; }
    void release() override {}

private:
    std::function<void()> m_quit;
};
} // namespace

// A stop while the step waits for its rights ends the step once, when the start returns: nothing of
// it ran, and it ends as the user's choice.
TEST_F(IBackupPipeline, AStopWhileTheRightsAreAskedForEndsTheStepOnce)
{
    const QString archive = m_out + QStringLiteral("/full_Pipe.tgz");
    m_project->setUseAdminRights(true);
    // Set up before the start, because startTar asks the shared rights and the stop has to come
    // from within that question.
    RightsClosedByAQuit closing([this] { m_runner->stopTar(); });
    QVAdminRights::setShared(&closing);
    const int before = m_runner->stepEndCount();
    const QStringList tarArguments{tar(), QStringLiteral("-czvvf"), archive, QStringLiteral("-C"), m_dir.path(),
                                   QStringLiteral("src")};
    m_runner->startTar(tarArguments, std::nullopt, std::nullopt, 0, toBuild, kTaskLastOfGroup, 0, 2);
    QVAdminRights::setShared(nullptr);
    // An end reported by the stop would come on the loop's next turns.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    // The stop and the failed authorization are both reasons to end the step; if each reported it,
    // the count would be before + 2.
    EXPECT_EQ(m_runner->stepEndCount(), before + 1);
    EXPECT_TRUE(m_runner->lastStepEnd().status & wesTerminateByUser);
    EXPECT_FALSE(QFile::exists(archive));
}
