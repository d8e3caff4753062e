// The analysis of source and destination: every row of the shared clone checks, of the processor
// steps and of the synchronisation readiness with made-up facts; what the card keeps of a clone's
// result; and the facts of real loop-mounted volumes.
#include "SynchronTestSupport.h"

#include "IVolumeBase.h"
#include "LinuxVolumeSource.h"
#include "VolumeBaseLocationSource.h"

#include "ScopedImages.h"

#include <QIcon>

#include <gtest/gtest.h>

#include <functional>

using Image = AnalyzeResult::Image;

namespace {

using Flags = std::initializer_list<const ProcessCardFlag*>;

// Joins the flag values with OR, so a row can state a whole sector as one number. An empty list
// gives 0, which is how a row says that a sector has no flag. Each call keeps to flags of one
// sector, because the result is compared with a single sector.
qint64 bits(Flags flags)
{
    qint64 value = 0;
    for (const ProcessCardFlag* flag : flags)
        value |= flag->value();
    return value;
}

// Two mounted, writable volumes of the native file system without a system on them, on an Intel
// machine running a current system: the shared checks end at the rsync row.
AnalyzeFacts usablePair()
{
    // The tables treat this as a neutral start: with no further change, RZC_decide ends with code
    // 13 and DC_NOSYS_RSYNC, as the row "12 no system on either side" shows. A changed default
    // here shifts the expected result of many rows at once.
    AnalyzeFacts f;
    f.FL.access = laReadWrite;
    f.SL.access = laReadWrite;
    f.sourcePresent = f.destPresent = true;
    f.sourceActive = f.destActive = true;
    f.sourceFullPath = f.destFullPath = true;
    f.destWritable = true;
    // Both flags are needed to get past the file system rows. Clearing just one of them, with no
    // other format set in its place, ends the checks at code 8.
    f.FL_HFS = f.SL_HFS = true;
    // Read by the table for 10.15 or older: clearing it there turns code 45 into code 43.
    f.SL_bootable = true;
    // 140000 is above the 120000 limit, so SV_MontereyPlus is the system fact that holds. Tables
    // for other systems call setRunningSystem again with their own number.
    f.setRunningSystem(140000);
    return f;
}

// A volume group system source that the shared checks leave to the processor step: an APFS
// destination.
AnalyzeFacts groupSource()
{
    // Builds on usablePair, so access, paths and the running system stay as set there; only the
    // format and the system facts differ. The destination has no system and no generation flag,
    // which the rows call an empty volume.
    AnalyzeFacts f = usablePair();
    // usablePair has set these two, so they must be cleared before the APFS flags take over;
    // otherwise both formats would hold at once.
    f.FL_HFS = f.SL_HFS = false;
    f.FL_APFS = f.SL_APFS = true;
    f.FL_system = true;
    // This number is higher than the running 140000, yet the row for an unknown newer system does
    // not stop these facts: the shared checks return false for them. The processor tables choose
    // the generation through separate flags such as FL_BigSur and leave this number alone.
    f.FL.systemVersion = 150000;
    f.FL_doubleVol = true;
    f.sourceInGroup = true;
    return f;
}

// Rows fill this by position, so a new field or a changed order alters the meaning of every row.
// With hasStatus false, the text, code, image and anchor are not compared, but both sectors still
// are.
struct Outcome {
    bool hasStatus = true;
    const char* text = nullptr;
    qint64 code = 0;
    Image image = Image::none;
    // An empty string is not the same as nullptr here: "" demands that an anchor was set and is
    // empty, as in the row for the source image that is not attached.
    const char* anchor = nullptr; // nullptr: no anchor set
    qint64 ready = 0;             // the whole ready sector
    qint64 analytic = 0;          // the whole analytic sector
};

// The function changes a fresh copy of the base facts, so a row lists just its differences. It is
// a std::function because some rows capture helper lambdas by reference; those helpers are locals
// of the test and outlive the run of its cases.
struct Case {
    const char* name;
    std::function<void(AnalyzeFacts&)> facts;
    Outcome want;
};

// The working card as an analysis starts it: content may be loaded.
void runDecide(const AnalyzeFacts& f, IProcessCard& w, AnalyzeResult& r)
{
    // The decision can take this flag away as well as keep it. The row with code 11 and the
    // synchronisation row with a read-only second side both expect it gone, which could not be
    // seen if the card started without it.
    w.add(readyLoadContent);
    ISynchron::RZC_decide(f, w, r);
}

// Compares the result object and the card separately, since a decision writes to both: the status
// goes into r, the permissions and the method go into w.
void expectOutcome(const IProcessCard& w, const AnalyzeResult& r, const Outcome& want)
{
    EXPECT_EQ(r.hasStatus, want.hasStatus);
    if (want.hasStatus) {
        EXPECT_EQ(r.status, QString::fromUtf8(want.text));
        EXPECT_EQ(r.code, want.code);
        EXPECT_EQ(r.image, want.image);
        EXPECT_EQ(r.hasAnchor, want.anchor != nullptr);
        // The line above already checks that an anchor is present or absent, so its text is
        // compared just when one is expected.
        if (want.anchor) {
            EXPECT_EQ(r.anchor, QString::fromUtf8(want.anchor));
        }
    }
    // Whole sectors are compared, not single flags, so a flag too many fails a row just as a
    // missing one does. The card's description is printed on failure to show which flags were set.
    EXPECT_EQ(w.sector(ProcessCardSector::ready), want.ready) << qPrintable(w.description());
    EXPECT_EQ(w.sector(ProcessCardSector::analytic), want.analytic) << qPrintable(w.description());
}

// Takes the base as a function rather than a value, so each row starts from newly made facts and
// no change leaks into the next row.
void runCases(const std::vector<Case>& cases, const std::function<AnalyzeFacts()>& base)
{
    for (const Case& c : cases) {
        // The checks sit in a shared helper, so without this trace a failure would name the
        // helper's line but not the row.
        SCOPED_TRACE(c.name);
        AnalyzeFacts f = base();
        c.facts(f);
        // Card and result are new for each row too, because the decision adds flags to what the
        // card already holds.
        IProcessCard w;
        AnalyzeResult r;
        runDecide(f, w, r);
        expectOutcome(w, r, c.want);
    }
}

// Idle and not analysing: the parameters may change and the content trees load. (A function: the
// flags are made during static initialisation.)
qint64 idle()
{
    return bits({readyLoadContent, readyParamChange});
}

// These are help anchors, compared exactly with the anchor in the result. Several rows share one
// anchor, so it does not identify a row; the code and the text have to do that.
constexpr const char* kSelect = "cloning_messages_html_select_disks";
constexpr const char* kNoAccess = "cloning_messages_html_no_access";
constexpr const char* kNotBootable = "cloning_messages_html_source_not_bootable";
// Despite its wording, this anchor is also expected with the text "Clone will not be bootable",
// for example with codes 18, 22, 50 and 54. Anchor and text are therefore checked independently.
constexpr const char* kApfsBootable = "cloning_messages_html_apfs_clone_is_bootable";
constexpr const char* kDataOnly = "cloning_messages_html_apfs_data_volume_only";
// A status text, not an anchor. It is expected with codes 6, 13 and 17, so the text alone does not
// tell which row was reached.
constexpr const char* kSourceNotBootable = "Clone will not be bootable (Source is not bootable)";

} // namespace

