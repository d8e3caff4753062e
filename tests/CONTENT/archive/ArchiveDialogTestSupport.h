/*
 * Sets up a settings controller whose surroundings are all fakes that a test can fill and inspect.
 * SetUp puts the volume source, runner factory and password store into their global slots, then
 * builds the controller on the fake host and gives it callbacks that read the fixture's fields
 * when called. Tests therefore change those fields after SetUp and see the effect at the
 * controller's next question. TearDown destroys the controller first and then clears the global
 * slots, since they refer to members of the fixture.
 */
#pragma once
// The archive dialogs' test ground: a temporary home with its own bundle, a table of mounted volumes
// the test fills (the destination menu's candidates are made from it), a runner that records the
// project's lines, a password store, and a window hub that answers the dialog's questions.
#include "../General/WorkspaceFixture.h"
#include "../volumes/LocationTestSupport.h"

#include "CBackup.h"
#include "IBSettingsViewController.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace archivetest {

// Records what the project tells its runner.
class RecordingRunner : public CBackupRunnerLink {
public:
    void registerExternalChange(int code) override { changes.push_back(code); }
    void processMessage(const QString& text, qint64 options) override { lines.append({text, options}); }
    std::vector<int> changes;
    QList<QPair<QString, qint64>> lines;
};

// Looks at the account alone and ignores the other two arguments. A removal is recorded and
// answered with true even when the account was not there.
class FakePasswordStore : public CBackup::PasswordStore {
public:
    bool exists(const QString&, const QString&, const QString& account) override { return accounts.contains(account); }
    bool remove(const QString&, const QString&, const QString& account) override
    {
        removed << account;
        accounts.removeAll(account);
        return true;
    }
    QStringList accounts;
    QStringList removed;
};

// The archive window and main window as the dialog sees them.
class FakeSettingsHost : public IBSettingsHost {
public:
    bool isUniqueNameExcludeProject(const QString& name, const CBackup* excluded) const override
    {
        // A taken name is still free for the project that bears it: with "A" in takenNames, "A" is
        // refused unless excluded is itself named "A".
        return !takenNames.contains(name) || (excluded && excluded->getName() == name);
    }
    bool chooseDestPathByUser(const ILocationPtr& location) override
    {
        // Counted before the cancel check, so cancelled choices count too.
        ++chooserCalls;
        // isNull, not isEmpty: an empty but non-null string counts as a choice and is passed on as
        // the path.
        if (chosenFolder.isNull())
            return false;
        location->setPathFromMountPoint(chosenFolder);
        return true;
    }
    void setCurrentBackupColor(const QColor& color) override { colors << color; }
    void eventChangedCurrentBackup() override { ++changedEvents; }
    bool needUseAgentByUser() override
    {
        ++agentQuestions;
        return agentAnswer;
    }
    void setAgentAutostart(bool on) override { autostart << on; }
    void settingsSheetDidEnd(int code) override { endings << code; }

    QStringList takenNames;
    // The folder the user picks; null: the user cancels.
    QString chosenFolder;
    int chooserCalls = 0;
    QList<QColor> colors;
    int changedEvents = 0;
    int agentQuestions = 0;
    bool agentAnswer = true;
    QList<bool> autostart;
    QList<int> endings;
};

