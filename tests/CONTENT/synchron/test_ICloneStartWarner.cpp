// The clone start warning: texts by clone method, the destination's name, the answers and the
// show-again check; without a window the answer is no.
#include "SynchronTestSupport.h"

#include "ICloneStartWarner.h"
#include "ILocationDiskImage.h"
#include "IProcessCard.h"
#include "ProcessCardFlag.h"

#include <gtest/gtest.h>

using synchrontest::SynchronFixture;

namespace {

// Plays the user: `answer` is the button pressed and `keepShowing` the state of the show-again
// check. Each warning handed to `runModal` is kept in `shown`, so a test can compare the displayed
// text with what `setupTexts` returned.
struct FakeWarnerView : ICloneStartWarnerView {
    bool answer = true;
    bool keepShowing = true;
    QList<ICloneStartWarning> shown;
    bool runModal(const ICloneStartWarning& warning, bool* showAgain) override
    {
        shown << warning;
        *showAgain = keepShowing;
        return answer;
    }
};

// Only `mountPoint` varies between steps. Left empty it stands for an image that is not mounted,
// which decides the form of the destination's name.
struct FakeImage : ILocationDiskImage {
    QString mountPoint;
    QString name() const override { return QStringLiteral("clone"); }
    QString fileName() const override { return QStringLiteral("clone.sparsebundle"); }
    QString mountedContentPath() const override { return mountPoint; }
    bool isEncrypted() const override { return false; }
    double getDISizeLimitInGB() const override { return 0; }
    void setFSType(qint32) override {}
    qint32 FSType() const override { return 0; }
};

// Each test gets one clone project with a destination named "Backup Disk", and answers its
// warnings through `view`.
class CloneStartWarnerTest : public SynchronFixture {
protected:
    void SetUp() override
    {
        SynchronFixture::SetUp();
        makeContainer();
        // The warner holds the view statically and this one is a member of the fixture, so
        // `TearDown` has to take it out again before the fixture object goes. Otherwise the next
        // test would start with a dangling pointer.
        ICloneStartWarner::setView(&view);
        project = container->createNewSynchronType(QStringLiteral("Clone"), kSyncTypeClone);
        ILocationPtr destination = ILocation::create();
        destination->setDisplayName(QStringLiteral("Backup Disk"));
        project->setSecondLocation(destination);
    }
    void TearDown() override
    {
        ICloneStartWarner::setView(nullptr);
        // The factory is static as well. Clearing it here keeps a fake image set by one test from
        // turning up in the locations of the next.
        ILocation::setDiskImageFactory(nullptr);
        SynchronFixture::TearDown();
    }
    FakeWarnerView view;
    ISynchron* project = nullptr;
};

TEST_F(CloneStartWarnerTest, TextsFollowTheCloneMethod)
{
    // The four rsync methods share one prompt and have a second text. The full ASR replication has
    // its own prompt, names the erased disk in the main text and leaves the second text empty.
    const struct {
        const ProcessCardFlag* method;
        const char* prompt;
        const char* textStart;
        bool secondText;
    } cases[] = {
        {TC_NOSYS_RSYNC, "will now start cloning your disk.", "Note that this will delete files", true},
        {TC_SYS_RSYNC, "will now start cloning your disk.", "Note that this will delete files", true},
        {TC_SYS2_DATA_RSYNC, "will now start cloning your disk.", "Note that this will delete files", true},
        {TC_SYS_APFSPREP_RSYNC, "will now start cloning your disk.", "Note that this will delete files", true},
        {TC_SYS2_FULL_ASR, "will now start cloning your volume disk.", "Note that this is a full replication", false},
    };
    // A clone that deletes what the source lacks.
    project->setOptionDelete(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method->name());
        // The card collects flags, so without clearing it the method of the previous row would
        // still be there and could decide the text.
        project->card()->clear();
        project->card()->add(c.method);
        const ICloneStartWarning warning = ICloneStartWarner::setupTexts(project);
        // The prompt is the application's name, one space and the row's ending. Checking only the
        // two ends keeps the test independent of what the application is called.
        EXPECT_TRUE(warning.prompt.startsWith(QVAppName() + QLatin1Char(' ')));
        EXPECT_TRUE(warning.prompt.endsWith(QLatin1String(c.prompt)));
        EXPECT_TRUE(warning.text.startsWith(QLatin1String(c.textStart)));
        EXPECT_EQ(!warning.text2.isEmpty(), c.secondText);
        if (!c.secondText) {
            EXPECT_TRUE(warning.text.contains(QStringLiteral("disk \"Backup Disk\" will be completely erased")));
        }
    }
}