// Each case breaks one condition of usablePair, or a few that belong together, and expects the
// check for it to end the decision. Earlier checks win, so a case must leave the facts of the rows
// before it intact.
TEST(SynchronAnalysisTables, EveryRowOfTheSharedCloneChecks)
{
    // The number at the start of a name counts the rows of the checks, while the third value of
    // the outcome is the code stored in the result. They drift apart further down: row 13 gives
    // code 14, and row 16 gives 18 or 19 depending on the processor.
    const std::vector<Case> cases = {
        {"1 no destination", [](AnalyzeFacts& f) { f.destPresent = false; },
         {true, "Select source and destination", 1, Image::warn, kSelect, idle(), 0}},
        {"1 no source", [](AnalyzeFacts& f) { f.sourcePresent = false; },
         {true, "Select source and destination", 1, Image::warn, kSelect, idle(), 0}},
        {"3 destination mountable", [](AnalyzeFacts& f) { f.destActive = false; f.SL.access = laMayBePrepared; },
         {true, "Source or destination is not accessible", 3, Image::error, kNoAccess,
          idle() | bits({readyProcess, readyMountVolumes}), 0}},
        {"3 destination unreachable", [](AnalyzeFacts& f) { f.destFullPath = false; f.SL.access = laNoAccess; },
         {true, "Source or destination is not accessible", 3, Image::error, kNoAccess, idle(), 0}},
        {"4 data volume missing", [](AnalyzeFacts& f) { f.FL.access = laSystemWithoutData; },
         {true, "Source data volume is inaccessible", 4, Image::error, kNoAccess, idle(),
          bits({analyticNoSupportClone})}},
        {"5 same volume", [](AnalyzeFacts& f) { f.sameLocation = true; },
         {true, "Source and destination must differ", 5, Image::error,
          "cloning_messages_html_same_source_and_destination", idle(), 0}},
        {"6 exFAT source", [](AnalyzeFacts& f) { f.FL_HFS = false; f.FL_EFAT = true; },
         {true, kSourceNotBootable, 6, Image::warn, kNotBootable,
          idle() | bits({readyProcessUserRSYNC, readyProcess}), bits({DC_NOSYS_RSYNC})}},
        {"7 exFAT destination", [](AnalyzeFacts& f) { f.SL_HFS = false; f.SL_EFAT = true; },
         {true, "Clone will not be bootable", 7, Image::warn, kNotBootable,
          idle() | bits({readyProcessUserRSYNC, readyProcess}), bits({DC_NOSYS_RSYNC})}},
        {"7 exFAT destination of a group system",
         [](AnalyzeFacts& f) {
             // Same code and text as the plain exFAT destination above; what differs is the
             // method. With a source that is a system in a volume group, DC_SYS2_DATA_RSYNC is
             // expected instead of DC_NOSYS_RSYNC.
             f.SL_HFS = false;
             f.SL_EFAT = true;
             f.FL_HFS = false;
             f.FL_APFS = f.FL_system = f.sourceInGroup = true;
         },
         {true, "Clone will not be bootable", 7, Image::warn, kNotBootable,
          idle() | bits({readyProcessUserRSYNC, readyProcess}), bits({DC_SYS2_DATA_RSYNC})}},
        {"8 vfat destination", [](AnalyzeFacts& f) { f.SL_HFS = false; },
         {true, "Mac OS Extended or APFS or ExFAT required for source and destination", 8, Image::warn,
          "cloning_messages_html_hfs_required", idle(), 0}},
        {"8 vfat source", [](AnalyzeFacts& f) { f.FL_HFS = false; },
         {true, "Mac OS Extended or APFS or ExFAT required for source and destination", 8, Image::warn,
          "cloning_messages_html_hfs_required", idle(), 0}},
        {"9 read-only destination", [](AnalyzeFacts& f) { f.destWritable = false; },
         {true, "Destination is read only", 9, Image::error, "cloning_messages_html_read_only", idle(), 0}},
        {"9 passed by a read-only system destination, which counts as to be mounted",
         [](AnalyzeFacts& f) {
             // With destWritable false alone, the row above ends at code 9. The two system roles
             // together with laReadOnly let the checks go on to code 13, and readyMountVolumes
             // joins readyProcess because the volume has to be mounted first.
             f.destWritable = false;
             f.destRoleSystem = f.secondRoleSystem = true;
             f.SL.access = laReadOnly;
         },
         {true, kSourceNotBootable, 13, Image::warn, kNotBootable,
          idle() | bits({readyProcess, readyMountVolumes}), bits({DC_NOSYS_RSYNC})}},
        {"10 case-sensitive source only", [](AnalyzeFacts& f) { f.sourceCaseSensitive = true; },
         {true, "Case-sensitive HFS+ recommended for destination", 10, Image::warn,
          "cloning_messages_html_case_sensitive", idle(), 0}},
        {"10 passed when both are case-sensitive",
         [](AnalyzeFacts& f) { f.sourceCaseSensitive = f.destCaseSensitive = true; },
         {true, kSourceNotBootable, 13, Image::warn, kNotBootable, idle() | bits({readyProcess}),
          bits({DC_NOSYS_RSYNC})}},
        {"11 source image not attached", [](AnalyzeFacts& f) { f.sourceBDIInactive = true; },
         {true, "No information about the source", 11, Image::warn, "",
          bits({readyParamChange, readyProcess, readyProcessUserASR, readyProcessUserRSYNC}), 0}},
        {"12 no system on either side", [](AnalyzeFacts&) {},
         {true, kSourceNotBootable, 13, Image::warn, kNotBootable, idle() | bits({readyProcess}),
          bits({DC_NOSYS_RSYNC})}},
        {"13 unknown newer system",
         [](AnalyzeFacts& f) {
             // 101406 lies below 101500, so the running system counts as older than 10.15, and a
             // source system of 101500 is newer than it. The result is an error without
             // readyProcess, so no clone can start.
             f.setRunningSystem(101406);
             f.FL_system = true;
             f.FL.systemVersion = 101500;
         },
         {true, "Clone will not be bootable (Source is not known system)", 14, Image::error, kNotBootable, idle(), 0}},
        {"14 group system to a non-APFS destination",
         [](AnalyzeFacts& f) {
             // The HFS flags of usablePair stay set, which is what makes the destination a
             // non-APFS one. The run is still allowed, but with the method for the data volume,
             // and the status is a warning.
             f.FL_system = true;
             f.FL.systemVersion = 150000;
             f.sourceDoubleVolumeSystem = true;
         },
         {true, "Clone will not be bootable (APFS format is required on destination)", 16, Image::warn,
          "cloning_messages_html_not_bootable_apfs_required", idle() | bits({readyProcess}),
          bits({DC_SYS2_DATA_RSYNC})}},
        {"15 system only on the destination", [](AnalyzeFacts& f) { f.SL_system = true; },
         {true, kSourceNotBootable, 17, Image::warn, kNotBootable, idle() | bits({readyProcess}),
          bits({DC_NOSYS_RSYNC})}},
        {"16 single system volume to Mac OS Extended", [](AnalyzeFacts& f) { f.FL_system = true; },
         {true, "Clone may be bootable", 19, Image::ok, kApfsBootable, idle() | bits({readyProcess}),
          bits({DC_SYS_RSYNC})}},
        {"16 on Apple silicon", [](AnalyzeFacts& f) { f.FL_system = true; f.procARM = true; },
         {true, "Clone will not be bootable", 18, Image::ok, kApfsBootable, idle() | bits({readyProcess}),
          bits({DC_SYS_RSYNC})}},
        {"17 group destination for a single volume",
         [](AnalyzeFacts& f) {
             // A volume group on the destination with a source that is not one. The outcome has no
             // anchor at all, hence nullptr, and no readyProcess.
             f.FL_system = true;
             f.SL_HFS = false;
             f.SL_APFS = f.SL_doubleVol = true;
         },
         {true, "Source and destination are incompatible", 20, Image::error, nullptr, idle(), 0}},
        {"18 Mac OS Extended system to APFS",
         [](AnalyzeFacts& f) {
             // The source keeps FL_HFS from the base, so this is a change of format. It gives a
             // warning but still permits the run with DC_SYS_RSYNC, in contrast to the next case,
             // where both sides are APFS.
             f.FL_system = true;
             f.SL_HFS = false;
             f.SL_APFS = true;
         },
         {true, "Clone will not be bootable (unable to create bootable volume on the destination)", 21,
          Image::warn, "cloning_messages_html_destination_preparing_problem", idle() | bits({readyProcess}),
          bits({DC_SYS_RSYNC})}},
        {"19 APFS system to APFS",
         [](AnalyzeFacts& f) {
             // With APFS on both sides the code becomes 23 and the method DC_SYS_APFSPREP_RSYNC,
             // where a Mac OS Extended pair gets 19 and DC_SYS_RSYNC.
             f.FL_system = true;
             f.FL_HFS = f.SL_HFS = false;
             f.FL_APFS = f.SL_APFS = true;
         },
         {true, "Clone may be bootable", 23, Image::ok, kApfsBootable, idle() | bits({readyProcess}),
          bits({DC_SYS_APFSPREP_RSYNC})}},
        {"19 on Apple silicon",
         [](AnalyzeFacts& f) {
             // procARM changes just the text and the code, from 23 to 22. The image stays ok and
             // the method stays the same, so the run is offered as before.
             f.FL_system = f.procARM = true;
             f.FL_HFS = f.SL_HFS = false;
             f.FL_APFS = f.SL_APFS = true;
         },
         {true, "Clone will not be bootable", 22, Image::ok, kApfsBootable, idle() | bits({readyProcess}),
          bits({DC_SYS_APFSPREP_RSYNC})}},
    };
    runCases(cases, usablePair);
}

