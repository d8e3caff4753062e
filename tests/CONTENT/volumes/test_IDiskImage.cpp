// The disk image as it drives the tool, seen through a tool runner of the tests' own: the exact
// arguments and standard-input bytes of every operation, the answers read from the tool, the size
// rules of a backup run with their working states, and the per-project information file.
#include "DiskImageTestSupport.h"
#include "IDiskImage.h"
#include "ILocation.h"
#include "MessageOptions.h"

#include "../General/PasswordDialogTestSupport.h"

#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using ditest::FakeBackupProject;
using ditest::FakeToolRunner;
using ditest::FakeVolumeSpace;
using locationtest::FakeVolumeSource;
using locationtest::ScopedVolumeSource;

namespace {

// Equals the mount point and the path that locationImage() sets, put together: "/vol" plus
// "/Images/Backup.sparsebundle". Change one and the other has to follow, or the expected arguments
// no longer match. Nothing is created at this path on disk.
const QString kImagePath = QStringLiteral("/vol/Images/Backup.sparsebundle");
const QString kMountPoint = QStringLiteral("/fake/image");

// Takes the size explicitly because the expected input holds zero bytes. A QByteArray made from a
// plain char pointer would end at the first of them.
QByteArray bytes(const char* text, int size)
{
    return QByteArray(text, size);
}

// Base fixture whose fake tool keeps state between calls. An attach writes the image into
// `attached`, a later "info" lists what is there, and a detach removes it again, so a test can run
// a whole sequence and see consistent answers. A test steers failures through the exit code
// members, or replaces runner->answer and then loses this shared state.
class DiskImageTest : public ::testing::Test {
protected:
    // The lambda looks at the members at the time of each call, so a test can change an exit code
    // or an output text between two operations. A derived fixture has to call this SetUp itself,
    // or the runner has no answers from here.
    void SetUp() override
    {
        runner->answer = [this](const DiskImageToolCall& call) { return answer(call); };
    }

    // The tool as the tests see it: attached images from `attached`, image information with `uuid`.
    DiskImageToolResult answer(const DiskImageToolCall& call)
    {
        // value(0) gives an empty string for an empty argument list instead of asserting, so such
        // a call falls through to the plain success at the end.
        const QString verb = call.arguments.value(0);
        if (verb == QLatin1String("info")) {
            // Pairs of image path and mount point, in that order. `attached` is a hash, so with
            // two or more images the order of the list is not fixed and no test may depend on it.
            QList<QPair<QString, QString>> images;
            for (auto it = attached.cbegin(); it != attached.cend(); ++it)
                images.append({it.key(), it.value()});
            return FakeToolRunner::ok(ditest::infoPlist(images));
        }
        if (verb == QLatin1String("imageinfo"))
            return FakeToolRunner::ok(ditest::imageInfoPlist(uuid));
        if (verb == QLatin1String("attach")) {
            // The failure is answered before `attached` is touched, so an image whose attach
            // failed does not show up in a later "info".
            if (attachCode != 0)
                return FakeToolRunner::failed(attachCode, "hdiutil: attach failed - Authentication error\n");
            // The image path is the last argument both with and without a password, whatever
            // options stand before it. Attaching the same path again replaces its mount point.
            attached.insert(call.arguments.last(), attachMountPoint);
            return FakeToolRunner::ok("/dev/loop9\tApple_HFS\t" + attachMountPoint.toUtf8() + "\n");
        }
        if (verb == QLatin1String("detach")) {
            if (detachCode != 0)
                return FakeToolRunner::failed(detachCode, "hdiutil: detach failed - the volume is in use\n");
            // Detach names a mount point while the hash is keyed by image path, so the entry is
            // searched by value. The loop has to stop after erase, because the erased iterator may
            // not be advanced.
            for (auto it = attached.begin(); it != attached.end(); ++it) {
                if (it.value() == call.arguments.last()) {
                    attached.erase(it);
                    break;
                }
            }
            // A mount point that is not in the hash also succeeds. The case that detaches
            // "/media/u/My Vol" without any attach before it relies on this.
            return FakeToolRunner::ok();
        }
        // "resize" comes in two forms: with "-limits" it is a query and needs output, while with
        // "-size" it changes the image and ends in the plain success below.
        if (verb == QLatin1String("resize") && call.arguments.value(1) == QLatin1String("-limits"))
            return FakeToolRunner::ok(limitsOutput);
        // Checked before the folder is made below, so a failed create leaves nothing on disk.
        if (verb == QLatin1String("create") && createCode != 0)
            return FakeToolRunner::failed(createCode, createOutput);
        // A new image in a test's own folder exists afterwards, as the tool makes it.
        if (verb == QLatin1String("create") && call.arguments.last().startsWith(QDir::tempPath() + QLatin1Char('/')))
            QDir().mkpath(call.arguments.last());
        // Reached by a successful create, by chpass, by a resize to a new size and by any verb not
        // handled above. All of them answer success without output.
        return FakeToolRunner::ok();
    }

    // A location-mode image at kImagePath.
    IDiskImage::Ptr locationImage()
    {
        // Each call makes a new location and a new image, so a recorded mount point, a password or
        // a volume name set on one image does not reach the next. The `location` member keeps just
        // the latest location.
        location = ILocation::create();
        location->setMountPoint(QStringLiteral("/vol"));
        location->setPathFromMountPoint(QStringLiteral("/Images/Backup.sparsebundle"));
        return IDiskImage::createWithLocation(location);
    }

    // Members are built in the order of declaration and destroyed in reverse. The runner and the
    // space have to stand before `collaborators`, and `source` before `installedSource`, because
    // the later ones are initialized from them.
    std::shared_ptr<FakeToolRunner> runner = std::make_shared<FakeToolRunner>();
    std::shared_ptr<FakeVolumeSpace> space = std::make_shared<FakeVolumeSpace>();
    ditest::ScopedCollaborators collaborators{runner, space};
    std::shared_ptr<FakeVolumeSource> source = std::make_shared<FakeVolumeSource>();
    ScopedVolumeSource installedSource{source};
    ILocationPtr location;

