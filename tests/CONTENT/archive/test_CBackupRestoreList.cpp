// The restore list as real tar reads it: hostile names come back exactly, and only the chosen ones.
#include "CBackup.h"

#include "CBFileNameCodec.h"
#include "CBackupItem.h"

#include "ArchiveTestTools.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using archivetest::removeTree;

QByteArray path8(const QString& path)
{
    return fileNameToBytes(path);
}
QString pathQ(const QByteArray& path)
{
    return fileNameFromBytes(path);
}

void makeFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, path.constData(), size_t(path.size())), path.size());
    ::close(fd);
}

void makeFolder(const QByteArray& path)
{
    ASSERT_EQ(::mkdir(path.constData(), 0755), 0) << path.toStdString();
}

// Every entry below root, as paths relative to it (raw bytes; nothing decoded).
QSet<QByteArray> entriesBelow(const QByteArray& root)
{
    QSet<QByteArray> out;
    archivetest::eachEntryBelow(root, QByteArray(), [&](const QByteArray& relative, const struct stat*) { out.insert(relative); });
    return out;
}

// The entries one set has and the other lacks, readable.
std::string difference(const QSet<QByteArray>& actual, const QSet<QByteArray>& expected)
{
    std::string text;
    for (const QByteArray& name : actual - expected)
        text += "unexpected: " + name.toPercentEncoding("/ ").toStdString() + "\n";
    for (const QByteArray& name : expected - actual)
        text += "missing: " + name.toPercentEncoding("/ ").toStdString() + "\n";
    return text;
}

struct TarResult {
    int exitCode = -1;
    QByteArray output;
};

TarResult runTar(const QStringList& arguments)
{
    QProcess tar;
    tar.setProcessChannelMode(QProcess::MergedChannels);
    tar.start(QStringLiteral("/usr/bin/tar"), arguments);
    TarResult result;
    if (!tar.waitForFinished(60000))
        return result;
    result.exitCode = tar.exitStatus() == QProcess::NormalExit ? tar.exitCode() : -1;
    result.output = tar.readAll();
    return result;
}

// tar's complaints other than the missing extended-attribute companions ("._" files), which
// archives made here never hold.
QByteArrayList unexpectedComplaints(const QByteArray& output)
{
    QByteArrayList left;
    for (const QByteArray& line : output.split('\n')) {
        if (line.isEmpty() || line.contains("Exiting with failure status"))
            continue;
        if (line.contains("._") && line.endsWith("Not found in archive"))
            continue;
        left.append(line);
    }
    return left;
}

// Names that tar or a line-based list could take for something else.
const QList<QByteArray> kHostileNames = {
    "back\\slash",
    "new\nline",
    "carriage\rreturn",
    "-leading-dash",
    "double\"quote",
    "star*",
    "quest?",
    "br[ack]et",
    "blank name",
    " leading blank",
    "trailing blank ",
    "tab\there",
    "bad\xff"
    "byte",
    "inner\\n",
    "dollar$HOME",
    "single'quote",
    "--verbose",
    "-C",
};

class RestoreListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_work = path8(m_dir.path());
        // Two sources in different folders, so the list changes folder between them.
        m_holderA = m_work + "/src a";
        m_holderB = m_work + "/src\nb";
        makeFolder(m_holderA);
        makeFolder(m_holderB);
        m_topA = m_holderA + "/-first source";
        m_topB = m_holderB + "/second\"[x]";
        makeFolder(m_topA);
        makeFolder(m_topB);
        for (const QByteArray& name : kHostileNames) {
            makeFile(m_topA + "/" + name);
            makeFile(m_topB + "/" + name);
        }
        makeFolder(m_topA + "/sub \\dir");
        makeFile(m_topA + "/sub \\dir/chosen\n");
        makeFile(m_topA + "/sub \\dir/left out");
        makeFolder(m_topA + "/unchosen folder");
        makeFile(m_topA + "/unchosen folder/inside");
        makeFile(m_topB + "/-b file");
        makeFile(m_topB + "/not this");

        ASSERT_TRUE(m_project.addItemFromDisk(pathQ(m_topA)));
        ASSERT_TRUE(m_project.addItemFromDisk(pathQ(m_topB)));
        m_project.refreshFromDisk(&m_project, true, false, true);
    }

    void TearDown() override
    {
        removeTree(path8(m_dir.path()));
        removeTree(path8(m_tools.path()));
    }

    // Everything is put into archive 0 except what is left out; returns the chosen paths, absolute.
    QSet<QByteArray> chooseAllBut(const QSet<QByteArray>& leftOut)
    {
        QSet<QByteArray> chosen;
        markChosen(m_project, true, leftOut, chosen);
        return chosen;
    }

    // What is below an item left out is left out too.
    void markChosen(
        CBackupItemsContainer& container, bool containerIn, const QSet<QByteArray>& leftOut, QSet<QByteArray>& chosen)
    {
        for (qsizetype i = 0; i < container.count(); ++i) {
            CBackupItem* item = container.childAt(i);
            const QByteArray path = path8(item->getAbsolutePath());
            const bool in = containerIn && !leftOut.contains(path);
            item->setHistory({ CBIHistoryState { 0, quint16(cbhsOnDisk | (in ? cbhsInArchive : 0)) } });
            if (in)
                chosen.insert(path);
            markChosen(*item, in, leftOut, chosen);
        }
    }

    // The list: the first line sends tar into folder, then the catalogue's lines.
    bool writeList(const QString& folder, bool changeFolders, bool absolutePaths, qint64* count)
    {
        QByteArray first;
        QString error;
        if (!CBackupItem::makeChangeFolderLineForTar(folder, first, &error))
            return false;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        buffer.write(first);
        *count = m_project.collectItemsForRestoreToStream(&buffer, true, changeFolders, 0, true, absolutePaths, &error);
        if (*count < 0)
            return false;
        QFile list(m_listPath);
        if (!list.open(QIODevice::WriteOnly))
            return false;
        return list.write(buffer.data()) == buffer.data().size();
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_tools; // the archive and the list, apart from what is restored
    QString m_archive = m_tools.path() + "/a.tar";
    QString m_listPath = m_tools.path() + "/list";
    QByteArray m_work, m_holderA, m_holderB, m_topA, m_topB;
    CBackup m_project { QStringLiteral("P") };
};