// The same lost destination has two outcomes. With TC_SYS2_FULL_ASR on a running card the result
// is a request to wait, code 2; without that flag it is the access error, code 3.
TEST(SynchronAnalysisTables, AFullAsrCloneThatLosesItsDestinationWaits)
{
    AnalyzeFacts f = usablePair();
    f.destActive = false;
    // Because a run is in progress, readyParamChange is missing from the expected ready sector,
    // and readyLoadContent from runDecide is all that is left.
    f.inProcess = true;
    IProcessCard w;
    w.set(stateRunning);
    w.set(TC_SYS2_FULL_ASR);
    w.set(phaseWorking);
    AnalyzeResult r;
    runDecide(f, w, r);
    expectOutcome(w, r,
                  {true, "Destination volume is unavailable. Wait until cloning is complete.", 2, Image::warn,
                   kNoAccess, bits({readyLoadContent}), 0});
    // A run keeps its phase.
    EXPECT_TRUE(w.isFlag(phaseWorking));

    // Not the asr clone: the plain access row.
    IProcessCard other;
    // The facts are the same f as above; only the card lacks the method flag. A different code
    // therefore proves that the wait row reads the card and not the facts alone.
    other.set(stateRunning);
    AnalyzeResult r2;
    runDecide(f, other, r2);
    EXPECT_EQ(r2.code, 3);
}

// Calls the shared checks directly. Going through RZC_decide would run the processor step as well
// and hide where the choices come from.
TEST(SynchronAnalysisTables, TheSharedChecksLeaveAGroupSourceOpenAndTheClosingOffersTheForcedMethods)
{
    AnalyzeFacts f = groupSource();
    IProcessCard w;
    // Added by hand, since runDecide is not used here and the expected sector includes idle().
    w.add(readyLoadContent);
    AnalyzeResult r;
    // False means that no shared row has settled the matter and the processor step has to decide.
    // The result must still be without a status at that point, though the card has already
    // received the forced methods.
    EXPECT_FALSE(ISynchron::RZC_analyzeCLONE_COMMON_FLSLAutoMountSystem(f, w, r));
    EXPECT_FALSE(r.hasStatus);
    // A group source onto an active APFS destination without a system: both forced methods.
    EXPECT_EQ(w.sector(ProcessCardSector::ready), idle() | bits({readyProcessUserRSYNC, readyProcessUserASR}));

    // Destination to be mounted: the mount and the asr choice, and the rsync choice for an inactive one.
    f.destActive = false;
    // Together with the inactive destination this is the mountable case, so the access row ends
    // the checks with code 3 and true. The choices are on the card all the same, so ending early
    // must not skip the closing part.
    f.destFullPath = false;
    f.SL.access = laMayBePrepared;
    IProcessCard w2;
    AnalyzeResult r2;
    EXPECT_TRUE(ISynchron::RZC_analyzeCLONE_COMMON_FLSLAutoMountSystem(f, w2, r2));
    EXPECT_EQ(r2.code, 3);
    // w2 never got readyLoadContent, so the flags are checked one by one instead of as a whole
    // sector.
    EXPECT_TRUE(w2.isFlag(readyMountVolumes));
    EXPECT_TRUE(w2.isFlag(readyProcessUserASR));
    EXPECT_TRUE(w2.isFlag(readyProcessUserRSYNC));

    // During a run nothing is mounted and the parameters stay.
    f = usablePair();
    // An access value of laMayBePrepared would normally ask for a mount. The run in progress has
    // to suppress that, so the return value is of no interest here and just the two flags are
    // checked.
    f.FL.access = laMayBePrepared;
    f.inProcess = true;
    IProcessCard w3;
    AnalyzeResult r3;
    ISynchron::RZC_analyzeCLONE_COMMON_FLSLAutoMountSystem(f, w3, r3);
    EXPECT_FALSE(w3.isFlag(readyMountVolumes));
    EXPECT_FALSE(w3.isFlag(readyParamChange));
}

