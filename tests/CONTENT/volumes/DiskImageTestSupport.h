#pragma once
// Fakes for the disk-image tests: a tool runner that records every call (arguments and standard
// input) and answers as the test says, volume sizes given by the test, a backup project that records
// what the image tells it, and a clean-up that detaches whatever a real-tool test left attached.
#include "DiskImageToolRunner.h"
#include "IDiskImage.h"
#include "IDiskImageBackup.h"
#include "IDiskImageToolRunner.h"
#include "IDiskImageVolumeSpace.h"
#include "LocationTestSupport.h"

#include "platform/MountTable.h"
#include "platform/PropertyList.h"

#include "ScopedImages.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QTemporaryDir>
#include <QPair>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>

namespace ditest {

// ---- Tool runner

class FakeToolRunner : public IDiskImageToolRunner {
public:
    struct Call {
        QStringList arguments;
        QByteArray input;
        bool merged = true;
        bool waited = true; // run (true) or start (false)
    };
    QList<Call> calls;
    // Answers a call; the default answers success with no output.
    std::function<DiskImageToolResult(const DiskImageToolCall&)> answer;
    // Finish callbacks of started calls not run yet (runStartedAtOnce false).
    QList<QPair<DiskImageToolResult, Finished>> pending;
    bool runStartedAtOnce = true;

    static DiskImageToolResult ok(const QByteArray& out = {}, const QByteArray& err = {})
    {
        DiskImageToolResult result;
        result.exited = true;
        result.exitCode = 0;
        result.out = out;
        result.err = err;
        return result;
    }
    static DiskImageToolResult failed(int code, const QByteArray& out = {})
    {
        DiskImageToolResult result;
        result.exited = true;
        result.exitCode = code;
        result.out = out;
        return result;
    }

    DiskImageToolResult run(const DiskImageToolCall& call) override
    {
        calls.append({call.arguments, call.input, call.mergedOutput, true});
        return answer ? answer(call) : ok();
    }
    void start(const DiskImageToolCall& call, Finished finished) override
    {
        calls.append({call.arguments, call.input, call.mergedOutput, false});
        const DiskImageToolResult result = answer ? answer(call) : ok();
        if (runStartedAtOnce)
            finished(result);
        else
            pending.append({result, finished});
    }
    QStringList verbs() const
    {
        QStringList list;
        for (const Call& call : calls)
            list << call.arguments.value(0);
        return list;
    }
};

// The list of attached images as the tool writes it.
inline QByteArray infoPlist(const QList<QPair<QString, QString>>& imagesAndMountPoints)
{
    QVariantList images;
    for (const auto& entry : imagesAndMountPoints) {
        QVariantMap entity{{QStringLiteral("mount-point"), entry.second},
                           {QStringLiteral("dev-entry"), QStringLiteral("/dev/loop9")}};
        images << QVariantMap{{QStringLiteral("image-path"), entry.first},
                              {QStringLiteral("system-entities"), QVariantList{entity}}};
    }
    QByteArray data;
    platform::PropertyList::toData(QVariantMap{{QStringLiteral("images"), images}}, &data);
    return data;
}

// Image information with a partition list of the tool's shape.
inline QByteArray imageInfoPlist(const QString& uuid, const QString& hint = QStringLiteral("Apple_HFS"))
{
    QVariantList partitions;
    for (const char* other : {"MBR", "Primary GPT Header", "Primary GPT Table", "Apple_Free"})
        partitions << QVariantMap{{QStringLiteral("partition-hint"), QString::fromLatin1(other)}};
    partitions << QVariantMap{{QStringLiteral("partition-hint"), hint}, {QStringLiteral("partition-UUID"), uuid}};
    for (const char* other : {"Apple_Free", "Backup GPT Table", "Backup GPT Header"})
        partitions << QVariantMap{{QStringLiteral("partition-hint"), QString::fromLatin1(other)}};
    QVariantMap info{{QStringLiteral("partitions"), QVariantMap{{QStringLiteral("partitions"), partitions}}}};
    QByteArray data;
    platform::PropertyList::toData(info, &data);
    return data;
}

// ---- Volume sizes

class FakeVolumeSpace : public IDiskImageVolumeSpace {
public:
    struct Space {
        qint64 freeBytes = 0;
        qint64 totalBytes = 0;
    };
    QHash<QString, Space> volumes;     // by mount point
    QHash<QString, QString> holders;   // path -> mount point that holds it
    QString defaultHolder = QStringLiteral("/");

