// Restores from an archive that a build wrote onto a loop-mounted ext4 volume, after that volume was
// unmounted and mounted again: the whole archive and a part of it, into folders, for a plain archive
// and for a compressed, encrypted and split one (whose volumes the cat tool asks for).
#include "ArchiveRunFixture.h"

#include "ScopedImages.h"

using namespace archivetest;

namespace {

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
    }

    // Restores the project's only archive (the whole of it without a member list) into the folder
    // through the container's queue.
    void restoreInto(CBackup* project, const QString& folder, const std::optional<QStringList>& members)
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        // The password as the user gives it for each restore.
        if (project->encryptionMethod() != cmNone)
            dynamic_cast<IBackup&>(project->runner()).setCurrentPassword(QString::fromUtf8(kPassword));
        project->setSelection(true);
        project->setSelectedArchiveIndex(0);
        container().restoreSelectedBackups(nullptr, folder, members, true);
        ASSERT_TRUE(waitUntilIdle());
        project->setSelection(false);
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