// Besides the results, this table pins which forced methods remain. A destination that is not APFS
// loses the asr choice, as the disk image row shows.
TEST(SynchronAnalysisTables, IntelRunningTenFifteenOrOlder)
{
    const auto base = [] {
        AnalyzeFacts f = groupSource();
        // Replaces the 140000 from usablePair. 101507 lies between 101500 and 101599, which makes
        // SV_Catalina the fact that holds.
        f.setRunningSystem(101507);
        f.FL_Catalina = true;
        return f;
    };
    // The part of the analytic sector that a group clone carries besides its method; the row adds
    // DC_SYS2_FULL_ASR to it.
    const qint64 group = bits({analyticDoubleVolumeBootableClone, analyticUnmountNotReasonForTermination});
    // An APFS destination without a system: the rsync choice, and the asr choice from the closing.
    const qint64 choices = idle() | bits({readyProcessUserRSYNC, readyProcessUserASR});
    const std::vector<Case> cases = {
        {"1 Big Sur source", [](AnalyzeFacts& f) { f.FL_Catalina = false; f.FL_BigSur = true; },
         {true, "Source must be active bootable disk", 42, Image::error, kSelect, choices,
          bits({analyticNoSupportClone})}},
        {"2 group to a bootable destination", [](AnalyzeFacts& f) { f.doubleVolumeClone = true; },
         {true, "Clone may be bootable", 44, Image::ok, kApfsBootable, choices | bits({readyProcess}),
          group | bits({DC_SYS2_FULL_ASR})}},
        {"3 bootable APFS destination", [](AnalyzeFacts&) {},
         {true, "Clone may be bootable", 45, Image::ok, "cloning_messages_html_clone_is_bootable",
          choices | bits({readyProcess}), bits({analyticBootableClone, DC_SYS_APFSPREP_RSYNC})}},
        {"3 bootable disk image", [](AnalyzeFacts& f) { f.SL_APFS = false; f.SL_BDI = true; },
         {true, "Clone may be bootable", 45, Image::ok, "cloning_messages_html_clone_is_bootable",
          idle() | bits({readyProcessUserRSYNC, readyProcess}), bits({analyticBootableClone, DC_SYS_RSYNC})}},
        {"4 destination not bootable", [](AnalyzeFacts& f) { f.SL_bootable = false; },
         {true, "Clone will not be bootable (Destination is not bootable)", 43, Image::warn,
          "cloning_messages_html_destination_not_bootable", choices | bits({readyProcess}), 0}},
        {"4 a system destination of another kind gets no rsync choice",
         [](AnalyzeFacts& f) {
             // The result is code 43 as in the row above, but a system on the destination that is
             // not of the source's generation removes readyProcessUserRSYNC. The asr choice stays.
             f.SL_bootable = false;
             f.SL_system = true;
         },
         {true, "Clone will not be bootable (Destination is not bootable)", 43, Image::warn,
          "cloning_messages_html_destination_not_bootable", idle() | bits({readyProcessUserASR, readyProcess}), 0}},
    };
    runCases(cases, base);
}

// The outcome depends on three things here: the generation of the source, whether it is a
// snapshot, and what is on the destination. For the same group destination, code 31 becomes 32 or
// 33 once the source is a snapshot.
TEST(SynchronAnalysisTables, IntelRunningBigSur)
{
    const auto base = [] {
        AnalyzeFacts f = groupSource();
        // 110600 falls in the range from 101600 to 119999, so SV_BigSur holds.
        f.setRunningSystem(110600);
        f.FL_BigSur = true;
        return f;
    };
    // Expected alone where the destination holds a system of another generation, as with the 10.15
    // group: the rsync choice is then missing.
    const qint64 asr = bits({readyProcessUserASR});
    const qint64 both = bits({readyProcessUserRSYNC, readyProcessUserASR});
    // Every flag of a whole clone that can be made with asr only. The snapshot to an empty volume,
    // row 4, expects just DC_SYS2_FULL_ASR out of this set, so it writes its own value.
    const qint64 fullAsr = bits({analyticDoubleVolumeBootableClone, analyticSURClone,
                                 analyticUnmountNotReasonForTermination, analyticASROnlyClone, DC_SYS2_FULL_ASR});
    // Goes with two different messages: "Cloning Data Volume only" in codes 25 and 31, but "Clone
    // may be bootable" in code 33, where source and destination already have the same version.
    const qint64 dataOnly = bits({analyticRSYNCOnlyClone, DC_SYS2_DATA_RSYNC});
    // Clearing SL_APFS is what removes the asr choice from the expected ready sector in rows 1 and
    // 5; the rsync choice remains because the destination has no system.
    const auto hfsDest = [](AnalyzeFacts& f) {
        f.SL_APFS = false;
        f.SL_HFS = true;
    };
    const std::vector<Case> cases = {
        {"1 newer source to Mac OS Extended",
         [&](AnalyzeFacts& f) { f.FL_BigSur = false; f.FL_MontereyPlus = true; hfsDest(f); },
         {true, "APFS volume is required for destination", 24, Image::error, kSelect,
          idle() | bits({readyProcessUserRSYNC}), bits({analyticNoSupportClone})}},
        {"2 newer source", [](AnalyzeFacts& f) { f.FL_BigSur = false; f.FL_MontereyPlus = true; },
         {true, "Cloning Data Volume only", 25, Image::warn, kDataOnly, idle() | both | bits({readyProcess}),
          dataOnly}},
        {"3 older source: no result", [](AnalyzeFacts& f) { f.FL_BigSur = false; f.FL_Catalina = true; },
         {false, nullptr, 0, Image::none, nullptr, idle() | both, 0}},
        {"4 snapshot to an empty APFS volume", [](AnalyzeFacts& f) { f.FL_snapshot = true; },
         {true, "Clone may be bootable", 26, Image::ok, kApfsBootable, idle() | both | bits({readyProcess}),
          bits({DC_SYS2_FULL_ASR})}},
        {"5 Mac OS Extended destination", hfsDest,
         {true, "APFS volume is required for destination", 27, Image::error, kSelect,
          idle() | bits({readyProcessUserRSYNC}), bits({analyticNoSupportClone})}},
        {"6 not from the snapshot to a 10.15 group",
         [](AnalyzeFacts& f) { f.SL_Catalina = f.SL_doubleVol = f.SL_system = true; },
         {true, "Source must be active bootable disk", 28, Image::error, kSelect, idle() | asr,
          bits({analyticNoSupportClone})}},
        {"7 not from the snapshot to a single volume", [](AnalyzeFacts&) {},
         {true, "Source must be active bootable disk", 29, Image::error, kSelect, idle() | both,
          bits({analyticNoSupportClone})}},
        {"8 not from the snapshot to a Big Sur group",
         [](AnalyzeFacts& f) { f.SL_BigSur = f.SL_doubleVol = f.SL_system = true; },
         {true, "Cloning Data Volume only", 31, Image::warn, kDataOnly, idle() | both | bits({readyProcess}),
          dataOnly}},
        {"9 snapshot to a Big Sur group of another version",
         [](AnalyzeFacts& f) {
             // The full versions are equal by default, so a row for different versions has to say
             // so. Different versions need the whole group cloned, code 32 with the asr set; equal
             // ones need just the data volume, code 33.
             f.FL_snapshot = f.SL_BigSur = f.SL_doubleVol = f.SL_system = true;
             f.fullVersionsEqual = false;
         },
         {true, "Clone may be bootable", 32, Image::ok, kApfsBootable, idle() | both | bits({readyProcess}), fullAsr}},
        {"9 snapshot to a Big Sur group of the same version",
         [](AnalyzeFacts& f) { f.FL_snapshot = f.SL_BigSur = f.SL_doubleVol = f.SL_system = true; },
         {true, "Clone may be bootable", 33, Image::ok, kApfsBootable, idle() | both | bits({readyProcess}), dataOnly}},
        {"10 snapshot to a disk image: no result",
         [](AnalyzeFacts& f) {
             // No rule matches, so the result stays without a status. The ready sector is still
             // what the shared checks left: the rsync choice, and no readyProcess or method.
             f.FL_snapshot = f.SL_BDI = true;
             f.SL_APFS = false;
         },
         {false, nullptr, 0, Image::none, nullptr, idle() | bits({readyProcessUserRSYNC}), 0}},
    };
    runCases(cases, base);
}

