/*
 * Checks two windows that sit on top of panels: the burn setup dialog, which shows the panel's
 * state and writes choices back to it, and the disc progress dialog, which follows a panel through
 * an erase. The panel is prepared before its dialog is built, and the tests then act on one and
 * read the other. No disc drive is needed, since media answers come from a callback and the erase
 * works on a file.
 */
#include "BurnSetupDialog.h"
#include "BurnSetupPanel.h"
#include "DiscProgressDialog.h"
#include "EraseProgressPanel.h"
#include "platform/DiscErase.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::DiscDevice;
using platform::DiscMediaInfo;
using platform::DiscMediaState;
using platform::DiscMediaType;

TEST(BurnSetupDialog, ShowsThePanelAndWritesTheUsersChoicesBack)
{
    BurnSetupPanel panel({DiscDevice::recorder(QStringLiteral("/dev/sr0"), QStringLiteral("Drive A")),
                          DiscDevice::recorder(QStringLiteral("/dev/sr1"), QStringLiteral("Drive B"))});
    // The answer depends on the device path: sr0 has no disc, sr1 holds a blank DVD+R. Switching
    // drives is therefore enough to change the buttons.
    panel.setMediaQuery([](const DiscDevice& device) {
        DiscMediaInfo m;
        m.ok = true;
        m.type = device.path().endsWith(QLatin1String("0")) ? DiscMediaType::None : DiscMediaType::DVDPlusR;
        m.state = DiscMediaState::Blank;
        m.freeSectors = 2295104;
        return m;
    });
    panel.setCanSelectAppendableMedia(true);
    // Set on the panel before the dialog exists, so the checked box seen later in the dialog must
    // have come from the panel.
    panel.setBurnSessionButton()->setChecked(true);
    panel.selectDevice(0);

    BurnSetupDialog dialog(panel);
    EXPECT_EQ(dialog.recorderBox()->count(), 2);
    EXPECT_EQ(dialog.recorderBox()->itemText(1), QStringLiteral("Drive B"));
    EXPECT_FALSE(dialog.burnButton()->isEnabled()) << "no disc in the first drive";
    EXPECT_EQ(dialog.promptLabel()->text(), QStringLiteral("Insert a blank or appendable disc."));

    dialog.recorderBox()->setCurrentIndex(1);
    EXPECT_EQ(panel.selectedIndex(), 1);
    EXPECT_TRUE(dialog.burnButton()->isEnabled());
    EXPECT_TRUE(dialog.sessionCheckBox()->isChecked());
    EXPECT_TRUE(dialog.sessionCheckBox()->isEnabled());
    EXPECT_FALSE(dialog.eraseButton()->isEnabled()) << "a blank write-once disc needs no erase";
    dialog.sessionCheckBox()->setChecked(false);
    EXPECT_FALSE(panel.sessionCheckBox()->isChecked());
}

TEST(DiscProgressDialog, FollowsItsPanelAndClosesWhenItEnds)
{
    QTemporaryDir dir;
    platform::DiscErase erase(DiscDevice::stdioFile(dir.filePath(QStringLiteral("disc.img"))));
    EraseProgressPanel panel;
    panel.setDescription(QStringLiteral("Erasing the disc"));
    auto* dialog = new DiscProgressDialog(panel);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog may delete itself on closing; a QPointer turns null then, where a plain pointer
    // would dangle.
    QPointer<DiscProgressDialog> watch(dialog);
    dialog->show();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(panel.beginProgressPanelForErase(&erase), DiscProgressPanel::kModalSucceeded);
    // Deferred deletes wait for an event loop that this test never returns to, so they are
    // delivered by hand before looking.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull() || !watch->isVisible());
}
