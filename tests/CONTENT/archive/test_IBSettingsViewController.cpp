// The archive properties dialog's headless core: the project fields OK writes for what the controls
// hold, what it shows of a project, and its destination menu with the menu's decisions and status.
#include "ArchiveDialogTestSupport.h"

#include "CBArchiveFileName.h"
#include "CBackupContainer.h"
#include "QVLog.h"
#include "ScheduleDate.h"

#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

using namespace archivetest;

namespace {

// Adds to the dialog fixture a project "Docs" on the volume "Store" in the folder "archives". f()
// reaches the part of the form shared with other project dialogs and a() the archive part, and
// both belong to the one dialog in core.
class ArchiveSettingsTest : public ArchiveDialogFixture {
protected:
    void SetUp() override
    {
        ArchiveDialogFixture::SetUp();
        // The volume comes before the project: project() gets only the name "Store", while later
        // tests find STORE-UUID in the project's location.
        addVolume(QStringLiteral("Store"), QStringLiteral("STORE-UUID"));
        p = project(QStringLiteral("Docs"), QStringLiteral("Store"), QStringLiteral("archives"));
        // Copied by value, because the launcher test changes the bits of the global container,
        // which outlives this fixture. TearDown puts the copy back.
        agentBefore = CBackupContainer::m_globalBackupContainer.agentState();
    }
    void TearDown() override
    {
        CBackupContainer::m_globalBackupContainer.setAgentState(agentBefore);
        // The project goes while the base fixture is still set up, since its workspace is taken
        // down next.
        p.reset();
        ArchiveDialogFixture::TearDown();
    }
    ISynchronPropertiesForm& f() { return core->form(); }
    IBSettingsForm& a() { return core->archiveForm(); }

