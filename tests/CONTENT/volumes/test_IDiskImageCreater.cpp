// The disk-image creation dialog: its logic driven through a view of the tests' own with a recording
// tool runner (arguments, standard input, the order of detach and create). Its windows:
// test_DiskImageCreaterWindows.
#include "DiskImageTestSupport.h"
#include "../General/PasswordDialogTestSupport.h"
#include "IDiskImageCreater.h"

#include "IPathUtil.h"
#include "MessageOptions.h"
#include "QVLog.h"

#include "platform/PropertyList.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using ditest::FakeToolRunner;
using ditest::FakeVolumeSpace;
using Control = IDiskImageCreater::Control;
using Window = IDiskImageCreater::Window;

namespace {

// What runModal() answers when the sheet script returned without stopModal() having been called. A
// real modal loop would still be running at that point; the fake has to give back something.
constexpr int kStillOpen = 1;

// Plays the user synchronously. A call of the dialog into runPanel() or runModal() runs the
// matching script, and the script calls straight back into the dialog before that call returns.
// Confirming a password thus goes runModal(), sheetScript, passwordInputOk(), stopModal(), and the
// code stored there is what runModal() hands back. The lists record what was shown, in call order.
class FakeCreaterView : public IDiskImageCreater::View {
public:
    // Not owned: the dialog owns the view. The view must exist before the dialog can be
    // constructed, so the pointer is filled in afterwards, and it has to be set before a panel or
    // sheet script runs.
    IDiskImageCreater* dialog = nullptr;
    // What the user does in the panel; answers the panel's end code.
    std::function<int(IDiskImageCreater&)> panelScript;
    // What the user does while a sheet runs modally.
    std::function<void(IDiskImageCreater&, Window)> sheetScript;
    bool replace = true;

    QStringList panels;       // "folder|name|modal"
    QStringList alerts;       // message, informative
    QList<Window> opened;
    QList<Window> shown;
    QList<Window> closed;
    QStringList folders;      // shown in the file manager
    QStringList progressTexts;
    // The code of the latest stopModal(). It is emptied when a sheet starts and kept after the
    // sheet ends, so a test can still read how the last one was closed.
    std::optional<int> stoppedCode;
    int beeps = 0;

