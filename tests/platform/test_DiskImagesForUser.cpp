// Root attaching an image for a user who is not root (the disk-image tool run through sudo): the
// user's own processes may swap a path given for a link while root works. Root mounts only on a
// folder of the user's (or on one it makes in a folder of the user's) and attaches only the user's
// own image file: a link put in the place of either, to a folder or a file of the system's, is
// refused and leaves the system's folder and file as they were. Root only (loop devices).
#include "platform/DiskImages.h"
#include "platform/MountPoints.h"
#include "platform/SparseBundle.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <optional>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::DiskImageAttachOptions;
using platform::DiskImages;

// The user the tool works for: nobody, as sudo names the user who ran it.
constexpr uid_t kUser = 65534;
constexpr gid_t kGroup = 65534;

class DiskImagesForUser : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root (loop devices)";
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
        m_home = m_dir.filePath(QStringLiteral("home"));
        m_system = m_dir.filePath(QStringLiteral("system"));
        ASSERT_TRUE(QDir().mkpath(m_home));
        ASSERT_TRUE(QDir().mkpath(m_system + QStringLiteral("/empty")));
        ASSERT_EQ(::chown(QFile::encodeName(m_home).constData(), kUser, kGroup), 0);
        m_images.emplace(m_dir.filePath(QStringLiteral("state")));
        // The user's image, made for the user as root makes one for a project with administrator
        // rights, and one of root's.
        platform::DiskImageCreateOptions options;
        options.sizeBytes = 32LL * 1024 * 1024;
        options.volumeName = QStringLiteral("Mine");
        options.ownerGiven = true;
        options.owner = kUser;
        options.group = kGroup;
        ASSERT_TRUE(m_images->create(m_home + QStringLiteral("/Mine"), options, nullptr, &m_mine).ok());
        options.ownerGiven = false;
        options.volumeName = QStringLiteral("Roots");
        ASSERT_TRUE(m_images->create(m_system + QStringLiteral("/Roots"), options, nullptr, &m_roots).ok());
        m_sudoUid = qgetenv("SUDO_UID");
        qputenv("SUDO_UID", QByteArray::number(kUser));
    }

    void TearDown() override
    {
        if (m_images) {
            for (const QString& point : m_attached)
                m_images->detach(point, true);
        }
        if (m_sudoUid.isNull())
            qunsetenv("SUDO_UID");
        else
            qputenv("SUDO_UID", m_sudoUid);
    }

    // A folder of the user's.
    QString usersFolder(const QString& name)
    {
        const QString path = m_home + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkpath(path));
        EXPECT_EQ(::chown(QFile::encodeName(path).constData(), kUser, kGroup), 0);
        return path;
    }

    // A link of the user's in the home to the target.
    QString usersLink(const QString& name, const QString& target)
    {
        const QString path = m_home + QLatin1Char('/') + name;
        EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
        EXPECT_EQ(::lchown(QFile::encodeName(path).constData(), kUser, kGroup), 0);
        return path;
    }

    platform::DiskImageStatus attach(const QString& image, const DiskImageAttachOptions& options)
    {
        platform::AttachedImage attached;
        const platform::DiskImageStatus status = m_images->attach(image, options, nullptr, &attached);
        if (status.ok())
            m_attached << attached.mount.mountPoint;
        return status;
    }

    QTemporaryDir m_dir;
    QString m_home;
    QString m_system;
    std::optional<DiskImages> m_images;
    QString m_mine;
    QString m_roots;
    QByteArray m_sudoUid;
    QStringList m_attached;
};

TEST_F(DiskImagesForUser, TheUsersImageIsMountedOnTheUsersFolderOrInIt)
{
    DiskImageAttachOptions at;
    at.mountPoint = usersFolder(QStringLiteral("at"));
    ASSERT_TRUE(attach(m_mine, at).ok());
    EXPECT_TRUE(platform::MountPoints::isMountPoint(at.mountPoint));
    EXPECT_EQ(m_attached.value(0), at.mountPoint);
    ASSERT_TRUE(m_images->detach(at.mountPoint, true).ok());
    m_attached.clear();
    EXPECT_FALSE(platform::MountPoints::isMountPoint(at.mountPoint));

    // A new folder in a folder of the user's: made there, and gone with the detach.
    DiskImageAttachOptions in;
    in.mountRoot = usersFolder(QStringLiteral("in"));
    ASSERT_TRUE(attach(m_mine, in).ok());
    EXPECT_EQ(m_attached.value(0), in.mountRoot + QStringLiteral("/Mine"));
    EXPECT_TRUE(platform::MountPoints::isMountPoint(in.mountRoot + QStringLiteral("/Mine")));
}

TEST_F(DiskImagesForUser, ALinkOrAFolderThatIsNotTheUsersIsRefusedAndTheSystemsStaysAsItWas)
{
    const QString empty = m_system + QStringLiteral("/empty");
    const QString systemsImageFile = m_roots + QLatin1Char('/') + platform::SparseBundle::imageFileName();
    const struct {
        const char* what;
        QString image;
        QString mountPoint;
        QString mountRoot;
    } cases[] = {
        {"a mount point that is a link to the system's empty folder", m_mine, usersLink("point", empty), {}},
        {"a mount root that is a link to the system's folder", m_mine, {}, usersLink("root", m_system)},
        {"a mount point in the system's folder", m_mine, m_system + QStringLiteral("/made"), {}},
        {"a mount point below a link to the system's folder", m_mine, usersLink("above", m_system) + QStringLiteral("/new"), {}},
        {"an image of root's", m_roots, usersFolder(QStringLiteral("roots")), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DiskImageAttachOptions options;
        options.mountPoint = c.mountPoint;
        options.mountRoot = c.mountRoot;
        const platform::DiskImageStatus status = attach(c.image, options);
        EXPECT_FALSE(status.ok());
        EXPECT_FALSE(platform::MountPoints::isMountPoint(empty));
        EXPECT_EQ(QDir(m_system).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("empty"), QStringLiteral("Roots.sparsebundle")}));
        EXPECT_TRUE(m_attached.isEmpty()) << m_attached.join(QLatin1Char(' ')).toStdString();
    }

    // The user's image whose image file is swapped for another name of root's file (a hard link, as
    // root could have left one): refused, root's file as it was.
    const QString mineFile = m_mine + QLatin1Char('/') + platform::SparseBundle::imageFileName();
    const QByteArray before = testsupport::readFile(systemsImageFile);
    ASSERT_TRUE(QFile::remove(mineFile));
    ASSERT_EQ(::link(QFile::encodeName(systemsImageFile).constData(), QFile::encodeName(mineFile).constData()), 0);
    DiskImageAttachOptions options;
    options.mountPoint = usersFolder(QStringLiteral("swapped"));
    EXPECT_FALSE(attach(m_mine, options).ok());
    EXPECT_FALSE(platform::MountPoints::isMountPoint(options.mountPoint));
    EXPECT_TRUE(m_attached.isEmpty());
    EXPECT_TRUE(testsupport::readFile(systemsImageFile) == before) << "root's image file changed";
}

} // namespace
