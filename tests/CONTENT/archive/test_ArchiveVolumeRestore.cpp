// Builds and restores through the container's queue with the real tools. An archive that a build
// wrote onto a loop-mounted ext4 volume, after that volume was unmounted and mounted again: the whole
// archive and a part of it, into folders, for a plain archive and for a compressed, encrypted and
// split one (whose volumes the cat tool asks for). File names that read like the tools' own
// messages, or that a shell, a list or a line-reading peer could take for something else: every
// build succeeds, every file comes back byte for byte and every restore says it succeeded. Each
// name of a hard-linked set comes back alone.
#include "ArchiveRunFixture.h"

#include "CBFileNameCodec.h"

#include "ScopedImages.h"

using namespace archivetest;

namespace {

const QList<QByteArray> kNames = {
    // The endings and parts of tar's, gzip's and the cat tool's messages.
    "note exiting now", "y Cannot write: Broken pipe", "z not in gzip format", "w Unexpected EOF in archive",
    "x: Not found in archive", "a Removing leading `/' from member names", "b Error exit delayed from previous errors",
    "c Exiting with failure status due to previous errors", "d Creating directory: e", "fake input_file_name",
    "tar: g: Cannot open: Permission denied",
    // Blanks, quotes, a line break, a leading "-", bytes that are not UTF-8.
    "blank name", " leading blank", "trailing blank ", "double\"quote", "single'quote", "new\nline",
    "-leading-dash", "--verbose", "back\\slash", "bad\xff"
    "byte",
};

class ArchiveVolumeRestore : public ArchiveRunFixture {
protected:
    void SetUp() override
    {
        ArchiveRunFixture::SetUp();
        if (IsSkipped())
            return;
        m_oldAppPath = container().appFullPath();
        container().setAppFullPath(testsupport::bundlePath());
        ASSERT_FALSE(container().getCatTool().isEmpty());
    }
    void TearDown() override
    {
        if (!m_oldAppPath.isNull())
            container().setAppFullPath(m_oldAppPath);
        ArchiveRunFixture::TearDown();
        // Names that are not UTF-8 are beyond the temporary folder's own removal.
        removeTree(QFile::encodeName(m_sources.path()));
    }

    // Builds the projects through the container's queue.
    void buildAll(const QList<CBackup*>& projects)
    {
        for (CBackup* project : projects)
            project->setSelection(true);
        container().buildSelectedBackups(nullptr);
        ASSERT_TRUE(waitUntilIdle());
        for (CBackup* project : projects)
            project->setSelection(false);
    }

    // Restores each project's only archive (the whole of it without a member list) into the folder
    // through the container's queue.
    void restoreInto(const QList<CBackup*>& projects, const QString& folder,
                     const std::optional<QStringList>& members = std::nullopt)
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        for (CBackup* project : projects) {
            // The password as the user gives it for each restore.
            if (project->encryptionMethod() != cmNone)
                dynamic_cast<IBackup&>(project->runner()).setCurrentPassword(QString::fromUtf8(kPassword));
            project->setSelection(true);
            project->setSelectedArchiveIndex(0);
        }
        container().restoreSelectedBackups(nullptr, folder, members, true);
        ASSERT_TRUE(waitUntilIdle());
        for (CBackup* project : projects)
            project->setSelection(false);
    }
    void restoreInto(CBackup* project, const QString& folder, const std::optional<QStringList>& members)
    {
        restoreInto(QList<CBackup*>{project}, folder, members);
    }

    QString m_oldAppPath;
};

} // namespace