    QHash<QString, QString> attached; // image path -> mount point
    // The mount point that the next successful attach reports. The backup fixture sets it to a
    // real folder, so that files can be written into the "mounted" volume.
    QString attachMountPoint = kMountPoint;
    // Exit codes of the three verbs. Zero means success; any other value is passed on as the
    // tool's result until the test sets it back.
    int attachCode = 0;
    int detachCode = 0;
    int createCode = 0;
    QByteArray createOutput;
    // Minimum, current and maximum size in sectors of 512 bytes, separated by tabs. The current
    // 262144 sectors are 134217728 bytes, which the image reports as 0.134217728 GB.
    QByteArray limitsOutput = "131072\t262144\t2097152\n";
    QString uuid = QStringLiteral("5A1E0C5E-1111-2222-3333-444455556666");
};

// ---------------------------------------------------------------------------------------------
// Arguments and standard input

struct CallCase {
    // Printed with each failed check, since the rows share one loop and the line number alone
    // would not tell which row failed.
    const char* what;
    std::function<void(IDiskImage&)> operation;
    // The complete list of expected tool calls, in order. Each entry holds the arguments, the
    // standard input, whether error output is merged into the output, and whether the caller waits
    // for the end. A call too many fails the row as much as a missing one.
    QList<FakeToolRunner::Call> calls;
};

// Table test: each row runs one operation on a new image and compares the recorded tool calls with
// the list in the row. Where an operation makes a second call by itself, such as "imageinfo" after
// a create or "info" after an attach, the row lists that too, so a change in the follow-up calls
// shows here.
TEST_F(DiskImageTest, EveryOperationGivesTheToolExactArgumentsAndInput)
{
    const QString path = kImagePath;
    // The query that follows a successful attach. It carries no password and keeps error output
    // apart, because its output is parsed as a property list.
    const QStringList info = {QStringLiteral("info"), QStringLiteral("-plist")};
    const QList<CallCase> cases = {
        {"plain create",
         [](IDiskImage& image) { EXPECT_FALSE(image.makeDIWithPasswordSizeLimitInGBComment(QString(), 0.064).isEmpty()); },
         {{{"create", "-size", "64000000.00", "-verbose", "-type", "SPARSEBUNDLE", "-fs", "HFS+", "-volname",
            "Backup.sparsebundle", path},
           {}, true, true},
          {{"imageinfo", "-plist", path}, {}, false, true}}},
        {"plain create of size 0 asks for 10 GB, an empty password counts as none",
         [](IDiskImage& image) { image.makeDIWithPasswordSizeLimitInGBComment(QStringLiteral(""), 0); },
         {{{"create", "-size", "10000000000.00", "-verbose", "-type", "SPARSEBUNDLE", "-fs", "HFS+", "-volname",
            "Backup.sparsebundle", path},
           {}, true, true},
          {{"imageinfo", "-plist", path}, {}, false, true}}},
        {"encrypted APFS create with a volume name",
         [](IDiskImage& image) {
             // The file system and the volume name are read when the image is created, so both are
             // set before. Without setInternalName the volume gets the file name,
             // "Backup.sparsebundle", as in the other create rows.
             image.setFSType(IDiskImage::kFSTypeAPFS);
             image.setInternalName(QStringLiteral("My Backups"));
             // The size format depends on encryption. 0.064 GB becomes "64000000.00" bytes in the
             // plain row, but "0.06g" with two decimals here, so the third decimal is lost. The
             // password goes out as UTF-8 without a line end, and the same bytes are sent again to
             // the "imageinfo" that follows.
             image.makeDIWithPasswordSizeLimitInGBComment(QStringLiteral("se cret é"), 0.064);
         },
         {{{"create", "-encryption", "AES-256", "-size", "0.06g", "-stdinpass", "-type", "SPARSEBUNDLE", "-fs", "APFS",
            "-volname", "My Backups", path},
           QStringLiteral("se cret é").toUtf8(), true, true},
          {{"imageinfo", "-plist", "-stdinpass", path}, QStringLiteral("se cret é").toUtf8(), false, true}}},
        {"encrypted create of size 0",
         [](IDiskImage& image) { image.makeDIWithPasswordSizeLimitInGBComment(QStringLiteral("pw"), -3); },
         {{{"create", "-encryption", "AES-256", "-size", "10.00g", "-stdinpass", "-type", "SPARSEBUNDLE", "-fs", "HFS+",
            "-volname", "Backup.sparsebundle", path},
           "pw", true, true},
          {{"imageinfo", "-plist", "-stdinpass", path}, "pw", false, true}}},
        {"plain attach",
         [](IDiskImage& image) { EXPECT_EQ(image.attachDIWithPasswordComment(QString()), kMountPoint); },
         {{{"attach", "-verify", path}, {}, true, true}, {info, {}, false, true}}},
        {"encrypted attach",
         [](IDiskImage& image) { EXPECT_EQ(image.attachDIWithPasswordComment(QStringLiteral("pw 1")), kMountPoint); },
         {{{"attach", "-verify", "-encryption", "-stdinpass", path}, "pw 1", true, true}, {info, {}, false, true}}},
        {"detach waiting",
         [](IDiskImage& image) {
             // A detach uses the mount point recorded by an attach, so the row attaches first and
             // lists those two calls as well.
             image.attachDIWithPasswordComment(QString());
             EXPECT_EQ(image.detachDIWithWaiting(true), 0);
         },
         {{{"attach", "-verify", path}, {}, true, true},
          {info, {}, false, true},
          {{"detach", "-force", "-quiet", kMountPoint}, {}, true, true}}},
        {"detach without waiting",
         [](IDiskImage& image) {
             // The 0 here says just that the detach was started, not how it ended; the one
             // difference in the recorded call is the last flag, which is false. A later test
             // shows 0 being answered even when the tool then fails.
             image.attachDIWithPasswordComment(QString());
             EXPECT_EQ(image.detachDIWithWaiting(false), 0);
         },
         {{{"attach", "-verify", path}, {}, true, true},
          {info, {}, false, true},
          {{"detach", "-force", "-quiet", kMountPoint}, {}, true, false}}},
        {"image information without a password",
         [](IDiskImage& image) { EXPECT_FALSE(image.getDIInfoWithPassword(QString()).isEmpty()); },
         {{{"imageinfo", "-plist", path}, {}, false, true}}},
        {"image information with an empty password object",
         [](IDiskImage& image) { image.getDIInfoWithPassword(QStringLiteral("")); },
         {{{"imageinfo", "-plist", "-stdinpass", path}, {}, false, true}}},
        {"attached images", [](IDiskImage&) { IDiskImage::mountVolumesInfo(); }, {{info, {}, false, true}}},
        {"size limits",
         [](IDiskImage& image) { EXPECT_TRUE(image.getDISizeLimitsWithPasswordMinInGBCurInGBMaxInGBComment(QString(), nullptr, nullptr, nullptr)); },
         {{{"resize", "-limits", path}, {}, true, true}}},
        {"size limits with a password",
         [](IDiskImage& image) { image.getDISizeLimitsWithPasswordMinInGBCurInGBMaxInGBComment(QStringLiteral("pw"), nullptr, nullptr, nullptr); },
         {{{"resize", "-limits", "-stdinpass", path}, "pw", true, true}}},
        {"new maximum size",
         [](IDiskImage& image) { EXPECT_TRUE(image.changeDIMaxSizeWithPasswordSizeInGBComment(QString(), 0.128)); },
         {{{"resize", "-size", "0.128000G", path}, {}, true, true}}},
        {"new maximum size with a password",
         [](IDiskImage& image) { image.changeDIMaxSizeWithPasswordSizeInGBComment(QStringLiteral("pw"), 250); },
         {{{"resize", "-size", "250.000000G", "-stdinpass", path}, "pw", true, true}}},
        {"new password",
         [](IDiskImage& image) {
             // Both passwords travel in one input, each ended by a zero byte: "old pw" and its
             // zero are 7 bytes, "néw" is 4 bytes in UTF-8 plus its zero, 12 together. Operations
             // with a single password send it without such an end mark.
             EXPECT_TRUE(image.changeDIPasswordWithOldPasswordNewPassword(QStringLiteral("old pw"), QStringLiteral("néw")));
         },
         {{{"chpass", "-oldstdinpass", "-newstdinpass", path}, bytes("old pw\0n\xc3\xa9w\0", 12), false, true}}},
        {"detach of any mount point",
         [](IDiskImage&) { EXPECT_TRUE(IDiskImage::detachDIWithMountPointWaiting(QStringLiteral("/media/u/My Vol"), true)); },
         {{{"detach", "-force", "-quiet", "/media/u/My Vol"}, {}, true, true}}},
    };
    for (const CallCase& c : cases) {
        // All three resets are needed. The rows share one image path, so an image attached by an
        // earlier row would still be listed, and size limits held from the row before would answer
        // the next size query without any tool call.
        runner->calls.clear();
        attached.clear();
        IDiskImage::clearSizeLimitCache();
        const IDiskImage::Ptr image = locationImage();
        c.operation(*image);
        // A fatal check on purpose: the loop below indexes the recorded calls by the length of the
        // expected list and would run past the end if fewer calls were made.
        ASSERT_EQ(runner->calls.size(), c.calls.size()) << c.what << ": " << runner->verbs().join(' ').toStdString();
        for (qsizetype i = 0; i < c.calls.size(); ++i) {
            const FakeToolRunner::Call& got = runner->calls.at(i);
            const FakeToolRunner::Call& want = c.calls.at(i);
            EXPECT_EQ(got.arguments, want.arguments) << c.what << " #" << i;
            EXPECT_EQ(got.input, want.input) << c.what << " #" << i;
            EXPECT_EQ(got.merged, want.merged) << c.what << " #" << i;
            EXPECT_EQ(got.waited, want.waited) << c.what << " #" << i;
            // Looks for the password in each argument, since arguments can be seen in the process
            // list. Empty input is left out because every text contains the empty one. For chpass
            // the input is cut at the first zero byte, so the text searched for is the old
            // password.
            for (const QString& argument : got.arguments)
                EXPECT_FALSE(!got.input.isEmpty() && argument.toUtf8().contains(got.input.split('\0').first()))
                    << c.what << ": the password is in an argument";
        }
    }
}

// Refused are a line feed, a carriage return and a zero byte. The zero byte would also clash with
// the end mark that chpass puts after each password. The check has to come before the first tool
// call of each operation, which the empty call list at the end proves.
TEST_F(DiskImageTest, APasswordWithALineBreakNeverReachesTheTool)
{
    const IDiskImage::Ptr image = locationImage();
    for (const QString& password : {QStringLiteral("first\nsecond"), QStringLiteral("carriage\rreturn"),
                                    QStringLiteral("zero") + QChar(0) + QStringLiteral("byte")}) {
        QString comment;
        // Create and attach return a string, so a refusal shows as an empty result, with the
        // reason in the comment. The resize and password operations below answer false instead.
        EXPECT_TRUE(image->makeDIWithPasswordSizeLimitInGBComment(password, 1, &comment).isEmpty());
        EXPECT_FALSE(comment.isEmpty());
        comment.clear();
        EXPECT_TRUE(image->attachDIWithPasswordComment(password, &comment).isEmpty());
        EXPECT_FALSE(comment.isEmpty());
        EXPECT_FALSE(image->getDISizeLimitsWithPasswordMinInGBCurInGBMaxInGBComment(password, nullptr, nullptr, nullptr));
        EXPECT_FALSE(image->changeDIMaxSizeWithPasswordSizeInGBComment(password, 2));
        // The old and the new password are checked separately: here the new one is at fault, in
        // the next line the old one, each paired with a harmless partner.
        EXPECT_FALSE(image->changeDIPasswordWithOldPasswordNewPassword(QStringLiteral("old"), password));
        EXPECT_FALSE(image->changeDIPasswordWithOldPasswordNewPassword(password, QStringLiteral("new")));
    }
    EXPECT_TRUE(runner->calls.isEmpty()) << runner->verbs().join(' ').toStdString();
    EXPECT_EQ(IDiskImage::passwordProblem(QStringLiteral("a\nb")), QStringLiteral("A password cannot hold a line break"));
    EXPECT_TRUE(IDiskImage::passwordProblem(QStringLiteral("fine pass")).isEmpty());
    // A null password stands for "no password" and has to pass, or operations on unencrypted
    // images would be refused.
    EXPECT_TRUE(IDiskImage::passwordProblem(QString()).isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Answers of the tool

TEST_F(DiskImageTest, AFailedCreateReportsTheToolsLine)
{
    struct Case {
        const char* what;
        QByteArray output;
        QString comment;
    };
    // The output is cut at line feeds, and the final one leaves an empty last piece. "start",
    // "returning 45", "create failed - error 45" and "" are four pieces: the last but one is the
    // message, the third from the end is looked at for the number 45. A single line gives two
    // pieces and is passed on whole, with its line feed.
    const QList<Case> cases = {
        {"one line: the whole output", "hdiutil: create failed - no room\n", QStringLiteral("hdiutil: create failed - no room\n")},
        {"several lines: the last but one", "running mkfs\nhdiutil: create failed - the size is too small\n",
         QStringLiteral("hdiutil: create failed - the size is too small")},
        {"returning 45 as third-last line: the compatibility text",
         "start\nhdiutil: create: returning 45\nhdiutil: create failed - error 45\n",
         QString::fromUtf8(IDiskImage::kCompatibilityComment)},
        {"returning another number", "start\nhdiutil: create: returning 12\nhdiutil: create failed - error 12\n",
         QStringLiteral("hdiutil: create failed - error 12")},
    };
    // The fixture uses createOutput just when the exit code is not zero, so this has to be set
    // before the loop.
    createCode = 1;
    for (const Case& c : cases) {
        runner->calls.clear();
        createOutput = c.output;
        const IDiskImage::Ptr image = locationImage();
        QString comment;
        // isNull is stricter than isEmpty: a failed create answers a null string, not one that is
        // merely empty.
        EXPECT_TRUE(image->makeDIWithPasswordSizeLimitInGBComment(QString(), 1, &comment).isNull()) << c.what;
        EXPECT_EQ(comment, c.comment) << c.what;
        // No "imageinfo" may follow a failed create, as there is no image to ask about.
        EXPECT_EQ(runner->verbs(), QStringList{QStringLiteral("create")}) << c.what;
    }
}

// Creating an image accepts the partition hints Apple_HFS and Apple_APFS when it looks for the
// UUID, while getUUIDFromDIInfo takes Apple_HFS alone. The two readings are separate rules, and
// the test holds both in place.
TEST_F(DiskImageTest, ANewImageAnswersItsPartitionUUIDAndKeepsTheDigest)
{
    struct Case {
        QString hint;
        bool found;
    };
    for (const Case& c : {Case{QStringLiteral("Apple_HFS"), true}, Case{QStringLiteral("Apple_APFS"), true},
                          Case{QStringLiteral("Linux"), false}}) {
        // The row is captured by value because runner->answer stays installed after the loop
        // variable is gone. This function replaces the fixture's answers, so `attached` and the
        // exit codes play no part here.
        runner->answer = [this, c](const DiskImageToolCall& call) {
            if (call.arguments.value(0) == QLatin1String("imageinfo"))
                return FakeToolRunner::ok(ditest::imageInfoPlist(uuid, c.hint));
            return FakeToolRunner::ok();
        };
        const IDiskImage::Ptr image = locationImage();
        const QString answer = image->makeDIWithPasswordSizeLimitInGBComment(QStringLiteral("pw"), 1);
        // An empty answer does not mean that the create failed: with the hint "Linux" the tool
        // succeeded and just no UUID was found. A caller that needs the difference has to look at
        // the comment or the password state.
        EXPECT_EQ(answer, c.found ? uuid : QString()) << c.hint.toStdString();
        // Checked for the "Linux" row too: the digest and the current password are kept as soon as
        // the create succeeds, whether or not a UUID is found. The assertion guards the
        // dereference in the next line.
        ASSERT_TRUE(image->passwordMD5().has_value());
        EXPECT_TRUE(image->passwordMD5()->correspondsToPassword(QStringLiteral("pw")));
        EXPECT_EQ(image->currentPassword(), QStringLiteral("pw"));
    }
    // Only Apple_HFS counts for the class reading, and only in a list of at least 6 entries.
    QVariant info;
    ASSERT_TRUE(platform::PropertyList::fromData(ditest::imageInfoPlist(uuid), &info));
    EXPECT_EQ(IDiskImage::getUUIDFromDIInfo(info.toMap()), uuid);
    ASSERT_TRUE(platform::PropertyList::fromData(ditest::imageInfoPlist(uuid, QStringLiteral("Apple_APFS")), &info));
    EXPECT_TRUE(IDiskImage::getUUIDFromDIInfo(info.toMap()).isEmpty());
    // Has the same nesting as a real answer, a list "partitions" inside a dictionary "partitions",
    // and its single entry carries the right hint and a valid UUID. The length of the list is
    // therefore the one thing that can make the reading fail.
    QVariantMap shortList{{QStringLiteral("partitions"),
                           QVariantMap{{QStringLiteral("partitions"),
                                        QVariantList{QVariantMap{{QStringLiteral("partition-hint"), QStringLiteral("Apple_HFS")},
                                                                 {QStringLiteral("partition-UUID"), uuid}}}}}}};
    EXPECT_TRUE(IDiskImage::getUUIDFromDIInfo(shortList).isEmpty());
}

// The lookups go both ways, from image path to mount point and back, and each runs the "info"
// query. An unknown path or mount point gives an empty string.
TEST_F(DiskImageTest, MountPointsComeFromTheListOfAttachedImages)
{
    attached.insert(kImagePath, kMountPoint);
    attached.insert(QStringLiteral("/other/Two.sparsebundle"), QStringLiteral("/fake/two"));
    EXPECT_EQ(IDiskImage::getMountPointForDIPath(kImagePath), kMountPoint);
    // A closing slash does not matter. Sparse bundles are folders, so a path to one may well
    // arrive with it.
    EXPECT_EQ(IDiskImage::getMountPointForDIPath(kImagePath + QLatin1Char('/')), kMountPoint);
    EXPECT_TRUE(IDiskImage::getMountPointForDIPath(QStringLiteral("/nowhere.sparsebundle")).isEmpty());
    EXPECT_EQ(IDiskImage::getDIPathForMountPoint(QStringLiteral("/fake/two")), QStringLiteral("/other/Two.sparsebundle"));
    EXPECT_TRUE(IDiskImage::getDIPathForMountPoint(QStringLiteral("/fake/none")).isEmpty());
    // This image object has not attached anything itself. The "force" lookup asks the list of
    // attached images instead of relying on a recorded mount point.
    EXPECT_EQ(locationImage()->getMountPointForce(), kMountPoint);

    // A list that does not parse is no list.
    runner->answer = [](const DiskImageToolCall&) { return FakeToolRunner::ok("not a property list"); };
    // Installed before the query, so that the logged parse error can be examined. The caller
    // itself gets just an empty list, the same as when no image is attached.
    pwdtest::MessageCapture capture;
    EXPECT_TRUE(IDiskImage::mountVolumesInfo().isEmpty());
    ASSERT_FALSE(capture.lines.isEmpty());
    EXPECT_TRUE(capture.lines.first().startsWith(QStringLiteral("mountVolumesInfo error: ")));
}

TEST_F(DiskImageTest, AnAttachThatFailsBecauseTheImageIsAttachedAlreadyAnswersItsMountPoint)
{
    // Stays 1 for the whole test. The second attach below fails in the tool as well, and what
    // makes it answer a mount point is the entry added to the volume source in between.
    attachCode = 1;
    const IDiskImage::Ptr image = locationImage();
    QString comment;
    EXPECT_TRUE(image->attachDIWithPasswordComment(QString(), &comment).isEmpty());
    // The tool's text comes back without its line feed, unlike the one-line output of a failed
    // create, which keeps it.
    EXPECT_EQ(comment, QStringLiteral("hdiutil: attach failed - Authentication error"));
    EXPECT_TRUE(image->recordedMountPoint().isEmpty());

    // Known to the volume source but not to the tool's own list, since `attached` is empty. This
    // is the state after something else has mounted the image.
    source->imageMounts.insert(kImagePath, QStringLiteral("/media/u/Backup"));
    EXPECT_EQ(image->attachDIWithPasswordComment(QString()), QStringLiteral("/media/u/Backup"));
    // The mount point found this way is recorded as if the attach had worked, so a later detach of
    // this image has something to name.
    EXPECT_EQ(image->recordedMountPoint(), QStringLiteral("/media/u/Backup"));
    EXPECT_EQ(image->mountedContentPath(), QStringLiteral("/media/u/Backup"));
    EXPECT_TRUE(image->isBDICurrentlyActivated());
}

TEST_F(DiskImageTest, SizeLimitsAreHeldPerImageForTenSecondsAndDroppedByAResize)
{
    // A clock moved by hand makes the ages exact, so the limit of ten seconds can be tested on
    // either side without waiting.
    platform::ManualClock clock(QDateTime::fromSecsSinceEpoch(1700000000));
    platform::ScopedClock installed(&clock);
    const IDiskImage::Ptr image = locationImage();
    double minimum = 0, current = 0, maximum = 0;
    ASSERT_TRUE(image->getDISizeLimitsWithPasswordMinInGBCurInGBMaxInGBComment(QString(), &minimum, &current, &maximum));
    // Sectors of 512 bytes turned into decimal gigabytes: 131072 * 512 / 1e9 is 0.067108864.
    EXPECT_DOUBLE_EQ(minimum, 131072 * 512 / 1e9);
    EXPECT_DOUBLE_EQ(current, 262144 * 512 / 1e9);
    EXPECT_DOUBLE_EQ(maximum, 2097152 * 512 / 1e9);
    EXPECT_EQ(runner->calls.size(), 1);

    // Within 10 s the same image is answered from what is held...
    limitsOutput = "1\t2\t3\n";
    // The tool would already give other numbers, so the old value in the next check can only come
    // from what is held. The unchanged call count confirms it.
    clock.advanceSecs(9);
    ASSERT_TRUE(image->getDISizeLimitsWithPasswordMinInGBCurInGBMaxInGBComment(QString(), &minimum, &current, &maximum));
    EXPECT_DOUBLE_EQ(current, 262144 * 512 / 1e9);
    EXPECT_EQ(runner->calls.size(), 1);

    // ...but another image asks the tool.
    ILocationPtr other = ILocation::create();
    other->setMountPoint(QStringLiteral("/vol"));
    other->setPathFromMountPoint(QStringLiteral("/Other.sparsebundle"));
    const IDiskImage::Ptr otherImage = IDiskImage::createWithLocation(other);
    // Each of the three result pointers may be null when the caller does not need that value.
    ASSERT_TRUE(otherImage->getDISizeLimitsWithPasswordMinInGBCurInGBMaxInGBComment(QString(), nullptr, &current, nullptr));
    EXPECT_DOUBLE_EQ(current, 2 * 512 / 1e9);
    EXPECT_EQ(runner->calls.size(), 2);

    // A resize drops what was held about the image.
    limitsOutput = "4\t5\t6\n";
    ASSERT_TRUE(image->changeDIMaxSizeWithPasswordSizeInGBComment(QString(), 1));
    ASSERT_TRUE(image->getDISizeLimitsWithPasswordMinInGBCurInGBMaxInGBComment(QString(), nullptr, &current, nullptr));
    EXPECT_DOUBLE_EQ(current, 5 * 512 / 1e9);
    // Two calls more than before: the resize itself, and the size query that had to go to the tool
    // because the resize dropped the held numbers.
    EXPECT_EQ(runner->calls.size(), 4);

    // After 10 s the tool is asked again.
    limitsOutput = "7\t8\t9\n";
    // The last reading is now exactly 10 seconds old and is no longer used, while 9 seconds were
    // still good: an entry counts while its age is below 10.
    clock.advanceSecs(10);
    ASSERT_TRUE(image->getDISizeLimitsWithPasswordMinInGBCurInGBMaxInGBComment(QString(), nullptr, &current, nullptr));
    EXPECT_DOUBLE_EQ(current, 8 * 512 / 1e9);

    // Output that is no three positive numbers is no answer.
    for (const QByteArray& output : {QByteArray("0\t8\t9\n"), QByteArray("7 8\n"), QByteArray("x y z\n")}) {
        // Each row breaks another part of the rule: a zero among the three, two numbers in place
        // of three, and words. The clock moves on 11 seconds so that the good reading from before
        // cannot answer in place of the tool.
        limitsOutput = output;
        clock.advanceSecs(11);
        EXPECT_FALSE(image->getDISizeLimitsWithPasswordMinInGBCurInGBMaxInGBComment(QString(), nullptr, &current, nullptr))
            << output.toStdString();
    }
}

// Follows the recorded mount point through a failing detach, waiting and not waiting. It has to
// survive a failure, because without it a later detach of this image would have nothing to name.
TEST_F(DiskImageTest, AFailedDetachIsReportedAndTheMountPointKept)
{
    FakeBackupProject project;
    const IDiskImage::Ptr backupImage = IDiskImage::createWithBackup(&project);
    // With no recorded mount point the result is 1 without any tool call, so a caller cannot tell
    // this case from a tool that ended with code 1.
    EXPECT_EQ(backupImage->detachDIWithWaiting(true), 1) << "nothing recorded, nothing to detach";
    EXPECT_TRUE(runner->calls.isEmpty());

    const IDiskImage::Ptr image = locationImage();
    ASSERT_EQ(image->attachDIWithPasswordComment(QString()), kMountPoint);
    detachCode = 16;
    // The tool's exit code is passed through unchanged, 16 here, rather than turned into a general
    // error value.
    EXPECT_EQ(image->detachDIWithWaiting(true), 16);
    EXPECT_EQ(image->recordedMountPoint(), kMountPoint);

    // Without waiting: the end comes later and puts the mount point back.
    runner->runStartedAtOnce = false;
    // The mount point is cleared as soon as the detach is started, before its end is known. Until
    // the end arrives, the image looks detached even if the tool is going to fail.
    EXPECT_EQ(image->detachDIWithWaiting(false), 0);
    EXPECT_TRUE(image->recordedMountPoint().isEmpty());
    ASSERT_EQ(runner->pending.size(), 1);
    // Delivers the end by hand: the second part of the queued pair is the callback, the first is
    // what it is called with. The failure in it makes the image put its mount point back.
    runner->pending.first().second(runner->pending.first().first);
    EXPECT_EQ(image->recordedMountPoint(), kMountPoint);

    // The class operation reports the tool's words.
    QString comment;
    // Works on a mount point without any image object, so its success shows in the result alone,
    // and the words of the tool come back through the comment without the line feed.
    EXPECT_FALSE(IDiskImage::detachDIWithMountPointWaiting(kMountPoint, true, &comment));
    EXPECT_EQ(comment, QStringLiteral("hdiutil: detach failed - the volume is in use"));

    // A successful detach forgets the mount point.
    detachCode = 0;
    runner->runStartedAtOnce = true;
    EXPECT_EQ(image->detachDIWithWaiting(true), 0);
    EXPECT_TRUE(image->recordedMountPoint().isEmpty());
}

TEST_F(DiskImageTest, DeactivateReportsAnImageThatStaysAttached)
{
    FakeBackupProject project;
    project.destination = ILocation::create();
    const IDiskImage::Ptr image = IDiskImage::createWithBackup(&project);
    attachMountPoint = kMountPoint;
    // The backup image's path is inside a destination without a full path: attach cannot run. Use
    // the class operation's recording through a location image instead.
    const IDiskImage::Ptr located = locationImage();
    ASSERT_EQ(located->attachDIWithPasswordComment(QString()), kMountPoint);
    detachCode = 16;
    // deactivate turns the tool's code into false and keeps the mount point, so calling it again
    // once the volume is free works, as two lines below.
    EXPECT_FALSE(located->deactivate());
    EXPECT_EQ(located->recordedMountPoint(), kMountPoint);
    detachCode = 0;
    EXPECT_TRUE(located->deactivate());

    // This image has nothing recorded, and deactivate still counts that as success, although
    // detachDIWithWaiting answers 1 in the same state. The two messages come from this call alone,
    // since the location image has no project to tell.
    EXPECT_TRUE(image->deactivate());
    EXPECT_EQ(project.texts(), (QStringList{QStringLiteral("Ejecting disk image..."), QStringLiteral("Ready")}));
    EXPECT_TRUE(project.said(QStringLiteral("Ejecting disk image..."), kOptRunStatusLogNow));
    EXPECT_TRUE(project.said(QStringLiteral("Ready"), kOptStatusNow));
}

// ---------------------------------------------------------------------------------------------
// Names and storage

TEST_F(DiskImageTest, NamesFollowTheProjectOrTheLocation)
{
    // A real folder is used as the volume here, because the verified path lookup below looks for
    // the bundle on disk.
    QTemporaryDir volume;
    ASSERT_TRUE(volume.isValid());
    ASSERT_TRUE(QDir(volume.path()).mkdir(QStringLiteral("Backups")));
    FakeBackupProject project;
    project.destination = ditest::folderLocation(source, volume.path(), QStringLiteral("/Backups"));
    const IDiskImage::Ptr image = IDiskImage::createWithBackup(&project);
    EXPECT_EQ(image->name(), QStringLiteral("Docs_0123ABCD"));
    EXPECT_EQ(image->fileName(), QStringLiteral("Docs_0123ABCD.sparsebundle"));
    EXPECT_EQ(image->description(), QStringLiteral("name: Docs_0123ABCD.sparsebundle"));
    EXPECT_FALSE(image->isEncrypted());
    const QString path = volume.path() + QStringLiteral("/Backups/Docs_0123ABCD.sparsebundle");
    // With false the path is just put together; with true it has to exist, and a missing bundle
    // gives a null string. The bundle is made with mkpath since a sparse bundle is a folder.
    EXPECT_EQ(image->imagePathVerified(false), path);
    EXPECT_TRUE(image->imagePathVerified(true).isNull());
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_EQ(image->imagePathVerified(true), path);

    // The same image object is asked again: name, prefix and encryption follow the project at the
    // time of the call and are not fixed at creation. A path taken before the change is therefore
    // out of date afterwards.
    project.targetType = 2;
    EXPECT_EQ(image->name(), QStringLiteral("encr_Docs_0123ABCD"));
    EXPECT_EQ(image->fileName(), QStringLiteral("encr_Docs_0123ABCD.sparsebundle"));
    EXPECT_TRUE(image->isEncrypted());

    const IDiskImage::Ptr located = locationImage();
    EXPECT_EQ(located->name(), QStringLiteral("Backup"));
    EXPECT_EQ(located->fileName(), QStringLiteral("Backup.sparsebundle"));
    // The unverified lookup answers although nothing exists at "/vol". A location image takes its
    // name from the path and knows no "encr_" prefix.
    EXPECT_EQ(located->imagePathVerified(false), kImagePath);
    EXPECT_FALSE(located->isEncrypted());
    // Without a project there is no image at all, so callers have to check for a null pointer.
    EXPECT_EQ(IDiskImage::createWithBackup(nullptr), nullptr);
}

// Creation fails for a value that is no dictionary and for a missing project, but an empty
// dictionary is fine and gives an image with neither suffix nor digest, which also saves to an
// empty dictionary.
TEST_F(DiskImageTest, TheDiskImageDictionaryKeepsSuffixAndDigest)
{
    FakeBackupProject project;
    EXPECT_EQ(IDiskImage::createWithBackupDict(&project, QVariant(QStringLiteral("no dictionary"))), nullptr);
    EXPECT_EQ(IDiskImage::createWithBackupDict(nullptr, QVariantMap()), nullptr);
    const IDiskImage::Ptr empty = IDiskImage::createWithBackupDict(&project, QVariantMap());
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->saveToDict().isEmpty());

    const auto digest = IPasswordMD5::createWithPassword(QStringLiteral("pw"));
    // The key is spelled with a double f and holds what the code calls the suffix. It is part of
    // the stored form: spelling it otherwise would lose the value in dictionaries saved before.
    const QVariantMap stored{{QStringLiteral("NamePreffix"), QStringLiteral("-2")},
                             {QStringLiteral("PasswordMD5"), digest->data()},
                             {QStringLiteral("Other"), 1}};
    const IDiskImage::Ptr image = IDiskImage::createWithBackupDict(&project, stored);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->nameSuffix(), QStringLiteral("-2"));
    ASSERT_TRUE(image->passwordMD5().has_value());
    EXPECT_TRUE(image->passwordMD5()->correspondsToPassword(QStringLiteral("pw")));
    // The image adds its entries to the dictionary it is given and leaves foreign keys such as
    // "Kept" in place.
    const QVariantMap saved = image->saveToDict(QVariantMap{{QStringLiteral("Kept"), true}});
    EXPECT_EQ(saved.value(QStringLiteral("NamePreffix")).toString(), QStringLiteral("-2"));
    EXPECT_EQ(saved.value(QStringLiteral("PasswordMD5")).toByteArray(), digest->data());
    EXPECT_TRUE(saved.value(QStringLiteral("Kept")).toBool());
    // Values of another kind count as none.
    EXPECT_TRUE(image->loadFromDict(QVariantMap{{QStringLiteral("NamePreffix"), 5}, {QStringLiteral("PasswordMD5"), QStringLiteral("x")}}));
    // Loading replaces the former state instead of merging into it: the suffix "-2" and the digest
    // from before are gone, although the new dictionary held just values of the wrong kind and the
    // load itself counted as a success.
    EXPECT_TRUE(image->nameSuffix().isNull());
    EXPECT_FALSE(image->passwordMD5().has_value());
    EXPECT_FALSE(image->loadFromDict(QVariant(3)));
}

// Both name generators look at the folder and answer a name that is free at that moment. Neither
// creates or reserves anything, so the test makes the folders itself to occupy the names.
TEST_F(DiskImageTest, SavedAndUniqueNamesSkipWhatExists)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    EXPECT_EQ(IDiskImage::generateSavedNameForFileWithNameAtFoldetPath(QStringLiteral("Docs.sparsebundle"), folder.path()),
              QStringLiteral("Docs.qv_saved.sparsebundle"));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Docs.qv_saved.sparsebundle")));
    // The plain saved name and the one with "-1" are both taken, so counting goes on to "-2". The
    // mark and the number are placed before the extension, which stays last.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Docs.qv_saved-1.sparsebundle")));
    EXPECT_EQ(IDiskImage::generateSavedNameForFileWithNameAtFoldetPath(QStringLiteral("Docs.sparsebundle"), folder.path()),
              QStringLiteral("Docs.qv_saved-2.sparsebundle"));

