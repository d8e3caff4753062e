// ISynchron: the analysis of source and destination. It gathers the facts of both sides and of this
// machine, runs the decision tables (ISynchronAnalysisTables.cpp) on the working card and commits the
// card and, for a clone, the result shown in the clone pane.
#include "ISynchron.h"

#include "ICommon.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "VolumeBaseItem.h"

#include <QIcon>
#include <QSysInfo>

namespace {

// FL_HFS, SL_HFS and part of SL_bootable come from this test, so a row of the tables written for
// Mac OS Extended takes an ext4, xfs or btrfs volume in the same way.
bool isNativeFileSystem(qint32 fs)
{
    // ext4, xfs and btrfs keep owners, hard links and extended attributes as Mac OS Extended does.
    return fs == LocationVolumeItem::kFSHFS || fs == vfsExt4 || fs == vfsXFS || fs == vfsBtrfs;
}

void printer(const char*) {}

// Image::none has no case of its own and falls to the error icon with the rest.
QIcon imageFor(AnalyzeResult::Image image)
{
    switch (image) {
    case AnalyzeResult::Image::ok:
        return ICommon::cloneParamStatusIcon_ok();
    case AnalyzeResult::Image::warn:
        return ICommon::cloneParamStatusIcon_warn();
    default:
        return ICommon::cloneParamStatusIcon_error();
    }
}

} // namespace

bool ISynchron::isProcessorARM()
{
    // uname's machine: aarch64 (Qt says "arm64") takes the Apple-processor branches.
    return QSysInfo::currentCpuArchitecture().toLower() == QLatin1String("arm64");
}

// Returns false only while the application is closing. The tables change _wCard alone, and _card
// receives the outcome in one step afterwards, so code reading _card does not meet half-decided
// flags.
bool ISynchron::analyzeGeneralCondition()
{
    // Nothing is gathered during shutdown: the card loses its access and flags, and the locations
    // are not touched.
    if (g_appClosing.load()) {
        _card->setFirstAccess(0);
        _card->setSecondAccess(0);
        _card->set(readyClear);
        _card->set(analyticClear);
        return false;
    }
    _wCard->setupFromCard(*_card);
    // RZC_decide carries this flag over its clearing of the ready group, so a clone starts with
    // content loading allowed and the common table takes it away where needed. The sync table
    // clears it and decides anew.
    _wCard->add(readyLoadContent);
    AnalyzeResult result;
    const AnalyzeFacts facts = RZC_analyze(result);
    _card->setupFromCard(*_wCard);

    if (m_syncType == kSyncTypeClone) {
        bool spaceShort = false;
        // Only a clone that may start is measured, and both sides must exist. Equality already
        // counts as short, so a source that would fill the destination exactly brings the warning.
        if (_card->isFlag(readyProcess) && facts.FL.location && facts.SL.location)
            spaceShort = facts.FL.location->getUsedSpace() >= facts.SL.location->getSpaceForCloneMB();
        storeCloneAnalyzeResult(*_card, result, spaceShort);
    }

    // This must follow storeCloneAnalyzeResult, which tests readyProcess: with the ready group
    // cleared first, the low space warning would never appear.
    const bool running = isInProcess();
    const bool analysing = isInState(kSyncOperationAnalyze) || _wCard->isFlag(taskAnalyze);
    if (running || analysing) {
        _card->setFirstAccess(0);
        _card->setSecondAccess(0);
        _card->set(readyClear);
        // An analysis inside a running process offers the stop of the analysis, a process alone
        // the stop of the process. An analysis state without a process offers neither.
        if (analysing && running)
            _card->add(readyStopAnalyze);
        else if (running)
            _card->add(readyStopProcess);
        // readyClear has just dropped this flag, so it is put back here, even if the tables had
        // removed it.
        _card->add(readyLoadContent);
    }
    return true;
}

