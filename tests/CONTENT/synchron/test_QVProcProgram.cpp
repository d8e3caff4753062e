// The JSON program of the run tool: which template a run takes, what the filling adds for each
// program, the key-path lookup and the program file that is written.
#include "SynchronTestSupport.h"

#include "QVProcProgram.h"

#include "platform/PrivateTemp.h"
#include "platform/PropertyList.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

using synchrontest::SynchronFixture;

namespace {

// The handle owns the parsed tree, so what get_param_item returns from it is borrowed and must not
// be used after the handle is gone. cJSON_Parse gives null for malformed text, which leaves the
// handle empty.
CJSONPtr parse(const char* text)
{
    return CJSONPtr(cJSON_Parse(text));
}

// The fallback handed over is null, so a missing member gives a null QString. Qt treats that as
// equal to "", so a check for absence has to compare get_param_item with nullptr instead.
QString stringAt(cJSON* program, const char* path)
{
    const char* value = paramString(program, path, nullptr);
    return value ? QString::fromUtf8(value) : QString();
}

// Members of an object in their order.
QStringList memberNames(cJSON* object)
{
    QStringList names;
    // Walking the child list directly, and not looking names up, keeps repeated names and their
    // order visible. A null object gives an empty list, so a wrong path shows up as a failed
    // comparison and not as a crash.
    for (cJSON* child = object ? object->child : nullptr; child; child = child->next)
        names << QString::fromUtf8(child->string);
    return names;
}

// Two details matter here. The comment inside the text is something cJSON_Parse rejects, so
// programFromTemplate has to deal with it before parsing. The toolPath that is already there lets
// the filling tests see that a second member of that name is appended, not written over the first.
constexpr const char* kCloneTemplate =
    R"({ "Name": "clone_RSYNC", /* comment */ "Phases": { "InitParams": { "InterfaceDataList": )"
    R"({ "SourceVolume": {}, "DestVolume": {}, "toolPath": "template" } } } })";
// There is no toolPath here, unlike in the clone template, so a lookup after the filling finds the
// added one.
constexpr const char* kSyncTemplate =
    R"({"Name":"synchronize","Phases":{"InitParams":{"InterfaceDataList":{"SourceFolder":{},"DestFolder":{}}}}})";

} // namespace

TEST(QVProcProgramTest, TheTemplateFollowsTheCardTypeAndTaskFlags)
{
    // Type 1 gives "synchronize" even with a clone flag set. For type 0 the flags decide: the ASR
    // flag wins over TC_SYS2_DATA_RSYNC when both are set, and a card without flags falls back to
    // "clone_RSYNC_sys". Type 2 has no template, so its name is empty although a flag is set.
    const struct {
        qint32 type;
        std::initializer_list<const ProcessCardFlag*> tasks;
        const char* name;
    } cases[] = {
        {1, {}, "synchronize"},
        {1, {TC_SYS2_FULL_ASR}, "synchronize"},
        {0, {TC_SYS2_DATA_RSYNC, TC_SYS2_FULL_ASR}, "clone_ASR"},
        {0, {TC_NOSYS_RSYNC}, "clone_RSYNC"},
        {0, {TC_SYS2_DATA_RSYNC}, "clone_RSYNC"},
        {0, {TC_SYS_RSYNC}, "clone_RSYNC_sys"},
        {0, {TC_SYS_APFSPREP_RSYNC}, "clone_RSYNC_sys"},
        {0, {}, "clone_RSYNC_sys"},
        {2, {TC_NOSYS_RSYNC}, ""},
    };
    for (const auto& c : cases) {
        IProcessCard card;
        card.setType(c.type);
        for (const ProcessCardFlag* flag : c.tasks)
            card.add(flag);
        EXPECT_EQ(QVProcProgram::templateNameForCard(card), QString::fromLatin1(c.name)) << c.name;
    }
}