// Here the snapshot flag is never set, yet several rows give a bootable clone. What counts is the
// pair of generations and, for some pairs, whether the full versions are equal.
TEST(SynchronAnalysisTables, IntelRunningTwelveOrLater)
{
    const auto base = [] {
        AnalyzeFacts f = groupSource();
        // Repeats the number that usablePair already sets, so the table stays on this branch even
        // if that default changes.
        f.setRunningSystem(140000);
        return f;
    };
    const qint64 both = bits({readyProcessUserRSYNC, readyProcessUserASR});
    // Full set for codes 36 and 38. Rows 5 and 7 expect a part of it: both lack analyticSURClone,
    // and row 7 also lacks analyticASROnlyClone, so they list their flags in full.
    const qint64 fullAsr = bits({analyticDoubleVolumeBootableClone, analyticSURClone,
                                 analyticUnmountNotReasonForTermination, analyticASROnlyClone, DC_SYS2_FULL_ASR});
    const qint64 dataOnly = bits({analyticRSYNCOnlyClone, DC_SYS2_DATA_RSYNC});
    // Marks the destination as a volume group with a system on it. The generation is left open, so
    // a row must set the matching flag itself; if it equals that of the source, the rsync choice
    // stays available.
    const auto group = [](AnalyzeFacts& f) { f.SL_doubleVol = f.SL_system = true; };
    const std::vector<Case> cases = {
        {"1 Big Sur source to Mac OS Extended",
         [](AnalyzeFacts& f) {
             // A Big Sur source refuses a destination that is not APFS. The error comes with
             // analyticNoSupportClone and no readyProcess, although the forced rsync choice
             // remains on the card.
             f.FL_BigSur = true;
             f.SL_APFS = false;
             f.SL_HFS = true;
         },
         {true, "APFS volume is required for destination", 34, Image::error, kSelect,
          idle() | bits({readyProcessUserRSYNC}), bits({analyticNoSupportClone})}},
        {"2 Big Sur to Big Sur", [&](AnalyzeFacts& f) { f.FL_BigSur = f.SL_BigSur = true; group(f); },
         {true, "Cloning Data Volume only", 35, Image::warn, kDataOnly, idle() | both | bits({readyProcess}), dataOnly}},
        {"3 Big Sur to an empty volume, other version",
         [](AnalyzeFacts& f) {
             // An empty APFS destination with a different full version leads to code 36 and the
             // asr set. The next case differs just by equal versions and gets code 37 with the
             // data method.
             f.FL_BigSur = true;
             f.fullVersionsEqual = false;
         },
         {true, "Clone may be bootable", 36, Image::ok, kApfsBootable, idle() | both | bits({readyProcess}), fullAsr}},
        {"3 Big Sur to an empty volume, same version", [](AnalyzeFacts& f) { f.FL_BigSur = true; },
         {true, "Clone may be bootable", 37, Image::ok, kApfsBootable, idle() | both | bits({readyProcess}), dataOnly}},
        {"4 twelve to twelve, other version",
         [&](AnalyzeFacts& f) {
             // The same split by version as for Big Sur above: different versions give 38 and the
             // asr set, equal ones 39 and the data method.
             f.FL_MontereyPlus = f.SL_MontereyPlus = true;
             group(f);
             f.fullVersionsEqual = false;
         },
         {true, "Clone may be bootable", 38, Image::ok, kApfsBootable, idle() | both | bits({readyProcess}), fullAsr}},
        {"4 twelve to twelve, same version", [&](AnalyzeFacts& f) { f.FL_MontereyPlus = f.SL_MontereyPlus = true; group(f); },
         {true, "Clone may be bootable", 39, Image::ok, kApfsBootable, idle() | both | bits({readyProcess}), dataOnly}},
        {"5 twelve to a Big Sur group", [&](AnalyzeFacts& f) { f.FL_MontereyPlus = f.SL_BigSur = true; group(f); },
         {true, "Clone may be bootable", 40, Image::ok, kApfsBootable,
          idle() | bits({readyProcessUserASR, readyProcess}),
          bits({analyticDoubleVolumeBootableClone, analyticUnmountNotReasonForTermination, analyticASROnlyClone,
                DC_SYS2_FULL_ASR})}},
        {"6 10.15 to 10.15", [&](AnalyzeFacts& f) { f.FL_Catalina = f.SL_Catalina = true; group(f); },
         {true, "Clone may be bootable", 39, Image::ok, kApfsBootable, idle() | both | bits({readyProcess}), dataOnly}},
        {"7 10.15 to an APFS volume", [](AnalyzeFacts& f) { f.FL_Catalina = true; },
         {true, "Clone may be bootable", 41, Image::ok, kApfsBootable, idle() | both | bits({readyProcess}),
          bits({analyticDoubleVolumeBootableClone, analyticUnmountNotReasonForTermination, DC_SYS2_FULL_ASR})}},
        {"8 a group of no known generation: no result", [](AnalyzeFacts&) {},
         {false, nullptr, 0, Image::none, nullptr, idle() | both, 0}},
    };
    runCases(cases, base);
}

