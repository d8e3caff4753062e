// The real program, started from its bundle, is killed (SIGKILL) while its scheduled archive build's
// tar writes; the orphaned tar finishes an archive that the catalogue never lists. The next start
// removes that file and says so, leaves the listed archive as it is, and builds again.
#include "CBArchiveFileName.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "ILocation.h"
#include "IVolumeBase.h"
#include "LinuxVolumeSource.h"
#include "ScheduleDate.h"
#include "VolumeBaseLocationSource.h"

#include "../archive/ArchiveTestTools.h"
#include "platform/PropertyList.h"

#include "../General/WorkspaceFixture.h"
#include "ProcessTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/mount.h>
#include <sys/stat.h>

namespace {

class MainProgramKilledArchiveBuild : public WorkspaceFixture {
protected:
    void TearDown() override
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished(10000);
        }
        // An orphaned tool still waiting at its gate goes on and ends.
        if (!m_state.isEmpty()) {
            testsupport::writeFile(m_state + QStringLiteral("/killed"), "");
            testsupport::writeFile(m_state + QStringLiteral("/gate"), "");
        }
        WorkspaceFixture::TearDown();
    }

    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("MV_HOME"), home());
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
        env.remove(QStringLiteral("XPC_SERVICE_NAME"));
        env.insert(QStringLiteral("MV_SCHEDULE_TICK_MSECS"), QStringLiteral("300"));
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::ForwardedChannels);
        m_app.start(testsupport::bundlePath() + QStringLiteral("/Contents/MacOS/Mellorin Vessora"), {});
        ASSERT_TRUE(m_app.waitForStarted(10000));
    }

    // A versions project of source into store, due now, split into volumes of splitKb kB unless 0,
    // whose catalogue lists one archive that realTar made; the preferences let the schedule start it.
    // Its folder and the listed archive's name.
    void makeDueProject(const QString& name, const QString& source, const QString& store, const QString& realTar,
                        quint64 splitKb, QString* folder, QString* listed)
    {
        makeBundle({{QStringLiteral("Pref identifier"), QStringLiteral("com.mellorin.MellorinVessora")}});
        IVolumeBase volumes(std::make_unique<LinuxVolumeSource>());
        ASSERT_TRUE(volumes.fill());
        ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(volumes));
        const auto unshare = qScopeGuard([] {
            ILocationVolumeSource::setShared(nullptr);
            platform::Bundle::setMainBundlePath(QString());
        });
        CBackupContainer::checkCreateAppSupportPath();
        CBackupContainer& container = CBackupContainer::m_globalBackupContainer;
        CBackup* project = container.addNewBackup(name);
        ASSERT_NE(project, nullptr);
        project->setUseAdminRights(false);
        ILocationPtr place = ILocation::create();
        ASSERT_TRUE(place->setupWithPath(store));
        project->setLocation(place.get(), true);
        project->setBackupMethod(bmVersions);
        if (splitKb > 0)
            project->setArchiveSizeLimit(splitKb);
        ASSERT_NE(project->addItemFromDisk(source), nullptr);
        *folder = project->getAbsolutePathName(false, true);
        ASSERT_TRUE(QFileInfo(*folder).isDir());
        *listed = makeArchiveFileName(bmVersions, project->getName(), true, cmNone, QDateTime::currentDateTime().addDays(-1));
        QByteArray output;
        ASSERT_TRUE(testsupport::runTool(realTar, {QStringLiteral("-czf"), *folder + QLatin1Char('/') + *listed, source}, &output));
        project->fillArchivesArrayFromTargetFolder();
        ASSERT_EQ(project->archives().size(), 1u);
        ASSERT_TRUE(archivetest::saveDueDaily(project, QDateTime::currentDateTime().addSecs(-120)));
        ASSERT_TRUE(platform::PropertyList::writeFile(prefsFile(), QVariantMap{{QStringLiteral("ScheduleEnabled"), true},
                                                                              {QStringLiteral("CollectLogs"), true},
                                                                              {QStringLiteral("SelectedFunctionKit"), 2}}));
    }

    QByteArray sessionLog() const { return testsupport::readFile(workspace() + QStringLiteral("/Logs/SessionLog.txt")); }

    QString m_state;
    QProcess m_app;
};

} // namespace

