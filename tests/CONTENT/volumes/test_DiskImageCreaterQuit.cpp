// A quit while the disk-image creation dialog waits for the bundle's tool to attach the new image
// (root only: loop devices): the quit waits for the tool, and the image it attached is detached again
// before the program goes, never left attached behind it.
#include "DiskImageTestSupport.h"
#include "IDiskImageCreater.h"
#include "IDiskImageToolRunner.h"
#include "DiskImageToolRunner.h"
#include "IVolumeBase.h"
#include "LinuxVolumeSource.h"
#include "VolumeBaseLocationSource.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using ditest::RealToolFixture;

namespace {

// The dialog's windows as the user leaves them: nothing asked, nothing shown.
class QuietView : public IDiskImageCreater::View {
public:
    int runPanel(const QString&, const QString&, bool) override { return IDiskImageCreater::kResponseCancel; }
    bool runReplaceAlert(const QString&, const QString&) override { return false; }
    void openSheet(IDiskImageCreater::Window) override {}
    int runModal(IDiskImageCreater::Window) override { return 1; }
    void stopModal(IDiskImageCreater::Window, int) override {}
    void closeWindow(IDiskImageCreater::Window) override {}
    void focus(IDiskImageCreater::Control) override {}
    void beep() override {}
    bool openFolder(const QString&) override { return true; }
};

// The loop devices whose file lies below the folder.
QStringList loopsBelow(const QString& folder)
{
    QStringList found;
    const QDir block(QStringLiteral("/sys/block"));
    for (const QString& loop : block.entryList({QStringLiteral("loop*")}, QDir::Dirs | QDir::System))
        if (testsupport::readFile(block.filePath(loop) + QStringLiteral("/loop/backing_file"))
                .startsWith(QFile::encodeName(folder + QLatin1Char('/'))))
            found << loop;
    return found;
}

TEST(DiskImageCreaterQuit, AQuitWhileTheNewImageIsAttachedLeavesNoImageAttachedBehind)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop devices)";
    RealToolFixture fixture;
    ASSERT_TRUE(fixture.isValid());
    // The bundle's tool behind a gate: its attach waits while the gate file exists, and a file says
    // when the tool has ended.
    const QString gate = fixture.path(QStringLiteral("gate-attach"));
    const QString script = fixture.path(QStringLiteral("gated-hdiutil"));
    ASSERT_TRUE(testsupport::writeFile(script, "#!/bin/sh\n"
                                               "gate=\"" + QFile::encodeName(fixture.work()) + "/gate-$1\"\n"
                                               "n=0\n"
                                               "while [ -e \"$gate\" ] && [ $n -lt 3000 ]; do sleep 0.02; n=$((n+1)); done\n"
                                               "\"" + QFile::encodeName(ditest::bundleToolPath()) + "\" \"$@\"\n"
                                               "rc=$?\n"
                                               "touch \"" + QFile::encodeName(fixture.work()) + "/ended-$1\"\n"
                                               "exit $rc\n"));
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    IDiskImage::setToolRunner(std::make_shared<DiskImageToolRunner>(script));
    IVolumeBase volumes(std::make_unique<LinuxVolumeSource>());
    ASSERT_TRUE(volumes.fill());
    ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(volumes));
    const auto restore = qScopeGuard([] {
        ILocationVolumeSource::setShared(nullptr);
        IDiskImageToolRunner::setWaitNotice(nullptr);
    });
    ASSERT_TRUE(testsupport::writeFile(gate, "held"));

    IDiskImageCreater dialog(std::make_unique<QuietView>());
    dialog.setup();
    dialog.selectTag(IDiskImageCreater::Control::DiskImageType, IDiskImageCreater::ditHFS);
    dialog.selectTag(IDiskImageCreater::Control::DIMaxSizeType, IDiskImageCreater::dmstCustom);
    dialog.typeText(IDiskImageCreater::Control::DIMaxSizeCustomValue, QStringLiteral("1"));
    // The quit comes while the dialog waits for the attach: every event loop is told to end, as
    // the program's quit does.
    bool quit = false;
    IDiskImageToolRunner::setWaitNotice([&](const QString& text) {
        if (quit || !text.contains(QStringLiteral("attaching")))
            return;
        quit = true;
        QCoreApplication::exit(0);
        QFile::remove(gate);
    });
    bool made = true;
    QEventLoop program;
    QTimer::singleShot(0, &program, [&] {
        made = dialog.panelValidateURL(fixture.path(QStringLiteral("Quitting")));
        program.quit();
    });
    program.exec();
    IDiskImageToolRunner::setWaitNotice(nullptr);
    ASSERT_TRUE(quit) << "the attach was never waited for";
    // Later tests run event loops again.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();

    EXPECT_FALSE(made);
    // Once the tool has ended, whenever that is, nothing of the image is attached.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(fixture.path(QStringLiteral("ended-attach"))); }, 60000));
    EXPECT_TRUE(fixture.mountsUnder().isEmpty()) << fixture.mountsUnder().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(loopsBelow(fixture.work()).isEmpty()) << loopsBelow(fixture.work()).join(QLatin1Char(' ')).toStdString();
}

} // namespace
