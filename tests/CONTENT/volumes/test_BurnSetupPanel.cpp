/*
 * Checks how the burn setup panel turns the state of a medium into its buttons, prompt and burn
 * object. The tests give the panel made-up media through setMediaQuery(), so no drive is needed,
 * while the last one leaves the panel's own query in place and uses an image file. FakeDelegate
 * refuses pressed discs and notes what it was asked to erase. The delegate and the query are set
 * before selectDevice(), since the results are read straight after it.
 */
#include "BurnSetupPanel.h"
#include "IBurnPanelDelegate.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::DiscBurn;
using platform::DiscDevice;
using platform::DiscMediaInfo;
using platform::DiscMediaState;
using platform::DiscMediaType;

namespace {

class FakeDelegate : public IBurnPanelDelegate {
public:
    // Pressed discs are refused by default; a test may change the list before it selects a device.
    QList<DiscMediaType> refused = {DiscMediaType::CDROM, DiscMediaType::DVDROM};
    int asked = 0;
    QList<QString> erased;

    // The prompt is written just on refusal, so for an accepted medium the panel's own text stays.
    // The count in asked includes both outcomes.
    bool setupPanelMediaIsSuitablePromptString(BurnSetupPanel*, const DiscMediaInfo& media, QString* prompt) override
    {
        ++asked;
        if (refused.contains(media.type)) {
            *prompt = QStringLiteral("That is not a writable CD, DVD or BD!");
            return false;
        }
        return true;
    }
    // Notes the device path and erases nothing, which lets a test see which recorder the panel
    // passed on.
    void setupPanelEraseDevice(BurnSetupPanel*, const DiscDevice& device) override { erased << device.path(); }
    void burnProgressPanelWillBegin(BurnProgressPanel*) override {}
    bool burnProgressPanelBurnDidFinish(BurnProgressPanel*, DiscBurn*) override { return true; }
    void eraseProgressPanelWillBegin(EraseProgressPanel*) override {}
    void eraseProgressPanelDidFinish(EraseProgressPanel*) override {}
    bool eraseProgressPanelEraseDidFinish(EraseProgressPanel*, platform::DiscErase*) override { return true; }
};

// The medium counts as read successfully because ok is set. Closed discs in the table below pass 0
// free sectors, as nothing more can be added to them.
DiscMediaInfo medium(DiscMediaType type, DiscMediaState state, qint64 freeSectors = 100000)
{
    DiscMediaInfo m;
    m.ok = true;
    m.type = type;
    m.state = state;
    m.freeSectors = freeSectors;
    return m;
}

} // namespace

