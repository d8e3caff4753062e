// Archive restores through the project and its runner with the real tools: archives made here with
// tar, gzip, openssl and split come back whole or in part, to their places or into a folder, as a
// full + incremental chain, split and encrypted (the cat tool asks for each volume over its
// channel); hostile names come back exact and nothing is written outside the chosen folder.
#include "../General/WorkspaceFixture.h"

#include "CBArchiveFileName.h"
#include "CBArchiveTools.h"
#include "CBFileNameCodec.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "CBackupItem.h"
#include "IBackup.h"
#include "IBContentViewController.h"
#include "IBackupPrompter.h"
#include "ICommon.h"
#include "IPathUtil.h"
#include "QVLog.h"
#include "QVSharedCodes.h"

#include "ArchiveTestTools.h"
#include "IDiskImageToolRunner.h"
#include "SlowTools.h"
#include "TestSupport.h"

#include "platform/ProcessRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using archivetest::bytesBelow;
using archivetest::readBytes;
using archivetest::removeTree;
using archivetest::writeBytes;

const QByteArray kPassword = "Restore-Horse-42";

// The user points the open dialog at the folder that holds the archives.
class FolderPrompter : public IBackupPrompter {
public:
    QString folder;
    int archiveAsks = 0;
    int volumeAsks = 0;
    OpenAnswer chooseArchiveFile(const OpenRequest&) override
    {
        ++archiveAsks;
        return {Answer::Chosen, folder};
    }
    OpenAnswer chooseVolumeFolder(const OpenRequest&) override
    {
        ++volumeAsks;
        return {};
    }
};

