#pragma once
// The strip at the top of the synchronisation pane: the current synchronisation project's two folders
// in two boxes (left the first folder, right the second) with the direction between them. A folder
// dragged onto a box becomes that side's folder, a click on a box asks the pane to choose one, and the
// menu under the central arrow changes the direction.
//
// The pane fills it from its current project and hears its requests through the signals.
// Main thread only.
#include "ISynchron.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class PXBigButton;
class QAction;
class QMenu;
class QMimeData;
class QPushButton;

class IQVSynchronizerTopPanel : public QWidget {
    Q_OBJECT
public:
    explicit IQVSynchronizerTopPanel(QWidget* parent = nullptr);
    ~IQVSynchronizerTopPanel() override;

    // The pane's current project (drops go to it; none, a clone project or a running one refuses every
    // drop).
    void setProject(ISynchron* project) { m_project = project; }
    ISynchron* project() const { return m_project.data(); }

    void setFirstFolder(const QString& path);
    void setSecondFolder(const QString& path);
    QString firstFolder() const { return m_firstFolder; }
    QString secondFolder() const { return m_secondFolder; }
    // 0 left to right, 1 right to left, 2 both ways.
    void setDirection(qint64 direction);
    qint64 direction() const { return m_direction; }
    // Each folder's activity becomes whether it exists as a folder.
    void verifyFolders();
    void setFirstFolderActivity(bool active) { m_firstFolderActivity = active; update(); }
    void setSecondFolderActivity(bool active) { m_secondFolderActivity = active; update(); }
    bool isFirstFolderActive() const { return m_firstFolderActivity; }
    bool isSecondFolderActive() const { return m_secondFolderActivity; }
    void setEnable(bool enable) { _enable = enable; update(); }
    void setDirectionChangeEnabled(bool enabled);
    // The box under a drag: -1 none, 0 left, 1 right.
    qint64 highlightPanelIndex() const { return highlightPanelIndex_; }
    QMenu* directionMenu() const { return m_directMenu; }
    PXBigButton* directionButton() const { return btnDirArrow; }

    // ---- Geometry (points)
    // Width of each box less the space for its button.
    static int boxWidth(int panelWidth, int buttonWidth);
    // x of the centre strip.
    static int centreStripX(int panelWidth) { return panelWidth / 2 - 25; }
    QRect leftHitArea() const { return m_leftTrackingRect; }
    QRect rightHitArea() const { return m_rightTrackingRect; }
    QRect getDirArrowRect();

    // ---- Decisions of a drag
    // The folder a drag carries (its first file), empty when it carries no existing folder or the
    // current project is no synchronisation project.
    QString acceptedFolder(const QMimeData* data) const;
    // The side a drop at x chooses: 0 left, 1 right (half the width and more).
    int sideForX(int x) const { return x < width() / 2 ? 0 : 1; }
    // A folder dropped at x: the panel's and the project's folder of that side change.
    bool dropFolder(const QString& path, int x);

    // The direction chosen from the menu; nothing happens for the direction shown.
    void selectDirection(qint64 direction);
    QSize sizeHint() const override;

    // The folder box at a point: 1 left, 2 right, 0 neither.
    int folderPlaceAt(const QPoint& at) const
    {
        return m_leftTrackingRect.contains(at) ? 1 : m_rightTrackingRect.contains(at) ? 2 : 0;
    }

signals:
    // A context menu over a folder box (place 1 left, 2 right) at a point of the screen.
    void folderMenuRequested(int place, const QPoint& globalPos);
    void chooseFirstFolder();
    void chooseSecondFolder();
    // The direction menu opens, and the user chose a new direction in it (the pane gives it to the
    // project the menu was opened for).
    void directionMenuOpened();
    void directionChosen(qint64 direction);
    // A dropped folder changed the project (property change kind 7).
    void projectPropertyChanged(int kind);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void layoutControls();
    void actDirectButtonClick();

    bool _enable = true;
    QPointer<ISynchron> m_project;
    qint64 m_direction = -1;
    QString m_firstFolder;
    QString m_secondFolder;
    bool m_firstFolderActivity = false;
    bool m_secondFolderActivity = false;
    qint64 highlightPanelIndex_ = -1;
    QAction* m_checkedItem = nullptr;
    PXBigButton* btnDirArrow = nullptr;
    QPushButton* btnLeftFolderButton = nullptr;
    QPushButton* btnRightFolderButton = nullptr;
    QRect m_buttonArrowFrame;
    QRect m_leftTrackingRect;
    QRect m_rightTrackingRect;
    QMenu* m_directMenu = nullptr;
};