    FakeBackupProject project;
    project.targetType = 2;
    const IDiskImage::Ptr image = IDiskImage::createWithBackup(&project);
    QString unique;
    // Without a folder the answer is null. An empty suffix, as in the next line, is a real answer
    // and means that the name is free without any addition.
    EXPECT_TRUE(image->generateUniqueFileNameSuffixForFolderUniqueBDIPath(QString(), &unique).isNull());
    EXPECT_EQ(image->generateUniqueFileNameSuffixForFolderUniqueBDIPath(folder.path(), &unique), QStringLiteral(""));
    const QString first = QStringLiteral("encr_") + project.projectFileName + QStringLiteral(".sparsebundle");
    EXPECT_EQ(unique, folder.filePath(first));
    ASSERT_TRUE(QDir(folder.path()).mkdir(first));
    // The encrypted name itself is taken now, so the suffix becomes "-1" and stands between the
    // name and the extension. The prefix "encr_" is part of the name that is tested for existence.
    EXPECT_EQ(image->generateUniqueFileNameSuffixForFolderUniqueBDIPath(folder.path(), &unique), QStringLiteral("-1"));
    EXPECT_EQ(unique, folder.filePath(QStringLiteral("encr_") + project.projectFileName + QStringLiteral("-1.sparsebundle")));
}

