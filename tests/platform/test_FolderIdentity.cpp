/*
 * Checks that KernelFileSystems::holds says yes for /proc and /sys and no for an ordinary folder
 * and, when run as root, for a folder under a FUSE mount. Each path is encoded once, and holds
 * gets both those bytes and the identity that folderIdentity made from them.
 */
#include "platform/FolderIdentity.h"

#include "ScopedFailingFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The kernel's own views are told apart from file systems that hold someone's files, FUSE mounts
// (shares, disk images a user attached) among them.
TEST(KernelFileSystemsTest, OnlyTheKernelsOwnViewsCount)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString plain = scratch.filePath(QStringLiteral("plain"));
    const QString fused = scratch.filePath(QStringLiteral("fused"));
    ASSERT_TRUE(QDir().mkpath(plain));
    ASSERT_TRUE(QDir().mkpath(fused));
    std::optional<testsupport::ScopedFailingFiles> fuse;
    // Mounting is tried as root alone; for another user the optional stays empty and the fused
    // case is left out, not failed.
    if (::geteuid() == 0) {
        fuse.emplace(fused);
        ASSERT_TRUE(fuse->isMounted()) << fuse->error().toStdString();
    }
    struct Case {
        QString path;
        bool kernel;
    };
    std::vector<Case> cases{{QStringLiteral("/proc"), true}, {QStringLiteral("/sys"), true}, {plain, false}};
    if (fuse)
        cases.push_back({fused, false});
    platform::KernelFileSystems kernel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QByteArray bytes = QFile::encodeName(c.path);
        const std::optional<platform::FolderIdentity> folder = platform::folderIdentity(bytes);
        ASSERT_TRUE(folder.has_value());
        EXPECT_EQ(kernel.holds(*folder, bytes), c.kernel);
    }
}

} // namespace