    int runPanel(const QString& folder, const QString& name, bool modal) override
    {
        panels << QStringLiteral("%1|%2|%3").arg(folder, name, modal ? QStringLiteral("modal") : QStringLiteral("open"));
        // The script runs for both kinds of panel; with no script the user is taken to have
        // cancelled.
        const int code = panelScript ? panelScript(*dialog) : IDiskImageCreater::kResponseCancel;
        // A panel that isn't modal has no end code to give yet, so the script's answer is dropped
        // and 0 comes back.
        return modal ? code : 0;
    }
    bool runReplaceAlert(const QString& message, const QString& informative) override
    {
        // Two entries for one alert, so a size of 2 means the question was asked once.
        alerts << message << informative;
        return replace;
    }
    void openSheet(Window window) override { opened << window; }
    int runModal(Window window) override
    {
        shown << window;
        // Without this, a sheet that its script leaves open would answer with the code of the
        // sheet before it.
        stoppedCode.reset();
        if (sheetScript)
            sheetScript(*dialog, window);
        return stoppedCode.value_or(kStillOpen);
    }
    // Only stores the code. The script goes on to its end after this call, and if there are
    // several calls the last code counts.
    void stopModal(Window, int code) override { stoppedCode = code; }
    void closeWindow(Window window) override { closed << window; }
    void focus(Control) override {}
    void beep() override { ++beeps; }
    bool openFolder(const QString& path) override
    {
        folders << path;
        return true;
    }
};

// The password sheet filled in and confirmed; the progress sheet closed with its button.
std::function<void(IDiskImageCreater&, Window)> typing(const QString& password, const QString& confirmation)
{
    // The strings are captured by copy because the script is stored in the view and runs long
    // after the caller's temporaries are gone. Tests that only need the button of the progress
    // sheet pass empty strings, as the password branch is then not reached.
    return [password, confirmation](IDiskImageCreater& dialog, Window window) {
        if (window == Window::PasswordSheet) {
            dialog.typeText(Control::PasswordField, password);
            dialog.typeText(Control::ConfirmPasswordField, confirmation);
            dialog.passwordInputOk();
        } else if (window == Window::CreationSheet) {
            dialog.creationWindowButton();
        }
    };
}

// Wires a real dialog to a fake view, tool runner, volume space and volume source, with a
// temporary folder on the real disk for the bundles. Members are built in declaration order and
// destroyed in reverse, so the dialog goes before the collaborators it was set up with.
class CreaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test works with an unusable
        // folder.
        ASSERT_TRUE(folder.isValid());
        // The tests compare paths as plain strings. Resolving symbolic links first keeps a linked
        // temporary folder from giving two spellings of the same place.
        work = QFileInfo(folder.path()).canonicalFilePath();
        ditest::folderLocation(source, work, QString());
        // The answer is worked out at each call from the fixture's current members, so a test may
        // change createCode, detachCode or attached after SetUp().
        runner->answer = [this](const DiskImageToolCall& call) { return answer(call); };
        auto owned = std::make_unique<FakeCreaterView>();
        // Taken before the move, since owned is empty afterwards. The pointer is valid as long as
        // the dialog lives.
        view = owned.get();
        dialog = std::make_unique<IDiskImageCreater>(std::move(owned));
        view->dialog = dialog.get();
        // Connected before setup() and before the test body, so that no progress text is missed.
        connect();
        space->defaultHolder = QStringLiteral("/vol");
        // The first number is the free space in bytes, here 500 GB; tests insert the same key
        // again to replace it.
        space->volumes.insert(QStringLiteral("/vol"), {qint64(500e9), qint64(1000e9)});
        dialog->setup();
    }

    void connect()
    {
        // The signal names only the control, so its text is read back at that moment. That gives
        // the sequence of progress texts, where the control itself holds just the last one. With
        // the dialog as context object the connection ends with it.
        QObject::connect(dialog.get(), &IDiskImageCreater::controlChanged, dialog.get(), [this](Control control) {
            if (control == Control::CreationWindowText)
                view->progressTexts << dialog->controlState(control).text;
        });
    }

    // Stands in for hdiutil, choosing by the first argument. The verbs share the attached table:
    // attach adds an entry, detach takes one out and info lists what is there, so a sequence of
    // calls sees its own effects. An unknown verb succeeds without output.
    DiskImageToolResult answer(const DiskImageToolCall& call)
    {
        // value(0) gives an empty string for an empty argument list, which then falls through to
        // the plain success at the end.
        const QString verb = call.arguments.value(0);
        if (verb == QLatin1String("info")) {
            QList<QPair<QString, QString>> images;
            for (auto it = attached.cbegin(); it != attached.cend(); ++it)
                images.append({it.key(), it.value()});
            return FakeToolRunner::ok(ditest::infoPlist(images));
        }
        if (verb == QLatin1String("create")) {
            // A progress line comes before the error line, so the tests can check that only the
            // error line reaches the user.
            if (createCode != 0)
                return FakeToolRunner::failed(createCode, "making\nhdiutil: create failed - no room left\n");
            // The bundle path is the last argument of create. A real folder is made there, because
            // later steps and checks look at the disk.
            const QString path = call.arguments.last();
            QDir().mkpath(path);
            // The size entry lets a test see that the dialog keeps existing entries when it adds
            // its own to this file.
            platform::PropertyList::writeFile(path + QStringLiteral("/info.plist"),
                                              QVariantMap{{QStringLiteral("size"), qint64(1000)}});
            return FakeToolRunner::ok();
        }
        if (verb == QLatin1String("imageinfo"))
            return FakeToolRunner::ok(ditest::imageInfoPlist(QStringLiteral("NEW-UUID")));
        if (verb == QLatin1String("attach")) {
            // Keyed by image path, so attaching the same path again replaces its entry instead of
            // adding a second.
            attached.insert(call.arguments.last(), mountPoint);
            return FakeToolRunner::ok();
        }
        if (verb == QLatin1String("detach")) {
            // A failed detach leaves the table untouched: the image still counts as attached.
            if (detachCode != 0)
                return FakeToolRunner::failed(detachCode, "hdiutil: detach failed - the volume is in use\n");
            // detach is given the mount point while the table is keyed by image path, so the entry
            // is searched by value. The loop is left right after erase() because the iterator is
            // no longer valid. A mount point that isn't found still answers success.
            for (auto it = attached.begin(); it != attached.end(); ++it) {
                if (it.value() == call.arguments.last()) {
                    attached.erase(it);
                    break;
                }
            }
        }
        return FakeToolRunner::ok();
    }

    QString path(const QString& name) const { return work + QLatin1Char('/') + name; }

    QTemporaryDir folder;
    QString work;
    std::shared_ptr<FakeToolRunner> runner = std::make_shared<FakeToolRunner>();
    std::shared_ptr<FakeVolumeSpace> space = std::make_shared<FakeVolumeSpace>();
    // Built from runner and space, so it must be declared after them; the same holds for installed
    // and source below.
    ditest::ScopedCollaborators collaborators{runner, space};
    std::shared_ptr<locationtest::FakeVolumeSource> source = std::make_shared<locationtest::FakeVolumeSource>();
    locationtest::ScopedVolumeSource installed{source};
    FakeCreaterView* view = nullptr;
    std::unique_ptr<IDiskImageCreater> dialog;

    // Image path to mount point, for the images the fake tool regards as attached.
    QHash<QString, QString> attached;
    QString mountPoint = QStringLiteral("/fake/New Volume");
    // Exit codes for create and detach: 0 lets the step succeed, another value makes it fail with
    // a fixed message.
    int createCode = 0;
    int detachCode = 0;
};

