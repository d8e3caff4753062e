// ISynchron: the decision tables of the analysis. They read only the facts record and write only the
// working card and the result, so each row can be tried with made-up facts.
#include "ISynchron.h"

namespace {

using Image = AnalyzeResult::Image;

// The same anchor storeCloneAnalyzeResult falls back to, so a refusal and an undecided analysis
// lead to the same help.
constexpr const char* kAnchorSelectDisks = "cloning_messages_html_select_disks";
constexpr const char* kAnchorNoAccess = "cloning_messages_html_no_access";
constexpr const char* kAnchorSourceNotBootable = "cloning_messages_html_source_not_bootable";
constexpr const char* kAnchorApfsBootable = "cloning_messages_html_apfs_clone_is_bootable";
constexpr const char* kAnchorBootable = "cloning_messages_html_clone_is_bootable";
constexpr const char* kAnchorDataVolumeOnly = "cloning_messages_html_apfs_data_volume_only";

constexpr const char* kMayBeBootable = "Clone may be bootable";
constexpr const char* kWillNotBeBootable = "Clone will not be bootable";
constexpr const char* kSourceNotBootable = "Clone will not be bootable (Source is not bootable)";
constexpr const char* kApfsRequired = "APFS volume is required for destination";
constexpr const char* kActiveBootable = "Source must be active bootable disk";

void addAll(IProcessCard& w, std::initializer_list<const ProcessCardFlag*> flags)
{
    for (const ProcessCardFlag* flag : flags)
        w.add(flag);
}

// A clone the system cannot make: no method and no start.
void refusal(IProcessCard& w, AnalyzeResult& r, const char* text, qint64 code)
{
    r.set(text, code, Image::error, kAnchorSelectDisks);
    // The start is blocked by leaving readyProcess out, which works because the ready group was
    // cleared before. The flags for a method forced by the user, if added earlier, remain.
    w.add(analyticNoSupportClone);
}

// Only the data volume of a volume group is copied, by rsync.
void dataVolumeOutcome(IProcessCard& w, AnalyzeResult& r, qint64 code, Image image = Image::warn)
{
    // Codes 25, 31, 35, 48, 49 and 53 share this text, so only the code tells which row decided.
    r.set("Cloning Data Volume only", code, image, kAnchorDataVolumeOnly);
    addAll(w, {analyticRSYNCOnlyClone, readyProcess, DC_SYS2_DATA_RSYNC});
}

// Differing full system versions need the full asr clone; equal ones take the data volume only.
void versionComparisonOutcome(const AnalyzeFacts& f, IProcessCard& w)
{
    // Sets the method only; the caller has already chosen text and code from the same comparison.
    // Both branches may start.
    if (!f.fullVersionsEqual)
        addAll(w, {analyticDoubleVolumeBootableClone, analyticSURClone, analyticUnmountNotReasonForTermination,
                   analyticASROnlyClone, DC_SYS2_FULL_ASR});
    else
        addAll(w, {analyticRSYNCOnlyClone, DC_SYS2_DATA_RSYNC});
    w.add(readyProcess);
}

// False also when a side belongs to no generation, so two plain volumes do not count as alike.
bool sameGeneration(const AnalyzeFacts& f)
{
    return (f.FL_Catalina && f.SL_Catalina) || (f.FL_BigSur && f.SL_BigSur) || (f.FL_MontereyPlus && f.SL_MontereyPlus);
}

// The source's generation with a destination of the same one or without a system.
bool userRsyncByGeneration(const AnalyzeFacts& f, bool withCatalina)
{
    // A Big Sur source fits a Big Sur destination or one without a system, but not one holding
    // Monterey. The ARM table leaves Catalina out through withCatalina.
    const auto fits = [&](bool source, bool dest) { return source && (dest || !f.SL_system); };
    return fits(f.FL_BigSur, f.SL_BigSur) || fits(f.FL_MontereyPlus, f.SL_MontereyPlus)
        || (withCatalina && fits(f.FL_Catalina, f.SL_Catalina));
}

// Volume-group flags of both dispatchers.
void dispatchGroupFlags(const AnalyzeFacts& f, IProcessCard& w)
{
    // Added before any row is tried, so these flags stay on the card even when the table then
    // refuses the clone.
    if (f.doubleVolumeClone)
        addAll(w, {analyticDoubleVolumeBootableClone, analyticUnmountNotReasonForTermination});
}

} // namespace