bool exists(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

// Names that a file list, a shell or a line-reading peer could take for something else.
const QList<QByteArray> kNames = {
    "blank name",      "double\"quote",  "single'quote", "-leading-dash", "--verbose", "bad\xff"
                                                                                        "byte",
    "new\nline",       "back\\slash",    "star*",        "-C",            "fake input_file_name",
};

struct ArchiveForm {
    bool compressed = true;
    quint32 cipher = 0;
    int volumeSize = 0; // bytes of a volume; 0: one file
};

// The names archives have had: the short form and the long form without "lp" hold members relative
// to the folder of their source, the long form with "lp" (every build now) whole paths.
enum class NameForm { Short, Long, LongPath };

class RestoreRun : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        m_work = QFile::encodeName(m_dir.path());
        m_store = m_work + "/archives";
        ASSERT_EQ(::mkdir(m_store.constData(), 0755), 0);
        m_top = m_work + "/src dir/-top \"x\"";
        ASSERT_TRUE(QDir().mkpath(QFile::decodeName(m_top + "/sub dir")));
        for (const QByteArray& name : kNames) {
            ASSERT_TRUE(writeBytes(m_top + "/" + name, "content of " + name));
            ASSERT_TRUE(writeBytes(m_top + "/sub dir/" + name, "below: " + name));
        }
        // Data that does not compress: a volume set of several volumes.
        QByteArray noise(9000, '\0');
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        ASSERT_TRUE(writeBytes(m_top + "/noise.bin", noise));

        m_oldAppPath = CBackupContainer::m_globalBackupContainer.appFullPath();
        CBackupContainer::m_globalBackupContainer.setAppFullPath(testsupport::bundlePath());
        ASSERT_FALSE(CBackupContainer::m_globalBackupContainer.getCatTool().isEmpty());

        m_project = std::make_unique<CBackup>(QStringLiteral("Restore Test"));
        m_project->setUseAdminRights(false);
        m_runner = dynamic_cast<IBackup*>(&m_project->runner());
        ASSERT_NE(m_runner, nullptr);
        ASSERT_TRUE(m_project->addItemFromDisk(fileNameFromBytes(m_top)));
        m_project->refreshFromDisk(m_project.get(), true, false, true);
        quint8 digest[16];
        IBackup::stringToMd5(QString::fromUtf8(kPassword), digest);
        m_project->setPasswordDigest(QByteArray(reinterpret_cast<const char*>(digest), 16));
        m_prompter.folder = QFile::decodeName(m_store);
        IBackupPrompter::setShared(&m_prompter);
        QVSetMessageRouter([this](const QString& text, qint64, QObject*) { m_log << text; });
        m_original = snapshot();
    }

    void TearDown() override
    {
        QVSetMessageRouter(nullptr);
        IBackupPrompter::setShared(nullptr);
        m_project.reset();
        CBackupContainer::m_globalBackupContainer.setAppFullPath(m_oldAppPath);
        removeTree(m_work);
        WorkspaceFixture::TearDown();
    }

    QMap<QByteArray, QByteArray> snapshot() const
    {
        QMap<QByteArray, QByteArray> files;
        bytesBelow(m_top, QByteArray(), files);
        return files;
    }

    // Every item of the catalogue goes into archive index as it is on disk now.
    void markArchived(CBackupItemsContainer& container, quint16 index, const QSet<QByteArray>& only = {})
    {
        for (qsizetype i = 0; i < container.count(); ++i) {
            CBackupItem* item = container.childAt(i);
            QList<CBIHistoryState> history = item->history();
            const bool in = only.isEmpty() || only.contains(fileNameToBytes(item->getAbsolutePath()));
            history << CBIHistoryState{index, quint16(cbhsOnDisk | (in ? cbhsInArchive : 0))};
            item->setHistory(history);
            markArchived(*item, index, only);
        }
    }

    // An archive of the given absolute paths as a build makes it (absolute names, NUL-ended list),
    // added to the project's archive list; its list name.
    QString buildArchive(quint32 method, const QList<QByteArray>& paths, const ArchiveForm& form,
                         NameForm nameForm = NameForm::LongPath)
    {
        const QDateTime when = QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0)).addSecs(m_project->getArchCount() * 60);
        QString name = makeArchiveFileName(method, m_project->getName(), form.compressed, form.cipher, when);
        EXPECT_FALSE(name.isEmpty());
        const QString extensions = name.mid(name.indexOf(QStringLiteral("_lp.")) + 3);
        if (nameForm == NameForm::Short)
            name = QLatin1String(CBMethodPrefix[method]) + when.toString(QStringLiteral("yyyyMMddHHmmss")) + QLatin1Char('x')
                 + extensions;
        else if (nameForm == NameForm::Long)
            name = QLatin1String(CBMethodPrefix[method]) + QLatin1Char('_') + archiveSafeProjectName(m_project->getName())
                 + QLatin1Char('_') + when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + extensions;
        EXPECT_EQ(CBackup::isArchiveFileLongPath(name), nameForm == NameForm::LongPath) << name.toStdString();
        // Relative members are taken from the folder that holds the source.
        const QByteArray holder = m_top.left(m_top.lastIndexOf('/'));
        QByteArray list;
        for (const QByteArray& path : paths)
            list += (nameForm == NameForm::LongPath ? path : path.mid(holder.size() + 1)) + '\0';
        const QByteArray listPath = m_work + "/build.list";
        EXPECT_TRUE(writeBytes(listPath, list));
        QStringList arguments{QStringLiteral("-c"), QStringLiteral("--no-recursion"), QStringLiteral("--null"),
                              QStringLiteral("--verbatim-files-from")};
        if (nameForm == NameForm::LongPath)
            arguments << QStringLiteral("-P");
        else
            arguments << QStringLiteral("-C") << QFile::decodeName(holder);
        arguments << QStringLiteral("-T") << QFile::decodeName(listPath) << QStringLiteral("-f") << QStringLiteral("-");
        QByteArray data = archivetest::runTool(CBackupContainer::systemTarPath(), arguments, {});
        if (form.compressed)
            data = archivetest::runTool(QStringLiteral("/usr/bin/gzip"), {QStringLiteral("-c")}, data);
        if (form.cipher != 0) {
            const QStringList encrypt = CBArchiveTools::opensslEncryptArguments(form.cipher);
            data = archivetest::runTool(encrypt.first(),
                            encrypt.mid(1) + QStringList{QStringLiteral("-pass"), QStringLiteral("fd:3")}, data,
                            kPassword);
        }
        const QString folder = QFile::decodeName(m_store);
        if (form.volumeSize > 0) {
            const QString prefix = folder + QLatin1Char('/') + name + QLatin1Char('.');
            archivetest::runTool(CBackupContainer::splitPath(),
                     {QStringLiteral("-b"), QString::number(form.volumeSize), QStringLiteral("-a"), QStringLiteral("3"),
                      QStringLiteral("-"), prefix},
                     data);
            const int volumes = int((data.size() + form.volumeSize - 1) / form.volumeSize);
            EXPECT_GE(volumes, 2);
            name += QLatin1Char('.') + splittedArcCountExt(quint32(volumes));
        } else {
            EXPECT_TRUE(writeBytes(QFile::encodeName(folder + QLatin1Char('/') + name), data));
        }
        CBArchivePath entry;
        entry.name = name;
        entry.deviceType = 0;
        m_project->addArchPath(entry);
        return name;
    }

    // The source, every folder below it (parents first) and every file, as a build lists them.
    QList<QByteArray> allPaths() const
    {
        QList<QByteArray> paths{m_top};
        for (auto it = m_original.cbegin(); it != m_original.cend(); ++it) {
            const QByteArray path = m_top + it.key();
            QList<QByteArray> folders;
            for (QByteArray folder = path.left(path.lastIndexOf('/')); folder.size() > m_top.size();
                 folder = folder.left(folder.lastIndexOf('/')))
                folders.prepend(folder);
            for (const QByteArray& folder : std::as_const(folders))
                if (!paths.contains(folder))
                    paths << folder;
            paths << path;
        }
        return paths;
    }

    // Restores the selected archive and turns the loop until its steps have ended.
    int restoreAndWait(const QString& target, const std::optional<QStringList>& arguments, int steps,
                       bool fromSelected = false)
    {
        m_project->setLastBuiltDate(QDateTime::currentDateTimeUtc());
        const int before = m_runner->stepEndCount();
        const int started = m_project->restoreBegining(target, arguments, fromSelected);
        QElapsedTimer clock;
        clock.start();
        while (started > 0 && m_runner->stepEndCount() < before + steps && clock.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(m_runner->stepEndCount(), before + steps) << m_log.join('\n').toStdString();
        return started;
    }

    QString log() const { return m_log.join(QLatin1Char('\n')); }

    QTemporaryDir m_dir;
    QByteArray m_work, m_store, m_top;
    QString m_oldAppPath;
    std::unique_ptr<CBackup> m_project;
    IBackup* m_runner = nullptr;
    FolderPrompter m_prompter;
    QStringList m_log;
    QMap<QByteArray, QByteArray> m_original;
};

