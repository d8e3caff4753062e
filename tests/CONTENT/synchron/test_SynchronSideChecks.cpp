// Runs that must not start: one-way and two-way synchronisations, clones through the pipeline and
// through the run tool, and the analysis window's run, each over loop-mounted volumes whose sides are
// wrong in one way (a source volume gone with its folder left, an empty source, one side inside the
// other, another volume at the destination's place, one folder for both sides). Each is refused
// (asked about first, where someone started it), both sides stay byte for byte as they were, and the
// run ends as a failure with its reason. Besides: a two-way run whose first pass is killed.
#include "SynchronRunSupport.h"

#include "IAnalyzeController.h"
#include "IAnalyzeProcController.h"
#include "ISynchronRunPrompter.h"
#include "ISynchronizeController.h"

#include "ProcessCardFlag.h"
#include "QVSharedCodes.h"
#include "ScopedImages.h"

#include <QDirIterator>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>

using synchrontest::SynchronRunFixture;
using synchrontest::treeOf;

namespace {

enum class Kind { OneWay, TwoWay, ClonePipeline, CloneRunTool, Analysis };

const struct {
    Kind kind;
    const char* name;
} kKinds[] = {
    {Kind::OneWay, "one-way synchronisation"},  {Kind::TwoWay, "two-way synchronisation"},
    {Kind::ClonePipeline, "clone pipeline"},    {Kind::CloneRunTool, "clone run tool"},
    {Kind::Analysis, "analysis"},
};

bool isClone(Kind kind)
{
    return kind == Kind::ClonePipeline || kind == Kind::CloneRunTool;
}

// The windows' answers, none of them the risky one; records what was asked.
struct SafeAnswers : ISynchronRunPrompter {
    QStringList questions;
    qint32 executeLocationParentWindow(ISynchron*, const ILocationPtr&) override
    {
        questions << QStringLiteral("location");
        return 0;
    }
    bool executeFilerLocationPrompt(ISynchron*, const ILocationPtr&, const QString& prompt) override
    {
        questions << prompt;
        return false;
    }
    bool showForClone(ISynchron*) override { return true; }
    bool confirmEmptySource(ISynchron*, const QString& question) override
    {
        questions << question;
        return false;
    }
};

class SideCheckTest : public SynchronRunFixture {
protected:
    void SetUp() override
    {
        SynchronRunFixture::SetUp();
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root (loop mounts)";
        const QString resources = synchrontest::installRunTools(home());
        ASSERT_FALSE(resources.isEmpty());
        controller->setToolPath(resources + QStringLiteral("rsync3"));

        // S the source, D the destination, X another volume, E an empty one.
        for (const char* name : {"SideS", "SideD", "SideX", "SideE"}) {
            const QString label = QString::fromLatin1(name);
            auto image = std::make_unique<testsupport::ScopedLoopImage>(label, label);
            ASSERT_TRUE(image->isMounted()) << image->error().toStdString();
            addVolume(QString::fromLatin1(name), image->mountPoint(), synchrontest::liveUuidOf(image->mountPoint()));
            m_images.push_back(std::move(image));
        }
        for (const char* entry : {"data/a.txt", "data/sub/b.txt", "data/inner/c.txt", "top.txt"})
            ASSERT_TRUE(testsupport::writeFile(S() + QLatin1Char('/') + QLatin1String(entry), entry));
        ASSERT_TRUE(QDir().mkpath(S() + QStringLiteral("/empty")));
        ASSERT_TRUE(QDir().mkpath(S() + QStringLiteral("/inner")));
        for (const char* entry : {"data/old.txt", "data/inner/d.txt", "keep.txt"})
            ASSERT_TRUE(testsupport::writeFile(D() + QLatin1Char('/') + QLatin1String(entry), entry));
        ASSERT_TRUE(QDir().mkpath(D() + QStringLiteral("/inner")));
        ASSERT_TRUE(testsupport::writeFile(X() + QStringLiteral("/data/other.txt"), "another volume"));

        oneWay = project;
        oneWay->setDirection(kSyncDirectionFirstToSecond);
        oneWay->setOptionDelete(true);
        twoWay = container->createNewSynchronType(QStringLiteral("Both"), kSyncTypeSynchron);
        clonePipeline = container->createNewSynchronType(QStringLiteral("Pipeline"), kSyncTypeClone);
        cloneRunTool = container->createNewSynchronType(QStringLiteral("Tool"), kSyncTypeClone);
        ASSERT_TRUE(twoWay && clonePipeline && cloneRunTool);
        twoWay->setUseAdminPrivileges(false);
        twoWay->setDirection(kSyncDirectionBoth);
        for (ISynchron* clone : {clonePipeline, cloneRunTool})
            clone->setOptionDelete(true);

        // The analysis window's run, as the pane makes it.
        m_syncPane = std::make_unique<ISynchronizeController>(container.get());
        m_analyze = std::make_unique<IAnalyzeController>();
        m_syncPane->setAnalyzeController(m_analyze.get());
        ISynchronRunPrompter::setShared(&answers);
        baseline = volumeTrees();
    }
    void TearDown() override
    {
        ISynchronRunPrompter::setShared(nullptr);
        if (m_syncPane)
            m_syncPane->setAnalyzeController(nullptr);
        m_analyze.reset();
        m_syncPane.reset();
        m_images.clear();
        SynchronRunFixture::TearDown();
    }