    std::unique_ptr<CBackup> p;
    QVAgentState agentBefore;
};

// One row: what the user sets on the controls of a freshly opened dialog, and what the project then
// holds after OK.
struct WriteRow {
    const char* name;
    std::function<void(CBackup&)> before; // the stored project the dialog opens on
    std::function<void(ISynchronPropertiesForm&, IBSettingsForm&)> edit;
    std::function<void(const CBackup&)> check;
};

TEST_F(ArchiveSettingsTest, OkWritesThePartsValuesIntoTheProject)
{
    // A do-nothing function for rows that need no preparation. The loop calls before without
    // testing it, and an empty std::function would throw.
    const auto nothing = [](CBackup&) {};
    // A method cell and the keep box together give the method: 211 with keep is versions, 211
    // without is full, and 212 is incremental. Size items 1 to 4 stand for set limits, while a
    // custom entry is multiplied by 1000, so "1234" is stored as 1234000.
    const std::vector<WriteRow> rows = {
        {"full with keep stores versions", nothing,
         [](auto&, IBSettingsForm& a) { a.backupMethodCell = 211, a.keepPreviousBackups = true; },
         [](const CBackup& p) { EXPECT_EQ(p.backupMethod(), quint32(bmVersions)); }},
        {"full without keep stores full", nothing,
         [](auto&, IBSettingsForm& a) { a.backupMethodCell = 211, a.keepPreviousBackups = false; },
         [](const CBackup& p) { EXPECT_EQ(p.backupMethod(), quint32(bmFull)); }},
        {"incremental", nothing, [](auto&, IBSettingsForm& a) { a.backupMethodCell = 212; },
         [](const CBackup& p) { EXPECT_EQ(p.backupMethod(), quint32(bmIncremental)); }},
        {"compression off", nothing, [](auto&, IBSettingsForm& a) { a.useCompression = false; },
         [](const CBackup& p) { EXPECT_FALSE(p.useCompression()); }},
        {"not set", [](CBackup& p) { p.setArchiveSizeLimit(650000); }, [](auto&, IBSettingsForm& a) { a.sizeLimitTag = 0; },
         [](const CBackup& p) { EXPECT_EQ(p.archiveSizeLimit(), 0u); }},
        {"650MB CD", nothing, [](auto&, IBSettingsForm& a) { a.sizeLimitTag = 1; },
         [](const CBackup& p) { EXPECT_EQ(p.archiveSizeLimit(), 650000u); }},
        {"700MB CD", nothing, [](auto&, IBSettingsForm& a) { a.sizeLimitTag = 2; },
         [](const CBackup& p) { EXPECT_EQ(p.archiveSizeLimit(), 700000u); }},
        {"2.3GB DVD", nothing, [](auto&, IBSettingsForm& a) { a.sizeLimitTag = 3; },
         [](const CBackup& p) { EXPECT_EQ(p.archiveSizeLimit(), 2240000u); }},
        {"4.7GB DVD", nothing, [](auto&, IBSettingsForm& a) { a.sizeLimitTag = 4; },
         [](const CBackup& p) { EXPECT_EQ(p.archiveSizeLimit(), 4580000u); }},
        {"custom", nothing, [](auto&, IBSettingsForm& a) { a.sizeLimitTag = 5, a.customSizeLimit = "1234"; },
         [](const CBackup& p) { EXPECT_EQ(p.archiveSizeLimit(), 1234000u); }},
        {"custom 1500 stays", [](CBackup& p) { p.setArchiveSizeLimit(1500000); }, [](auto&, auto&) {},
         [](const CBackup& p) { EXPECT_EQ(p.archiveSizeLimit(), 1500000u); }},
        {"AES-128 on a project without encryption clears the digest",
         [](CBackup& p) { p.setPasswordDigest(QByteArray(16, '\x22')); },
         [](auto&, IBSettingsForm& a) { a.encryptionTag = cmAES128; },
         [](const CBackup& p) {
             // The project had no cipher, so the digest it carried must not be taken over for the
             // newly chosen one. The next row shows the difference: from one cipher to another the
             // digest stays.
             EXPECT_EQ(p.encryptionMethod(), quint32(cmAES128));
             EXPECT_EQ(p.passwordDigest(), QByteArray(16, '\0'));
         }},
        {"switching between ciphers keeps the digest",
         [](CBackup& p) { p.setEncryptionMethod(cmAES128), p.setPasswordDigest(QByteArray(16, '\x22')); },
         [](auto&, IBSettingsForm& a) { a.encryptionTag = cmAES256; },
         [](const CBackup& p) {
             EXPECT_EQ(p.encryptionMethod(), quint32(cmAES256));
             EXPECT_EQ(p.passwordDigest(), QByteArray(16, '\x22'));
         }},
        {"keychain on with a cipher", [](CBackup& p) { p.setEncryptionMethod(cmTripleDES); },
         [](auto&, IBSettingsForm& a) { a.passwordInKeychain = true; },
         [](const CBackup& p) { EXPECT_TRUE(p.isPasswordInKeychain()); }},
        {"filter bits 1 2 4 8 16", nothing,
         [](ISynchronPropertiesForm& f, auto&) {
             f.excludeInvisible = f.excludeFinderData = f.excludeApplications = f.excludeAliases = true;
             f.useExcludePattern = true;
             f.excludePattern = "*.o|*.tmp";
         },
         [](const CBackup& p) {
             // The five boxes are separate bits: 1 + 2 + 4 + 8 + 16 = 31.
             EXPECT_EQ(p.filterBits(), 31u);
             EXPECT_EQ(p.excludePattern(), QStringLiteral("*.o|*.tmp"));
         }},
        {"only finder data and aliases", [](CBackup& p) { p.setFilterBits(31); },
         [](ISynchronPropertiesForm& f, auto&) {
             // The project starts with 31. Clearing these three boxes takes away 21, and what
             // stays is 10 = 2 + 8 for finder data and aliases, so boxes that were not touched
             // keep their bits.
             f.excludeInvisible = f.excludeApplications = f.useExcludePattern = false;
         },
         [](const CBackup& p) { EXPECT_EQ(p.filterBits(), 10u); }},
        {"monthly on the 17th at 04:05", nothing,
         [](ISynchronPropertiesForm& f, auto&) {
             f.useScheduled = true, f.schedulePeriodType = CBSchedMonthly, f.monthDay = 17, f.hourTag = 4,
             f.minuteTag = 5;
         },
         [](const CBackup& p) {
             const CBackup::Schedule& s = p.schedule();
             EXPECT_TRUE(s.use);
             EXPECT_EQ(s.intervalType, quint32(CBSchedMonthly));
             EXPECT_EQ(s.monthDay, 17);
             EXPECT_EQ(s.hour, 4);
             EXPECT_EQ(s.minute, 5);
             // A schedule in use must come with a next date, so OK has to work the date out as
             // well as store the fields.
             EXPECT_TRUE(p.getNextProcessDate().isValid());
         }},
        {"weekly without a day is stored off", nothing,
         [](ISynchronPropertiesForm& f, auto&) {
             // A weekly schedule with an empty day mask could not come due, so OK stores it as not
             // in use although the box is ticked, and there is no next date.
             f.useScheduled = true, f.schedulePeriodType = CBSchedWeekly, f.weekDays = 0;
         },
         [](const CBackup& p) {
             EXPECT_FALSE(p.schedule().use);
             EXPECT_FALSE(p.getNextProcessDate().isValid());
         }},
        {"every hour", nothing,
         [](ISynchronPropertiesForm& f, auto&) {
             f.useScheduled = true, f.schedulePeriodType = CBSchedMinutes, f.timeInterval = 60;
         },
         [](const CBackup& p) {
             EXPECT_EQ(p.schedule().everyMinutes, 60);
             EXPECT_EQ(p.schedule().intervalType, quint32(CBSchedMinutes));
         }},
        {"administrator rights off, automount on, start late off", nothing,
         [](ISynchronPropertiesForm& f, auto&) {
             f.useAdminPrivileges = false, f.checkAutomount = true, f.startIfLate = false;
         },
         [](const CBackup& p) {
             EXPECT_FALSE(p.useAdminRights());
             EXPECT_TRUE(p.isAutomountDestination());
             // The automount choice is readable from the project and from its location, and the
             // two have to agree after OK.
             EXPECT_TRUE(p.location().isAutomount());
             EXPECT_FALSE(p.isStartLate());
         }},
        {"run on mount is refused for a fixed disk", nothing,
         [](ISynchronPropertiesForm& f, auto&) { f.processOnMount = true; },
         [](const CBackup& p) { EXPECT_FALSE(p.isProcessOnMount()); }},
        {"a new name", nothing, [](ISynchronPropertiesForm& f, auto&) { f.projectName = "Letters"; },
         [](const CBackup& p) { EXPECT_EQ(p.getName(), QStringLiteral("Letters")); }},
        {"an empty name keeps the old one", nothing, [](ISynchronPropertiesForm& f, auto&) { f.projectName.clear(); },
         [](const CBackup& p) { EXPECT_EQ(p.getName(), QStringLiteral("Docs")); }},
    };
    for (const WriteRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new project for each row, so a value written by one row cannot make the next one pass.
        p = project(QStringLiteral("Docs"), QStringLiteral("Store"), QStringLiteral("archives"));
        // The order matters: opening copies the project into the form, so preparation has to come
        // before it and the user's edits after it.
        row.before(*p);
        ASSERT_TRUE(core->showWindowForBackup(p.get()));
        row.edit(f(), a());
        ASSERT_TRUE(core->clickOkChecked());
        EXPECT_EQ(core->result(), 1);
        row.check(*p);
    }
}

// What OK shares with the other selected projects.
struct SharedFields {
    // A snapshot of the fields that OK may copy to other projects. The defaulted comparison goes
    // member by member, so a field added here is compared without further code, but sharedFieldsOf
    // has to fill it in the same order.
    quint64 sizeLimit;
    quint32 filterBits;
    QString pattern;
    CBackup::Schedule schedule;
    bool operator==(const SharedFields&) const = default;
};

SharedFields sharedFieldsOf(const CBackup& project)
{
    // The values are copied into the struct, so the snapshot stays as it was when the project
    // changes later.
    return {project.archiveSizeLimit(), project.filterBits(), project.excludePattern(), project.schedule()};
}

// One row: what the user sets on the edited project's controls, and what the other selected project
// then holds.
struct SelectionRow {
    const char* name;
    std::function<void(ISynchronPropertiesForm&, IBSettingsForm&)> edit;
    std::function<void(const CBackup& other)> check;
    // Tells whether OK is expected to change the other project, and with it whether that project's
    // header file must exist afterwards.
    bool otherChanged;
};

TEST_F(ArchiveSettingsTest, OkGivesTheOtherSelectedProjectsTheSplitSizeFiltersAndScheduleOnly)
{
    // Each project runs (or not) on its own.
    CBackup::setRunnerFactory([](CBackup*) { return std::make_shared<RecordingRunner>(); });
    const std::vector<SelectionRow> rows = {
        {"a split size", [](auto&, IBSettingsForm& a) { a.sizeLimitTag = 2; },
         [](const CBackup& o) { EXPECT_EQ(o.archiveSizeLimit(), 700000u); }, true},
        {"a custom split size", [](auto&, IBSettingsForm& a) { a.sizeLimitTag = 5, a.customSizeLimit = "1234"; },
         [](const CBackup& o) { EXPECT_EQ(o.archiveSizeLimit(), 1234000u); }, true},
        {"filters and their pattern",
         [](ISynchronPropertiesForm& f, auto&) {
             // The pattern box and the pattern text are two values, and both have to reach the
             // other project: the bit in filterBits and the string itself.
             f.excludeInvisible = f.excludeAliases = f.useExcludePattern = true;
             f.excludePattern = "*.tmp";
         },
         [](const CBackup& o) {
             EXPECT_EQ(o.filterBits(), quint32(cbfExcludeInvisible | cbfExcludeAliases | cbfExcludeByPattern));
             EXPECT_EQ(o.excludePattern(), QStringLiteral("*.tmp"));
         },
         true},
        {"weekly on two days at 03:30",
         [](ISynchronPropertiesForm& f, auto&) {
             // The mask 0b101 has two days set and differs from the 0b11 that the loop gives each
             // project, so finding it in the other project proves the copy.
             f.useScheduled = true, f.schedulePeriodType = CBSchedWeekly, f.weekDays = 0b101, f.hourTag = 3,
             f.minuteTag = 30;
         },
         [](const CBackup& o) {
             const CBackup::Schedule& s = o.schedule();
             EXPECT_TRUE(s.use); // its own switch
             EXPECT_EQ(s.intervalType, quint32(CBSchedWeekly));
             EXPECT_EQ(s.weekDays, 0b101);
             EXPECT_EQ(s.hour, 3);
             EXPECT_EQ(s.minute, 30);
             EXPECT_EQ(s.everyMinutes, 15); // its own interval
             // The date is worked out again for the other project from the mixed schedule: the
             // copied days and time, and its own month day and 15 minutes.
             EXPECT_EQ(o.getNextProcessDate(), nextProcessDate(qint32(CBSchedWeekly), s.monthDay, 0b101, 3, 30, 15));
         },
         true},
        {"monthly on the 17th",
         [](ISynchronPropertiesForm& f, auto&) {
             f.useScheduled = true, f.schedulePeriodType = CBSchedMonthly, f.monthDayItemCount = 31, f.monthDay = 17;
         },
         [](const CBackup& o) {
             EXPECT_EQ(o.schedule().intervalType, quint32(CBSchedMonthly));
             EXPECT_EQ(o.schedule().monthDay, 17);
         },
         true},
        {"weekly without a day switches the others' schedules off too",
         [](ISynchronPropertiesForm& f, auto&) {
             f.useScheduled = true, f.schedulePeriodType = CBSchedWeekly, f.weekDays = 0;
         },
         [](const CBackup& o) {
             // The loop started this project with its schedule in use, so false here comes from
             // the edited project's OK.
             EXPECT_FALSE(o.schedule().use);
             EXPECT_FALSE(o.getNextProcessDate().isValid());
         },
         true},
        {"what belongs to the edited project stays its own",
         [](ISynchronPropertiesForm& f, IBSettingsForm& a) {
             // Edits outside the shared fields. The other project must keep its values, and with
             // nothing changed in it no header is written.
             a.useCompression = false, a.backupMethodCell = 212, a.encryptionTag = cmAES256;
             f.projectName = "Letters", f.useAdminPrivileges = false, f.startIfLate = false;
         },
         [](const CBackup& o) {
             EXPECT_TRUE(o.useCompression());
             EXPECT_EQ(o.backupMethod(), quint32(bmVersions));
             EXPECT_EQ(o.encryptionMethod(), quint32(cmNone));
             EXPECT_EQ(o.getName(), QStringLiteral("Mail"));
             EXPECT_TRUE(o.useAdminRights());
         },
         false},
    };
    for (const SelectionRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The container lives for one row. The controller keeps hold of it through setContainer,
        // so it is detached at the end of the row, before the container is destroyed.
        CBackupContainer projects;
        core->setContainer(&projects);
        CBackup* docs = projects.addNewBackup(QStringLiteral("Docs"));
        CBackup* mail = projects.addNewBackup(QStringLiteral("Mail"));
        CBackup* photos = projects.addNewBackup(QStringLiteral("Photos"));
        CBackup* busy = projects.addNewBackup(QStringLiteral("Busy"));
        // A common start that differs from what the rows set: daily, days 0b11, every 15 minutes.
        // A field the other project keeps can so be told from one it receives.
        for (CBackup* each : {docs, mail, photos, busy}) {
            each->setBackupMethod(bmVersions);
            each->setUseAdminRights(true);
            CBackup::Schedule schedule = each->schedule();
            schedule.use = true, schedule.intervalType = CBSchedDaily, schedule.weekDays = 0b11, schedule.everyMinutes = 15;
            each->setSchedule(schedule);
            // The setters above may have marked the project as changed. The mark is cleared so
            // that what follows reflects this OK.
            each->setChanged(false);
            each->setSelection(false);
        }
        // Docs is edited, Mail is the one that should receive the values, and Busy is selected but
        // running. Photos stays outside the selection.
        for (CBackup* selected : {docs, mail, busy})
            selected->setSelection(true);
        busy->setInProcess(true, cboBuilding);
        // Taken after the preparation and before the dialog opens, so a later difference can only
        // come from the dialog.
        const SharedFields photosBefore = sharedFieldsOf(*photos);
        const SharedFields busyBefore = sharedFieldsOf(*busy);

        ASSERT_TRUE(core->showWindowForBackup(docs));
        row.edit(f(), a());
        ASSERT_TRUE(core->clickOkChecked());
        row.check(*mail);
        // The other selected project was written when it changed.
        const QString header = workspace() + QStringLiteral("/Backups/") + mail->getFileName() + QStringLiteral(".bih");
        // The header's presence shows that the project was saved to disk, and its absence that an
        // unchanged project is left alone.
        EXPECT_EQ(QFileInfo(header).isFile(), row.otherChanged);
        // Holds in both cases: the project was either saved, which clears the mark, or not changed
        // at all.
        EXPECT_FALSE(mail->isChanged());
        // Neither a project outside the selection nor a running one takes anything.
        EXPECT_EQ(sharedFieldsOf(*photos), photosBefore);
        EXPECT_EQ(sharedFieldsOf(*busy), busyBefore);
        EXPECT_TRUE(busy->isSelected());
        // The running state is taken back and the controller detached before the container and its
        // projects go at the end of the row.
        busy->setInProcess(false, cboNone);
        core->setContainer(nullptr);
    }
}

// The edited project outside the container's selection shares nothing.
TEST_F(ArchiveSettingsTest, AProjectEditedOutsideTheSelectionWritesOnlyItself)
{
    CBackupContainer projects;
    core->setContainer(&projects);
    CBackup* docs = projects.addNewBackup(QStringLiteral("Docs"));
    CBackup* mail = projects.addNewBackup(QStringLiteral("Mail"));
    // Mail is selected and the edited project is not. Sharing starts from an edited project that
    // belongs to the selection, so Mail must keep its values.
    docs->setSelection(false);
    mail->setSelection(true);
    const SharedFields before = sharedFieldsOf(*mail);
    ASSERT_TRUE(core->showWindowForBackup(docs));
    a().sizeLimitTag = 3;
    f().excludeInvisible = true;
    ASSERT_TRUE(core->clickOkChecked());
    EXPECT_EQ(docs->archiveSizeLimit(), 2240000u);
    EXPECT_EQ(sharedFieldsOf(*mail), before);
    core->setContainer(nullptr);
}

TEST_F(ArchiveSettingsTest, CancelLeavesTheProjectAlone)
{
    ASSERT_TRUE(core->showWindowForBackup(p.get()));
    f().projectName = QStringLiteral("Other");
    a().backupMethodCell = 212;
    a().sizeLimitTag = 3;
    f().useScheduled = true;
    // The edits live in the form until OK copies them, so cancelling needs no undo: the project
    // still has its name, method, limit and schedule, and the change mark is unset.
    core->clickCancel();
    EXPECT_EQ(core->result(), 0);
    EXPECT_EQ(p->getName(), QStringLiteral("Docs"));
    EXPECT_EQ(p->backupMethod(), quint32(bmVersions));
    EXPECT_EQ(p->archiveSizeLimit(), 0u);
    EXPECT_FALSE(p->schedule().use);
    EXPECT_FALSE(p->isChanged());
    // The host is told once that the dialog ended, with the same 0 that result() gives.
    EXPECT_EQ(host.endings, QList<int>{0});
}

TEST_F(ArchiveSettingsTest, TheFormShowsTheStoredProject)
{
    struct Row {
        quint64 limit;
        qint32 tag;
        const char* custom;
        bool customShown;
    };
    // The custom field is filled even while it is hidden: 650000 shows as "650". A limit that
    // matches no fixed item selects item 5, and the division by 1000 drops the rest, so 1999 shows
    // as "1". Without a limit the field holds "1".
    for (const Row& row : {Row{0, 0, "1", false}, Row{650000, 1, "650", false}, Row{4580000, 4, "4580", false},
                           Row{1500000, 5, "1500", true}, Row{1999, 5, "1", true}}) {
        SCOPED_TRACE(row.limit);
        p->setArchiveSizeLimit(row.limit);
        ASSERT_TRUE(core->showWindowForBackup(p.get()));
        EXPECT_EQ(a().sizeLimitTag, row.tag);
        EXPECT_EQ(a().customSizeLimit, QLatin1String(row.custom));
        EXPECT_EQ(a().customSizeShown, row.customShown);
    }

    struct MethodRow {
        quint32 method;
        qint32 cell;
        bool keep;
        bool keepEnabled;
    };
    // Incremental shows the keep box ticked but disabled, since that method leaves no choice.
    // Versions and full share cell 211 and differ in the box alone.
    for (const MethodRow& row : {MethodRow{bmVersions, 211, true, true}, MethodRow{bmIncremental, 212, true, false},
                                 MethodRow{bmFull, 211, false, true}}) {
        SCOPED_TRACE(row.method);
        p->setBackupMethod(row.method);
        ASSERT_TRUE(core->showWindowForBackup(p.get()));
        EXPECT_EQ(a().backupMethodCell, row.cell);
        EXPECT_EQ(a().keepPreviousBackups, row.keep);
        EXPECT_EQ(a().keepPreviousEnabled, row.keepEnabled);
    }

    // Encryption decides the keychain box.
    p->setEncryptionMethod(cmNone);
    // The project says that its password is in the keychain, but without a cipher the form shows
    // the box off and disabled.
    p->setPasswordInKeychain(true);
    ASSERT_TRUE(core->showWindowForBackup(p.get()));
    EXPECT_FALSE(a().keychainEnabled);
    EXPECT_FALSE(a().passwordInKeychain);
    a().encryptionTag = cmAES256;
    // Changing the tag in the form runs nothing by itself. The handler works out again whether the
    // keychain box can be used.
    core->changeEncryption();
    EXPECT_TRUE(a().keychainEnabled);

    // Choosing incremental ticks and disables the keep box.
    a().backupMethodCell = 212;
    a().keepPreviousBackups = false;
    core->changeBackupMethod();
    EXPECT_TRUE(a().keepPreviousBackups);
    EXPECT_FALSE(a().keepPreviousEnabled);
}

TEST_F(ArchiveSettingsTest, TwelveHourClockShowsAfternoonAsPmAndStoresItBack)
{
    twelveHours = true;
    CBackup::Schedule schedule = p->schedule();
    schedule.use = true;
    schedule.intervalType = CBSchedDaily;
    // 15:07 is split into hour 3 and period 1, and OK puts it together again as 3 + 12 = 15.
    // Storing the shown hour alone would move the run to 03:07.
    schedule.hour = 15;
    schedule.minute = 7;
    p->setSchedule(schedule);
    ASSERT_TRUE(core->showWindowForBackup(p.get()));
    EXPECT_TRUE(f().twelveHourClock);
    EXPECT_EQ(f().hourTag, 3);
    EXPECT_EQ(f().dayPeriodTag, 1);
    EXPECT_EQ(f().minuteTag, 7);
    // The item for hour 0 is labelled "12", as a twelve-hour clock has no zero.
    EXPECT_EQ(f().hourZeroTitle, QStringLiteral("12"));
    ASSERT_TRUE(core->clickOkChecked());
    EXPECT_EQ(p->schedule().hour, 15);
    EXPECT_EQ(p->schedule().minute, 7);
}

TEST_F(ArchiveSettingsTest, AnInvalidCustomSizeKeepsTheSheetOpen)
{
    ASSERT_TRUE(core->showWindowForBackup(p.get()));
    // Zero, an empty field, a trailing letter, a negative number and one above the upper bound are
    // refused. OK then leaves the dialog open and the project untouched, so the loop can go on
    // without opening it again.
    for (const char* text : {"0", "", "12a", "1000000001", "-5"}) {
        SCOPED_TRACE(text);
        a().sizeLimitTag = 5;
        a().customSizeLimit = QLatin1String(text);
        EXPECT_FALSE(core->clickOkChecked());
        EXPECT_TRUE(core->isWindowVisible());
        EXPECT_EQ(p->archiveSizeLimit(), 0u);
    }
    a().customSizeLimit = QStringLiteral("1000000000");
    EXPECT_TRUE(core->clickOkChecked());
    // The bound itself is accepted: 1000000000 x 1000 = 1000000000000, which does not fit into 32
    // bits, so the limit needs a 64-bit type.
    EXPECT_EQ(p->archiveSizeLimit(), 1000000000000u);
}

TEST_F(ArchiveSettingsTest, ANameTakenByAnotherProjectGetsANumber)
{
    // Both "Mail" and "Mail1" are taken, so counting has to go on to "Mail2" and not stop at the
    // first number.
    host.takenNames = {QStringLiteral("Mail"), QStringLiteral("Mail1")};
    ASSERT_TRUE(core->showWindowForBackup(p.get()));
    f().projectName = QStringLiteral("Mail");
    core->changeBackupDisplayName();
    EXPECT_EQ(f().projectName, QStringLiteral("Mail2"));
    f().projectName.clear();
    core->changeBackupDisplayName();
    // An emptied field falls back to the project's stored name, which is still "Docs" because OK
    // has not been pressed.
    EXPECT_EQ(f().projectName, QStringLiteral("Docs"));
    f().projectName = QStringLiteral("Docs");
    core->changeBackupDisplayName();
    EXPECT_EQ(f().projectName, QStringLiteral("Docs"));
}

TEST_F(ArchiveSettingsTest, ARunningProjectIsNotEdited)
{
    p->setInProcess(true, cboBuilding);
    EXPECT_FALSE(core->showWindowForBackup(p.get()));
    EXPECT_FALSE(core->isWindowVisible());
    // Refusal depends on the running state at the moment of opening, so the same project opens
    // once it has ended.
    p->setInProcess(false, cboNone);
    EXPECT_TRUE(core->showWindowForBackup(p.get()));
}

TEST_F(ArchiveSettingsTest, OkSavesTheHeaderOnlyWhenSomethingChanged)
{
    const QString header = workspace() + QStringLiteral("/Backups/") + p->getFileName() + QStringLiteral(".bih");
    ASSERT_TRUE(core->showWindowForBackup(p.get()));
    ASSERT_TRUE(core->clickOkChecked());
    // OK was accepted without an edit, so there was nothing to save and no file appears.
    EXPECT_FALSE(QFileInfo::exists(header));

    ASSERT_TRUE(core->showWindowForBackup(p.get()));
    a().useCompression = false;
    ASSERT_TRUE(core->clickOkChecked());
    EXPECT_TRUE(QFileInfo(header).isFile());
    EXPECT_FALSE(p->isChanged());
    // Both counts run over the two OKs of this test, though just the second one wrote a header.
    // Telling the host is not tied to saving.
    EXPECT_EQ(host.colors.size(), 2);
    EXPECT_EQ(host.changedEvents, 2);
}

TEST_F(ArchiveSettingsTest, TurningTheKeychainBoxOffDeletesThePassword)
{
    p->setEncryptionMethod(cmAES256);
    p->setPasswordInKeychain(true);
    // The password store has to hold an entry under the project's UUID, the account name by which
    // the removal is checked below.
    store.accounts << p->getUUID();
    ASSERT_TRUE(core->showWindowForBackup(p.get()));
    EXPECT_TRUE(a().passwordInKeychain);
    a().passwordInKeychain = false;
    ASSERT_TRUE(core->clickOkChecked());
    EXPECT_FALSE(p->isPasswordInKeychain());
    EXPECT_EQ(store.removed, QStringList{p->getUUID()});
}

TEST_F(ArchiveSettingsTest, AProjectThatNowRunsByItselfAsksForTheLauncher)
{
    // A reference into the global container, so the bits set here are the ones the dialog reads
    // and changes. The fixture's TearDown restores them.
    QVAgentState& agent = CBackupContainer::m_globalBackupContainer.agentState();
    struct Row {
        bool answer;
        qint32 bitsOn;
        qint32 bitsOff;
    };
    for (const Row& row : {Row{true, asSchedulerOn, 0}, Row{false, 0, asSchedulerOn | asStatusMenuOn}}) {
        SCOPED_TRACE(row.answer);
        // The launcher question is for a launcher not yet in use, and the first row switches bits
        // on, so they are cleared again for each answer.
        agent.setOff(asAgentUsed | asSchedulerOn | asStatusMenuOn);
        host.agentAnswer = row.answer;
        host.agentQuestions = 0;
        // A fresh project has no schedule. The question comes when a project goes from not
        // scheduled to scheduled, so one left from the previous row would not raise it.
        p = project(QStringLiteral("Docs"), QStringLiteral("Store"), QStringLiteral("archives"));
        ASSERT_TRUE(core->showWindowForBackup(p.get()));
        f().useScheduled = true;
        f().schedulePeriodType = CBSchedDaily;
        ASSERT_TRUE(core->clickOkChecked());
        EXPECT_EQ(host.agentQuestions, 1);
        if (row.bitsOn) {
            EXPECT_TRUE(agent.isOn(row.bitsOn));
        }
        if (row.bitsOff) {
            EXPECT_FALSE(agent.isOn(row.bitsOff));
        }
    }
    // Scheduled before: nothing is asked.
    host.agentQuestions = 0;
    // The project is the one from the last row, now with its schedule in use, so OK changes
    // nothing about running by itself.
    ASSERT_TRUE(core->showWindowForBackup(p.get()));
    ASSERT_TRUE(core->clickOkChecked());
    EXPECT_EQ(host.agentQuestions, 0);
}

// ---------------------------------------------------------------------------------------------
// Destination menu

TEST_F(ArchiveSettingsTest, TheMenuListsWritableVolumesAndRecordersInGroups)
{
    // Three kinds of destination join "Store": a USB volume, a read-only internal volume and a
    // recorder.
    addVolume(QStringLiteral("Stick"), QStringLiteral("STICK-UUID"), LocationVolumeItem::kKindUSB);
    addVolume(QStringLiteral("Frozen"), QStringLiteral("FROZEN-UUID"), LocationVolumeItem::kKindInternal,
              LocationVolumeItem::kFlagReadOnly);
    recorders << recorder(QStringLiteral("DVD Writer"));
    ASSERT_TRUE(core->showWindowForBackup(p.get()));
    const QList<IBackup3DestinationMenuItem> menu = core->destinationMenu();
    ASSERT_FALSE(menu.isEmpty());
    EXPECT_EQ(menu.first().title, QStringLiteral("Select a Destination"));
    EXPECT_EQ(menu.first().tag, IBSettingsViewController::kTagSelectDestination);
    // Every location item carries its index in the array; separators name the device groups.
    int recorderItems = 0;
    for (const IBackup3DestinationMenuItem& item : menu) {
        if (item.separator || item.tag == IBSettingsViewController::kTagSelectDestination)
            continue;
        // The tag of a location item is its index, and findBLDeviceByIndex turns it back into the
        // location. Separators and the first item stand for no location and are skipped above.
        const ILocationPtr location = core->findBLDeviceByIndex(item.tag);
        ASSERT_TRUE(location) << item.title.toStdString();
        EXPECT_EQ(item.enabled, location->isWritable()) << item.title.toStdString();
        if (location->getDeviceType() == ldtCDDVD) {
            ++recorderItems;
            EXPECT_EQ(item.title, QStringLiteral("DVD Writer"));
        }
    }
    EXPECT_EQ(recorderItems, 1);
    EXPECT_TRUE(menuTitles().contains(QStringLiteral("-- Optical drives")));
    // The index one past the end and a negative one give null, so a tag without a location can be
    // looked up.
    EXPECT_EQ(core->findBLDeviceByIndex(core->backupDeviceArray().size()), nullptr);
    EXPECT_EQ(core->findBLDeviceByIndex(-1), nullptr);
    // The project's own volume is chosen, with its folder.
    const ILocationPtr chosen = core->getBLDeviceByInterface();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->getVolumeUUID(), QStringLiteral("STORE-UUID"));
    EXPECT_EQ(a().backupLocation, QStringLiteral("archives"));
}

