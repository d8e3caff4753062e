// Content templates: the bundle's own file, the rules that find a template's paths, and which
// templates the pane's menu offers.
#include "Backup3TestSupport.h"
#include "FakeBackup3PaneView.h"
#include "FakeBackup3RunEngine.h"

#include "IBackup3Controller.h"
#include "ITemplateTool.h"

#include "platform/PropertyList.h"

#include <QTemporaryDir>

using namespace backup3test;

namespace {

// Gives each test a folder for a template file of its own, so the rules and the menu can be tried
// with made-up templates in place of the bundle's.
class Templates : public Backup3Fixture {
protected:
    void SetUp() override
    {
        Backup3Fixture::SetUp();
        ASSERT_TRUE(folder.isValid());
    }
    QString writeTemplates(const QVariantMap& templates)
    {
        const QString file = folder.filePath(QStringLiteral("TemplateContent.plist"));
        EXPECT_TRUE(platform::PropertyList::writeFile(file, templates));
        return file;
    }
    // Fixed paths go under "path", rules under "pathSource". That key is left out when there are
    // no rules, so a fixed template really has none.
    static QVariantMap entry(const QStringList& paths, const QVariantList& rules = {})
    {
        QVariantMap map{{QStringLiteral("path"), paths}};
        if (!rules.isEmpty())
            map.insert(QStringLiteral("pathSource"), rules);
        return map;
    }
    QTemporaryDir folder;
};

TEST_F(Templates, TheBundlesTemplatesHoldPlacesInTheHomeFolder)
{
    ITemplateTool tool(QStringLiteral(MV_BUNDLE_DIR) + QStringLiteral("/Contents/Resources/TemplateContent.plist"));
    // Guards the loop: with an empty or unreadable file it would not run at all and the test would
    // pass without checking anything.
    ASSERT_GT(tool.count(), 3);
    for (qint64 i = 0; i < tool.count(); ++i) {
        const QString name = tool.templateName(i);
        SCOPED_TRACE(name.toStdString());
        EXPECT_NE(name, QStringLiteral("Photos"));
        EXPECT_NE(name, QStringLiteral("iTunes"));
        for (const QString& path : tool.templateContent(name))
            EXPECT_TRUE(path.startsWith(QStringLiteral("~/")) || path.startsWith(home())) << path.toStdString();
    }
}

TEST_F(Templates, RulesFindTheirPaths)
{
    ASSERT_TRUE(writeTestFile(home() + QStringLiteral("/Mail/box/inbox.mbox")));
    ASSERT_TRUE(writeTestFile(home() + QStringLiteral("/Two/a.db")));
    ASSERT_TRUE(writeTestFile(home() + QStringLiteral("/Two/b.db")));
    // The first value is a single file URL, the second a list of paths with a tilde, so the rules
    // below have to cope with both forms.
    QVariantMap settings{{QStringLiteral("Library"), QStringLiteral("file:///srv/music/lib/Library.xml")},
                         {QStringLiteral("Roots"), QVariantList{QStringLiteral("~/Mail/box")}}};
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/.config")));
    ASSERT_TRUE(platform::PropertyList::writeFile(home() + QStringLiteral("/.config/app.plist"), settings));

    const QString file = writeTemplates({
        {QStringLiteral("Fixed"), entry({QStringLiteral("~/Documents")})},
        {QStringLiteral("Rules"),
         entry({}, {QVariantMap{{QStringLiteral("plistPath"), QStringLiteral("~/.config/app.plist")},
                                {QStringLiteral("plistKey"), QStringLiteral("Library")},
                                {QStringLiteral("cutLastComponents"), 1}},
                    QVariantMap{{QStringLiteral("plistPath"), QStringLiteral("/etc/app.plist")},
                                {QStringLiteral("plistKey"), QStringLiteral("Library")}},
                    QVariantMap{{QStringLiteral("plistPath"), QStringLiteral("~/.config/app.plist")},
                                {QStringLiteral("plistKey"), QStringLiteral("Roots")},
                                {QStringLiteral("cutLastComponents"), -1},
                                {QStringLiteral("fileMask"), QStringLiteral("*.mbox")}},
                    QVariantMap{{QStringLiteral("folderPath"), QStringLiteral("~/Two")},
                                {QStringLiteral("cutLastComponents"), -1},
                                {QStringLiteral("fileMask"), QStringLiteral("*.db")}}})},
    });
    ITemplateTool tool(file);
    EXPECT_EQ(tool.templateContent(QStringLiteral("Fixed")), QStringList{QStringLiteral("~/Documents")});
    // An unknown template name gives an empty list, not an error.
    EXPECT_TRUE(tool.templateContent(QStringLiteral("None")).isEmpty());

    QStringList traces;
    QList<IBackup3OpenPanelRequest> asked;
    const QStringList paths = tool.templateContent(
        QStringLiteral("Rules"), [&](const QString& line) { traces << line; },
        [&](const IBackup3OpenPanelRequest& request) {
            asked << request;
            // Stands in for the user and picks the second of the two files, so a tool that simply
            // took the first match would fail.
            return QStringList{home() + QStringLiteral("/Two/b.db")};
        });
    // The paths come in the order of the rules, and /srv/music/lib is returned although the test
    // never creates it.
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/srv/music/lib"), home() + QStringLiteral("/Mail/box/inbox.mbox"),
                                  home() + QStringLiteral("/Two/b.db")}));
    // Only the rule with two matches asks; the single .mbox file is taken without a question.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().prompt, QStringLiteral("Choose datafile for Rules"));
    // The mask "*.db" reaches the panel as the bare extension.
    EXPECT_EQ(asked.first().fileTypes, QStringList{QStringLiteral("db")});
    EXPECT_EQ(traces.size(), 3);
    EXPECT_EQ(traces.first(), QStringLiteral("Template Rules:  looking for </srv/music/lib>"));
}

