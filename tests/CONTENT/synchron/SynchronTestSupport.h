#pragma once
// A temporary home with its own bundle (so the list files have a preferences identifier), a table of
// mounted volumes that the test fills, a container with a pane that records what it is told, and
// helpers that make locations.
#include "../General/WorkspaceFixture.h"
#include "../volumes/LocationTestSupport.h"

#include "ISynchron.h"
#include "ISynchronContainer.h"

#include "ICommon.h"
#include "QVLog.h"

#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <memory>
#include <optional>

#include <sys/stat.h>

namespace synchrontest {

// A pane controller that records what the container tells it.
struct RecordingPane : ISynchronPaneEvents {
    QList<int> projectChanged;
    QList<int> listChanged;
    QList<QPair<ISynchron*, qint32>> statusChanges; // project and its lastStateChange()
    int statusRedraws = 0;
    int stopAnalyzeCalls = 0;
    QList<bool> muted;
    QList<QPair<qint32, double>> indicators;
    int dockCalls = 0;

    void eventProjectChanged(int kind) override { projectChanged << kind; }
    void eventProjectPropertyChanged(int) override {}
    void eventProjectListChanged(int kind) override { listChanged << kind; }
    void eventChangedProjectStatus(ISynchron* project) override
    {
        statusChanges << qMakePair(project, project ? project->lastStateChange() : 0);
    }
    void sendTextInfoTypeTargetSender(const QString&, qint64, quint32, QObject*) override {}
    void validateStatusString() override { ++statusRedraws; }
    void setNoSendTextInfo(bool mute) override { muted << mute; }
    void stopAnalyze() override { ++stopAnalyzeCalls; }
    void setProcessIndicatorStateButtonIndicator(qint32 state, double position) override
    {
        indicators << qMakePair(state, position);
    }
    void processIndicatorPositionCollect(ISynchron*) override { ++dockCalls; }
};

// A location for a folder (made when missing) on a volume of the table.
inline ILocationPtr folderLocation(const QString& path)
{
    QDir().mkpath(path);
    ILocationPtr location = ILocation::create();
    EXPECT_TRUE(location->setupWithPath(path)) << path.toStdString();
    return location;
}

// The UUID of the volume mounted at the mount point, as the live table reads it; empty when none.
inline QString liveUuidOf(const QString& mountPoint)
{
    platform::MountTable table;
    if (!table.load())
        return QString();
    const auto mount = table.findByMountPoint(mountPoint);
    return mount ? mount->uuid : QString();
}

// A folder named by the raw bytes given (Latin-1 names, which Qt's own file calls cannot spell);
// with file content, a file of that content instead.
inline bool makeAtBytes(const QByteArray& path, const std::optional<QByteArray>& fileContent = std::nullopt)
{
    if (!fileContent)
        return ::mkdir(path.constData(), 0755) == 0;
    FILE* file = std::fopen(path.constData(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(fileContent->constData(), 1, size_t(fileContent->size()), file) == size_t(fileContent->size());
    return std::fclose(file) == 0 && written;
}

// One line that reached the message router.
struct RoutedLine {
    QString text;
    qint64 options = 0;
};

class SynchronFixture : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        QVariantMap info;
        info.insert(QStringLiteral("Pref identifier"), QStringLiteral("com.mellorin.MellorinVessora"));
        info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.mellorin.MellorinVessora"));
        makeBundle(info);
        setSyncPropertyScheme(0);
        ICommon::setCurrentFunctionKit(4);
        source = std::make_shared<locationtest::FakeVolumeSource>();
        LocationVolumeItem root = locationtest::volumeItem(QStringLiteral("System"), QStringLiteral("/"),
                                                           QStringLiteral("sda1"));
        // The system disk as the live table knows it, so that a run's check of its volume agrees.
        root.volumeUUID = liveUuidOf(QStringLiteral("/"));
        if (root.volumeUUID.isEmpty())
            root.volumeUUID = QStringLiteral("ROOT-UUID");
        source->items << root;
        ILocationVolumeSource::setShared(source);
        QVSetMessageRouter([this](const QString& text, qint64 options, QObject*) { routed.append({text, options}); });
    }
    void TearDown() override
    {
        QVSetMessageRouter(nullptr);
        container.reset();
        ILocationVolumeSource::setShared(nullptr);
        setSyncPropertyScheme(0);
        ICommon::setCurrentFunctionKit(0);
        WorkspaceFixture::TearDown();
    }

    QString syncsFile() const { return workspace() + QStringLiteral("/Syncs/Projects.plist"); }
    QString clonesFile() const { return workspace() + QStringLiteral("/Clones/Projects.plist"); }

    // A new container (the shared one) with the recording pane.
    ISynchronContainer& makeContainer()
    {
        container.reset();
        container = std::make_unique<ISynchronContainer>();
        container->setInterfaceController(&pane);
        return *container;
    }

    // A volume of the table mounted at the path.
    LocationVolumeItem addVolume(const QString& name, const QString& mountPoint, const QString& uuid,
                                 qint32 kind = LocationVolumeItem::kKindInternal)
    {
        LocationVolumeItem item = locationtest::volumeItem(name, mountPoint, QStringLiteral("sd") + name, kind);
        item.volumeUUID = uuid;
        if (kind == LocationVolumeItem::kKindUSB)
            item.flags |= LocationVolumeItem::kFlagRemovable;
        source->items << item;
        source->volumeUUIDs.insert(mountPoint, uuid);
        return item;
    }
    // A location for each volume of the table, in its order (what the clone menus offer).
    QList<ILocationPtr> tableLocations() const
    {
        QList<ILocationPtr> locations;
        for (const LocationVolumeItem& item : source->items) {
            ILocationPtr location = ILocation::create();
            location->setupFromVBI(item);
            locations << location;
        }
        return locations;
    }
    void removeVolume(const QString& uuid)
    {
        source->items.removeIf([&uuid](const LocationVolumeItem& item) { return item.volumeUUID == uuid; });
    }

    // A location for a path on a volume of the table.
    static ILocationPtr locationAt(const QString& path)
    {
        ILocationPtr location = ILocation::create();
        EXPECT_TRUE(location->setupWithPath(path)) << path.toStdString();
        return location;
    }

    // A share given by URL that is not mounted.
    static ILocationPtr shareLocation(const QString& url, const QString& name)
    {
        ILocationPtr location = ILocation::create();
        location->setDeviceType(ldtNetworkURL);
        location->setURLStr(url);
        location->setDisplayName(name);
        location->setPathFromMountPoint(QStringLiteral("/Docs"));
        location->setActive(false);
        return location;
    }

    QStringList routedTexts() const
    {
        QStringList list;
        for (const RoutedLine& line : routed)
            list << line.text;
        return list;
    }

    std::shared_ptr<locationtest::FakeVolumeSource> source;
    std::unique_ptr<ISynchronContainer> container;
    RecordingPane pane;
    QList<RoutedLine> routed;
};

} // namespace synchrontest
