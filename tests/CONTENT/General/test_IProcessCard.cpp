/*
 * Checks IProcessCard, which keeps one number per sector, and the process-wide table of named
 * flags that give meaning to the bits. A flag carries its sector and value, so calls such as set,
 * add and isFlag need only the flag, while the raw calls take a number and a sector. expectedFlags
 * holds the wanted table and also feeds the test that tries the card's operations on those flags.
 * The tests make their own cards, but the flag table is shared, so the one test that fills it
 * works in a child process.
 */
#include "IProcessCard.h"

#include <gtest/gtest.h>

#include <QColor>

#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace {

using S = ProcessCardSector;

// One wanted table entry. flag is the registered object itself; the other three are what it has to
// answer, kept apart from it so that a changed definition shows up.
struct FlagRow {
    const ProcessCardFlag* flag;
    S sector;
    qint64 value;
    const char* name;
};

// The flag table as it must be registered, in order.
std::vector<FlagRow> expectedFlags()
{
    // The position of a row counts, because it is compared with the same index of
    // g_ProcessCardFlagArray. Two task rows share 32, the named bits of the warning sector begin
    // at 8, and the analytic sector has no name for 128; the description test relies on these
    // gaps.
    return {
        {stateEmpty, S::state, 0, "Empty"},
        {stateRunning, S::state, 1, "Running"},
        {stateFinished, S::state, 2, "Finished"},
        {taskClear, S::task, 0, "Clear"},
        {TC_SYS_RSYNC, S::task, 1, "TC_SYS_RSYNC"},
        {TC_SYS_APFSPREP_RSYNC, S::task, 2, "TC_SYS_APFSPREP_RSYNC"},
        {TC_SYS2_DATA_RSYNC, S::task, 4, "TC_SYS2_DATA_RSYNC"},
        {TC_SYS2_FULL_ASR, S::task, 8, "TC_SYS2_FULL_ASR"},
        {TC_NOSYS_RSYNC, S::task, 16, "TC_NOSYS_RSYNC"},
        {TC_RSYNC_ANALYZE, S::task, 32, "TC_RSYNC_ANALYZE"},
        {taskRestore, S::task, 32, "Restore"},
        {taskSplit, S::task, 64, "Split"},
        {taskEncrypt, S::task, 128, "Encrypt"},
        {taskAnalyze, S::task, 256, "Analyze"},
        {taskSnapshots, S::task, 512, "Snapshots"},
        {phaseClear, S::phase, 0, "Clear"},
        {phasePreparing, S::phase, 1, "Preparing"},
        {phaseStarting, S::phase, 2, "Starting"},
        {phaseWorking, S::phase, 4, "Working"},
        {phaseFinishing, S::phase, 8, "Finishing"},
        {phaseStarted, S::phase, 16, "Started"},
        {reasonClear, S::reason, 0, "Clear"},
        {reasonStartingByScheduler, S::reason, 1, "StartingByScheduler"},
        {reasonStartingByUser, S::reason, 2, "StartingByUser"},
        {reasonTerminatedByUser, S::reason, 4, "TerminatedByUser"},
        {reasonTerminatedBySleep, S::reason, 8, "TerminatedBySleep"},
        {reasonTerminatedByErrors, S::reason, 16, "TerminatedByErrors"},
        {reasonCompleted, S::reason, 32, "Completed"},
        {reasonTerminatedByUnknownReason, S::reason, 64, "TerminatedByUnknownReason"},
        {reasonStartingError, S::reason, 128, "StartingError"},
        {errorClear, S::error, 0, "Clear"},
        {errorAuthorization, S::error, 1, "Authorization"},
        {errorToolStart, S::error, 2, "ToolStart"},
        {errorRuntime, S::error, 4, "Runtime"},
        {warningClear, S::warning, 0, "Clear"},
        {warningRuntime, S::warning, 8, "RuntimeWarnings"},
        {analyticClear, S::analytic, 0, "Clear"},
        {analyticDoubleVolumeBootableClone, S::analytic, 1, "DoubleVolumeBootableClone"},
        {analyticBootableClone, S::analytic, 2, "BootableClone"},
        {analyticUnmountNotReasonForTermination, S::analytic, 4, "UnmountNotReasonForTermination"},
        {analyticASROnlyClone, S::analytic, 8, "ASROnlyClone"},
        {analyticRSYNCOnlyClone, S::analytic, 16, "RSYNCOnlyClone"},
        {analyticSURClone, S::analytic, 32, "SURClone"},
        {analyticNoSupportClone, S::analytic, 64, "NoSupportClone"},
        {DC_SYS_RSYNC, S::analytic, 256, "DC_SYS_RSYNC"},
        {DC_SYS_APFSPREP_RSYNC, S::analytic, 512, "DC_SYS_APFSPREP_RSYNC"},
        {DC_SYS2_DATA_RSYNC, S::analytic, 1024, "DC_SYS2_DATA_RSYNC"},
        {DC_SYS2_FULL_ASR, S::analytic, 2048, "DC_SYS2_FULL_ASR"},
        {DC_NOSYS_RSYNC, S::analytic, 4096, "DC_NOSYS_RSYNC"},
        {readyClear, S::ready, 0, "Clear"},
        {readyProcess, S::ready, 1, "Process"},
        {readyProcessUserASR, S::ready, 2, "ProcessUserASR"},
        {readyProcessUserRSYNC, S::ready, 4, "ProcessUserRSYNC"},
        {readyAll, S::ready, 8, "All"},
        {readyLoadContent, S::ready, 16, "LoadContent"},
        {readyAnalyze, S::ready, 32, "Analyze"},
        {readyParamChange, S::ready, 64, "ParamChange"},
        {readyStopProcess, S::ready, 128, "StopProcess"},
        {readyMountDiskImages, S::ready, 256, "MountDiskImages"},
        {readyMountVolumes, S::ready, 512, "MountVolumes"},
        {readyStopAnalyze, S::ready, 1024, "StopAnalyze"},
    };
}

