#include "platform/StatPrefetch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::StatPrefetch;

namespace {

void writeFile(const QString& path, int size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(QByteArray(size, 'x'));
}

std::vector<std::string> namesAsListed(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names = namesAsListed(folder);
    std::sort(names.begin(), names.end());
    return names;
}

bool sameStatus(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_size == b.st_size
           && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Walks the tree as the archive walk does (depth first, in name order, into real folders only),
// taking each folder from the prefetch and checking every entry of what it gives against lstat and
// stat. A folder it does not give is read by the walk itself: the walk goes on below it.
void walkAndCompare(StatPrefetch& prefetch, const std::string& folder, int* given, int* folders)
{
    const std::unique_ptr<StatPrefetch::Folder> entries = prefetch.take(QByteArray::fromStdString(folder));
    ++*folders;
    const std::vector<std::string> names = namesIn(folder);
    if (entries) {
        ++*given;
        ASSERT_EQ(entries->size(), names.size()) << folder;
        // In the order the folder lists them.
        std::vector<std::string> listed;
        for (const std::string* name : entries->listed)
            listed.push_back(*name);
        EXPECT_EQ(listed, namesAsListed(folder)) << folder;
    }
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat own {};
        ASSERT_EQ(::lstat(path.c_str(), &own), 0);
        if (entries) {
            const auto found = entries->find(std::string_view(name));
            ASSERT_NE(found, entries->end()) << path;
            ASSERT_TRUE(found->second.known) << path;
            EXPECT_TRUE(sameStatus(found->second.own, own)) << path;
            if (S_ISLNK(own.st_mode)) {
                struct stat target {};
                const bool resolves = ::stat(path.c_str(), &target) == 0;
                ASSERT_EQ(found->second.followed != nullptr, resolves) << path;
                if (resolves) {
                    EXPECT_TRUE(sameStatus(*found->second.followed, target)) << path;
                }
            } else {
                EXPECT_FALSE(found->second.followed) << path;
            }
        }
        if (S_ISDIR(own.st_mode))
            walkAndCompare(prefetch, path, given, folders);
    }
}

class StatPrefetchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path() + "/source";
        // Folders of files, nested a few levels, with links to a file, to a folder and to nothing.
        for (int top = 0; top < 6; ++top) {
            const QString folder = m_root + QString("/top%1").arg(top);
            ASSERT_TRUE(QDir().mkpath(folder + "/inner/deepest"));
            for (int file = 0; file < 20; ++file)
                writeFile(folder + QString("/file%1").arg(file), top * 100 + file);
            writeFile(folder + "/inner/deepest/last", 7);
        }
        ASSERT_TRUE(QDir().mkpath(m_root + "/empty"));
        ASSERT_EQ(::symlink("top0/file1", QFile::encodeName(m_root + "/to-file").constData()), 0);
        ASSERT_EQ(::symlink("top1", QFile::encodeName(m_root + "/to-folder").constData()), 0);
        ASSERT_EQ(::symlink("nowhere", QFile::encodeName(m_root + "/dangling").constData()), 0);
    }

    std::string root() const { return QFile::encodeName(m_root).toStdString(); }

    QTemporaryDir m_dir;
    QString m_root;
};

} // namespace