TEST_F(CreaterTest, SetupGivesTheControlsTheirFirstState)
{
    EXPECT_EQ(dialog->controlState(Control::InternalName).text, QStringLiteral("Untitled"));
    EXPECT_EQ(dialog->controlState(Control::DIMaxSizeCustomValue).text, QStringLiteral("1"));
    EXPECT_FALSE(dialog->controlState(Control::DIMaxSizeCustomValue).visible);
    EXPECT_FALSE(dialog->controlState(Control::DIMaxSizeCustomLabel).visible);
    EXPECT_FALSE(dialog->controlState(Control::ErrorSymbol).visible);
    dialog->selectTag(Control::DIMaxSizeType, IDiskImageCreater::dmstCustom);
    EXPECT_TRUE(dialog->controlState(Control::DIMaxSizeCustomValue).visible);
    EXPECT_TRUE(dialog->controlState(Control::DIMaxSizeCustomLabel).visible);

    // A size below 1 becomes 1 once the field is left.
    dialog->typeText(Control::DIMaxSizeCustomValue, QStringLiteral("0"));
    dialog->leaveField(Control::DIMaxSizeCustomValue);
    EXPECT_EQ(dialog->controlState(Control::DIMaxSizeCustomValue).text, QStringLiteral("1"));
    dialog->typeText(Control::InternalName, QStringLiteral("Changed"));
    // A second setup() has to discard what was typed, since one dialog object serves several runs.
    dialog->setup();
    EXPECT_EQ(dialog->controlState(Control::InternalName).text, QStringLiteral("Untitled"));
    // The last result is static and so not tied to this dialog object; after setup() it is
    // expected to be empty.
    EXPECT_TRUE(IDiskImageCreater::lastResult().isEmpty());
}

TEST_F(CreaterTest, TheChosenNameGetsTheExtensionOnce)
{
    for (const QString& chosen : {path(QStringLiteral("Photos")), path(QStringLiteral("Photos.sparsebundle"))}) {
        runner->calls.clear();
        // The fake create leaves a real folder behind. If it stayed, the second pass would take
        // the replace path, whose first call is info, and the check of the first call below would
        // look at the wrong command.
        QDir(path(QStringLiteral("Photos.sparsebundle"))).removeRecursively();
        dialog->setWaitReturn(true);
        ASSERT_TRUE(dialog->panelValidateURL(chosen)) << chosen.toStdString();
        EXPECT_EQ(dialog->bundlePath(), path(QStringLiteral("Photos.sparsebundle")));
        ASSERT_FALSE(runner->calls.isEmpty());
        EXPECT_EQ(runner->calls.first().arguments.last(), path(QStringLiteral("Photos.sparsebundle")));
        // Drops any mount left by this pass, so that the next one starts with nothing attached.
        attached.clear();
    }
}

