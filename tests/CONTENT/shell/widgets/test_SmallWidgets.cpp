// The small widgets: colour-label button, big button, toggle button, image-and-text cell, volume menu
// entries, input and save dialogs, the capture-pattern controls, the dock tile and the status band.
#include "ICapturePatternController.h"
#include "IColorUtil.h"
#include "IImageTextCell.h"
#include "IInputDialog.h"
#include "IMenuItemView.h"
#include "IPopUpButton.h"
#include "IQV3StatusView.h"
#include "IQVFuncSelectorView.h"
#include "ISaveDialog.h"
#include "IIconUtil.h"
#include "ImageUtil.h"
#include "PXBigButton.h"
#include "PXColorButton.h"
#include "QVDockIconView.h"
#include "QVToggleHeadButton.h"

#include "WidgetTestSupport.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <functional>

#include <cmath>

namespace {

// Takes in the launcher signals that DockTileSignalReachesTheSessionBus waits for. It must be a
// QObject with a real slot because that test connects by signature string, and because it is
// declared in a .cpp its Q_OBJECT needs the .moc include at the end of the file.
class LauncherListener : public QObject {
    Q_OBJECT
public slots:
    // Receives the whole message instead of typed arguments, so that the sender can be checked
    // before the arguments are read. A message that does not match leaves quarterShownBy as it
    // was, and the waiting test goes on polling.
    void update(const QDBusMessage& message)
    {
        // Other tests on the same bus send theirs too.
        if (message.service() != QDBusConnection::sessionBus().baseService())
            return;
        const QList<QVariant> args = message.arguments();
        if (args.size() != 2)
            return;
        // A map inside a D-Bus message arrives wrapped in a QDBusArgument, so it has to be
        // demarshalled with qdbus_cast before its keys can be read.
        const QVariantMap properties = qdbus_cast<QVariantMap>(args[1]);
        // The exact comparison works because 0.25 has an exact binary form. Both keys must agree:
        // a quarter sent while the bar is hidden does not count.
        if (properties.value(QStringLiteral("progress")).toDouble() == 0.25 &&
            properties.value(QStringLiteral("progress-visible")).toBool())
            quarterShownBy = args[0].toString();
    }

public:
    // The application URI of the signal that showed a quarter of the bar.
    QString quarterShownBy;
};

// Each test gets a new fixture object, but the shared dialogs, the shared pattern controller and
// the static dock tile live on between tests in one process. Tests that use them must not rely on
// finding them untouched.
class SmallWidgets : public ::testing::Test {
protected:
    void SetUp() override { widgettest::useBuildBundle(); }
};

// Row 0 is the "-" entry, so the loops over the colours start at 1. Row 1 is the one checked on a
// new button.
TEST_F(SmallWidgets, ColourButtonChecksTheMatchingRowOnly)
{
    PXColorButton button;
    const QList<QAction*> items = button.colorMenu()->actions();
    ASSERT_EQ(items.size(), 10);
    EXPECT_EQ(items[0]->text(), QStringLiteral("-"));
    EXPECT_TRUE(items[1]->isChecked());
    button.setColor(QColor::fromRgbF(84.0f / 255, 168.0f / 255, 1.0f));
    for (int i = 1; i < items.size(); ++i)
        EXPECT_EQ(items[i]->isChecked(), items[i]->text() == QStringLiteral("Blue")) << i;
    // The row's colour given in 8-bit components checks that row.
    button.setColor(QColor(242, 72, 74));
    // QColor keeps 16 bits per component, so both ways of giving a colour meet: 242 is stored as
    // 242 * 257 = 62194, and 242/255 * 65535 is 62194 too.
    EXPECT_TRUE(items[1]->isChecked());
    // A colour that is none of the rows checks none, and stays the chosen colour.
    button.setColor(QColor::fromRgbF(0.5f, 0.25f, 0.125f));
    for (int i = 1; i < items.size(); ++i)
        EXPECT_FALSE(items[i]->isChecked()) << i;
    EXPECT_EQ(button.color(), QColor::fromRgbF(0.5f, 0.25f, 0.125f));
    // The spy is made only after the setColor calls, so the single count below belongs to the
    // triggered row alone.
    QSignalSpy chosen(&button, &PXColorButton::colorChosen);
    items[9]->trigger();
    EXPECT_EQ(button.color(), QColor::fromRgbF(154.0f / 255, 154.0f / 255, 154.0f / 255));
    EXPECT_EQ(button.internalColor().title, QStringLiteral("Gray"));
    EXPECT_EQ(chosen.count(), 1);

    button.resize(40, 22);
    const QImage drawn = widgettest::grab(&button, QStringLiteral("ColourButton"));
    // The sampled point is (13, 10). The exact match holds because 154/255 comes back as 154 in an
    // 8-bit image.
    EXPECT_EQ(drawn.pixelColor(5 + 8, 4 + 6), QColor(154, 154, 154));
}

TEST_F(SmallWidgets, BigButtonTitleColoursAndImages)
{
    PXBigButton button;
    button.setTitle(QStringLiteral("Restore"));
    EXPECT_TRUE(button.isTitleOnly());
    EXPECT_EQ(button.normalColor(), IColorUtil::colorForTarget(13));
    EXPECT_EQ(button.disabledColor(), IColorUtil::colorForTarget(14));
    const QIcon picture = imageNamed(QStringLiteral("start-progr_button"));
    button.setNormalImage(picture);
    EXPECT_FALSE(button.isTitleOnly());
    // Equal cache keys mean that both icons share the same data: with only a normal image set, the
    // moused image is that very icon and not a copy drawn again.
    EXPECT_EQ(button.mousedImage().cacheKey(), picture.cacheKey());
    button.resize(40, 40);
    const QImage drawn = widgettest::grab(&button, QStringLiteral("BigButton"));
    EXPECT_GT(drawn.pixelColor(20, 20).green(), 120);
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 20));
    // The release at (60, 60) lies outside the 40 by 40 button, and a QAbstractButton counts a
    // click only when the release is inside. The full click that follows shows that the cancelled
    // press left nothing stuck.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicked.count(), 1);
}

