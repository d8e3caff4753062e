#include "platform/SparseBundle.h"

#include "platform/PropertyList.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::PropertyList;
using platform::SparseBundle;

namespace {

QString makeBundle(const QTemporaryDir& dir, const QString& name, const QVariantMap& info, bool withImage)
{
    const QString path = dir.filePath(name);
    QDir().mkpath(path);
    if (!info.isEmpty())
        PropertyList::writeFile(path + QStringLiteral("/info.plist"), info);
    if (withImage)
        testsupport::writeFile(path + QStringLiteral("/image.ext4"), "x");
    return path;
}

} // namespace

TEST(SparseBundle, NamesGetTheExtensionOnce)
{
    EXPECT_EQ(SparseBundle::withExtension(QStringLiteral("/a/b/Backup")), QStringLiteral("/a/b/Backup.sparsebundle"));
    EXPECT_EQ(SparseBundle::withExtension(QStringLiteral("/a/b/Backup.sparsebundle")),
              QStringLiteral("/a/b/Backup.sparsebundle"));
    EXPECT_EQ(SparseBundle::withExtension(QStringLiteral("/a/./b//x.dmg")), QStringLiteral("/a/b/x.dmg.sparsebundle"));
}

TEST(SparseBundle, OpensOnlyAWholeBundleOfOurFormat)
{
    QTemporaryDir dir;
    const QVariantMap good = SparseBundle::newInfo(64LL << 20, false, QStringLiteral("Vol"), QStringLiteral("u"),
                                                   QStringLiteral("Apple_HFS"));
    QVariantMap otherFormat = good;
    otherFormat.insert(QStringLiteral("image-format"), QStringLiteral("bands"));
    QVariantMap noSize = good;
    noSize.remove(QStringLiteral("size"));
    QVariantMap encrypted = good;
    encrypted.insert(QStringLiteral("encrypted"), true);
    struct Case {
        const char* name;
        QVariantMap info;
        bool image;
        bool ok;
    };
    const Case cases[] = {
        {"good.sparsebundle", good, true, true},
        {"noinfo.sparsebundle", {}, true, false},
        {"other.sparsebundle", otherFormat, true, false},
        {"nosize.sparsebundle", noSize, true, false},
        {"noimage.sparsebundle", good, false, false},
        {"nocipher.sparsebundle", encrypted, true, false},
    };
    for (const Case& c : cases) {
        const QString path = makeBundle(dir, QString::fromUtf8(c.name), c.info, c.image);
        SparseBundle bundle;
        QString error;
        EXPECT_EQ(SparseBundle::open(path, &bundle, &error), c.ok) << c.name << " " << error.toStdString();
    }
    // The image file must be a file of the bundle, not a link to one elsewhere.
    const QString linked = makeBundle(dir, QStringLiteral("linked.sparsebundle"), good, false);
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("good.sparsebundle/image.ext4")),
                            linked + QStringLiteral("/image.ext4")));
    EXPECT_FALSE(SparseBundle::open(linked, nullptr));
    EXPECT_FALSE(SparseBundle::open(dir.filePath(QStringLiteral("missing.sparsebundle")), nullptr));
}

TEST(SparseBundle, NewSizeKeepsKeysThatOthersAdded)
{
    QTemporaryDir dir;
    const QString path = makeBundle(dir, QStringLiteral("Vol.sparsebundle"),
                                    SparseBundle::newInfo(64LL << 20, false, QString(), QString(), QString()), true);
    SparseBundle bundle;
    ASSERT_TRUE(SparseBundle::open(path, &bundle));
    EXPECT_EQ(bundle.volumeName(), QStringLiteral("Vol")); // no name recorded: the bundle's
    EXPECT_EQ(bundle.contentHint(), QStringLiteral("Apple_HFS"));
    // Written by someone else after we opened it.
    QVariantMap info;
    ASSERT_TRUE(PropertyList::readDictionary(bundle.infoPath(), &info));
    info.insert(QStringLiteral("made"), QStringLiteral("Quorvin"));
    ASSERT_TRUE(PropertyList::writeFile(bundle.infoPath(), info));

    QString error;
    ASSERT_TRUE(bundle.setSizeBytes(128LL << 20, &error)) << error.toStdString();
    ASSERT_TRUE(PropertyList::readDictionary(bundle.infoPath(), &info));
    EXPECT_EQ(info.value(QStringLiteral("size")).toLongLong(), 128LL << 20);
    EXPECT_EQ(info.value(QStringLiteral("made")).toString(), QStringLiteral("Quorvin"));
    EXPECT_EQ(bundle.sizeBytes(), 128LL << 20);
}
