#pragma once
// The burning part of the main window controller: lays the archives to be burnt out in a disc
// folder tree, splits them over as many discs as needed (catalogue first), runs the set-up,
// progress and erase panels for each disc through xorriso, reports the result and cleans up.
// Archives can also go to the outside disc-burning application (kilnarDisc), which this system
// never has.
//
// The main window and the archive engine are reached through IBurningHost, the user through
// IBurnUserInterface; both are kept, not owned.
#include "BurnPanelControl.h"
#include "IBurnPanelDelegate.h"
#include "platform/DiscBurn.h"
#include "platform/DiscDevice.h"
#include "platform/DiscItem.h"
#include "platform/DiscTrack.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class IBurningHost;
class IBurnUserInterface;
class IKilnarScriptRunner;

class MainWndControllerBurning : public QObject, public IBurnPanelDelegate {
    Q_OBJECT
public:
    // Room kept free on every disc besides the files.
    static constexpr quint64 kDiscReserveBytes = 4096;
    // File-system masks of the root folder and of the disc folders.
    static constexpr int kRootFolderMask = 11;
    static constexpr int kDiscFolderMask = 15;

    // A null script runner means this system's desktop.
    MainWndControllerBurning(IBurningHost* host, IBurnUserInterface* ui, IKilnarScriptRunner* kilnarRunner = nullptr,
                             QObject* parent = nullptr);
    ~MainWndControllerBurning() override;

    // Where the set-up panel finds its recorders (the machine's /dev/sr* unless replaced).
    void setRecorderSource(std::function<QList<platform::DiscDevice>()> source) { m_recorders = std::move(source); }

    // ---- Burning
    // Burns the archives of the burn queue through xorriso; the volume number is not used.
    bool burnDisc(int volumeNumber);
    // Burns them through the outside disc-burning application; the volume number is not used.
    bool kilnarDisc(int volumeNumber);

    // ---- The objects of a burn
    void createRootCDFolder();
    void destroyRootCDFolder();
    void destroyBurnCDFolder();
    void createCDTrack(const platform::DiscItem::Ptr& folder);
    void destroyCDTrack();
    void setBurnObj(std::unique_ptr<platform::DiscBurn> burn);
    void destroyBurnObj();

    platform::DiscItem::Ptr rootCDFolder() const { return m_rootCDFolder; }
    platform::DiscItem::Ptr burnCDFolder() const { return m_burnCDFolder; }
    const std::optional<platform::DiscTrack>& cdTrack() const { return m_cdTrack; }
    platform::DiscBurn* burnObj() const { return m_burnObj.get(); }
    bool burningCD() const { return m_burningCD; }
    bool erasingCD() const { return m_erasingCD; }
    // The set-up panel's appendable-session check box while a panel runs.
    BurnPanelControl* chBurnSession() const { return m_chBurnSession; }
    // Result of the last burn.
    bool bBurningResult() const { return m_bBurningResult; }

    // ---- Discs
    // Moves what fits under the limit (bytes) from the root folder into a new disc folder. When an
    // archive is as large as the limit or larger, no disc folder is made: the burn ends with the
    // too-large alert before any disc is written.
    void buildBurnCDFolder(quint64 sizeLimit);
    // Moves files from the source folder into the destination folder while the running total stays
    // below the limit; answers the count of files moved. A file too large for the limit on its own
    // leaves the total above the limit.
    qint64 moveCDFolderContentDestFolderTotalSizeSizeLimit(const platform::DiscItem::Ptr& source,
                                                          const platform::DiscItem::Ptr& destination, quint64* totalSize,
                                                          quint64 sizeLimit);
    bool runSetupBurnDisc();
    bool beginBurnCD(bool reuseBurnFolder);
    bool beginEraseCDUsePrevBurnFolder(const platform::DiscDevice& device, bool usePrevBurnFolder);
    // Bytes a new session may still fill on the medium; 0 when the recorder reports none.
    quint64 getMediaSize(const platform::DiscDevice& device);
    void burnDidFinishClean();

    // The disc folder's name for the day: "Backup Disc yyyy.MM.dd".
    static QString discFolderName();
    static bool isCatalogueName(const QString& name);

    // ---- Answers to the panels
    bool setupPanelMediaIsSuitablePromptString(BurnSetupPanel* panel, const platform::DiscMediaInfo& media,
                                               QString* prompt) override;
    void setupPanelEraseDevice(BurnSetupPanel* panel, const platform::DiscDevice& device) override;
    void burnProgressPanelWillBegin(BurnProgressPanel* panel) override;
    bool burnProgressPanelBurnDidFinish(BurnProgressPanel* panel, platform::DiscBurn* burn) override;
    void eraseProgressPanelWillBegin(EraseProgressPanel* panel) override;
    void eraseProgressPanelDidFinish(EraseProgressPanel* panel) override;
    bool eraseProgressPanelEraseDidFinish(EraseProgressPanel* panel, platform::DiscErase* erase) override;

private:
    bool runErasePanel(const platform::DiscDevice& device);

    IBurningHost* m_host;
    IBurnUserInterface* m_ui;
    IKilnarScriptRunner* m_kilnarRunner;
    std::function<QList<platform::DiscDevice>()> m_recorders;

    platform::DiscItem::Ptr m_rootCDFolder;
    platform::DiscItem::Ptr m_burnCDFolder;
    std::optional<platform::DiscTrack> m_cdTrack;
    std::unique_ptr<platform::DiscBurn> m_burnObj;
    bool m_burningCD = false;
    bool m_erasingCD = false;
    BurnPanelControl* m_chBurnSession = nullptr;
    bool m_bBurningResult = false;
};