void ISynchron::storeCloneAnalyzeResult(IProcessCard& card, const AnalyzeResult& result, bool spaceShort)
{
    // A result without a status means that no row matched: the processor tables may return false,
    // and RZC_decide ignores that. Such a clone shows code 71 with the error icon. The English
    // literals of the tables serve as keys for QVLocalized, so a reworded row loses its
    // translation.
    QString text = result.hasStatus ? QVLocalized(result.status) : QStringLiteral("Status is undefined");
    const qint64 code = result.hasStatus ? result.code : 71;
    card.aiSetObjectForKey(text, QString::fromLatin1(ccnstAnalyzeString));
    card.aiSetObjectForKey(code, QString::fromLatin1(ccnstAnalyzeCode));
    QString anchor = result.hasAnchor ? result.anchor : QStringLiteral("cloning_messages_html_select_disks");
    AnalyzeResult::Image image = result.image == AnalyzeResult::Image::none ? AnalyzeResult::Image::error : result.image;
    if (card.isFlag(readyProcess) && spaceShort) {
        // The clone may still start: only the status warns.
        text = QVLocalized("Destination has insufficient space");
        // Text, icon and anchor are replaced while the code stays that of the matching row: a
        // clone decided with code 44 still stores 44 beside the space warning.
        image = AnalyzeResult::Image::warn;
        anchor = QStringLiteral("cloning_messages_html_destination_low_space");
        card.aiSetObjectForKey(text, QString::fromLatin1(ccnstAnalyzeString));
        card.aiSetObjectForKey(code, QString::fromLatin1(ccnstAnalyzeCode));
    }
    card.aiSetObjectForKey(QVariant::fromValue(imageFor(image)), QString::fromLatin1(ccnstAnalyzeIcon));
    card.aiSetObjectForKey(anchor, QString::fromLatin1(ccnstAnalyzeHelpAnchor));
}