TEST_F(MainProgramKilledArchiveBuild, TheNextStartRemovesTheArchiveThatTheKilledBuildsTarFinished)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (a private mount namespace for the tar tool)";
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString source = data.filePath(QStringLiteral("src"));
    ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/a.txt"), "first file"));
    ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/sub/b.txt"), QByteArray(20000, 'b')));
    const QString store = data.filePath(QStringLiteral("store"));
    ASSERT_TRUE(QDir().mkpath(store));

    // In this test's own mount namespace the program's tar is a stand-in that, the first time, waits
    // at a gate and then lets the real tar finish the archive; once the program has been killed it is
    // the real tar.
    m_state = data.filePath(QStringLiteral("state"));
    ASSERT_TRUE(QDir().mkpath(m_state));
    const QString realTar = m_state + QStringLiteral("/tar.real");
    ASSERT_TRUE(QFile::copy(CBackupContainer::systemTarPath(), realTar));
    ASSERT_EQ(::chmod(QFile::encodeName(realTar).constData(), 0755), 0);
    const QByteArray state = QFile::encodeName(m_state);
    const QString standIn = m_state + QStringLiteral("/tar");
    // Its listing goes to a named pipe that the killed program no longer reads: the stand-in reads
    // it in its place.
    ASSERT_TRUE(testsupport::writeFile(standIn, "#!/bin/sh\n"
                                                "if [ ! -e '" + state + "/killed' ]; then\n"
                                                "  echo $$ > '" + state + "/started.new'\n"
                                                "  mv '" + state + "/started.new' '" + state + "/started'\n"
                                                "  while [ ! -e '" + state + "/gate' ]; do sleep 0.05; done\n"
                                                "  for a; do case \"$a\" in --index-file=*) cat \"${a#--index-file=}\" > /dev/null & ;; esac; done\n"
                                                "  '" + state + "/tar.real' \"$@\" 2> /dev/null\n"
                                                "  wait\n"
                                                "  : > '" + state + "/finished'\n"
                                                "  exit 0\n"
                                                "fi\n"
                                                "exec '" + state + "/tar.real' \"$@\"\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(standIn).constData(), 0755), 0);
    QString error;
    ASSERT_TRUE(testsupport::enterPrivateMountNamespace(&error)) << error.toStdString();
    ASSERT_EQ(::mount(QFile::encodeName(standIn).constData(), QFile::encodeName(CBackupContainer::systemTarPath()).constData(),
                      nullptr, MS_BIND, nullptr),
              0);

    // A project due now whose catalogue lists one archive.
    QString folder;
    QString listed;
    ASSERT_NO_FATAL_FAILURE(makeDueProject(QStringLiteral("Killed"), source, store, realTar, 0, &folder, &listed));
    const QByteArray listedBytes = testsupport::readFile(folder + QLatin1Char('/') + listed);

    // The schedule starts the build; while its tar waits, the program is killed.
    ASSERT_NO_FATAL_FAILURE(start());
    // Its tools are all started once the last of them has the archive file to write to.
    const auto toolsStarted = [&] {
        return QFileInfo::exists(m_state + QStringLiteral("/started")) && QDir(folder).entryList(QDir::Files).size() == 2;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return toolsStarted() || m_app.state() == QProcess::NotRunning; }, 120000))
        << sessionLog().toStdString();
    ASSERT_EQ(m_app.state(), QProcess::Running) << sessionLog().toStdString();
    // The build's tools share the stand-in's process group: the archive is whole once the last of
    // them (the compressor after tar) has ended.
    const pid_t standInPid = pid_t(testsupport::readFile(m_state + QStringLiteral("/started")).trimmed().toInt());
    const proctest::ProcStat firstTool = proctest::procStat(standInPid);
    ASSERT_TRUE(firstTool.exists);
    m_app.kill();
    ASSERT_TRUE(m_app.waitForFinished(30000));
    ASSERT_TRUE(testsupport::writeFile(m_state + QStringLiteral("/killed"), ""));
    ASSERT_TRUE(testsupport::writeFile(m_state + QStringLiteral("/gate"), ""));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(m_state + QStringLiteral("/finished")); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return proctest::aliveInGroup(firstTool.pgrp).isEmpty(); }, 60000))
        << "the build's orphaned tools ended";
    QStringList orphans = QDir(folder).entryList(QDir::Files);
    orphans.removeAll(listed);
    ASSERT_EQ(orphans.size(), 1) << QDir(folder).entryList(QDir::Files).join(u' ').toStdString();
    const QString orphan = folder + QLatin1Char('/') + orphans.first();
    QByteArray listing;
    ASSERT_TRUE(testsupport::runTool(realTar, {QStringLiteral("-tzf"), orphan}, &listing)) << "the orphaned tar finished it";

    // The next start: the file goes and the log says so; the listed archive stays; the build that is
    // still due runs again, under a name of its own once the clock has passed the orphan's second.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return makeArchiveFileName(bmVersions, QStringLiteral("Killed"), true, cmNone, QDateTime::currentDateTime()) != orphans.first();
    }, 5000));
    ASSERT_NO_FATAL_FAILURE(start());
    const auto ended = [&] {
        const QByteArray log = sessionLog();
        return log.contains("has succeeded") || log.contains("has failed");
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended() || m_app.state() == QProcess::NotRunning; }, 120000)) << sessionLog().toStdString();
    const QByteArray log = sessionLog();
    EXPECT_TRUE(log.contains("has succeeded")) << log.toStdString();
    EXPECT_TRUE(log.contains(QFile::encodeName(QStringLiteral("Archive file \"%1\"").arg(orphan)))) << log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(orphan));
    EXPECT_EQ(testsupport::readFile(folder + QLatin1Char('/') + listed), listedBytes);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2) << QDir(folder).entryList(QDir::Files).join(u' ').toStdString();
    ASSERT_EQ(m_app.state(), QProcess::Running);
    ASSERT_TRUE(testsupport::waitUntilCatches(m_app.processId(), SIGTERM));
    ::kill(pid_t(m_app.processId()), SIGTERM);
    EXPECT_TRUE(m_app.waitForFinished(60000));
}

