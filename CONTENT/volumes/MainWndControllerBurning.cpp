/*
 * Spreads a tree of archives over as many discs as it needs, burns them one by one, and erases
 * discs. burnDisc has the host fill the root folder, then runSetupBurnDisc shows a setup panel per
 * round and calls beginBurnCD, which moves what fits from the root folder into a disc folder and
 * burns that as a track. What is left in the root folder is the work for the next disc, so an
 * emptied root folder ends the set. The progress panels report back through the delegate methods
 * at the end, which record the outcome and end the modal run.
 */
#include "MainWndControllerBurning.h"

#include "BurnProgressPanel.h"
#include "BurnSetupPanel.h"
#include "CKilnarTool.h"
#include "EraseProgressPanel.h"
#include "IBurnUserInterface.h"
#include "IBurningHost.h"
#include "QVFormat.h"
#include "QVSharedCodes.h"
#include "platform/Clock.h"
#include "platform/DiscErase.h"

using platform::DiscBurn;
using platform::DiscDevice;
using platform::DiscItem;
using platform::DiscMediaInfo;
using platform::DiscMediaType;

namespace {

constexpr int kInfoType = 1;
constexpr quint32 kProgressTargets = tpStatus | tpLog | tpTime;           // 11
constexpr quint32 kResultTargets = tpStatus | tpLog | tpTime | tpMessage; // 139

// Whether a file that the disc walk would take is as large as the limit or larger.
bool holdsFileNotBelow(const DiscItem::Ptr& folder, quint64 limit)
{
    // Follows the same rules as the move: a folder that is not virtual is not entered. The sign is
    // tested before the cast because a negative size would turn into a huge unsigned one.
    for (const DiscItem::Ptr& child : folder->children()) {
        if (child->isFile() && child->sizeOnDisc() >= 0 && quint64(child->sizeOnDisc()) >= limit)
            return true;
        if (child->isFolder() && child->isVirtual() && holdsFileNotBelow(child, limit))
            return true;
    }
    return false;
}

} // namespace