TEST_F(ArchiveVolumeRestore, AnArchiveOnAVolumeMountedAgainRestoresWholeAndInPart)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVBack"), QStringLiteral("MVBack"), QStringLiteral("32M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    const struct {
        const char* name;
        Settings settings;
    } cases[] = {
        {"plain", {bmFull, false, false, 0}},
        {"compressed, encrypted and split", {bmVersions, true, true, 20}},
    };
    const QMap<QString, QByteArray> original = filesBelow(m_source);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_lines.clear();
        CBackup* project = addProject(QString::fromUtf8(c.name), volume.mountPoint() + QStringLiteral("/Archives"), c.settings);
        project->setSelection(true);
        container().buildSelectedBackups(nullptr);
        ASSERT_TRUE(waitUntilIdle());
        project->setSelection(false);
        ASSERT_EQ(project->archives().size(), 1u);
        const QString name = project->archives()[0].name;
        EXPECT_EQ(extToSplittedArcCount(QFileInfo(name).suffix()) > 1, c.settings.sizeLimit != 0) << name.toStdString();

        // The volume goes away and comes back; the project finds its archive on it again.
        ASSERT_TRUE(volume.unmount());
        ASSERT_FALSE(QFileInfo::exists(project->getAbsolutePathName() + QLatin1Char('/') + name));
        ASSERT_TRUE(volume.mount());
        if (c.settings.encrypted) {
            quint8 digest[16];
            IBackup::stringToMd5(QString::fromUtf8(kPassword), digest);
            project->setPasswordDigest(QByteArray(reinterpret_cast<const char*>(digest), 16));
        }

        const QString whole = m_sources.filePath(QStringLiteral("whole %1").arg(QString::fromUtf8(c.name)));
        restoreInto(project, whole, std::nullopt);
        EXPECT_EQ(filesBelow(whole + m_source), original);
        EXPECT_TRUE(lastLineOf(project->getName(), QStringLiteral("Restoration from archive")).contains(QLatin1String("has succeeded")))
            << lastLineOf(project->getName(), QStringLiteral("Restoration from archive")).toStdString();

        // A part: one file with awkward name and a folder with what is in it.
        const QString part = m_sources.filePath(QStringLiteral("part %1").arg(QString::fromUtf8(c.name)));
        restoreInto(project, part,
                    QStringList{m_source + QStringLiteral("/-lead \"q\" name"), m_source + QStringLiteral("/sub dir")});
        QMap<QString, QByteArray> expected;
        expected.insert(QStringLiteral("-lead \"q\" name"), original.value(QStringLiteral("-lead \"q\" name")));
        expected.insert(QStringLiteral("sub dir/text.txt"), original.value(QStringLiteral("sub dir/text.txt")));
        EXPECT_EQ(filesBelow(part + m_source), expected);
        if (c.settings.sizeLimit != 0) {
            const int volumes = int(extToSplittedArcCount(QFileInfo(name).suffix()));
            int asked = 0;
            for (const Line& line : m_lines)
                asked += line.text.endsWith(QLatin1String("is restoring...")) ? 1 : 0;
            EXPECT_EQ(asked, 2 * volumes) << "the cat tool asked for every volume of both restores";
        }
        // The sources were never touched.
        EXPECT_EQ(filesBelow(m_source), original);
    }
}

