#include "IQVSynchronizerTopPanel.h"

#include "CBFileNameCodec.h"

#include "IColorUtil.h"
#include "IIconUtil.h"
#include "ISynchron.h"
#include "PXBigButton.h"
#include "QVFormat.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolTip>
#include <QUrl>

namespace {

// Images of the shared icon set.
constexpr int kIconLeftToRight = 14;
constexpr int kIconRightToLeft = 15;
constexpr int kIconBoth = 16;
constexpr int kIconStripLeft = 17;
constexpr int kIconStripRight = 18;
constexpr int kIconStripMiddle = 19;
// Colour targets.
constexpr int kColorFolderText = 6;
constexpr int kColorDimmedText = 7;
constexpr int kColorBoxBorder = 8;
constexpr int kColorStripOutline = 9;
constexpr int kColorHighlightBorder = 11;
constexpr int kColorBoxInterior = 12;

constexpr int kBoxHeight = 22;
constexpr int kStripWidth = 50;

QIcon image(int index)
{
    IIconUtil* icons = IIconUtil::shared();
    return icons ? icons->icon(index, 0) : QIcon();
}

QSize ownSize(int index, QSize fallback)
{
    const QIcon icon = image(index);
    const QSize size = icon.isNull() ? QSize() : imageOwnSize(icon);
    return size.isValid() && !size.isEmpty() ? size : fallback;
}

QString dropText()
{
    return QVLocalized("Drag a folder here to synchronize");
}

bool isFolder(const QString& path)
{
    // By its bytes: a folder whose name is not UTF-8 is one too.
    return fileNameIsFolder(path);
}

} // namespace

IQVSynchronizerTopPanel::IQVSynchronizerTopPanel(QWidget* parent)
    : QWidget(parent)
    , m_firstFolder(QStringLiteral("~/Documents/"))
    , m_secondFolder(QStringLiteral("/Backup/Documents/"))
{
    setObjectName(QStringLiteral("synchronizerTopPanel"));
    setAcceptDrops(true);
    setMouseTracking(true);

    m_directMenu = new QMenu(this);
    m_directMenu->setObjectName(QStringLiteral("directionMenu"));
    const char* titles[] = {"Left to right", "Right to left", "Bidirectional"};
    for (int index = 0; index < 3; ++index) {
        QAction* item = m_directMenu->addAction(QVLocalized(titles[index]));
        item->setCheckable(true);
        item->setData(index);
        connect(item, &QAction::triggered, this, [this, index] { selectDirection(index); });
    }
    connect(m_directMenu, &QMenu::aboutToShow, this, &IQVSynchronizerTopPanel::directionMenuOpened);
    m_checkedItem = m_directMenu->actions().first();
    m_checkedItem->setChecked(true);

    btnDirArrow = new PXBigButton(this);
    btnDirArrow->setObjectName(QStringLiteral("btnDirArrow"));
    btnDirArrow->setToolTip(QVLocalized("Direction of the synchronization"));
    btnDirArrow->setDrawImagesToButtonSize(true);
    connect(btnDirArrow, &PXBigButton::clicked, this, &IQVSynchronizerTopPanel::actDirectButtonClick);

    btnLeftFolderButton = new QPushButton(QStringLiteral("\u2026"), this);
    btnLeftFolderButton->setObjectName(QStringLiteral("btnLeftFolderButton"));
    btnLeftFolderButton->setToolTip(QVLocalized("Choose the left folder"));
    btnLeftFolderButton->setFixedSize(26, kBoxHeight);
    connect(btnLeftFolderButton, &QPushButton::clicked, this, &IQVSynchronizerTopPanel::chooseFirstFolder);
    btnRightFolderButton = new QPushButton(QStringLiteral("\u2026"), this);
    btnRightFolderButton->setObjectName(QStringLiteral("btnRightFolderButton"));
    btnRightFolderButton->setToolTip(QVLocalized("Choose the right folder"));
    btnRightFolderButton->setFixedSize(26, kBoxHeight);
    connect(btnRightFolderButton, &QPushButton::clicked, this, &IQVSynchronizerTopPanel::chooseSecondFolder);

    m_direction = -1;
    setDirection(kSyncDirectionFirstToSecond);
    setMinimumHeight(kBoxHeight + 6);
}

IQVSynchronizerTopPanel::~IQVSynchronizerTopPanel() = default;

QSize IQVSynchronizerTopPanel::sizeHint() const
{
    return QSize(600, std::max(kBoxHeight + 6, ownSize(kIconStripMiddle, QSize(1, kBoxHeight + 6)).height()));
}