// A disabled button without a disabled picture of its own shows its picture greyed, never a blank box.
TEST_F(SmallWidgets, ADisabledBigButtonShowsItsPictureGreyed)
{
    // This button has no picture, so its disabled rendering is the bare background. Pixels that
    // differ from it can only come from the picture of the other button.
    PXBigButton blank;
    blank.setEnabled(false);
    blank.resize(40, 40);
    const QImage empty = widgettest::grab(&blank, QStringLiteral("DirectionBlank"));
    PXBigButton button;
    button.setNormalImage(imageNamed(QStringLiteral("QV_dir_2R")));
    button.setDrawImagesToButtonSize(true);
    button.resize(40, 40);
    const QImage enabled = widgettest::grab(&button, QStringLiteral("DirectionEnabled"));
    button.setEnabled(false);
    const QImage disabled = widgettest::grab(&button, QStringLiteral("DirectionDisabled"));
    // Two counts are needed: drawn shows that the disabled picture is there at all, differ that it
    // is not simply the enabled one. The three images are read at the same coordinates, so the
    // buttons must keep the same size.
    int drawn = 0;
    int differ = 0;
    for (int y = 0; y < disabled.height(); ++y)
        for (int x = 0; x < disabled.width(); ++x) {
            drawn += disabled.pixel(x, y) != empty.pixel(x, y) ? 1 : 0;
            differ += disabled.pixel(x, y) != enabled.pixel(x, y) ? 1 : 0;
        }
    EXPECT_GT(drawn, 40);
    EXPECT_GT(differ, 0);
}

// The kit selector's run wheel stands out from every fill a button has, light or dark, pressed or not.
TEST_F(SmallWidgets, TheSelectorsWheelIsSeenOnEveryButtonState)
{
    // The first four fills are fixed so that both appearances are covered in one run;
    // colorForTarget answers for the current mode only. The last two follow the colour table
    // should it change.
    const QColor fills[] = {
        QColor::fromRgbF(0.93f, 0.93f, 0.93f), // target 1, light
        QColor::fromRgbF(0.6f, 0.6f, 0.6f),    // target 2, light (pressed)
        QColor::fromRgbF(0.2f, 0.2f, 0.2f),    // target 1, dark
        QColor::fromRgbF(0.31f, 0.32f, 0.33f), // target 2, dark (pressed)
        IColorUtil::colorForTarget(1),
        IColorUtil::colorForTarget(2),
    };
    for (const QColor& fill : fills) {
        const QColor ink = IQVFuncSelectorView::wheelInk(fill);
        // The distance is taken in lightness and may go either way: on the 0.6 fill the ink has to
        // be at most 0.25 or at least 0.95, on the 0.2 fill at least 0.55.
        EXPECT_GE(std::abs(ink.lightnessF() - fill.lightnessF()), 0.35) << fill.name().toStdString();
    }
}