TEST_F(ArchiveSettingsTest, StatusTable)
{
    struct Row {
        qint32 type;
        bool active;
        qint32 access;
        IBackup3DestinationStatus::Icon icon;
        const char* text;
        bool usable;
    };
    using S = IBackup3DestinationStatus;
    // The type decides first: a recorder is usable with no message whatever its access, and no
    // destination is a warning. An inactive location, or a network one without access, is
    // unavailable. For the remaining active ones access decides: read-only is an error, while the
    // two kinds with an empty text are still usable.
    const Row rows[] = {
        {ldtCDDVD, true, laNoAccess, S::None, "", true},
        {ldtNone, false, laNoAccess, S::Warning, "Select a Destination", false},
        {ldtUSB, false, laMayBePrepared, S::Error, "Selected backup destination is currently unavailable", false},
        {ldtFixed, true, laReadWrite, S::Ok, "Backup is available for the selected destination", true},
        {ldtFixed, true, laReadOnly, S::Error, "Backup destination is in Read-only mode", false},
        {ldtNetworkURL, true, laNoAccess, S::Error, "Selected backup destination is currently unavailable", false},
        {ldtFixed, true, laReadWriteHardLinks, S::None, "", true},
        {ldtFixed, true, laMayBePrepared, S::None, "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << " " << row.active << " " << row.access);
        const IBackup3DestinationStatus status =
            IBSettingsViewController::statusForDestination(row.type, row.active, row.access);
        EXPECT_EQ(status.icon, row.icon);
        EXPECT_EQ(status.text, QLatin1String(row.text));
        EXPECT_EQ(status.usable, row.usable);
    }
}

TEST_F(ArchiveSettingsTest, TheStatusOfRealVolumes)
{
    addVolume(QStringLiteral("Frozen"), QStringLiteral("FROZEN-UUID"), LocationVolumeItem::kKindInternal,
              LocationVolumeItem::kFlagReadOnly);
    ASSERT_TRUE(core->showWindowForBackup(p.get()));
    EXPECT_EQ(core->destinationStatus().textIndex, 9);
    EXPECT_EQ(core->destinationStatus().icon, IBackup3DestinationStatus::Ok);

    auto frozen = project(QStringLiteral("Cold"), QStringLiteral("Frozen"), QStringLiteral("a"));
    // Opening another project without closing the first refills the dialog, so the status now
    // belongs to the read-only volume.
    ASSERT_TRUE(core->showWindowForBackup(frozen.get()));
    EXPECT_EQ(core->destinationStatus().textIndex, 2);
    EXPECT_EQ(core->destinationStatus().icon, IBackup3DestinationStatus::Error);
}

TEST_F(ArchiveSettingsTest, AnUnpluggedDestinationIsListedAsMissingAndUnavailable)
{
    addVolume(QStringLiteral("Stick"), QStringLiteral("STICK-UUID"), LocationVolumeItem::kKindUSB);
    auto onStick = project(QStringLiteral("Travel"), QStringLiteral("Stick"), QStringLiteral("trips"));
    // Removed after the project was made, so the project still names a volume that the table no
    // longer has.
    removeVolume(QStringLiteral("STICK-UUID"));
    ASSERT_TRUE(core->showWindowForBackup(onStick.get()));
    const QStringList titles = menuTitles();
    ASSERT_GE(titles.size(), 2);
    // The last two entries are the heading and the item for the missing volume, hence size - 2 for
    // the heading. The item is the project's own choice and has to stay selectable.
    EXPECT_EQ(titles.at(titles.size() - 2), QStringLiteral("-- Missing Volume"));
    const ILocationPtr chosen = core->getBLDeviceByInterface();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->getVolumeUUID(), QStringLiteral("STICK-UUID"));
    EXPECT_EQ(a().selectedDeviceTag, core->destinationMenu().last().tag);
    EXPECT_EQ(core->destinationStatus().text, QStringLiteral("Selected backup destination is currently unavailable"));
    EXPECT_EQ(core->destinationStatus().icon, IBackup3DestinationStatus::Error);
    EXPECT_EQ(a().backupLocation, QStringLiteral("trips"));
    // A removable volume that is not mounted can be mounted from the dialog.
    EXPECT_TRUE(f().mountButtonEnabled);
    EXPECT_TRUE(f().automountEnabled);
}