// ---------------------------------------------------------------------------------------------
// Folders and direction

void IQVSynchronizerTopPanel::setFirstFolder(const QString& path)
{
    m_firstFolder = path;
    highlightPanelIndex_ = -1;
    update();
}

void IQVSynchronizerTopPanel::setSecondFolder(const QString& path)
{
    m_secondFolder = path;
    highlightPanelIndex_ = -1;
    update();
}

void IQVSynchronizerTopPanel::verifyFolders()
{
    m_firstFolderActivity = isFolder(m_firstFolder);
    m_secondFolderActivity = isFolder(m_secondFolder);
    update();
}

void IQVSynchronizerTopPanel::setDirection(qint64 direction)
{
    if (direction == m_direction)
        return;
    const QList<QAction*> items = m_directMenu->actions();
    if (m_checkedItem)
        m_checkedItem->setChecked(false);
    m_checkedItem = direction >= 0 && direction < items.size() ? items.at(int(direction)) : nullptr;
    if (m_checkedItem)
        m_checkedItem->setChecked(true);
    m_direction = direction;
    update();
}

void IQVSynchronizerTopPanel::selectDirection(qint64 direction)
{
    if (direction == m_direction) {
        // The tick stays where it was.
        if (m_checkedItem)
            m_checkedItem->setChecked(true);
        return;
    }
    setDirection(direction);
    emit directionChosen(direction);
}

void IQVSynchronizerTopPanel::setDirectionChangeEnabled(bool enabled)
{
    btnDirArrow->setEnabled(enabled);
}

void IQVSynchronizerTopPanel::actDirectButtonClick()
{
    const QRect frame = getDirArrowRect();
    m_directMenu->popup(mapToGlobal(QPoint(frame.left(), frame.bottom())));
}

// ---------------------------------------------------------------------------------------------
// Geometry

int IQVSynchronizerTopPanel::boxWidth(int panelWidth, int buttonWidth)
{
    const int perSide = (panelWidth - kStripWidth) / 2 - 6;
    return perSide - buttonWidth - 3;
}

QRect IQVSynchronizerTopPanel::getDirArrowRect()
{
    const QSize arrow = ownSize(kIconBoth, QSize(16, 12)) * 2;
    const int x = (width() - arrow.width()) / 2 - 1;
    const int y = std::max(0, (height() - arrow.height()) / 2);
    m_buttonArrowFrame = QRect(QPoint(x, y), arrow);
    return m_buttonArrowFrame;
}

void IQVSynchronizerTopPanel::layoutControls()
{
    const int w = width();
    const int q = boxWidth(w, btnLeftFolderButton->width());
    const int y = (height() - kBoxHeight) / 2;
    btnDirArrow->setGeometry(getDirArrowRect());
    btnLeftFolderButton->move(q + 3, y);
    const int rightX = w / 2 + 31 + 1;
    btnRightFolderButton->move(rightX + q - 2 + 3, y);
    m_leftTrackingRect = QRect(0, y, q, kBoxHeight);
    m_rightTrackingRect = QRect(w / 2 + 36, y, q, kBoxHeight);
}

void IQVSynchronizerTopPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

// ---------------------------------------------------------------------------------------------
// Drawing