// Covers values below 1 ("0", "-4"), text that is no number and one value that is too large. Each
// is refused with exactly one beep and before a tool is run.
TEST_F(CreaterTest, AnInvalidCustomSizeKeepsThePanelOpen)
{
    dialog->selectTag(Control::DIMaxSizeType, IDiskImageCreater::dmstCustom);
    for (const QString& text : {QStringLiteral("0"), QStringLiteral("abc"), QStringLiteral("1000001"), QStringLiteral("-4")}) {
        dialog->typeText(Control::DIMaxSizeCustomValue, text);
        // Counted after typing, so only a beep from the validation itself makes up the difference
        // of one.
        const int beeps = view->beeps;
        EXPECT_FALSE(dialog->panelValidateURL(path(QStringLiteral("Sized")))) << text.toStdString();
        EXPECT_EQ(view->beeps, beeps + 1);
    }
    EXPECT_EQ(dialog->controlState(Control::DIMaxSizeCustomValue).text, QStringLiteral("1")) << "a value below 1 became 1";
    EXPECT_TRUE(runner->calls.isEmpty());
}

TEST_F(CreaterTest, SizesFromTheCustomFieldOrTheFreeSpace)
{
    struct Case {
        const char* what;
        qint32 sizeType;
        QString custom;
        qint64 freeBytes;
        QString sizeArgument;
    };
    // GB means 10^9 bytes. With 42.7 GB free, 1 GB less is 41.7 and the whole part is 41. With 2
    // GB free the same rule would give just 1 GB, yet 90 %, 1.8 GB, is expected, so the
    // small-space rule reaches at least that far.
    const QList<Case> cases = {
        {"custom 3 GB", IDiskImageCreater::dmstCustom, QStringLiteral("3"), qint64(500e9), QStringLiteral("3000000000.00")},
        {"automatic: the free space less 1 GB, whole GB", IDiskImageCreater::dmstAutomatic, QString(), qint64(42.7e9),
         QStringLiteral("41000000000.00")},
        // Never larger than the volume that holds it: 90 % of a small free space.
        {"automatic with 0.5 GB free: 0.45 GB", IDiskImageCreater::dmstAutomatic, QString(), qint64(0.5e9),
         QStringLiteral("450000000.00")},
        {"automatic with 1.4 GB free: 1.26 GB", IDiskImageCreater::dmstAutomatic, QString(), qint64(1.4e9),
         QStringLiteral("1260000000.00")},
        {"automatic with 2 GB free: 1.8 GB", IDiskImageCreater::dmstAutomatic, QString(), qint64(2e9),
         QStringLiteral("1800000000.00")},
    };
    int n = 0;
    for (const Case& c : cases) {
        runner->calls.clear();
        space->volumes.insert(QStringLiteral("/vol"), {c.freeBytes, qint64(1000e9)});
        dialog->selectTag(Control::DIMaxSizeType, c.sizeType);
        // The automatic cases leave the 3 typed in the first pass alone, which also shows that the
        // custom value has no say there.
        if (!c.custom.isEmpty())
            dialog->typeText(Control::DIMaxSizeCustomValue, c.custom);
        dialog->selectTag(Control::DiskImageType, IDiskImageCreater::ditHFS);
        dialog->typeText(Control::InternalName, QStringLiteral("Archive Volume"));
        // A new name for each pass (Image1, Image2 and so on), so that none meets an existing
        // bundle and asks about replacing it.
        const QString bundle = path(QStringLiteral("Image%1.sparsebundle").arg(++n));
        ASSERT_TRUE(dialog->panelValidateURL(bundle)) << c.what;
        ASSERT_FALSE(runner->calls.isEmpty()) << c.what;
        EXPECT_EQ(runner->calls.first().arguments,
                  (QStringList{"create", "-size", c.sizeArgument, "-verbose", "-type", "SPARSEBUNDLE", "-fs", "HFS+",
                               "-volname", "Archive Volume", bundle}))
            << c.what;
        EXPECT_TRUE(runner->calls.first().input.isEmpty()) << c.what;
    }
}

