// The alert about a disk image found at a new destination: its texts and buttons, and the answer of
// each way the user can end it.
#include "DiskImageRenameAlert.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Finds a button by its visible text, or gives null. The '&' of a keyboard mnemonic is taken out
// first, since it may be part of the text; text() returns a copy, so the button itself keeps it.
QAbstractButton* buttonTitled(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* button : box->buttons())
        if (button->text().remove(QLatin1Char('&')) == title)
            return button;
    return nullptr;
}

TEST(DiskImageRenameAlert, AnswersTheButtonTheUserPressed)
{
    const struct {
        const char* what;
        // How the user ends the alert. Escape is played by calling reject, and must give the same
        // answer as the Cancel button.
        std::function<void(QMessageBox*)> end;
        IDiskImage::RenameButton expected;
    } cases[] = {
        {"Use Existing", [](QMessageBox* b) { buttonTitled(b, QStringLiteral("Use Existing"))->click(); },
         IDiskImage::rbUseExisting},
        {"Create New", [](QMessageBox* b) { buttonTitled(b, QStringLiteral("Create New"))->click(); },
         IDiskImage::rbCreateNew},
        {"Cancel", [](QMessageBox* b) { b->button(QMessageBox::Cancel)->click(); }, IDiskImage::rbCancel},
        {"Escape", [](QMessageBox* b) { b->reject(); }, IDiskImage::rbCancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool seen = false;
        // The alert blocks in its own event loop, so the checks are queued before it opens and run
        // while it is showing.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A failed ASSERT leaves only this lambda, not the test, and the box would stay open;
            // the failsafe below closes it after 20 seconds.
            ASSERT_NE(box, nullptr);
            seen = true;
            EXPECT_TRUE(box->isVisible());
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Disk Image"));
            EXPECT_EQ(box->informativeText(), QStringLiteral("found here"));
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
            ASSERT_NE(buttonTitled(box, QStringLiteral("Use Existing")), nullptr);
            ASSERT_NE(buttonTitled(box, QStringLiteral("Create New")), nullptr);
            EXPECT_EQ(box->defaultButton(), buttonTitled(box, QStringLiteral("Use Existing")));
            c.end(box);
        });
        // A box the case could not end is closed, so that a failure cannot hang the test.
        QTimer failsafe;
        // The timer lives for one case only, so it cannot fire later into the box of the next one.
        failsafe.setSingleShot(true);
        QObject::connect(&failsafe, &QTimer::timeout, [] {
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
        });
        failsafe.start(20000);
        EXPECT_EQ(runDiskImageRenameAlert(QStringLiteral("found here")), c.expected);
        // Without this, an alert that returned the right answer before the queued checks ran would
        // pass unchecked.
        EXPECT_TRUE(seen);
    }
}

} // namespace