class ArchiveDialogFixture : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        makeBundle({{"Pref identifier", "com.mellorin.MellorinVessora"},
                    {"CFBundleIdentifier", "com.mellorin.MellorinVessora"}});
        source = std::make_shared<locationtest::FakeVolumeSource>();
        ILocationVolumeSource::setShared(source);
        runner = std::make_shared<RecordingRunner>();
        // Hands the same runner to each project, so the lines and changes of several projects end
        // up in one record.
        CBackup::setRunnerFactory([this](CBackup*) { return runner; });
        CBackup::setPasswordStore(&store);
        core = std::make_unique<IBSettingsViewController>(&host);
        core->setTwelveHourClockSource([this] { return twelveHours; });
        // Makes new locations from the table at each call, so a volume added or removed after
        // SetUp shows the next time the list is asked for.
        core->setVolumeListSource([this] {
            QList<ILocationPtr> devices;
            for (const LocationVolumeItem& item : std::as_const(source->items)) {
                ILocationPtr location = ILocation::create();
                location->setupFromVBI(item);
                devices << location;
            }
            return devices;
        });
        core->setRecorderListSource([this] { return recorders; });
    }
    void TearDown() override
    {
        // Goes first, while the store, the factory and the volume source are still in place for
        // anything its destruction may use.
        core.reset();
        CBackup::setPasswordStore(nullptr);
        CBackup::setRunnerFactory(nullptr);
        ILocationVolumeSource::setShared(nullptr);
        WorkspaceFixture::TearDown();
    }

    // A mounted volume of the table: its mount point is a folder of the test.
    LocationVolumeItem addVolume(const QString& name, const QString& uuid, qint32 kind = LocationVolumeItem::kKindInternal,
                                 quint64 flags = 0)
    {
        const QString mountPoint = m_dir.path() + QLatin1Char('/') + name;
        QDir().mkpath(mountPoint);
        LocationVolumeItem item = locationtest::volumeItem(name, mountPoint, QStringLiteral("sd") + name, kind);
        item.volumeUUID = uuid;
        // Adds to the flags that volumeItem set instead of replacing them.
        item.flags |= flags;
        // A USB volume is marked removable twice, in the item's flags and in the source's own
        // table, so that both ways of asking agree.
        if (kind == LocationVolumeItem::kKindUSB)
            item.flags |= LocationVolumeItem::kFlagRemovable;
        source->items << item;
        source->volumeUUIDs.insert(mountPoint, uuid);
        if (kind == LocationVolumeItem::kKindUSB)
            source->removable.insert(mountPoint, true);
        // A copy: changing it later does not change the row in the table.
        return item;
    }
    void removeVolume(const QString& uuid)
    {
        // Takes out the row alone; the folder and the mount point's entries in volumeUUIDs and
        // removable stay.
        source->items.removeIf([&uuid](const LocationVolumeItem& item) { return item.volumeUUID == uuid; });
    }
    QString mountPointOf(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    // A disc recorder of the machine.
    static ILocationPtr recorder(const QString& name)
    {
        ILocationPtr location = ILocation::create();
        location->setWritable(true);
        location->setDisplayName(name);
        location->setDeviceType(ldtCDDVD);
        location->setActive(true);
        location->setUserDevice(QStringLiteral("Optical drives"));
        return location;
    }
    // A project whose destination is the folder on the named volume.
    std::unique_ptr<CBackup> project(const QString& name, const QString& volume = QString(),
                                     const QString& folder = QString())
    {
        auto p = std::make_unique<CBackup>(name);
        p->setName(name);
        // The volume must have been added with addVolume before, as it is looked up by name in the
        // table. Without a volume name the location stays as the constructor left it.
        if (!volume.isEmpty()) {
            for (const LocationVolumeItem& item : std::as_const(source->items))
                if (item.name == volume) {
                    p->location().setupFromVBI(item);
                    QDir().mkpath(mountPointOf(volume) + QLatin1Char('/') + folder);
                }
            // After setupFromVBI, because the folder is given relative to the mount point which
            // that call supplies.
            p->location().setPathFromMountPoint(folder);
        }
        // The calls above may mark the project as changed; cleared here, so that a test sees the
        // changes it causes itself.
        p->setChanged(false);
        return p;
    }
    QStringList menuTitles() const
    {
        QStringList titles;
        // Separators get a prefix so that one list of strings can check order and kind together: a
        // separator titled "Disks" reads "-- Disks".
        for (const IBackup3DestinationMenuItem& item : core->destinationMenu())
            titles << (item.separator ? QStringLiteral("-- ") + item.title : item.title);
        return titles;
    }

    QTemporaryDir m_dir;
    std::shared_ptr<locationtest::FakeVolumeSource> source;
    std::shared_ptr<RecordingRunner> runner;
    FakePasswordStore store;
    FakeSettingsHost host;
    QList<ILocationPtr> recorders;
    // Read through a callback at each question, so a test may switch it at any time.
    bool twelveHours = false;
    // Declared after host, to which it holds a pointer, so it is also destroyed before it.
    std::unique_ptr<IBSettingsViewController> core;
};

} // namespace archivetest