// A volume with no room for an image: nothing is made, and the sheet says why.
TEST_F(CreaterTest, NoImageIsMadeOnAVolumeWithoutFreeSpace)
{
    // Only 5 MB free. That isn't zero, but it is expected to count as no free space instead of
    // giving a tiny image.
    space->volumes.insert(QStringLiteral("/vol"), {qint64(5e6), qint64(1000e9)});
    dialog->selectTag(Control::DIMaxSizeType, IDiskImageCreater::dmstAutomatic);
    dialog->selectTag(Control::DiskImageType, IDiskImageCreater::ditHFS);
    EXPECT_FALSE(dialog->panelValidateURL(path(QStringLiteral("Full.sparsebundle"))));
    EXPECT_TRUE(runner->calls.isEmpty());
    // value() with an index of -1 answers an empty string, so if no text was recorded the
    // comparison fails instead of the test crashing.
    EXPECT_EQ(view->progressTexts.value(view->progressTexts.size() - 1),
              QStringLiteral("Unable to create: there is no free space for a disk image on this volume"));
}

// The success of a creation is told in the log window, not only in the full log.
TEST_F(CreaterTest, ASuccessfulCreationIsToldInTheLogWindow)
{
    QList<QPair<QString, qint64>> routed;
    // The router holds a reference to the local list, so it must be taken out before this function
    // returns.
    QVSetMessageRouter([&](const QString& text, qint64 options, QObject*) { routed.append({text, options}); });
    dialog->selectTag(Control::DIMaxSizeType, IDiskImageCreater::dmstCustom);
    dialog->typeText(Control::DIMaxSizeCustomValue, QStringLiteral("2"));
    dialog->selectTag(Control::DiskImageType, IDiskImageCreater::ditHFS);
    // The result is kept and asserted only after the router is removed: a failing ASSERT_TRUE
    // returns at once and would leave a router pointing at a dead list.
    const bool made = dialog->panelValidateURL(path(QStringLiteral("Told.sparsebundle")));
    QVSetMessageRouter(nullptr);
    ASSERT_TRUE(made);
    bool told = false;
    for (const auto& [text, options] : routed)
        if (text.endsWith(QStringLiteral("Disk image successfully created")))
            told = (options & moLogWindow) && (options & moFullLog);
    EXPECT_TRUE(told);
}