// A file copy deletes on the destination only without "Never delete files on the destination": the
// warning says what this run does.
TEST_F(CloneStartWarnerTest, TheTextSaysWhetherTheRunDeletesOnTheDestination)
{
    // `TC_SYS2_FULL_ASR` is left out because its text speaks of erasing the whole disk, whichever
    // way the delete option stands.
    for (const ProcessCardFlag* method : {TC_NOSYS_RSYNC, TC_SYS_RSYNC, TC_SYS2_DATA_RSYNC, TC_SYS_APFSPREP_RSYNC}) {
        SCOPED_TRACE(method->name());
        project->card()->clear();
        project->card()->add(method);
        project->setOptionDelete(false);
        const ICloneStartWarning keeping = ICloneStartWarner::setupTexts(project);
        EXPECT_FALSE(keeping.text.contains(QStringLiteral("will delete"))) << keeping.text.toStdString();
        EXPECT_TRUE(keeping.text.contains(QStringLiteral("stay as they are"))) << keeping.text.toStdString();
        EXPECT_TRUE(keeping.text.contains(QStringLiteral("\"Never delete files on the destination\" is on")));
        project->setOptionDelete(true);
        const ICloneStartWarning deleting = ICloneStartWarner::setupTexts(project);
        EXPECT_TRUE(deleting.text.startsWith(QStringLiteral("Note that this will delete files")));
        // The window shows what the run does.
        view.shown.clear();
        // The option was just switched on for `deleting`, so it goes back off here. The window
        // must then show the same text as `keeping`, which proves that `showForClone` builds its
        // text from the project's present state and not from an earlier call.
        project->setOptionDelete(false);
        EXPECT_TRUE(ICloneStartWarner::showForClone(project));
        ASSERT_EQ(view.shown.size(), 1);
        EXPECT_EQ(view.shown.first().text, keeping.text);
    }
}

TEST_F(CloneStartWarnerTest, ADiskImageDestinationIsNamedByItsFile)
{
    // Shared with the factory's lambda, so that the test can mount the image later by changing
    // `mountPoint` on the same object the location was given.
    auto image = std::make_shared<FakeImage>();
    ILocation::setDiskImageFactory([image](const ILocation&) { return image; });
    ILocationPtr destination = ILocation::create();
    destination->setPathFromMountPoint(QStringLiteral("/Images/clone.sparsebundle"));
    project->setSecondLocation(destination);
    EXPECT_EQ(ICloneStartWarner::destinationName(project), QStringLiteral("clone.sparsebundle"));
    // Once mounted, the last part of the mount path comes first and the file name follows in
    // brackets: "/media/user/Clone" gives "Clone (clone.sparsebundle)".
    image->mountPoint = QStringLiteral("/media/user/Clone");
    EXPECT_EQ(ICloneStartWarner::destinationName(project), QStringLiteral("Clone (clone.sparsebundle)"));
}

TEST_F(CloneStartWarnerTest, AnswersAndTheShowAgainCheck)
{
    project->card()->add(TC_NOSYS_RSYNC);
    // `ok` and `keep` are what the user does, `starts` and `switchOn` what must follow. The two
    // are independent: in the third row the user declines and clears the check, so nothing starts
    // and the switch still goes off.
    const struct {
        bool ok, keep;
        bool starts, switchOn;
    } cases[] = {
        {true, true, true, true},
        {false, true, false, true},
        {false, false, false, false},
        {true, false, true, false},
    };
    for (const auto& c : cases) {
        // Switched on anew for each row, since a row with `keep` false leaves it off and would
        // spoil the start of the next one.
        project->setStartCloningWarnDialog(true);
        view.answer = c.ok;
        view.keepShowing = c.keep;
        EXPECT_EQ(ICloneStartWarner::showForClone(project), c.starts);
        EXPECT_EQ(project->isStartCloningWarnDialog(), c.switchOn);
    }
    // No window: nothing starts, and the switch stays.
    ICloneStartWarner::setView(nullptr);
    // The last row left the switch off. It must be on before the call, or the check that it stays
    // on would say nothing about the missing window.
    project->setStartCloningWarnDialog(true);
    EXPECT_FALSE(ICloneStartWarner::showForClone(project));
    EXPECT_TRUE(project->isStartCloningWarnDialog());
}

} // namespace