struct RestoreCase {
    const char* name;
    ArchiveForm archive;
    bool selective;
    bool intoFolder;
};

class RestoreForms : public RestoreRun, public ::testing::WithParamInterface<RestoreCase> { };

// Chosen: one file of each awkward kind, and a folder with all that is in it.
const QList<QByteArray> kChosen = {"/-leading-dash", "/bad\xff"
                                                     "byte",
                                   "/double\"quote", "/new\nline", "/-C", "/sub dir"};

TEST_P(RestoreForms, RestoresExactlyWhatWasAskedWhereItWasAsked)
{
    const RestoreCase c = GetParam();
    const QString name = buildArchive(bmFull, allPaths(), c.archive);
    markArchived(*m_project, 0);
    m_project->setSelectedArchiveIndex(0);
    if (c.archive.cipher != 0)
        m_runner->setCurrentPassword(QString::fromUtf8(kPassword));

    QByteArray root; // what stands for "/" of the archived paths
    QString target;
    if (c.intoFolder) {
        root = m_work + "/into \" -C \"" + m_work + "/other";
        ASSERT_TRUE(QDir().mkpath(QFile::decodeName(root)));
        target = QFile::decodeName(root);
    } else {
        ASSERT_TRUE(removeTree(m_top));
    }

    std::optional<QStringList> arguments;
    QMap<QByteArray, QByteArray> expected;
    if (c.selective) {
        arguments = QStringList();
        for (const QByteArray& chosen : kChosen)
            *arguments << fileNameFromBytes(m_top + chosen);
        for (auto it = m_original.cbegin(); it != m_original.cend(); ++it) {
            for (const QByteArray& chosen : kChosen) {
                if (it.key() == chosen || it.key().startsWith(chosen + "/"))
                    expected.insert(it.key(), it.value());
            }
        }
        ASSERT_EQ(expected.size(), kChosen.size() - 1 + kNames.size());
    } else {
        expected = m_original;
    }

    EXPECT_EQ(restoreAndWait(target, arguments, 1), 1);
    const IBackup::StepEnd end = m_runner->lastStepEnd();
    for (const auto& stage : end.stages)
        EXPECT_TRUE(stage.result.success()) << stage.program.toStdString() << " " << stage.result.describe().toStdString();
    EXPECT_FALSE(end.status & wesErrors) << log().toStdString();
    EXPECT_FALSE(m_runner->isInProcess());
    QString shown = name;
    if (c.archive.volumeSize > 0)
        shown = withoutLastExtension(name) + QStringLiteral(".*");
    EXPECT_TRUE(log().contains(QStringLiteral("Restoration from archive \"%1\" has").arg(shown))) << log().toStdString();

    // Exactly the chosen files, byte for byte, in the chosen place.
    QMap<QByteArray, QByteArray> restored;
    bytesBelow(c.intoFolder ? root + m_top : m_top, QByteArray(), restored);
    EXPECT_EQ(restored.keys(), expected.keys());
    EXPECT_TRUE(restored == expected);

    if (c.intoFolder) {
        // Nothing but the archived path below the folder, nothing outside it.
        QMap<QByteArray, QByteArray> all;
        bytesBelow(root, QByteArray(), all);
        EXPECT_EQ(all.size(), expected.size());
        EXPECT_FALSE(exists(m_work + "/other"));
        // The sources were never touched.
        EXPECT_TRUE(snapshot() == m_original);
    }
    if (c.archive.volumeSize > 0) {
        // The cat tool asked for every volume over its channel, each answered from the folder.
        const int volumes = int(extToSplittedArcCount(QFileInfo(name).suffix()));
        EXPECT_EQ(log().count(QStringLiteral("is restoring...")), volumes) << log().toStdString();
        EXPECT_EQ(m_prompter.volumeAsks, 0);
    }
    // The file named like a request was a file, never a request.
    EXPECT_FALSE(log().contains(QStringLiteral("cannot be read")));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RestoreForms,
    ::testing::Values(RestoreCase{"PlainWholeInPlace", {false, 0, 0}, false, false},
                      RestoreCase{"CompressedSelectiveIntoFolder", {true, 0, 0}, true, true},
                      RestoreCase{"EncryptedWholeIntoFolder", {true, cmAES256, 0}, false, true},
                      RestoreCase{"EncryptedSelectiveInPlace", {false, cmAES128, 0}, true, false},
                      RestoreCase{"SplitSelectiveInPlace", {true, 0, 3000}, true, false},
                      RestoreCase{"SplitWholeIntoFolder", {false, 0, 4000}, false, true},
                      RestoreCase{"SplitEncryptedWholeIntoFolder", {true, cmAES256, 3000}, false, true},
                      RestoreCase{"SplitEncryptedSelectiveInPlace", {false, cmAES128, 5000}, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A full archive and an incremental one on it: restoring the incremental one restores the chain,
// oldest first, so the newer content wins; the password is asked for by nobody.
TEST_F(RestoreRun, IncrementalChainRestoresFullThenIncremental)
{
    const ArchiveForm form{true, cmAES256, 0};
    buildArchive(bmFull, allPaths(), form);
    markArchived(*m_project, 0);
    // Changed and new files go into the incremental archive.
    const QByteArray changed = m_top + "/blank name";
    const QByteArray added = m_top + "/sub dir/added -x";
    ASSERT_TRUE(writeBytes(changed, "newer content"));
    ASSERT_TRUE(writeBytes(added, "added later"));
    m_project->refreshFromDisk(m_project.get(), true, false, true);
    // As a build lists them: every folder above a changed file goes in before it.
    const QList<QByteArray> changes{m_top, m_top + "/sub dir", changed, added};
    const QString incremental = buildArchive(bmIncremental, changes, form);
    markArchived(*m_project, 1, QSet<QByteArray>(changes.cbegin(), changes.cend()));
    const QMap<QByteArray, QByteArray> latest = snapshot();
    m_project->setSelectedArchiveIndex(1);
    ASSERT_EQ(m_project->firstArchiveOfSelectedRun(), 0);
    m_runner->setCurrentPassword(QString::fromUtf8(kPassword));

    const QByteArray root = m_work + "/chain";
    ASSERT_EQ(::mkdir(root.constData(), 0755), 0);
    EXPECT_EQ(restoreAndWait(QFile::decodeName(root), std::nullopt, 2), 2);
    EXPECT_FALSE(m_runner->lastStepEnd().status & wesErrors) << log().toStdString();
    EXPECT_EQ(m_runner->lastStepEnd().archiveName, QFile::decodeName(m_store) + QLatin1Char('/') + incremental);
    EXPECT_TRUE(m_runner->getCurrentPassword().isEmpty());
    EXPECT_EQ(m_prompter.archiveAsks, 2);
    QMap<QByteArray, QByteArray> restored;
    bytesBelow(root + m_top, QByteArray(), restored);
    EXPECT_TRUE(restored == latest);
    EXPECT_EQ(log().count(QStringLiteral("has succeeded")), 2) << log().toStdString();

    // From the selected archive alone: only what the incremental archive holds. The run forgot the
    // password; the one kept for the project is used again.
    removeTree(root + m_top);
    m_runner->setCurrentPassword(QString::fromUtf8(kPassword));
    EXPECT_EQ(restoreAndWait(QFile::decodeName(root), std::nullopt, 1, true), 1);
    restored.clear();
    bytesBelow(root + m_top, QByteArray(), restored);
    EXPECT_EQ(restored.keys(), (QList<QByteArray>{"/blank name", "/sub dir/added -x"}));

    // Items picked along the chain: each archive is asked for both, and the incremental one lacks the
    // file that did not change. Everything asked for came back: every step succeeded.
    removeTree(root + m_top);
    m_log.clear();
    m_runner->setCurrentPassword(QString::fromUtf8(kPassword));
    const QByteArray unchanged = m_top + "/noise.bin";
    ASSERT_TRUE(latest.contains("/noise.bin"));
    const QStringList picked{fileNameFromBytes(changed), fileNameFromBytes(unchanged)};
    EXPECT_EQ(restoreAndWait(QFile::decodeName(root), picked, 2), 2);
    EXPECT_EQ(m_runner->lastStepEnd().status, quint8(wesClear)) << log().toStdString();
    EXPECT_EQ(log().count(QStringLiteral("has succeeded")), 2) << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("with warnings"))) << log().toStdString();
    restored.clear();
    bytesBelow(root + m_top, QByteArray(), restored);
    EXPECT_EQ(restored.keys(), (QList<QByteArray>{"/blank name", "/noise.bin"}));
    EXPECT_EQ(restored.value("/blank name"), QByteArray("newer content"));
    EXPECT_EQ(restored.value("/noise.bin"), latest.value("/noise.bin"));
}

// What a whole restore takes from an archive: with history data the items the catalogue's history
// puts into it (a folder whose record is lost leaves out everything below it), without it every
// item of the catalogue, each one the archive lacks being a warning of the step.
TEST_F(RestoreRun, HistoryDataDecidesWhatAWholeRestoreTakes)
{
    const QString name = buildArchive(bmFull, allPaths(), ArchiveForm{}, NameForm::Short);
    markArchived(*m_project, 0);
    m_project->setSelectedArchiveIndex(0);
    // Known to the catalogue, never archived.
    ASSERT_TRUE(writeBytes(m_top + "/later", "after the archive"));
    m_project->refreshFromDisk(m_project.get(), true, false, true);
    // Records the catalogue lost.
    for (const QByteArray& path : {m_top + "/sub dir", m_top + "/noise.bin"}) {
        CBackupItem* item = m_project->itemAtAbsolutePath(fileNameFromBytes(path));
        ASSERT_NE(item, nullptr);
        item->setHistory({});
    }
    QMap<QByteArray, QByteArray> byHistory;
    for (auto it = m_original.cbegin(); it != m_original.cend(); ++it)
        if (it.key() != "/noise.bin" && !it.key().startsWith("/sub dir/"))
            byHistory.insert(it.key(), it.value());

    for (const bool useHistory : {true, false}) {
        SCOPED_TRACE(useHistory ? "with history data" : "without history data");
        m_project->setUseHistoryData(useHistory);
        ASSERT_TRUE(removeTree(m_top));
        m_log.clear();
        EXPECT_EQ(restoreAndWait(QString(), std::nullopt, 1), 1);
        QMap<QByteArray, QByteArray> restored;
        bytesBelow(m_top, QByteArray(), restored);
        EXPECT_EQ(restored.keys(), (useHistory ? byHistory : m_original).keys());
        EXPECT_TRUE(restored == (useHistory ? byHistory : m_original));
        const quint8 status = m_runner->lastStepEnd().status;
        if (useHistory) {
            EXPECT_EQ(status, quint8(wesClear)) << log().toStdString();
            EXPECT_TRUE(log().contains(QStringLiteral("Restoration from archive \"%1\" has succeeded").arg(name)));
        } else {
            EXPECT_EQ(status, quint8(wesWarnings)) << log().toStdString();
            EXPECT_TRUE(log().contains(QStringLiteral("/later: Not found in archive"))) << log().toStdString();
            EXPECT_FALSE(log().contains(QStringLiteral("noise.bin: Not found in archive"))) << log().toStdString();
        }
    }

    // A history that puts nothing into the archive restores nothing: no empty list lets tar take
    // the whole archive.
    m_project->itemAtAbsolutePath(fileNameFromBytes(m_top))->setHistory({});
    m_project->setUseHistoryData(true);
    ASSERT_TRUE(removeTree(m_top));
    const int ends = m_runner->stepEndCount();
    m_project->setLastBuiltDate(QDateTime::currentDateTimeUtc());
    EXPECT_EQ(m_project->restoreBegining(QString(), std::nullopt, false), 0);
    EXPECT_EQ(m_runner->stepEndCount(), ends);
    EXPECT_FALSE(m_runner->isInProcess());
    EXPECT_EQ(CBackup::m_nTarRunning, 0);
    EXPECT_TRUE(log().contains(QStringLiteral("The catalogue's history puts no item into archive \"%1\"").arg(name)))
        << log().toStdString();
    EXPECT_FALSE(exists(m_top));
}

// A restore never removes what is at the target, and a project never built restores nothing.
TEST_F(RestoreRun, KeepsWhatIsAtTheTargetAndNeedsABuild)
{
    buildArchive(bmFull, allPaths(), ArchiveForm{});
    markArchived(*m_project, 0);
    m_project->setSelectedArchiveIndex(0);
    const QByteArray extra = m_top + "/sub dir/not in the archive";
    ASSERT_TRUE(writeBytes(extra, "mine"));
    ASSERT_TRUE(writeBytes(m_top + "/noise.bin", "changed"));
    EXPECT_EQ(restoreAndWait(QString(), std::nullopt, 1), 1);
    EXPECT_EQ(readBytes(extra), QByteArray("mine"));
    EXPECT_EQ(readBytes(m_top + "/noise.bin"), m_original.value("/noise.bin"));

    CBackup never(QStringLiteral("Never"));
    EXPECT_EQ(never.restoreBegining(QString(), std::nullopt, false), 0);
    EXPECT_FALSE(never.runner().isInProcess());
}

// The "._" companion of a chosen file is asked for only where the catalogue has one.
TEST_F(RestoreRun, CompanionOnlyWhereTheArchiveHasOne)
{
    ASSERT_TRUE(writeBytes(m_top + "/._noise.bin", "attributes"));
    m_project->refreshFromDisk(m_project.get(), true, false, true);
    m_original = snapshot();
    buildArchive(bmFull, allPaths(), ArchiveForm{});
    markArchived(*m_project, 0);
    m_project->setSelectedArchiveIndex(0);
    ASSERT_TRUE(removeTree(m_top));
    const QStringList chosen{fileNameFromBytes(m_top + "/noise.bin"), fileNameFromBytes(m_top + "/blank name")};
    EXPECT_EQ(restoreAndWait(QString(), chosen, 1), 1);
    EXPECT_EQ(m_runner->lastStepEnd().status, quint8(wesClear)) << log().toStdString();
    EXPECT_EQ(readBytes(m_top + "/._noise.bin"), QByteArray("attributes"));
    EXPECT_FALSE(log().contains(QStringLiteral("Not found in archive"))) << log().toStdString();
}

// A list that cannot be written fails the step: nothing is restored, least of all the whole archive.
TEST_F(RestoreRun, ListThatCannotBeWrittenFailsTheStep)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs a small tmpfs";
    buildArchive(bmFull, allPaths(), ArchiveForm{});
    markArchived(*m_project, 0);
    m_project->setSelectedArchiveIndex(0);
    ASSERT_TRUE(removeTree(m_top));

    testsupport::ScopedTmpfs full(QStringLiteral("64k"));
    ASSERT_TRUE(full.isMounted());
    ASSERT_TRUE(QDir().mkpath(workspace()));
    ASSERT_TRUE(ICommon::saveMainPrefValues({{"UseCustomTmpFolder", true}, {"CustomTmpFolder", full.path()}}));
    const QString folder = IPathUtil::getTmpFolderPath();
    ASSERT_TRUE(folder.startsWith(full.path()));
    // Fill it to the last byte.
    const QByteArray filler = QFile::encodeName(full.path() + QStringLiteral("/filler"));
    const int fd = ::open(filler.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    ::close(fd);

    const int before = m_runner->stepEndCount();
    m_project->setLastBuiltDate(QDateTime::currentDateTimeUtc());
    EXPECT_EQ(m_project->restoreBegining(QString(), QStringList{fileNameFromBytes(m_top + "/noise.bin")}, false), 0);
    EXPECT_EQ(m_runner->stepEndCount(), before);
    EXPECT_FALSE(m_runner->isInProcess());
    EXPECT_EQ(CBackup::m_nTarRunning, 0);
    EXPECT_TRUE(log().contains(QStringLiteral("Failed to start restoration of backup \"Restore Test\"...")));
    EXPECT_FALSE(exists(m_top));
    ASSERT_TRUE(ICommon::saveMainPrefBoolValueForKey(false, "UseCustomTmpFolder"));
}

// A volume that is gone and that the user does not find fails the restore: the cat tool is told
// that no volume is left, and the result says the restore failed.
TEST_F(RestoreRun, MissingVolumeTheUserDoesNotFindFailsTheRestore)
{
    const QString name = buildArchive(bmFull, allPaths(), ArchiveForm{false, 0, 3000});
    markArchived(*m_project, 0);
    m_project->setSelectedArchiveIndex(0);
    const QString second = QFile::decodeName(m_store) + QLatin1Char('/') + withoutLastExtension(name) + QStringLiteral(".aab");
    ASSERT_TRUE(QFile::remove(second));
    const QByteArray root = m_work + "/into";
    ASSERT_EQ(::mkdir(root.constData(), 0755), 0);

    EXPECT_EQ(restoreAndWait(QFile::decodeName(root), std::nullopt, 1), 1);
    EXPECT_TRUE(m_runner->lastStepEnd().status & wesErrors);
    EXPECT_EQ(m_prompter.volumeAsks, 1);
    EXPECT_TRUE(log().contains(QStringLiteral("Restoration from archive \"%1.*\" has failed").arg(withoutLastExtension(name))))
        << log().toStdString();
    EXPECT_FALSE(m_runner->isInProcess());
}

// After a restore with administrator rights the folder goes back to the user, and no link in it
// leads the owner fix anywhere else.
TEST_F(RestoreRun, OwnerFixOfTheRestoreFolderFollowsNoLink)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "changes owners";
    const QByteArray folder = m_work + "/restored here";
    const QByteArray outside = m_work + "/outside";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    ASSERT_TRUE(writeBytes(outside, "not ours"));
    ASSERT_TRUE(writeBytes(folder + "/inner", "restored"));
    ASSERT_EQ(::symlink(outside.constData(), (folder + "/link").constData()), 0);
    // What tar wrote as someone else; what lies outside belongs to someone else too.
    ASSERT_EQ(::lchown((folder + "/inner").constData(), 4242, 4243), 0);
    ASSERT_EQ(::lchown((folder + "/link").constData(), 4242, 4243), 0);
    ASSERT_EQ(::chown(outside.constData(), 4242, 4243), 0);

    m_project->setUseAdminRights(true);
    m_project->setFolderForRestore(QFile::decodeName(folder));
    m_project->stopTar(false, false, QString(), toRestore, 0, false);

    struct stat st {};
    ASSERT_EQ(::lstat((folder + "/inner").constData(), &st), 0);
    EXPECT_EQ(st.st_uid, ::getuid());
    ASSERT_EQ(::lstat((folder + "/link").constData(), &st), 0);
    EXPECT_EQ(st.st_uid, ::getuid());
    ASSERT_EQ(::lstat(outside.constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_gid, 4243u);

    // A folder that is not the user's own is never handed to them.
    const QByteArray foreign = m_work + "/foreign";
    ASSERT_EQ(::mkdir(foreign.constData(), 0755), 0);
    ASSERT_TRUE(writeBytes(foreign + "/f", "x"));
    ASSERT_EQ(::lchown(foreign.constData(), 4242, 4243), 0);
    ASSERT_EQ(::lchown((foreign + "/f").constData(), 4242, 4243), 0);
    m_project->setFolderForRestore(QFile::decodeName(foreign));
    m_project->stopTar(false, false, QString(), toRestore, 0, false);
    ASSERT_EQ(::lstat((foreign + "/f").constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 4242u);
}

// A whole restore of every archive form the catalogue reader accepts, to the places the items came
// from and into a folder: every file of a tree with nested folders comes back byte for byte.
struct WholeCase {
    const char* name;
    NameForm form;
    bool intoFolder;
};

class WholeRestores : public RestoreRun, public ::testing::WithParamInterface<WholeCase> { };

TEST_P(WholeRestores, EveryFileComesBackByteForByte)
{
    const WholeCase c = GetParam();
    for (const QByteArray& deep : {QByteArray("/sub dir/deeper/most/file.txt"), QByteArray("/nested/a/b/c.bin")}) {
        ASSERT_TRUE(QDir().mkpath(QFile::decodeName((m_top + deep).left(m_top.size() + deep.lastIndexOf('/')))));
        ASSERT_TRUE(writeBytes(m_top + deep, "deep: " + deep));
    }
    m_project->refreshFromDisk(m_project.get(), true, false, true);
    m_original = snapshot();
    const QString name = buildArchive(bmFull, allPaths(), ArchiveForm{}, c.form);
    markArchived(*m_project, 0);
    m_project->setSelectedArchiveIndex(0);

    QByteArray restoredTop = m_top;
    QString target;
    if (c.intoFolder) {
        const QByteArray folder = m_work + "/into";
        ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
        target = QFile::decodeName(folder);
        // Whole paths below the folder, or the source's name alone.
        restoredTop = c.form == NameForm::LongPath ? folder + m_top : folder + m_top.mid(m_top.lastIndexOf('/'));
    } else {
        ASSERT_TRUE(removeTree(m_top));
    }

    EXPECT_EQ(restoreAndWait(target, std::nullopt, 1), 1);
    EXPECT_EQ(m_runner->lastStepEnd().status & (wesErrors | wesFatalErrors), 0) << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("Restoration from archive \"%1\" has succeeded").arg(name)))
        << log().toStdString();
    QMap<QByteArray, QByteArray> restored;
    bytesBelow(restoredTop, QByteArray(), restored);
    EXPECT_EQ(restored.keys(), m_original.keys());
    EXPECT_TRUE(restored == m_original);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, WholeRestores,
    ::testing::Values(WholeCase{"ShortNameInPlace", NameForm::Short, false},
                      WholeCase{"ShortNameIntoFolder", NameForm::Short, true},
                      WholeCase{"LongNameInPlace", NameForm::Long, false},
                      WholeCase{"LongNameIntoFolder", NameForm::Long, true},
                      WholeCase{"LongPathNameInPlace", NameForm::LongPath, false},
                      WholeCase{"LongPathNameIntoFolder", NameForm::LongPath, true}),
    [](const auto& info) { return std::string(info.param.name); });