    QString mountPointForPath(const QString& path) const override
    {
        QString best;
        for (auto it = holders.cbegin(); it != holders.cend(); ++it) {
            if (platform::MountTable::isPathUnder(path, it.key()) && it.key().size() > best.size())
                best = it.key();
        }
        return best.isEmpty() ? defaultHolder : holders.value(best);
    }
    bool spaceOnVolume(const QString& mountPoint, qint64* freeBytes, qint64* totalBytes) const override
    {
        if (!volumes.contains(mountPoint))
            return false;
        *freeBytes = volumes.value(mountPoint).freeBytes;
        *totalBytes = volumes.value(mountPoint).totalBytes;
        return true;
    }
};

// Installs a runner and volume sizes for the life of the object; the defaults afterwards.
class ScopedCollaborators {
public:
    ScopedCollaborators(std::shared_ptr<IDiskImageToolRunner> runner, std::shared_ptr<IDiskImageVolumeSpace> space)
    {
        IDiskImage::setToolRunner(std::move(runner));
        IDiskImage::setVolumeSpace(std::move(space));
        IDiskImage::clearSizeLimitCache();
    }
    ~ScopedCollaborators()
    {
        IDiskImage::setToolRunner(nullptr);
        IDiskImage::setVolumeSpace(nullptr);
        IDiskImage::setPasswordDialog(nullptr);
        IDiskImage::setRenameQuestion(nullptr);
        IDiskImage::clearSizeLimitCache();
    }
    ScopedCollaborators(const ScopedCollaborators&) = delete;
    ScopedCollaborators& operator=(const ScopedCollaborators&) = delete;
};

// ---- Backup project

class FakeBackupProject : public IDiskImageBackup {
public:
    struct Message {
        QString text;
        qint64 options;
    };
    struct State {
        qint32 code;
        double data;
        bool operator==(const State&) const = default;
    };

    ILocationPtr destination;
    QString projectFileName = QStringLiteral("Docs_0123ABCD-4567-89EF-0123-456789ABCDEF");
    QString projectName = QStringLiteral("Docs");
    QString projectUUID = QStringLiteral("0123ABCD-4567-89EF-0123-456789ABCDEF");
    qint32 targetType = 1;
    bool targetChanged = false;
    bool passwordInKeychain = false;
    qint32 maxSizeType = 0;
    double customValue = 0;
    bool admin = false;

    // getBackupDIMaxSizeByUser...: the password the user gives; refused when null.
    QString userPassword;
    // resizeBDI...: the mount point answered (null: the resize failed); getBDIMinSize...: the size.
    QString resizeAnswer = QStringLiteral("/fake/resized");
    double minimumSize = 0;
    // Runs instead of the canned answers when set (real-tool tests resize through the image).
    std::function<QString(const QString& password, double size)> resizeThrough;
    std::function<double(const QString& password)> minimumThrough;

    QList<Message> messages;
    QList<State> states;
    QList<double> resizes;
    int minimumQueries = 0;
    int saves = 0;
    QStringList lastFolders;
    int lastFolderCalls = 0;
    int passwordRequests = 0;

    ILocationPtr destLocation() const override { return destination; }
    QString fileName() const override { return projectFileName; }
    QString name() const override { return projectName; }
    QString UUID() const override { return projectUUID; }
    qint32 backupTargetType() const override { return targetType; }
    bool isTargetChanged() const override { return targetChanged; }
    void setTargetChanged(bool changed) override { targetChanged = changed; }
    bool isBDIPasswordInKeychain() const override { return passwordInKeychain; }
    void setBDIPasswordInKeychain(bool inKeychain) override { passwordInKeychain = inKeychain; }
    qint32 DIMaxSizeType() const override { return maxSizeType; }
    double DIMaxSizeCustomValue() const override { return customValue; }
    void setDIMaxSizeCustomValue(double gigabytes) override { customValue = gigabytes; }
    bool getBackupDIMaxSizeByUserPasswordPasswordInKeychain(double*, QString* password, bool*) override
    {
        ++passwordRequests;
        if (userPassword.isNull())
            return false;
        *password = userPassword;
        return true;
    }
    QString resizeBDIWithPasswordNewSizeInGB(const QString& password, double sizeInGB) override
    {
        resizes << sizeInGB;
        return resizeThrough ? resizeThrough(password, sizeInGB) : resizeAnswer;
    }
    double getBDIMinSizeLimitInGBWithPassword(const QString& password) override
    {
        ++minimumQueries;
        return minimumThrough ? minimumThrough(password) : minimumSize;
    }
    bool isUseAdminPrivilegesForPass(qint64) const override { return admin; }
    void setLastProcessFolder(const QString& folder) override
    {
        ++lastFolderCalls;
        lastFolders << folder;
    }
    void setBDILastWorkingState(qint32 code, double data) override { states.append({code, data}); }
    void processMessageOptionsSender(const QString& text, qint64 options, QObject*) override
    {
        messages.append({text, options});
    }
    void saveProjectList() override { ++saves; }