std::vector<S> allSectors()
{
    return {S::state, S::phase, S::reason, S::error, S::warning, S::task, S::analytic, S::ready};
}

// Sets raw sector values on a card: {sector, value} pairs.
void fill(IProcessCard& card, const std::vector<std::pair<S, qint64>>& sectors)
{
    // Values go in unfiltered, bits without a name included, which the description rows below make
    // use of. A sector not listed stays at 0 on a fresh card.
    for (const auto& [sector, value] : sectors)
        card.setFlagToSector(value, sector);
}

} // namespace

TEST(IProcessCard, FlagTableHoldsTheSixtyOneFlagsInRegistrationOrder)
{
    const auto rows = expectedFlags();
    // Both sizes are asserted, not just expected, since the loop below indexes the array by row.
    ASSERT_EQ(rows.size(), 61u);
    ASSERT_EQ(g_ProcessCardFlagCount, 61);

    // Sets keep one copy of equal entries, so their sizes count the distinct ones: 61 rows with
    // (task, 32) twice leave 60 pairs, and eight sectors with a zero flag each leave 8.
    std::set<std::pair<qint32, qint64>> pairs;
    std::set<qint32> sectorsWithEmptyMember;
    for (size_t i = 0; i < rows.size(); ++i) {
        const FlagRow& row = rows[i];
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.flag, nullptr);
        EXPECT_EQ(g_ProcessCardFlagArray[i], row.flag) << "position " << i;
        EXPECT_EQ(row.flag->sector(), row.sector);
        EXPECT_EQ(row.flag->value(), row.value);
        EXPECT_STREQ(row.flag->name(), row.name);
        EXPECT_TRUE(IProcessCard::isProcessCardFlag(row.flag));
        // Each value is a single bit, or 0 for the sector's empty member.
        EXPECT_EQ(row.value & (row.value - 1), 0);
        if (row.value == 0)
            sectorsWithEmptyMember.insert(static_cast<qint32>(row.sector));
        pairs.insert({static_cast<qint32>(row.sector), row.value});
    }
    // (sector, value) pairs are unique but for the one pair that shares task bit 32.
    EXPECT_EQ(pairs.size(), 60u);
    // Equality looks at sector and value together, not at the address or the name: these two are
    // separate objects with different names.
    EXPECT_TRUE(*TC_RSYNC_ANALYZE == *taskRestore);
    EXPECT_FALSE(*stateRunning == *phasePreparing); // same value, other sector
    EXPECT_EQ(sectorsWithEmptyMember.size(), 8u);

    // The room after the last registered flag must be null up to kTableRoom, as further flags are
    // put in there.
    for (int i = 61; i < ProcessCardFlag::kTableRoom; ++i)
        EXPECT_EQ(g_ProcessCardFlagArray[i], nullptr);
    int notAFlag = 0;
    EXPECT_FALSE(IProcessCard::isProcessCardFlag(nullptr));
    // The question is whether this address is in the table, so a pointer to something else can be
    // asked about and is denied.
    EXPECT_FALSE(IProcessCard::isProcessCardFlag(&notAFlag));
}

