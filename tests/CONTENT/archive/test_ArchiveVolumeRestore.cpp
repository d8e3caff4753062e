// Builds and restores through the container's queue with the real tools. An archive that a build
// wrote onto a loop-mounted ext4 volume, after that volume was unmounted and mounted again: the whole
// archive and a part of it, into folders, for a plain archive and for a compressed, encrypted and
// split one (whose volumes the cat tool asks for). File names that read like the tools' own
// messages, or that a shell, a list or a line-reading peer could take for something else: every
// build succeeds, every file comes back byte for byte and every restore says it succeeded. Each
// name of a hard-linked set comes back alone from an archive that holds the later names as links.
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

// An archive holds a hard-linked file's content once: the later names of the set are links to
// the first. A restore of any one name alone, from a plain archive, from a compressed, encrypted and
// split one and from an incremental chain, brings that file back byte for byte, says it succeeded
// and puts nothing else into the folder.
TEST_F(ArchiveVolumeRestore, EachNameOfAHardLinkedSetComesBackAloneFromAnArchiveOfLinks)
{
    const QByteArray sources = QFile::encodeName(m_sources.path());
    // One set of three names (one that holds " link to ", one that is not UTF-8) and a file that is
    // never asked for.
    const QList<QByteArray> firstSet = {"first", "second link to first", "third\xff"};
    const QList<QByteArray> laterSet = {"later/one", "later/two"};
    const auto makeSet = [](const QByteArray& folder, const QList<QByteArray>& names, const QByteArray& content) {
        if (!makeParents(folder + "/" + names.first()) || !writeBytes(folder + "/" + names.first(), content))
            return false;
        for (const QByteArray& name : names.mid(1))
            if (::link((folder + "/" + names.first()).constData(), (folder + "/" + name).constData()) != 0)
                return false;
        return true;
    };
    const struct {
        const char* name;
        Settings settings;
    } forms[] = {
        {"plain", {bmFull, false, false, 0}},
        {"compressed, encrypted and split", {bmFull, true, true, 20}},
        {"incremental", {bmIncremental, true, false, 0}},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        const QByteArray folder = sources + "/" + form.name + " linked";
        const QByteArray content = "one file, three names, " + QByteArray(form.name);
        ASSERT_TRUE(makeSet(folder, firstSet, content));
        ASSERT_TRUE(writeBytes(folder + "/other", "never asked for"));
        const time_t dayAgo = time_t(QDateTime::currentDateTimeUtc().addDays(-1).toSecsSinceEpoch());
        const struct timeval times[2] = {{dayAgo, 0}, {dayAgo, 0}};
        for (const QByteArray& name : firstSet + QList<QByteArray>{"other"})
            ASSERT_EQ(::utimes((folder + "/" + name).constData(), times), 0);
        CBackup* project = addProject(QString::fromUtf8(form.name), m_sources.filePath(QStringLiteral("dest")),
                                      form.settings, fileNameFromBytes(folder));
        if (form.settings.encrypted) {
            quint8 digest[16];
            IBackup::stringToMd5(QString::fromUtf8(kPassword), digest);
            project->setPasswordDigest(QByteArray(reinterpret_cast<const char*>(digest), 16));
        }
        buildAll({project});
        QList<QPair<QList<QByteArray>, QByteArray>> sets = {{firstSet, content}};
        const QByteArray laterContent = QByteArrayLiteral("two names, made later");
        if (form.settings.method == bmIncremental) {
            ASSERT_TRUE(makeSet(folder, laterSet, laterContent));
            buildAll({project});
            sets << QPair<QList<QByteArray>, QByteArray>{laterSet, laterContent};
        }
        ASSERT_FALSE(project->lastBuildFailed());
        const size_t archives = form.settings.method == bmIncremental ? 2 : 1;
        ASSERT_EQ(project->archives().size(), archives);
        // Each archive holds links: a set's later names have no content of their own.
        for (size_t a = 0; a < archives; ++a) {
            const QByteArray listing = archivetest::runTool(
                CBackupContainer::systemTarPath(), {QStringLiteral("-tvf"), QStringLiteral("-")},
                tarStream(*project, project->archives()[a].name));
            EXPECT_EQ(listing.count("\nh"), sets[qsizetype(a)].first.size() - 1) << listing.constData();
        }

        // From the newest archive, and for the chain from its full archive on.
        const int newest = int(archives) - 1;
        for (const auto& [names, bytes] : sets) {
            for (const QByteArray& name : names) {
                SCOPED_TRACE(name.constData());
                m_lines.clear();
                const QByteArray target = sources + "/only " + form.name + " " + QByteArray::number(qHash(name));
                ASSERT_TRUE(QDir().mkpath(fileNameFromBytes(target)));
                if (form.settings.encrypted)
                    dynamic_cast<IBackup&>(project->runner()).setCurrentPassword(QString::fromUtf8(kPassword));
                project->setSelection(true);
                project->setSelectedArchiveIndex(newest);
                container().restoreSelectedBackups(nullptr, fileNameFromBytes(target),
                                                   QStringList{fileNameFromBytes(folder + "/" + name)}, false);
                ASSERT_TRUE(waitUntilIdle());
                project->setSelection(false);

                int results = 0;
                for (const Line& line : m_lines) {
                    if (line.project != project->getName() || !line.text.startsWith(QLatin1String("Restoration from archive")))
                        continue;
                    ++results;
                    EXPECT_TRUE(line.text.contains(QLatin1String("has succeeded"))) << line.text.toStdString();
                }
                EXPECT_EQ(results, newest + 1);
                // The file asked for, and the folders it lies in: nothing else.
                const QByteArray path = folder + "/" + name;
                EXPECT_EQ(bytesBelow(target), (QMap<QByteArray, QByteArray>{{path, bytes}}));
                QStringList folders, expected;
                for (QDirIterator it(fileNameFromBytes(target), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                     QDirIterator::Subdirectories);
                     it.hasNext();)
                    folders << it.next().mid(fileNameFromBytes(target).size());
                for (qsizetype at = path.indexOf('/', 1); at > 0; at = path.indexOf('/', at + 1))
                    expected << fileNameFromBytes(path.left(at));
                folders.sort();
                expected.sort();
                EXPECT_EQ(folders, expected);
            }
        }
        // The later names of a set asked for together: both come back, linked to each other as
        // they were, and the name that holds the content stays out (the plain archive: the pass is
        // the same for every form).
        if (form.settings.method == bmFull && !form.settings.encrypted) {
            const QByteArray listing = archivetest::runTool(CBackupContainer::systemTarPath(),
                                                            {QStringLiteral("-tvf"), QStringLiteral("-")},
                                                            tarStream(*project, project->archives()[0].name));
            ASSERT_FALSE(listing.contains("linked/first link to ")) << "the content is held by \"first\"";
            m_lines.clear();
            const QByteArray target = sources + "/both " + form.name;
            ASSERT_TRUE(QDir().mkpath(fileNameFromBytes(target)));
            project->setSelection(true);
            project->setSelectedArchiveIndex(0);
            container().restoreSelectedBackups(nullptr, fileNameFromBytes(target),
                                               QStringList{fileNameFromBytes(folder + "/" + firstSet[1]),
                                                           fileNameFromBytes(folder + "/" + firstSet[2])},
                                               false);
            ASSERT_TRUE(waitUntilIdle());
            project->setSelection(false);
            EXPECT_TRUE(lastLineOf(project->getName(), QStringLiteral("Restoration from archive")).contains(QLatin1String("has succeeded")));
            EXPECT_EQ(bytesBelow(target), (QMap<QByteArray, QByteArray>{{folder + "/" + firstSet[1], content},
                                                                         {folder + "/" + firstSet[2], content}}));
            struct stat one {}, two {};
            ASSERT_EQ(::stat((target + folder + "/" + firstSet[1]).constData(), &one), 0);
            ASSERT_EQ(::stat((target + folder + "/" + firstSet[2]).constData(), &two), 0);
            EXPECT_EQ(one.st_ino, two.st_ino);
        }
        // The whole archive brings every name back, as before.
        const QByteArray whole = sources + "/whole " + form.name;
        ASSERT_TRUE(QDir().mkpath(fileNameFromBytes(whole)));
        project->setSelection(true);
        project->setSelectedArchiveIndex(newest);
        if (form.settings.encrypted)
            dynamic_cast<IBackup&>(project->runner()).setCurrentPassword(QString::fromUtf8(kPassword));
        container().restoreSelectedBackups(nullptr, fileNameFromBytes(whole), std::nullopt, false);
        ASSERT_TRUE(waitUntilIdle());
        project->setSelection(false);
        QMap<QByteArray, QByteArray> restored;
        bytesBelow(whole + folder, QByteArray(), restored);
        QMap<QByteArray, QByteArray> original;
        bytesBelow(folder, QByteArray(), original);
        EXPECT_EQ(restored, original);
    }
}