TEST(QVProcProgramTest, KeyPathsIgnoreCaseAndStopAtAMissingKey)
{
    // "Phases" and "phases" are the same key once case is ignored. The second one is empty, so a
    // lookup that took the last match would find neither InitParams nor Count.
    CJSONPtr doc = parse(R"({"Phases":{"InitParams":{"Count":3,"Ratio":0.5,"On":true,"Text":"x"}},"phases":{}})");
    cJSON* root = doc.get();
    EXPECT_EQ(get_param_item(root, ""), root);
    EXPECT_EQ(get_param_item(root, nullptr), root);
    EXPECT_TRUE(cJSON_IsObject(get_param_item(root, "PHASES:initparams")));
    // The first member of a name wins here.
    EXPECT_EQ(get_param_item(root, "phases"), root->child);
    EXPECT_EQ(get_param_item(root, "Phases:Missing:Count"), nullptr);
    // The colon at the end asks for one more, empty key below Count, and nothing matches it. A
    // wholly empty path is different: it stands for the root itself.
    EXPECT_EQ(get_param_item(root, "Phases:InitParams:Count:"), nullptr);
    EXPECT_EQ(paramInt(root, "Phases:InitParams:count", -1), 3);
    // A member of the wrong type counts as missing: "Text" holds "x", so the default -1 comes back
    // and no conversion is tried. The string reader treats the boolean "On" the same way below.
    EXPECT_EQ(paramInt(root, "Phases:InitParams:Text", -1), -1);
    EXPECT_DOUBLE_EQ(paramFloat(root, "Phases:InitParams:Ratio", 0), 0.5);
    EXPECT_TRUE(paramBool(root, "Phases:InitParams:On", false));
    EXPECT_TRUE(paramBool(root, "Phases:InitParams:Count", true));
    EXPECT_STREQ(paramString(root, "Phases:InitParams:Text", "d"), "x");
    EXPECT_STREQ(paramString(root, "Phases:InitParams:On", "d"), "d");
    // A single key of 2000 characters, far longer than the names in the document, must end as a
    // plain miss.
    const std::string longPath(2000, 'a');
    EXPECT_EQ(get_param_item(root, longPath.c_str()), nullptr);
}

TEST(QVProcProgramTest, SettingAStringReplacesTheOlderMemberAtTheEnd)
{
    CJSONPtr doc = parse(R"({"A":"1","Path":"old","B":"2"})");
    // The old member is found without regard to case, but the new one is appended under the
    // spelling given: A, Path, B becomes A, B, path. Code that relies on member positions has to
    // expect this shift.
    setStringToObject(doc.get(), "path", "new");
    EXPECT_EQ(memberNames(doc.get()), (QStringList{"A", "B", "path"}));
    EXPECT_EQ(stringAt(doc.get(), "PATH"), "new");
}

TEST(QVProcProgramTest, StartParametersOfAnEmptyObjectArePassed)
{
    CJSONPtr empty(cJSON_CreateObject());
    // An empty object still makes one argument, its formatted print of a brace, a line break and a
    // brace. A null object makes no argument at all, so the two cases must not be merged.
    EXPECT_EQ(QVProcProgram::startArguments(empty.get()), (QStringList{"{\n}"}));
    EXPECT_TRUE(QVProcProgram::startArguments(nullptr).isEmpty());
}

TEST(QVProcProgramTest, TheProgramFileIsNewPrivateAndParses)
{
    CJSONPtr program = QVProcProgram::programFromTemplate(QString::fromUtf8(kCloneTemplate));
    ASSERT_TRUE(program);
    QString error;
    // The same program is written twice under different template names: the name decides the
    // ending, ".txt" for "synchronize" and not for the clone, and the two paths must differ.
    const QString first = QVProcProgram::writeProgramFile(program.get(), QStringLiteral("clone_RSYNC"), &error);
    const QString second = QVProcProgram::writeProgramFile(program.get(), QStringLiteral("synchronize"), &error);
    ASSERT_FALSE(first.isEmpty()) << error.toStdString();
    ASSERT_FALSE(second.isEmpty()) << error.toStdString();
    EXPECT_NE(first, second);
    EXPECT_TRUE(second.endsWith(QLatin1String(".txt")));
    EXPECT_FALSE(first.endsWith(QLatin1String(".txt")));
    EXPECT_EQ(QFileInfo(first).absolutePath(), platform::PrivateTemp::root());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(first).constData(), &st), 0);
    // The mask keeps the set-id and sticky bits as well as the permissions, so the check fails if
    // one of those is set in addition to read and write for the owner.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::getuid());
    QFile file(first);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The template's own strings hold no tab, so a tab in the file can come only from cJSON's
    // indented print.
    EXPECT_TRUE(text.contains("\t")) << "formatted print";
    CJSONPtr back(cJSON_Parse(text.constData()));
    EXPECT_EQ(stringAt(back.get(), "Phases:InitParams:InterfaceDataList:toolPath"), "template");
    // The written files stay until someone removes them, so the test does it itself.
    QFile::remove(first);
    QFile::remove(second);
}