TEST(IProcessCard, RegistrationBeyondTheTableRoomIsRefused)
{
    // Registering fills the process-wide table, so this runs in a child process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the test program afresh for the child, whose table holds the 61
    // ordinary flags at first. Constructing a flag registers it, so the loop fills the room that
    // is left. One more is still a usable object with its value and name, but it is not in the
    // table, and the last slot keeps its flag. Only the exit code comes back to the parent: 0 if
    // all of this held.
    EXPECT_EXIT(
        {
            std::vector<ProcessCardFlag*> extra;
            while (g_ProcessCardFlagCount < ProcessCardFlag::kTableRoom)
                extra.push_back(new ProcessCardFlag(1, S::ready, "Extra"));
            auto* last = extra.back();
            auto* refused = new ProcessCardFlag(2, S::ready, "Refused");
            const bool ok = g_ProcessCardFlagCount == ProcessCardFlag::kTableRoom
                && g_ProcessCardFlagArray[ProcessCardFlag::kTableRoom - 1] == last
                && IProcessCard::isProcessCardFlag(last)
                && !IProcessCard::isProcessCardFlag(refused) && refused->value() == 2
                && std::strcmp(refused->name(), "Refused") == 0;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(IProcessCard, DescriptionPrintsTheSetFlagsSectorBySector)
{
    struct Row {
        const char* what;
        std::vector<std::pair<S, qint64>> sectors;
        QString expected;
    };
    // The number is printed in hexadecimal with at least six digits, and the names follow in
    // registration order. For the task value 32 | 128 that is 0x0000a0, and bit 32 prints both
    // names that share it. A sector at 0 prints its zero flag, but one with only nameless bits,
    // like warning 1, loses its line. A nameless bit beside a named one shows in the number alone:
    // 128 | 2 gives 0x000082 with BootableClone.
    const std::vector<Row> rows = {
        {"running rsync, working",
         {{S::state, 1}, {S::task, 1}, {S::phase, 4}},
         "\nSTATE:      (0x000001) Running "
         "\nTASK:       (0x000001) TC_SYS_RSYNC "
         "\nPHASE:      (0x000004) Working "
         "\nREASON:     (0x000000) Clear "
         "\nERRORS:     (0x000000) Clear "
         "\nWARNINGS:   (0x000000) Clear "
         "\nANALYTIC:   (0x000000) Clear "
         "\nREADY:      (0x000000) Clear "},
        {"all sectors empty",
         {},
         "\nSTATE:      (0x000000) Empty "
         "\nTASK:       (0x000000) Clear "
         "\nPHASE:      (0x000000) Clear "
         "\nREASON:     (0x000000) Clear "
         "\nERRORS:     (0x000000) Clear "
         "\nWARNINGS:   (0x000000) Clear "
         "\nANALYTIC:   (0x000000) Clear "
         "\nREADY:      (0x000000) Clear "},
        {"several bits, shared task bit, bits without a name",
         {{S::state, 2},
          {S::task, 32 | 128},
          {S::phase, 8},
          {S::reason, 16},
          {S::error, 1 | 2},
          {S::warning, 1},        // no named bit: no line at all
          {S::analytic, 128 | 2}, // 128 has no name
          {S::ready, 1 | 128 | 1024}},
         "\nSTATE:      (0x000002) Finished "
         "\nTASK:       (0x0000a0) TC_RSYNC_ANALYZE Restore Encrypt "
         "\nPHASE:      (0x000008) Finishing "
         "\nREASON:     (0x000010) TerminatedByErrors "
         "\nERRORS:     (0x000003) Authorization ToolStart "
         "\nANALYTIC:   (0x000082) BootableClone "
         "\nREADY:      (0x000481) Process StopProcess StopAnalyze "},
        {"values wider than six digits",
         {{S::warning, 0x1000008}, {S::analytic, 0x12340000}},
         "\nSTATE:      (0x000000) Empty "
         "\nTASK:       (0x000000) Clear "
         "\nPHASE:      (0x000000) Clear "
         "\nREASON:     (0x000000) Clear "
         "\nERRORS:     (0x000000) Clear "
         "\nWARNINGS:   (0x1000008) RuntimeWarnings "
         "\nREADY:      (0x000000) Clear "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        IProcessCard card;
        fill(card, row.sectors);
        // Compared as one string, so the order of sectors, the padding and the blank after each
        // name count as well. Wider values are not cut: 0x1000008 keeps its seven digits.
        EXPECT_EQ(card.description(), row.expected);
    }
}

TEST(IProcessCard, SectorOperationsOnEveryFlagOfEverySector)
{
    const auto rows = expectedFlags();
    for (S sector : allSectors()) {
        SCOPED_TRACE(static_cast<int>(sector));
        const ProcessCardFlag* empty = nullptr;
        std::vector<const ProcessCardFlag*> named;
        for (const FlagRow& row : rows) {
            if (row.sector != sector)
                continue;
            if (row.value == 0)
                empty = row.flag;
            else
                named.push_back(row.flag);
        }
        ASSERT_NE(empty, nullptr);
        ASSERT_FALSE(named.empty());

        IProcessCard card;
        EXPECT_TRUE(card.isFlag(empty));
        EXPECT_TRUE(card.isOnlyFlag(empty));
        // Unrelated bits in the other sectors must never move.
        for (S other : allSectors()) {
            // 0x40000000 lies above the highest named value, 4096, so no flag operation has cause
            // to touch it, and a change would mean a write to the wrong sector.
            if (other != sector)
                card.setFlagToSector(0x40000000, other);
        }
        auto othersUntouched = [&] {
            for (S other : allSectors()) {
                if (other != sector && card.sector(other) != 0x40000000)
                    return false;
            }
            return true;
        };

        qint64 all = 0;
        for (const ProcessCardFlag* flag : named) {
            SCOPED_TRACE(flag->name());
            // set: the sector holds exactly the flag.
            card.setFlagToSector(0x7000, sector);
            // The 0x7000 written just before must vanish: set replaces the whole sector, where add
            // would have kept those bits.
            card.set(flag);
            EXPECT_EQ(card.sector(sector), flag->value());
            EXPECT_TRUE(card.isFlag(flag));
            EXPECT_TRUE(card.isOnlyFlag(flag));
            EXPECT_FALSE(card.isFlag(empty));
            EXPECT_FALSE(card.isOnlyFlag(empty));
            // remove: the sector is empty again.
            card.remove(flag);
            EXPECT_EQ(card.sector(sector), 0);
            EXPECT_FALSE(card.isFlag(flag));
            EXPECT_TRUE(card.isFlag(empty));
            all |= flag->value();
        }
        // add: bits gather.
        for (const ProcessCardFlag* flag : named)
            card.add(flag);
        // The loop before left the sector at 0, so only the added flags are in it. The doubled
        // task bit 32 does no harm, since bits are joined and not summed; for error the result is
        // 1 | 2 | 4 = 7.
        EXPECT_EQ(card.sector(sector), all);
        for (const ProcessCardFlag* flag : named) {
            EXPECT_TRUE(card.isFlag(flag)) << flag->name();
            // Only a sector with a single named bit makes this true after all are added: warning,
            // where 8 is the whole. In the others more bits are set than the flag's own.
            EXPECT_EQ(card.isOnlyFlag(flag), flag->value() == all) << flag->name();
        }
        // Any bit at all makes the empty member false; set of the empty member empties the sector.
        card.setFlagToSector(0x20000, sector);
        // 0x20000 belongs to no flag, yet it keeps the sector from counting as empty.
        EXPECT_FALSE(card.isFlag(empty));
        card.addFlagToSector(1, sector);
        EXPECT_EQ(card.sector(sector), 0x20001);
        card.removeFlagFromSector(0x20000, sector);
        EXPECT_EQ(card.sector(sector), 1);
        card.set(empty);
        EXPECT_EQ(card.sector(sector), 0);
        EXPECT_TRUE(card.isOnlyFlag(empty));
        // Adding or removing the empty member changes nothing.
        card.add(empty);
        card.setFlagToSector(6, sector);
        card.remove(empty);
        // 6 is the bits 2 and 4. Had remove treated the zero flag as an order to empty the sector,
        // as set does, they would be gone.
        EXPECT_EQ(card.sector(sector), 6);
        EXPECT_TRUE(othersUntouched());
    }
}

TEST(IProcessCard, RunSequencesReplaceStatePhaseReasonAndAddErrors)
{
    enum Op { Set, Add, Remove };
    // expected is written out per step instead of calculated, so add and remove are checked on the
    // way and not only at the end.
    struct Step {
        Op op;
        const ProcessCardFlag* flag;
        S sector;
        qint64 expected; // the flag's sector after the step
    };
    // Asked once, after the last step. isFlag wants the flag's bits present, isOnlyFlag wants
    // nothing else in the sector; for a zero flag both want the sector at 0.
    struct Check {
        const ProcessCardFlag* flag;
        bool isFlag;
        bool isOnlyFlag;
    };
    struct Row {
        const char* what;
        std::vector<Step> steps;
        std::vector<Check> checks;
    };
    // Set replaces and Add joins: restore is 32, adding 128 gives 160, adding 64 gives 224, and
    // TC_RSYNC_ANALYZE is then true through the shared bit but not alone. In the ready row 1 | 128
    // is 129, removing 1 leaves 128, and removing readyAll, whose bit 8 was not set, changes
    // nothing.
    const std::vector<Row> rows = {
        {"start as administrator refused",
         {{Set, stateRunning, S::state, 1},
          {Add, errorAuthorization, S::error, 1},
          {Set, stateFinished, S::state, 2},
          {Set, reasonTerminatedByErrors, S::reason, 16}},
         {{stateRunning, false, false},
          {stateFinished, true, true},
          {errorAuthorization, true, true},
          {errorClear, false, false},
          {reasonTerminatedByErrors, true, true}}},
        {"tool failed to start after an earlier error",
         {{Add, errorAuthorization, S::error, 1},
          {Add, errorToolStart, S::error, 3},
          {Set, stateFinished, S::state, 2},
          {Set, reasonTerminatedByErrors, S::reason, 16}},
         {{errorToolStart, true, false}, {errorAuthorization, true, false}}},
        {"started as the user, then the start failed",
         {{Add, errorRuntime, S::error, 4},
          {Set, errorClear, S::error, 0},
          {Set, reasonClear, S::reason, 0},
          {Set, phaseStarted, S::phase, 16},
          {Set, stateRunning, S::state, 1},
          {Set, phaseClear, S::phase, 0},
          {Set, reasonStartingError, S::reason, 128},
          {Set, stateFinished, S::state, 2}},
         {{errorClear, true, true},
          {phaseClear, true, true},
          {phaseStarted, false, false},
          {reasonStartingError, true, true},
          {stateFinished, true, true}}},
        {"analysis bit answers for restore",
         {{Add, TC_RSYNC_ANALYZE, S::task, 32}},
         {{taskRestore, true, true}, {TC_RSYNC_ANALYZE, true, true}, {taskClear, false, false}}},
        {"restore bit answers for analysis",
         {{Set, taskRestore, S::task, 32},
          {Add, taskEncrypt, S::task, 160},
          {Add, taskSplit, S::task, 224}},
         {{TC_RSYNC_ANALYZE, true, false}, {taskEncrypt, true, false}}},
        {"removing one of two bits",
         {{Set, readyProcess, S::ready, 1},
          {Add, readyStopProcess, S::ready, 129},
          {Remove, readyProcess, S::ready, 128},
          {Remove, readyAll, S::ready, 128}},
         {{readyStopProcess, true, true}, {readyProcess, false, false}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        IProcessCard card;
        for (const Step& step : row.steps) {
            SCOPED_TRACE(step.flag->name());
            switch (step.op) {
            case Set: card.set(step.flag); break;
            case Add: card.add(step.flag); break;
            case Remove: card.remove(step.flag); break;
            }
            // Guards the row itself: the value compared next is read from step.sector, which has
            // to be the flag's own.
            EXPECT_EQ(step.flag->sector(), step.sector);
            EXPECT_EQ(card.sector(step.sector), step.expected);
        }
        for (const Check& check : row.checks) {
            SCOPED_TRACE(check.flag->name());
            EXPECT_EQ(card.isFlag(check.flag), check.isFlag);
            EXPECT_EQ(card.isOnlyFlag(check.flag), check.isOnlyFlag);
        }
    }
}

TEST(IProcessCard, ClearAndSetupFromCardKeepWhatTheyMust)
{
    // Each sector gets base plus its own number, so two sectors mixed up in a copy would show, and
    // different bases tell source from target.
    auto filled = [](IProcessCard& card, qint32 type, qint64 base, quint64 pid, const QString& name) {
        card.setType(type);
        for (S sector : allSectors())
            card.setFlagToSector(base + static_cast<qint64>(sector), sector);
        card.setExecutiveProcess({pid, name});
        card.setFirstAccess(4);
        card.setSecondAccess(5);
        card.aiSetObjectForKey(QStringLiteral("Ready to clone"), ccnstAnalyzeString);
        card.aiSetObjectForKey(7, ccnstAnalyzeCode);
    };

    IProcessCard fresh;
    EXPECT_EQ(fresh.type(), 0);
    EXPECT_EQ(fresh.executiveProcess().pid, 0u);
    EXPECT_TRUE(fresh.executiveProcess().pname.isEmpty());
    EXPECT_EQ(fresh.firstAccess(), 0);
    EXPECT_EQ(fresh.secondAccess(), 0);
    EXPECT_FALSE(fresh.aiObjectForKey(ccnstAnalyzeString).isValid());
    for (S sector : allSectors())
        EXPECT_EQ(fresh.sector(sector), 0);

    // clear: sectors and pid go; name, type, access codes and analysis stay.
    IProcessCard card;
    filled(card, 1, 0x100, 4242, QStringLiteral("rsync"));
    card.clear();
    for (S sector : allSectors())
        EXPECT_EQ(card.sector(sector), 0);
    EXPECT_EQ(card.executiveProcess().pid, 0u);
    EXPECT_EQ(card.executiveProcess().pname, QStringLiteral("rsync"));
    EXPECT_EQ(card.type(), 1);
    EXPECT_EQ(card.firstAccess(), 4);
    EXPECT_EQ(card.secondAccess(), 5);
    EXPECT_EQ(card.aiObjectForKey(ccnstAnalyzeString).toString(), QStringLiteral("Ready to clone"));
    EXPECT_EQ(card.aiObjectForKey(ccnstAnalyzeCode).toInt(), 7);

    // setupFromCard: type and sectors come over; the rest stays the target's own.
    IProcessCard source;
    filled(source, 3, 0x200, 99, QStringLiteral("asr"));
    // The helper gave both cards the same codes and analysis text, so the source gets others here;
    // a copied field would then show in the target.
    source.setFirstAccess(1);
    source.setSecondAccess(2);
    source.aiSetObjectForKey(QStringLiteral("Source text"), ccnstAnalyzeString);
    // A key that only the source has, to catch a merge of the dictionaries as well as a
    // replacement.
    source.aiSetObjectForKey(QStringLiteral("anchor"), ccnstAnalyzeHelpAnchor);
    IProcessCard target;
    filled(target, 1, 0x100, 4242, QStringLiteral("rsync"));
    target.setupFromCard(source);
    EXPECT_EQ(target.type(), 3);
    for (S sector : allSectors())
        EXPECT_EQ(target.sector(sector), 0x200 + static_cast<qint64>(sector));
    EXPECT_EQ(target.executiveProcess().pid, 4242u);
    EXPECT_EQ(target.executiveProcess().pname, QStringLiteral("rsync"));
    EXPECT_EQ(target.firstAccess(), 4);
    EXPECT_EQ(target.secondAccess(), 5);
    EXPECT_EQ(target.aiObjectForKey(ccnstAnalyzeString).toString(), QStringLiteral("Ready to clone"));
    EXPECT_FALSE(target.aiObjectForKey(ccnstAnalyzeHelpAnchor).isValid());

    // Analysis dictionary: nil value or key ignored; other values replace and keep any type.
    target.aiSetObjectForKey(QVariant(), ccnstAnalyzeString);
    target.aiSetObjectForKey(QStringLiteral("lost"), QString());
    EXPECT_EQ(target.aiObjectForKey(ccnstAnalyzeString).toString(), QStringLiteral("Ready to clone"));
    EXPECT_FALSE(target.aiObjectForKey(QString()).isValid());
    // The dictionary keeps a QVariant, so a colour comes back as a QColor and not as text.
    target.aiSetObjectForKey(QColor(Qt::red), ccnstAnalyzeIcon);
    EXPECT_EQ(target.aiObjectForKey(ccnstAnalyzeIcon).value<QColor>(), QColor(Qt::red));
}

TEST(IProcessCard, NullFlagsAndForeignSectorsChangeNothing)
{
    IProcessCard card;
    card.set(stateRunning);
    card.add(readyProcess);
    // Taken once two sectors have a value, so a change to either, or a stray bit in another one,
    // alters the text.
    const QString before = card.description();

    card.set(nullptr);
    card.add(nullptr);
    card.remove(nullptr);
    EXPECT_FALSE(card.isFlag(nullptr));
    EXPECT_FALSE(card.isOnlyFlag(nullptr));
    // Numbers that are no sector, one below and two above those in use. The cast makes them enum
    // values the compiler accepts, so it falls to the card to turn them away at run time.
    for (qint32 raw : {-1, 8, 1000}) {
        const auto sector = static_cast<S>(raw);
        card.setFlagToSector(1, sector);
        card.addFlagToSector(2, sector);
        card.removeFlagFromSector(1, sector);
        // Reading such a sector gives 0 even after a write of 1 and an add of 2: both were
        // dropped.
        EXPECT_EQ(card.sector(sector), 0);
    }
    EXPECT_EQ(card.description(), before);
    EXPECT_TRUE(card.isOnlyFlag(stateRunning));
    EXPECT_TRUE(card.isOnlyFlag(readyProcess));
}
