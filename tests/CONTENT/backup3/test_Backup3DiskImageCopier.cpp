// Copying a disk image to another folder: a bundle folder with everything below it, holes kept,
// nothing left behind by a cancelled or failed copy, something in the way moved aside.
#include "Backup3DiskImageCopier.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Each test gets its own temporary tree: a small bundle under src with a plain file, an empty
// folder and a sparse file, and an empty dest folder beside it. The target path is only named, not
// created, so what appears in dest comes from the copy or from the test itself.
class CopierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // Symbolic links in the temporary path are resolved once here, so the paths built from
        // root are canonical.
        root = QFileInfo(tmp.path()).canonicalFilePath();
        bundle = root + QStringLiteral("/src/Img.sparsebundle");
        ASSERT_TRUE(testsupport::writeFile(bundle + QStringLiteral("/info.plist"), "<plist/>"));
        ASSERT_TRUE(testsupport::writeFile(bundle + QStringLiteral("/bands/0"), QByteArray(3000, 'x')));
        ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/empty")));
        // A sparse file: data, a hole of 4 chunks, data, and a trailing hole.
        QFile sparse(bundle + QStringLiteral("/bands/disk.img"));
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        sparse.write("head");
        // Seeking past the end writes nothing, which makes the hole. The extra 10 bytes put "tail"
        // inside the fifth chunk instead of on its boundary.
        sparse.seek(4 * Backup3DiskImageCopier::kChunkBytes + 10);
        sparse.write("tail");
        ASSERT_TRUE(sparse.resize(6 * Backup3DiskImageCopier::kChunkBytes));
        sparse.close();
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/dest")));
        target = root + QStringLiteral("/dest/Img.sparsebundle");
    }
    // Hidden entries are listed too, so a leftover work folder shows up even if its name starts
    // with a dot.
    QStringList destEntries() const
    {
        return QDir(root + QStringLiteral("/dest")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir tmp;
    QString root;
    QString bundle;
    QString target;
};

// Disk space really used, as opposed to the file's length: st_blocks counts units of 512 bytes.
// Gives -1 when stat fails.
qint64 allocatedBytes(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : -1;
}

} // namespace

TEST_F(CopierTest, SizeIsTheSumOfTheFilesBelow)
{
    // "<plist/>" is 8 bytes and bands/0 is 3000; the sparse file counts with its full length of 6
    // chunks, holes included. Folders add nothing.
    const qint64 files = 8 + 3000 + 6 * Backup3DiskImageCopier::kChunkBytes;
    EXPECT_EQ(Backup3DiskImageCopier::fastSizeOfFile(bundle), files);
    EXPECT_EQ(Backup3DiskImageCopier::fastSizeOfFile(bundle + QStringLiteral("/bands/0")), 3000);
    EXPECT_EQ(Backup3DiskImageCopier::fastSizeOfFile(bundle + QStringLiteral("/empty")), 0);
    // A missing path gives 0, the same answer as an empty folder, so the size alone cannot tell
    // the two apart.
    EXPECT_EQ(Backup3DiskImageCopier::fastSizeOfFile(root + QStringLiteral("/missing")), 0);
}

TEST_F(CopierTest, CopiesTheWholeBundleAndKeepsHoles)
{
    QList<qint64> reported;
    qint64 total = 0;
    const auto result = Backup3DiskImageCopier::copy(
        bundle, target,
        [&](qint64 done, qint64 all) {
            reported << done;
            total = all;
            // Returning true lets the copy go on; false cancels it.
            return true;
        });
    ASSERT_EQ(result, Backup3DiskImageCopier::crCopied);
    EXPECT_EQ(testsupport::readFile(target + QStringLiteral("/info.plist")), QByteArray("<plist/>"));
    EXPECT_EQ(testsupport::readFile(target + QStringLiteral("/bands/0")), QByteArray(3000, 'x'));
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/empty")).isDir());
    const QString sparse = target + QStringLiteral("/bands/disk.img");
    EXPECT_EQ(testsupport::readFile(sparse), testsupport::readFile(bundle + QStringLiteral("/bands/disk.img")));
    // Equal contents don't prove that holes were kept, since a hole reads as zeros. Data lies only
    // in the first and fifth of the 6 chunks, so a sparse copy needs about two at most, while a
    // fully written one would take six.
    EXPECT_LT(allocatedBytes(sparse), 3 * Backup3DiskImageCopier::kChunkBytes);
    EXPECT_EQ(total, Backup3DiskImageCopier::fastSizeOfFile(bundle));
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(reported.last(), total);
    EXPECT_EQ(destEntries(), QStringList{"Img.sparsebundle"}); // no work folder left
}

TEST_F(CopierTest, CancelledOrFailedCopyLeavesNothing)
{
    const struct {
        const char* what;
        int cancelAfter; // progress calls answered true before cancelling; -1 never
        // A null source stands for the fixture's bundle.
        QString source;
        Backup3DiskImageCopier::Result result;
    } cases[] = {
        {"cancelled at once", 0, QString(), Backup3DiskImageCopier::crCancelled},
        {"cancelled half way", 3, QString(), Backup3DiskImageCopier::crCancelled},
        {"missing source", -1, QStringLiteral("/missing/Img.sparsebundle"), Backup3DiskImageCopier::crFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Counts the progress calls: with cancelAfter 3, calls 0, 1 and 2 answer true and the
        // fourth cancels; with 0 the first one does. For -1 the test short-circuits and never
        // cancels.
        int calls = 0;
        QString comment;
        const auto result = Backup3DiskImageCopier::copy(
            c.source.isNull() ? bundle : c.source, target,
            [&](qint64, qint64) { return c.cancelAfter < 0 || calls++ < c.cancelAfter; }, &comment);
        EXPECT_EQ(result, c.result);
        // A cancelled copy must explain itself through the comment just as a failed one does.
        EXPECT_FALSE(comment.isEmpty());
        EXPECT_TRUE(destEntries().isEmpty()) << destEntries().join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(CopierTest, SomethingInTheWayIsMovedAsideAndKept)
{
    ASSERT_TRUE(testsupport::writeFile(target + QStringLiteral("/older"), "older"));
    ASSERT_EQ(Backup3DiskImageCopier::copy(bundle, target, nullptr), Backup3DiskImageCopier::crCopied);
    // The old folder is replaced, not merged into: its file must not turn up among the copied
    // ones. It survives under a name with "qv_saved" put before the extension.
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/older")));
    EXPECT_EQ(testsupport::readFile(root + QStringLiteral("/dest/Img.qv_saved.sparsebundle/older")), QByteArray("older"));

    // A copy onto itself is refused and changes nothing.
    EXPECT_EQ(Backup3DiskImageCopier::copy(target, target, nullptr), Backup3DiskImageCopier::crFailed);
    EXPECT_EQ(testsupport::readFile(target + QStringLiteral("/bands/0")), QByteArray(3000, 'x'));
}