TEST_F(CreaterTest, AnEncryptedImageIsMadeAndAttachedWithThePasswordOnStandardInput)
{
    dialog->selectTag(Control::DiskImageType, IDiskImageCreater::ditAPFSEncrypted);
    dialog->selectTag(Control::DIMaxSizeType, IDiskImageCreater::dmstCustom);
    dialog->typeText(Control::DIMaxSizeCustomValue, QStringLiteral("2"));
    view->sheetScript = typing(QStringLiteral("open sesame"), QStringLiteral("open sesame"));
    const QString bundle = path(QStringLiteral("Vault.sparsebundle"));
    // The name is given without extension, while the commands below must carry the full bundle
    // path.
    ASSERT_TRUE(dialog->panelValidateURL(path(QStringLiteral("Vault"))));

    EXPECT_EQ(IDiskImageCreater::lastResult(), QStringLiteral("NEW-UUID"));
    // The order matters: the image must exist before imageinfo can give its UUID, which becomes
    // the last result, and info after attach tells where it was mounted, which is the folder shown
    // at the end.
    EXPECT_EQ(runner->verbs(), (QStringList{"create", "imageinfo", "attach", "info"}));
    // For this type the size is written with a unit, 2.00g, where the HFS+ cases above pass plain
    // bytes.
    EXPECT_EQ(runner->calls.at(0).arguments,
              (QStringList{"create", "-encryption", "AES-256", "-size", "2.00g", "-stdinpass", "-type", "SPARSEBUNDLE", "-fs",
                           "APFS", "-volname", "Untitled", bundle}));
    EXPECT_EQ(runner->calls.at(0).input, QByteArray("open sesame"));
    EXPECT_EQ(runner->calls.at(2).arguments, (QStringList{"attach", "-verify", "-encryption", "-stdinpass", bundle}));
    EXPECT_EQ(runner->calls.at(2).input, QByteArray("open sesame"));
    // Command lines can be read by other processes through the process list, so the password may
    // travel on standard input only.
    for (const FakeToolRunner::Call& call : runner->calls)
        EXPECT_FALSE(call.arguments.join(QLatin1Char(' ')).contains(QStringLiteral("sesame")));
    // The password sheet runs modally as its answer is needed before anything starts. The progress
    // sheet is merely opened, so the work can go on behind it, and after a success it is closed
    // without ever running modally.
    EXPECT_EQ(view->shown, QList<Window>{Window::PasswordSheet});
    EXPECT_EQ(view->opened, QList<Window>{Window::CreationSheet});
    EXPECT_TRUE(view->closed.contains(Window::CreationSheet));
    EXPECT_TRUE(dialog->controlState(Control::PasswordField).text.isEmpty()) << "the fields are emptied";
    EXPECT_EQ(view->progressTexts, (QStringList{"Creating new disk image...", "Disk image mounting..."}));
    EXPECT_EQ(view->folders, QStringList{mountPoint}) << "shown when nobody waits for the result";

    QVariantMap info;
    ASSERT_TRUE(platform::PropertyList::readDictionary(bundle + QStringLiteral("/info.plist"), &info));
    // The dialog adds its own entry to the file the tool wrote; the size next to it must survive.
    EXPECT_EQ(info.value(QStringLiteral("made")).toString(), QStringLiteral("Quorvin"));
    EXPECT_EQ(info.value(QStringLiteral("size")).toLongLong(), 1000);
}

TEST_F(CreaterTest, ThePasswordSheetNeedsTwoEqualEntriesWithoutALineBreak)
{
    dialog->selectTag(Control::DiskImageType, IDiskImageCreater::ditHFSEncrypted);
    // The results are gathered inside the sheet script, which runs within panelValidateURL(), and
    // compared once that has returned.
    QList<bool> symbolAfterOk;
    QList<bool> symbolAfterTyping;
    view->sheetScript = [&](IDiskImageCreater& d, Window window) {
        if (window != Window::PasswordSheet)
            return;
        // Three refusals: unequal entries, two empty ones, and a line break even though both
        // entries agree.
        const QList<QPair<QString, QString>> tries = {{QStringLiteral("one"), QStringLiteral("two")},
                                                      {QString(), QString()},
                                                      {QStringLiteral("line\nbreak"), QStringLiteral("line\nbreak")}};
        for (const auto& attempt : tries) {
            d.typeText(Control::PasswordField, attempt.first);
            d.typeText(Control::ConfirmPasswordField, attempt.second);
            d.passwordInputOk();
            symbolAfterOk << d.controlState(Control::ErrorSymbol).visible;
            // Typing takes the error symbol away, so each true in symbolAfterOk comes from its own
            // attempt and not from the one before.
            d.typeText(Control::ConfirmPasswordField, QStringLiteral("x"));
            symbolAfterTyping << d.controlState(Control::ErrorSymbol).visible;
        }
        EXPECT_FALSE(view->stoppedCode.has_value()) << "the sheet stays open";
        // Ends the sheet with a cancel; without it runModal() would answer kStillOpen.
        d.passwordInputCancel();
    };
    EXPECT_FALSE(dialog->panelValidateURL(path(QStringLiteral("Locked"))));
    EXPECT_EQ(symbolAfterOk, (QList<bool>{true, true, true}));
    EXPECT_EQ(symbolAfterTyping, (QList<bool>{false, false, false}));
    EXPECT_TRUE(dialog->bundlePath().isEmpty()) << "a refused password clears the path";
    EXPECT_TRUE(runner->calls.isEmpty());
    EXPECT_TRUE(view->opened.isEmpty()) << "nothing else is shown";
    EXPECT_FALSE(dialog->hasPassword());
}