TEST_F(ArchiveVolumeRestore, EveryNameIsBuiltAndRestoredWholeByteForByte)
{
    // Plain archives one project a name; compressed, encrypted and split ones (tar's archive on its
    // standard output) every name in one project, as the key derivation takes its time.
    const struct {
        const char* name;
        Settings settings;
        bool projectPerName;
    } forms[] = {
        {"plain", {bmFull, false, false, 0}, true},
        {"compressed, encrypted and split", {bmFull, true, true, 20}, false},
    };
    const QByteArray sources = QFile::encodeName(m_sources.path());
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        m_lines.clear();
        // Each source folder holds a file of each of its names, and one in a folder below it.
        QList<QList<QByteArray>> sets;
        if (form.projectPerName) {
            for (const QByteArray& name : kNames)
                sets << QList<QByteArray>{name};
        } else {
            sets << kNames;
        }
        QList<CBackup*> projects;
        QList<QByteArray> folders;
        QList<QMap<QByteArray, QByteArray>> originals;
        for (int i = 0; i < sets.size(); ++i) {
            const QByteArray folder = sources + "/" + form.name + QByteArray::number(i);
            for (const QByteArray& name : sets[i]) {
                for (const QByteArray& file : {folder + "/" + name, folder + "/sub/" + name}) {
                    ASSERT_TRUE(makeParents(file)) << name.constData();
                    ASSERT_TRUE(writeBytes(file, "content of " + file)) << name.constData();
                }
            }
            ASSERT_TRUE(writeBytes(folder + "/sub/plain.bin", QByteArray(7000, 'm')));
            QMap<QByteArray, QByteArray> files;
            bytesBelow(folder, QByteArray(), files);
            ASSERT_EQ(files.size(), 2 * sets[i].size() + 1);
            folders << folder;
            originals << files;
            projects << addProject(QStringLiteral("%1 %2").arg(QLatin1String(form.name)).arg(i),
                                   m_sources.filePath(QStringLiteral("dest")), form.settings, fileNameFromBytes(folder));
        }

        buildAll(projects);
        for (int i = 0; i < projects.size(); ++i) {
            SCOPED_TRACE(sets[i].size() == 1 ? sets[i][0].constData() : "every name");
            CBackup* project = projects[i];
            EXPECT_FALSE(project->lastBuildFailed());
            ASSERT_EQ(project->archives().size(), 1u);
            EXPECT_TRUE(lastLineOf(project->getName(), QStringLiteral("Building of backup archive"))
                            .endsWith(QLatin1String("has succeeded\n")))
                << lastLineOf(project->getName(), QString()).toStdString();
        }

        if (form.settings.encrypted) {
            quint8 digest[16];
            IBackup::stringToMd5(QString::fromUtf8(kPassword), digest);
            for (CBackup* project : projects)
                project->setPasswordDigest(QByteArray(reinterpret_cast<const char*>(digest), 16));
        }
        const QString target = m_sources.filePath(QStringLiteral("whole %1").arg(QLatin1String(form.name)));
        restoreInto(projects, target);
        for (int i = 0; i < projects.size(); ++i) {
            SCOPED_TRACE(sets[i].size() == 1 ? sets[i][0].constData() : "every name");
            const QString result = lastLineOf(projects[i]->getName(), QStringLiteral("Restoration from archive"));
            EXPECT_TRUE(result.contains(QLatin1String("has succeeded"))) << result.toStdString();
            QMap<QByteArray, QByteArray> restored;
            bytesBelow(QFile::encodeName(target) + folders[i], QByteArray(), restored);
            EXPECT_EQ(restored, originals[i]);
        }
    }
}

// Three names of one file: a restore of any one of them alone brings that file back.
TEST_F(ArchiveVolumeRestore, EachNameOfAHardLinkedSetComesBackAlone)
{
    const QByteArray folder = QFile::encodeName(m_sources.filePath(QStringLiteral("linked")));
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    const QList<QByteArray> names = {"first", "second", "third"};
    ASSERT_TRUE(writeBytes(folder + "/first", "one file, three names"));
    for (const QByteArray& name : names.mid(1))
        ASSERT_EQ(::link((folder + "/first").constData(), (folder + "/" + name).constData()), 0);
    CBackup* project = addProject(QStringLiteral("Linked"), m_sources.filePath(QStringLiteral("dest")),
                                  Settings{bmFull, true, false, 0}, fileNameFromBytes(folder));
    buildAll({project});
    ASSERT_EQ(project->archives().size(), 1u);
    ASSERT_FALSE(project->lastBuildFailed());

    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.constData());
        m_lines.clear();
        const QString target = m_sources.filePath(QStringLiteral("only ") + QString::fromLatin1(name));
        restoreInto(project, target, QStringList{fileNameFromBytes(folder + "/" + name)});
        const QString result = lastLineOf(project->getName(), QStringLiteral("Restoration from archive"));
        EXPECT_TRUE(result.contains(QLatin1String("has succeeded"))) << result.toStdString();
        QMap<QByteArray, QByteArray> restored;
        bytesBelow(QFile::encodeName(target) + folder, QByteArray(), restored);
        EXPECT_EQ(restored, (QMap<QByteArray, QByteArray>{{"/" + name, "one file, three names"}}));
    }
    // The whole archive brings every name back.
    const QString whole = m_sources.filePath(QStringLiteral("whole"));
    restoreInto(project, whole, std::nullopt);
    QMap<QByteArray, QByteArray> restored;
    bytesBelow(QFile::encodeName(whole) + folder, QByteArray(), restored);
    EXPECT_EQ(restored.keys(), (QList<QByteArray>{"/first", "/second", "/third"}));
}
