// The menus of the archive kit decided from the archive container's real state: projects, the
// current project, its content, its archives and whether it runs.
#include "ApplicationMenuState.h"
#include "MainMenuValidator.h"

#include "CBackup.h"
#include "CBackupContainer.h"
#include "ICommon.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Projects put into the application's container for one case and taken out again (their files stay
// untouched: only the list entries go).
class ScopedProjects {
public:
    ScopedProjects() = default;
    ~ScopedProjects()
    {
        CBackupContainer& container = CBackupContainer::m_globalBackupContainer;
        // Empties the list from the front, so index 0 is valid on each pass. A busy case leaves
        // its project marked as in process, so the mark is cleared before the entry goes. The loop
        // takes out whatever the container holds, including projects that were there before the
        // case.
        while (container.backupCount() > 0) {
            container.backupAt(0)->setInProcess(false, 0);
            container.removeBackupAt(0);
        }
    }
    CBackup* add(const QString& name) { return CBackupContainer::m_globalBackupContainer.addNewBackup(name); }
};

// The defaults describe an idle project with content and an archive, so {} in the table means
// that. Rows that give values list them in field order: {true, false, true, false} is a project
// without content that has an archive and is not running.
struct State {
    bool project = true;
    bool items = true;
    bool archives = true;
    bool busy = false;
};

MenuItemInfo processItem(const char* action)
{
    return MenuItemInfo{QString::fromLatin1(action), 0, true, QStringLiteral("Process"), 3};
}

} // namespace

TEST(ArchiveMenuState, TheArchiveKitsItemsFollowTheCurrentProject)
{
    QTemporaryDir content;
    ASSERT_TRUE(content.isValid());
    // The function kit is shared state, so it is put back at the end. The fatal check stands
    // before the change and the check in the loop is not fatal, so a failed case still reaches the
    // restoring line.
    const int kitBefore = ICommon::currentFunctionKit();
    ICommon::setCurrentFunctionKit(2);
    struct Case {
        const char* name;
        State state;
        const char* action;
        bool enabled;
    };
    const Case cases[] = {
        {"restore with archives", {}, "menuRestoreProject:", true},
        {"restore without archives", {true, true, false, false}, "menuRestoreProject:", false},
        {"restore while running", {true, true, true, true}, "menuRestoreProject:", false},
        {"restore without projects", {false, false, false, false}, "menuRestoreProject:", false},
        {"detailed content", {}, "menuShowDetailedContent:", true},
        {"detailed content of an empty project", {true, false, true, false}, "menuShowDetailedContent:", false},
        {"tick all", {}, "menuSetCheckToAll:", true},
        {"tick all of an empty project", {true, false, false, false}, "menuSetCheckToAll:", false},
        {"delete idle", {}, "menuDeleteProject:", true},
        {"delete while running", {true, true, true, true}, "menuDeleteProject:", false},
        {"delete without projects", {false, false, false, false}, "menuDeleteProject:", false},
        {"save idle", {}, "menuSaveProject:", true},
        {"add content", {}, "menuAddProjectContentFile:", true},
        {"add content while running", {true, true, true, true}, "menuAddProjectContentFile:", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one pass: its destructor empties the container before the next case, so a case
        // without a project does not see the previous one's.
        ScopedProjects projects;
        if (c.state.project) {
            CBackup* project = projects.add("Archive");
            CBackupContainer::m_globalBackupContainer.makeSingleSelection(project);
            if (c.state.items)
                project->insertNewItem(content.path(), nullptr);
            // Just a name is registered; the test creates no archive file, so the list entry is
            // what enables the restore item.
            if (c.state.archives)
                project->addArchName("full_Archive_2026-12-01_18-30-00_lp.tgz");
            if (c.state.busy)
                project->setInProcess(true, 1);
        }
        ApplicationMenuState state;
        MainMenuValidator validator;
        EXPECT_EQ(validator.validateMenuItem(processItem(c.action), state).enabled, c.enabled);
    }
    ICommon::setCurrentFunctionKit(kitBefore);
}
