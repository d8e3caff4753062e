// A backup project's disk-image work: opening and closing its image, the password and size of a new
// image, resizing, the new-target dialog with its alerts, moving the image, the folder validator,
// and one run of the real disk-image tool through the project's image (root only).
#include "Backup3TestSupport.h"
#include "../General/PasswordDialogTestSupport.h"
#include "../volumes/DiskImageTestSupport.h"

#include "Backup3DiskImage.h"
#include "Backup3DiskImageCopier.h"
#include "IBackup3.h"
#include "IBackup3Container.h"
#include "QVLog.h"
#include "IBackup3DiskImagePrompter.h"
#include "IDiskImage.h"
#include "IPasswordInputDialog.h"
#include "MessageOptions.h"
#include "RZKeychain.h"

#include "platform/MountPoints.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using backup3test::Backup3Fixture;
using Prompter = IBackup3DiskImagePrompter;

namespace {

// Expected when the image has reached its limit but may still be enlarged. The alert texts are
// compared character for character, so a change of wording in the project has to be made here too.
const char* const kEnlargeText = "Your backup size exceeds the disk image space assigned to it. You should increase the "
                                 "size limit, or create a new disk image with sufficient space.";
// Expected when the way out is a new image elsewhere: after running out of space with an automatic
// size, or when there was no room for a new image.
const char* const kChooseAnotherText = "Your Disk Image destination has run out of free space. You should choose "
                                       "another Volume to create a new Disk Image on another Volume.";
// Expected while the image is full and cannot be enlarged; this is the alert whose first button
// moves the image.
const char* const kMoveText = "Your Disk Image destination has run out of free space. You should choose another Volume "
                              "to move this Disk Image, or create a new Disk Image on another Volume.\n\nCurrent Disk "
                              "Image will not be deleted automatically from the original destination. You will have "
                              "to delete it manually if you want to free space.";

// A project that keeps every line it sends.
class RecordingProject : public IBackup3 {
public:
    // A message together with its options. The defaulted comparison lets a test compare whole
    // sequences of lines, so the right text sent with the wrong options fails as well.
    struct Line {
        QString text;
        qint64 options;
        bool operator==(const Line&) const = default;
    };
    QList<Line> lines;

    // Records the line first and then hands it to the base class, so the project's normal handling
    // of messages still takes place.
    void processMessageOptionsSender(const QString& message, qint64 options, QObject* sender) override
    {
        lines.append({message, options});
        IBackup3::processMessageOptionsSender(message, options, sender);
    }
    // Finds a line anywhere in the record; tests that care about the order compare lines directly.
    bool said(const QString& text, qint64 options) const { return lines.contains(Line{text, options}); }
    QStringList texts() const
    {
        QStringList list;
        for (const Line& line : lines)
            list << line.text;
        return list;
    }
};

// An image whose answers the test decides, recording what the project asks of it.
struct FakeImage : IBackup3DiskImage {
    // An empty content means that the image is not attached: attaching fills it and detaching
    // clears it. deactivate leaves it alone, so a test that wants another state after closing has
    // to set it by hand.
    QString content;
    QString path;
    QString name = QStringLiteral("Work_0123ABCD.sparsebundle");
    QString password;
    bool activateAnswer = true;
    bool deactivateAnswer = true;
    bool changeAnswer = true;
    QString changeComment;
    QString attachAnswer = QStringLiteral("/media/image");
    bool limitsAnswer = true;
    double minGB = 0.5;
    double maxGB = 9.5;

    QList<bool> activations;
    int deactivations = 0;
    QList<bool> detaches;
    QList<double> sizeChanges;
    QStringList passwordsSeen;
    // Keeps the order of calls across the different methods, which the separate records above
    // cannot show.
    QStringList calls;

    QString mountedContentPath() const override { return content; }
    bool isEncrypted() const override { return false; }
    QVariantMap saveToDict() const override { return {}; }
    bool activateForWrite(bool forWrite) override
    {
        calls << QStringLiteral("activate");
        activations << forWrite;
        return activateAnswer;
    }
    bool deactivate() override
    {
        calls << QStringLiteral("deactivate");
        ++deactivations;
        return deactivateAnswer;
    }
    // With verify set, a path with nothing on disk gives a null string; otherwise the path is
    // returned unchecked.
    QString imagePathVerified(bool verify) const override
    {
        return verify && !QFileInfo::exists(path) ? QString() : path;
    }
    QString fileName() const override { return name; }
    QString currentPassword() const override { return password; }
    qint32 detachDIWithWaiting(bool waiting) override
    {
        calls << QStringLiteral("detach");
        detaches << waiting;
        content.clear();
        return 0;
    }
    // The comment is filled whether the change succeeds or not, and a null pointer is allowed for
    // it. Both this method and attaching add to passwordsSeen, so a complete resize leaves the
    // password there twice.
    bool changeDIMaxSizeWithPasswordSizeInGBComment(const QString& pass, double sizeInGB, QString* comment) override
    {
        calls << QStringLiteral("change");
        passwordsSeen << pass;
        sizeChanges << sizeInGB;
        if (comment)
            *comment = changeComment;
        return changeAnswer;
    }
    // The answer also becomes the content, so the image counts as attached from here on.
    QString attachDIWithPasswordComment(const QString& pass, QString*) override
    {
        calls << QStringLiteral("attach");
        passwordsSeen << pass;
        content = attachAnswer;
        return attachAnswer;
    }
    // On refusal the three places stay unwritten. On success they are written without a null
    // check, so the caller has to pass all three.
    bool getDISizeLimitsWithPasswordMinInGBCurInGBMaxInGBComment(const QString&, double* minInGB, double* curInGB,
                                                                 double* maxInGB, QString*) override
    {
        calls << QStringLiteral("limits");
        if (!limitsAnswer)
            return false;
        *minInGB = minGB;
        *curInGB = 1;
        *maxInGB = maxGB;
        return true;
    }
};

// Dialogs that answer as the test says.
struct FakePrompter : IBackup3DiskImagePrompter {
    struct Alert {
        QString title;
        QString text;
        QStringList buttons;
    };
    QList<Alert> alerts;
    // The codes follow the order of the buttons: abDefault is the first, abAlternate the second,
    // abOther the third. Cancel comes second in the alerts tested here, so the preset answer
    // cancels.
    int alertAnswer = abAlternate;

    QStringList folderAnswer; // the user's choice; empty: cancelled
    QString start, prompt, button;
    QStringList warnings; // what the validator said of the choice
    int folderDialogs = 0;

    std::optional<double> sizeAnswer;
    QList<double> proposals;

    // The copy; the default copies for real.
    std::function<bool(const QString&, const QString&)> copier;
    QList<QPair<QString, QString>> copies;
    QString copyTitle, copyPrompt;