// On this processor the snapshot flag decides whether asr remains a choice, and the text never
// promises a bootable clone. Codes 50, 54 and 81 say that it will not be bootable, yet they permit
// the run.
TEST(SynchronAnalysisTables, AppleSiliconOnEveryRunningSystem)
{
    const auto base = [] {
        AnalyzeFacts f = groupSource();
        // The rest of the base is groupSource unchanged, so the running system here is 140000.
        f.procARM = true;
        return f;
    };
    // Not from a snapshot, the asr choice that the closing offered is taken back.
    const qint64 rsync = bits({readyProcessUserRSYNC});
    // Expected in the snapshot rows 5, 6 and 7, where the asr choice is kept.
    const qint64 both = bits({readyProcessUserRSYNC, readyProcessUserASR});
    const qint64 fullAsr = bits({analyticDoubleVolumeBootableClone, analyticSURClone,
                                 analyticUnmountNotReasonForTermination, analyticASROnlyClone, DC_SYS2_FULL_ASR});
    const qint64 dataOnly = bits({analyticRSYNCOnlyClone, DC_SYS2_DATA_RSYNC});
    // A Big Sur group with a system as the destination. Whether the source has the same generation
    // is up to the row, and that decides between codes 49 and 53.
    const auto bigSurGroup = [](AnalyzeFacts& f) { f.SL_BigSur = f.SL_doubleVol = f.SL_system = true; };
    const std::vector<Case> cases = {
        {"1 disk image destination",
         [](AnalyzeFacts& f) {
             // Permits the run with readyProcess but leaves the analytic sector at 0, so no method
             // is named for this destination.
             f.SL_APFS = false;
             f.SL_BDI = true;
         },
         {true, "Clone will not be bootable", 81, Image::ok, kApfsBootable, idle() | rsync | bits({readyProcess}), 0}},
        {"2 Mac OS Extended destination",
         [](AnalyzeFacts& f) {
             // Unlike the disk image above, Mac OS Extended is refused: an error,
             // analyticNoSupportClone and no readyProcess.
             f.SL_APFS = false;
             f.SL_HFS = true;
         },
         {true, "APFS volume is required for destination", 46, Image::error, kSelect, idle() | rsync,
          bits({analyticNoSupportClone})}},
        {"3 neither a group destination nor a snapshot", [](AnalyzeFacts&) {},
         {true, "Cloning Data Volume only", 48, Image::warn, kDataOnly, idle() | rsync | bits({readyProcess}), dataOnly}},
        {"4 same generation, not from the snapshot", [&](AnalyzeFacts& f) { f.FL_BigSur = true; bigSurGroup(f); },
         {true, "Cloning Data Volume only", 49, Image::warn, kDataOnly, idle() | rsync | bits({readyProcess}),
          dataOnly}},
        {"5 snapshot, same generation, other version",
         [&](AnalyzeFacts& f) {
             // A snapshot source with the destination's generation but another full version: code
             // 50 and the whole clone by asr.
             f.FL_BigSur = f.FL_snapshot = true;
             bigSurGroup(f);
             f.fullVersionsEqual = false;
         },
         {true, "Clone will not be bootable", 50, Image::ok, kApfsBootable, idle() | both | bits({readyProcess}),
          fullAsr}},
        {"6 snapshot, same generation, same version",
         [&](AnalyzeFacts& f) {
             // With equal versions the data volume is enough, code 51. Text and method match code
             // 49, where the source is not a snapshot, but the image is ok instead of warn and the
             // asr choice is kept.
             f.FL_BigSur = f.FL_snapshot = true;
             bigSurGroup(f);
         },
         {true, "Cloning Data Volume only", 51, Image::ok, kDataOnly, idle() | both | bits({readyProcess}), dataOnly}},
        {"7 snapshot to an empty APFS volume", [](AnalyzeFacts& f) { f.FL_MontereyPlus = f.FL_snapshot = true; },
         {true, "Clone will not be bootable", 54, Image::ok, kApfsBootable, idle() | both | bits({readyProcess}),
          fullAsr}},
        {"8 source of a generation the destination lacks",
         [&](AnalyzeFacts& f) {
             // Both forced methods are missing here: rsync because the system on the destination
             // has another generation, asr because the source is not a snapshot. The data clone
             // itself may still run.
             f.FL_MontereyPlus = true;
             bigSurGroup(f);
         },
         {true, "Cloning Data Volume only", 53, Image::warn, kDataOnly, idle() | bits({readyProcess}), dataOnly}},
        {"9 otherwise: no result",
         [&](AnalyzeFacts& f) {
             // With FL_system left true, these facts would be those of row 4 and give code 49.
             // Clearing it leaves no rule that matches, so there is no status and no method.
             f.FL_system = false;
             f.FL_BigSur = true;
             bigSurGroup(f);
         },
         {false, nullptr, 0, Image::none, nullptr, idle() | rsync, 0}},
    };
    runCases(cases, base);
}

// A synchronisation reports no status, so each row is about flags only. The side that is written
// to must be writable: the second for the default direction, the first for direction 1. With
// direction 2 the table tests both sides as still to be mounted.
TEST(SynchronAnalysisTables, SynchronisationReadiness)
{
    const auto base = [] {
        AnalyzeFacts f;
        f.cloneProject = false;
        // Read-only is enough for the side that is just read. The same value blocks the run once
        // direction is 1, which is why the row "second to first" raises it to laReadWrite.
        f.FL.access = laReadOnly;
        f.SL.access = laReadWrite;
        return f;
    };
    // The full set for a project that can start. Sides still to be mounted keep readyProcess and
    // readyAnalyze but lose readyLoadContent, while equal paths do the reverse.
    const qint64 ready = bits({readyLoadContent, readyProcess, readyAnalyze, readyParamChange});
    // The two flags of a run are separate: inProcess alone offers readyStopProcess, and
    // inStateAnalyze added to it offers readyStopAnalyze instead. Equal paths during a run offer
    // neither.
    const std::vector<Case> cases = {
        {"first to second", [](AnalyzeFacts&) {}, {false, nullptr, 0, Image::none, nullptr, ready, bits({DC_NOSYS_RSYNC})}},
        {"read-only second", [](AnalyzeFacts& f) { f.SL.access = laReadOnly; },
         {false, nullptr, 0, Image::none, nullptr, bits({readyParamChange}), 0}},
        {"second to first needs a writable first", [](AnalyzeFacts& f) { f.direction = 1; },
         {false, nullptr, 0, Image::none, nullptr, bits({readyLoadContent, readyParamChange}), 0}},
        {"second to first", [](AnalyzeFacts& f) { f.direction = 1; f.FL.access = laReadWrite; },
         {false, nullptr, 0, Image::none, nullptr, ready, bits({DC_NOSYS_RSYNC})}},
        {"both ways to be mounted", [](AnalyzeFacts& f) { f.direction = 2; f.FL.access = f.SL.access = laMayBePrepared; },
         {false, nullptr, 0, Image::none, nullptr, bits({readyProcess, readyAnalyze, readyParamChange}),
          bits({DC_NOSYS_RSYNC})}},
        {"same path", [](AnalyzeFacts& f) { f.pathsEqual = true; },
         {false, nullptr, 0, Image::none, nullptr, bits({readyLoadContent, readyParamChange}), 0}},
        {"running", [](AnalyzeFacts& f) { f.inProcess = true; },
         {false, nullptr, 0, Image::none, nullptr, bits({readyLoadContent, readyStopProcess}), 0}},
        {"analysing", [](AnalyzeFacts& f) { f.inProcess = f.inStateAnalyze = true; },
         {false, nullptr, 0, Image::none, nullptr, bits({readyLoadContent, readyStopAnalyze}), 0}},
        {"same path while running", [](AnalyzeFacts& f) { f.inProcess = f.pathsEqual = true; },
         {false, nullptr, 0, Image::none, nullptr, bits({readyLoadContent}), 0}},
        {"system without data", [](AnalyzeFacts& f) { f.SL.access = laSystemWithoutData; },
         {false, nullptr, 0, Image::none, nullptr, bits({readyParamChange}), 0}},
        {"image to attach", [](AnalyzeFacts& f) { f.destBDIInactive = true; },
         {false, nullptr, 0, Image::none, nullptr, ready | bits({readyMountDiskImages}), bits({DC_NOSYS_RSYNC})}},
    };
    runCases(cases, base);
}