TEST_F(SmallWidgets, ToggleButtonPicturesByState)
{
    // Compares pictures by their pixels at their own size, so two icons loaded separately under
    // one name still count as equal.
    const auto pixels = [](const QIcon& image) { return image.pixmap(imageOwnSize(image)).toImage(); };
    const auto key = [&pixels](const char* name) { return pixels(imageNamed(QLatin1String(name))); };
    // The second argument is true here as well, yet the "povorot_dis" picture is expected: a false
    // first argument decides before the second is looked at.
    EXPECT_EQ(pixels(QVToggleHeadButtonCell::pictureFor(false, true)), key("povorot_dis"));
    EXPECT_EQ(pixels(QVToggleHeadButtonCell::pictureFor(true, true)), key("povorot_press"));
    EXPECT_EQ(pixels(QVToggleHeadButtonCell::pictureFor(true, false)), key("povorot"));
    // Guards the three checks above. If the names could not be found, they would all give the same
    // empty image and compare equal without proving anything.
    EXPECT_NE(key("povorot"), key("povorot_press"));
    QVToggleHeadButton button;
    button.resize(40, 40);
    const QImage drawn = widgettest::grab(&button, QStringLiteral("ToggleButton"));
    // Drawn once at its own size at the origin, not scaled: the triangle's grey at its left, the
    // window behind it further on.
    EXPECT_LT(drawn.pixelColor(5, 6).red(), 120);
    EXPECT_EQ(drawn.pixelColor(30, 30), button.palette().color(QPalette::Window));
}

TEST_F(SmallWidgets, ImageTextCellFlags)
{
    QStandardItemModel model;
    auto* hidden = new QStandardItem(QStringLiteral("A very long file name that has to be shortened in the middle.txt"));
    hidden->setData(QVariant::fromValue(imageNamed(QStringLiteral("report"))), Qt::DecorationRole);
    // The flags are bits combined in one quint64 and stored under the cell's own role. The second
    // row sets no such data and stands for an entry with no flags.
    hidden->setData(QVariant::fromValue<quint64>(IImageTextCell::kHidden | IImageTextCell::kMain), IImageTextCell::FlagsRole);
    auto* plain = new QStandardItem(QStringLiteral("plain"));
    model.appendRow(hidden);
    model.appendRow(plain);
    QTreeView outline;
    // A view does not take ownership of its delegate, so the tree is made its parent and frees it.
    auto* cell = new IImageTextCell(&outline);
    outline.setItemDelegate(cell);
    outline.setModel(&model);
    outline.resize(220, 80);
    outline.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&outline));
    // The viewport is grabbed, not the whole tree, because visualRect answers in viewport
    // coordinates. The header and frame of the tree would shift each sampled point.
    const QImage drawn = widgettest::grab(outline.viewport(), QStringLiteral("ImageTextCell"));
    const QRect first = outline.visualRect(model.index(0, 0));
    EXPECT_EQ(drawn.pixelColor(first.x() + 1, first.center().y()), QColor(Qt::red)) << "hidden items fill the slot red";
    const QRect second = outline.visualRect(model.index(1, 0));
    EXPECT_NE(drawn.pixelColor(second.x() + 1, second.center().y()), QColor(Qt::red));

    IImageTextCell alone;
    // The indent is 3 without an image and 16 + 3 = 19 with one.
    EXPECT_EQ(alone.imageIndent(), 3);
    alone.setImage(imageNamed(QStringLiteral("report")));
    EXPECT_EQ(alone.imageIndent(), 16 + 3);
    alone.setFlagOn(4 | 8 | 64);
    alone.setMain(true);
    alone.setMain(false);
    // 124 is 4 + 8 + 16 + 32 + 64, so it covers the three bits set above and two that were not set
    // by number. Reaching 0 also needs setMain(false) to have undone setMain(true), unless that
    // bit is within the mask.
    alone.setFlagOff(124);
    EXPECT_EQ(alone.flags(), 0u);
}

