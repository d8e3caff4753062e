// The run tool of the bundle, run for real: clones onto loop-mounted volumes, an analysis, a stop,
// a full disk, and every program it must refuse; and its key lookup.
#include "ZiDuvi.h"

#include "ScopedImages.h"
#include "TestSupport.h"

#include "platform/Process.h"
#include "platform/ProcessRunner.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString resources()
{
    return testsupport::bundlePath() + QStringLiteral("/Contents/Resources");
}

QString tool()
{
    return resources() + QStringLiteral("/zi_duvi");
}

struct ToolRun {
    int exitCode = -1;
    bool signalled = false;
    QStringList lines;

    bool completed() const { return lines.contains(QStringLiteral("ic::end")); }
    QStringList tagged(const QString& tag) const
    {
        QStringList found;
        for (const QString& line : lines)
            if (line.startsWith(tag))
                found << line.mid(tag.size());
        return found;
    }
};

ToolRun runTool(const QStringList& arguments, const QString& workingDirectory = QString())
{
    platform::ProcessRequest request(tool(), arguments);
    request.workingDirectory = workingDirectory;
    request.outputMode = platform::ProcessRequest::OutputMode::Separate;
    const platform::RunResult run = platform::ProcessRunner::run(request, 120000);
    ToolRun result;
    result.exitCode = run.result.exitCode;
    result.signalled = run.result.killedBySignal();
    result.lines = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString(); // standard output only
    return result;
}

// A program document as the application writes it.
struct Program {
    cJSON* root = cJSON_CreateObject();
    cJSON* list = nullptr;

    explicit Program(const char* name)
    {
        cJSON_AddStringToObject(root, "Name", name);
        cJSON* phases = cJSON_AddObjectToObject(root, "Phases");
        cJSON* init = cJSON_AddObjectToObject(phases, "InitParams");
        list = cJSON_AddObjectToObject(init, "InterfaceDataList");
    }
    ~Program() { cJSON_Delete(root); }
    Program& add(const char* key, const QString& value)
    {
        cJSON_AddStringToObject(list, key, value.toUtf8().constData());
        return *this;
    }
    Program& add(const char* object, const char* key, const QString& value)
    {
        cJSON* child = cJSON_GetObjectItemCaseSensitive(list, object);
        if (!child)
            child = cJSON_AddObjectToObject(list, object);
        cJSON_AddStringToObject(child, key, value.toUtf8().constData());
        return *this;
    }
    Program& addList(const char* key, const QStringList& values)
    {
        cJSON* array = cJSON_AddArrayToObject(list, key);
        for (const QString& value : values)
            cJSON_AddItemToArray(array, cJSON_CreateString(value.toUtf8().constData()));
        return *this;
    }
    // Written into the folder, mode 0600 unless told.
    QString write(const QString& folder, mode_t mode = 0600) const
    {
        char* text = cJSON_Print(root);
        const QString path = folder + QStringLiteral("/program");
        EXPECT_TRUE(testsupport::writeFile(path, QByteArray(text)));
        cJSON_free(text);
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    }
};

Program cloneProgram(const QString& source, const QString& dest)
{
    Program program("clone_RSYNC");
    program.add("SourceVolume", "mountPoint", source)
        .add("DestVolume", "mountPoint", dest)
        .add("Options", QStringLiteral("-aHAXx --numeric-ids --delete --info=progress2"))
        .add("toolPath", resources() + QStringLiteral("/rsync3"));
    return program;
}

// The bundle's system exclude lines, as the application hands them to clones.
QString systemExcludes(const QString& folder)
{
    const QString path = folder + QStringLiteral("/system.txt");
    EXPECT_TRUE(testsupport::writeFile(path, "/lost+found\n"));
    return path;
}