// Checks the step from the result to the values stored on the card. Missing parts are filled with
// defaults, and the last argument, the space test, may replace text, anchor and icon.
TEST(SynchronAnalysisTables, TheCardKeepsTheResultWithItsDefaults)
{
    // QIcon has no equality operator, so the cache keys are compared. They match when both icons
    // are copies of the same one.
    const auto icon = [](const IProcessCard& card) {
        return card.aiObjectForKey(QString::fromLatin1(ccnstAnalyzeIcon)).value<QIcon>().cacheKey();
    };
    const auto text = [](const IProcessCard& card, const char* key) {
        return card.aiObjectForKey(QString::fromLatin1(key)).toString();
    };
    {
        IProcessCard card;
        // A result that was never set is stored as an error of its own with code 71, so the card
        // does not stay without a status.
        ISynchron::storeCloneAnalyzeResult(card, AnalyzeResult(), false);
        EXPECT_EQ(text(card, ccnstAnalyzeString), "Status is undefined");
        EXPECT_EQ(card.aiObjectForKey(QString::fromLatin1(ccnstAnalyzeCode)).toLongLong(), 71);
        EXPECT_EQ(text(card, ccnstAnalyzeHelpAnchor), "cloning_messages_html_select_disks");
        EXPECT_EQ(icon(card), ICommon::cloneParamStatusIcon_error().cacheKey());
    }
    {
        // An empty anchor stays empty; without readyProcess the space test changes nothing.
        IProcessCard card;
        AnalyzeResult r;
        r.set("No information about the source", 11, Image::warn, "");
        ISynchron::storeCloneAnalyzeResult(card, r, true);
        EXPECT_EQ(text(card, ccnstAnalyzeString), "No information about the source");
        EXPECT_EQ(text(card, ccnstAnalyzeHelpAnchor), "");
        EXPECT_EQ(icon(card), ICommon::cloneParamStatusIcon_warn().cacheKey());
    }
    {
        // Too little space: the status warns, the code and the flags stay.
        IProcessCard card;
        // The space test acts only on a card that may run; the block above passes true as well,
        // but without this flag, and nothing changes.
        card.add(readyProcess);
        card.add(DC_NOSYS_RSYNC);
        AnalyzeResult r;
        // Starts with the image ok and another anchor, so the warning icon and the low space
        // anchor found below can come only from the space test.
        r.set(kSourceNotBootable, 13, Image::ok, kNotBootable);
        ISynchron::storeCloneAnalyzeResult(card, r, true);
        EXPECT_EQ(text(card, ccnstAnalyzeString), "Destination has insufficient space");
        EXPECT_EQ(card.aiObjectForKey(QString::fromLatin1(ccnstAnalyzeCode)).toLongLong(), 13);
        EXPECT_EQ(text(card, ccnstAnalyzeHelpAnchor), "cloning_messages_html_destination_low_space");
        EXPECT_EQ(icon(card), ICommon::cloneParamStatusIcon_warn().cacheKey());
        EXPECT_TRUE(card.isFlag(readyProcess));
        EXPECT_TRUE(card.isFlag(DC_NOSYS_RSYNC));
    }
    {
        // An undecided result with no anchor of its own gets the default one but keeps its image.
        IProcessCard card;
        AnalyzeResult r;
        // Leaves hasAnchor false, so the default anchor is filled in. An anchor set to "" counts
        // as set and is kept empty, as the second block checks.
        r.setWithoutAnchor("Source and destination are incompatible", 20, Image::error);
        ISynchron::storeCloneAnalyzeResult(card, r, false);
        EXPECT_EQ(text(card, ccnstAnalyzeHelpAnchor), "cloning_messages_html_select_disks");
        EXPECT_EQ(card.aiObjectForKey(QString::fromLatin1(ccnstAnalyzeCode)).toLongLong(), 20);
    }
}

// Tests the numbers on both sides of each limit: below 101500, 101500 to 101599, 101600 to 119999,
// and from 120000 on. So 101600 already counts as Big Sur.
TEST(SynchronAnalysisTables, TheRunningSystemFactsAreExclusive)
{
    const struct {
        qint64 code;
        bool lower, catalina, bigSur, monterey;
    } cases[] = {
        {101499, true, false, false, false}, {101500, false, true, false, false}, {101599, false, true, false, false},
        {101600, false, false, true, false}, {119999, false, false, true, false}, {120000, false, false, false, true},
    };
    for (const auto& c : cases) {
        // All four facts are compared for each number, which proves that one holds and the other
        // three do not.
        AnalyzeFacts f;
        f.setRunningSystem(c.code);
        EXPECT_EQ(f.SV_LowerCatalina, c.lower) << c.code;
        EXPECT_EQ(f.SV_Catalina, c.catalina) << c.code;
        EXPECT_EQ(f.SV_BigSur, c.bigSur) << c.code;
        EXPECT_EQ(f.SV_MontereyPlus, c.monterey) << c.code;
    }
}

// ---------------------------------------------------------------------------------------------
// Projects

using synchrontest::SynchronFixture;

// Adds nothing to the fixture; the name of its own groups the project tests in a separate suite.
class SynchronAnalysisTest : public SynchronFixture {};