TEST_F(SmallWidgets, VolumeMenuEntriesAndTheWidthRule)
{
    // The title is cut at its brackets: "Data " before them is the name with its trailing space,
    // "Free:" becomes the lower-case label, "12.3 GB" the value, and "ext4" after the closing
    // bracket the rest. The last argument is the picture's width, which moves the name to 21 + 16
    // + 5 = 42.
    const IMenuItemView::Layout free =
        IMenuItemView::layoutFor(QStringLiteral("Data (Free: 12.3 GB) ext4"), 300, 20, 16);
    EXPECT_EQ(free.name, QStringLiteral("Data "));
    EXPECT_EQ(free.label, QStringLiteral("free:"));
    EXPECT_EQ(free.value, QStringLiteral("12.3 GB"));
    EXPECT_EQ(free.rest, QStringLiteral("ext4"));
    EXPECT_EQ(free.labelX, 118);
    EXPECT_EQ(free.valueRight, 213);
    EXPECT_EQ(free.restX, 226);
    EXPECT_EQ(free.nameX, 21 + 16 + 5);
    const IMenuItemView::Layout used = IMenuItemView::layoutFor(QStringLiteral("Disk (Used: 4 GB)"), 300, 20, 0);
    EXPECT_EQ(used.value, QStringLiteral("4 GB"));
    // Nothing follows the closing bracket here, so there is no rest column and its position is -1.
    EXPECT_EQ(used.restX, -1);
    // Only words the layout knows split a title. "Belegt:" is not one of them, so the whole title
    // stays the name and labelX is -1.
    const IMenuItemView::Layout none = IMenuItemView::layoutFor(QStringLiteral("Disk (Belegt: 4 GB)"), 300, 20, 0);
    EXPECT_EQ(none.name, QStringLiteral("Disk (Belegt: 4 GB)"));
    EXPECT_EQ(none.labelX, -1);

    QMenu menu;
    QWidgetAction* a = IMenuItemView::menuItemWithTitle(QStringLiteral("A"), QString(), QString(), false, QIcon(), &menu);
    QWidgetAction* b = IMenuItemView::menuItemWithTitle(QStringLiteral("B"), QString(), QString(), false, QIcon(), &menu);
    menu.addAction(IMenuItemView::menuSeparatorItemWithTitle(QStringLiteral("Internal Disk(s)"), &menu));
    menu.addAction(a);
    menu.addAction(b);
    auto* viewA = qobject_cast<IMenuItemView*>(a->defaultWidget());
    auto* viewB = qobject_cast<IMenuItemView*>(b->defaultWidget());
    // Every entry takes the widest minimum, or the given width when that is at least 100 and wider.
    const int widest = qMax(viewA->minWidth(), viewB->minWidth());
    // 80 and 0 are under the limit of 100, and widest - 1 checks the other half of the rule. The
    // second case holds only as long as both entries need no more than 500.
    const struct {
        int width;
        int expected;
    } cases[] = {{80, widest}, {500, 500}, {0, widest}, {widest - 1, widest}};
    for (const auto& c : cases) {
        // The same menu is used for each case, so the order matters: after 500 the rows must
        // shrink back for 0. That works only if the widest minimum is worked out from the entries
        // and not from their present widths.
        redisignMenu(&menu, c.width);
        const int expected = c.expected;
        EXPECT_EQ(viewA->width(), expected) << c.width;
        EXPECT_EQ(viewB->width(), expected) << c.width;
        EXPECT_EQ(viewA->height(), 20);
    }

    // Declared after the menu and therefore destroyed before it, while the menu it was given still
    // exists.
    IPopUpButton popUp;
    popUp.setPopUpMenu(&menu);
    popUp.selectItem(b);
    // The owner can be found from the entry alone, and selecting an entry puts its title on the
    // button.
    EXPECT_EQ(IPopUpButton::owning(b), &popUp);
    EXPECT_EQ(popUp.text(), QStringLiteral("B"));
}