// The host and the user interface may be null, and each use of them is guarded. Without a user
// interface the setup counts as cancelled and the question about another try as answered with No.
MainWndControllerBurning::MainWndControllerBurning(IBurningHost* host, IBurnUserInterface* ui,
                                                   IKilnarScriptRunner* kilnarRunner, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_ui(ui)
    , m_kilnarRunner(kilnarRunner)
    , m_recorders([] { return DiscDevice::recorders(); })
{
}

MainWndControllerBurning::~MainWndControllerBurning()
{
    destroyCDTrack();
    destroyBurnCDFolder();
    destroyRootCDFolder();
}

QString MainWndControllerBurning::discFolderName()
{
    // Local date with padded month and day, such as "Backup Disc 2024.03.05", so that the names
    // sort by date.
    return QStringLiteral("Backup Disc ")
        + platform::Clock::current().now().toLocalTime().toString(QStringLiteral("yyyy.MM.dd"));
}

bool MainWndControllerBurning::isCatalogueName(const QString& name)
{
    // The comparison is case-sensitive: "set.bif" is a catalogue, "set.BIF" is not.
    return name.endsWith(QLatin1String(".bif")) || name.endsWith(QLatin1String(".bifx"));
}

// ---- Objects

void MainWndControllerBurning::createRootCDFolder()
{
    m_rootCDFolder = DiscItem::virtualFolderWithName(QStringLiteral("Backup Disc"));
    m_rootCDFolder->setExplicitFilesystemMask(kRootFolderMask);
    if (m_host)
        m_host->addArchivesToDRFolder(m_rootCDFolder);
}

void MainWndControllerBurning::destroyRootCDFolder()
{
    m_rootCDFolder.reset();
}

void MainWndControllerBurning::destroyBurnCDFolder()
{
    m_burnCDFolder.reset();
}

void MainWndControllerBurning::createCDTrack(const DiscItem::Ptr& folder)
{
    m_cdTrack = platform::DiscTrack::trackForRootFolder(folder);
}

void MainWndControllerBurning::destroyCDTrack()
{
    m_cdTrack.reset();
}

void MainWndControllerBurning::setBurnObj(std::unique_ptr<DiscBurn> burn)
{
    m_burnObj = std::move(burn);
}

void MainWndControllerBurning::destroyBurnObj()
{
    m_burnObj.reset();
}

// ---- Burning

bool MainWndControllerBurning::burnDisc(int)
{
    // What an earlier run left is dropped first, so that the host fills a new, empty root folder.
    destroyCDTrack();
    destroyBurnCDFolder();
    destroyRootCDFolder();
    createRootCDFolder();
    const bool result = runSetupBurnDisc();
    destroyBurnCDFolder();
    // The root folder has to go before burnDidFinishClean, which returns early and leaves the host
    // alone while archives remain in it.
    destroyRootCDFolder();
    burnDidFinishClean();
    return result;
}

bool MainWndControllerBurning::kilnarDisc(int)
{
    CKilnarTool tool(m_kilnarRunner);
    tool.setBackupDiskName("Backup Disc 2");
    if (m_host)
        m_host->addArchivesToKilnar(&tool);
    if (m_host)
        m_host->sendTextInfo(QVLocalized("Burning..."), kInfoType, kProgressTargets);
    const bool result = tool.execute();
    if (m_host) {
        m_host->sendTextInfo(result ? QVLocalized("Burning succeeded") : QVLocalized("Burning failed!"), kInfoType,
                             kResultTargets);
        m_host->activateApplication();
        // The list is cleared after a failure too, so these backups are not offered again by a
        // later run.
        m_host->clearBurnBackups();
    }
    return result;
}

bool MainWndControllerBurning::runSetupBurnDisc()
{
    bool retry = false;
    bool result = false;
    // With room for 25 GB per disc and three archives of 10 GB, the first round takes two and the
    // second takes one; the third round finds the root folder empty and ends with the result of
    // the last burn.
    while (m_rootCDFolder) {
        // On a retry the root folder may well be empty, because its last files were already moved
        // into m_burnCDFolder and still have to be burnt.
        if (m_rootCDFolder->isEmpty() && !retry)
            break;

        // The recorders are asked for again in each round, so a drive connected between two discs
        // shows up.
        BurnSetupPanel panel(m_recorders ? m_recorders() : QList<DiscDevice>());
        panel.setDelegate(this);
        panel.setCanSelectAppendableMedia(true);
        // The button comes from a panel that lives for one round only. The pointer is therefore
        // set to null on both ways out of the round, and the delegate method that reads it checks
        // for null.
        m_chBurnSession = panel.setBurnSessionButton();
        if (m_chBurnSession)
            m_chBurnSession->setChecked(true);
        if (!panel.devices().isEmpty())
            panel.selectDevice(0);

        const int code = m_ui ? m_ui->runBurnSetupPanel(panel) : kBurnSetupCancel;
        if (code == kBurnSetupOk) {
            setBurnObj(panel.burnObject());
            if (m_burnObj && m_burnObj->device().isValid()) {
                // The check box decides when the panel has one; otherwise the burn object's own
                // setting does.
                const bool appendable = m_chBurnSession ? m_chBurnSession->isChecked() : m_burnObj->isAppendable();
                if (appendable)
                    m_burnObj->setBurnProperty(DiscBurn::appendableKey(), true);
                m_burnObj->setBurnProperty(DiscBurn::overwriteKey(), true);
                m_chBurnSession = nullptr;
                result = beginBurnCD(retry);
                if (result) {
                    retry = false;
                    continue;
                }
            }
        }
        m_chBurnSession = nullptr;

        // buildBurnCDFolder drops the root folder after it has reported a too large archive. The
        // user has then been told, and another medium would not be asked for.
        if (!m_rootCDFolder)
            break;
        BurnAlert alert;
        alert.critical = true;
        alert.messageText = QVLocalized("The burn to the last media failed!");
        alert.informativeText = QVLocalized("Would you like to try again with another media?");
        alert.buttons = {QVLocalized("Yes"), QVLocalized("No")};
        const int answer = m_ui ? m_ui->runAlert(alert) : 1;
        // Keeps the loop going even with an empty root folder and lets the next beginBurnCD use an
        // existing m_burnCDFolder again.
        retry = true;
        result = false;
        if (answer == 0)
            continue;
        // No gives up the whole set: the remaining archives are dropped as well, which lets
        // burnDidFinishClean reset the host.
        destroyBurnCDFolder();
        destroyRootCDFolder();
        burnDidFinishClean();
        retry = false;
        break;
    }
    return result;
}

quint64 MainWndControllerBurning::getMediaSize(const DiscDevice& device)
{
    const DiscMediaInfo media = device.mediaInfo();
    if (!media.ok)
        return 0;
    // Both factors are widened before the multiplication, so the byte count of a large medium does
    // not overflow 32 bits. A medium without readable facts counts as having no room.
    return quint64(media.freeSectorsForData()) * quint64(DiscMediaInfo::SectorSize);
}

bool MainWndControllerBurning::beginBurnCD(bool reuseBurnFolder)
{
    destroyCDTrack();
    if (!m_burnObj || !m_rootCDFolder)
        return false;
    const quint64 freeBytes = getMediaSize(m_burnObj->device());
    // Files in the disc folder have already left the root folder. Building anew would discard
    // them, so a second attempt burns the folder it has.
    if (!(reuseBurnFolder && m_burnCDFolder)) {
        // A medium with less room than the reserve takes nothing (and must not wrap round).
        buildBurnCDFolder(freeBytes > kDiscReserveBytes ? freeBytes - kDiscReserveBytes : 0);
    }
    if (!m_burnCDFolder || m_burnCDFolder->isEmpty())
        return false;
    createCDTrack(m_burnCDFolder);
    // buildBurnCDFolder can end in burnDidFinishClean, which releases the burn object, so the
    // members are tested again after it instead of being taken for granted.
    if (!m_cdTrack || !m_burnObj)
        return false;

    BurnProgressPanel panel;
    panel.setDelegate(this);
    panel.setVerboseProgressStatus(true);
    panel.setDescription(QVFormat(QVLocalized("Burning \"%@\""), m_cdTrack->volumeName()));
    if (m_host)
        m_host->sendTextInfo(QVLocalized("Burning..."), kInfoType, kProgressTargets);
    // Reset before the panel runs, because burnProgressPanelBurnDidFinish sets it during the run;
    // a run that ends without that call counts as failed. The panel and the track are used inside
    // beginProgressPanelForBurn, so that call must last until the burn is over.
    m_bBurningResult = false;
    if (m_ui)
        m_ui->showProgressPanel(panel);
    panel.beginProgressPanelForBurn(m_burnObj.get(), *m_cdTrack);
    return m_bBurningResult;
}

void MainWndControllerBurning::buildBurnCDFolder(quint64 sizeLimit)
{
    if (!m_rootCDFolder || m_rootCDFolder->isEmpty() || sizeLimit == 0)
        return;
    destroyBurnCDFolder();
    m_burnCDFolder = DiscItem::virtualFolderWithName(discFolderName());
    m_burnCDFolder->setExplicitFilesystemMask(kDiscFolderMask);
    quint64 total = 0;
    // An archive that no medium of this size can take is found before any disc is written: a set
    // of discs that can never be completed is not started.
    const bool tooLarge = holdsFileNotBelow(m_rootCDFolder, sizeLimit);
    const qint64 moved =
        tooLarge ? 0 : moveCDFolderContentDestFolderTotalSizeSizeLimit(m_rootCDFolder, m_burnCDFolder, &total, sizeLimit);
    // Ordinary moves keep the total below the limit. Only the mark for a too large file lifts it
    // to sizeLimit + 1, so a total above the limit is a signal and not a sum.
    if (tooLarge || (total > sizeLimit && moved == 0)) {
        destroyBurnCDFolder();
        // Without a root folder the loop in runSetupBurnDisc ends, and burnDidFinishClean goes on
        // to reset the host.
        destroyRootCDFolder();
        BurnAlert alert;
        alert.critical = true;
        alert.messageText =
            QVLocalized("There is a too large archive. The archive size is bigger than available disc space.");
        alert.informativeText = QVLocalized("Please make sure all archives have size limit under %qu bytes.")
                                    .replace(QLatin1String("%qu"), QString::number(sizeLimit));
        alert.buttons = {QVLocalized("OK")};
        if (m_ui)
            m_ui->runAlert(alert);
        burnDidFinishClean();
    }
}

// Moves files in their order until one does not fit, rebuilding the virtual folders on the
// destination, and returns how many files were moved. The total is shared by the whole recursion.
// With a limit of 100 and files of 40, 50 and 30, the first two go (90); 30 would make 120 and
// stays in the source for the next disc. A smaller file after it in the same folder is not tried,
// but the caller still goes on with the folders beside this one.
qint64 MainWndControllerBurning::moveCDFolderContentDestFolderTotalSizeSizeLimit(const DiscItem::Ptr& source,
                                                                                const DiscItem::Ptr& destination,
                                                                                quint64* totalSize, quint64 sizeLimit)
{
    if (!source || !destination || !totalSize || *totalSize >= sizeLimit || !source->isFolder()
        || !source->isVirtual())
        return 0;

    // Marks a file that no medium of this size can ever take. A file exactly as large as the limit
    // never fits either ("fits" means below the limit), so it counts as too large as well.
    auto markTooLarge = [totalSize, sizeLimit](quint64 size) {
        if (size >= sizeLimit)
            *totalSize = sizeLimit + 1;
    };
    // A file that can no longer be read counts as empty: it goes on the disc, and the burn then
    // fails on it instead of the file being left behind unnoticed.
    auto sizeOf = [](const DiscItem::Ptr& file) { return quint64(std::max<qint64>(0, file->sizeOnDisc())); };

    qint64 count = 0;

    // The catalogue goes first: without it the archives on a disc cannot be read back.
    const QList<DiscItem::Ptr> before = source->children();
    // The loop runs over its own copy of the list, since a move changes the children of the
    // source; the copy also keeps the child alive between removal and adding.
    for (const DiscItem::Ptr& child : before) {
        if (!child->isFile() || !isCatalogueName(child->sourcePath()))
            continue;
        const quint64 size = sizeOf(child);
        if (*totalSize + size < sizeLimit) {
            source->removeChild(child);
            destination->addChild(child);
            *totalSize += size;
            count = 1;
        } else {
            markTooLarge(size);
            // When the catalogue does not fit, nothing else of this folder goes on the disc, as
            // archives would otherwise be there without it.
            return 0;
        }
        // Only the first catalogue is put ahead; a further one is moved in its turn like any other
        // file.
        break;
    }

    // Read again after the catalogue has moved, so that it is not met and counted a second time.
    const QList<DiscItem::Ptr> children = source->children();
    for (const DiscItem::Ptr& child : children) {
        if (child->isFile()) {
            const quint64 size = sizeOf(child);
            if (*totalSize + size < sizeLimit) {
                source->removeChild(child);
                destination->addChild(child);
                *totalSize += size;
                ++count;
                continue;
            }
            // A file that merely lacks room on this disc leaves the total as it is; one that
            // reaches the whole limit raises it, and deeper calls then return 0 at once.
            markTooLarge(size);
            break;
        }
        if (!child->isVirtual())
            continue;

        // A virtual folder of the same name that is already on the destination is filled further
        // instead of being added twice.
        DiscItem::Ptr target = destination->childNamed(child->baseName());
        const bool existed = target && target->isFolder() && target->isVirtual();
        if (!existed) {
            target = DiscItem::virtualFolderWithName(child->baseName());
            if (!target)
                continue;
            target->setExplicitFilesystemMask(kDiscFolderMask);
        }
        const qint64 moved = moveCDFolderContentDestFolderTotalSizeSizeLimit(child, target, totalSize, sizeLimit);
        count += moved;
        // A folder goes on the disc with what it got; one that got nothing while its files wait
        // for the next disc is not put on this one.
        if (!existed && (moved > 0 || child->isEmpty()))
            destination->addChild(target);
        // Emptied folders must leave the source, or the root folder would never become empty and
        // the loop over the discs would not end.
        if (child->isEmpty())
            source->removeChild(child);
    }
    return count;
}

void MainWndControllerBurning::burnDidFinishClean()
{
    destroyCDTrack();
    destroyBurnObj();
    destroyBurnCDFolder();
    m_burningCD = false;
    // While archives wait for another disc the host keeps its list and its state; only the objects
    // of the finished burn are released.
    if (m_rootCDFolder && !m_rootCDFolder->isEmpty())
        return;
    if (!m_host)
        return;
    m_host->clearBurnBackups();
    m_host->reloadContentViewData();
    m_host->updateSettingsControls();
    m_host->startReady();
}

// ---- Erasing

bool MainWndControllerBurning::runErasePanel(const DiscDevice& device)
{
    if (!device.isValid())
        return false;
    platform::DiscErase erase(device);
    EraseProgressPanel panel;
    panel.setDelegate(this);
    panel.setDescription(QVFormat(QVLocalized("Erasing the disc in %@"), device.displayName()));
    if (m_host)
        m_host->sendTextInfo(QVLocalized("Erasing..."), kInfoType, kProgressTargets);
    if (m_ui)
        m_ui->showProgressPanel(panel);
    // The erase object and the panel are locals, so the panel must be done with both when this
    // call returns. Success is the code that eraseProgressPanelEraseDidFinish passes to
    // stopModalWithCode.
    return panel.beginProgressPanelForErase(&erase) == DiscProgressPanel::kModalSucceeded;
}

bool MainWndControllerBurning::beginEraseCDUsePrevBurnFolder(const DiscDevice& device, bool usePrevBurnFolder)
{
    const bool erased = runErasePanel(device);
    // With a burn pending, a successful erase leads straight into it and the burn's result is
    // returned; otherwise the answer is whether the erase succeeded.
    if (m_burnObj && m_rootCDFolder && erased)
        return beginBurnCD(usePrevBurnFolder);
    return erased;
}

// ---- Panel answers

bool MainWndControllerBurning::setupPanelMediaIsSuitablePromptString(BurnSetupPanel*, const DiscMediaInfo& media,
                                                                     QString* prompt)
{
    // The box is ticked again with each call, so a choice made before it does not carry over to
    // the medium now asked about.
    if (m_chBurnSession && m_chBurnSession->isEnabled())
        m_chBurnSession->setChecked(true);
    // A closed list: a new writable type has to be added here, or the panel turns it down with the
    // prompt below.
    switch (media.type) {
    case DiscMediaType::CDR:
    case DiscMediaType::CDRW:
    case DiscMediaType::DVDR:
    case DiscMediaType::DVDRDL:
    case DiscMediaType::DVDRW:
    case DiscMediaType::DVDPlusRW:
    case DiscMediaType::DVDPlusR:
    case DiscMediaType::DVDPlusRWDL:
    case DiscMediaType::DVDPlusRDL:
    case DiscMediaType::BDR:
    case DiscMediaType::BDRE:
    case DiscMediaType::ImageFile:
        return true;
    default:
        break;
    }
    if (prompt)
        *prompt = QVLocalized("That is not a writable CD, DVD or BD!");
    return false;
}

void MainWndControllerBurning::setupPanelEraseDevice(BurnSetupPanel*, const DiscDevice& device)
{
    runErasePanel(device);
}

void MainWndControllerBurning::burnProgressPanelWillBegin(BurnProgressPanel*)
{
    // Stays set from one disc to the next until burnDidFinishClean clears it, unlike m_erasingCD,
    // which covers a single panel run.
    m_burningCD = true;
}

bool MainWndControllerBurning::burnProgressPanelBurnDidFinish(BurnProgressPanel* panel, DiscBurn* burn)
{
    // A missing burn object counts as a failure and is reported with an empty reason.
    const bool failed = !burn || burn->stateName() == QLatin1String("failed");
    if (m_host) {
        if (failed)
            m_host->sendTextInfo(QVFormat(QVLocalized("Burning failed: %@"), burn ? burn->errorText() : QString()),
                                 kInfoType, kResultTargets);
        else
            m_host->sendTextInfo(QVLocalized("Burning succeeded"), kInfoType, kResultTargets);
    }
    // beginBurnCD returns this value once the modal run is over, so it is set before abortModal.
    m_bBurningResult = !failed;
    if (panel)
        panel->abortModal();
    return true;
}

void MainWndControllerBurning::eraseProgressPanelWillBegin(EraseProgressPanel*)
{
    m_erasingCD = true;
}

void MainWndControllerBurning::eraseProgressPanelDidFinish(EraseProgressPanel*)
{
    m_erasingCD = false;
}

bool MainWndControllerBurning::eraseProgressPanelEraseDidFinish(EraseProgressPanel* panel, platform::DiscErase* erase)
{
    // As with a burn, a missing object is a failure with an empty reason.
    const bool failed = !erase || !erase->succeeded();
    if (m_host) {
        if (failed)
            m_host->sendTextInfo(QVFormat(QVLocalized("Erase failed: %@"), erase ? erase->errorText() : QString()),
                                 kInfoType, kResultTargets);
        else
            m_host->sendTextInfo(QVLocalized("Erase succeeded"), kInfoType, kResultTargets);
    }
    if (panel) {
        // The panel is taken off the screen here only after a success; the modal run is ended in
        // both cases, and its code carries the outcome to runErasePanel.
        if (!failed)
            panel->orderOut();
        panel->stopModalWithCode(failed ? DiscProgressPanel::kModalFailed : DiscProgressPanel::kModalSucceeded);
    }
    return true;
}