// ---------------------------------------------------------------------------------------------
// Backup runs

class BackupImageTest : public DiskImageTest {
protected:
    // Sets up a project whose destination is a real temporary folder, while free and total sizes
    // come from the fake space. The base SetUp runs first to install the tool's answers. A fatal
    // failure here keeps the test body from running.
    void SetUp() override
    {
        DiskImageTest::SetUp();
        ASSERT_TRUE(volume.isValid());
        ASSERT_TRUE(QDir(volume.path()).mkdir(QStringLiteral("Backups")));
        project.destination = ditest::folderLocation(source, volume.path(), QStringLiteral("/Backups"));
        image = IDiskImage::createWithBackup(&project);
        // Taken without the existence check, since the bundle is not there yet. A test that needs
        // an existing image calls makeImageFolder() afterwards.
        imagePath = image->imagePathVerified(false);
        contentFolder = volume.path() + QStringLiteral("/content");
        ASSERT_TRUE(QDir().mkpath(contentFolder));
        resizedFolder = volume.path() + QStringLiteral("/resized");
        ASSERT_TRUE(QDir().mkpath(resizedFolder));
        // An attach now reports a real folder, so the project's information file can be written
        // and read in it. The folder and its files outlast a detach, like the content of a real
        // image.
        attachMountPoint = contentFolder;
        // Ties a folder to the mount point under which its sizes are entered with setSpace. The
        // content folder lies inside the temporary volume and needs an entry of its own, so that
        // the image's space and that of the destination stay apart.
        space->holders.insert(volume.path(), QStringLiteral("/dest"));
        space->holders.insert(contentFolder, contentFolder);
    }