// The second location is never set, so the first shared check ends the analysis with code 1 before
// access to the source folder matters.
TEST_F(SynchronAnalysisTest, ACloneWithoutDestinationAsksForBoth)
{
    ISynchron project;
    project.setSynchronType(kSyncTypeClone);
    project.setFirstLocation(synchrontest::folderLocation(home() + QStringLiteral("/src")));
    // True says that the analysis was carried out, not that the project can run: readyProcess is
    // missing all the same. Compare the test with the closing application, where the answer is
    // false.
    EXPECT_TRUE(project.analyzeGeneralCondition());
    const IProcessCard& card = *project.card();
    EXPECT_EQ(card.aiObjectForKey(QString::fromLatin1(ccnstAnalyzeString)).toString(), "Select source and destination");
    EXPECT_EQ(card.aiObjectForKey(QString::fromLatin1(ccnstAnalyzeCode)).toLongLong(), 1);
    EXPECT_FALSE(card.isFlag(readyProcess));
    EXPECT_TRUE(project.isUseAdminPrivilegesForPass(-1));
}

TEST_F(SynchronAnalysisTest, DuringARunOnlyStopAndContentAreOffered)
{
    ISynchron project;
    project.setSynchronType(kSyncTypeClone);
    // The state on the card is enough for the analysis to treat the project as running; no process
    // is started. The missing locations raise no question here, and the first access is stored as
    // 0.
    project.card()->set(stateRunning);
    EXPECT_TRUE(project.analyzeGeneralCondition());
    EXPECT_EQ(project.card()->sector(ProcessCardSector::ready), bits({readyStopProcess, readyLoadContent}));
    EXPECT_EQ(project.card()->firstAccess(), 0);
}

TEST_F(SynchronAnalysisTest, NothingIsAnalysedWhileTheApplicationCloses)
{
    ISynchron project;
    project.setSynchronType(kSyncTypeClone);
    // Both sectors get a flag first, so the zeros below show that the refused analysis clears old
    // permissions and the old method instead of leaving them on the card.
    project.card()->add(readyProcess);
    project.card()->add(DC_NOSYS_RSYNC);
    g_appClosing = true;
    const bool answer = project.analyzeGeneralCondition();
    // The flag is global, so it is reset right after the call and before any check. If it stayed
    // set, later tests in the same process would get no analysis.
    g_appClosing = false;
    EXPECT_FALSE(answer);
    EXPECT_EQ(project.card()->sector(ProcessCardSector::ready), 0);
    EXPECT_EQ(project.card()->sector(ProcessCardSector::analytic), 0);
}

// ---------------------------------------------------------------------------------------------
// Real volumes

namespace {

// The analysis of a clone between two real loop-mounted volumes, read through the real volume table.
struct LiveClone {
    // Takes ownership of the volume source. Declared before the project, so it is also destroyed
    // after it.
    IVolumeBase base{std::make_unique<LinuxVolumeSource>()};
    ISynchron project;

    // Returns false for a failed volume table or path as well as for a refused analysis, so
    // callers have to assert it before they look at the code.
    bool analyse(const QString& sourceFolder, const QString& destMount)
    {
        if (!base.fill())
            return false;
        // Has to be in place before the two locations are set up, so that their paths are looked
        // up in the table just filled. The setting is shared by the whole process, hence the reset
        // in the destructor.
        ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(base));
        project.setSynchronType(kSyncTypeClone);
        ILocationPtr first = ILocation::create();
        ILocationPtr second = ILocation::create();
        if (!first->setupWithPath(sourceFolder) || !second->setupWithPath(destMount))
            return false;
        project.setFirstLocation(first);
        project.setSecondLocation(second);
        return project.analyzeGeneralCondition();
    }
    qint64 code() const { return project.card()->aiObjectForKey(QString::fromLatin1(ccnstAnalyzeCode)).toLongLong(); }
    // A destructor's body runs before the members are destroyed, so the shared source is withdrawn
    // while base still exists. This also covers the early returns of analyse.
    ~LiveClone() { ILocationVolumeSource::setShared(nullptr); }
};

} // namespace

// Confirms on real mounts two results that the first table reaches with made-up facts: code 13 for
// two native volumes and code 8 for a vfat destination.
TEST(SynchronAnalysisLive, AnExt4PairEndsAtTheRsyncRowAndAVfatTargetIsRefused)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "loop mounts need root";
    testsupport::ScopedLoopImage source(QStringLiteral("Clone Source"), QStringLiteral("Clone Source"));
    testsupport::ScopedLoopImage target(QStringLiteral("Clone Target"), QStringLiteral("Clone Target"));
    testsupport::ScopedLoopImage::Options fat;
    fat.image.fileSystem = testsupport::ImageFileSystem::Vfat;
    fat.image.label = QStringLiteral("FATDISK");
    fat.mountName = QStringLiteral("Fat Target");
    // Whether this one is mounted is asked only further down, so a machine without FAT support
    // still runs the ext4 part.
    testsupport::ScopedLoopImage fatTarget(fat);
    ASSERT_TRUE(source.isMounted()) << source.error().toStdString();
    ASSERT_TRUE(target.isMounted()) << target.error().toStdString();
    // Also shows that the mounted source can be written to, which the expected laReadWrite access
    // depends on.
    ASSERT_TRUE(QDir().mkpath(source.mountPoint() + QStringLiteral("/data")));

    {
        // Lives in its own block, so its destructor resets the shared source before the next
        // LiveClone installs another. With overlapping lifetimes, the first one's end would remove
        // the source of the second.
        LiveClone clone;
        ASSERT_TRUE(clone.analyse(source.mountPoint(), target.mountPoint()));
        const IProcessCard& card = *clone.project.card();
        // Both volumes pass the format rows as native ones and have no system on them, so the
        // result is that of the unchanged usablePair.
        EXPECT_EQ(clone.code(), 13) << qPrintable(card.description());
        EXPECT_EQ(card.aiObjectForKey(QString::fromLatin1(ccnstAnalyzeString)).toString(), kSourceNotBootable);
        EXPECT_EQ(card.sector(ProcessCardSector::analytic), bits({DC_NOSYS_RSYNC}));
        EXPECT_TRUE(card.isFlag(readyProcess));
        EXPECT_EQ(card.firstAccess(), laReadWrite);
        EXPECT_EQ(card.secondAccess(), laReadWrite);
    }
    // Leaves the test here; the checks already made on the ext4 pair still count, and a failure
    // among them is still reported.
    if (!fatTarget.isMounted())
        GTEST_SKIP() << "no FAT mount: " << fatTarget.error().toStdString();
    {
        LiveClone clone;
        ASSERT_TRUE(clone.analyse(source.mountPoint(), fatTarget.mountPoint()));
        const IProcessCard& card = *clone.project.card();
        // Writable and mounted, but neither native nor exFAT, so the format row refuses the
        // target: no method is chosen and the run is not offered.
        EXPECT_EQ(clone.code(), 8) << qPrintable(card.description());
        EXPECT_EQ(card.sector(ProcessCardSector::analytic), 0);
        EXPECT_FALSE(card.isFlag(readyProcess));
    }
}