TEST_F(ArchiveSettingsTest, SelectADestinationAndOkClearsTheDestination)
{
    ASSERT_TRUE(core->showWindowForBackup(p.get()));
    // The handler gets the tag of the chosen item. The first item means no destination, which is a
    // warning and not an error, and OK accepts it.
    core->changeBackupdrive(IBSettingsViewController::kTagSelectDestination);
    EXPECT_EQ(core->destinationStatus().text, QStringLiteral("Select a Destination"));
    EXPECT_EQ(core->destinationStatus().icon, IBackup3DestinationStatus::Warning);
    ASSERT_TRUE(core->clickOkChecked());
    EXPECT_EQ(p->location().getDeviceType(), ldtNone);
    EXPECT_TRUE(p->location().getMountPoint().isEmpty());
    // Opened again: the first item is chosen and the folder field is empty.
    ASSERT_TRUE(core->showWindowForBackup(p.get()));
    EXPECT_EQ(a().selectedDeviceTag, IBSettingsViewController::kTagSelectDestination);
    EXPECT_TRUE(a().backupLocation.isEmpty());
}

TEST_F(ArchiveSettingsTest, AMountedVolumeWithoutAFolderAsksForOneAtOnce)
{
    addVolume(QStringLiteral("Stick"), QStringLiteral("STICK-UUID"), LocationVolumeItem::kKindUSB);
    ASSERT_TRUE(core->showWindowForBackup(p.get()));
    // Kept so that the cancelled choice below can be checked against the item chosen before.
    const qint64 before = a().selectedDeviceTag;
    qint64 stickTag = -1;
    for (const IBackup3DestinationMenuItem& item : core->destinationMenu())
        if (item.title.startsWith(QStringLiteral("Stick")))
            stickTag = item.tag;
    ASSERT_GE(stickTag, 0);

    // Cancelled: the item chosen before comes back, with its folder.
    core->changeBackupdrive(stickTag);
    // chosenFolder is still empty, so the chooser counts as cancelled. The stick has no folder yet
    // and cannot be used without one, so the choice as a whole is taken back.
    EXPECT_EQ(host.chooserCalls, 1);
    EXPECT_EQ(a().selectedDeviceTag, before);
    EXPECT_EQ(a().backupLocation, QStringLiteral("archives"));

    // Chosen: the stick with the folder; OK copies it into the project.
    host.chosenFolder = QStringLiteral("/Travel");
    core->changeBackupdrive(stickTag);
    EXPECT_EQ(host.chooserCalls, 2);
    EXPECT_EQ(a().selectedDeviceTag, stickTag);
    // The field shows the folder without its leading slash, while the project stores it as
    // "/Travel" from the mount point.
    EXPECT_EQ(a().backupLocation, QStringLiteral("Travel"));
    // A removable USB volume may start the project when it is mounted.
    EXPECT_TRUE(f().processOnMountEnabled);
    f().processOnMount = true;
    ASSERT_TRUE(core->clickOkChecked());
    EXPECT_EQ(p->location().getVolumeUUID(), QStringLiteral("STICK-UUID"));
    EXPECT_EQ(p->location().getPathFromMountPoint(), QStringLiteral("/Travel"));
    // The same box on a fixed disk is refused by OK, as a row of the write table shows. The
    // removable stick lets it through.
    EXPECT_TRUE(p->isProcessOnMount());
}