    // Uses imagePath as it is at the time of the call. After a change of the target type the path
    // has to be taken again first, or the folder gets the unencrypted name.
    void makeImageFolder() { ASSERT_TRUE(QDir().mkpath(imagePath)); }

    void setSpace(const QString& mountPoint, double freeMB, double totalMB)
    {
        // Free bytes come first, then the total, both from decimal megabytes: 0.5 MB becomes
        // 500000 bytes. An earlier entry for the same mount point is replaced.
        space->volumes.insert(mountPoint, {qint64(freeMB * 1e6), qint64(totalMB * 1e6)});
    }

    QTemporaryDir volume;
    // The image is created with a pointer to this object, so the project is declared before
    // `image` and outlives the fixture's hold on it.
    FakeBackupProject project;
    IDiskImage::Ptr image;
    QString imagePath;
    QString contentFolder;
    // Where the image appears after the project has resized it. Using another folder than for the
    // first attach shows whether the run goes on with the new mount point.
    QString resizedFolder;
};

// One backup run with its starting sizes, the behaviour of the project's resize and the expected
// traces. Rows are filled in by position, so a new field has to go into every row at the same
// place.
struct SizeCase {
    const char* what;
    // 1 stands for a size chosen by the user, 0 for an automatic size. With 1 the field `custom`
    // gives the wanted size in GB.
    qint32 sizeType;
    double custom;
    double imageTotalGB;
    double imageFreeMB;
    double holdingFreeMB;
    double holdingTotalMB;
    double minimum;          // smallest size the project answers (0: unknown)
    // When false, the project answers the resize with an empty path, which the image takes as a
    // failed resize.
    bool resizeWorks;
    double freeAfterResizeMB;
    bool result;
    QList<double> resizes;
    int minimumQueries;
    QList<FakeBackupProject::State> states;
    // The custom size held by the project after the run. It differs from `custom` when the image
    // could not be brought to the wanted size: 104 if the smallest possible size is larger, 110 if
    // the shrink fails.
    double customAfter;
    // In these rows the project is saved once when a run with a custom size above 0 succeeds, and
    // not at all in automatic mode, with custom size 0 or when the run is stopped.
    int saves;
    QStringList messages;    // besides "Mounting disk image..."
};