    QStringList texts() const
    {
        QStringList list;
        for (const Message& message : messages)
            list << message.text;
        return list;
    }
    bool said(const QString& text, qint64 options) const
    {
        for (const Message& message : messages)
            if (message.text == text && message.options == options)
                return true;
        return false;
    }
};

// A location for a folder on a volume that the test's volume table knows (mounted at volumeRoot).
inline ILocationPtr folderLocation(const std::shared_ptr<locationtest::FakeVolumeSource>& source,
                                   const QString& volumeRoot, const QString& pathBelow)
{
    LocationVolumeItem item = locationtest::volumeItem(QStringLiteral("Vol"), volumeRoot, QStringLiteral("sdz1"));
    item.volumeUUID = QStringLiteral("VOL-UUID");
    source->items = {item};
    ILocationPtr location = ILocation::create();
    location->setupFromVBI(item);
    location->setPathFromMountPoint(pathBelow);
    return location;
}

// ---- Real tool

// The bundle's disk-image tool.
inline QString bundleToolPath()
{
    return testsupport::bundlePath() + QStringLiteral("/Contents/Resources/hdiutil");
}

// A private work folder for images, the tool's state inside it (the environment of this test
// process, which the tool inherits), the bundle's tool installed for IDiskImage, and, on the way
// out, even after a failure: every image detached through the tool, then whatever is still mounted
// or attached below the folder undone by force.
class RealToolFixture {
public:
    RealToolFixture()
    {
        m_work = QFileInfo(m_dir.path()).canonicalFilePath();
        m_state = m_work + QStringLiteral("/state");
        m_oldState = qgetenv("MV_HDIUTIL_STATE_DIR");
        m_hadState = qEnvironmentVariableIsSet("MV_HDIUTIL_STATE_DIR");
        qputenv("MV_HDIUTIL_STATE_DIR", QFile::encodeName(m_state));
        IDiskImage::setToolRunner(std::make_shared<DiskImageToolRunner>(bundleToolPath()));
        IDiskImage::clearSizeLimitCache();
    }
    ~RealToolFixture()
    {
        cleanUp();
        IDiskImage::setToolRunner(nullptr);
        IDiskImage::setVolumeSpace(nullptr);
        IDiskImage::setPasswordDialog(nullptr);
        IDiskImage::clearSizeLimitCache();
        if (m_hadState)
            qputenv("MV_HDIUTIL_STATE_DIR", m_oldState);
        else
            qunsetenv("MV_HDIUTIL_STATE_DIR");
    }
    RealToolFixture(const RealToolFixture&) = delete;
    RealToolFixture& operator=(const RealToolFixture&) = delete;

    bool isValid() const { return m_dir.isValid() && !m_work.isEmpty(); }
    QString work() const { return m_work; }
    QString path(const QString& name) const { return m_work + QLatin1Char('/') + name; }

    // Whatever is mounted below the work folder (deepest first).
    QStringList mountsUnder() const { return testsupport::mountsUnder(m_work); }

private:
    void cleanUp()
    {
        if (m_work.isEmpty())
            return;
        const QVariantList images = IDiskImage::mountVolumesInfo().value(QStringLiteral("images")).toList();
        for (const QVariant& image : images) {
            const QVariantList entities = image.toMap().value(QStringLiteral("system-entities")).toList();
            const QString mountPoint = entities.value(0).toMap().value(QStringLiteral("mount-point")).toString();
            if (!mountPoint.isEmpty())
                IDiskImage::detachDIWithMountPointWaiting(mountPoint, true);
        }
        testsupport::undoMountsAndLoopsUnder(m_work);
    }

    QTemporaryDir m_dir; // removed only after the clean-up has run
    QString m_work;
    QString m_state;
    QByteArray m_oldState;
    bool m_hadState = false;
};

} // namespace ditest
