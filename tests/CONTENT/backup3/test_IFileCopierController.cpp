// The disk-image copier window's core over the in-process copier: a complete copy only when the user
// confirms, nothing at the target after a cancel, and what was in the way moved aside.
#include "IFileCopierController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Makes missing parent folders, and counts a short write as a failure, so a test does not go on
// with half a file.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A copier window that presses its button as the test says.
struct ScriptedCopierView : IFileCopierController::View {
    bool cancelDuringCopy = false;
    bool confirm = true;
    QStringList prompts;
    bool sawCancelLabel = false;
    void copierChanged(IFileCopierController& copier) override
    {
        // Each prompt is kept, so a test can look for one that was shown only for a moment.
        prompts << copier.prompt();
        // The same button cancels during the copy and confirms after it, so the label and the
        // running state are both checked before it is pressed.
        if (copier.result() == IFileCopierController::kResultRunning && copier.okButtonLabel() == QLatin1String("Cancel")) {
            sawCancelLabel = true;
            if (cancelDuringCopy)
                copier.actOkButton();
        }
    }
    bool waitForConfirmation(IFileCopierController& copier) override
    {
        // Yes needs the press and a result that is still done, so pressing the button cannot turn
        // a cancelled copy into a confirmed one.
        if (confirm)
            copier.actOkButton();
        return confirm && copier.result() == IFileCopierController::kResultDone;
    }
};

class CopierWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        image = root.filePath(QStringLiteral("Docs.sparsebundle"));
        ASSERT_TRUE(writeFile(image + QStringLiteral("/info.plist"), "<plist/>"));
        // Several chunks, so the copy reports progress more than once.
        ASSERT_TRUE(writeFile(image + QStringLiteral("/bands/0"), QByteArray(3 << 20, 'b')));
        target = root.filePath(QStringLiteral("dest/Docs.sparsebundle"));
        // The destination folder exists and is empty from the start, so whatever the cancel test
        // finds in it was left by the copy.
        ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("dest"))));
    }
    QTemporaryDir root;
    QString image;
    QString target;
};

TEST_F(CopierWindow, AConfirmedCompleteCopyAnswersYes)
{
    ScriptedCopierView view;
    EXPECT_TRUE(IFileCopierController::copyFilesWithSources({image}, {target}, QString(), QStringLiteral("Moving"), &view));
    EXPECT_TRUE(view.sawCancelLabel);
    EXPECT_EQ(QFileInfo(target + QStringLiteral("/bands/0")).size(), 3 << 20);
    EXPECT_TRUE(view.prompts.contains(QStringLiteral("Progress: 100.00 %")));
}

TEST_F(CopierWindow, ACancelledCopyLeavesNothingAndAnswersNo)
{
    ScriptedCopierView view;
    view.cancelDuringCopy = true;
    IFileCopierController copier(&view);
    // The cancel comes from inside copierChanged, while this call is still running.
    EXPECT_FALSE(copier.copyFilesWithSourcesTargets({image}, {target}));
    EXPECT_EQ(copier.result(), IFileCopierController::kResultCancelled);
    EXPECT_FALSE(QFileInfo::exists(target));
    // Hidden entries are listed too, so a partial copy under a hidden name would also be noticed.
    EXPECT_EQ(QDir(root.filePath(QStringLiteral("dest"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}

TEST_F(CopierWindow, ACompleteCopyTheUserDoesNotConfirmAnswersNo)
{
    ScriptedCopierView view;
    view.confirm = false;
    IFileCopierController copier(&view);
    // The copy itself completes, as the texts below show; only the missing confirmation makes the
    // answer no.
    EXPECT_FALSE(copier.copyFilesWithSourcesTargets({image}, {target}));
    EXPECT_EQ(copier.topText(), QStringLiteral("Process has been completed"));
    EXPECT_EQ(copier.okButtonLabel(), QStringLiteral("Ok"));
}

TEST_F(CopierWindow, WhatIsInTheWayIsMovedAsideAndBadListsAreRefused)
{
    ASSERT_TRUE(writeFile(target + QStringLiteral("/old"), "old"));
    // No view is passed here, and the copy succeeds without anyone to confirm it.
    EXPECT_TRUE(IFileCopierController::copyFilesWithSources({image}, {target}, QString(), QString()));
    // The mark goes before the extension, so Docs.sparsebundle becomes Docs.qv_saved.sparsebundle
    // and keeps its type.
    EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral("dest/Docs.qv_saved.sparsebundle/old"))).isFile());
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/old")));

    EXPECT_FALSE(IFileCopierController::copyFilesWithSources({}, {}, QString(), QString()));
    // One source with two targets: the lists must be equally long, and they must not be empty.
    EXPECT_FALSE(IFileCopierController::copyFilesWithSources({image}, {target, target}, QString(), QString()));
}

} // namespace