TEST_F(CreaterTest, ReplacingAnAttachedImageDetachesItFirst)
{
    const QString bundle = path(QStringLiteral("Old.sparsebundle"));
    ASSERT_TRUE(testsupport::writeFile(bundle + QStringLiteral("/image.ext4"), "old content"));
    // The file above makes the bundle exist on disk, and this entry makes the tool report it as
    // mounted; the replace path needs both.
    attached.insert(bundle, QStringLiteral("/fake/Old"));

    // "Cancel" in the question leaves everything as it was.
    view->replace = false;
    EXPECT_FALSE(dialog->panelValidateURL(bundle));
    ASSERT_EQ(view->alerts.size(), 2);
    EXPECT_EQ(view->alerts.at(0), QStringLiteral("“Old.sparsebundle” already exists. Do you want to replace it?"));
    // The message uses the folder's display name, "Documents", not the directory name of the
    // temporary folder.
    EXPECT_EQ(view->alerts.at(1), QStringLiteral("A file or folder with the same name already exists in the folder "
                                                 "Documents. Replacing it will overwrite its current contents."));
    EXPECT_TRUE(runner->calls.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(bundle + QStringLiteral("/image.ext4")));

    // "Replace": detached, removed, made anew.
    view->replace = true;
    dialog->setWaitReturn(true);
    ASSERT_TRUE(dialog->panelValidateURL(bundle));
    // Fatal on purpose: the next lines index the first three calls.
    ASSERT_GE(runner->calls.size(), 3);
    // info comes first because detach works on the mount point, which has to be looked up from the
    // bundle path.
    EXPECT_EQ(runner->calls.at(0).arguments, (QStringList{"info", "-plist"}));
    EXPECT_EQ(runner->calls.at(1).arguments, (QStringList{"detach", "-force", "-quiet", "/fake/Old"}));
    EXPECT_EQ(runner->calls.at(2).arguments.value(0), QStringLiteral("create"));
    // The fake create makes the folder again but writes only info.plist. The old file could
    // therefore still be there only if the bundle had been reused instead of removed.
    EXPECT_FALSE(QFileInfo::exists(bundle + QStringLiteral("/image.ext4"))) << "the old image is gone";
    EXPECT_EQ(view->progressTexts.mid(0, 2), (QStringList{"Deleting existing disk image...", "Unmounting \"/fake/Old\"..."}));
    EXPECT_TRUE(view->folders.isEmpty()) << "the caller waits: no folder is shown";
}

TEST_F(CreaterTest, AnImageThatCannotBeDetachedIsNeverRemoved)
{
    const QString bundle = path(QStringLiteral("Busy.sparsebundle"));
    ASSERT_TRUE(testsupport::writeFile(bundle + QStringLiteral("/image.ext4"), "in use"));
    attached.insert(bundle, QStringLiteral("/fake/Busy"));
    // Any value other than 0 makes the fake detach fail.
    detachCode = 16;
    // No password is asked for here; the script is needed for its other branch, which presses the
    // button of the progress sheet.
    view->sheetScript = typing(QString(), QString());
    EXPECT_FALSE(dialog->panelValidateURL(bundle));
    EXPECT_EQ(testsupport::readFile(bundle + QStringLiteral("/image.ext4")), "in use");
    EXPECT_EQ(dialog->controlState(Control::CreationWindowText).text,
              QStringLiteral("Unable to delete: hdiutil: detach failed - the volume is in use"));
    EXPECT_EQ(dialog->controlState(Control::CreationWindowButton).text, QStringLiteral("Close"));
    EXPECT_TRUE(dialog->controlState(Control::CreationWindowButton).visible);
    EXPECT_TRUE(dialog->controlState(Control::CreationWindowButton).enabled);
    // On a failure the progress sheet is run modally, so the message stays until the user closes
    // it.
    EXPECT_EQ(view->shown, QList<Window>{Window::CreationSheet});
    EXPECT_EQ(view->stoppedCode, IDiskImageCreater::kResponseCancel);
    EXPECT_TRUE(dialog->bundlePath().isEmpty());
    // The sequence stops at the failed detach: no create follows, and the old content is still on
    // the disk.
    EXPECT_EQ(runner->verbs(), (QStringList{"info", "detach"}));
}