void AnalyzeFacts::setRunningSystem(qint64 code)
{
    // The ranges meet without gap or overlap, so exactly one flag is true for any code: 101499 is
    // lower than Catalina, 101500 is Catalina, 101600 and 110000 are Big Sur, 120000 is Monterey
    // or later.
    runningSystem = code;
    SV_LowerCatalina = code < 101500;
    SV_Catalina = code >= 101500 && code < 101600;
    SV_BigSur = code >= 101600 && code < 120000;
    SV_MontereyPlus = code >= 120000;
}

// Clears what the last analysis left, then sends the card to the sync table or through the clone
// tables: the common one first, and the one for the processor only if the common one reached no
// decision.
void ISynchron::RZC_decide(const AnalyzeFacts& f, IProcessCard& w, AnalyzeResult& r)
{
    w.set(analyticClear);
    // During a process the phase and reason flags describe that process, so a repeated analysis
    // must leave them alone.
    if (!f.inProcess) {
        w.set(phaseClear);
        w.set(reasonClear);
    }
    // Read before readyClear, which would wipe it together with the rest of the group.
    const bool content = w.isFlag(readyLoadContent);
    w.set(readyClear);
    if (content)
        w.add(readyLoadContent);

    // A synchronization leaves the result untouched; only its flags matter.
    if (!f.cloneProject) {
        RZC_analyzeSYNC_FLSLAutoMountSystem(f, w);
        return;
    }
    if (!RZC_analyzeCLONE_COMMON_FLSLAutoMountSystem(f, w, r)) {
        if (f.procARM)
            RZC_analyzeCLONE_ARM_FLSLAutoMountSystem(f, w, r);
        else
            RZC_analyzeCLONE_INTEL_FLSLAutoMountSystem(f, w, r);
    }
}