// What rsync would still change between the two trees; empty when they are alike.
QByteArray differences(const QString& source, const QString& dest)
{
    QByteArray out;
    EXPECT_TRUE(testsupport::runTool(QStringLiteral("rsync"),
                                     {QStringLiteral("-aHAXni"), QStringLiteral("--numeric-ids"),
                                      QStringLiteral("--delete"), QStringLiteral("--exclude=/lost+found"),
                                      source + QLatin1Char('/'), dest + QLatin1Char('/')},
                                     &out));
    return out;
}

// Names that a shell, an option parser or a line-based reader would take for something else.
void makeHostileTree(const QString& root)
{
    const QStringList names = {
        QStringLiteral("-rf"), QStringLiteral("--delete"), QStringLiteral("a b"), QStringLiteral("tab\there"),
        QStringLiteral("new\nline"), QStringLiteral("cr\rname"), QStringLiteral("back\\slash"),
        QStringLiteral("*?[x]"), QStringLiteral("$(touch pwned)"), QStringLiteral("'q'\"dq\""),
        QStringLiteral("\u00fcml\u00e4ut \u65e5\u672c"), QStringLiteral(".hidden"), QStringLiteral("ic::end"),
        QStringLiteral("er::fake"),
    };
    for (const QString& name : names)
        ASSERT_TRUE(testsupport::writeFile(root + QLatin1Char('/') + name, name.toUtf8())) << name.toStdString();
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/deep/a/b/c/file"), "deep"));
    ASSERT_EQ(::link(QFile::encodeName(root + QStringLiteral("/a b")).constData(),
                     QFile::encodeName(root + QStringLiteral("/deep/hard link")).constData()),
              0);
    ASSERT_EQ(::symlink("../../escape", QFile::encodeName(root + QStringLiteral("/deep/link")).constData()), 0);
    ::chmod(QFile::encodeName(root + QStringLiteral("/-rf")).constData(), 0640);
    ::chown(QFile::encodeName(root + QStringLiteral("/.hidden")).constData(), 12345, 23456);
}

} // namespace

TEST(ZiDuviLookup, MembersIgnoreCaseAndTheLastOfTwoWins)
{
    cJSON* doc = cJSON_Parse(R"({"Phases":{"List":{"toolPath":"first","TOOLPATH":"second"}},"phases":{"x":1}})");
    ASSERT_TRUE(doc);
    // The later "phases" object wins too: it has no List.
    EXPECT_EQ(ZiDuvi::member(doc, "Phases:List:toolpath"), nullptr);
    cJSON* list = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(doc, "Phases"), "List");
    EXPECT_STREQ(ZiDuvi::member(list, "toolpath")->valuestring, "second");
    EXPECT_EQ(ZiDuvi::member(doc, "missing:toolPath"), nullptr);
    cJSON_Delete(doc);
}

TEST(ZiDuviLookup, ExcludeMembersGiveOnePathEach)
{
    const struct {
        const char* value;
        const char* path;
    } cases[] = {
        {"/tmp/a.system.txt", "/tmp/a.system.txt"},
        {"NOE::--exclude-from=\"/tmp/with blank.txt\" ", "/tmp/with blank.txt"},
        {"NOE:: --exclude-from=\"/tmp/b.custom.txt\" ", "/tmp/b.custom.txt"},
        {"relative.txt", ""},
        {"NOE::--exclude-from=\"relative\" ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZiDuvi::excludePath(c.value), std::string(c.path)) << c.value;
    EXPECT_EQ(ZiDuvi::splitBlanks("  -a   --delete\t-n "), (std::vector<std::string>{"-a", "--delete", "-n"}));
}

class ZiDuviRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::isRoot())
            GTEST_SKIP() << "the run tool runs as root, onto mounted volumes";
        ASSERT_TRUE(m_dir.isValid());
        // A clone's source is a mounted volume, as its destination is.
        m_sourceVolume = std::make_unique<testsupport::ScopedLoopImage>(QStringLiteral("Clone Source"),
                                                                         QStringLiteral("Clone Source"),
                                                                         QStringLiteral("32M"));
        ASSERT_TRUE(m_sourceVolume->isMounted()) << m_sourceVolume->error().toStdString();
        m_source = m_sourceVolume->mountPoint();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<testsupport::ScopedLoopImage> m_sourceVolume;
    QString m_source;
};