// The rename that brings a link's content back under the name asked for takes a byte that neither
// name holds, also when the two names hold every usual delimiter between them.
TEST_F(ArchiveVolumeRestore, ALinkWhoseNamesHoldEveryUsualDelimiterComesBackAlone)
{
    const QByteArray folder = QFile::encodeName(m_sources.path()) + "/delimiters linked";
    const QByteArray first = folder + "/first|,#@%!";
    const QByteArray second = folder + "/second~:=+_";
    ASSERT_TRUE(makeParents(first));
    ASSERT_TRUE(writeBytes(first, "one file, two names"));
    ASSERT_EQ(::link(first.constData(), second.constData()), 0);
    CBackup* project = addProject(QStringLiteral("Delimiters"), m_sources.filePath(QStringLiteral("dest")),
                                  Settings{bmFull, false, false, 0}, fileNameFromBytes(folder));
    buildAll({project});
    ASSERT_EQ(project->archives().size(), 1u);
    ASSERT_FALSE(project->lastBuildFailed());
    const QByteArray listing = archivetest::runTool(CBackupContainer::systemTarPath(),
                                                    {QStringLiteral("-tvf"), QStringLiteral("-")},
                                                    tarStream(*project, project->archives()[0].name));
    ASSERT_EQ(listing.count("\nh"), 1) << listing.constData();

    const QByteArray target = QFile::encodeName(m_sources.path()) + "/only second";
    ASSERT_TRUE(QDir().mkpath(fileNameFromBytes(target)));
    project->setSelection(true);
    project->setSelectedArchiveIndex(0);
    container().restoreSelectedBackups(nullptr, fileNameFromBytes(target), QStringList{fileNameFromBytes(second)}, true);
    ASSERT_TRUE(waitUntilIdle());
    project->setSelection(false);
    const QString result = lastLineOf(project->getName(), QStringLiteral("Restoration from archive"));
    EXPECT_TRUE(result.contains(QLatin1String("has succeeded"))) << result.toStdString();
    EXPECT_EQ(bytesBelow(target), (QMap<QByteArray, QByteArray>{{second, "one file, two names"}}));
}