    // An empty folderAnswer is a cancelled dialog and does not reach the validator. Otherwise the
    // validator's word is recorded, and only a null string means consent: an empty string that is
    // not null would count as a refusal too.
    QStringList chooseFolder(const QString& startFolder, const QString& promptText, const QString& buttonTitle,
                             const Validator& validator) override
    {
        ++folderDialogs;
        start = startFolder;
        prompt = promptText;
        button = buttonTitle;
        if (folderAnswer.isEmpty())
            return {};
        const QString warning = validator ? validator(folderAnswer) : QString();
        warnings << warning;
        // A refused choice: the user gives up.
        return warning.isNull() ? folderAnswer : QStringList();
    }
    int runAlert(const QString& title, const QString& text, const QStringList& buttons) override
    {
        alerts.append({title, text, buttons});
        return alertAnswer;
    }
    // The proposal is recorded before the answer is looked at, so a test can check it even when
    // the user cancels. Without a sizeAnswer newSize stays as it was.
    bool askNewSizeInGB(double proposal, double* newSize) override
    {
        proposals << proposal;
        if (!sizeAnswer)
            return false;
        *newSize = *sizeAnswer;
        return true;
    }
    // Source and target are noted before any copying. Without a copier set by the test the real
    // Backup3DiskImageCopier does the work, and any result other than crCopied counts as failure.
    bool copyWithProgress(const QString& source, const QString& target, const QString& title,
                          const QString& promptText) override
    {
        copies.append({source, target});
        copyTitle = title;
        copyPrompt = promptText;
        if (copier)
            return copier(source, target);
        return Backup3DiskImageCopier::copy(source, target, nullptr) == Backup3DiskImageCopier::crCopied;
    }
};

// Installs a prompter for one scope. The destructor sets null and not the previous prompter, so
// these guards cannot be nested. The prompter has to be declared before its guard: locals are
// destroyed in reverse order, so the shared pointer is cleared while the prompter still exists.
class ScopedPrompter {
public:
    explicit ScopedPrompter(IBackup3DiskImagePrompter* prompter) { IBackup3DiskImagePrompter::setShared(prompter); }
    ~ScopedPrompter() { IBackup3DiskImagePrompter::setShared(nullptr); }
};

// Gives each test a project with a real destination folder and a fake table of volume space, but
// neither an image nor dialogs. Tests add these with giveImage and ScopedPrompter, which lets the
// cases without them use the same project.
class DiskImageWorkTest : public Backup3Fixture {
protected:
    void SetUp() override
    {
        Backup3Fixture::SetUp();
        ASSERT_TRUE(tmp.isValid());
        // The temporary path is resolved once here, because a symbolic link in it could make
        // expected paths differ from resolved ones.
        root = QFileInfo(tmp.path()).canonicalFilePath();
        // Free space is answered from this table and not from the disk, so the results do not
        // depend on the machine. A test that needs a shortage calls setFree again.
        space = std::make_shared<ditest::FakeVolumeSpace>();
        setFree(100 * kGB);
        IDiskImage::setVolumeSpace(space);

        project.setName(QStringLiteral("Work"));
        project.setUUID(QStringLiteral("0123ABCD-4567-89EF-0123-456789ABCDEF"));
        project.setFileName(QStringLiteral("Work_0123ABCD-4567-89EF-0123-456789ABCDEF"));
        project.setBackupTargetType(kB3TargetDiskImage);
        // Type 1 with 2.0 is a custom limit of 2 GB; tests switch to type 0 for an automatic size.
        project.setDIMaxSizeType(1);
        project.setDIMaxSizeCustomValue(2.0);
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/dest")));
        project.setDestLocation(locationAt(root + QStringLiteral("/dest")));
    }
    // These settings are shared by the whole process, and the password source may hold a lambda
    // that points to the fixture. They are cleared before the fixture goes, so no later test calls
    // into a destroyed object.
    void TearDown() override
    {
        IDiskImage::setVolumeSpace(nullptr);
        IBackup3::setPasswordDialogSource(nullptr);
        IBackup3DiskImagePrompter::setShared(nullptr);
        Backup3Fixture::TearDown();
    }

    static constexpr qint64 kGB = 1000000000;

    // insert replaces the earlier entry for the root volume, so the last call counts; the total
    // stays at 1000 GB.
    void setFree(qint64 freeBytes) { space->volumes.insert(QStringLiteral("/"), {freeBytes, 1000 * kGB}); }

    // The project's image, a real bundle folder of `bytes` bytes in the destination.
    std::shared_ptr<FakeImage> giveImage(qint64 bytes = 1000)
    {
        // info.plist takes 8 bytes and the band file the rest, so the bundle adds up to the wanted
        // size: the default of 1000 gives a band of 992. The size must therefore be at least 8.
        // The checks are EXPECT because ASSERT works only in functions that return void.
        auto image = std::make_shared<FakeImage>();
        image->path = root + QStringLiteral("/dest/") + image->name;
        EXPECT_TRUE(testsupport::writeFile(image->path + QStringLiteral("/info.plist"), QByteArray("<plist/>")));
        EXPECT_TRUE(testsupport::writeFile(image->path + QStringLiteral("/bands/0"),
                                           QByteArray(bytes - 8, 'b')));
        // Takes the place of the image from an earlier call, so each round of a loop gets a new
        // fake with preset answers at the same path.
        project.setBDI(image);
        return image;
    }
    QString folder(const QString& name)
    {
        const QString path = root + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }
    QString destPath() { return project.destLocation() ? project.destLocation()->getFullPath() : QString(); }

    // Declared before the project and therefore destroyed after it: the folder is removed only
    // when the project is gone.
    QTemporaryDir tmp;
    QString root;
    std::shared_ptr<ditest::FakeVolumeSpace> space;
    RecordingProject project;
};

} // namespace

// ---- Opening and closing