TEST_F(StatPrefetchTest, AWalkTakesEveryFolderAsTheStatusCallsSeeIt)
{
    // Many workers and one; a limit so small that the walk reads much itself; a limit below the
    // size of the top folders (21 entries each), which the walk then reads itself with all below
    // them (the root and the empty folder are still read ahead).
    const struct {
        int workers;
        size_t limit;
        int given;
    } cases[] = {{4, 65536, 20}, {1, 65536, 20}, {4, 21, 20}, {1, 21, 20}, {4, 20, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, limit " << c.limit);
        StatPrefetch prefetch(QByteArray::fromStdString(root()), {}, c.workers, c.limit);
        int given = 0;
        int folders = 0;
        walkAndCompare(prefetch, root(), &given, &folders);
        EXPECT_EQ(folders, 1 + 6 * 3 + 1);
        EXPECT_EQ(given, c.given);
        // A link to a folder is no folder of the walk, and a folder is taken once.
        EXPECT_FALSE(prefetch.take(QByteArray::fromStdString(root() + "/to-folder")));
        EXPECT_FALSE(prefetch.take(QByteArray::fromStdString(root() + "/top0")));
    }
}

TEST_F(StatPrefetchTest, NothingIsReadBelowAnExcludedOrSkippedFolder)
{
    StatPrefetch prefetch(QByteArray::fromStdString(root()), {QByteArray::fromStdString(root() + "/top2")}, 2);
    const std::unique_ptr<StatPrefetch::Folder> top = prefetch.take(QByteArray::fromStdString(root()));
    ASSERT_TRUE(top);
    // The folders themselves are entries of their parent all the same.
    EXPECT_TRUE(top->count(std::string_view("top2")));
    EXPECT_FALSE(prefetch.take(QByteArray::fromStdString(root() + "/top2")));
    // Skipped before, while or after the workers read it: nothing of it is left to take.
    prefetch.skip(QByteArray::fromStdString(root() + "/top3"));
    EXPECT_FALSE(prefetch.take(QByteArray::fromStdString(root() + "/top3")));
    EXPECT_FALSE(prefetch.take(QByteArray::fromStdString(root() + "/top3/inner")));
    EXPECT_FALSE(prefetch.take(QByteArray::fromStdString(root() + "/top3/inner/deepest")));
    // The rest of the tree is still there.
    int given = 0;
    int folders = 0;
    walkAndCompare(prefetch, root() + "/top4", &given, &folders);
    EXPECT_EQ(given, 3);
    EXPECT_EQ(folders, 3);
}

TEST_F(StatPrefetchTest, AnotherFileSystemBelowTheRootIsLeftToTheWalk)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    const std::string mountPoint = root() + "/top5/inner";
    ASSERT_EQ(::mount("none", mountPoint.c_str(), "tmpfs", 0, "size=1m"), 0);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    writeFile(QString::fromStdString(mountPoint + "/on-tmpfs"), 3);

    StatPrefetch prefetch(QByteArray::fromStdString(root()), {}, 2);
    for (const std::string& folder : {root(), root() + "/top5"})
        ASSERT_TRUE(prefetch.take(QByteArray::fromStdString(folder))) << folder;
    EXPECT_FALSE(prefetch.take(QByteArray::fromStdString(mountPoint)));
}

TEST_F(StatPrefetchTest, ItGoesWhileItsWorkersStillRead)
{
    for (int round = 0; round < 20; ++round) {
        StatPrefetch prefetch(QByteArray::fromStdString(root()), {}, 4);
        if (round % 2) {
            ASSERT_TRUE(prefetch.take(QByteArray::fromStdString(root())));
        }
    }
    // A root that is no folder has nothing to read.
    StatPrefetch file(QByteArray::fromStdString(root() + "/top0/file3"), {}, 2);
    EXPECT_FALSE(file.take(QByteArray::fromStdString(root() + "/top0/file3")));
}

TEST_F(StatPrefetchTest, ASliceOfAFolderIsReadAsTheStatusCallsSeeItWhateverTheThreads)
{
    // Enough names for every thread to take a share, links of each kind among them, a name that is
    // gone (listed, not known) and an empty one, which stands for none.
    const QString folder = m_root + "/many";
    ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
    std::vector<std::string> names{"sub", "gone"};
    for (int i = 0; i < 1500; ++i) {
        const QString name = QString("entry%1").arg(i);
        if (i % 500 == 7)
            ASSERT_EQ(::symlink(i % 1000 == 7 ? "sub" : "nowhere", QFile::encodeName(folder + "/" + name).constData()), 0);
        else
            writeFile(folder + "/" + name, i % 97);
        names.push_back(name.toStdString());
    }
    std::vector<std::string> given = names;
    given.insert(given.begin() + 700, std::string());
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const int workers : {1, 3, 16}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        const StatPrefetch::Folder entries = StatPrefetch::readEntries(fd, given, workers);
        ASSERT_EQ(entries.size(), names.size());
        ASSERT_EQ(entries.listed.size(), names.size());
        for (size_t i = 0; i < names.size(); ++i)
            ASSERT_EQ(*entries.listed[i], names[i]);
        for (const std::string& name : names) {
            const auto found = entries.find(std::string_view(name));
            ASSERT_NE(found, entries.end()) << name;
            const std::string path = QFile::encodeName(folder).toStdString() + "/" + name;
            struct stat own {};
            const bool exists = ::lstat(path.c_str(), &own) == 0;
            ASSERT_EQ(found->second.known, exists) << name;
            if (!exists)
                continue;
            EXPECT_TRUE(sameStatus(found->second.own, own)) << name;
            struct stat target {};
            const bool resolves = S_ISLNK(own.st_mode) && ::stat(path.c_str(), &target) == 0;
            ASSERT_EQ(found->second.followed != nullptr, resolves) << name;
            if (resolves) {
                EXPECT_TRUE(sameStatus(*found->second.followed, target)) << name;
            }
        }
    }
    ::close(fd);
}