struct RestoreCase {
    const char* name;
    bool longPath; // the archive holds absolute paths
    bool backInPlace; // no target folder: every source goes back to its place
};

class RestoreListRoundTrip : public RestoreListTest, public ::testing::WithParamInterface<RestoreCase> { };

TEST_P(RestoreListRoundTrip, TarRestoresExactlyTheChosenItems)
{
    const RestoreCase c = GetParam();
    // The archive as a build makes it: relative to each source's folder, or with absolute paths.
    const QString topA = pathQ(m_topA);
    const QString topB = pathQ(m_topB);
    const QStringList create = c.longPath
        ? QStringList { "-c", "-f", m_archive, topA, topB }
        : QStringList { "-c", "-f", m_archive, "-C", pathQ(m_holderA), "--add-file=" + lastPathComponent(topA), "-C",
              pathQ(m_holderB), "--add-file=" + lastPathComponent(topB) };
    const TarResult made = runTar(create);
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();

    const QSet<QByteArray> chosen = chooseAllBut({ m_topA + "/star*", m_topA + "/-C", m_topA + "/sub \\dir/left out",
        m_topA + "/unchosen folder", m_topB + "/not this", m_topB + "/quest?" });
    ASSERT_FALSE(chosen.contains(m_topB + "/not this"));

    QByteArray restoreRoot;
    QString folder;
    if (c.backInPlace) {
        // Back to their places: the sources go, and the list must bring the chosen ones back.
        ASSERT_TRUE(removeTree(m_topA));
        ASSERT_TRUE(removeTree(m_topB));
        restoreRoot = m_work;
        folder = QStringLiteral("/");
    } else {
        restoreRoot = m_work + "/target\tfolder -x";
        makeFolder(restoreRoot);
        folder = pathQ(restoreRoot);
    }
    ASSERT_TRUE(entriesBelow(restoreRoot).size() <= 2); // the two source folders at most

    qint64 count = 0;
    ASSERT_TRUE(writeList(folder, c.backInPlace, c.longPath, &count));
    EXPECT_EQ(count, chosen.size());
    const TarResult restored = runTar({ "-x", "-f", m_archive, "--no-recursion", "--no-wildcards", "-T", m_listPath });
    EXPECT_TRUE(unexpectedComplaints(restored.output).isEmpty())
        << unexpectedComplaints(restored.output).join('\n').toPercentEncoding("/ :").toStdString();

    // Where each chosen item must be now, relative to restoreRoot.
    QSet<QByteArray> expected;
    for (const QByteArray& path : chosen) {
        QByteArray relative;
        if (c.backInPlace)
            relative = path.mid(m_work.size());
        else if (c.longPath)
            relative = path; // stored without the leading "/": all of it goes below the target
        else
            relative = path.mid(path.startsWith(m_holderA + "/") ? m_holderA.size() : m_holderB.size());
        expected.insert(relative);
        // Its folders too: they exist, restored or made on the way.
        for (qsizetype slash = relative.lastIndexOf('/'); slash > 0; slash = relative.lastIndexOf('/', slash - 1))
            expected.insert(relative.left(slash));
    }
    const QSet<QByteArray> restoredEntries = entriesBelow(restoreRoot);
    EXPECT_TRUE(restoredEntries == expected) << difference(restoredEntries, expected);
}

INSTANTIATE_TEST_SUITE_P(Forms, RestoreListRoundTrip,
    ::testing::Values(RestoreCase { "IntoFolder", false, false }, RestoreCase { "IntoFolderLongPath", true, false },
        RestoreCase { "BackInPlace", false, true }, RestoreCase { "BackInPlaceLongPath", true, true }),
    [](const auto& info) { return std::string(info.param.name); });