// An archive that holds less than the catalogue says: the restore that brings back less than it
// was asked for fails, and says so.
TEST_F(RestoreRun, ARestoreThatExtractsLessThanAskedFails)
{
    QList<QByteArray> paths = allPaths();
    paths.removeAll(m_top + "/noise.bin");
    const QString name = buildArchive(bmFull, paths, ArchiveForm{});
    markArchived(*m_project, 0);
    m_project->setSelectedArchiveIndex(0);
    const QByteArray folder = m_work + "/into";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);

    EXPECT_EQ(restoreAndWait(QFile::decodeName(folder), std::nullopt, 1), 1);
    EXPECT_TRUE(m_runner->lastStepEnd().status & wesErrors);
    EXPECT_TRUE(log().contains(QStringLiteral("ERROR: The archive gave back %1 of the %2 items asked for")
                                   .arg(paths.size())
                                   .arg(paths.size() + 1)))
        << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("Restoration from archive \"%1\" has failed").arg(name)))
        << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("has succeeded")));
}

// Names are names: a source literally named "-C" is restored as a file, chosen in the restore
// sheet's way; and a folder that is not a whole path is refused, never taken from the working folder.
TEST_F(RestoreRun, AMemberNamedDashCIsAFileAndNoFolderIsRelative)
{
    const QByteArray dashC = m_top.left(m_top.lastIndexOf('/')) + "/-C";
    ASSERT_TRUE(writeBytes(dashC, "a file named -C"));
    CBackupItem* item = m_project->addItemFromDisk(fileNameFromBytes(dashC));
    ASSERT_NE(item, nullptr);
    m_original = snapshot();
    QList<QByteArray> paths = allPaths();
    paths << dashC;
    buildArchive(bmFull, paths, ArchiveForm{}, NameForm::Short);
    markArchived(*m_project, 0);
    m_project->setSelectedArchiveIndex(0);

    // The restore sheet's list for the row, to the place it came from: "-C", its folder, "-C".
    const IBContentViewController sheet(true);
    QStringList chosen;
    sheet.addBackupItemToRestoreArray(chosen, item, true);
    ASSERT_EQ(chosen, (QStringList{QStringLiteral("-C"), fileNameFromBytes(dashC.left(dashC.lastIndexOf('/'))),
                                   QStringLiteral("-C")}));
    ASSERT_EQ(::unlink(dashC.constData()), 0);
    EXPECT_EQ(restoreAndWait(QString(), chosen, 1), 1);
    EXPECT_EQ(m_runner->lastStepEnd().status & wesErrors, 0) << log().toStdString();
    EXPECT_EQ(readBytes(dashC), QByteArray("a file named -C"));

    // A folder relative to nothing: the step fails and nothing appears in the working folder.
    QTemporaryDir cwd;
    ASSERT_TRUE(cwd.isValid());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));
    const int ends = m_runner->stepEndCount();
    m_project->setLastBuiltDate(QDateTime::currentDateTimeUtc());
    EXPECT_EQ(m_project->restoreBegining(QStringLiteral("relative/folder"), std::nullopt, false), 0);
    QDir::setCurrent(before);
    EXPECT_EQ(m_runner->stepEndCount(), ends);
    EXPECT_FALSE(m_runner->isInProcess());
    EXPECT_TRUE(log().contains(QStringLiteral("A restore needs a whole folder path, not \"relative/folder\"")))
        << log().toStdString();
    EXPECT_TRUE(QDir(cwd.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

} // namespace

// Before its pipeline starts, the restore of an encrypted archive tries its key derivations on the
// archive's head with openssl. With openssl slowed the loop goes on turning meanwhile, and a stop
// that comes then (as a quit's does) ends the step once, as the user's, with nothing extracted.
TEST_F(RestoreRun, TheKeyTrialsOfAnEncryptedRestoreLetTheLoopTurnAndAStopMeanwhileEndsTheStepOnce)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "binds a slow openssl in a mount namespace of its own";
    buildArchive(bmFull, allPaths(), ArchiveForm{true, cmAES256, 0});
    markArchived(*m_project, 0);
    m_project->setSelectedArchiveIndex(0);
    QString error;
    ASSERT_TRUE(testsupport::enterPrivateMountNamespace(&error)) << error.toStdString();
    const testsupport::SlowTools slow({CBackupContainer::opensslPath()}, QStringLiteral("0.4"));
    ASSERT_TRUE(slow.isValid()) << slow.error().toStdString();

    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped while the key is tried" : "restored whole");
        const QByteArray root = m_work + (stop ? "/stopped" : "/restored");
        ASSERT_EQ(::mkdir(root.constData(), 0755), 0);
        m_runner->setCurrentPassword(QString::fromUtf8(kPassword));
        m_project->setLastBuiltDate(QDateTime::currentDateTimeUtc());
        int stops = 0;
        IDiskImageToolRunner::setWaitNotice([&](const QString& text) {
            if (stop && stops == 0 && text.startsWith(QStringLiteral("Reading the encryption of"))) {
                ++stops;
                m_project->stopTar(true, true, QString(), 0, 0, false);
            }
        });
        const int before = m_runner->stepEndCount();
        int started = 0;
        const testsupport::EventLoopGaps gaps;
        QEventLoop loop;
        QTimer idle;
        idle.setInterval(20);
        QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
            if (m_runner->stepEndCount() > before && !m_runner->isInProcess())
                loop.quit();
        });
        // As in the program, the restore starts from the running event loop.
        QTimer::singleShot(0, &loop, [&] {
            started = m_project->restoreBegining(QFile::decodeName(root), std::nullopt, false);
            idle.start();
        });
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        IDiskImageToolRunner::setWaitNotice(nullptr);

        EXPECT_EQ(started, 1);
        EXPECT_EQ(m_runner->stepEndCount(), before + 1) << log().toStdString();
        EXPECT_LE(gaps.longest(), 250);
        EXPECT_GT(gaps.ticks(), 0);
        QMap<QByteArray, QByteArray> restored;
        bytesBelow(root + m_top, QByteArray(), restored);
        if (stop) {
            EXPECT_EQ(stops, 1);
            EXPECT_EQ(m_runner->lastStepEnd().status, wesTerminateByUser) << log().toStdString();
            EXPECT_TRUE(bytesBelow(root).isEmpty());
        } else {
            EXPECT_FALSE(m_runner->lastStepEnd().status & (wesErrors | wesFatalErrors)) << log().toStdString();
            EXPECT_TRUE(restored == m_original);
        }
    }
}