TEST_F(ArchiveSettingsTest, KindDependentControls)
{
    struct Row {
        const char* name;
        std::function<ILocationPtr()> location;
        bool folder;
        bool mount;
        bool automount;
    };
    // Returns a function that builds a new location when called. The arguments are captured by
    // copy, so the table can be set up before a location exists.
    const auto located = [](qint32 type, bool removable, bool active, const QString& url) {
        return [=] {
            ILocationPtr location = ILocation::create();
            location->setDeviceType(type);
            location->setRemovable(removable);
            location->setActive(active);
            location->setDisplayName(QStringLiteral("V"));
            if (!url.isEmpty())
                location->setURLStr(url);
            return location;
        };
    };
    // In these rows the mount button is on when automount is possible and the location is not
    // active. Automount itself needs a removable USB volume or a share with a URL. Folder controls
    // are off for the recorder and the burning application.
    const Row rows[] = {
        {"removable USB, unmounted", located(ldtUSB, true, false, {}), true, true, true},
        {"removable USB, mounted", located(ldtUSB, true, true, {}), true, false, true},
        {"fixed disk", located(ldtFixed, false, true, {}), true, false, false},
        {"USB disk that is not removable", located(ldtUSB, false, true, {}), true, false, false},
        {"optical recorder", located(ldtCDDVD, false, true, {}), false, false, false},
        {"burning application", located(ldtBurnApp, false, true, {}), false, false, false},
        {"share with URL, unmounted", located(ldtNetworkURL, false, false, "smb://host/share"), true, true, true},
        {"share with URL, mounted", located(ldtNetworkURL, false, true, "smb://host/share"), true, false, true},
        {"share without URL", located(ldtNetwork, false, true, {}), true, false, false},
        {"disk image", located(ldtDiskImage, false, true, {}), true, false, false},
        {"no destination", located(ldtNone, false, false, {}), true, false, false},
    };
    ASSERT_TRUE(core->showWindowForBackup(p.get()));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The fields start at the opposite of what is expected, so the row passes only if the call
        // really writes all three of them.
        a().folderControlsEnabled = !row.folder;
        f().mountButtonEnabled = !row.mount;
        f().automountEnabled = !row.automount;
        core->setBLControlAccessing(row.location());
        EXPECT_EQ(a().folderControlsEnabled, row.folder);
        EXPECT_EQ(f().mountButtonEnabled, row.mount);
        EXPECT_EQ(f().automountEnabled, row.automount);
    }
    // Reached from a recorder, a fixed disk gets its folder controls back.
    core->setBLControlAccessing(located(ldtCDDVD, false, true, {})());
    // The two calls follow each other without a reset, which would uncover controls that are
    // switched off for the recorder and not switched on again.
    core->setBLControlAccessing(located(ldtFixed, false, true, {})());
    EXPECT_TRUE(a().folderControlsEnabled);
    EXPECT_FALSE(f().mountButtonEnabled);
    EXPECT_FALSE(f().automountEnabled);
}