TEST_F(Templates, TheMenuNeverOffersPhotosOrTheOldMusicApplication)
{
    // Two of the four names must be held back. "iPhoto" differs from "Photos" only slightly and is
    // still offered, so the names are not matched loosely.
    const QString file = writeTemplates({{QStringLiteral("Photos"), entry({QStringLiteral("~/Pictures")})},
                                          {QStringLiteral("iPhoto"), entry({QStringLiteral("~/Pictures/iPhoto")})},
                                          {QStringLiteral("iTunes"), entry({QStringLiteral("~/Music")})},
                                          {QStringLiteral("Notes"), entry({QStringLiteral("~/Notes")})}});
    // Even a desktop entry that claims Photos changes nothing.
    ASSERT_TRUE(writeTestFile(home() + QStringLiteral("/.local/share/applications/com.apple.Photos.desktop")));
    ITemplateTool tool(file);
    FakeBackup3RunEngine engine;
    IBackup3Container list;
    list.setRunEngine(&engine);
    IBackup3Controller pane(&list);
    pane.setTemplateTool(&tool);
    // Capital letters sort before small ones, which puts "Notes" ahead of "iPhoto".
    EXPECT_EQ(pane.templateMenuNames(), (QStringList{QStringLiteral("Notes"), QStringLiteral("iPhoto")}));

    // Choosing a template adds what exists of it as sources.
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/Notes")));
    // The new project is the one that receives the template's sources, so it has to exist before
    // the template is added.
    IBackup3* project = list.createNewBackup3(QStringLiteral("Docs"));
    pane.addTemplateToContent(QStringLiteral("Notes"));
    ASSERT_EQ(project->srcLocations().size(), 1);
    // The tilde has been replaced by the home folder, so the source holds a full path.
    EXPECT_EQ(project->srcLocations().first()->getUnverifiedFullPath(), home() + QStringLiteral("/Notes"));
}

} // namespace
