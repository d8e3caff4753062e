#pragma once
// Helpers of the widget tests: the build's bundle as the main bundle, and grabs of windows written
// where MV_GRAB_DIR points (for a person to look at), always returned for the test to read pixels;
// pictures of the whole screen under an X server where MV_SHOT_DIR points.
#include "platform/Bundle.h"
#include "platform/ProcessRunner.h"

#include "TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QWidget>

#include <gtest/gtest.h>

namespace widgettest {

inline void useBuildBundle() { platform::Bundle::setMainBundlePath(testsupport::bundlePath()); }

// The window's child of the name; a failure of the test when it has none.
template <typename T>
T* child(const QObject* window, const char* name)
{
    T* widget = window->findChild<T*>(QLatin1String(name));
    EXPECT_TRUE(widget) << name;
    return widget;
}

// The user picks the item with the tag in the window's pop-up of the name.
inline void pick(const QObject* window, const char* popUp, int tag)
{
    auto* box = child<QComboBox>(window, popUp);
    ASSERT_TRUE(box);
    const int index = box->findData(tag);
    ASSERT_GE(index, 0) << popUp << " " << tag;
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// The user types the text into the window's field of the name and leaves the field.
inline void type(const QObject* window, const char* field, const QString& text)
{
    auto* edit = child<QLineEdit>(window, field);
    ASSERT_TRUE(edit);
    edit->setText(text);
    emit edit->textEdited(text);
    emit edit->editingFinished();
}

inline QImage grab(QWidget* widget, const QString& name)
{
    const QImage image = widget->grab().toImage();
    const QByteArray dir = qgetenv("MV_GRAB_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    return image;
}

inline void saveForViewing(const QImage& image, const QString& name)
{
    const QByteArray dir = qgetenv("MV_GRAB_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The whole screen as a person sees it (every window in its window manager's frame) saved as
// MV_SHOT_DIR/fileName, under an X server only. `front`, when given, comes to the front and takes
// the focus first; the picture is taken once every window that shows is on the screen and drawn.
inline void screenShot(const QString& fileName, QWidget* front = nullptr)
{
    const QByteArray dir = qgetenv("MV_SHOT_DIR");
    if (dir.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    if (front) {
        front->raise();
        front->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(front)) << fileName.toStdString();
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window)) << fileName.toStdString();
        window->repaint();
    }
    const QString grab = QCoreApplication::applicationDirPath() + QStringLiteral("/screen_grab");
    const platform::RunResult result = platform::ProcessRunner::run(
        platform::ProcessRequest(grab, {QString::fromLocal8Bit(dir) + QLatin1Char('/') + fileName}), 30000);
    EXPECT_TRUE(result.success()) << fileName.toStdString() << " " << result.startError.toStdString();
}

// A window with one of its menus open where it shows, drawn as one picture (menus are windows of
// their own, so a grab of the window alone never shows them). The menu is closed again afterwards.
inline QImage grabWithOpenMenu(QWidget* window, QMenu* menu, const QString& name)
{
    QApplication::processEvents();
    const QImage back = window->grab().toImage();
    const QImage front = menu->grab().toImage();
    const QPoint at = menu->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0));
    const QRect area = QRect(QPoint(0, 0), back.size() / back.devicePixelRatio())
                           .united(QRect(at, front.size() / front.devicePixelRatio()));
    QImage image(area.size() * back.devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(back.devicePixelRatio());
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.drawImage(-area.topLeft(), back);
        painter.drawImage(at - area.topLeft(), front);
    }
    menu->hide();
    saveForViewing(image, name);
    return image;
}

// A window with the menu of one of its buttons open below that button, drawn as one picture.
inline QImage grabWithMenu(QWidget* window, QPushButton* button, const QString& name)
{
    QMenu* menu = button->menu();
    if (!menu)
        return grab(window, name);
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    return grabWithOpenMenu(window, menu, name);
}

// How many pixels of the rectangle differ clearly from the colour.
inline int pixelsDifferentFrom(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 40)
{
    int count = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) > tolerance)
                ++count;
        }
    return count;
}

// "*" on every top row of the view, as a person opens everything below each.
inline void pressStarOnEveryTopRow(QTreeView* view)
{
    QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        view->setCurrentIndex(model->index(row, 0));
        QTest::keyClick(view, Qt::Key_Asterisk);
    }
}

// Every row the view shows that is no folder (isFolder of its index) is marked as never having
// rows: no expander, and no open state kept in the view for it; every folder may have rows. The
// number of files met.
template <typename IsFolder>
qsizetype expectFilesNeverHaveRows(QTreeView* view, IsFolder isFolder, const QModelIndex& parent = QModelIndex())
{
    qsizetype files = 0;
    QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        const bool never = model->flags(index) & Qt::ItemNeverHasChildren;
        if (isFolder(index)) {
            EXPECT_FALSE(never) << index.data().toString().toStdString();
            if (view->isExpanded(index))
                files += expectFilesNeverHaveRows(view, isFolder, index);
            continue;
        }
        ++files;
        // One message for a whole tree that fails, not one per row.
        if (!never || model->hasChildren(index) || view->isExpanded(index)) {
            ADD_FAILURE() << "the file row " << index.data().toString().toStdString()
                          << " may have rows or is marked open";
            return files;
        }
    }
    return files;
}

} // namespace widgettest