TEST_F(ArchiveSettingsTest, ARecorderDisablesTheFolderControlsAndShowsNoStatus)
{
    recorders << recorder(QStringLiteral("DVD Writer"));
    ASSERT_TRUE(core->showWindowForBackup(p.get()));
    qint64 recorderTag = -1;
    for (const IBackup3DestinationMenuItem& item : core->destinationMenu())
        if (item.title == QStringLiteral("DVD Writer"))
            recorderTag = item.tag;
    ASSERT_GE(recorderTag, 0);
    core->changeBackupdrive(recorderTag);
    // The USB stick asks for a folder as soon as it is chosen. A recorder has none, so the chooser
    // must stay closed.
    EXPECT_EQ(host.chooserCalls, 0);
    EXPECT_FALSE(a().folderControlsEnabled);
    EXPECT_FALSE(f().mountButtonEnabled);
    EXPECT_TRUE(core->destinationStatus().text.isEmpty());
    EXPECT_EQ(core->destinationStatus().icon, IBackup3DestinationStatus::None);
}

TEST_F(ArchiveSettingsTest, TheMountButtonReportsTheMountersAnswer)
{
    ASSERT_TRUE(core->showWindowForBackup(p.get()));
    int mounts = 0;
    // The counter is captured by reference, so the mounter must not be called after this test's
    // body has ended.
    core->setMounter([&mounts](CBackup&) {
        ++mounts;
        QVSetFuncStatus(QStringLiteral("CVolumeMounter::mountLocation"), QStringLiteral("Share mounted"));
        return true;
    });
    EXPECT_TRUE(core->mountVolume());
    EXPECT_EQ(mounts, 1);
    ASSERT_EQ(runner->lines.size(), 1);
    // The text that the mounter left with QVSetFuncStatus is what the dialog reports, so a mounter
    // has to set it before it returns.
    EXPECT_EQ(runner->lines.first().first, QStringLiteral("Share mounted"));
    EXPECT_EQ(runner->lines.first().second, 18305);
}