TEST(BurnSetupPanel, TheMediumDecidesWhatThePanelOffers)
{
    struct Case {
        const char* name;
        DiscMediaInfo media;
        bool canBurn;
        bool boxEnabled;
        bool eraseEnabled;
        QString promptStart;
    };
    // Two ways to have no usable disc: none was read without trouble but holds no medium, while
    // broken carries an error that must appear in the prompt.
    DiscMediaInfo none;
    none.ok = true;
    DiscMediaInfo broken;
    broken.error = QStringLiteral("Cannot open drive");
    // A closed CD-R and a closed BD-RE differ on purpose. Both have 0 free sectors, but the BD-RE
    // can be rewritten, so burning and erasing are offered, and just the check box for leaving the
    // disc appendable is off.
    const QList<Case> cases = {
        {"blank DVD+R", medium(DiscMediaType::DVDPlusR, DiscMediaState::Blank), true, true, false, QStringLiteral("DVD+R: ")},
        {"appendable CD-RW", medium(DiscMediaType::CDRW, DiscMediaState::Appendable), true, true, true, QStringLiteral("CD-RW: ")},
        {"closed CD-R", medium(DiscMediaType::CDR, DiscMediaState::Closed, 0), false, false, false,
         QStringLiteral("The disc is closed")},
        {"closed BD-RE", medium(DiscMediaType::BDRE, DiscMediaState::Closed, 0), true, false, true, QStringLiteral("BD-RE: ")},
        {"pressed DVD", medium(DiscMediaType::DVDROM, DiscMediaState::Closed, 0), false, false, false,
         QStringLiteral("That is not a writable CD, DVD or BD!")},
        {"no disc", none, false, false, false, QStringLiteral("Insert a blank or appendable disc.")},
        {"drive error", broken, false, false, false, QStringLiteral("The recorder cannot be used: Cannot open drive")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDelegate delegate;
        BurnSetupPanel panel({DiscDevice::recorder(QStringLiteral("/dev/sr0"))});
        panel.setDelegate(&delegate);
        panel.setCanSelectAppendableMedia(true);
        BurnPanelControl* box = panel.setBurnSessionButton();
        ASSERT_TRUE(box);
        // Ticked before the medium is known, so the check at the end of the loop shows that the
        // panel itself clears the tick for a closed disc.
        box->setChecked(true);
        // The reference to c stays valid because the panel ends with this turn of the loop, before
        // the case does.
        panel.setMediaQuery([&c](const DiscDevice&) { return c.media; });
        panel.selectDevice(0);
        EXPECT_EQ(panel.canBurn(), c.canBurn);
        EXPECT_EQ(box->isEnabled(), c.boxEnabled);
        EXPECT_EQ(panel.eraseButton()->isEnabled(), c.eraseEnabled);
        EXPECT_TRUE(panel.promptString().startsWith(c.promptStart)) << panel.promptString().toStdString();
        if (c.media.state == DiscMediaState::Closed) {
            EXPECT_FALSE(box->isChecked()) << "a closed disc cannot stay appendable";
        }
    }
}

TEST(BurnSetupPanel, TheBurnIsForTheChosenRecorder)
{
    FakeDelegate delegate;
    // With no recorders there is nothing to select, and asking for a burn object must give a null
    // one.
    BurnSetupPanel empty({});
    EXPECT_FALSE(empty.burnObject());
    EXPECT_FALSE(empty.canBurn());
    EXPECT_EQ(empty.promptString(), QStringLiteral("No disc recorder was found."));

    BurnSetupPanel panel({DiscDevice::recorder(QStringLiteral("/dev/sr0")), DiscDevice::recorder(QStringLiteral("/dev/sr1"))});
    panel.setDelegate(&delegate);
    panel.setMediaQuery([](const DiscDevice&) { return medium(DiscMediaType::DVDPlusRW, DiscMediaState::Appendable); });
    panel.setCanSelectAppendableMedia(true);
    BurnPanelControl* box = panel.setBurnSessionButton();
    // The second recorder is chosen, so a panel that simply used the first would give /dev/sr0 and
    // fail below.
    panel.selectDevice(1);
    box->setChecked(true);
    auto burn = panel.burnObject();
    ASSERT_TRUE(burn);
    EXPECT_EQ(burn->device().path(), QStringLiteral("/dev/sr1"));
    EXPECT_TRUE(burn->isAppendable());
    box->setChecked(false);
    // The burn object is asked for again after the tick is removed, so it must follow the box as
    // it stands at the time of the call.
    EXPECT_FALSE(panel.burnObject()->isAppendable());

    panel.erase();
    EXPECT_EQ(delegate.erased, QStringList{QStringLiteral("/dev/sr1")});
}

TEST(BurnSetupPanel, TheSessionCheckBoxIsKeptUntilRemoved)
{
    BurnSetupPanel panel({DiscDevice::recorder(QStringLiteral("/dev/sr0"))});
    EXPECT_FALSE(panel.setBurnSessionButton()) << "no appendable media, no check box";
    panel.setCanSelectAppendableMedia(true);
    BurnPanelControl* box = panel.setBurnSessionButton();
    ASSERT_TRUE(box);
    // A second call returns the same control, so a caller may ask repeatedly without getting
    // another box or losing its state.
    EXPECT_EQ(panel.setBurnSessionButton(), box);
    box->setHidden(true);
    // Removing the button undoes the hiding but does not destroy the control, which is still read
    // through the old pointer on the next line.
    panel.removeBurnSessionButton(nullptr);
    EXPECT_FALSE(box->isHidden()) << "shown again";
    panel.setCanSelectAppendableMedia(false);
    EXPECT_FALSE(panel.setBurnSessionButton());
}

TEST(BurnSetupPanel, AnImageFileIsAskedThroughXorriso)
{
    QTemporaryDir dir;
    FakeDelegate delegate;
    BurnSetupPanel panel({DiscDevice::stdioFile(dir.filePath(QStringLiteral("disc.img")))});
    panel.setDelegate(&delegate);
    // No media query was set, so the panel examines the device itself. The image file has not been
    // created at this point; its path alone must be enough for a burn.
    panel.selectDevice(0);
    EXPECT_TRUE(panel.canBurn()) << panel.promptString().toStdString();
    EXPECT_EQ(panel.media().type, DiscMediaType::ImageFile);
    // One selection must ask the delegate once. ImageFile is not in its refused list, so the
    // medium is accepted.
    EXPECT_EQ(delegate.asked, 1);
}
