// A backup project's image object: made by the installed maker over a disk image in backup mode,
// named after the project, and stored back as it was read.
#include "Backup3TestSupport.h"

#include "Backup3DiskImage.h"
#include "IBackup3.h"

#include <gtest/gtest.h>

using backup3test::Backup3Fixture;

namespace {

class Backup3DiskImageTest : public Backup3Fixture {
protected:
    void SetUp() override
    {
        Backup3Fixture::SetUp();
        Backup3DiskImage::installFactory();
    }
    static QVariantMap savedDict(const IBackup3& p)
    {
        QVariantMap dict;
        p.saveToDict(dict);
        return dict;
    }
};

} // namespace

TEST_F(Backup3DiskImageTest, TheStoredDictionaryComesBackAsItWasRead)
{
    const QVariantMap stored{{"NamePreffix", QStringLiteral("_x")},
                             {"PasswordMD5", QByteArray(16, '\x5a')},
                             {"KeptForLater", qint64(3)}};
    const struct {
        const char* what;
        QVariantMap image;
    } cases[] = {
        {"both keys and another", stored},
        {"a suffix of another kind stays", QVariantMap{{"NamePreffix", qint64(7)}}},
        {"empty", QVariantMap{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IBackup3 p;
        QVariantMap dict{{"Name", QStringLiteral("Img")}, {"UseDiskImage", qint64(2)}, {"BackupDiskImage", c.image}};
        ASSERT_TRUE(p.loadFromDict(dict));
        ASSERT_TRUE(std::dynamic_pointer_cast<Backup3DiskImage>(p.getBDI()));
        EXPECT_EQ(savedDict(p).value("BackupDiskImage").toMap(), c.image);
        // Even empty (a plain image's): it says that the project has an image.
        EXPECT_TRUE(savedDict(p).contains("BackupDiskImage"));
    }
}

TEST_F(Backup3DiskImageTest, ANewImageIsNamedAfterTheProject)
{
    IBackup3 p;
    p.setFileName(QStringLiteral("Docs_0123ABCD-4567-89EF-0123-456789ABCDEF"));
    p.setBackupTargetType(kB3TargetEncryptedDiskImage);
    auto image = Backup3DiskImage::createWithBackup(p);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->fileName(), QStringLiteral("encr_Docs_0123ABCD.sparsebundle"));
    EXPECT_TRUE(image->isEncrypted());
    EXPECT_TRUE(image->mountedContentPath().isEmpty());
    EXPECT_TRUE(image->currentPassword().isNull());
    EXPECT_EQ(image->detachDIWithWaiting(true), 1); // nothing attached by it
    EXPECT_TRUE(image->saveToDict().isEmpty());
    EXPECT_EQ(image->image()->backup(), static_cast<IDiskImageBackup*>(&p));
}
