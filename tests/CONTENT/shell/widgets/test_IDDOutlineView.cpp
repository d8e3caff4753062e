// The content outline takes dropped files and templates only while its controller allows it, shows
// its hint while the content is empty, and keeps the scroll position for its controller; a template
// button darkens while pressed and acts as a button on a click.
#include "IDDImageView.h"
#include "IDDOutlineView.h"

#include "WidgetTestSupport.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Records what the outline hands over, so a test can compare it afterwards. It is a QObject as
// well as the controller interface because `setController` also takes a plain QObject, as the end
// of the first test shows.
class Controller : public QObject, public IDDOutlineViewController {
public:
    void addFilesToContent(const QStringList& paths) override { files += paths; }
    void addTemplateToContent(const QString& name, const QIcon&) override { templates.append(name); }
    bool isBackupRunning() override { return false; }
    bool isDragAndDrop() override { return allowed; }
    void reloadViewData() override { ++reloads; }
    bool allowed = true;
    QStringList files, templates;
    int reloads = 0;
};

// Sends the event straight to the viewport, where an item view receives its drags, and answers
// whether the outline accepted it. The event only points at `data`; the caller keeps ownership.
bool dragEntered(IDDOutlineView& outline, QMimeData* data)
{
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(outline.viewport(), &enter);
    return enter.isAccepted();
}

// Goes with `dragEntered`: no real drag session runs, so a test has to send the enter event itself
// before the drop.
void drop(IDDOutlineView& outline, QMimeData* data)
{
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(outline.viewport(), &event);
}

TEST(ContentOutline, DropsOnlyWhileTheControllerAllowsThem)
{
    IDDOutlineView outline;
    QStandardItemModel model(0, 1);
    outline.setModel(&model);
    outline.resize(200, 200);
    Controller controller;
    outline.setController(&controller);
    QObject notAController;

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/home/u/Documents")), QUrl::fromLocalFile(QStringLiteral("/home/u/a.txt"))});
    QMimeData other;
    other.setText(QStringLiteral("plain text"));

    // Refusal is checked before any drag was accepted, so the highlight cannot be left over from
    // an earlier one.
    controller.allowed = false;
    EXPECT_FALSE(dragEntered(outline, &files));
    EXPECT_FALSE(outline.isHighlighted());
    controller.allowed = true;
    // The controller allows drops by now, so this refusal comes from the data: plain text carries
    // no file URLs.
    EXPECT_FALSE(dragEntered(outline, &other));
    EXPECT_TRUE(dragEntered(outline, &files));
    EXPECT_TRUE(outline.isHighlighted());
    // One drop of two files clears the highlight, passes both local paths in URL order and reloads
    // once, not once per file.
    drop(outline, &files);
    EXPECT_FALSE(outline.isHighlighted());
    EXPECT_EQ(controller.files, (QStringList{QStringLiteral("/home/u/Documents"), QStringLiteral("/home/u/a.txt")}));
    EXPECT_EQ(controller.reloads, 1);

    // A QObject without the controller interface leaves the outline with no controller, and then
    // even files it took before are refused.
    outline.setController(&notAController);
    EXPECT_EQ(outline.controller(), nullptr);
    EXPECT_FALSE(dragEntered(outline, &files));
}

TEST(ContentOutline, EmptyHintAndScrollPosition)
{
    widgettest::useBuildBundle();
    IDDOutlineView outline;
    QStandardItemModel model(0, 1);
    // A hundred rows are far taller than the 150 pixel view, so there is room to scroll to y = 30.
    for (int i = 0; i < 100; ++i)
        model.appendRow(new QStandardItem(QStringLiteral("Item %1").arg(i)));
    outline.setModel(&model);
    outline.resize(200, 150);
    outline.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&outline));
    // The spy starts after the window is exposed, so scrolling during the first layout is not
    // counted.
    QSignalSpy scrolled(&outline, &IDDOutlineView::outlineViewScrollerPositionDidChange);
    outline.setScrollRect(QRect(0, 30, 100, 100));
    EXPECT_EQ(outline.scrollRect(), QRect(0, 30, 100, 100));
    EXPECT_EQ(scrolled.count(), 1);
    outline.setScrollRect(QRect(0, 5, 0, 100)); // a width of 0 is ignored
    EXPECT_EQ(outline.scrollRect().y(), 30);

    bool empty = true;
    // The source does two jobs: it writes the hint through the pointer and returns whether the
    // content is empty.
    outline.setEmptyContentSource([&empty](QString* hint) {
        *hint = QStringLiteral("Drag folders and files here");
        return empty;
    });
    outline.viewport()->repaint();
    const QImage hint = widgettest::grab(outline.viewport(), QStringLiteral("ContentOutlineEmpty"));
    const QColor fill = hint.pixelColor(5, 5);
    // The band is 40 pixels high and starts 25 above the middle: in a picture 150 high it covers y
    // = 50 to 90. The corner pixel supplies the fill to compare with.
    EXPECT_GT(widgettest::pixelsDifferentFrom(hint, QRect(10, hint.height() / 2 - 25, hint.width() - 20, 40), fill), 30);
}

TEST(TemplateButton, DarkensWhilePressedAndClicks)
{
    IDDImageView button;
    QPixmap picture(20, 20);
    picture.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is handed to the button.
        QPainter painter(&picture);
        painter.fillRect(QRect(0, 0, 10, 20), Qt::white);
    }
    button.setImage(picture);
    const QImage pressed = button.alternateImage().toImage();
    // 255 × (1 − 0.4) = 153 in each channel. The sample at x = 5 lies in the white half, the next
    // one at x = 15 in the transparent half.
    EXPECT_EQ(pressed.pixelColor(5, 5), QColor(153, 153, 153)) << "white under black at 40 %";
    EXPECT_EQ(qAlpha(pressed.pixel(15, 5)), 0) << "transparent pixels stay transparent";
    EXPECT_EQ(button.description(), QStringLiteral("No description"));
    button.resize(20, 20);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QSignalSpy clicked(&button, &IDDImageView::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicked.count(), 1);
}

} // namespace