    QString S() const { return m_images.at(0)->mountPoint(); }
    QString D() const { return m_images.at(1)->mountPoint(); }
    QString X() const { return m_images.at(2)->mountPoint(); }
    QString E() const { return m_images.at(3)->mountPoint(); }
    testsupport::ScopedLoopImage& image(int i) { return *m_images.at(size_t(i)); }

    QList<QMap<QString, QByteArray>> volumeTrees() const
    {
        return {treeOf(S()), treeOf(D()), treeOf(X()), treeOf(E())};
    }

    // The table's record of the volume now mounted elsewhere.
    void moveInTable(const QString& from, const QString& to)
    {
        for (LocationVolumeItem& item : source->items) {
            if (item.mountURL == LocationFileURLTextForFolder(from))
                item.mountURL = LocationFileURLTextForFolder(to);
        }
        source->volumeUUIDs.insert(to, source->volumeUUIDs.take(from));
    }
    // Mounts the volume at another folder, for the system and for the table; the answer moves it back.
    std::function<void()> moveVolume(const QString& from, const QString& to)
    {
        auto move = std::make_shared<testsupport::ScopedMove>(from, to);
        EXPECT_TRUE(move->isMoved());
        moveInTable(from, to);
        return [this, move, from, to] {
            EXPECT_TRUE(move->back());
            moveInTable(to, from);
        };
    }

    ISynchron* projectOf(Kind kind) const
    {
        switch (kind) {
        case Kind::TwoWay:
            return twoWay;
        case Kind::ClonePipeline:
            return clonePipeline;
        case Kind::CloneRunTool:
            return cloneRunTool;
        default:
            return oneWay;
        }
    }