// With a custom size of 100 GB, an image of up to 108 GB is left alone and one of 110 GB is
// shrunk; 99.95 GB is close enough from below, while 99 GB is grown. A failed shrink lets the run
// go on, because the larger image still works, but a failed growth stops it. Free space is checked
// as well: an image with 0.5 MB left counts as full.
TEST_F(BackupImageTest, SizeRulesOfARunWithTheirWorkingStates)
{
    using S = FakeBackupProject::State;
    const QString resizing = QStringLiteral("Resizing disk Image");
    const QString limits = QStringLiteral("Getting size limits for the Disk Image");
    const QString shrinking = QStringLiteral("Shrinking Disk Image size");
    // In automatic mode the wanted size is the total of the holding volume: 2000000 MB asks for
    // 2000 GB. With 500000 MB free there the image of 100 GB is grown, with 100000 MB free it is
    // not, and then its own free space decides. The state tells the cases apart: full before any
    // resize of a custom image is "may enlarge", full after a growth is "image full".
    const QList<SizeCase> cases = {
        {"custom 100 GB, image of 105 GB: within 8 %, unchanged", 1, 100, 105, 5000, 1e6, 2e6, 0, true, 0, true, {}, 0, {}, 100, 1, {}},
        {"custom 100 GB, image of 108 GB: at 8 %, unchanged", 1, 100, 108, 5000, 1e6, 2e6, 0, true, 0, true, {}, 0, {}, 100, 1, {}},
        {"custom 100 GB, image of 110 GB: shrunk", 1, 100, 110, 5000, 1e6, 2e6, 50, true, 5000, true, {100}, 1, {}, 100, 1,
         {limits, shrinking}},
        {"custom 100 GB, image of 110 GB that cannot go below 104 GB", 1, 100, 110, 5000, 1e6, 2e6, 104, true, 5000, true,
         {104}, 1, {}, 104, 1,
         {limits,
          QStringLiteral("Warning: New size limit of 104.00Gb will be set for Disk Image (impossible to shrink disk image "
                         "size to the user set value)"),
          shrinking}},
        {"custom 100 GB, image of 110 GB, limits unknown", 1, 100, 110, 5000, 1e6, 2e6, 0, true, 5000, true, {100}, 1, {},
         100, 1, {limits, QStringLiteral("Unable to get size limit for the Disk Image"), shrinking}},
        {"custom 100 GB, image of 110 GB, the shrink fails: the run goes on with the larger image", 1, 100, 110, 5000, 1e6,
         2e6, 50, false, 0, true, {100}, 1, {S{kBDIWorkingStateNewCustomSize, 110}}, 110, 1,
         {limits, shrinking, QStringLiteral("Error with resizing Disk Image!")}},
        {"custom 100 GB, image of 99.95 GB: within 0.1 GB, not grown", 1, 100, 99.95, 5000, 1e6, 2e6, 0, true, 0, true, {},
         0, {}, 100, 1, {}},
        {"custom 100 GB, image of 99 GB: grown", 1, 100, 99, 5000, 1e6, 2e6, 0, true, 1000, true, {100}, 0, {}, 100, 1,
         {resizing}},
        {"custom 100 GB, image of 99 GB, the growth fails", 1, 100, 99, 5000, 1e6, 2e6, 0, false, 0, false, {100}, 0,
         {S{kBDIStateEnlargeFailed, 0}}, 100, 0, {resizing}},
        {"custom 100 GB, image of 99 GB, still full after growing", 1, 100, 99, 5000, 1e6, 2e6, 0, true, 0.5, false, {100},
         0, {S{kBDIStateImageFull, 0}}, 100, 0, {resizing}},
        {"custom size, image full before any resize", 1, 100, 105, 0.5, 1e6, 2e6, 0, true, 0, false, {}, 0,
         {S{kBDIStateMayEnlarge, 0}}, 100, 0, {}},
        {"custom size 0: no size change", 1, 0, 50, 0.01, 1e6, 2e6, 0, true, 0, true, {}, 0, {}, 0, 0, {}},
        {"automatic, plenty of room on the holding volume: grown to its size", 0, 0, 100, 5000, 500000, 2000000, 0, true,
         900000, true, {2000}, 0, {}, 0, 0, {resizing}},
        {"automatic, growth fails", 0, 0, 100, 5000, 500000, 2000000, 0, false, 0, false, {2000}, 0,
         {S{kBDIStateEnlargeFailed, 0}}, 0, 0, {resizing}},
        {"automatic, still full after growing", 0, 0, 100, 5000, 500000, 2000000, 0, true, 0.5, false, {2000}, 0,
         {S{kBDIStateImageFull, 0}}, 0, 0, {resizing}},
        {"automatic, no room to grow, space left", 0, 0, 100, 5000, 100000, 2000000, 0, true, 0, true, {}, 0, {}, 0, 0, {}},
        {"automatic, no room to grow, image full", 0, 0, 100, 0.05, 100000, 2000000, 0, true, 0, false, {}, 0,
         {S{kBDIStateImageFull, 0}}, 0, 0, {}},
    };
    makeImageFolder();
    for (const SizeCase& c : cases) {
        // Assigning a new value keeps the object's address, so the pointer held by the previous
        // image stays valid until that image is replaced below. The assignment also clears the
        // destination, which is why it is set again.
        project = FakeBackupProject();
        project.destination = ditest::folderLocation(source, volume.path(), QStringLiteral("/Backups"));
        project.maxSizeType = c.sizeType;
        project.customValue = c.custom;
        project.minimumSize = c.minimum;
        project.resizeAnswer = c.resizeWorks ? resizedFolder : QString();
        // A new image per row, because the old one still has the mount point of the previous run
        // recorded and would not start from a detached state.
        image = IDiskImage::createWithBackup(&project);
        attached.clear();
        runner->calls.clear();
        space->volumes.clear();
        setSpace(QStringLiteral("/dest"), c.holdingFreeMB, c.holdingTotalMB);
        setSpace(contentFolder, c.imageFreeMB, c.imageTotalGB * 1000);
        // After the resize the volume has the wanted size in total, and the free space of the row
        // decides whether the image is still full.
        setSpace(resizedFolder, c.freeAfterResizeMB, c.custom * 1000);
        // A file left by the row before would make the last check of a stopped run fail, and would
        // let a successful run pass without having made one.
        QFile::remove(contentFolder + QStringLiteral("/qv3info.plist"));
        QFile::remove(resizedFolder + QStringLiteral("/qv3info.plist"));

        EXPECT_EQ(image->mountFromDiskForWrite(true), c.result) << c.what;
        EXPECT_EQ(project.resizes, c.resizes) << c.what;
        EXPECT_EQ(project.minimumQueries, c.minimumQueries) << c.what;
        EXPECT_EQ(project.states, c.states) << c.what;
        EXPECT_DOUBLE_EQ(project.customValue, c.customAfter) << c.what;
        EXPECT_EQ(project.saves, c.saves) << c.what;
        EXPECT_FALSE(project.targetChanged) << c.what;
        QStringList expected = {QStringLiteral("Mounting disk image...")};
        expected << c.messages;
        EXPECT_EQ(project.texts(), expected) << c.what;
        // Looks just at the progress texts that this row produced, as their order and number are
        // compared above. Here it is the way they are shown that counts.
        for (const QString& text : {resizing, limits, shrinking}) {
            if (project.texts().contains(text)) {
                EXPECT_TRUE(project.said(text, kOptRunStatusLogNow)) << c.what;
            }
        }
        // The information file is read (and made) in the image's volume as it is after the resize.
        const QString finalFolder = c.resizes.isEmpty() || !c.resizeWorks ? contentFolder : resizedFolder;
        // A run that is stopped must not leave an information file behind, so existence and result
        // have to agree.
        EXPECT_EQ(QFile::exists(finalFolder + QStringLiteral("/qv3info.plist")), c.result) << c.what;
    }
}

// An image of 110 GB with a wanted size of 100 GB leads to a shrink, as in the table above. Here
// the project's resize detaches the image and then fails, so the run has to notice that nothing is
// mounted any more before it can go on with the old size.
TEST_F(BackupImageTest, AFailedShrinkThatLeftTheImageDetachedAttachesItAgain)
{
    makeImageFolder();
    project.maxSizeType = 1;
    project.customValue = 100;
    project.minimumSize = 50;
    setSpace(QStringLiteral("/dest"), 1e6, 2e6);
    setSpace(contentFolder, 5000, 110000);
    // The project detaches the image before it shrinks it; the shrink then fails.
    project.resizeThrough = [this](const QString&, double) {
        // Runs inside mountFromDiskForWrite, on the same image object, and clears its recorded
        // mount point in the middle of the run. The empty path returned next is the sign of
        // failure.
        image->detachDIWithWaiting(true);
        return QString();
    };
    EXPECT_TRUE(image->mountFromDiskForWrite(true));
    EXPECT_EQ(image->recordedMountPoint(), contentFolder);
    // The second "attach" and "info" are the repair. Without them the run would report success
    // with no volume to write to.
    EXPECT_EQ(runner->verbs(), (QStringList{"attach", "info", "detach", "attach", "info"}));
    EXPECT_EQ(project.states, (QList<FakeBackupProject::State>{{kBDIWorkingStateNewCustomSize, 110}}));
    EXPECT_TRUE(project.said(QStringLiteral("Error with resizing Disk Image!"), kOptRunFullLogNow));
}

TEST_F(BackupImageTest, AMissingOrUnattachableImageStopsTheRun)
{
    // The bundle has not been made, so the run ends at the existence check, before any tool call.
    EXPECT_FALSE(image->mountFromDiskForWrite(true));
    EXPECT_EQ(project.states, (QList<FakeBackupProject::State>{{kBDIStateCannotAttach, 0}}));
    EXPECT_TRUE(
        project.said(QStringLiteral("Disk image \"Docs_0123ABCD.sparsebundle\" was not found"), kOptRunLogWindowNow));
    EXPECT_TRUE(runner->calls.isEmpty());

    makeImageFolder();
    // The fake project collects its states, so the one from the first part has to go before the
    // second part is compared.
    project.states.clear();
    // The bundle exists now but the tool refuses. The state is the same as for a missing image;
    // the message is what tells the user which of the two happened.
    attachCode = 1;
    EXPECT_FALSE(image->mountFromDiskForWrite(true));
    EXPECT_EQ(project.states, (QList<FakeBackupProject::State>{{kBDIStateCannotAttach, 0}}));
    EXPECT_TRUE(project.said(QStringLiteral("Error with mounting disk image"), kOptRunLogWindowNow));
}