TEST(QVProcProgramTest, TheBundleTemplatesHoldTheObjectsTheFillingNeeds)
{
    QVariantMap templates;
    ASSERT_TRUE(platform::PropertyList::readDictionary(
        testsupport::bundlePath() + QStringLiteral("/Contents/Resources/TemplateProc.plist"), &templates));
    for (const char* name : {"synchronize", "clone_ASR", "clone_RSYNC", "clone_RSYNC_sys"}) {
        SCOPED_TRACE(name);
        CJSONPtr program = QVProcProgram::programFromTemplate(templates.value(QString::fromLatin1(name)).toString());
        ASSERT_TRUE(program);
        EXPECT_EQ(stringAt(program.get(), "Name"), QString::fromLatin1(name));
        // Comparing with this flag checks both directions: the synchronisation template must have
        // the folder objects and lack the volume ones, and the clone templates the reverse. A
        // missing path gives a null item, which cJSON_IsObject reports as false.
        const bool sync = QByteArray(name) == "synchronize";
        for (const char* path : {"Phases:InitParams:InterfaceDataList:SourceFolder",
                                 "Phases:InitParams:InterfaceDataList:DestFolder"})
            EXPECT_EQ(cJSON_IsObject(get_param_item(program.get(), path)), sync) << path;
        for (const char* path : {"Phases:InitParams:InterfaceDataList:SourceVolume",
                                 "Phases:InitParams:InterfaceDataList:DestVolume"})
            EXPECT_EQ(cJSON_IsObject(get_param_item(program.get(), path)), !sync) << path;
    }
}

// ---------------------------------------------------------------------------------------------
// Filling

class QVProcProgramFilling : public SynchronFixture {
protected:
    void SetUp() override
    {
        SynchronFixture::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        addVolume(QStringLiteral("Src"), dir(QStringLiteral("Src")), QStringLiteral("SRC-UUID"));
        addVolume(QStringLiteral("Dst"), dir(QStringLiteral("Dst")), QStringLiteral("DST-UUID"));
        m_inputs.resourcesPath = QStringLiteral("/bundle/Contents/Resources");
        m_inputs.syncOptions = {QStringLiteral("-a"), QStringLiteral("--delete")};
    }
    QString dir(const QString& name) const
    {
        // The folder is created on the way, and a repeated call for the same name is harmless, so
        // the tests use this both to set up a location and to state the expected path.
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }
    void makeClone(ISynchron& project, const ProcessCardFlag* task)
    {
        project.setSynchronType(kSyncTypeClone);
        project.setFirstLocation(locationAt(dir(QStringLiteral("Src"))));
        project.setSecondLocation(locationAt(dir(QStringLiteral("Dst"))));
        project.card()->add(task);
        // Set so that a test can see the filling take the flag off the card again.
        project.card()->add(taskSnapshots);
    }
    // The template name comes from the project's card and not from the text, so the caller has to
    // pass a text that fits the card's type. The items looked up later belong to the returned
    // program, so it must be kept while they are in use.
    CJSONPtr fill(ISynchron& project, const char* templateText, bool* answer = nullptr)
    {
        CJSONPtr program = QVProcProgram::programFromTemplate(QString::fromUtf8(templateText));
        CJSONPtr startParams(cJSON_CreateObject());
        const bool ok = QVProcProgram::initParamsForProject(
            &project, QVProcProgram::templateNameForCard(*project.card()), program.get(), startParams.get(), m_inputs);
        if (answer)
            *answer = ok;
        // The filling writes into the program alone; the start parameters handed over have to come
        // back without members, whichever template was filled.
        EXPECT_EQ(cJSON_GetArraySize(startParams.get()), 0);
        return program;
    }

    QTemporaryDir m_dir;
    QVProcProgram::Inputs m_inputs;
};