TEST_F(CreaterTest, AFailedCreateIsShownUntilClosed)
{
    createCode = 1;
    view->sheetScript = typing(QString(), QString());
    EXPECT_FALSE(dialog->panelValidateURL(path(QStringLiteral("Full"))));
    // The tool's "making" line and the trailing line break are left out; only its error line
    // follows the dialog's own words.
    EXPECT_EQ(dialog->controlState(Control::CreationWindowText).text,
              QStringLiteral("Unable to create: hdiutil: create failed - no room left"));
    EXPECT_EQ(view->shown, QList<Window>{Window::CreationSheet});
    EXPECT_TRUE(IDiskImageCreater::lastResult().isEmpty());
    EXPECT_TRUE(dialog->bundlePath().isEmpty());
}

TEST_F(CreaterTest, RunModalAnswersOnlyForAWaitingCaller)
{
    IPathUtil::shared().setRecentFolderPath(3, work);
    // Does what a real panel does on confirming: it validates the chosen path, which creates the
    // image, and closes with OK only if that worked.
    view->panelScript = [this](IDiskImageCreater& d) {
        return d.panelValidateURL(path(QStringLiteral("Clone Target"))) ? IDiskImageCreater::kResponseOk
                                                                       : IDiskImageCreater::kResponseCancel;
    };

    // The clone pane waits: the answer comes after the image exists, and no folder is shown.
    dialog->setRecentFolder(3);
    // Set before setup(), which must therefore leave the waiting flag and the recent folder as
    // they are.
    dialog->setWaitReturn(true);
    dialog->setup();
    ASSERT_TRUE(dialog->runModal());
    EXPECT_EQ(dialog->bundlePath(), path(QStringLiteral("Clone Target.sparsebundle")));
    EXPECT_EQ(view->panels, QStringList{work + QStringLiteral("|Untitled|modal")});
    EXPECT_TRUE(view->folders.isEmpty());
    EXPECT_EQ(IPathUtil::shared().recentFolder(3), work);

    // From the menu nobody waits: the dialog answers at once.
    attached.clear();
    // Both the table and the disk are cleared, so the second half starts without the image made
    // above.
    QDir(path(QStringLiteral("Clone Target.sparsebundle"))).removeRecursively();
    view->panels.clear();
    view->panelScript = [](IDiskImageCreater&) { return 0; };
    // Nothing here switches the waiting off, yet the panels below are expected as "open": a wait
    // holds for one run and must be asked for again.
    dialog->setRecentFolder(IDiskImageCreater::kNoRecentFolder);
    // Without a recent folder the panel suggests the user's documents folder when it exists, else
    // the home folder of $HOME.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    // On Linux, Qt looks up the documents folder in a file of the configuration directory. Both
    // variables are redirected so that the settings of whoever runs the tests can't name another
    // folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    // The case without the folder has to come first, since the folder made in the second pass
    // stays.
    for (const bool withDocuments : {false, true}) {
        if (withDocuments) {
            ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Documents")));
        }
        view->panels.clear();
        dialog->setup();
        EXPECT_FALSE(dialog->runModal());
        const QString expected = withDocuments ? home.filePath(QStringLiteral("Documents")) : home.path();
        EXPECT_EQ(view->panels, QStringList{expected + QStringLiteral("|Untitled|open")});
    }
    qputenv("HOME", oldHome);
    // qgetenv() answers a null array for a variable that wasn't set, as opposed to an empty one.
    // Such a variable is removed again, so later tests in this process see the environment as it
    // was.
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}

// Without the application's windows installed there is no dialog: nothing is shown and no image made.
TEST(DiskImageCreaterShared, NoDialogWhileNoViewIsInstalled)
{
    // Uses no fixture, so no dialog or view is set up. Each of the two calls below must log the
    // failure once, which gives two equal lines.
    pwdtest::MessageCapture capture;
    EXPECT_EQ(IDiskImageCreater::shared(), nullptr);
    EXPECT_TRUE(IDiskImageCreater::showDialog().isNull());
    EXPECT_EQ(capture.lines, (QStringList{QString::fromUtf8(IDiskImageCreater::kLoadFailedLog),
                                          QString::fromUtf8(IDiskImageCreater::kLoadFailedLog)}));
}

} // namespace
