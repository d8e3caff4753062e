/*
 * Checks how ProcessTable turns /proc entries into ProcessRecord values. The first test compares
 * the record of the running test process with what the system calls say about it. The second
 * builds a small imitation of /proc in a temporary folder and passes its path to readOne() and
 * read(), which allows names and damaged entries that are hard to get from real processes.
 */
#include "platform/ProcessTable.h"

#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using platform::ProcessRecord;
using platform::ProcessTable;

TEST(ProcessTableTest, OwnProcess)
{
    ProcessRecord self;
    ASSERT_TRUE(ProcessTable::readOne(getpid(), &self));
    EXPECT_EQ(self.pid, getpid());
    EXPECT_EQ(self.parentPid, getppid());
    EXPECT_EQ(self.processGroup, getpgrp());
    // The kernel takes this name from the executable's file name and keeps 15 characters at most;
    // these 13 fit. Renaming the test program breaks the check.
    EXPECT_EQ(self.name, QString("test_platform"));
    EXPECT_TRUE(self.hasUserIds);
    EXPECT_EQ(self.realUserId, getuid());
    EXPECT_EQ(self.effectiveUserId, geteuid());
    EXPECT_NE(self.state, 'Z');

    QList<ProcessRecord> all;
    ASSERT_EQ(ProcessTable::read(&all), 0);
    bool found = false;
    for (const ProcessRecord& r : all)
        found = found || r.pid == getpid();
    EXPECT_TRUE(found);
    EXPECT_FALSE(ProcessTable::readOne(-1, &self));
    EXPECT_FALSE(ProcessTable::readOne(getpid(), nullptr));
}

TEST(ProcessTableTest, NamesWithBlanksAndParentheses)
{
    QTemporaryDir proc;
    const struct {
        const char* pid;
        QByteArray stat;
        QByteArray status;
        bool ok;
        const char* name;
        char state;
        int ppid;
    } cases[] = {
        {"10", "10 (plain) S 1 10 10 0", "Name:\tplain\nUid:\t501\t502\t502\t502\n", true, "plain", 'S', 1},
        {"11", "11 (a) b (c)) Z 10 11 11 0", "Uid:\t0\t0\t0\t0\n", true, "a) b (c)", 'Z', 10},
        {"12", "12 (x y) R 3 4 4", "", true, "x y", 'R', 3},
        {"13", "garbage", "", false, "", '?', 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(testsupport::writeFile(proc.path() + "/" + c.pid + "/stat", c.stat));
        ASSERT_TRUE(testsupport::writeFile(proc.path() + "/" + c.pid + "/status", c.status));
    }
    ASSERT_TRUE(testsupport::writeFile(proc.path() + "/self/stat", "1 (self) S 0 1 1"));
    for (const auto& c : cases) {
        ProcessRecord r;
        EXPECT_EQ(ProcessTable::readOne(QString(c.pid).toInt(), &r, proc.path()), c.ok) << c.pid;
        if (!c.ok)
            continue;
        EXPECT_EQ(r.name, QString(c.name));
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.parentPid, c.ppid);
    }
    ProcessRecord first;
    ASSERT_TRUE(ProcessTable::readOne(10, &first, proc.path()));
    // The Uid line lists the real id first and the effective one second, here 501 and 502.
    EXPECT_EQ(first.realUserId, 501u);
    EXPECT_EQ(first.effectiveUserId, 502u);
    ProcessRecord noIds;
    ASSERT_TRUE(ProcessTable::readOne(12, &noIds, proc.path()));
    // A status file without a Uid line doesn't make the record fail; it only leaves the ids marked
    // as unknown.
    EXPECT_FALSE(noIds.hasUserIds);

    QList<ProcessRecord> all;
    ASSERT_EQ(ProcessTable::read(&all, proc.path()), 0);
    // Of the five folders, self is not a number and 13 has no readable stat, so 10, 11 and 12
    // remain.
    EXPECT_EQ(all.size(), 3);
    EXPECT_NE(ProcessTable::read(&all, proc.path() + "/none"), 0);
    // The list still held three records from the call before; a failed read must not leave them
    // there.
    EXPECT_TRUE(all.isEmpty());
}