// The image's information file belongs to the user's backup, so the rule is to replace nothing
// that could not be understood. The steps build on each other: the file stays in the content
// folder, and each part detaches and mounts again to have it read anew.
TEST_F(BackupImageTest, TheProjectInformationFileIsReadAndNeverReplacedWhenItDoesNotRead)
{
    makeImageFolder();
    project.maxSizeType = 1;
    setSpace(contentFolder, 5000, 1000);
    const QString infoPath = contentFolder + QStringLiteral("/qv3info.plist");

    // Missing: an empty one is made.
    ASSERT_TRUE(image->mountFromDiskForWrite(true));
    // The project is told the last folder even when there is none: one call with a null string,
    // not an absent call.
    EXPECT_EQ(project.lastFolders, QStringList{QString()});
    QVariantMap info;
    ASSERT_TRUE(platform::PropertyList::readDictionary(infoPath, &info));
    EXPECT_TRUE(info.isEmpty());

    // Present: its last folder goes to the project, every key is kept.
    ASSERT_TRUE(platform::PropertyList::writeFile(
        infoPath, QVariantMap{{QStringLiteral("LastFolder"), QStringLiteral("b3_2024-01-02_03-04-05")},
                              {QStringLiteral("Versions"), QVariantList{1, 2}}}));
    // Cleared so that the list holds just what the next run reports. The detach after it makes
    // that run attach and read the file once more.
    project.lastFolders.clear();
    image->detachDIWithWaiting(true);
    ASSERT_TRUE(image->mountFromDiskForWrite(true));
    EXPECT_EQ(project.lastFolders, QStringList{QStringLiteral("b3_2024-01-02_03-04-05")});
    ASSERT_TRUE(platform::PropertyList::readDictionary(infoPath, &info));
    EXPECT_EQ(info.value(QStringLiteral("Versions")).toList().size(), 2);

    // A folder name that would lead elsewhere is no folder.
    ASSERT_TRUE(platform::PropertyList::writeFile(infoPath, QVariantMap{{QStringLiteral("LastFolder"), QStringLiteral("../../etc")}}));
    project.lastFolders.clear();
    image->detachDIWithWaiting(true);
    ASSERT_TRUE(image->mountFromDiskForWrite(true));
    // The folder name would later become part of a path, so "../../etc" is treated like a missing
    // entry and the project gets a null string.
    EXPECT_EQ(project.lastFolders, QStringList{QString()});

    // Unreadable: kept byte for byte, and the user is told.
    const QByteArray garbage = "<?xml version=\"1.0\"?><plist><dict><key>LastFolder</key>";
    // A property list that breaks off in the middle. It must not be taken for a missing file, or
    // an empty one would be written over it.
    ASSERT_TRUE(testsupport::writeFile(infoPath, garbage));
    project.lastFolders.clear();
    project.messages.clear();
    image->detachDIWithWaiting(true);
    EXPECT_TRUE(image->mountFromDiskForWrite(true));
    EXPECT_EQ(testsupport::readFile(infoPath), garbage);
    EXPECT_EQ(project.lastFolders, QStringList{QString()});
    // Two messages since the list was cleared: the one about mounting and the warning. The run
    // itself still succeeds, so the damaged file does not block a backup.
    ASSERT_EQ(project.messages.size(), 2);
    EXPECT_TRUE(project.messages.last().text.startsWith(QStringLiteral("The information file \"%1\"").arg(infoPath)));
    EXPECT_EQ(project.messages.last().options, kOptRunLogWindowNow);

    // A symbolic link in its place is never followed nor replaced.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target.plist"));
    ASSERT_TRUE(testsupport::writeFile(target, "outside"));
    // The link can be made only when the name is free, so the damaged file is removed first.
    ASSERT_TRUE(QFile::remove(infoPath));
    ASSERT_TRUE(QFile::link(target, infoPath));
    image->detachDIWithWaiting(true);
    EXPECT_TRUE(image->mountFromDiskForWrite(true));
    // The target lies outside the image's volume. Writing through the link would change a foreign
    // file, so both the target's content and the link itself are checked.
    EXPECT_EQ(testsupport::readFile(target), "outside");
    EXPECT_TRUE(QFileInfo(infoPath).isSymLink());
}

// At 300 GB against a wanted 100 GB this image would be shrunk in a run that writes.
// activateForWrite(false) skips the size rules and the information file altogether, down to the
// call that reports the last folder.
TEST_F(BackupImageTest, ARestoreAttachesWithoutResizingOrWriting)
{
    makeImageFolder();
    project.maxSizeType = 1;
    project.customValue = 100;
    setSpace(contentFolder, 5000, 300000);
    EXPECT_TRUE(image->activateForWrite(false));
    EXPECT_TRUE(project.resizes.isEmpty());
    EXPECT_EQ(project.minimumQueries, 0);
    EXPECT_FALSE(QFile::exists(contentFolder + QStringLiteral("/qv3info.plist")));
    EXPECT_EQ(project.lastFolderCalls, 0);
}

TEST_F(BackupImageTest, AnEncryptedImageAsksForItsPasswordOnce)
{
    // The order matters: the encrypted type adds "encr_" to the file name, so the path is taken
    // again after the change and the folder is made from the new path.
    project.targetType = 2;
    imagePath = image->imagePathVerified(false);
    makeImageFolder();
    project.maxSizeType = 1;
    // Starts as true so that the false expected later can only come from the switch in the
    // password window.
    project.passwordInKeychain = true;
    setSpace(contentFolder, 5000, 1000);
    // The digest lets the typed password be compared before the tool is asked. It has to match the
    // text typed in the second script.
    image->setPasswordMD5(IPasswordMD5::createWithPassword(QStringLiteral("right one")));

    // The dialog takes ownership of both objects through the unique pointers below. The plain
    // pointers are kept to script the view, and hold good just as long as the dialog lives.
    auto* view = new pwdtest::FakeView;
    auto* keychain = new pwdtest::FakeKeychain;
    IPasswordInputDialog dialog{std::unique_ptr<pwdtest::FakeView>(view), std::unique_ptr<pwdtest::FakeKeychain>(keychain)};
    view->dialog = &dialog;
    // The dialog is set on the class, not on this image, and lives on the stack of this test, so
    // it has to outlast each mount that may ask for a password.
    IDiskImage::setPasswordDialog(&dialog);

    // Refused. The window asks to unlock the image that is there, not to secure a new backup.
    QString prompt;
    // Runs when the view is shown and answers in the user's place. It takes down the prompt before
    // the click closes the window.
    view->script = [&prompt](IPasswordInputDialog& d, pwdtest::FakeView&) {
        prompt = d.controlState(IPasswordInputDialog::Control::SmallPrompt).text;
        d.click(IPasswordInputDialog::Control::SmallCancel);
    };
    EXPECT_FALSE(image->mountFromDiskForWrite(true));
    EXPECT_EQ(prompt, QStringLiteral("Enter the password to unlock the existing disk image \"%1\"").arg(image->fileName()));
    EXPECT_EQ(project.states, (QList<FakeBackupProject::State>{{kBDIStateNoPassword, 0}}));
    // A cancelled window is no mounting error.
    EXPECT_FALSE(project.said(QStringLiteral("Error with mounting disk image"), kOptRunLogWindowNow));
    // Without a password no attach is tried, so the tool cannot fail on a question the user has
    // already cancelled.
    EXPECT_TRUE(runner->calls.isEmpty());

    // Given: the attach gets it on standard input, the keychain choice goes to the project.
    view->script = [](IPasswordInputDialog& d, pwdtest::FakeView&) {
        d.typeText(IPasswordInputDialog::Control::SmallPassword, QStringLiteral("right one"));
        // Turned off although the project had it on, which makes the hand-over to the project
        // visible.
        d.setSwitch(IPasswordInputDialog::Control::SmallRemember, false);
        d.click(IPasswordInputDialog::Control::SmallOk);
    };
    ASSERT_TRUE(image->mountFromDiskForWrite(true));
    EXPECT_FALSE(project.passwordInKeychain);
    ASSERT_FALSE(runner->calls.isEmpty());
    EXPECT_EQ(runner->calls.first().arguments,
              (QStringList{"attach", "-verify", "-encryption", "-stdinpass", imagePath}));
    EXPECT_EQ(runner->calls.first().input, QByteArray("right one"));
    EXPECT_EQ(image->currentPassword(), QStringLiteral("right one"));
    // After the mount the password is held by the image alone; the window has given it up.
    EXPECT_TRUE(dialog.password().isEmpty()) << "the dialog does not keep the password";

    // The next attach of this run uses the held password without asking.
    const int shown = view->shown.size();
    image->detachDIWithWaiting(true);
    ASSERT_TRUE(image->mountFromDiskForWrite(true));
    // The window was not shown again. What the image holds outlasts a detach, so a run that
    // detaches and attaches in between does not bother the user twice.
    EXPECT_EQ(view->shown.size(), shown);
}