TEST_F(QVProcProgramFilling, ARsyncCloneNamesBothVolumesToolsAndExcludes)
{
    ISynchron project;
    makeClone(project, TC_NOSYS_RSYNC);
    // One excluded path is enough for the project to write its custom exclude file, which
    // exFile2Path names below.
    project.addPathToExcludePathList(QStringLiteral("/Skip me"));
    m_inputs.cloneSystemExcludes = QStringLiteral("/tmp/x.system.txt");
    bool answer = false;
    CJSONPtr program = fill(project, kCloneTemplate, &answer);
    EXPECT_TRUE(answer);
    cJSON* p = program.get();
    const char* list = "Phases:InitParams:InterfaceDataList";
    EXPECT_EQ(memberNames(get_param_item(p, "Phases:InitParams:InterfaceDataList:DestVolume")),
              (QStringList{"device", "name", "mountPoint"}));
    EXPECT_EQ(stringAt(p, "Phases:InitParams:InterfaceDataList:DestVolume:device"), "sdDst");
    EXPECT_EQ(stringAt(p, "Phases:InitParams:InterfaceDataList:DestVolume:mountPoint"), dir(QStringLiteral("Dst")));
    EXPECT_EQ(memberNames(get_param_item(p, "Phases:InitParams:InterfaceDataList:SourceVolume")),
              (QStringList{"mountPoint", "device", "name", "mountAfterCloning"}));
    EXPECT_EQ(stringAt(p, "Phases:InitParams:InterfaceDataList:SourceVolume:mountAfterCloning"), "true");
    // The template's member comes first; the lookup finds it, the tool takes the last.
    EXPECT_EQ(memberNames(get_param_item(p, list)),
              (QStringList{"SourceVolume", "DestVolume", "toolPath", "toolPath", "Options", "exFile1Path",
                           "exFile2Path", "APFSPreparePath"}));
    cJSON* members = get_param_item(p, list);
    // Read by position, because a lookup by path would stop at the template's toolPath at index 2
    // and return "template". The one the filling appended is at index 3.
    EXPECT_STREQ(cJSON_GetArrayItem(members, 3)->valuestring, "/bundle/Contents/Resources/rsync3");
    EXPECT_EQ(stringAt(p, "Phases:InitParams:InterfaceDataList:exFile1Path"), "/tmp/x.system.txt");
    const QString custom = project.customExcludesTmpFileName();
    ASSERT_FALSE(custom.isEmpty());
    // This member carries a whole rsync argument behind a "NOE::" mark, with the file name quoted
    // and a blank at the end, while exFile1Path is a bare path.
    EXPECT_EQ(stringAt(p, "Phases:InitParams:InterfaceDataList:exFile2Path"),
              QStringLiteral("NOE:: --exclude-from=\"%1\" ").arg(custom));
    // The path given with the inputs is also recorded in the project.
    EXPECT_EQ(project.systemExcludesTmpFileName(), "/tmp/x.system.txt");
    EXPECT_EQ(stringAt(p, "Phases:InitParams:InterfaceDataList:APFSPreparePath"),
              "/bundle/Contents/Resources/qv3_apfs_preparer");
    EXPECT_FALSE(project.card()->isFlag(taskSnapshots));
    project.removeExcludesTmpFileNameCustomSystem(true, false);
}