    // Runs the project as the queue or the analysis window would; the failure's messages go to
    // routed. NO when the run did not end as a failure.
    bool runRefused(Kind kind, bool attended)
    {
        ISynchron* p = projectOf(kind);
        if (kind == Kind::CloneRunTool)
            p->card()->set(TC_NOSYS_RSYNC);
        else if (kind == Kind::ClonePipeline)
            p->card()->remove(TC_NOSYS_RSYNC);
        if (kind == Kind::Analysis) {
            auto* run = dynamic_cast<IAnalyzeProcController*>(m_analyze->runControl());
            EXPECT_NE(run, nullptr);
            if (!run)
                return false;
            const qsizetype index = container->listByType(kSyncTypeSynchron).indexOf(sharedProject(p));
            EXPECT_TRUE(container->setCurrentSynchronByIndexType(index, kSyncTypeSynchron));
            QSignalSpy finished(run, &IAnalyzeProcController::analyzeFinished);
            m_syncPane->actSynchAnalyze();
            if (finished.isEmpty() && !finished.wait(60000))
                return false;
            return (finished.first().first().toULongLong() & wesErrors) && p->isInState(kSyncOperationIdle);
        }
        p->setProcessingBySchedule(!attended);
        QSignalSpy finished(controller, &ISynchronProcController::runFinished);
        container->addSynchronToProcessingList(p);
        container->processNext();
        if (finished.isEmpty() && !finished.wait(60000))
            return false;
        return finished.first().first().toLongLong() == ISynchronProcController::ResultFailed
            && p->isLastProcessFailed() && p->isInState(kSyncOperationIdle);
    }

    std::shared_ptr<ISynchron> sharedProject(ISynchron* p) const
    {
        for (const auto& item : container->listByType(p->synchronType()))
            if (item.get() == p)
                return item;
        return nullptr;
    }

    // The project's two sides: folders of the volumes for a synchronisation, the volumes for a clone.
    void setSides(Kind kind, const QString& first, const QString& second)
    {
        ISynchron* p = projectOf(kind);
        p->setFirstLocation(locationAt(first));
        p->setSecondLocation(locationAt(second));
    }