TEST_F(ArchiveSettingsTest, AVolumeTableChangeRefreshesTheMenuAndKeepsEveryEdit)
{
    ASSERT_TRUE(core->showWindowForBackup(p.get()));
    a().sizeLimitTag = 3;
    a().encryptionTag = cmAES256;
    a().useCompression = false;
    f().useScheduled = true;
    f().projectName = QStringLiteral("Edited name");
    const qint64 destination = a().selectedDeviceTag;
    const QString folder = a().backupLocation;
    // The later checks of folder and volume mean something only if a real destination is chosen,
    // so the test stops here otherwise.
    ASSERT_NE(destination, IBSettingsViewController::kTagSelectDestination);
    addVolume(QStringLiteral("Late"), QStringLiteral("LATE-UUID"));
    int shown = 0;
    // Counts how often the dialog is told to show the form again. The lambda refers to a local
    // variable, and the last call that could reach it is made inside this test.
    core->setFormChangedListener([&shown] { ++shown; });
    core->volumeBaseUpdated();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(menuTitles().join(QLatin1Char('|')).contains(QStringLiteral("Late")));
    EXPECT_EQ(a().sizeLimitTag, 3);
    EXPECT_EQ(a().encryptionTag, qint32(cmAES256));
    EXPECT_FALSE(a().useCompression);
    EXPECT_TRUE(f().useScheduled);
    EXPECT_EQ(f().projectName, QStringLiteral("Edited name"));
    EXPECT_EQ(a().backupLocation, folder);
    ASSERT_TRUE(core->getBLDeviceByInterface());
    // Compared by UUID and not by tag: tags are positions in the device array and may shift when a
    // volume is added.
    EXPECT_EQ(core->getBLDeviceByInterface()->getVolumeUUID(), p->location().getVolumeUUID());
    // The destination's volume goes: it stays chosen, as a volume that is not connected; it comes back.
    removeVolume(QStringLiteral("STORE-UUID"));
    core->volumeBaseUpdated();
    ASSERT_TRUE(core->getBLDeviceByInterface());
    EXPECT_EQ(core->getBLDeviceByInterface()->getVolumeUUID(), QStringLiteral("STORE-UUID"));
    // The volume is gone, but the choice is not replaced by another item. It stays as an inactive
    // location, and the status says that it cannot be used.
    EXPECT_FALSE(core->getBLDeviceByInterface()->isActive());
    EXPECT_FALSE(core->destinationStatus().usable);
    EXPECT_EQ(a().backupLocation, folder);
    addVolume(QStringLiteral("Store"), QStringLiteral("STORE-UUID"));
    core->volumeBaseUpdated();
    ASSERT_TRUE(core->getBLDeviceByInterface());
    // The same UUID is back in the table, so the choice becomes active again without the user
    // choosing it anew, and the edits made before are still in the form.
    EXPECT_TRUE(core->getBLDeviceByInterface()->isActive());
    EXPECT_TRUE(core->destinationStatus().usable);
    EXPECT_EQ(a().sizeLimitTag, 3);
    shown = 1;
    // A wait ends with the next change, or with its time-out.
    QTimer::singleShot(0, [this] { core->volumeBaseUpdated(); });
    // The queued call reaches volumeBaseUpdated while the wait is running, so the wait has to let
    // timers fire. The second wait has nothing queued and returns false when its time is up.
    EXPECT_TRUE(core->waitToVolumeBaseUpdate(5000));
    EXPECT_FALSE(core->waitToVolumeBaseUpdate(10));
    core->clickCancel();
    core->volumeBaseUpdated();
    // Set back to 1 above, the count rises to 2 with the update during the wait. The time-out adds
    // nothing, and after Cancel a volume change no longer reaches the listener.
    EXPECT_EQ(shown, 2);
}

} // namespace