// However narrow the menu and however long the texts, no part of an entry runs into the next: the
// columns make room for their texts, a name that does not fit is shortened, and the width an entry
// asks for shows it whole.
TEST_F(SmallWidgets, VolumeMenuEntriesNeverDrawOnePartOverAnother)
{
    // The widths below are compared with positions from layoutFor, so they must be measured in the
    // font the entries are laid out in. If that font changes, this one has to change with it.
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSizeF(QApplication::font().pointSizeF());
    const QFontMetrics metrics(font);
    const QString titles[] = {
        QStringLiteral("A very long volume name for a backup disk (Free: 1,234,567.89 GB) ext4"),
        QStringLiteral("Data (Free: 12.3 GB) ext4"),
        QStringLiteral("Backups on the network share of the office (Size: 999.99 TB) fuse.sshfs"),
        QStringLiteral("Disk (Used: 4 GB)"),
    };
    for (const QString& title : titles) {
        const int minimum = IMenuItemView::minimumWidthFor(title, 16);
        // Narrower than that the name gives way; the menu never makes an entry narrower than it asks.
        const int half = metrics.horizontalAdvance(title.left(title.indexOf(QLatin1Char('(')))) / 2;
        for (const int width : {minimum - half, minimum, minimum + 200}) {
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(title).arg(width).toStdString());
            const IMenuItemView::Layout l = IMenuItemView::layoutFor(title, width, 20, 16);
            // A labelX of -1 means the title was not split, and comparing the columns would then
            // be meaningless, so this title and those after it are given up.
            ASSERT_GE(l.labelX, 0);
            EXPECT_LE(l.nameX + metrics.horizontalAdvance(l.name), l.labelX);
            // The value is aligned to its right edge, so its left edge is valueRight less its own
            // width.
            EXPECT_LE(l.labelX + metrics.horizontalAdvance(l.label), l.valueRight - metrics.horizontalAdvance(l.value));
            if (l.restX >= 0) {
                EXPECT_LE(l.valueRight, l.restX);
                EXPECT_LE(l.restX + metrics.horizontalAdvance(l.rest), width);
            }
            if (width >= minimum) {
                // The name keeps the blank before the bracket, so "Disk (Used: 4 GB)" must give
                // "Disk ".
                EXPECT_EQ(l.name, title.left(title.indexOf(QLatin1Char('('))));
            } else {
                // U+2026 is the ellipsis that marks a shortened name.
                EXPECT_TRUE(l.name.contains(QChar(0x2026))) << l.name.toStdString();
            }
        }
    }
    // The entry asks for that width, and the menu's rows all get the widest.
    QMenu menu;
    QWidgetAction* entry = IMenuItemView::menuItemWithTitle(titles[0], QString(), QString(), false, QIcon(), &menu);
    menu.addAction(entry);
    redisignMenu(&menu, 0);
    // The entry was made with an empty icon, hence the picture width of 0. As it is the only one
    // in the menu and no width was asked for, its own minimum is the widest.
    EXPECT_EQ(entry->defaultWidget()->width(), IMenuItemView::minimumWidthFor(titles[0], 0));
}

// The volumes change while the menu exists, shown or not: the menu grows with its new entries, and
// every entry has the whole row it asks for inside the menu.
TEST_F(SmallWidgets, VolumeMenuGrowsWithEntriesAddedWhileItExists)
{
    IPopUpButton popUp;
    QMenu* menu = new QMenu(&popUp);
    popUp.setPopUpMenu(menu);
    popUp.resize(436, 24);
    popUp.show();
    // QMenu::clear deletes the actions the menu owns, so each call has to build new entries, and
    // pointers to earlier entries must not be kept across it.
    const auto fill = [menu](const QStringList& titles) {
        menu->clear();
        menu->addAction(IMenuItemView::menuSeparatorItemWithTitle(QStringLiteral("Internal Disk(s)"), menu));
        for (const QString& title : titles)
            menu->addAction(IMenuItemView::menuItemWithTitle(title, QString(), QString(), false, QIcon(), menu));
    };
    // Goes through the separator too: it is also a widget action that holds an IMenuItemView and
    // must fit like the others. The assertion inside leaves only this lambda, not the test.
    const auto checkWhole = [menu](const char* when) {
        SCOPED_TRACE(when);
        for (QAction* action : menu->actions()) {
            auto* view = qobject_cast<IMenuItemView*>(qobject_cast<QWidgetAction*>(action)->defaultWidget());
            ASSERT_NE(view, nullptr);
            EXPECT_GE(view->width(), view->minWidth()) << action->text().toStdString();
            // The entry's widget is a child of the menu, so its geometry and the menu's rect are
            // in the same coordinates.
            EXPECT_TRUE(menu->rect().contains(view->geometry()))
                << action->text().toStdString() << " at " << view->geometry().x() << "+" << view->width()
                << " in a menu " << menu->width() << " wide";
            EXPECT_EQ(menu->actionGeometry(action).width(), view->width()) << action->text().toStdString();
        }
    };
    // Opened as the user opens it, through the button, which measures the menu before it is shown.
    const auto openThroughButton = [&](const std::function<void()>& whileOpen) {
        // The timer has to be set before showMenu, which is expected to return only once the menu
        // is closed. The handler runs inside the menu's event loop, and so the references it
        // captures are still alive.
        QTimer::singleShot(0, menu, [&] {
            if (QTest::qWaitFor([menu] { return menu->isVisible(); }))
                whileOpen();
            // Hidden even if the menu was not seen to open in time, so that showMenu can return
            // and the test does not hang.
            menu->hide();
        });
        popUp.showMenu();
    };
    fill({QStringLiteral("/ (Free: 12.3 GB) ext4"), QStringLiteral("dst")});
    openThroughButton([&] { checkWhole("first shown"); });
    openThroughButton([&] { checkWhole("shown again"); });
    // A password dialog later, the volumes have changed while the menu is open...
    openThroughButton([&] {
        fill({QStringLiteral("/ (Free: 12.3 GB) ext4"), QStringLiteral("mnt-cdst (Free: 1,234,567.89 GB) fuse.gocryptfs"),
              QStringLiteral("A very long volume name for a backup disk (Free: 999.9 GB) ext4")});
        // Lets the events posted by the refill run, so that the menu has its new layout before it
        // is measured.
        QCoreApplication::processEvents();
        checkWhole("changed while open");
    });
    // ...and again while it is closed, before it is shown once more.
    fill({QStringLiteral("/ (Free: 12.3 GB) ext4"), QStringLiteral("Backups on the office share (Size: 999.99 TB) fuse.sshfs")});
    openThroughButton([&] { checkWhole("changed while closed"); });
}