    std::vector<std::unique_ptr<testsupport::ScopedLoopImage>> m_images;
    std::unique_ptr<ISynchronizeController> m_syncPane;
    std::unique_ptr<IAnalyzeController> m_analyze;
    SafeAnswers answers;
    QList<QMap<QString, QByteArray>> baseline;
    ISynchron* oneWay = nullptr;
    ISynchron* twoWay = nullptr;
    ISynchron* clonePipeline = nullptr;
    ISynchron* cloneRunTool = nullptr;
};

TEST_F(SideCheckTest, EveryRunWithAWrongSideIsRefusedAndChangesNothing)
{
    // Each case makes its sides and its volumes wrong, and answers what undoes the volumes.
    using Undo = std::function<void()>;
    const struct {
        const char* name;
        const char* text; // a part of the reason the run gives
        std::function<Undo(Kind)> arrange;
    } cases[] = {
        {"source volume unmounted with its folder left", "is not available",
         [this](Kind kind) -> Undo {
             if (isClone(kind))
                 setSides(kind, S(), D());
             else
                 setSides(kind, S() + QStringLiteral("/data"), D() + QStringLiteral("/data"));
             EXPECT_TRUE(image(0).unmount());
             // An fstab entry's bare folder: the path is there, on the system disk.
             QDir().mkpath(S() + QStringLiteral("/data"));
             return [this] {
                 QDir(S() + QStringLiteral("/data")).removeRecursively();
                 EXPECT_TRUE(image(0).mount());
             };
         }},
        {"source empty", "is empty",
         [this](Kind kind) -> Undo {
             if (isClone(kind))
                 setSides(kind, E(), D());
             else
                 setSides(kind, S() + QStringLiteral("/empty"), D() + QStringLiteral("/data"));
             return [] {};
         }},
        {"source inside destination", "lies inside",
         [this](Kind kind) -> Undo {
             if (!isClone(kind)) {
                 setSides(kind, D() + QStringLiteral("/data/inner"), D() + QStringLiteral("/data"));
                 return [] {};
             }
             const QString inner = D() + QStringLiteral("/inner");
             Undo undo = moveVolume(S(), inner);
             setSides(kind, inner, D());
             return undo;
         }},
        {"destination inside source", "lies inside",
         [this](Kind kind) -> Undo {
             if (!isClone(kind)) {
                 setSides(kind, S() + QStringLiteral("/data"), S() + QStringLiteral("/data/inner"));
                 return [] {};
             }
             const QString inner = S() + QStringLiteral("/inner");
             Undo undo = moveVolume(D(), inner);
             setSides(kind, S(), inner);
             return undo;
         }},
        {"another volume at the destination's mount point", "is not the volume this project writes to",
         [this](Kind kind) -> Undo {
             if (isClone(kind))
                 setSides(kind, S(), D());
             else
                 setSides(kind, S() + QStringLiteral("/data"), D() + QStringLiteral("/data"));
             EXPECT_TRUE(image(1).unmount());
             auto move = std::make_shared<testsupport::ScopedMove>(X(), D());
             EXPECT_TRUE(move->isMoved());
             return [this, move] {
                 EXPECT_TRUE(move->back());
                 EXPECT_TRUE(image(1).mount());
             };
         }},
        {"target = source", "are the same",
         [this](Kind kind) -> Undo {
             if (isClone(kind)) {
                 setSides(kind, S(), S());
                 return [] {};
             }
             // The same folder through a link.
             const QString link = D() + QStringLiteral("/samelink");
             EXPECT_TRUE(QFile::link(S() + QStringLiteral("/data"), link));
             setSides(kind, S() + QStringLiteral("/data"), link);
             return [link] { QFile::remove(link); };
         }},
    };
    for (const bool attended : {false, true}) {
        for (const auto& c : cases) {
            for (const auto& k : kKinds) {
                SCOPED_TRACE(std::string(c.name) + " / " + k.name + (attended ? " / started by hand" : " / scheduled"));
                routed.clear();
                answers.questions.clear();
                const Undo undo = c.arrange(k.kind);
                const QList<QMap<QString, QByteArray>> before = volumeTrees();
                EXPECT_TRUE(runRefused(k.kind, attended)) << routedTexts().join('\n').toStdString();
                const QStringList texts = routedTexts();
                EXPECT_TRUE(texts.filter(QString::fromLatin1(c.text)).size() > 0) << texts.join('\n').toStdString();
                EXPECT_EQ(volumeTrees(), before);
                // Asked only where someone watches, and only about the empty source.
                const bool asks = (attended || k.kind == Kind::Analysis) && QLatin1String(c.text) == "is empty";
                EXPECT_EQ(answers.questions.filter(QStringLiteral("is empty. Continue")).size(), asks ? 1 : 0)
                    << answers.questions.join('\n').toStdString();
                // Both ways the empty side is the one about to be filled, never "the source".
                if (k.kind == Kind::TwoWay && QLatin1String(c.text) == "is empty") {
                    EXPECT_TRUE(texts.filter(QStringLiteral("The source")).isEmpty()) << texts.join('\n').toStdString();
                    EXPECT_TRUE(answers.questions.filter(QStringLiteral("The source")).isEmpty());
                    EXPECT_EQ(texts.filter(QStringLiteral("The folder \"%1\" is empty").arg(S() + QStringLiteral("/empty"))).size(), 1)
                        << texts.join('\n').toStdString();
                }
                undo();
                EXPECT_EQ(volumeTrees(), baseline);
            }
        }
    }
}

// The question about an empty side names what the run would copy (or delete): the files and links
// below the other side, in folders whose names are not UTF-8 too, and no folder.
TEST_F(SideCheckTest, AnEmptySideIsAskedAboutWithTheFilesTheRunWouldCopy)
{
    const QByteArray side = QFile::encodeName(D() + QStringLiteral("/count"));
    for (const char* folder : {"", "/sub", "/sub/deeper", "/empty folder", "/\xff\xfe folder"})
        ASSERT_EQ(::mkdir((side + folder).constData(), 0755), 0) << folder;
    for (const char* file : {"/a.txt", "/.hidden", "/sub/b.txt", "/sub/deeper/c.txt", "/\xff\xfe folder/x.txt",
                             "/\xff\xfe folder/y.txt"}) {
        const int fd = ::open((side + file).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << file;
        ::close(fd);
    }
    ASSERT_EQ(::symlink("a.txt", (side + "/link").constData()), 0);
    ASSERT_EQ(::symlink("nowhere", (side + "/gone").constData()), 0);
    const struct {
        Kind kind;
        const char* question;
    } cases[] = {
        {Kind::TwoWay, "Continue and copy 8 files of"},
        {Kind::OneWay, "Continue and delete 8 files on the destination?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        answers.questions.clear();
        setSides(c.kind, S() + QStringLiteral("/empty"), QFile::decodeName(side));
        EXPECT_TRUE(runRefused(c.kind, true)) << routedTexts().join('\n').toStdString();
        ASSERT_EQ(answers.questions.size(), 1) << answers.questions.join('\n').toStdString();
        EXPECT_TRUE(answers.questions.first().contains(QLatin1String(c.question))) << answers.questions.first().toStdString();
    }
}

// ---------------------------------------------------------------------------------------------
// A two-way run whose first pass is killed

// The entries below the folder that rsync made for itself (temporary files, our folder for them).
QStringList leftovers(const QString& root, const QStringList& expected)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = it.next().mid(root.size() + 1);
        if (!expected.contains(relative))
            found << relative;
    }
    return found;
}

TEST_F(SideCheckTest, AKilledFirstPassOfATwoWayRunEndsItAndLeavesNothingBehind)
{
    const QString first = S() + QStringLiteral("/two");
    const QString second = D() + QStringLiteral("/two");
    QByteArray big(3 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919) ^ (i >> 9));
    ASSERT_TRUE(testsupport::writeFile(first + QStringLiteral("/big"), big));
    ASSERT_TRUE(testsupport::writeFile(second + QStringLiteral("/b.txt"), "second"));
    twoWay->setFirstLocation(locationAt(first));
    twoWay->setSecondLocation(locationAt(second));
    twoWay->setProcessingBySchedule(true);
    // Slow enough to be killed in the middle of the big file.
    controller->setExtraToolArguments({QStringLiteral("--bwlimit=256")});
    QList<qint32> passes;
    qint64 pid = 0;
    QObject::connect(controller, &ISynchronProcController::passStarted, controller, [&](qint32 pass) {
        passes << pass;
        pid = controller->childProcess();
    });
    QSignalSpy finished(controller, &ISynchronProcController::runFinished);
    container->addSynchronToProcessingList(twoWay);
    container->processNext();
    ASSERT_GT(pid, 0);
    // rsync's temporary file of the big one is on its way.
    const auto writing = [&] {
        return !leftovers(second, {QStringLiteral("b.txt")}).filter(QStringLiteral("big.")).isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(writing() || !finished.isEmpty(), 30000);
    ASSERT_TRUE(finished.isEmpty()) << routedTexts().join('\n').toStdString();
    // Every rsync of the pass dies at once, the writing one too.
    ASSERT_EQ(::kill(-pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(finished.first().first().toLongLong(), ISynchronProcController::ResultFailed)
        << routedTexts().join('\n').toStdString();
    EXPECT_EQ(passes, QList<qint32>{0});
    EXPECT_TRUE(twoWay->isLastProcessFailed());
    EXPECT_EQ(leftovers(first, {QStringLiteral("big")}), QStringList());
    EXPECT_EQ(leftovers(second, {QStringLiteral("b.txt")}), QStringList());

    // Run again: both sides get everything, and nothing of the killed pass.
    controller->setExtraToolArguments({});
    passes.clear();
    project = twoWay;
    EXPECT_EQ(runProject(), ISynchronProcController::ResultSuccess) << routedTexts().join('\n').toStdString();
    EXPECT_EQ(passes, (QList<qint32>{0, 1}));
    const QStringList both{QStringLiteral("big"), QStringLiteral("b.txt")};
    EXPECT_EQ(leftovers(first, both), QStringList());
    EXPECT_EQ(leftovers(second, both), QStringList());
    EXPECT_EQ(treeOf(first), treeOf(second));
    EXPECT_EQ(testsupport::readFile(second + QStringLiteral("/big")), big);
}

} // namespace