// A folder whose name tar would take for another one is refused, never written.
TEST_F(RestoreListTest, FolderTarCannotTakeExactlyIsRefused)
{
    for (const QByteArray& name : QList<QByteArray> { "quote\"d", "back\\slash" }) {
        SCOPED_TRACE(name.toStdString());
        QByteArray line = "stale";
        QString error;
        EXPECT_FALSE(CBackupItem::makeChangeFolderLineForTar(pathQ(m_work + "/" + name), line, &error));
        EXPECT_TRUE(line.isEmpty());
        EXPECT_TRUE(error.contains(pathQ(m_work + "/" + name)));
    }

    // A source held in such a folder refuses the list that would send it back there.
    const QByteArray holder = m_work + "/held\"here";
    makeFolder(holder);
    makeFolder(holder + "/source");
    makeFile(holder + "/source/f");
    CBackup project(QStringLiteral("Q"));
    ASSERT_TRUE(project.addItemFromDisk(pathQ(holder + "/source")));
    project.refreshFromDisk(&project, true, false, true);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    EXPECT_EQ(project.collectItemsForRestoreToStream(&buffer, true, true, 0, false, false, &error), -1);
    EXPECT_TRUE(error.contains(pathQ(holder))) << error.toStdString();
    // Into a chosen folder, or with absolute paths, that folder is never named: the list is fine.
    error.clear();
    QBuffer other;
    other.open(QIODevice::WriteOnly);
    EXPECT_EQ(project.collectItemsForRestoreToStream(&other, true, false, 0, false, false, &error), 2);
    EXPECT_TRUE(error.isEmpty());
}

// Folders with other awkward names are taken exactly.
TEST_F(RestoreListTest, FolderWithAwkwardNameReceivesTheRestore)
{
    const TarResult made =
        runTar({ "-c", "-f", m_archive, "-C", pathQ(m_holderB), "--add-file=" + lastPathComponent(pathQ(m_topB)) });
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    chooseAllBut({});
    for (const QByteArray& name :
        QList<QByteArray> { "blank name", "new\nline", "carriage\rreturn", "-dash", "st*r?[x]", "tab\tx",
            "bad\xff"
            "byte",
            "dollar$HOME", "single'quote", " lead", "trail " }) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray target = m_tools.path().toUtf8() + "/" + name;
        makeFolder(target);
        QByteArray first;
        ASSERT_TRUE(CBackupItem::makeChangeFolderLineForTar(pathQ(target), first));
        QFile list(m_listPath);
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(first);
        ASSERT_EQ(m_project.childAt(1)->collectItemsForRestoreToStream(&list, true, false, 0, true, false),
            qsizetype(kHostileNames.size()) + 2);
        list.close();
        // The top-level item itself is not in this list (only what is below it): its folder is made
        // on the way.
        const TarResult restored =
            runTar({ "-x", "-f", m_archive, "--no-recursion", "--no-wildcards", "-T", m_listPath });
        EXPECT_TRUE(unexpectedComplaints(restored.output).isEmpty())
            << unexpectedComplaints(restored.output).join('\n').toPercentEncoding("/ :").toStdString();
        const QSet<QByteArray> restoredEntries = entriesBelow(target);
        EXPECT_TRUE(restoredEntries == entriesBelow(m_holderB)) << difference(restoredEntries, entriesBelow(m_holderB));
    }
}

struct LineCase {
    const char* path;
    WildcardSafeMode mode;
    const char* line;
};

// The line forms tar's unquoting and option reading expect.
TEST(RestoreListLines, PathsAreWrittenAsTarReadsThem)
{
    const LineCase cases[] = {
        { "plain/name", wsmRestore, "plain/name" },
        { "a\\b", wsmRestore, "a\\\\b" },
        { "\\", wsmRestore, "\\\\" },
        { "new\nline\r", wsmRestore, "new\\nline\\r" },
        { "\n", wsmRestore, "\\n" },
        { "st*r?[x]<", wsmRestore, "st*r?[x]<" },
        { "/abs/-x", wsmRestore, "/abs/-x" },
        { "-x/y", wsmRestore, "--add-file=\"-x/y\"" },
        { "-q\"\\z", wsmRestore, R"(--add-file="-q\\"\\\\\\\\z")" },
        { "-n\n", wsmRestore, R"(--add-file="-n\\\\n")" },
        { "-x/y", wsmBackup, "./-x/y" },
        { "a\\b", wsmBackup, "a\\b" },
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CBackupItem::makePathStringForTar(QString::fromUtf8(c.path), c.mode), QString::fromUtf8(c.line));
    }
    EXPECT_TRUE(CBackupItem::makeTarWildcardSafePath(QString(), wsmRestore).isNull());
    // A byte that is not UTF-8 stays that byte.
    EXPECT_EQ(path8(CBackupItem::makeTarWildcardSafePath(pathQ("x\xff\\"), wsmRestore)), QByteArray("x\xff\\\\"));
}

} // namespace