// The rows are tried from the top and the first match wins, so a row may rely on all those above
// having failed, and moving one changes its meaning. Returns false when none matched. The closing
// part runs in either case.
bool ISynchron::RZC_analyzeCLONE_COMMON_FLSLAutoMountSystem(const AnalyzeFacts& f, IProcessCard& w, AnalyzeResult& r)
{
    // Repeats the clearing done by RZC_decide, so the table gives the same flags when it is called
    // by itself.
    const bool content = w.isFlag(readyLoadContent);
    w.set(readyClear);
    if (content)
        w.add(readyLoadContent);
    if (!f.inStateAnalyze && !w.isFlag(taskAnalyze) && !f.inProcess)
        w.add(readyParamChange);
    // There is no content to read from an image that is not attached or from a network source that
    // is not active.
    if ((f.sourceActive && f.sourceBDIInactive) || (!f.sourceActive && f.sourceNetwork))
        w.remove(readyLoadContent);

    // An active side without a path is as unreachable as an inactive one.
    const bool sourceReachable = f.sourceActive && f.sourceFullPath;
    const bool destReachable = f.destActive && f.destFullPath;
    bool decided = true;
    if (!f.sourcePresent || !f.destPresent) {
        r.set("Select source and destination", 1, Image::warn, kAnchorSelectDisks);
    } else if ((!sourceReachable || !destReachable) && w.isOnlyFlag(stateRunning) && w.isFlag(TC_SYS2_FULL_ASR)) {
        // While asr writes the whole volume the destination can disappear, which is no error at
        // that moment. The row must stay above code 3, whose condition is wider and would catch
        // the same case.
        r.set("Destination volume is unavailable. Wait until cloning is complete.", 2, Image::warn, kAnchorNoAccess);
    } else if (!sourceReachable || !destReachable) {
        r.set("Source or destination is not accessible", 3, Image::error, kAnchorNoAccess);
        // The status is an error, yet the start is offered if each unreachable side can still be
        // prepared. With a reachable source and a destination at laMayBePrepared, the card gets
        // both the start and the mounting.
        if ((sourceReachable || f.FL.access == laMayBePrepared) && (destReachable || f.SL.access == laMayBePrepared))
            addAll(w, {readyProcess, readyMountVolumes});
    } else if (f.FL.access == laSystemWithoutData) {
        r.set("Source data volume is inaccessible", 4, Image::error, kAnchorNoAccess);
        w.add(analyticNoSupportClone);
    } else if (f.sameLocation) {
        r.set("Source and destination must differ", 5, Image::error, "cloning_messages_html_same_source_and_destination");
    } else if (f.FL_EFAT && !f.SL_system) {
        r.set(kSourceNotBootable, 6, Image::warn, kAnchorSourceNotBootable);
        addAll(w, {readyProcessUserRSYNC, readyProcess, DC_NOSYS_RSYNC});
    } else if (f.SL_EFAT) {
        r.set(kWillNotBeBootable, 7, Image::warn, kAnchorSourceNotBootable);
        addAll(w, {readyProcessUserRSYNC, readyProcess});
        // sourceInGroup is used here rather than FL_doubleVol, so the data volume method is also
        // chosen on a running system below Catalina.
        w.add(f.FL_system && f.FL_APFS && f.sourceInGroup ? DC_SYS2_DATA_RSYNC : DC_NOSYS_RSYNC);
    } else if ((!f.SL_HFS && !f.SL_APFS && !f.SL_BDI) || (!f.FL_HFS && !f.FL_APFS && !f.FL_EFAT && !f.FL_BDI)) {
        // No readyProcess is added, so the clone cannot start although the image is only a
        // warning. Below this row the destination is native, APFS or an image.
        r.set("Mac OS Extended or APFS or ExFAT required for source and destination", 8, Image::warn,
              "cloning_messages_html_hfs_required");
    } else if (!f.destWritable && !f.destRoleSystem) {
        // A system volume is normally mounted read only, so its role exempts it from this refusal.
        r.set("Destination is read only", 9, Image::error, "cloning_messages_html_read_only");
    } else if (f.sourceCaseSensitive && !f.destCaseSensitive) {
        r.set("Case-sensitive HFS+ recommended for destination", 10, Image::warn, "cloning_messages_html_case_sensitive");
    } else if (f.sourceActive && f.sourceBDIInactive) {
        r.set("No information about the source", 11, Image::warn, "");
        addAll(w, {readyProcess, readyProcessUserASR, readyProcessUserRSYNC});
        w.remove(readyLoadContent);
    } else if (!f.FL_system && !f.SL_system) {
        r.set(kSourceNotBootable, 13, Image::warn, kAnchorSourceNotBootable);
        addAll(w, {readyProcess, DC_NOSYS_RSYNC});
    } else if (f.runningSystem < 101500 && f.FL_system && f.FL.systemVersion >= 101500) {
        // With 101400 running, a source of 101500 is refused, while one of 101400 goes on to the
        // rows below.
        r.set("Clone will not be bootable (Source is not known system)", 14, Image::error, kAnchorSourceNotBootable);
        w.remove(readyProcess);
    } else if (f.sourceDoubleVolumeSystem && !f.SL_BDI && !f.SL_APFS) {
        // ExFAT and unsupported formats have left at codes 7 and 8, so the destination here has a
        // native file system. It cannot hold a volume group, and only the data volume is copied.
        r.set("Clone will not be bootable (APFS format is required on destination)", 16, Image::warn,
              "cloning_messages_html_not_bootable_apfs_required");
        addAll(w, {readyProcess, DC_SYS2_DATA_RSYNC});
    } else if (!f.FL_system && !f.FL_doubleVol && !f.SL_doubleVol) {
        // Code 13 took the pairs without any system, so here the destination has one and the
        // source has not.
        r.set(kSourceNotBootable, 17, Image::warn, kAnchorSourceNotBootable);
        addAll(w, {readyProcess, DC_NOSYS_RSYNC});
    } else if (f.FL_system && !f.FL_doubleVol && f.SL_HFS) {
        // The processor changes text and code but not the method: 18 on ARM, 19 on Intel, both
        // DC_SYS_RSYNC.
        r.set(f.procARM ? kWillNotBeBootable : kMayBeBootable, f.procARM ? 18 : 19, Image::ok, kAnchorApfsBootable);
        addAll(w, {readyProcess, DC_SYS_RSYNC});
    } else if (!f.FL_doubleVol && f.SL_doubleVol) {
        r.setWithoutAnchor("Source and destination are incompatible", 20, Image::error);
        w.remove(readyProcess);
    } else if (f.FL_system && f.FL_HFS && f.SL_APFS) {
        r.set("Clone will not be bootable (unable to create bootable volume on the destination)", 21, Image::warn,
              "cloning_messages_html_destination_preparing_problem");
        addAll(w, {readyProcess, DC_SYS_RSYNC});
    } else if (f.FL_system && !f.FL_doubleVol && f.FL_APFS && f.SL_APFS) {
        // Code 20 has removed destinations that are volume groups, so both sides are single APFS
        // volumes here.
        r.set(f.procARM ? kWillNotBeBootable : kMayBeBootable, f.procARM ? 22 : 23, Image::ok, kAnchorApfsBootable);
        addAll(w, {readyProcess, DC_SYS_APFSPREP_RSYNC});
    } else {
        // Left to the table of the processor, for example a system in a volume group going to a
        // writable APFS destination.
        decided = false;
    }

    // Closing, for refusals too: the menus that force a method read these.
    qint32 destAccess = f.SL.access;
    // A system volume mounted read only is treated as one that can be prepared. Only this local
    // copy changes, so the facts keep the real access.
    if (destAccess == laReadOnly && f.secondRoleSystem)
        destAccess = laMayBePrepared;
    if (!f.inProcess && (f.FL.access == laMayBePrepared || destAccess == laMayBePrepared))
        w.add(readyMountVolumes);
    // Forcing rsync is offered for a group source if the mounted destination has no system, or if
    // an unmounted one can be prepared.
    if (f.FL_doubleVol && ((f.destActive && !f.SL_system) || (!f.destActive && destAccess == laMayBePrepared)))
        w.add(readyProcessUserRSYNC);
    // The ARM table takes this flag away again when the source is not present by a snapshot.
    if (f.sourceInGroup && (destAccess == laMayBePrepared || (f.destActive && f.SL_APFS)))
        w.add(readyProcessUserASR);
    return decided;
}