// The system's own list of what a clone leaves out fits only the volume the system runs from: a
// clone of any other volume leaves out only what its file system owns.
TEST_F(QVProcProgramFilling, OnlyACloneOfTheRunningSystemsRootLeavesOutTheSystemList)
{
    QVariantMap info;
    info.insert(QStringLiteral("Pref identifier"), QStringLiteral("com.mellorin.MellorinVessora"));
    makeBundle(info, {{QStringLiteral("ParamProc.plist"),
                       QVariantMap{{QStringLiteral("clone_system_excludes"), QStringLiteral("/proc/*\n/tmp/*\n")}}}});
    // Only an ext file system makes a "lost+found" of its own: a data volume's is left out only there.
    const QString data = dir(QStringLiteral("Src"));
    struct statfs fs {};
    // The temporary folder may lie on different file systems from one machine to the next, so the
    // expected result for the data volume is worked out from the real one.
    ASSERT_EQ(::statfs(QFile::encodeName(data).constData(), &fs), 0);
    const bool ext = fs.f_type == EXT4_SUPER_MAGIC; // the same number for ext2, ext3 and ext4
    const struct {
        const char* name;
        QString source;
        QByteArray text; // none: no file
    } cases[] = {
        {"the running system's root", QStringLiteral("/"), "/proc/*\n/tmp/*\n"},
        {"a data volume", data, ext ? QByteArray("/lost+found\n") : QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ISynchron project;
        project.setSynchronType(kSyncTypeClone);
        project.setFirstLocation(locationAt(c.source));
        const QString file = QVProcProgram::cloneSystemExcludesFile(project, QStringLiteral("clone_system_excludes"));
        // No file is the expected answer when there is nothing to leave out, so an empty path and
        // an empty text have to go together.
        ASSERT_EQ(file.isEmpty(), c.text.isEmpty());
        if (!file.isEmpty())
            EXPECT_EQ(testsupport::readFile(file), c.text);
        // With an empty path this removes nothing.
        QFile::remove(file);
    }
}

TEST_F(QVProcProgramFilling, TheSystemVolumeProgramsAndTheAsrProgramGetLess)
{
    {
        ISynchron project;
        makeClone(project, TC_SYS_RSYNC);
        project.addPathToExcludePathList(QStringLiteral("/Skip"));
        CJSONPtr program = fill(project, kCloneTemplate);
        EXPECT_EQ(get_param_item(program.get(), "Phases:InitParams:InterfaceDataList:SourceVolume:mountAfterCloning"),
                  nullptr);
        EXPECT_EQ(get_param_item(program.get(), "Phases:InitParams:InterfaceDataList:APFSPreparePath"), nullptr);
        EXPECT_NE(get_param_item(program.get(), "Phases:InitParams:InterfaceDataList:exFile2Path"), nullptr);
        // The inputs name no system exclude file in this test, so there is nothing to put here,
        // while the project's own excluded path still gives exFile2Path.
        EXPECT_EQ(get_param_item(program.get(), "Phases:InitParams:InterfaceDataList:exFile1Path"), nullptr);
    }
    {
        ISynchron project;
        // This flag leads to the same template name as TC_SYS_RSYNC, "clone_RSYNC_sys", yet here
        // APFSPreparePath is added. The flag on the card decides that, not the template name.
        makeClone(project, TC_SYS_APFSPREP_RSYNC);
        CJSONPtr program = fill(project, kCloneTemplate);
        EXPECT_NE(get_param_item(program.get(), "Phases:InitParams:InterfaceDataList:APFSPreparePath"), nullptr);
    }
    {
        ISynchron project;
        makeClone(project, TC_SYS2_FULL_ASR);
        // The excluded path is set on purpose: the ASR program must still get no exFile2Path. It
        // gets no Options and no second toolPath either, so the template's own stays alone.
        project.addPathToExcludePathList(QStringLiteral("/Skip"));
        CJSONPtr program = fill(project, kCloneTemplate);
        EXPECT_EQ(memberNames(get_param_item(program.get(), "Phases:InitParams:InterfaceDataList")),
                  (QStringList{"SourceVolume", "DestVolume", "toolPath", "APFSPreparePath"}));
    }
}

TEST_F(QVProcProgramFilling, ASynchronisationNamesItsFoldersOptionsAndExcludes)
{
    ISynchron project;
    // No type is set: a new project is already a synchronisation. Its folders lie inside the
    // registered volumes and not at their roots.
    project.setFirstLocation(locationAt(dir(QStringLiteral("Src/Left"))));
    project.setSecondLocation(locationAt(dir(QStringLiteral("Dst/Right"))));
    project.addPathToExcludePathList(QStringLiteral("/Skip"));
    project.setExcludeInvisible(true);
    CJSONPtr program = fill(project, kSyncTemplate);
    cJSON* p = program.get();
    EXPECT_EQ(stringAt(p, "Phases:InitParams:InterfaceDataList:SourceFolder:Path"), dir(QStringLiteral("Src/Left")));
    EXPECT_EQ(stringAt(p, "Phases:InitParams:InterfaceDataList:DestFolder:Path"), dir(QStringLiteral("Dst/Right")));
    EXPECT_EQ(stringAt(p, "Phases:InitParams:InterfaceDataList:toolPath"), "/bundle/Contents/Resources/rsync3");
    // The option list from the inputs is joined with single blanks: "-a" and "--delete" become "-a
    // --delete".
    EXPECT_EQ(stringAt(p, "Phases:InitParams:InterfaceDataList:Params"), "-a --delete");
    const QString custom = project.customExcludesTmpFileName();
    ASSERT_FALSE(custom.isEmpty());
    // No blank after "NOE::" here.
    EXPECT_EQ(stringAt(p, "Phases:InitParams:InterfaceDataList:exFile2Path"),
              QStringLiteral("NOE::--exclude-from=\"%1\" ").arg(custom));
    EXPECT_EQ(get_param_item(p, "Phases:InitParams:InterfaceDataList:APFSPreparePath"), nullptr);
    // The rules a direct run gets as arguments go with the program.
    cJSON* rules = get_param_item(p, "Phases:InitParams:InterfaceDataList:exArgs");
    ASSERT_TRUE(cJSON_IsArray(rules));
    QStringList texts;
    cJSON* rule = nullptr;
    cJSON_ArrayForEach(rule, rules)
        texts << QString::fromUtf8(rule->valuestring);
    // The order counts as well as the content, because rsync acts on the first rule that matches:
    // the project's switches come first, then its own paths.
    EXPECT_EQ(texts, project.switchExcludeArguments() + project.customExcludesArguments());
    // A "P" rule protects the path on the receiving side, so that --delete does not remove it
    // there.
    EXPECT_TRUE(texts.contains(QStringLiteral("--filter=P /Skip")));
    EXPECT_TRUE(texts.contains(QStringLiteral("--exclude=.*")));
    project.removeExcludesTmpFileNameCustomSystem(true, true);
}

TEST_F(QVProcProgramFilling, MissingObjectsAreSkippedAndAMissingProjectFails)
{
    ISynchron project;
    makeClone(project, TC_NOSYS_RSYNC);
    bool answer = false;
    // The template has no Phases, so there is nowhere to put the values. The filling still answers
    // true and adds no members, so a true answer does not prove that the program is complete.
    CJSONPtr program = fill(project, R"({"Name":"clone_RSYNC"})", &answer);
    EXPECT_TRUE(answer);
    EXPECT_EQ(memberNames(program.get()), (QStringList{"Name"}));
    CJSONPtr other = QVProcProgram::programFromTemplate(QString::fromUtf8(kCloneTemplate));
    EXPECT_FALSE(QVProcProgram::initParamsForProject(nullptr, QStringLiteral("clone_RSYNC"), other.get(), nullptr,
                                                     m_inputs));
    // Valid JSON is not enough: an array at the top is refused just like the malformed text after
    // it.
    EXPECT_FALSE(QVProcProgram::programFromTemplate(QStringLiteral("[1,2]")));
    EXPECT_FALSE(QVProcProgram::programFromTemplate(QStringLiteral("{broken")));
}

TEST(QVProcProgramTest, ACloneProgramCarriesTheProjectsOwnCopyOptions)
{
    // The template carries both --delete and -u, so each case shows that they are taken out first
    // and then added back at the end from the project's settings. With dates and no links, for
    // example, --delete goes, -u moves behind --info=progress2 and --no-links follows it.
    const QString fromTemplate = QStringLiteral("-aHAXx --numeric-ids --delete -u --info=progress2");
    const struct {
        const char* name;
        bool del;
        bool modDate;
        bool noAliases;
        const char* options;
    } cases[] = {
        // "Never delete files on the destination": whatever the template says.
        {"never delete", false, false, false, "-aHAXx --numeric-ids --info=progress2"},
        {"delete", true, false, false, "-aHAXx --numeric-ids --info=progress2 --delete"},
        {"dates and no links", false, true, true, "-aHAXx --numeric-ids --info=progress2 -u --no-links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ISynchron project;
        project.setSynchronType(kSyncTypeClone);
        project.setOptionDelete(c.del);
        project.setOptionConsiderModDate(c.modDate);
        project.setExcludeAliases(c.noAliases);
        EXPECT_EQ(QVProcProgram::cloneOptions(fromTemplate, project), QString::fromLatin1(c.options));
    }
}