// A file asked for alone, which its archive holds once: tar stops reading the archive once it has
// it, whatever stages feed it (the cat tool asks for no volume after the one that holds the file,
// and the stage that feeds tar finds its output closed), and the restore says it succeeded. A
// folder asked for is read through to the end, as before.
TEST_F(ArchiveVolumeRestore, AFileAskedForAloneEndsTheReadOfTheArchive)
{
    const QString source = m_sources.filePath(QStringLiteral("early"));
    // "a first.txt" is archived first; noise that does not compress follows, more than pipes hold.
    QByteArray noise(12 << 20, '\0');
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/a first.txt"), "the one asked for"));
    ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/sub/inner.txt"), "inside the folder"));
    ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/z noise.bin"), noise));
    const struct {
        const char* name;
        Settings settings;
        bool fedThroughAPipe;
    } forms[] = {
        {"plain", {bmFull, false, false, 0}, false},
        {"compressed", {bmFull, true, false, 0}, false},
        {"encrypted", {bmFull, false, true, 0}, true},
        {"compressed, encrypted and split", {bmFull, true, true, 2000}, true},
    };
    const auto commandLines = [this](const QString& project) {
        QStringList lines;
        for (const Line& line : m_lines)
            if (line.project == project && line.text.startsWith(QLatin1String("command line: ")))
                lines << line.text;
        return lines;
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        CBackup* project = addProject(QString::fromUtf8(form.name), m_sources.filePath(QStringLiteral("dest")),
                                      form.settings, source);
        if (form.settings.encrypted) {
            quint8 digest[16];
            IBackup::stringToMd5(QString::fromUtf8(kPassword), digest);
            project->setPasswordDigest(QByteArray(reinterpret_cast<const char*>(digest), 16));
        }
        buildAll({project});
        ASSERT_FALSE(project->lastBuildFailed());
        ASSERT_EQ(project->archives().size(), 1u);
        const int volumes = int(extToSplittedArcCount(QFileInfo(project->archives()[0].name).suffix()));
        if (form.settings.sizeLimit != 0) {
            ASSERT_GE(volumes, 4);
        }

        m_lines.clear();
        const QString one = m_sources.filePath(QStringLiteral("one ") + QString::fromUtf8(form.name));
        restoreInto(project, one, QStringList{source + QStringLiteral("/a first.txt")});
        const QString result = lastLineOf(project->getName(), QStringLiteral("Restoration from archive"));
        EXPECT_TRUE(result.contains(QLatin1String("has succeeded"))) << result.toStdString();
        EXPECT_EQ(filesBelow(one + source), (QMap<QString, QByteArray>{{QStringLiteral("a first.txt"), "the one asked for"}}));
        const QStringList lines = commandLines(project->getName());
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.first().contains(QLatin1String("--occurrence"))) << lines.first().toStdString();
        const QList<ITaskWrapperARCH::StageEnd> stages = dynamic_cast<IBackup&>(project->runner()).lastStepEnd().stages;
        ASSERT_FALSE(stages.isEmpty());
        EXPECT_TRUE(stages.last().isTar && stages.last().result.success());
        if (form.fedThroughAPipe) {
            EXPECT_FALSE(stages.first().result.success()) << "tar closed the archive's stream before its end";
            // What the stage said of its closed output is no news to the user.
            for (const Line& line : m_lines)
                EXPECT_FALSE(line.text.contains(QLatin1String("Broken pipe")) || line.text.contains(QLatin1String("error writing")))
                    << line.text.toStdString();
        }
        if (volumes > 0) {
            int asked = 0;
            for (const Line& line : m_lines)
                asked += line.text.endsWith(QLatin1String("is restoring...")) ? 1 : 0;
            EXPECT_GE(asked, 1);
            EXPECT_LT(asked, volumes) << "the cat tool asked for every volume";
        }

        // A folder: every member below it, read to the end.
        m_lines.clear();
        const QString folder = m_sources.filePath(QStringLiteral("folder ") + QString::fromUtf8(form.name));
        restoreInto(project, folder, QStringList{source + QStringLiteral("/sub")});
        EXPECT_TRUE(lastLineOf(project->getName(), QStringLiteral("Restoration from archive")).contains(QLatin1String("has succeeded")));
        EXPECT_EQ(filesBelow(folder + source), (QMap<QString, QByteArray>{{QStringLiteral("sub/inner.txt"), "inside the folder"}}));
        const QStringList folderLines = commandLines(project->getName());
        ASSERT_EQ(folderLines.size(), 1);
        EXPECT_FALSE(folderLines.first().contains(QLatin1String("--occurrence"))) << folderLines.first().toStdString();
        for (const ITaskWrapperARCH::StageEnd& stage : dynamic_cast<IBackup&>(project->runner()).lastStepEnd().stages)
            EXPECT_TRUE(stage.result.success()) << stage.program.toStdString();

        // An archive that cannot be read from its start: tar fails, and what the stage that feeds it
        // said reaches the log.
        if (form.settings.encrypted && form.settings.sizeLimit == 0) {
            const QString file = project->getAbsolutePathName() + QLatin1Char('/') + project->archives()[0].name;
            QFile damaged(file);
            ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
            ASSERT_EQ(damaged.write(QByteArray(64, 'x')), 64);
            damaged.close();
            m_lines.clear();
            const QString none = m_sources.filePath(QStringLiteral("damaged ") + QString::fromUtf8(form.name));
            restoreInto(project, none, QStringList{source + QStringLiteral("/a first.txt")});
            EXPECT_TRUE(lastLineOf(project->getName(), QStringLiteral("Restoration from archive")).contains(QLatin1String("has failed")));
            bool told = false;
            for (const Line& line : m_lines)
                told = told || line.text.contains(QLatin1String("bad magic number"));
            EXPECT_TRUE(told) << "openssl's message of the damage";
        }
    }
}