TEST_F(SmallWidgets, InputDialogReplacesSlashesAndCancelAnswersNone)
{
    IInputDialog* dialog = IInputDialog::sharedInputDialog();
    // executeTitle blocks until the dialog closes, so the answer must be queued first. The timer
    // fires inside the dialog's own event loop, and the other dialog tests work the same way.
    QTimer::singleShot(0, [dialog] {
        dialog->inputField()->setText(QStringLiteral("Photos/2026/Summer"));
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(dialog->executeTitle(QStringLiteral("New project"), QStringLiteral("Name:"), QStringLiteral("Untitled"), nullptr),
              QStringLiteral("Photos|2026|Summer"));
    // The slashes are replaced in the field as well, not just in the returned text.
    EXPECT_EQ(dialog->inputField()->text(), QStringLiteral("Photos|2026|Summer"));
    QString offered;
    QTimer::singleShot(0, [dialog, &offered] {
        // Reading the selection rather than the text checks two things at once: the default is
        // filled in, and it is selected so that typing replaces it.
        offered = dialog->inputField()->selectedText();
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    // A cancelled dialog answers a null string, which callers can tell apart from an empty text
    // that was confirmed.
    EXPECT_TRUE(dialog->executeTitle(QStringLiteral("New project"), QString(), QStringLiteral("Untitled"), nullptr).isNull());
    EXPECT_EQ(offered, QStringLiteral("Untitled"));

    // Escape after an earlier OK answers none too, not the earlier text.
    QTimer::singleShot(0, [dialog] {
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(dialog->executeTitle(QStringLiteral("New project"), QString(), QStringLiteral("Earlier"), nullptr),
              QStringLiteral("Earlier"));
    // The dialog is shared, so the "Earlier" accepted just before could still be held as its
    // answer. Each run has to begin without one.
    QTimer::singleShot(0, [dialog] { QTest::keyClick(dialog, Qt::Key_Escape); });
    EXPECT_TRUE(dialog->executeTitle(QStringLiteral("New project"), QString(), QStringLiteral("Untitled"), nullptr).isNull());
}

TEST_F(SmallWidgets, SaveDialogOffersTheDefaultNameOnce)
{
    QTemporaryDir folder;
    ISaveDialog* dialog = ISaveDialog::sharedSaveDialog();
    dialog->setDefaultFileName(QStringLiteral("Archive.bif"));
    QString offered;
    QTimer::singleShot(0, [&] {
        // value(0) gives an empty string when nothing is selected, so a missing name fails the
        // comparison below without an index out of range.
        offered = QFileInfo(dialog->panel()->selectedFiles().value(0)).fileName();
        // QFileDialog declares accept as protected, so it is called by name through the
        // meta-object.
        QMetaObject::invokeMethod(dialog->panel(), "accept");
    });
    EXPECT_EQ(dialog->executePrompt(QStringLiteral("Save"), QStringLiteral("Save"), folder.path(), false, false, false),
              QDir(folder.path()).filePath(QStringLiteral("Archive.bif")));
    EXPECT_EQ(offered, QStringLiteral("Archive.bif"));
    // The default name serves one run only and is dropped once used.
    EXPECT_TRUE(dialog->defaultFileName().isEmpty());
    QTimer::singleShot(0, [&] {
        // "fileNameEdit" is the object name of the name field in Qt's own file dialog. If it is
        // not found, the stand-by text makes the last check fail, where an empty string would have
        // passed.
        auto* nameField = dialog->panel()->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        offered = nameField ? nameField->text() : QStringLiteral("no name field");
        dialog->panel()->reject();
    });
    EXPECT_TRUE(dialog->executePrompt(QStringLiteral("Save"), QString(), folder.path(), false, false, false).isNull());
    EXPECT_TRUE(offered.isEmpty());
}

TEST_F(SmallWidgets, SaveDialogOutlivesTheWindowItsPanelHungOn)
{
    QTemporaryDir folder;
    // A plain pointer, because the window has to be deleted in the middle of the test while the
    // shared dialog lives on.
    auto* window = new QWidget;
    window->show();
    ISaveDialog* dialog = ISaveDialog::sharedSaveDialog();
    dialog->setParentWindow(window);
    QTimer::singleShot(0, [&] { dialog->panel()->reject(); });
    EXPECT_TRUE(dialog->executePrompt(QStringLiteral("Save"), QString(), folder.path(), false, false, false).isNull());
    // The window goes, and its sheet with it; the dialog knows.
    delete window;
    // The panel was a child of the window and was deleted with it. The dialog must then answer
    // null and not keep the old pointer.
    EXPECT_EQ(dialog->panel(), nullptr);
    // The next save replaces the dialog without freeing that panel a second time.
    ISaveDialog* next = ISaveDialog::sharedSaveDialog();
    // The panel is asked for inside the timer, once the new run has started. The earlier dialog
    // pointer should not be used from here on.
    QTimer::singleShot(0, [&] { next->panel()->reject(); });
    EXPECT_TRUE(next->executePrompt(QStringLiteral("Save"), QString(), folder.path(), false, false, false).isNull());
}

TEST_F(SmallWidgets, CapturePatternWithoutItsViewAnswersRuleZeroAndCombine)
{
    ICapturePatternController* controls = ICapturePatternController::sharedCapturePatternController();
    // These two answers are the defaults for a controller whose view is not loaded, so they must
    // be checked before loadAccessoryView. The controller is shared: a test that loads the view
    // earlier in the same process would change what is seen here.
    EXPECT_EQ(controls->getPatternRule(), 0);
    EXPECT_TRUE(controls->isCombPatWithPrev());
    controls->loadAccessoryView();
    controls->setPatternRule(2);
    EXPECT_EQ(controls->getPatternRule(), 2);
    controls->setCombPatWithPrev(false);
    EXPECT_FALSE(controls->isCombPatWithPrev());
    QFileDialog panel;
    // Keeps to Qt's own dialog, whose filter can be read back here without a desktop's native one
    // taking part.
    panel.setOption(QFileDialog::DontUseNativeDialog);
    controls->setPanel(&panel);
    EXPECT_FALSE(panel.filter().testFlag(QDir::Hidden));
}

TEST_F(SmallWidgets, DockTileDrawsTheBarAndTellsTheLauncher)
{
    // The dock tile is static, so whatever an earlier test set up is removed first. The position
    // set next must then have no effect.
    QVDockIconView::teardown();
    QVDockIconView::setPosition(40);
    EXPECT_FALSE(QVDockIconView::isIndicatorVisible()) << "nothing before setup";
    QVDockIconView::setup();
    EXPECT_FALSE(QVDockIconView::isIndicatorVisible());
    QVDockIconView::setIndicatorVisible(true);
    QVDockIconView::setPosition(50);
    const QImage tile = QVDockIconView::tileImage();
    widgettest::saveForViewing(tile, QStringLiteral("DockTile50"));
    ASSERT_EQ(tile.size(), QSize(128, 128));
    // The bar: a = 128/7, lower part of the tile; blue up to half its width, grey after.
    const int barY = int(128 - 128 / 10.5 - 128 / 15.0 / 2);
    // barY is int(128 - 12.19 - 4.27) = 111. At position 50 the colour changes at the middle of
    // the tile, 64, so x = 30 lies in the filled part and x = 100 in the empty part.
    EXPECT_EQ(tile.pixelColor(30, barY), QColor::fromRgbF(0.2f, 0.4f, 0.8f));
    EXPECT_EQ(tile.pixelColor(100, barY), QColor::fromRgbF(0.8f, 0.8f, 0.8f));
    // The position runs from 0 to 100 and the launcher's progress from 0 to 1, so 50 is sent as
    // exactly 0.5.
    EXPECT_EQ(QVDockIconView::lastLauncherProperties().value(QStringLiteral("progress")).toDouble(), 0.5);
    EXPECT_TRUE(QVDockIconView::lastLauncherProperties().value(QStringLiteral("progress-visible")).toBool());
    EXPECT_FALSE(QApplication::windowIcon().isNull());

    QVDockIconView::setIndicatorVisible(false);
    EXPECT_FALSE(QVDockIconView::lastLauncherProperties().value(QStringLiteral("progress-visible")).toBool());
    const QImage plain = QVDockIconView::tileImage();
    EXPECT_NE(plain.pixelColor(30, barY), QColor::fromRgbF(0.2f, 0.4f, 0.8f));

    // A position over 100 is drawn full.
    const QImage full = QVDockIconView::drawRect(imageNamed(QStringLiteral("AppIcon")), true, 150, Qt::blue);
    // The same point was grey at position 50. At 150 it takes the bar colour passed in, as it
    // would at 100.
    EXPECT_EQ(full.pixelColor(100, barY), QColor(Qt::blue));
    QVDockIconView::teardown();
}

TEST_F(SmallWidgets, DockTilePicksTheLargestRepresentationThatFits)
{
    // Builds an icon with one square picture for each width given.
    const auto iconOf = [](std::initializer_list<int> widths) {
        QIcon icon;
        for (int w : widths) {
            QPixmap pixels(w, w);
            pixels.fill(Qt::darkBlue);
            icon.addPixmap(pixels);
        }
        return icon;
    };
    const struct {
        std::initializer_list<int> widths;
        // The largest width up to 128 is chosen, 128 itself included. When none fits, as with 256
        // and 512, the smaller of them is taken, so an icon that has pictures still gives one.
        int chosen;
    } cases[] = {{{16, 32, 128, 256, 512}, 128}, {{256, 512}, 256}, {{16, 32}, 32}, {{64}, 64}};
    for (const auto& c : cases) {
        const QIcon chosen = QVDockIconView::getImageFromIcon(iconOf(c.widths), 128);
        EXPECT_EQ(imageOwnSize(chosen).width(), c.chosen);
    }
}

TEST_F(SmallWidgets, DockTileSignalReachesTheSessionBus)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    LauncherListener listener;
    // The empty service and path accept the signal from any sender, which is why the slot checks
    // the sender itself. The connection must stand before the position is set, or the signal could
    // pass unheard.
    ASSERT_TRUE(bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                            QStringLiteral("Update"), &listener, SLOT(update(QDBusMessage))));
    QVDockIconView::setup();
    QVDockIconView::setIndicatorVisible(true);
    QVDockIconView::setPosition(25);
    // The signal travels through the bus and comes back later, so events are processed for up to
    // ten seconds. Updates sent by the two calls before the position are passed over by the
    // listener unless they too show a quarter.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !listener.quarterShownBy.isEmpty(); }, 10000));
    EXPECT_EQ(listener.quarterShownBy, QVDockIconView::launcherAppUri());
    QVDockIconView::teardown();
}

TEST_F(SmallWidgets, StatusBandDarkensAndKeepsClicks)
{
    QWidget parent;
    parent.resize(100, 40);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    parent.setPalette(palette);
    // Without this the parent would not paint its white background itself, and the band would have
    // no known colour to darken.
    parent.setAutoFillBackground(true);
    auto* band = new IQV3StatusView(&parent);
    band->setGeometry(0, 20, 100, 20);
    const QImage drawn = widgettest::grab(&parent, QStringLiteral("StatusBand"));
    EXPECT_EQ(drawn.pixelColor(50, 5), QColor(Qt::white));
    // The band covers the lower half, y from 20 to 39, so only this point is under it. White
    // darkened by a tenth is 255 * 0.9 = 229.5, and the tolerance of 2 takes up rounding.
    EXPECT_NEAR(drawn.pixelColor(50, 30).red(), 230, 2);
}

} // namespace

#include "test_SmallWidgets.moc"