TEST_F(BackupImageTest, CreateOnDiskNeedsRoomAndTakesItsSizeFromTheProject)
{
    using S = FakeBackupProject::State;
    struct Case {
        const char* what;
        qint64 freeBytes;
        qint64 totalBytes;
        qint32 sizeType;
        double custom;
        bool result;
        // The exact text after "-size". Being empty, it also marks the rows in which no tool call
        // and no message may appear.
        QString sizeArgument; // empty: no create
        QList<S> states;
    };
    // The room needed is 100 MB in decimal bytes, and exactly 100000000 is enough. A custom size
    // of 5 GB is passed on as it is. Custom size 0 takes 90 % of the free 200 GB, which is 180 GB,
    // while automatic takes 90 % of the total 1000 GB, which is 900 GB, and ignores the custom
    // value 7.
    const QList<Case> cases = {
        {"99,999,999 bytes free: no image", 99999999, 1000000000000, 1, 5, false, QString(),
         {S{kBDIStateNoRoomForImage, 0}}},
        {"100,000,000 bytes free: an image", 100000000, 1000000000000, 1, 5, true, QStringLiteral("5000000000.00"), {}},
        {"custom size 0: 90 % of the free space", 200000000000, 1000000000000, 1, 0, true,
         QStringLiteral("180000000000.00"), {}},
        {"automatic: 90 % of the volume", 200000000000, 1000000000000, 0, 7, true, QStringLiteral("900000000000.00"), {}},
    };
    for (const Case& c : cases) {
        project.messages.clear();
        project.states.clear();
        project.maxSizeType = c.sizeType;
        project.customValue = c.custom;
        runner->calls.clear();
        space->volumes.insert(QStringLiteral("/dest"), {c.freeBytes, c.totalBytes});
        EXPECT_EQ(image->createOnDisk(), c.result) << c.what;
        EXPECT_EQ(project.states, c.states) << c.what;
        if (c.sizeArgument.isEmpty()) {
            EXPECT_TRUE(runner->calls.isEmpty()) << c.what;
            EXPECT_TRUE(project.messages.isEmpty()) << c.what;
            // Leaves the row here, because the checks below read the first tool call and there is
            // none.
            continue;
        }
        ASSERT_FALSE(runner->calls.isEmpty()) << c.what;
        EXPECT_EQ(runner->calls.first().arguments,
                  (QStringList{"create", "-size", c.sizeArgument, "-verbose", "-type", "SPARSEBUNDLE", "-fs", "HFS+", "-volname",
                               "Docs_0123ABCD.sparsebundle", imagePath}))
            << c.what;
        EXPECT_TRUE(project.said(QStringLiteral("Creating disk image"), kOptRunStatusLogNow)) << c.what;
    }

    // An encrypted image asks the project for its password; a refusal makes nothing.
    project.targetType = 2;
    // Back to a custom size, as the last row left the automatic mode behind. 0.064 GB gives the
    // short form "0.06g" in the encrypted create.
    project.maxSizeType = 1;
    project.customValue = 0.064;
    project.states.clear();
    runner->calls.clear();
    space->volumes.insert(QStringLiteral("/dest"), {qint64(1e12), qint64(2e12)});
    // The project has no password to give yet. For a new image the question goes to the project,
    // not to the dialog that unlocks an existing one.
    EXPECT_FALSE(image->createOnDisk());
    EXPECT_EQ(project.states, (QList<S>{{kBDIStateNoPassword, 0}}));
    EXPECT_TRUE(runner->calls.isEmpty());

    project.userPassword = QStringLiteral("new secret");
    ASSERT_TRUE(image->createOnDisk());
    // The path taken in SetUp has no "encr_" prefix, so it is asked for again now that the target
    // type is encrypted.
    const QString encryptedPath = image->imagePathVerified(false);
    ASSERT_EQ(runner->calls.size(), 2);
    EXPECT_EQ(runner->calls.first().arguments,
              (QStringList{"create", "-encryption", "AES-256", "-size", "0.06g", "-stdinpass", "-type", "SPARSEBUNDLE", "-fs",
                           "HFS+", "-volname", "encr_Docs_0123ABCD.sparsebundle", encryptedPath}));
    EXPECT_EQ(runner->calls.first().input, QByteArray("new secret"));
    EXPECT_EQ(image->currentPassword(), QStringLiteral("new secret"));

    // A failed create tells the tool's words.
    createCode = 1;
    // A single line, so the whole output including its line feed ends up in the message, as the
    // expected text below shows.
    createOutput = "hdiutil: create failed - The size must lie between 16777216 and 17592186044416 bytes\n";
    project.messages.clear();
    EXPECT_FALSE(image->createOnDisk());
    EXPECT_TRUE(project.said(QStringLiteral("Error with creating disk image: hdiutil: create failed - The size must lie "
                                            "between 16777216 and 17592186044416 bytes\n"),
                             kOptRunLogWindowNow));
}

// The question comes up when the destination has changed and already holds a bundle with this
// project's name. The three answers are tried in turn on the same image, and each part sets
// targetChanged as it needs it.
TEST_F(BackupImageTest, AnImageAtAChangedDestinationIsUsedOrMovedAsideAsTheUserSays)
{
    makeImageFolder();
    project.targetChanged = true;
    project.maxSizeType = 1;
    setSpace(QStringLiteral("/dest"), 1e6, 2e6);
    setSpace(contentFolder, 5000, 1000);
    QStringList asked;
    IDiskImage::RenameButton button = IDiskImage::rbCancel;
    // Captures by reference, so setting `button` later changes the answer without installing a new
    // question.
    IDiskImage::setRenameQuestion([&](const QString& text) {
        asked << text;
        return button;
    });

    EXPECT_FALSE(image->activateForWrite(true));
    // Cancelling is reported with the same state as a refused password, and targetChanged stays
    // set, so the next run asks again.
    EXPECT_EQ(project.states, (QList<FakeBackupProject::State>{{kBDIStateNoPassword, 0}}));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first(), QStringLiteral("New backup destination contains disk image of this backup project:\n\n"
                                            "Docs_0123ABCD.sparsebundle\n\nYou can continue backup into the existing disk "
                                            "image, or create a new one (the existing disk image will be renamed)."));
    EXPECT_TRUE(runner->calls.isEmpty());

    button = IDiskImage::rbUseExisting;
    EXPECT_TRUE(image->activateForWrite(true));
    // Using the found image settles the change of destination. The flag is cleared, and the next
    // run would not ask.
    EXPECT_FALSE(project.targetChanged);
    EXPECT_EQ(runner->calls.first().arguments.value(0), QStringLiteral("attach"));

    // "Create New" with a saved name taken already: moved to the name with "-1", then made anew.
    image->detachDIWithWaiting(true);
    project.targetChanged = true;
    button = IDiskImage::rbCreateNew;
    const QString folder = QFileInfo(imagePath).absolutePath();
    // Occupies the first saved name, so that moving the old bundle aside has to go on to "-1"
    // instead of running into an existing folder.
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("Docs_0123ABCD.qv_saved.sparsebundle")));
    runner->calls.clear();
    EXPECT_TRUE(image->activateForWrite(true));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/Docs_0123ABCD.qv_saved-1.sparsebundle")).isDir());
    // The old bundle is gone from its place, so a new one is created before the attach. The fake
    // tool makes the folder for a path under the temporary directory, and the attach finds it
    // there. Calls after the third are left open.
    EXPECT_EQ(runner->verbs().mid(0, 3), (QStringList{"create", "imageinfo", "attach"}));
}

// Nobody to ask (no alert installed): the found image is neither used nor moved aside.
TEST_F(BackupImageTest, WithoutAQuestionTheFoundImageStaysAndNothingIsUsed)
{
    makeImageFolder();
    const QString saved = QFileInfo(imagePath).absolutePath() + QStringLiteral("/Docs_0123ABCD.qv_saved.sparsebundle");
    // With nobody to answer, the result is the same as a cancel: the choice that changes nothing
    // on disk.
    EXPECT_EQ(image->askAndRenameExistingFilePathNewFilePath(imagePath, saved), IDiskImage::raCancel);
    EXPECT_TRUE(QFileInfo(imagePath).isDir());
    EXPECT_FALSE(QFileInfo::exists(saved));

    project.targetChanged = true;
    project.maxSizeType = 1;
    setSpace(QStringLiteral("/dest"), 1e6, 2e6);
    setSpace(contentFolder, 5000, 1000);
    // The same rule seen from the whole run: it is stopped before the first tool call rather than
    // writing into an image the user has not agreed to.
    EXPECT_FALSE(image->activateForWrite(true));
    EXPECT_TRUE(runner->calls.isEmpty());
    EXPECT_TRUE(QFileInfo(imagePath).isDir());
}

} // namespace

namespace {

// Here the location makes its own disk image through the installed factory. Mounting and
// unmounting the location then leads to the same tool calls as attaching and detaching an image
// directly.
TEST_F(DiskImageTest, ALocationsOwnImageIsAttachedAndDetachedThroughTheTool)
{
    IDiskImage::installLocationFactory();
    struct FactoryReset {
        // The factory is set for the whole class, so it has to be taken out again for later tests.
        // A destructor does this also when a failed assertion leaves the test early.
        ~FactoryReset() { ILocation::setDiskImageFactory(nullptr); }
    } reset;
    const ILocationPtr imageLocation = ILocation::create();
    imageLocation->setMountPoint(QStringLiteral("/vol"));
    imageLocation->setPathFromMountPoint(QStringLiteral("/Images/Backup.sparsebundle"));
    ASSERT_TRUE(imageLocation->isBDI());
    // The location hands out its image as a more general type, so the cast proves that the factory
    // made it. Everything below works through this image.
    ASSERT_NE(std::dynamic_pointer_cast<IDiskImage>(imageLocation->getBDI()), nullptr);
    EXPECT_EQ(imageLocation->getBDIFileName(), QStringLiteral("Backup.sparsebundle"));

    ASSERT_TRUE(imageLocation->mountBDI());
    ASSERT_TRUE(imageLocation->unmountBDI());
    EXPECT_EQ(runner->verbs(), (QStringList{"attach", "info", "detach"}));
    EXPECT_EQ(runner->calls.at(0).arguments, (QStringList{"attach", "-verify", kImagePath}));
    EXPECT_EQ(runner->calls.at(2).arguments, (QStringList{"detach", "-force", "-quiet", kMountPoint}));

    // A detach that fails leaves the location's image attached, and says so.
    ASSERT_TRUE(imageLocation->mountBDI());
    detachCode = 16;
    // A failed unmount keeps the recorded mount point in the location's image, so the location can
    // be unmounted again later.
    EXPECT_FALSE(imageLocation->unmountBDI());
    EXPECT_EQ(std::dynamic_pointer_cast<IDiskImage>(imageLocation->getBDI())->recordedMountPoint(), kMountPoint);
}

} // namespace