void ISynchron::RZC_analyzeCLONE_INTEL_FLSLAutoMountSystem(const AnalyzeFacts& f, IProcessCard& w, AnalyzeResult& r)
{
    dispatchGroupFlags(f, w);
    // The last branch serves Catalina and the systems before it.
    if (f.SV_BigSur)
        RZC_analyzeCLONE_INTEL_BigSurFLSL(f, w, r);
    else if (f.SV_MontereyPlus)
        RZC_analyzeCLONE_INTEL_MontereyFLSL(f, w, r);
    else
        RZC_analyzeCLONE_INTEL_CatalinaFLSL(f, w, r);
}

void ISynchron::RZC_analyzeCLONE_ARM_FLSLAutoMountSystem(const AnalyzeFacts& f, IProcessCard& w, AnalyzeResult& r)
{
    // The ARM side has a single table, whatever system is running.
    dispatchGroupFlags(f, w);
    RZC_analyzeCLONE_ARM_universal_FLSL(f, w, r);
}

bool ISynchron::RZC_analyzeCLONE_INTEL_CatalinaFLSL(const AnalyzeFacts& f, IProcessCard& w, AnalyzeResult& r)
{
    if (f.SL_Catalina || !f.SL_system)
        w.add(readyProcessUserRSYNC);
    // Comes first because a Big Sur source is refused here even when the destination could boot.
    if (f.FL_BigSur) {
        refusal(w, r, kActiveBootable, 42);
    } else if (f.SL_bootable && f.doubleVolumeClone) {
        r.set(kMayBeBootable, 44, Image::ok, kAnchorApfsBootable);
        addAll(w, {analyticDoubleVolumeBootableClone, analyticUnmountNotReasonForTermination, readyProcess,
                   DC_SYS2_FULL_ASR});
    } else if (f.SL_bootable) {
        r.set(kMayBeBootable, 45, Image::ok, kAnchorBootable);
        addAll(w, {analyticBootableClone, readyProcess});
        // Two APFS volumes take the method with APFS preparation, any other pair the plain system
        // copy.
        w.add(f.FL_APFS && f.SL_APFS ? DC_SYS_APFSPREP_RSYNC : DC_SYS_RSYNC);
    } else {
        r.set("Clone will not be bootable (Destination is not bootable)", 43, Image::warn,
              "cloning_messages_html_destination_not_bootable");
        w.add(readyProcess);
    }
    // The last row catches whatever is left, so this table, unlike the other three, always
    // decides.
    return true;
}

