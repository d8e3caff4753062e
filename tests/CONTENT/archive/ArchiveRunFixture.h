/*
 * Runs real archive builds through the global container and gives tests the means to check them. A
 * test adds projects with addProject, queues them by selection or with makeDue and a schedule
 * tick, and calls waitUntilIdle, which has to turn the event loop for the runs to advance.
 * Meanwhile the message router fills m_lines, which startedOrder and lastLineOf search, and
 * afterwards tarStream and extracted undo the archive's layers for comparison with the source.
 * Container, router, runner factory and running count are global, so TearDown puts them back for
 * the next test.
 */
#pragma once
// The ground of the archive run tests: a temporary home, a source folder of three files (one of
// random bytes, one in a folder with a blank, one whose name starts with "-" and holds quotes), the
// live mount table as the volume table, runners that know the project's password, every routed
// line recorded, and the archives read back with the real tools.
#include "CBArchiveFileName.h"
#include "CBArchiveTools.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "IBackup.h"
#include "QVLog.h"

#include "../General/WorkspaceFixture.h"
#include "../backup3/LiveUsbVolumeSource.h"

#include "ArchiveTestTools.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/time.h>

#include <optional>

namespace archivetest {

inline const QByteArray kPassword = "Build-Pass-31-Amber";

// The project's password, as the dialog would give it.
class PasswordRunner : public IBackup {
public:
    using IBackup::IBackup;
    // Answers at once, so encrypted builds run unattended. tarStream decrypts with the same bytes.
    QString getBackupPasswordByUser() override { return QString::fromUtf8(kPassword); }
};

inline bool setModified(const QString& path, const QDateTime& when)
{
    // utimes takes the access time first, then the modification time. Both are set to whole
    // seconds; fractions of when are dropped.
    const struct timeval times[2] = {{time_t(when.toSecsSinceEpoch()), 0}, {time_t(when.toSecsSinceEpoch()), 0}};
    return ::utimes(QFile::encodeName(path).constData(), times) == 0;
}

class ArchiveRunFixture : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        // TearDown runs after a skip as well, so it has to cope with an m_volumeSource that was
        // never set.
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root (loop mounts)";
        ASSERT_TRUE(m_sources.isValid());
        m_volumeSource.emplace(std::make_shared<locationtest::LiveVolumeSource>());
        CBackup::setRunnerFactory([](CBackup* project) { return std::make_shared<PasswordRunner>(project); });
        QVSetMessageRouter([this](const QString& text, qint64, QObject* sender) {
            // Messages from senders that are no IBackup are kept too, with an empty project name.
            auto* runner = qobject_cast<IBackup*>(sender);
            m_lines << Line{runner ? runner->name() : QString(), text};
        });
        CBackupContainer::checkCreateAppSupportPath();
        m_source = m_sources.filePath(QStringLiteral("src"));
        QByteArray noise(50000, '\0');
        // Random bytes hardly compress, so a compressed archive stays near 50,000 bytes as well.
        // The size must be a multiple of 4: 50,000 / 4 fills 12,500 whole numbers.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        // A day back, so that a file a test rewrites later gets a clearly newer time.
        const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-1);
        for (const auto& [name, bytes] : std::initializer_list<std::pair<const char*, QByteArray>>{
                 {"noise.bin", noise}, {"sub dir/text.txt", QByteArray(3000, 't')}, {"-lead \"q\" name", "lead"}}) {
            const QString path = m_source + QLatin1Char('/') + QString::fromUtf8(name);
            ASSERT_TRUE(testsupport::writeFile(path, bytes));
            ASSERT_TRUE(setModified(path, old));
        }
    }

    void TearDown() override
    {
        CBackupContainer& container = CBackupContainer::m_globalBackupContainer;
        // Stop the runs before their projects are removed below.
        container.stopTar();
        while (container.backupCount() > 0)
            container.removeBackupAt(0);
        // waitUntilIdle watches this count; a remainder from a broken run would hold up the next
        // test until its timeout.
        CBackup::m_nTarRunning = 0;
        // The router's lambda holds this, so it must go before the fixture does.
        QVSetMessageRouter(nullptr);
        CBackup::setRunnerFactory(nullptr);
        m_volumeSource.reset();
        WorkspaceFixture::TearDown();
    }

    static CBackupContainer& container() { return CBackupContainer::m_globalBackupContainer; }

    // Tests fill this by position, as in Settings{bmFull, true, false, 0}, so the order of the
    // fields matters.
    struct Settings {
        quint32 method = bmVersions;
        bool compressed = true;
        bool encrypted = false;
        // 0 leaves the archive in one file; another value asks for volumes.
        quint64 sizeLimit = 0;
    };

    CBackup* addProject(const QString& name, const QString& destination, const Settings& s,
                        const QString& source = QString())
    {
        // EXPECT rather than ASSERT here and below: ASSERT returns without a value, which a
        // function returning a pointer does not allow.
        EXPECT_TRUE(QDir().mkpath(destination));
        CBackup* project = container().addNewBackup(name);
        project->setUseAdminRights(false);
        const ILocationPtr place = ILocation::create();
        EXPECT_TRUE(place->setupWithPath(destination)) << destination.toStdString();
        project->setLocation(place.get(), true);
        project->setBackupMethod(s.method);
        project->setUseCompression(s.compressed);
        project->setEncryptionMethod(s.encrypted ? cmAES256 : cmNone);
        project->setArchiveSizeLimit(s.sizeLimit);
        EXPECT_NE(project->addItemFromDisk(source.isEmpty() ? m_source : source), nullptr);
        return project;
    }

    // Makes every project due now.
    void makeDue(CBackup* project)
    {
        // Changes a copy and sets it back, so the schedule's other fields keep their values.
        CBackup::Schedule schedule = project->schedule();
        schedule.use = true;
        project->setSchedule(schedule);
        project->setStartLate(true);
        // A minute in the past, with late starts allowed, so the next schedule tick takes the
        // project.
        project->setNextProcessDate(QDateTime::currentDateTimeUtc().addSecs(-60));
    }

    // Turns the event loop until nothing is queued or runs.
    static bool waitUntilIdle(int timeoutMs = 120000)
    {
        QElapsedTimer clock;
        clock.start();
        // Both conditions are needed: the queue is already empty while its last project runs, and
        // the count can be 0 while projects still wait. The 20 ms limit lets the timeout be
        // checked regularly.
        while ((container().isQueueNotEmpty() || CBackup::m_nTarRunning > 0) && clock.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Asked again, because the loop also ends on the timeout; false then means that work was
        // left.
        return !container().isQueueNotEmpty() && CBackup::m_nTarRunning == 0;
    }

    QStringList startedOrder() const
    {
        QStringList names;
        for (const Line& line : m_lines)
            if (line.text == QLatin1String("Backup Archive has started"))
                names << line.project;
        return names;
    }

    QString lastLineOf(const QString& project, const QString& prefix) const
    {
        // Searches from the newest line back. An empty prefix matches any text and so gives the
        // project's last line; no match gives a null string.
        for (auto it = m_lines.crbegin(); it != m_lines.crend(); ++it)
            if (it->project == project && it->text.startsWith(prefix))
                return it->text;
        return {};
    }

    // The archive's bytes as tar reads them: volumes joined, decrypted, decompressed.
    static QByteArray tarStream(const CBackup& project, const QString& name, QString folder = QString())
    {
        if (folder.isEmpty())
            folder = project.getAbsolutePathName();
        QByteArray bytes;
        // The last suffix of the name tells the number of volumes; 0 means a single file.
        if (const quint32 volumes = extToSplittedArcCount(QFileInfo(name).suffix()); volumes > 0) {
            const QString prefix = folder + QLatin1Char('/') + withoutLastExtension(name) + QLatin1Char('.');
            const QStringList paths = CBackupContainer::archiveVolumePaths(folder + QLatin1Char('/') + name);
            // Compared with the number in the name, so a missing volume shows here and not as a
            // broken stream later.
            EXPECT_EQ(quint32(paths.size()), volumes);
            QStringList arguments;
            for (const QString& path : paths) {
                EXPECT_TRUE(path.startsWith(prefix));
                arguments << path;
            }
            bytes = archivetest::runTool(QStringLiteral("/usr/bin/cat"), arguments, {});
        } else {
            bytes = testsupport::readFile(folder + QLatin1Char('/') + name);
        }
        // Decryption comes before decompression, the reverse of the build, which compresses first
        // and encrypts the result.
        if (project.encryptionMethod() != cmNone) {
            QStringList arguments{QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cbc")};
            arguments << CBArchiveTools::keyDerivationArguments(CBKeyDerivation::Pbkdf2) << QStringLiteral("-pass")
                      << QStringLiteral("fd:3");
            // The password arrives on descriptor 3, which "fd:3" above names.
            bytes = archivetest::runTool(CBackupContainer::opensslPath(), arguments, bytes, kPassword);
        }
        if (project.useCompression())
            bytes = archivetest::runTool(QStringLiteral("/usr/bin/gzip"), {QStringLiteral("-d"), QStringLiteral("-c")}, bytes);
        return bytes;
    }

    // The files of the archive below the source folder, extracted by tar into a new folder.
    QMap<QString, QByteArray> extracted(const CBackup& project, const QString& name, const QString& folder = QString())
    {
        const QByteArray stream = tarStream(project, name, folder);
        // Removed with its content on return; the files have been read into the map by then.
        QTemporaryDir back(m_sources.filePath(QStringLiteral("back-XXXXXX")));
        EXPECT_TRUE(back.isValid());
        archivetest::runTool(CBackupContainer::systemTarPath(), {QStringLiteral("-xf"), QStringLiteral("-"), QStringLiteral("-C"), back.path()},
                stream);
        // tar recreates the whole source path below the new folder: /tmp/a/src comes back as
        // <back>/tmp/a/src. Cutting that prefix gives keys like "sub dir/text.txt", comparable
        // with filesBelow(m_source).
        return filesBelow(back.path() + m_source);
    }

    struct Line {
        QString project;
        QString text;
    };
    QTemporaryDir m_sources;
    QString m_source;
    // Optional, so that SetUp can install it after the root check and TearDown can drop it before
    // the base class cleans up.
    std::optional<locationtest::ScopedVolumeSource> m_volumeSource;
    QList<Line> m_lines;
};

} // namespace archivetest