void IQVSynchronizerTopPanel::paintEvent(QPaintEvent*)
{
    layoutControls();
    // The arrow of the shown direction, in the current appearance.
    const int arrow = m_direction == kSyncDirectionBoth ? kIconBoth
        : m_direction == kSyncDirectionSecondToFirst    ? kIconRightToLeft
                                                        : kIconLeftToRight;
    btnDirArrow->setNormalImage(image(arrow));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int q = boxWidth(w, btnLeftFolderButton->width());
    const int y = (height() - kBoxHeight) / 2;

    const auto drawBox = [&](const QRect& box, bool highlighted) {
        painter.fillRect(box, IColorUtil::colorForTarget(highlighted ? kColorHighlightBorder : kColorBoxBorder));
        painter.fillRect(box.adjusted(1, 1, -1, -1), IColorUtil::colorForTarget(kColorBoxInterior));
    };
    const QRect left(0, y, q, kBoxHeight);
    const QRect right(w / 2 + 31 + 1, y, q - 2, kBoxHeight);
    drawBox(left, highlightPanelIndex_ == 0);
    drawBox(right, highlightPanelIndex_ == 1);

    // The centre strip with the direction between its caps.
    const int stripX = centreStripX(w);
    const QSize capLeft = ownSize(kIconStripLeft, QSize(6, kBoxHeight + 4));
    const QSize capRight = ownSize(kIconStripRight, QSize(6, kBoxHeight + 4));
    const int stripY = (height() - capLeft.height()) / 2;
    const int middleX = stripX + capLeft.width();
    const int middleWidth = kStripWidth - capLeft.width() - capRight.width();
    const QRect middle(middleX, stripY, middleWidth, capLeft.height());
    image(kIconStripLeft).paint(&painter, QRect(QPoint(stripX, stripY), capLeft));
    image(kIconStripMiddle).paint(&painter, middle, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    image(kIconStripRight).paint(&painter, QRect(QPoint(middleX + middleWidth, stripY), capRight));
    QPainterPath outline;
    outline.addRoundedRect(QRectF(stripX + 0.5, stripY + 0.5, kStripWidth - 1, capLeft.height() - 1), 3, 3);
    painter.setPen(QPen(IColorUtil::colorForTarget(kColorStripOutline), 1));
    painter.drawPath(outline);

    // The folders, or the invitation to drop one.
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    const auto drawFolder = [&](const QRect& box, const QString& folder, bool active) {
        const bool hasFolder = !folder.isEmpty();
        const QColor colour =
            IColorUtil::colorForTarget(_enable && (!hasFolder || active) ? kColorFolderText : kColorDimmedText);
        const QRect area = box.adjusted(6, 0, -4, 0);
        const QString text = hasFolder ? folder : dropText();
        painter.setPen(colour);
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(text, Qt::ElideMiddle, area.width()));
    };
    drawFolder(left, m_firstFolder, m_firstFolderActivity);
    drawFolder(right, m_secondFolder, m_secondFolderActivity);
}

bool IQVSynchronizerTopPanel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const QPoint at = static_cast<QHelpEvent*>(event)->pos();
        QString tip;
        if (m_leftTrackingRect.contains(at))
            tip = m_firstFolder.isEmpty() ? dropText() : m_firstFolder;
        else if (m_rightTrackingRect.contains(at))
            tip = m_secondFolder.isEmpty() ? dropText() : m_secondFolder;
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

// ---------------------------------------------------------------------------------------------
// Clicks and drops

void IQVSynchronizerTopPanel::mousePressEvent(QMouseEvent* event)
{
    // The left button chooses; the right one is the context menu's (a press of it comes first).
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    if (m_leftTrackingRect.contains(at))
        emit chooseFirstFolder();
    else if (m_rightTrackingRect.contains(at))
        emit chooseSecondFolder();
    if (getDirArrowRect().contains(at))
        actDirectButtonClick();
    QWidget::mousePressEvent(event);
}

void IQVSynchronizerTopPanel::contextMenuEvent(QContextMenuEvent* event)
{
    if (const int place = folderPlaceAt(event->pos()); place != 0)
        emit folderMenuRequested(place, event->globalPos());
}

QString IQVSynchronizerTopPanel::acceptedFolder(const QMimeData* data) const
{
    const ISynchron* project = m_project.data();
    if (!data || !project || project->synchronType() != kSyncTypeSynchron || project->isInProcess())
        return QString();
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return QString();
    // By its bytes: toLocalFile loses a name that is not UTF-8.
    const QString path = fileNameFromLocalUrl(urls.first());
    return isFolder(path) ? path : QString();
}

bool IQVSynchronizerTopPanel::dropFolder(const QString& path, int x)
{
    ISynchron* project = m_project.data();
    if (!project || project->synchronType() != kSyncTypeSynchron || project->isInProcess() || !isFolder(path)) {
        highlightPanelIndex_ = -1;
        update();
        return false;
    }
    if (sideForX(x) == 0) {
        setFirstFolder(path);
        project->setFirstFolder(path);
    } else {
        setSecondFolder(path);
        project->setSecondFolder(path);
    }
    verifyFolders();
    emit projectPropertyChanged(7);
    return true;
}

void IQVSynchronizerTopPanel::dragEnterEvent(QDragEnterEvent* event)
{
    if (acceptedFolder(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void IQVSynchronizerTopPanel::dragMoveEvent(QDragMoveEvent* event)
{
    if (acceptedFolder(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    const qint64 side = sideForX(event->position().toPoint().x());
    if (side != highlightPanelIndex_) {
        highlightPanelIndex_ = side;
        update();
    }
}

void IQVSynchronizerTopPanel::dragLeaveEvent(QDragLeaveEvent* event)
{
    highlightPanelIndex_ = -1;
    update();
    QWidget::dragLeaveEvent(event);
}

void IQVSynchronizerTopPanel::dropEvent(QDropEvent* event)
{
    const QString path = acceptedFolder(event->mimeData());
    if (dropFolder(path, event->position().toPoint().x())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}
