#pragma once
// A temporary home with its own bundle (so the list file has a preferences identifier), a table of
// mounted volumes that the test fills, and helpers that make locations and projects.
#include "../General/WorkspaceFixture.h"
#include "../volumes/LocationTestSupport.h"

#include "IBackup3.h"
#include "IBackup3Container.h"
#include "ICommon.h"
#include "ScheduleDate.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <memory>

namespace backup3test {

// Writes a file, making its folders; false when it could not be written.
inline bool writeTestFile(const QString& path, const QByteArray& bytes = QByteArray("x"))
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readTestFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One line that reached the message router.
struct RoutedLine {
    QString text;
    qint64 options;
    QObject* sender;
};

// A pane controller that counts what the list tells it and hands out numbered UUIDs.
struct RecordingPane : IBackup3PaneEvents {
    int projectChanged = 0;
    int propertyChanged = 0;
    int listChanged = 0;
    QList<IBackup3*> statusChanges;
    int uuids = 0;

    void eventProjectChanged() override { ++projectChanged; }
    void eventProjectPropertyChanged() override { ++propertyChanged; }
    void eventProjectListChanged() override { ++listChanged; }
    void setStatusIsLogIsStatus(const QString&, bool, bool) override {}
    void setProcessState(double) override {}
    void eventProcessFinished(qint64) override {}
    void eventChangedProjectStatus(IBackup3* project) override { statusChanges << project; }
    void sendTextInfoTypeTargetSender(const QString&, qint64, quint32, QObject*) override {}
    QString generateUUID() override
    {
        return QStringLiteral("00000000-0000-0000-0000-%1").arg(++uuids, 12, 10, QLatin1Char('0'));
    }
};

class Backup3Fixture : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        QVariantMap info;
        info.insert(QStringLiteral("Pref identifier"), QStringLiteral("com.mellorin.MellorinVessora"));
        info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.mellorin.MellorinVessora"));
        makeBundle(info, {{QStringLiteral("ParamProc.plist"), QVariantMap{{QStringLiteral("clone_system_excludes"),
                                                                          QStringLiteral("/dev/*\n/tmp/*\n")}}}});
        ASSERT_TRUE(QDir().mkpath(backupsFolder()));
        g_backup3PropertyScheme = 0;
        source = std::make_shared<locationtest::FakeVolumeSource>();
        LocationVolumeItem root = locationtest::volumeItem(QStringLiteral("System"), QStringLiteral("/"),
                                                           QStringLiteral("sda1"));
        root.volumeUUID = QStringLiteral("ROOT-UUID");
        source->items << root;
        ILocationVolumeSource::setShared(source);
    }
    void TearDown() override
    {
        ILocationVolumeSource::setShared(nullptr);
        IBackup3DiskImage::setFactory(nullptr);
        IBackup3::setKeychainRemover(nullptr);
        g_backup3PropertyScheme = 0;
        WorkspaceFixture::TearDown();
    }

    QString backupsFolder() const { return workspace() + QStringLiteral("/Backups"); }
    QString projectsFile() const { return backupsFolder() + QStringLiteral("/Projects.plist"); }

    // A USB volume of the table.
    LocationVolumeItem addUsbVolume(const QString& name, const QString& mountPoint, const QString& uuid)
    {
        LocationVolumeItem item = locationtest::volumeItem(name, mountPoint, QStringLiteral("sdb1"),
                                                           LocationVolumeItem::kKindUSB);
        item.volumeUUID = uuid;
        item.flags |= LocationVolumeItem::kFlagRemovable;
        source->items << item;
        source->volumeUUIDs.insert(mountPoint, uuid);
        return item;
    }

    // A location for a path on the root volume of the table.
    static ILocationPtr locationAt(const QString& path)
    {
        ILocationPtr location = ILocation::create();
        EXPECT_TRUE(location->setupWithPath(path)) << path.toStdString();
        return location;
    }

    std::shared_ptr<locationtest::FakeVolumeSource> source;
};

} // namespace backup3test