bool ISynchron::RZC_analyzeCLONE_INTEL_BigSurFLSL(const AnalyzeFacts& f, IProcessCard& w, AnalyzeResult& r)
{
    if (userRsyncByGeneration(f, true))
        w.add(readyProcessUserRSYNC);
    // Of a source newer than the running Big Sur only the data volume is copied, and a native
    // destination is refused before that.
    if (f.FL_MontereyPlus && f.SL_HFS) {
        refusal(w, r, kApfsRequired, 24);
    } else if (f.FL_MontereyPlus) {
        dataVolumeOutcome(w, r, 25);
    } else if (!f.FL_BigSur) {
        // A Catalina source ends here without a status, which storeCloneAnalyzeResult turns into
        // code 71.
        return false;
    } else if (f.FL_snapshot && f.SL_APFS && !f.SL_BigSur) {
        // The full clone depends on the snapshot. Without one, the rows below either refuse or
        // copy the data volume only.
        r.set(kMayBeBootable, 26, Image::ok, kAnchorApfsBootable);
        addAll(w, {readyProcess, DC_SYS2_FULL_ASR});
    } else if (f.SL_HFS) {
        refusal(w, r, kApfsRequired, 27);
    } else if (!f.FL_snapshot && f.SL_Catalina) {
        refusal(w, r, kActiveBootable, 28);
    } else if (!f.FL_snapshot && !f.SL_doubleVol) {
        refusal(w, r, kActiveBootable, 29);
    } else if (!f.FL_snapshot && f.SL_BigSur) {
        dataVolumeOutcome(w, r, 31);
    } else if (f.FL_snapshot && f.SL_BigSur) {
        // Both sides are Big Sur here. Differing versions give code 32 and the full asr clone,
        // equal ones code 33 and the data volume by rsync.
        r.set(kMayBeBootable, f.fullVersionsEqual ? 33 : 32, Image::ok, kAnchorApfsBootable);
        versionComparisonOutcome(f, w);
    } else {
        // Reached for instance by a Big Sur source without a snapshot and a destination group of
        // Monterey or later.
        return false;
    }
    return true;
}

bool ISynchron::RZC_analyzeCLONE_INTEL_MontereyFLSL(const AnalyzeFacts& f, IProcessCard& w, AnalyzeResult& r)
{
    if (userRsyncByGeneration(f, true))
        w.add(readyProcessUserRSYNC);
    if ((f.FL_BigSur || f.FL_MontereyPlus) && f.SL_HFS) {
        refusal(w, r, kApfsRequired, 34);
    } else if (f.FL_BigSur && f.SL_BigSur) {
        dataVolumeOutcome(w, r, 35);
    } else if (f.FL_BigSur) {
        // The destination is not Big Sur here, since code 35 took that pair; the versions then
        // choose the method.
        r.set(kMayBeBootable, f.fullVersionsEqual ? 37 : 36, Image::ok, kAnchorApfsBootable);
        versionComparisonOutcome(f, w);
    } else if (f.FL_MontereyPlus && f.SL_MontereyPlus) {
        r.set(kMayBeBootable, f.fullVersionsEqual ? 39 : 38, Image::ok, kAnchorApfsBootable);
        versionComparisonOutcome(f, w);
    } else if (f.FL_MontereyPlus) {
        // The destination lacks the source's generation, so nothing is compared and the full asr
        // clone is the only method.
        r.set(kMayBeBootable, 40, Image::ok, kAnchorApfsBootable);
        addAll(w, {analyticDoubleVolumeBootableClone, analyticUnmountNotReasonForTermination, analyticASROnlyClone,
                   readyProcess, DC_SYS2_FULL_ASR});
    } else if (f.FL_Catalina && f.SL_Catalina) {
        // Codes 38 and 39 are shared with the Monterey pair above, so the code alone does not tell
        // the generation.
        r.set(kMayBeBootable, f.fullVersionsEqual ? 39 : 38, Image::ok, kAnchorApfsBootable);
        versionComparisonOutcome(f, w);
    } else if (f.FL_Catalina && f.SL_APFS) {
        // Unlike code 40, this row does not add analyticASROnlyClone.
        r.set(kMayBeBootable, 41, Image::ok, kAnchorApfsBootable);
        addAll(w, {analyticDoubleVolumeBootableClone, analyticUnmountNotReasonForTermination, readyProcess,
                   DC_SYS2_FULL_ASR});
    } else {
        return false;
    }
    return true;
}