TEST_F(ZiDuviRun, AHostileTreeIsClonedExactlyOntoAMountedVolume)
{
    makeHostileTree(m_source);
    testsupport::ScopedLoopImage target(QStringLiteral("Clone Target"), QStringLiteral("Clone Target"));
    ASSERT_TRUE(target.isMounted()) << target.error().toStdString();
    Program program = cloneProgram(m_source, target.mountPoint());
    program.add("exFile1Path", systemExcludes(m_dir.path()));

    const ToolRun run = runTool({program.write(m_dir.path())});
    ASSERT_FALSE(run.lines.isEmpty());
    EXPECT_TRUE(run.lines.first().startsWith(QLatin1String("zi_duvi_pid")));
    EXPECT_GT(run.lines.first().mid(11).toLongLong(), 0);
    EXPECT_EQ(run.exitCode, 0) << run.lines.join('\n').toStdString();
    EXPECT_EQ(run.lines.last(), "ic::end");
    EXPECT_TRUE(run.tagged(QStringLiteral("er::")).isEmpty()) << run.lines.join('\n').toStdString();
    EXPECT_EQ(run.tagged(QStringLiteral("pi::")).last(), "100");
    EXPECT_EQ(run.tagged(QStringLiteral("wp::")), (QStringList{"Cloning..."}));
    // The command shows the excludes as one argument and the two trees.
    const QStringList commands = run.tagged(QStringLiteral("ii::command_line "));
    ASSERT_EQ(commands.size(), 1);
    EXPECT_TRUE(commands.first().contains(QStringLiteral("--exclude-from=") + m_dir.path()));
    EXPECT_TRUE(QFileInfo::exists(target.mountPoint() + QStringLiteral("/lost+found")));
    EXPECT_FALSE(QFileInfo::exists(target.mountPoint() + QStringLiteral("/pwned")));
    EXPECT_FALSE(QFileInfo::exists(m_source + QStringLiteral("/pwned")));
    EXPECT_EQ(differences(m_source, target.mountPoint()), QByteArray());

    // Once more: nothing to copy, and what the destination had alone goes.
    ASSERT_TRUE(testsupport::writeFile(target.mountPoint() + QStringLiteral("/stale"), "x"));
    const ToolRun again = runTool({program.write(m_dir.path())});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(target.mountPoint() + QStringLiteral("/stale")));
    EXPECT_EQ(differences(m_source, target.mountPoint()), QByteArray());
}

TEST_F(ZiDuviRun, AFullDestinationEndsWithTheNoSpaceLineAndNoCompletion)
{
    QByteArray big(6 * 1024 * 1024, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919) ^ (i >> 9));
    ASSERT_TRUE(testsupport::writeFile(m_source + QStringLiteral("/big"), big));
    testsupport::ScopedLoopImage target(QStringLiteral("Tiny"), QStringLiteral("Tiny"), QStringLiteral("2M"));
    ASSERT_TRUE(target.isMounted()) << target.error().toStdString();
    const ToolRun run = runTool({cloneProgram(m_source, target.mountPoint()).write(m_dir.path())});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_FALSE(run.completed());
    bool noSpace = false;
    for (const QString& line : run.lines)
        noSpace = noSpace || line.endsWith(QLatin1String("No space left on device (28)"));
    EXPECT_TRUE(noSpace) << run.lines.join('\n').toStdString();
    EXPECT_FALSE(run.tagged(QStringLiteral("er::")).isEmpty());
}

