// File names that read like the tools' own messages, or that a shell, a list or a line-reading peer
// could take for something else, built and restored whole through the container's queue with the
// real tools: every build succeeds, every file comes back byte for byte and every restore says it
// succeeded. Each name of a hard-linked set comes back alone.
#include "ArchiveRunFixture.h"

#include "CBFileNameCodec.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace archivetest;

namespace {

// Raw byte paths: Qt cannot name every file these tests make.
bool writeBytes(const QByteArray& path, const QByteArray& data)
{
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data.constData(), size_t(data.size())) == data.size();
    return ::close(fd) == 0 && ok;
}

QByteArray readBytes(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<missing>";
    QByteArray data;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        data.append(buffer, n);
    ::close(fd);
    return data;
}

// The folders above a raw path.
bool makeParents(const QByteArray& path)
{
    for (qsizetype at = path.indexOf('/', 1); at > 0; at = path.indexOf('/', at + 1)) {
        if (::mkdir(path.left(at).constData(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Every file below root with its content, by raw relative path.
void bytesBelow(const QByteArray& root, const QByteArray& prefix, QMap<QByteArray, QByteArray>& out)
{
    DIR* dir = ::opendir((root + prefix).constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray relative = prefix + "/" + name;
        struct stat st {};
        if (::lstat((root + relative).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            bytesBelow(root, relative, out);
        else
            out.insert(relative, readBytes(root + relative));
    }
    ::closedir(dir);
}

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

class ArchiveHostileNames : public ArchiveRunFixture {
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

    void buildAll(const QList<CBackup*>& projects)
    {
        for (CBackup* project : projects)
            project->setSelection(true);
        container().buildSelectedBackups(nullptr);
        ASSERT_TRUE(waitUntilIdle());
        for (CBackup* project : projects)
            project->setSelection(false);
    }

    // The whole of each project's only archive into the folder.
    void restoreAll(const QList<CBackup*>& projects, const QString& folder,
                    const std::optional<QStringList>& members = std::nullopt)
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        for (CBackup* project : projects) {
            if (project->encryptionMethod() != cmNone) {
                dynamic_cast<IBackup&>(project->runner()).setCurrentPassword(QString::fromUtf8(kPassword));
                quint8 digest[16];
                IBackup::stringToMd5(QString::fromUtf8(kPassword), digest);
                project->setPasswordDigest(QByteArray(reinterpret_cast<const char*>(digest), 16));
            }
            project->setSelection(true);
            project->setSelectedArchiveIndex(0);
        }
        container().restoreSelectedBackups(nullptr, folder, members, true);
        ASSERT_TRUE(waitUntilIdle());
        for (CBackup* project : projects)
            project->setSelection(false);
    }

    QString m_oldAppPath;
};

} // namespace

TEST_F(ArchiveHostileNames, EveryNameIsBuiltAndRestoredWholeByteForByte)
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

        const QString target = m_sources.filePath(QStringLiteral("whole %1").arg(QLatin1String(form.name)));
        restoreAll(projects, target);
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
TEST_F(ArchiveHostileNames, EachNameOfAHardLinkedSetComesBackAlone)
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
        restoreAll({project}, target, QStringList{fileNameFromBytes(folder + "/" + name)});
        const QString result = lastLineOf(project->getName(), QStringLiteral("Restoration from archive"));
        EXPECT_TRUE(result.contains(QLatin1String("has succeeded"))) << result.toStdString();
        QMap<QByteArray, QByteArray> restored;
        bytesBelow(QFile::encodeName(target) + folder, QByteArray(), restored);
        EXPECT_EQ(restored, (QMap<QByteArray, QByteArray>{{"/" + name, "one file, three names"}}));
    }
    // The whole archive brings every name back.
    const QString whole = m_sources.filePath(QStringLiteral("whole"));
    restoreAll({project}, whole);
    QMap<QByteArray, QByteArray> restored;
    bytesBelow(QFile::encodeName(whole) + folder, QByteArray(), restored);
    EXPECT_EQ(restored.keys(), (QList<QByteArray>{"/first", "/second", "/third"}));
}