bool ISynchron::RZC_analyzeCLONE_ARM_universal_FLSL(const AnalyzeFacts& f, IProcessCard& w, AnalyzeResult& r)
{
    if (userRsyncByGeneration(f, false))
        w.add(readyProcessUserRSYNC);
    // The common table may have offered a forced asr clone. Without a snapshot it is withdrawn, so
    // this must run after that table.
    if (!f.FL_snapshot)
        w.remove(readyProcessUserASR);
    const bool lacksGeneration = (f.FL_BigSur && !f.SL_BigSur) || (f.FL_MontereyPlus && !f.SL_MontereyPlus)
        || (f.FL_Catalina && !f.SL_Catalina);
    // An image as destination is accepted before the file system and the generations are looked
    // at.
    if (f.SL_BDI) {
        r.set(kWillNotBeBootable, 81, Image::ok, kAnchorApfsBootable);
        w.add(readyProcess);
    } else if (f.FL_system && f.SL_HFS) {
        refusal(w, r, kApfsRequired, 46);
    } else if (!f.SL_doubleVol && !f.FL_snapshot) {
        dataVolumeOutcome(w, r, 48);
    } else if (f.FL_system && !f.FL_snapshot && sameGeneration(f)) {
        dataVolumeOutcome(w, r, 49);
    } else if (f.FL_snapshot && sameGeneration(f) && !f.fullVersionsEqual) {
        // This row and the next differ in text and code. versionComparisonOutcome makes the same
        // split again: code 50 gets the full asr clone, code 51 the data volume by rsync.
        r.set(kWillNotBeBootable, 50, Image::ok, kAnchorApfsBootable);
        versionComparisonOutcome(f, w);
    } else if (f.FL_snapshot && sameGeneration(f)) {
        r.set("Cloning Data Volume only", 51, Image::ok, kAnchorDataVolumeOnly);
        versionComparisonOutcome(f, w);
    } else if (f.FL_snapshot && f.SL_APFS) {
        // Pairs of one generation left at codes 50 and 51, so this destination holds another
        // generation or no system, and the versions need no comparison.
        r.set(kWillNotBeBootable, 54, Image::ok, kAnchorApfsBootable);
        addAll(w, {analyticDoubleVolumeBootableClone, analyticSURClone, analyticASROnlyClone,
                   analyticUnmountNotReasonForTermination, readyProcess, DC_SYS2_FULL_ASR});
    } else if (f.FL_system && f.SL_system && !f.FL_snapshot && lacksGeneration) {
        // Destinations outside a volume group have left at code 48, so this one is a group of a
        // different generation.
        dataVolumeOutcome(w, r, 53);
    } else {
        return false;
    }
    return true;
}

// Judges the two sides by access, direction and path alone, and reports through flags without any
// status text. It clears the ready group itself, so content loading must be earned again below.
void ISynchron::RZC_analyzeSYNC_FLSLAutoMountSystem(const AnalyzeFacts& f, IProcessCard& w)
{
    const bool analysing = f.inStateAnalyze || w.isFlag(taskAnalyze);
    const bool running = f.inProcess;
    w.set(readyClear);
    // Returns before the stop flags, so such a destination leaves only the parameters open to
    // change, even during a process.
    if (f.SL.access == laSystemWithoutData) {
        w.add(readyParamChange);
        return;
    }
    // Tested by equality, so a read only side does not pass, while a side that can still be
    // prepared does.
    const auto writable = [](qint32 access) { return access == laMayBePrepared || access == laReadWrite; };
    bool usable = false;
    switch (f.direction) {
    case kSyncDirectionFirstToSecond:
        // The source only has to reach laMayBePrepared, so the check rests on the numeric order of
        // the access constants; the destination must be writable.
        usable = f.FL.access >= laMayBePrepared && writable(f.SL.access);
        break;
    case kSyncDirectionSecondToFirst:
        usable = f.SL.access >= laMayBePrepared && writable(f.FL.access);
        break;
    default:
        // Any other direction may write to both sides, so both must be writable.
        usable = writable(f.FL.access) && writable(f.SL.access);
        break;
    }
    if (f.FL.access >= laReadOnly && f.SL.access >= laReadWrite)
        w.add(readyLoadContent);
    // An idle and usable pair may start, a running one may only be stopped, and an idle pair that
    // cannot be used keeps the change of parameters. A running pair that is no longer usable gets
    // none of these flags.
    if (usable && !f.pathsEqual && !running)
        addAll(w, {DC_NOSYS_RSYNC, readyProcess, readyAnalyze, readyParamChange});
    else if (usable && !f.pathsEqual)
        w.add(analysing ? readyStopAnalyze : readyStopProcess);
    else if (!running && (!usable || f.pathsEqual))
        w.add(readyParamChange);
    // Independent of the outcome above: a side chosen as an image that is not attached asks for
    // mounting in any case.
    if (f.sourceBDIInactive || f.destBDIInactive)
        w.add(readyMountDiskImages);
}