// Killed during a build split into volumes and started again while the orphaned tar and split still
// write: the start removes the volumes there are, and those that split writes after it go at the
// next start. The listed archives and a user's file that merely begins with the orphan's name stay.
TEST_F(MainProgramKilledArchiveBuild, VolumesThatAnOrphanedSplitWritesAfterTheNextStartGoAtTheStartAfter)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (a private mount namespace for the tar tool)";
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString source = data.filePath(QStringLiteral("src"));
    QByteArray noise(1000000, '\0');
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/noise.bin"), noise));
    const QString store = data.filePath(QStringLiteral("store"));
    ASSERT_TRUE(QDir().mkpath(store));

    // In this test's own mount namespace the program's tar is a stand-in that, the first time,
    // writes the first half of its archive, waits at a gate (or until the test's folder is gone) and
    // then writes the rest; once the program has been killed it is the real tar. A stand-in that an
    // earlier test of this program bound there goes first, and this one goes at the end.
    QString error;
    ASSERT_TRUE(testsupport::enterPrivateMountNamespace(&error)) << error.toStdString();
    const QByteArray tarPath = QFile::encodeName(CBackupContainer::systemTarPath());
    while (::umount2(tarPath.constData(), MNT_DETACH) == 0) {
    }
    m_state = data.filePath(QStringLiteral("state"));
    ASSERT_TRUE(QDir().mkpath(m_state));
    const QString realTar = m_state + QStringLiteral("/tar.real");
    ASSERT_TRUE(QFile::copy(CBackupContainer::systemTarPath(), realTar));
    ASSERT_EQ(::chmod(QFile::encodeName(realTar).constData(), 0755), 0);
    const QByteArray state = QFile::encodeName(m_state);
    const QString standIn = m_state + QStringLiteral("/tar");
    ASSERT_TRUE(testsupport::writeFile(standIn, "#!/bin/sh\n"
                                                "if [ ! -e '" + state + "/killed' ]; then\n"
                                                "  echo $$ > '" + state + "/started.new'\n"
                                                "  mv '" + state + "/started.new' '" + state + "/started'\n"
                                                "  for a; do case \"$a\" in --index-file=*) cat \"${a#--index-file=}\" > /dev/null & ;; esac; done\n"
                                                "  '" + state + "/tar.real' \"$@\" > '" + state + "/stream' 2> /dev/null\n"
                                                "  head -c 500000 '" + state + "/stream'\n"
                                                "  : > '" + state + "/half'\n"
                                                "  while [ ! -e '" + state + "/gate' ] && [ -d '" + state + "' ]; do sleep 0.05; done\n"
                                                "  tail -c +500001 '" + state + "/stream'\n"
                                                "  wait\n"
                                                "  exit 0\n"
                                                "fi\n"
                                                "exec '" + state + "/tar.real' \"$@\"\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(standIn).constData(), 0755), 0);
    ASSERT_EQ(::mount(QFile::encodeName(standIn).constData(), tarPath.constData(), nullptr, MS_BIND, nullptr), 0);
    const auto realTarAgain = qScopeGuard([tarPath] { ::umount2(tarPath.constData(), MNT_DETACH); });

    // A project due now, split into volumes of 20 kB, whose catalogue lists one archive.
    QString folder;
    QString listed;
    ASSERT_NO_FATAL_FAILURE(makeDueProject(QStringLiteral("Split"), source, store, realTar, 20, &folder, &listed));
    const QByteArray listedBytes = testsupport::readFile(folder + QLatin1Char('/') + listed);
    const auto filesThere = [&] {
        QStringList files = QDir(folder).entryList(QDir::Files);
        files.removeAll(listed);
        return files;
    };

    // The schedule starts the build; once split has written the first volumes, the program is killed.
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return (QFileInfo::exists(m_state + QStringLiteral("/half")) && filesThere().size() >= 4)
               || m_app.state() == QProcess::NotRunning;
    }, 120000)) << sessionLog().toStdString();
    ASSERT_EQ(m_app.state(), QProcess::Running) << sessionLog().toStdString();
    const pid_t standInPid = pid_t(testsupport::readFile(m_state + QStringLiteral("/started")).trimmed().toInt());
    const proctest::ProcStat firstTool = proctest::procStat(standInPid);
    ASSERT_TRUE(firstTool.exists);
    m_app.kill();
    ASSERT_TRUE(m_app.waitForFinished(30000));
    ASSERT_TRUE(testsupport::writeFile(m_state + QStringLiteral("/killed"), ""));
    const QStringList early = filesThere();
    ASSERT_FALSE(early.isEmpty());
    ASSERT_TRUE(early.first().endsWith(QLatin1String(".aaa"))) << early.join(u' ').toStdString();
    const QString orphanBase = early.first().chopped(4);
    // The user's copy beside it.
    const QString usersCopy = folder + QLatin1Char('/') + orphanBase + QStringLiteral(".bak");
    ASSERT_TRUE(testsupport::writeFile(usersCopy, "the user's copy"));

    // The next start, while the orphaned tools wait: the volumes there are go, and the build that is
    // still due runs again, under a name of its own once the clock has passed the orphan's second.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return makeArchiveFileName(bmVersions, QStringLiteral("Split"), true, cmNone, QDateTime::currentDateTime()) != orphanBase;
    }, 5000));
    ASSERT_NO_FATAL_FAILURE(start());
    const auto ended = [&] {
        const QByteArray log = sessionLog();
        return log.contains("has succeeded") || log.contains("has failed");
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended() || m_app.state() == QProcess::NotRunning; }, 120000)) << sessionLog().toStdString();
    EXPECT_TRUE(sessionLog().contains("has succeeded")) << sessionLog().toStdString();
    for (const QString& volume : early)
        EXPECT_FALSE(QFileInfo::exists(folder + QLatin1Char('/') + volume)) << volume.toStdString();
    ASSERT_EQ(m_app.state(), QProcess::Running);
    ASSERT_TRUE(testsupport::waitUntilCatches(m_app.processId(), SIGTERM));
    ::kill(pid_t(m_app.processId()), SIGTERM);
    ASSERT_TRUE(m_app.waitForFinished(60000));
    QStringList built;
    for (const QString& file : filesThere())
        if (!file.startsWith(orphanBase))
            built << file;
    ASSERT_FALSE(built.isEmpty()) << filesThere().join(u' ').toStdString();
    QMap<QString, QByteArray> builtBytes;
    for (const QString& file : std::as_const(built))
        builtBytes.insert(file, testsupport::readFile(folder + QLatin1Char('/') + file));

    // The orphaned tools go on and write the rest, then end.
    ASSERT_TRUE(testsupport::writeFile(m_state + QStringLiteral("/gate"), ""));
    ASSERT_TRUE(QTest::qWaitFor([&] { return proctest::aliveInGroup(firstTool.pgrp).isEmpty(); }, 60000))
        << "the build's orphaned tools ended";
    QStringList late;
    for (const QString& file : filesThere())
        if (file.startsWith(orphanBase) && folder + QLatin1Char('/') + file != usersCopy)
            late << file;
    ASSERT_FALSE(late.isEmpty()) << filesThere().join(u' ').toStdString();

    // The start after: what split wrote later goes too, and the log says so.
    ASSERT_NO_FATAL_FAILURE(start());
    const auto lateGone = [&] {
        return std::none_of(late.cbegin(), late.cend(), [&](const QString& file) { return QFileInfo::exists(folder + QLatin1Char('/') + file); });
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return lateGone() || m_app.state() == QProcess::NotRunning; }, 60000))
        << filesThere().join(u' ').toStdString();
    EXPECT_TRUE(sessionLog().contains(QFile::encodeName(QStringLiteral("Archive file \"%1/%2\"").arg(folder, late.last()))))
        << sessionLog().toStdString();
    EXPECT_EQ(testsupport::readFile(usersCopy), "the user's copy");
    EXPECT_EQ(testsupport::readFile(folder + QLatin1Char('/') + listed), listedBytes);
    for (auto it = builtBytes.cbegin(); it != builtBytes.cend(); ++it)
        EXPECT_EQ(testsupport::readFile(folder + QLatin1Char('/') + it.key()), it.value()) << it.key().toStdString();
    ASSERT_EQ(m_app.state(), QProcess::Running);
    ASSERT_TRUE(testsupport::waitUntilCatches(m_app.processId(), SIGTERM));
    ::kill(pid_t(m_app.processId()), SIGTERM);
    EXPECT_TRUE(m_app.waitForFinished(60000));
}