TEST_F(ZiDuviRun, AStopEndsTheToolAndItsWorkerWithoutCompletion)
{
    ASSERT_TRUE(testsupport::writeFile(m_source + QStringLiteral("/slow"), QByteArray(8 * 1024 * 1024, 'x')));
    testsupport::ScopedLoopImage target(QStringLiteral("Stop Target"), QStringLiteral("Stop Target"),
                                        QStringLiteral("32M"));
    ASSERT_TRUE(target.isMounted()) << target.error().toStdString();
    Program program = cloneProgram(m_source, target.mountPoint());
    // Slow enough that the stop comes in the middle.
    cJSON_ReplaceItemInObject(program.list, "Options", cJSON_CreateString("-a --bwlimit=64 --info=progress2"));
    platform::ProcessRequest request(tool(), {program.write(m_dir.path())});
    request.outputMode = platform::ProcessRequest::OutputMode::Merged;
    std::unique_ptr<platform::Process> process = platform::Process::start(request);
    ASSERT_TRUE(process);
    const pid_t group = process->processGroup();
    ASSERT_GT(group, 0);

    // Read until the worker's command is shown and its first progress came.
    QByteArray output;
    char buffer[4096];
    while (!output.contains("pi::0\n")) {
        const ssize_t n = ::read(process->stdoutFd(), buffer, sizeof buffer);
        ASSERT_GT(n, 0) << output.toStdString();
        output.append(buffer, n);
    }
    const platform::ProcessResult result = process->stop(5000);
    for (ssize_t n; (n = ::read(process->stdoutFd(), buffer, sizeof buffer)) > 0;)
        output.append(buffer, n);
    EXPECT_TRUE(result.killedBySignal()) << output.toStdString();
    EXPECT_FALSE(output.contains("ic::end"));
    // Nothing of the group is left: no rsync keeps writing.
    QDeadlineTimer deadline(10000);
    while (::kill(-group, 0) == 0 && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_NE(::kill(-group, 0), 0);
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(ZiDuviRun, AnAnalysisRelaysEveryRsyncLineAndChangesNothing)
{
    ASSERT_TRUE(testsupport::writeFile(m_source + QStringLiteral("/keep me"), "1"));
    ASSERT_TRUE(testsupport::writeFile(m_source + QStringLiteral("/skip/inner"), "2"));
    const QString dest = m_dir.path() + QStringLiteral("/dest");
    ASSERT_TRUE(QDir().mkpath(dest));
    const QString rules = m_dir.path() + QStringLiteral("/custom.txt");
    ASSERT_TRUE(testsupport::writeFile(rules, "- /skip\n"));
    Program program("synchronize");
    program.add("SourceFolder", "Path", m_source)
        .add("DestFolder", "Path", dest)
        .add("toolPath", resources() + QStringLiteral("/rsync3"))
        .add("Params", QStringLiteral("-a  --delete -i --out-format=%i|%n"))
        .add("exFile2Path", QStringLiteral("NOE::--exclude-from=\"%1\" ").arg(rules));
    const ToolRun run = runTool({program.write(m_dir.path()), QStringLiteral("{\n}")});
    EXPECT_EQ(run.exitCode, 0) << run.lines.join('\n').toStdString();
    EXPECT_TRUE(run.completed());
    const QStringList work = run.tagged(QStringLiteral("wi::"));
    EXPECT_TRUE(work.contains(QStringLiteral(">f+++++++++|keep me"))) << work.join('\n').toStdString();
    for (const QString& line : work)
        EXPECT_FALSE(line.contains(QLatin1String("skip"))) << line.toStdString();
    EXPECT_TRUE(QDir(dest).isEmpty());
    EXPECT_TRUE(run.tagged(QStringLiteral("ii::command_line ")).first().contains(QLatin1String(" -n ")));
}

TEST_F(ZiDuviRun, AnAnalysisTakesTheRulesThatAreNoFileLines)
{
    ASSERT_TRUE(testsupport::writeFile(m_source + QStringLiteral("/two\nlines"), "1"));
    ASSERT_TRUE(testsupport::writeFile(m_source + QStringLiteral("/kept"), "2"));
    const QString dest = m_dir.path() + QStringLiteral("/dest");
    ASSERT_TRUE(testsupport::writeFile(dest + QStringLiteral("/skip/old"), "3"));
    Program program("synchronize");
    program.add("SourceFolder", "Path", m_source)
        .add("DestFolder", "Path", dest)
        .add("toolPath", resources() + QStringLiteral("/rsync3"))
        .add("Params", QStringLiteral("-r -v --delete-before --delete-excluded"))
        .addList("exArgs", {QStringLiteral("--exclude=- /two\nlines"), QStringLiteral("--exclude=- /skip"),
                            QStringLiteral("--filter=P /skip")});
    const ToolRun run = runTool({program.write(m_dir.path()), QStringLiteral("{\n}")});
    EXPECT_EQ(run.exitCode, 0) << run.lines.join('\n').toStdString();
    const QStringList work = run.tagged(QStringLiteral("wi::"));
    EXPECT_TRUE(work.contains(QStringLiteral("kept"))) << work.join('\n').toStdString();
    for (const QString& line : work) {
        EXPECT_FALSE(line.contains(QLatin1String("lines"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("skip"))) << line.toStdString();
    }

    // Anything but an exclude or protect rule is refused before rsync starts.
    for (const QString& bad : {QStringLiteral("--remove-source-files"), QStringLiteral("--filter=- x"),
                               QStringLiteral("-e sh")}) {
        Program refused("synchronize");
        refused.add("SourceFolder", "Path", m_source)
            .add("DestFolder", "Path", dest)
            .add("toolPath", resources() + QStringLiteral("/rsync3"))
            .addList("exArgs", {bad});
        const ToolRun no = runTool({refused.write(m_dir.path()), QStringLiteral("{\n}")});
        EXPECT_NE(no.exitCode, 0) << bad.toStdString();
        EXPECT_FALSE(no.completed());
        EXPECT_TRUE(no.tagged(QStringLiteral("ii::command_line ")).isEmpty()) << bad.toStdString();
    }
}

TEST_F(ZiDuviRun, ProgramsItMustNotRunAreRefusedBeforeAnythingIsCopied)
{
    ASSERT_TRUE(testsupport::writeFile(m_source + QStringLiteral("/file"), "1"));
    testsupport::ScopedLoopImage target(QStringLiteral("Refusals"), QStringLiteral("Refusals"));
    ASSERT_TRUE(target.isMounted()) << target.error().toStdString();
    const QString plainFolder = m_dir.path() + QStringLiteral("/not mounted");
    ASSERT_TRUE(QDir().mkpath(plainFolder));

    const struct {
        const char* name;
        std::function<QString()> programFile;
        QString workingDirectory = QString(); // the tool's, when it matters
        const char* error = nullptr; // a part of its error line, when it matters
    } cases[] = {
        {"another rsync", [&] {
             Program p = cloneProgram(m_source, target.mountPoint());
             p.add("toolPath", QStringLiteral("/usr/bin/rsync")); // the last member wins
             return p.write(m_dir.path());
         }},
        {"another preparer", [&] {
             Program p = cloneProgram(m_source, target.mountPoint());
             p.add("APFSPreparePath", m_dir.path() + QStringLiteral("/qv3_apfs_preparer"));
             return p.write(m_dir.path());
         }},
        {"a destination that is not mounted",
         [&] { return cloneProgram(m_source, plainFolder).write(m_dir.path()); }},
        // The bare folder of a volume that is not mounted reads as empty: the clone would empty the
        // destination.
        {"a source that is not mounted",
         [&] { return cloneProgram(plainFolder, target.mountPoint()).write(m_dir.path()); }},
        {"a relative source", [&] { return cloneProgram(QStringLiteral("source"), target.mountPoint()).write(m_dir.path()); }},
        {"a relative exclude file", [&] {
             Program p = cloneProgram(m_source, target.mountPoint());
             p.add("exFile1Path", QStringLiteral("rules.txt"));
             return p.write(m_dir.path());
         }},
        {"a program others may write",
         [&] { return cloneProgram(m_source, target.mountPoint()).write(m_dir.path(), 0622); }},
        {"a program of another owner", [&] {
             const QString path = cloneProgram(m_source, target.mountPoint()).write(m_dir.path());
             EXPECT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
             return path;
         }},
        {"a link to a program", [&] {
             const QString path = cloneProgram(m_source, target.mountPoint()).write(m_dir.path());
             const QString link = m_dir.path() + QStringLiteral("/link");
             QFile::remove(link);
             EXPECT_TRUE(QFile::link(path, link));
             return link;
         }},
        {"an unknown program", [&] {
             Program p("format_disk");
             return p.write(m_dir.path());
         }},
        {"no program", [&] { return m_dir.path() + QStringLiteral("/missing"); }},
        // A sound program, named relative to the folder the tool starts in.
        {"a program given by a relative path",
         [&] {
             cloneProgram(m_source, target.mountPoint()).write(m_dir.path());
             return QStringLiteral("program");
         },
         m_dir.path(), "The program file is not given by an absolute path: program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = runTool({c.programFile()}, c.workingDirectory);
        ASSERT_FALSE(run.lines.isEmpty());
        EXPECT_TRUE(run.lines.first().startsWith(QLatin1String("zi_duvi_pid")));
        EXPECT_NE(run.exitCode, 0);
        EXPECT_FALSE(run.completed());
        EXPECT_FALSE(run.tagged(QStringLiteral("er::")).isEmpty());
        if (c.error) {
            EXPECT_EQ(run.tagged(QStringLiteral("er::")), QStringList{QLatin1String(c.error)});
        }
        EXPECT_TRUE(run.tagged(QStringLiteral("ii::command_line")).isEmpty()) << "no worker was started";
        EXPECT_FALSE(QFileInfo::exists(target.mountPoint() + QStringLiteral("/file")));
        EXPECT_TRUE(QDir(plainFolder).isEmpty());
    }
}

TEST_F(ZiDuviRun, SidesOneInsideTheOtherAreRefusedAndNoOptionsDeleteNothing)
{
    ASSERT_TRUE(testsupport::writeFile(m_source + QStringLiteral("/file"), "1"));
    testsupport::ScopedLoopImage target(QStringLiteral("Nested"), QStringLiteral("Nested"));
    ASSERT_TRUE(target.isMounted()) << target.error().toStdString();
    ASSERT_TRUE(testsupport::writeFile(target.mountPoint() + QStringLiteral("/stale"), "only here"));
    const QString inner = target.mountPoint() + QStringLiteral("/inner");
    ASSERT_TRUE(QDir().mkpath(inner));
    {
        // The source volume mounted inside the destination: a deleting copy would delete it too.
        testsupport::ScopedMove move(m_source, inner);
        ASSERT_TRUE(move.isMoved());
        for (const auto& [source, dest] :
             {std::pair{inner, target.mountPoint()}, std::pair{target.mountPoint(), inner}}) {
            const ToolRun run = runTool({cloneProgram(source, dest).write(m_dir.path())});
            EXPECT_NE(run.exitCode, 0);
            EXPECT_FALSE(run.tagged(QStringLiteral("er::")).isEmpty());
            EXPECT_TRUE(run.tagged(QStringLiteral("ii::command_line")).isEmpty()) << "no worker was started";
        }
    }
    EXPECT_TRUE(QFileInfo::exists(m_source + QStringLiteral("/file")));
    EXPECT_TRUE(QFileInfo::exists(target.mountPoint() + QStringLiteral("/stale")));

    // A program without options copies and deletes nothing on the destination.
    Program program = cloneProgram(m_source, target.mountPoint());
    cJSON_DeleteItemFromObject(program.list, "Options");
    const ToolRun run = runTool({program.write(m_dir.path())});
    EXPECT_EQ(run.exitCode, 0) << run.lines.join('\n').toStdString();
    EXPECT_TRUE(run.completed());
    EXPECT_EQ(testsupport::readFile(target.mountPoint() + QStringLiteral("/file")), QByteArray("1"));
    EXPECT_TRUE(QFileInfo::exists(target.mountPoint() + QStringLiteral("/stale")));
}