// Gathers the facts, then runs the tables on _wCard. The returned record holds raw pointers into
// the location members, so it is good only while those members keep their objects; the caller uses
// it at once for the space test.
AnalyzeFacts ISynchron::RZC_analyze(AnalyzeResult& result)
{
    AnalyzeFacts f;
    const bool clone = m_syncType == kSyncTypeClone;
    f.cloneProject = clone;
    f.FL.location = m_firstLocation.get();
    f.SL.location = m_secondLocation.get();

    // An attached image's content stands for its side.
    const auto contentSide = [](const ILocationPtr& location, ILocationPtr& content) -> ILocation* {
        // A missing side stays null, and an image that is not attached is judged as itself.
        if (!location || !location->isBDI() || !location->isBDIActive())
            return location.get();
        if (!content)
            content = ILocation::create();
        content->setupWithPath(location->getBDIContentPath());
        return content.get();
    };
    f.FL.location = contentSide(m_firstLocation, _BDIFirstLocation);
    f.SL.location = contentSide(m_secondLocation, _BDISecondLocation);

    const bool automount = _USBAutomountForProcess || isFullAutomount();
    for (AnalyzeSide* side : {&f.FL, &f.SL}) {
        if (!side->location)
            continue;
        // Each side as the volume table shows it now: a list read before the table's first fill, or
        // a volume mounted since, takes its volume's record (file system, mount point) here.
        side->location->correctActive();
        side->access = side->location->getAccessWithAdminAutomountCloneHardLinkTest(true, automount, clone, false);
        side->systemVersion = side->location->systemVersion();
    }
    _card->setFirstAccess(f.FL.access);
    _card->setSecondAccess(f.SL.access);
    // Has to come before the side facts, since FL_doubleVol and SL_doubleVol depend on
    // SV_LowerCatalina.
    f.setRunningSystem(QVSystemVersion());
    f.procARM = isProcessorARM();
    f.inProcess = isInProcess();
    f.inStateAnalyze = isInState(kSyncOperationAnalyze);
    f.direction = m_direction;
    // A clone switches this on; the analysis of a synchronization leaves it as it was.
    if (clone)
        _useAdminPrivileges = true;

    ILocation* const src = f.FL.location;
    ILocation* const dst = f.SL.location;
    f.sourcePresent = src != nullptr;
    f.destPresent = dst != nullptr;
    // A side counts as having a system only above this code: 101500 does, 60000 itself does not.
    f.FL_system = f.FL.systemVersion > 60000;
    f.SL_system = f.SL.systemVersion > 60000;
    if (src) {
        f.FL_snapshot = src->isPresentBySnapshot();
        // Below Catalina this is false even for a volume in a group, whereas sourceInGroup keeps
        // the plain answer. With 101400 running and a group as source, FL_doubleVol is false and
        // sourceInGroup is true.
        f.FL_doubleVol = !f.SV_LowerCatalina && src->isDoubleVolume();
        f.FL_APFS = src->isAPFS();
        f.FL_HFS = isNativeFileSystem(src->volumeFS());
        f.FL_EFAT = src->volumeFS() == LocationVolumeItem::kFSExFAT;
        f.FL_BDI = src->isBDI();
        f.FL_BigSur = src->isFlag(lfBigSurSystemGroup);
        f.FL_MontereyPlus = src->isFlag(lfMontereyOrLater);
        // Catalina has no flag of its own here: it is a volume group that carries neither of the
        // two later marks.
        f.FL_Catalina = src->isDoubleVolume() && !f.FL_BigSur && !f.FL_MontereyPlus;
        f.sourceActive = src->isActive();
        f.sourceFullPath = !src->getFullPath().isEmpty();
        f.sourceCaseSensitive = src->isCaseSensitiveFS();
        f.sourceNetwork = src->getDeviceType() == ldtNetwork || src->getDeviceType() == ldtNetworkURL;
        f.sourceInGroup = src->isDoubleVolume();
    }
    if (dst) {
        // A native file system is enough, so code 43 of the Catalina table needs a destination
        // that fails both tests.
        f.SL_bootable = dst->isBootable() || isNativeFileSystem(dst->volumeFS());
        f.SL_doubleVol = !f.SV_LowerCatalina && dst->isDoubleVolume();
        f.SL_APFS = dst->isAPFS();
        f.SL_HFS = isNativeFileSystem(dst->volumeFS());
        f.SL_EFAT = dst->volumeFS() == LocationVolumeItem::kFSExFAT;
        f.SL_BDI = dst->isBDI();
        f.SL_BigSur = dst->isFlag(lfBigSurSystemGroup);
        f.SL_MontereyPlus = dst->isFlag(lfMontereyOrLater);
        f.SL_Catalina = dst->isDoubleVolume() && !f.SL_BigSur && !f.SL_MontereyPlus;
        f.destActive = dst->isActive();
        const QString destPath = dst->getFullPath();
        f.destFullPath = !destPath.isEmpty();
        // The mount itself as well as the table's record: a record may not know that its volume
        // was mounted read only, and nothing can be written there.
        const std::optional<platform::MountInfo> destMount = IProject::mountHoldingPath(destPath);
        f.destWritable = dst->isWritable() && !(destMount && destMount->readOnly);
        f.destRoleSystem = dst->getRole() == LocationVolumeItem::kRoleSystem;
        f.destCaseSensitive = dst->isCaseSensitiveFS();
    }
    f.sameLocation = src && dst && src->isEqualToLocation(dst);
    f.secondRoleSystem = m_secondLocation && m_secondLocation->getRole() == LocationVolumeItem::kRoleSystem;
    // Asked of the chosen location, because src may already be the content of an attached image.
    f.sourceBDIInactive = m_firstLocation && m_firstLocation->isBDI() && !m_firstLocation->isBDIActive();
    f.destBDIInactive = m_secondLocation && m_secondLocation->isBDI() && !m_secondLocation->isBDIActive();
    f.pathsEqual = m_firstLocation && m_secondLocation
        && m_firstLocation->getUnverifiedFullPath() == m_secondLocation->getUnverifiedFullPath();
    // The sync table reads none of these facts, so they are gathered for a clone only.
    if (clone) {
        f.sourceDoubleVolumeSystem = isSourceDoubleVolumeSystemForPass(-1);
        f.doubleVolumeClone = isDoubleVolumeClone();
        const LocationSysVersion a = m_firstLocation ? m_firstLocation->getSysVersion() : LocationSysVersion();
        const LocationSysVersion b = m_secondLocation ? m_secondLocation->getSysVersion() : LocationSysVersion();
        // All three parts must agree. Equal versions lead to a copy of the data volume, a
        // difference in any part to the full asr clone.
        f.fullVersionsEqual = QVSysVersionsCompare({a.version, a.sysUpdate, a.softUpdate},
                                                   {b.version, b.sysUpdate, b.softUpdate})
            == 0;
    }

    RZC_decide(f, *_wCard, result);
    return f;
}

void ISynchron::RZC_dataPrint()
{
    for (const ILocationPtr& location : {m_firstLocation, m_secondLocation}) {
        const QString path = location ? location->getMountPoint() + location->getPathFromMountPoint() : QString();
        // The converted bytes live only to the end of this statement, so printer must not keep the
        // pointer.
        printer(path.toUtf8().constData());
    }
    printer(_card->aiObjectForKey(QString::fromLatin1(ccnstAnalyzeString)).toString().toUtf8().constData());
    printer(_card->aiObjectForKey(QString::fromLatin1(ccnstAnalyzeCode)).toString().toUtf8().constData());
}
