// The check commands of the main menu in the clone kit (3) and the synchronisation kit (4), decided
// from the real project lists and the trees' rows as the panes report them.
#include "../synchron/SynchronTestSupport.h"

#include "ApplicationMenuState.h"
#include "MainMenuValidator.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SynchronMenuStateTest : public synchrontest::SynchronFixture {
protected:
    void SetUp() override
    {
        SynchronFixture::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        makeContainer();
        state.setSelectedRowCounter([this](int, bool) { return selectedRows; });
        state.setTreeRowCounter([this](int) { return treeRows; });
    }
    bool enabled(const char* action)
    {
        MainMenuValidator validator;
        const MenuItemInfo item{QString::fromLatin1(action), 0, true, QStringLiteral("Process"), 3};
        return validator.validateMenuItem(item, state).enabled;
    }

    QTemporaryDir m_dir;
    ApplicationMenuState state;
    qint64 selectedRows = 0;
    qint64 treeRows = 0;
};

TEST_F(SynchronMenuStateTest, TheCheckCommandsFollowTheTreeOfTheShownKit)
{
    ICommon::setCurrentFunctionKit(3);
    EXPECT_FALSE(enabled("menuSetCheckToAll:")) << "no clone project";
    ISynchron* clone = container->createNewSynchronType(QStringLiteral("Disk"), kSyncTypeClone);
    EXPECT_FALSE(enabled("menuSetCheckToAll:")) << "an empty clone tree";
    treeRows = 4;
    EXPECT_TRUE(enabled("menuSetCheckToAll:"));
    EXPECT_TRUE(enabled("menuSetUncheckToAll:"));
    EXPECT_FALSE(enabled("menuSetCheckToAllSelected:"));
    selectedRows = 2;
    EXPECT_TRUE(enabled("menuSetCheckToAllSelected:"));
    EXPECT_TRUE(enabled("menuSetUncheckToAllSelected:"));
    clone->setInProcessOperation(true, kSyncOperationClone);
    EXPECT_FALSE(enabled("menuSetCheckToAll:")) << "running";
    EXPECT_FALSE(enabled("menuSetUncheckToAllSelected:"));
    clone->setInProcessOperation(false, kSyncOperationIdle);

    // Kit 4: the analysis tree has something to check once both folders can be read.
    ICommon::setCurrentFunctionKit(4);
    ISynchron* sync = container->createNewSynchronType(QStringLiteral("Docs"), kSyncTypeSynchron);
    EXPECT_FALSE(enabled("menuSetUncheckToAll:")) << "no folders";
    EXPECT_TRUE(enabled("menuSetCheckToAllSelected:")) << "rows are selected";
    addVolume(QStringLiteral("Data"), m_dir.path(), QStringLiteral("DATA-UUID"));
    sync->setFirstLocation(synchrontest::folderLocation(m_dir.path() + QStringLiteral("/left")));
    sync->setSecondLocation(synchrontest::folderLocation(m_dir.path() + QStringLiteral("/right")));
    EXPECT_TRUE(enabled("menuSetUncheckToAll:"));
    // Showing in the file manager stays with the backup and archive kits.
    EXPECT_FALSE(enabled("menuShowInFinder:"));
}

} // namespace