TEST_F(DiskImageWorkTest, OpenMakesAnImageOnlyForABackupIntoAnImageWithoutOne)
{
    // activatedForWrite has three meanings: none when the image must not be asked, true for a
    // backup, and false for a restore, which only reads. made says whether the maker has to be
    // called, and then exactly once.
    const struct {
        const char* what;
        qint32 targetType;
        bool hasImage;
        bool restore;
        bool activateAnswer;
        bool made;
        std::optional<bool> activatedForWrite; // none: not asked
        bool answer;
    } cases[] = {
        {"backup into an image, none yet", kB3TargetDiskImage, false, false, true, true, true, true},
        {"encrypted image, none yet", kB3TargetEncryptedDiskImage, false, false, true, true, true, true},
        {"the image refuses", kB3TargetDiskImage, false, false, false, true, true, false},
        {"a folder destination", kB3TargetFolder, false, false, true, false, std::nullopt, false},
        {"a restore makes none", kB3TargetDiskImage, false, true, true, false, std::nullopt, false},
        {"a restore with an image opens it to read", kB3TargetDiskImage, true, true, true, false, false, true},
        {"an image kept", kB3TargetDiskImage, true, false, true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingProject p;
        p.setBackupTargetType(c.targetType);
        std::shared_ptr<FakeImage> made;
        int makes = 0;
        // The lambda refers to variables of this round, so it is taken out again at the end of the
        // loop body, before they go out of scope.
        IBackup3DiskImage::setFactory([&](IBackup3&, const QVariantMap*) {
            ++makes;
            made = std::make_shared<FakeImage>();
            made->activateAnswer = c.activateAnswer;
            return made;
        });
        std::shared_ptr<FakeImage> kept;
        if (c.hasImage) {
            kept = std::make_shared<FakeImage>();
            kept->activateAnswer = c.activateAnswer;
            p.setBDI(kept);
        }
        // A project that has been given restore data counts as a restore; one item is enough.
        if (c.restore)
            p.setRestoreData({IBackup3RestoreItem{QStringLiteral("/x/b3_1/a.wrp1/a"), nullptr, false, std::nullopt}});

        EXPECT_EQ(p.openBDI(), c.answer);
        EXPECT_EQ(makes, c.made ? 1 : 0);
        const std::shared_ptr<FakeImage> image = c.hasImage ? kept : made;
        if (c.activatedForWrite) {
            ASSERT_TRUE(image);
            EXPECT_EQ(image->activations, QList<bool>{*c.activatedForWrite});
            // Holds for the refusing image too: openBDI answers false there, but the image just
            // made remains the project's.
            EXPECT_EQ(p.getBDI(), image);
        } else {
            EXPECT_TRUE(!image || image->activations.isEmpty());
        }
        IBackup3DiskImage::setFactory(nullptr);
    }
}

TEST_F(DiskImageWorkTest, CloseDeactivatesOnlyAnAttachedImage)
{
    RecordingProject p;
    // Having nothing to close counts as success, both without an image and with one that is not
    // attached.
    EXPECT_TRUE(p.closeBDI());

    auto image = std::make_shared<FakeImage>();
    p.setBDI(image);
    EXPECT_TRUE(p.closeBDI());
    EXPECT_EQ(image->deactivations, 0);

    // While the image is attached its own answer is passed on. The fake keeps its content after
    // deactivate, so the second close asks it again, which gives the count of 2.
    image->content = QStringLiteral("/media/image");
    image->deactivateAnswer = false;
    EXPECT_FALSE(p.closeBDI());
    image->deactivateAnswer = true;
    EXPECT_TRUE(p.closeBDI());
    EXPECT_EQ(image->deactivations, 2);
}

TEST_F(DiskImageWorkTest, WorkingStateOfTheImageCodesAndCustomSize)
{
    project.setBDILastWorkingState(kBDIStateImageFull, 0.0);
    EXPECT_EQ(project.BDIlastWorkingState(), (BDIWorkingState{kBDIStateImageFull, 0.0}));
    // This code is an instruction and not a state: its value goes into the custom size, and the
    // state recorded before stays in force.
    project.setBDILastWorkingState(kBDIWorkingStateNewCustomSize, 7.5);
    EXPECT_EQ(project.BDIlastWorkingState(), (BDIWorkingState{kBDIStateImageFull, 0.0}));
    EXPECT_DOUBLE_EQ(project.DIMaxSizeCustomValue(), 7.5);
}

// ---- Resizing and size limits

TEST_F(DiskImageWorkTest, ResizeDetachesChangesTheSizeAndAttachesAgain)
{
    auto image = giveImage();
    image->content = QStringLiteral("/media/old");
    EXPECT_EQ(project.resizeBDIWithPasswordNewSizeInGB(QStringLiteral("pw"), 4.5), QStringLiteral("/media/image"));
    // Detaching comes before the size change and attaching after it. Only the last two take a
    // password, which is why it is seen twice, while detaching is told to wait.
    EXPECT_EQ(image->calls, (QStringList{"detach", "change", "attach"}));
    EXPECT_EQ(image->detaches, QList<bool>{true});
    EXPECT_EQ(image->sizeChanges, QList<double>{4.5});
    EXPECT_EQ(image->passwordsSeen, (QStringList{"pw", "pw"}));

    image->calls.clear();
    // When the change fails the image is not attached again: the result is null, and the image's
    // own comment ends up in the log line.
    image->changeAnswer = false;
    image->changeComment = QStringLiteral("no room left");
    EXPECT_TRUE(project.resizeBDIWithPasswordNewSizeInGB(QStringLiteral("pw"), 9).isNull());
    EXPECT_EQ(image->calls, (QStringList{"detach", "change"}));
    EXPECT_TRUE(project.said(QStringLiteral("Error with resizing disk image: no room left"), kOptRunLogWindowNow));

    RecordingProject none;
    EXPECT_TRUE(none.resizeBDIWithPasswordNewSizeInGB(QStringLiteral("pw"), 9).isNull());
}

TEST_F(DiskImageWorkTest, SizeLimitsAreReadWithTheImageDetached)
{
    auto image = giveImage();
    EXPECT_DOUBLE_EQ(project.getBDIMinSizeLimitInGBWithPassword(QString()), 0.5);
    EXPECT_DOUBLE_EQ(project.getBDIMaxSizeLimitInGBWithPassword(QString()), 9.5);
    // Each question detaches the image first and then asks for the limits, so two questions give
    // the pair of calls twice.
    EXPECT_EQ(image->calls, (QStringList{"detach", "limits", "detach", "limits"}));
    // Limits that cannot be read are reported as 0, the same value as for a project without an
    // image, so the number alone does not tell the two apart.
    image->limitsAnswer = false;
    EXPECT_DOUBLE_EQ(project.getBDIMinSizeLimitInGBWithPassword(QString()), 0);
    EXPECT_DOUBLE_EQ(project.getBDIMaxSizeLimitInGBWithPassword(QString()), 0);
    RecordingProject none;
    EXPECT_DOUBLE_EQ(none.getBDIMinSizeLimitInGBWithPassword(QString()), 0);
}

// ---- Password and size of a new image

class NewImagePasswordTest : public DiskImageWorkTest {
protected:
    // The dialog takes ownership of the view and the keychain, so the plain pointers are taken
    // before the move and stay valid only as long as the dialog lives. The view gets a pointer
    // back to the dialog because its scripts work the dialog's controls.
    void SetUp() override
    {
        DiskImageWorkTest::SetUp();
        auto viewHolder = std::make_unique<pwdtest::FakeView>();
        auto keychainHolder = std::make_unique<pwdtest::FakeKeychain>();
        view = viewHolder.get();
        keychain = keychainHolder.get();
        dialog = std::make_unique<IPasswordInputDialog>(std::move(viewHolder), std::move(keychainHolder));
        view->dialog = dialog.get();
        // The lambda captures the fixture. The TearDown inherited from DiskImageWorkTest clears it
        // before the members below are destroyed.
        IBackup3::setPasswordDialogSource([this] { return dialog.get(); });
    }

    std::unique_ptr<IPasswordInputDialog> dialog;
    pwdtest::FakeView* view = nullptr;
    pwdtest::FakeKeychain* keychain = nullptr;
};

TEST_F(NewImagePasswordTest, MissingPlacesOrDialogAnswerNoWithAConsoleLine)
{
    QString password;
    bool inKeychain = false;
    double size = 0;
    // Collects the console lines so that the three refusals can be told apart. Each call leaves
    // out one thing: the place for the password, the place for the keychain answer, and then the
    // dialog itself.
    pwdtest::MessageCapture capture;
    EXPECT_FALSE(project.getBackupDIMaxSizeByUserPasswordPasswordInKeychain(&size, nullptr, &inKeychain));
    EXPECT_FALSE(project.getBackupDIMaxSizeByUserPasswordPasswordInKeychain(&size, &password, nullptr));
    IBackup3::setPasswordDialogSource([] { return static_cast<IPasswordInputDialog*>(nullptr); });
    EXPECT_FALSE(project.getBackupDIMaxSizeByUserPasswordPasswordInKeychain(&size, &password, &inKeychain));
    EXPECT_EQ(capture.lines, (QStringList{"getBackupDIMaxSizeByUser: passwordPointer is nil.",
                                          "getBackupDIMaxSizeByUser: passwordInKeychainPointer is nil.",
                                          "sharedPasswordInputDialog error"}));
    // No window was shown in any of the calls, so the user is not asked for a password that could
    // not be handed over.
    EXPECT_TRUE(view->shown.isEmpty());
}

TEST_F(NewImagePasswordTest, ConfirmedPasswordSizeAndKeychainItemOfTheProject)
{
    // Plays the user when the fake view shows the window: the same password typed twice, a size,
    // the keychain switch and then OK.
    view->script = [](IPasswordInputDialog& d, pwdtest::FakeView&) {
        d.typeText(pwdtest::Control::DIPassword, QStringLiteral("image secret"));
        d.typeText(pwdtest::Control::DIVerify, QStringLiteral("image secret"));
        d.typeText(pwdtest::Control::DISizeLimit, QStringLiteral("5"));
        d.setSwitch(pwdtest::Control::DIRemember, true);
        d.click(pwdtest::Control::DIOk);
    };
    QString password;
    bool inKeychain = false;
    double size = 0;
    ASSERT_TRUE(project.getBackupDIMaxSizeByUserPasswordPasswordInKeychain(&size, &password, &inKeychain));
    EXPECT_EQ(view->shown, QList<pwdtest::Window>{pwdtest::Window::DICreation});
    EXPECT_EQ(password, QStringLiteral("image secret"));
    EXPECT_TRUE(inKeychain);
    EXPECT_DOUBLE_EQ(size, 5);
    // The keychain answer is also kept in the project, not only handed out through the pointer.
    EXPECT_TRUE(project.isBDIPasswordInKeychain());
    // The item of project Work: "QV: Work", the project UUID as account.
    const QString uuid = project.UUID();
    ASSERT_TRUE(keychain->items.contains(uuid));
    EXPECT_EQ(keychain->items.value(uuid).name, QStringLiteral("QV: Work"));
    EXPECT_EQ(RZKeychain::projectPasswordItemName(project.name()), QStringLiteral("QV: Work"));
    // The dialog keeps no copy of the password.
    EXPECT_TRUE(dialog->password().isEmpty());

    // No size wanted: the password alone.
    password.clear();
    // A null place for the size is allowed, unlike for the other two; the next test shows what the
    // window looks like then.
    EXPECT_TRUE(project.getBackupDIMaxSizeByUserPasswordPasswordInKeychain(nullptr, &password, &inKeychain));
    EXPECT_EQ(password, QStringLiteral("image secret"));
}

TEST_F(NewImagePasswordTest, WithoutAPlaceForTheSizeTheWindowSaysTheProjectsSizeInsteadOfAsking)
{
    // A custom size is named in the note only with type 1 and a value other than 0, so 12.5
    // appears as it is. Type 0 and a custom size of 0 both read as what the destination allows.
    const struct {
        qint32 type;
        double custom;
        const char* note;
    } cases[] = {{1, 12.5, "Size limit: 12.5 GB"}, {0, 0, "Size limit: as the destination allows"},
                 {1, 0, "Size limit: as the destination allows"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        project.setDIMaxSizeType(c.type);
        project.setDIMaxSizeCustomValue(c.custom);
        // Starts as true, so a script that did not run would fail the check below.
        bool asked = true;
        QString note;
        view->script = [&](IPasswordInputDialog& d, pwdtest::FakeView&) {
            asked = d.controlState(pwdtest::Control::DISizeLimit).visible;
            note = d.controlState(pwdtest::Control::DISourceNote).text;
            d.typeText(pwdtest::Control::DIPassword, QStringLiteral("image secret"));
            d.typeText(pwdtest::Control::DIVerify, QStringLiteral("image secret"));
            d.click(pwdtest::Control::DIOk);
        };
        QString password;
        bool inKeychain = false;
        ASSERT_TRUE(project.getBackupDIMaxSizeByUserPasswordPasswordInKeychain(nullptr, &password, &inKeychain));
        EXPECT_FALSE(asked);
        EXPECT_EQ(note, QLatin1String(c.note));
        // The shared dialog asks for the size again for the next caller.
        EXPECT_TRUE(dialog->isSizeLimitAsked());
        EXPECT_TRUE(dialog->sourceSizeNote().isEmpty());
    }
}

TEST_F(NewImagePasswordTest, RefusedOrEmptyPasswordHandsOutNone)
{
    project.setBDIPasswordInKeychain(true);
    view->script = [](IPasswordInputDialog& d, pwdtest::FakeView&) {
        d.setSwitch(pwdtest::Control::DIRemember, false);
        d.click(pwdtest::Control::DICancel);
    };
    // Marker values: on Cancel neither the password nor the size is written, so the text and the
    // -1 must still be there afterwards.
    QString password = QStringLiteral("untouched");
    bool inKeychain = true;
    double size = -1;
    EXPECT_FALSE(project.getBackupDIMaxSizeByUserPasswordPasswordInKeychain(&size, &password, &inKeychain));
    EXPECT_EQ(password, QStringLiteral("untouched"));
    EXPECT_DOUBLE_EQ(size, -1);
    EXPECT_FALSE(project.isBDIPasswordInKeychain()); // the dialog's switch in every case

    // Protection switched off: confirmed, but no password and no keychain.
    view->script = [](IPasswordInputDialog& d, pwdtest::FakeView&) {
        d.setSwitch(pwdtest::Control::DIProtect, false);
        d.click(pwdtest::Control::DIOk);
    };
    EXPECT_TRUE(project.getBackupDIMaxSizeByUserPasswordPasswordInKeychain(&size, &password, &inKeychain));
    // Confirming without protection succeeds with a null password, so a caller has to recognise a
    // refusal by the result and not by the missing password.
    EXPECT_TRUE(password.isNull());
    EXPECT_FALSE(inKeychain);
    EXPECT_TRUE(keychain->items.isEmpty());
}

// ---- Choosing a folder

TEST_F(DiskImageWorkTest, ValidatorWantsMoreThanOnePointOneTimesTheImageFree)
{
    // An image of 1000000 bytes needs more than 1100000 bytes free. 1050000 is too little, 1200000
    // is enough, and exactly 1100000 is refused because the comparison is strict. An empty choice
    // passes even with 0 bytes free, as there is no folder to judge.
    giveImage(1000000);
    const QString other = folder(QStringLiteral("other"));
    const struct {
        const char* what;
        QStringList paths;
        qint64 freeBytes;
        bool accepted;
    } cases[] = {
        {"1.05 times", {other}, 1050000, false},
        {"1.2 times", {other}, 1200000, true},
        {"exactly 1.1 times", {other}, 1100000, false},
        {"nothing chosen", {}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setFree(c.freeBytes);
        const QString warning = project.validatorBDICopySelect(c.paths);
        if (c.accepted)
            EXPECT_TRUE(warning.isNull());
        else
            EXPECT_EQ(warning, QStringLiteral("Attention: not enough space. Please choose another destination"));
    }
}

TEST_F(DiskImageWorkTest, ChoosingAFolderSetsUpTheLocation)
{
    giveImage();
    const QString other = folder(QStringLiteral("other"));
    // The location is created by the caller and filled by the choice; the result tells whether
    // there was one.
    ILocationPtr place = ILocation::create();
    EXPECT_FALSE(project.chooseBDICopyingDestPathByUser(place)); // no dialogs: no choice

    FakePrompter prompter;
    ScopedPrompter installed(&prompter);
    prompter.folderAnswer = {other};
    ASSERT_TRUE(project.chooseBDICopyingDestPathByUser(place));
    EXPECT_EQ(place->getFullPath(), other);
    EXPECT_EQ(prompter.prompt, QStringLiteral("Choose backup destination: a folder for your Disk Image"));
    EXPECT_EQ(prompter.button, QStringLiteral("Choose"));

    // The next choice starts from there; a path that is no folder is refused.
    prompter.folderAnswer = {root + QStringLiteral("/missing")};
    EXPECT_FALSE(project.chooseBDICopyingDestPathByUser(place));
    // The location passed in supplies the start folder, and it still holds the folder of the first
    // choice.
    EXPECT_EQ(prompter.start, other);
    prompter.folderAnswer.clear();
    EXPECT_FALSE(project.chooseBDICopyingDestPathByUser(place));
}

// ---- The new-target dialog

TEST_F(DiskImageWorkTest, FreeSpaceAndStateChooseTheAlert)
{
    // With a custom size, a full image or a run out of space becomes enlargeable when enough room
    // is left: 300000000 bytes are enough, 150000000 are not. An automatic size leaves the state
    // alone, and so does a new image that found no room. A state that is already enlargeable is
    // not taken back, even with nothing free. The state that results decides the text and the
    // buttons.
    const struct {
        const char* what;
        qint32 code;
        qint32 sizeType;
        qint64 freeBytes;
        bool creationOnly;
        qint32 stateAfter;
        const char* text;
        QStringList buttons;
    } cases[] = {
        {"0.3 GB free after a full image", kBDIStateImageFull, 1, 300000000, false, kBDIStateMayEnlarge, kEnlargeText,
         {"Create New", "Cancel", "Increase Size"}},
        {"0.15 GB free after a full image", kBDIStateImageFull, 1, 150000000, false, kBDIStateImageFull, kMoveText,
         {"Move", "Cancel", "Create a New"}},
        {"0.3 GB free after a run out of space", kBDIStateRunOutOfSpace, 1, 300000000, true, kBDIStateMayEnlarge,
         kEnlargeText, {"Create New", "Cancel", "Increase Size"}},
        {"automatic size", kBDIStateRunOutOfSpace, 0, 300000000, true, kBDIStateRunOutOfSpace, kChooseAnotherText,
         {"Choose Another", "Cancel"}},
        {"no room for a new image", kBDIStateNoRoomForImage, 1, 300000000, true, kBDIStateNoRoomForImage,
         kChooseAnotherText, {"Choose Another", "Cancel"}},
        {"already enlargeable", kBDIStateMayEnlarge, 1, 0, false, kBDIStateMayEnlarge, kEnlargeText,
         {"Create New", "Cancel", "Increase Size"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakePrompter prompter;
        ScopedPrompter installed(&prompter);
        giveImage();
        // The rounds share one project, so the lines, size type and state left by the round before
        // have to be replaced first.
        project.lines.clear();
        project.setDIMaxSizeType(c.sizeType);
        project.setBDILastWorkingState(BDIWorkingState{c.code, 0.0});
        setFree(c.freeBytes);

        // The prompter's preset answer is Cancel, so the call returns false whichever alert came
        // up.
        EXPECT_FALSE(project.changeTargetForBDIbyUserCreationOnly(c.creationOnly));
        EXPECT_EQ(project.BDIlastWorkingState().code, c.stateAfter);
        ASSERT_EQ(prompter.alerts.size(), 1);
        EXPECT_EQ(prompter.alerts[0].title, QStringLiteral("Space Shortage"));
        EXPECT_EQ(prompter.alerts[0].text, QString::fromUtf8(c.text));
        EXPECT_EQ(prompter.alerts[0].buttons, c.buttons);
        // Cancel: "Terminated" then "Ready".
        EXPECT_EQ(project.lines, (QList<RecordingProject::Line>{
                                     {"Choosing new location for disk image", kOptStatusNow},
                                     {"Terminated", kOptBytesRunStatusLogNow},
                                     {"Ready", kOptRunStatusLogNow}}));
    }
}

TEST_F(DiskImageWorkTest, TheImageIsDetachedFirstUnlessOnlyANewOneIsToBeMade)
{
    FakePrompter prompter;
    ScopedPrompter installed(&prompter);
    auto image = giveImage();
    // Only an attached image makes the detaching visible. The first call just wants a new image
    // and leaves this one attached for the second call.
    image->content = QStringLiteral("/media/image");
    EXPECT_FALSE(project.changeTargetForBDIbyUserCreationOnly(true));
    EXPECT_TRUE(image->detaches.isEmpty());
    EXPECT_FALSE(project.changeTargetForBDIbyUserCreationOnly(false));
    EXPECT_EQ(image->detaches, QList<bool>{true});
}

TEST_F(DiskImageWorkTest, WithoutDialogsNothingIsAskedOrChanged)
{
    auto image = giveImage();
    image->content = QStringLiteral("/media/image");
    const QString before = destPath();
    // The dialogs are looked for before anything else happens: no status line is sent, the image
    // stays attached and the destination does not change.
    EXPECT_FALSE(project.changeTargetForBDIbyUserCreationOnly(false));
    EXPECT_TRUE(project.lines.isEmpty());
    EXPECT_TRUE(image->detaches.isEmpty());
    EXPECT_EQ(destPath(), before);
}

TEST_F(DiskImageWorkTest, ANewPlaceBecomesTheDestination)
{
    // The same button code means different things in different alerts. abDefault leads to a new
    // image in the first two states, but for a full image it would be Move, so there Create a New
    // is abOther.
    const struct {
        const char* what;
        qint32 code;
        bool creationOnly;
        int button;
    } cases[] = {
        {"Choose Another", kBDIStateNoRoomForImage, true, Prompter::abDefault},
        {"Create New", kBDIStateMayEnlarge, false, Prompter::abDefault},
        {"Create a New", kBDIStateImageFull, false, Prompter::abOther},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakePrompter prompter;
        ScopedPrompter installed(&prompter);
        giveImage();
        // The round before left the destination at the new folder, so it is put back; otherwise a
        // round that changed nothing would pass.
        project.setDestLocation(locationAt(root + QStringLiteral("/dest")));
        // Automatic size: the free space does not turn a full image into an enlargeable one.
        project.setDIMaxSizeType(0);
        project.setBDILastWorkingState(BDIWorkingState{c.code, 0.0});
        prompter.alertAnswer = c.button;
        const QString fresh = folder(QStringLiteral("fresh"));
        prompter.folderAnswer = {fresh};
        EXPECT_TRUE(project.changeTargetForBDIbyUserCreationOnly(c.creationOnly));
        EXPECT_EQ(destPath(), fresh);
        // Only the destination changes; the existing image is not copied along.
        EXPECT_TRUE(prompter.copies.isEmpty());
    }
}

TEST_F(DiskImageWorkTest, NoPlaceChosenEndsWithTerminatedAndReady)
{
    FakePrompter prompter;
    ScopedPrompter installed(&prompter);
    giveImage();
    const QString before = destPath();
    project.setBDILastWorkingState(BDIWorkingState{kBDIStateImageFull, 0.0});
    // With nothing free the custom size does not make the image enlargeable, so the alert stays
    // the one whose first button is Move. folderAnswer is empty, so the folder dialog that follows
    // is cancelled.
    setFree(0);
    prompter.alertAnswer = Prompter::abDefault; // Move
    EXPECT_FALSE(project.changeTargetForBDIbyUserCreationOnly(false));
    EXPECT_EQ(prompter.folderDialogs, 1);
    EXPECT_EQ(destPath(), before);
    // mid(1) skips the opening status line. Ready carries kOptStatusNow here, whereas cancelling
    // the alert itself sends it with kOptRunStatusLogNow.
    EXPECT_EQ(project.lines.mid(1), (QList<RecordingProject::Line>{{"Terminated", kOptBytesRunStatusLogNow},
                                                                   {"Ready", kOptStatusNow}}));
}

TEST_F(DiskImageWorkTest, MoveCopiesTheImageAndMakesTheFolderTheDestination)
{
    FakePrompter prompter;
    ScopedPrompter installed(&prompter);
    // 5000 bytes give a band file of 4992, which the copy has to match. No copier is set, so the
    // real one does the work.
    auto image = giveImage(5000);
    // An automatic size keeps the state at full despite the ample free space, and with it the
    // alert that offers Move.
    project.setDIMaxSizeType(0);
    project.setBDILastWorkingState(BDIWorkingState{kBDIStateImageFull, 0.0});
    prompter.alertAnswer = Prompter::abDefault;
    const QString other = folder(QStringLiteral("other"));
    prompter.folderAnswer = {other};

    ASSERT_TRUE(project.changeTargetForBDIbyUserCreationOnly(false));
    const QString copy = other + QLatin1Char('/') + image->name;
    // The copier is given the path of the new bundle itself, chosen folder plus image name, and
    // not just the folder.
    EXPECT_EQ(prompter.copies, (QList<QPair<QString, QString>>{{image->path, copy}}));
    EXPECT_EQ(prompter.copyTitle, QStringLiteral("Copying disk image"));
    EXPECT_EQ(prompter.copyPrompt, QStringLiteral("Please wait until the process completes"));
    EXPECT_EQ(testsupport::readFile(copy + QStringLiteral("/bands/0")), QByteArray(4992, 'b'));
    EXPECT_TRUE(QFileInfo::exists(image->path)); // the original stays
    EXPECT_EQ(destPath(), other);
    EXPECT_TRUE(project.said(QStringLiteral("Disk image transferred successfully"), kOptRunStatusLogNow));
}

TEST_F(DiskImageWorkTest, AFailedMoveLeavesNoPartialCopyAndNothingElseIsRemoved)
{
    // The cases differ in what may be removed after a failure. A partial copy made by the move
    // itself has to go, while an older image of the same name has to stay. When the image already
    // lies in the chosen folder no copy is started, since source and target would be the same.
    const struct {
        const char* what;
        bool somethingThere; // an older image of the same name in the chosen folder
        bool sameFolder;     // the folder where the image lies already
    } cases[] = {
        {"a partial copy", false, false},
        {"an older image in the way", true, false},
        {"the image's own folder", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakePrompter prompter;
        ScopedPrompter installed(&prompter);
        // Leftovers of an earlier case would look like an older image in the way; folder() makes
        // the directory again where it is needed.
        QDir(root + QStringLiteral("/other")).removeRecursively();
        project.setDestLocation(locationAt(root + QStringLiteral("/dest")));
        auto image = giveImage();
        project.lines.clear();
        project.setDIMaxSizeType(0);
        project.setBDILastWorkingState(BDIWorkingState{kBDIStateImageFull, 0.0});
        prompter.alertAnswer = Prompter::abDefault;
        const QString chosen = c.sameFolder ? root + QStringLiteral("/dest") : folder(QStringLiteral("other"));
        prompter.folderAnswer = {chosen};
        const QString target = chosen + QLatin1Char('/') + image->name;
        if (c.somethingThere) {
            ASSERT_TRUE(testsupport::writeFile(target + QStringLiteral("/older"), "older"));
        }
        // The copier gives up half way, leaving what it wrote.
        prompter.copier = [](const QString&, const QString& to) {
            // Something is written into the target before the failure, so there is a partial copy
            // to tidy up.
            testsupport::writeFile(to + QStringLiteral("/bands/partial"), "part");
            return false;
        };

        EXPECT_FALSE(project.changeTargetForBDIbyUserCreationOnly(false));
        EXPECT_EQ(destPath(), root + QStringLiteral("/dest"));
        EXPECT_TRUE(project.said(QStringLiteral("Disk image transfer was terminated"), kOptRunStatusLogNow));
        // The source has to come through each case whole: 1000 bytes less the 8 of info.plist
        // leave 992.
        EXPECT_EQ(testsupport::readFile(image->path + QStringLiteral("/bands/0")), QByteArray(992, 'b'));
        if (c.sameFolder) {
            EXPECT_TRUE(prompter.copies.isEmpty());
        } else if (c.somethingThere) {
            EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/older")));
        } else {
            EXPECT_FALSE(QFileInfo::exists(target));
        }
    }
}

TEST_F(DiskImageWorkTest, IncreaseSizeResizesAndKeepsTheNewCustomSize)
{
    FakePrompter prompter;
    ScopedPrompter installed(&prompter);
    auto image = giveImage();
    // The image already holds its password, so the resize can use it without asking the user.
    image->password = QStringLiteral("held");
    project.setBDILastWorkingState(BDIWorkingState{kBDIStateMayEnlarge, 0.0});
    prompter.alertAnswer = Prompter::abOther;

    // Cancelled: "Terminated" alone.
    EXPECT_FALSE(project.changeTargetForBDIbyUserCreationOnly(false));
    // The custom size is 2.0 at this point and 3.0 is proposed. The proposal is recorded although
    // the user then cancels.
    EXPECT_EQ(prompter.proposals, QList<double>{3.0});
    EXPECT_EQ(project.lines.mid(1), (QList<RecordingProject::Line>{{"Terminated", kOptBytesRunStatusLogNow}}));
    EXPECT_TRUE(image->sizeChanges.isEmpty());

    // Resizing fails: nothing kept.
    project.lines.clear();
    prompter.sizeAnswer = 6.5;
    image->changeAnswer = false;
    EXPECT_FALSE(project.changeTargetForBDIbyUserCreationOnly(false));
    // Taking over the new size before the resize has worked would leave the project with a limit
    // that its image does not have.
    EXPECT_DOUBLE_EQ(project.DIMaxSizeCustomValue(), 2.0);

    // Resized with the image's password; the new size is the custom size.
    project.lines.clear();
    image->calls.clear();
    image->passwordsSeen.clear();
    image->changeAnswer = true;
    EXPECT_TRUE(project.changeTargetForBDIbyUserCreationOnly(false));
    EXPECT_TRUE(project.said(QStringLiteral("Resizing disk Image"), kOptRunStatusLogNow));
    // There is only one detach: the image was not attached, so the dialog had nothing to detach
    // beforehand and this call belongs to the resize.
    EXPECT_EQ(image->calls, (QStringList{"detach", "change", "attach"}));
    EXPECT_EQ(image->passwordsSeen, (QStringList{"held", "held"}));
    EXPECT_DOUBLE_EQ(project.DIMaxSizeCustomValue(), 6.5);
}

// ---- Copying the image

TEST_F(DiskImageWorkTest, CopyNeedsAnImageOnDiskAndDialogs)
{
    // Not installed yet: the inner scopes below install it just for the calls that are to find
    // dialogs.
    FakePrompter prompter;
    ILocationPtr other = locationAt(folder(QStringLiteral("other")));
    EXPECT_FALSE(project.copyBDIToLocation(other)); // no image object

    auto image = std::make_shared<FakeImage>();
    image->path = root + QStringLiteral("/dest/missing.sparsebundle");
    project.setBDI(image);
    {
        ScopedPrompter installed(&prompter);
        EXPECT_FALSE(project.copyBDIToLocation(other)); // nothing on disk
    }
    giveImage();
    // The image is on disk now, so this refusal is due to the missing dialogs alone.
    EXPECT_FALSE(project.copyBDIToLocation(other)); // no copier window
    EXPECT_TRUE(prompter.copies.isEmpty());
    {
        ScopedPrompter installed(&prompter);
        EXPECT_TRUE(project.copyBDIToLocation(other));
    }
    // The single entry shows that the refused attempts did not get as far as the copier.
    EXPECT_EQ(prompter.copies.size(), 1);
}

// ---- The real disk-image tool through the project's image

class DiskImageWorkWithToolTest : public Backup3Fixture {
protected:
    void SetUp() override
    {
        // GTEST_SKIP leaves SetUp at once, so without root neither the base fixture nor the tool
        // fixture is set up. TearDown still runs after a skip and has to cope with that.
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root (loop devices and FUSE)";
        Backup3Fixture::SetUp();
        fixture = std::make_unique<ditest::RealToolFixture>();
        ASSERT_TRUE(fixture->isValid());
        ASSERT_TRUE(QFileInfo(ditest::bundleToolPath()).isExecutable()) << ditest::bundleToolPath().toStdString();
        // From here on projects get real Backup3DiskImage objects, which the casts to that class
        // in the tests rely on.
        Backup3DiskImage::installFactory();
        // Nothing here may open a window.
        IBackup3::setPasswordDialogSource([] { return static_cast<IPasswordInputDialog*>(nullptr); });
    }
    void TearDown() override
    {
        fixture.reset(); // detaches and unmounts whatever is left, even after a failure
        IBackup3::setPasswordDialogSource(nullptr);
        // The base was set up only for root, so it is torn down only then.
        if (testsupport::isRoot())
            Backup3Fixture::TearDown();
    }
    std::unique_ptr<ditest::RealToolFixture> fixture;
};

TEST_F(DiskImageWorkWithToolTest, OpenMakesAndAttachesThePlainImageAndCloseDetachesIt)
{
    ASSERT_TRUE(QDir(fixture->work()).mkdir(QStringLiteral("dest")));
    RecordingProject project;
    project.setName(QStringLiteral("Docs"));
    project.setUUID(QStringLiteral("0123ABCD-4567-89EF-0123-456789ABCDEF"));
    project.setFileName(QStringLiteral("Docs_0123ABCD-4567-89EF-0123-456789ABCDEF"));
    project.setBackupTargetType(kB3TargetDiskImage);
    project.setDIMaxSizeType(1);
    // The limit is 0.064 GB, or 64 MB, which keeps the image small.
    project.setDIMaxSizeCustomValue(0.064);
    project.setDestLocation(ditest::folderLocation(source, fixture->work(), QStringLiteral("/dest")));

    ASSERT_TRUE(project.openBDI()) << project.texts().join(QLatin1Char('\n')).toStdString();
    // getBDI returns the general interface; the cast gives access to the underlying image and the
    // mount point it recorded.
    auto image = std::dynamic_pointer_cast<Backup3DiskImage>(project.getBDI());
    ASSERT_TRUE(image);
    // The bundle is named after the project's file name with the UUID cut to its first eight
    // digits: Docs_0123ABCD-4567 and so on becomes Docs_0123ABCD.sparsebundle.
    const QString bundle = fixture->path(QStringLiteral("dest/Docs_0123ABCD.sparsebundle"));
    EXPECT_EQ(image->imagePathVerified(true), bundle);
    EXPECT_EQ(image->fileName(), QStringLiteral("Docs_0123ABCD.sparsebundle"));
    const QString mountPoint = image->image()->recordedMountPoint();
    ASSERT_FALSE(mountPoint.isEmpty());
    EXPECT_TRUE(platform::MountPoints::isMountPoint(mountPoint));
    // The volume table of this test learns of the attached image as the live one does.
    source->imageMounts.insert(bundle, mountPoint);
    EXPECT_TRUE(QFileInfo(project.getBDI()->mountedContentPath()).isDir());
    EXPECT_TRUE(project.isBDICurrentlyActivated());
    EXPECT_GT(Backup3DiskImageCopier::fastSizeOfFile(bundle), 0);

    ASSERT_TRUE(project.closeBDI());
    EXPECT_FALSE(platform::MountPoints::isMountPoint(mountPoint));
    // Taking the entry out of the volume table makes the image count as detached there as well, so
    // the second close finds nothing to do and still succeeds.
    source->imageMounts.clear();
    EXPECT_TRUE(project.closeBDI()); // no longer attached
    EXPECT_TRUE(fixture->mountsUnder().isEmpty());
}

// Two projects of a list copied by hand whose file names share their first part would name the same
// image at the same place: the one further down the list gets an image of its own, kept in the list;
// the other's image is never touched by it.
TEST_F(DiskImageWorkWithToolTest, TwoProjectsWhoseImageNamesCoincideEachGetAnImageOfTheirOwn)
{
    ASSERT_TRUE(QDir(fixture->work()).mkdir(QStringLiteral("dest")));
    // Both UUIDs begin with 0123ABCD, so the short image names coincide although the full file
    // names differ.
    const QStringList uuids{QStringLiteral("0123ABCD-4567-89EF-0123-456789ABCDEF"),
                            QStringLiteral("0123ABCD-0000-4000-8000-000000000002")};
    {
        // The list as written by hand: both file names begin "Docs_0123ABCD".
        IBackup3Container written;
        QVariantList entries;
        for (int i = 0; i < 2; ++i) {
            IBackup3 project;
            project.setName(i == 0 ? QStringLiteral("Docs") : QStringLiteral("Docs copy"));
            project.setUUID(uuids.at(i));
            project.setFileName(QStringLiteral("Docs_") + uuids.at(i));
            project.setBackupTargetType(kB3TargetDiskImage);
            project.setDIMaxSizeType(1);
            project.setDIMaxSizeCustomValue(0.064);
            QVariantMap dict;
            project.saveToDict(dict);
            entries << dict;
        }
        // The entries are loaded as an array and saved, so that the container built afterwards
        // reads them from the file. They carry no destination; it is set later on the loaded
        // projects.
        written.loadBackups3FromArray(entries);
        ASSERT_TRUE(written.save());
    }
    const QString shared = fixture->path(QStringLiteral("dest/Docs_0123ABCD.sparsebundle"));
    // The name of its own is the second project's full file name, whose complete UUID sets it
    // apart from the short one.
    const QString own = fixture->path(QStringLiteral("dest/Docs_0123ABCD-0000-4000-8000-000000000002.sparsebundle"));
    {
        // As the program loads it.
        IBackup3Container list;
        ASSERT_EQ(list.countOfBackups3(), 2);
        IBackup3* first = list.backup3ByIndex(0);
        IBackup3* second = list.backup3ByIndex(1);
        QStringList said;
        // The router holds a reference to said, so the guard has to take it away before said is
        // destroyed. Being declared later, the guard is destroyed first.
        QVSetMessageRouter([&](const QString& text, qint64, QObject*) { said << text; });
        const auto router = qScopeGuard([] { QVSetMessageRouter(nullptr); });
        // Both at the same place.
        first->setDestLocation(ditest::folderLocation(source, fixture->work(), QStringLiteral("/dest")));
        second->setDestLocation(ditest::folderLocation(source, fixture->work(), QStringLiteral("/dest")));
        ASSERT_TRUE(first->openBDI()) << said.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(first->getBDI()->imagePathVerified(true), shared);
        // Something of the first project's inside its image.
        ASSERT_TRUE(testsupport::writeFile(dynamic_cast<Backup3DiskImage*>(first->getBDI().get())->image()->recordedMountPoint()
                                               + QStringLiteral("/first.txt"),
                                           "first"));
        // The first image now lies on disk but is detached. This is the moment when a shared name
        // would let the second project open the other's image.
        ASSERT_TRUE(first->closeBDI());

        ASSERT_TRUE(second->openBDI()) << said.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(second->getBDI()->imagePathVerified(true), own);
        EXPECT_TRUE(said.contains(QStringLiteral("The disk image \"Docs_0123ABCD.sparsebundle\" belongs to the project "
                                                 "\"Docs\": this project keeps its backups in a disk image of its own, "
                                                 "\"Docs_0123ABCD-0000-4000-8000-000000000002.sparsebundle\"")))
            << said.join(QLatin1Char('|')).toStdString();
        const QString secondMount = dynamic_cast<Backup3DiskImage*>(second->getBDI().get())->image()->recordedMountPoint();
        // The marker file written above would show up here if both projects used the same image.
        EXPECT_FALSE(QFileInfo::exists(secondMount + QStringLiteral("/first.txt")));
        ASSERT_TRUE(second->closeBDI());
        EXPECT_TRUE(QFileInfo(shared).isDir());
        EXPECT_TRUE(QFileInfo(own).isDir());
        // The first keeps the name made from its file name.
        EXPECT_EQ(first->getBDI()->fileName(), QStringLiteral("Docs_0123ABCD.sparsebundle"));
    }
    // The name is kept in the list: the next start finds each project's own image.
    IBackup3Container again;
    ASSERT_EQ(again.countOfBackups3(), 2);
    // The stored projects were saved without a destination, so they are pointed at the folder
    // again. Both names must then come out right without openBDI being called.
    for (qint64 i = 0; i < 2; ++i)
        again.backup3ByIndex(i)->setDestLocation(ditest::folderLocation(source, fixture->work(), QStringLiteral("/dest")));
    EXPECT_EQ(again.backup3ByIndex(0)->getBDI()->imagePathVerified(true), shared);
    EXPECT_EQ(again.backup3ByIndex(1)->getBDI()->imagePathVerified(true), own);
    EXPECT_TRUE(fixture->mountsUnder().isEmpty());
}

// Of two projects that name the same image at the same place, the one newly pointed there gives way,
// wherever it stands in the list (so it is never offered the other's image to use); of two alike, the
// lower one does.
TEST_F(DiskImageWorkWithToolTest, TheProjectThatCameToThePlaceLaterGivesWay)
{
    ASSERT_TRUE(QDir(fixture->work()).mkdir(QStringLiteral("dest")));
    // firstMoved and secondMoved go to setTargetChanged, the mark of a project newly pointed at
    // its place. yields is 0 or 1, so 1 - yields is always the other project.
    struct Case {
        const char* what;
        bool firstMoved;
        bool secondMoved;
        int yields; // index of the project that gets a name of its own
    };
    // The position in the list decides only between projects with the same mark. A mark on just
    // one of them outweighs the position, so in the second case the higher project gives way.
    const Case cases[] = {
        {"alike: the lower one", false, false, 1},
        {"the higher one newly pointed there", true, false, 0},
        {"the lower one newly pointed there", false, true, 1},
    };
    const QStringList uuids{QStringLiteral("0123ABCD-4567-89EF-0123-456789ABCDEF"),
                            QStringLiteral("0123ABCD-0000-4000-8000-000000000002")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty list (a name given is saved with the list).
        QFile::remove(projectsFile());
        QVariantList entries;
        for (int i = 0; i < 2; ++i) {
            IBackup3 project;
            project.setName(QStringLiteral("Docs %1").arg(i));
            project.setUUID(uuids.at(i));
            project.setFileName(QStringLiteral("Docs_") + uuids.at(i));
            project.setBackupTargetType(kB3TargetDiskImage);
            QVariantMap dict;
            project.saveToDict(dict);
            entries << dict;
        }
        IBackup3Container list;
        list.loadBackups3FromArray(entries);
        ASSERT_EQ(list.countOfBackups3(), 2);
        for (int i = 0; i < 2; ++i) {
            IBackup3* project = list.backup3ByIndex(i);
            project->setDestLocation(ditest::folderLocation(source, fixture->work(), QStringLiteral("/dest")));
            // Set after the destination, so the value of the case is the one in force when the
            // names are compared.
            project->setTargetChanged(i == 0 ? c.firstMoved : c.secondMoved);
        }
        IBackup3* keeper = list.backup3ByIndex(1 - c.yields);
        IBackup3* yielder = list.backup3ByIndex(c.yields);
        // The keeper is asked while both names still coincide, so its false is a decision between
        // the two and not just the absence of a conflict.
        EXPECT_FALSE(list.giveOwnImageName(keeper));
        EXPECT_EQ(keeper->getBDI()->fileName(), QStringLiteral("Docs_0123ABCD.sparsebundle"));
        EXPECT_TRUE(list.giveOwnImageName(yielder));
        // The new name is the full file name: for index 0 it is
        // Docs_0123ABCD-4567-89EF-0123-456789ABCDEF.sparsebundle.
        EXPECT_EQ(yielder->getBDI()->fileName(), QStringLiteral("Docs_") + uuids.at(c.yields) + QStringLiteral(".sparsebundle"));
        // Once named, it keeps its name.
        EXPECT_FALSE(list.giveOwnImageName(yielder));
        // With the conflict gone neither project is renamed, so repeated calls leave both names
        // stable.
        EXPECT_FALSE(list.giveOwnImageName(keeper));
    }
}
