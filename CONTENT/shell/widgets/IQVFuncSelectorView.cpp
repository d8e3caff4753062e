/*
 * Draws the strip of kit buttons with its title band, and turns the wheels of the running kits.
 * Each paint takes over the current kit, asks the controller which kits need a wheel, keeps the
 * answers in m_wheelShown, and starts or stops the timer to match. The timer moves the phase on
 * and asks for the next paint, so the animation keeps itself going while a wheel shows. Left
 * clicks go to m_selector, which also holds the pressed button and the band's title.
 */
#include "IQVFuncSelectorView.h"

#include "ICommon.h"
#include "IColorUtil.h"
#include "IIconUtil.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>

namespace {

// The icon pack of each kit's button (its normal and active images), by kit.
constexpr int kKitIconPacks[IQVFuncSelector::kColumnCount] = {0, 1, 3, 2};

constexpr int kIconSize = 28;

} // namespace

IQVFuncSelectorView::IQVFuncSelectorView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("funcSelector"));
    // Without tracking, move events come only while a button is held, and the tool tip could not
    // follow the pointer.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Twelve phases of 80 ms make one turn in 0.96 s. The timer is only set up here; paintEvent
    // starts it.
    m_wheelTimer.setInterval(80);
    connect(&m_wheelTimer, &QTimer::timeout, this, [this] {
        m_wheelPhase = (m_wheelPhase + 1) % 12;
        update();
    });
}

QSize IQVFuncSelectorView::sizeHint() const { return QSize(200, kPreferredHeight); }
QSize IQVFuncSelectorView::minimumSizeHint() const { return QSize(160, kPreferredHeight); }

void IQVFuncSelectorView::setCurrentButton(int kit)
{
    m_selector.setCurrentButton(kit);
    update();
}

void IQVFuncSelectorView::clickToButton(int index)
{
    m_selector.clickToButton(index);
    update();
}

bool IQVFuncSelectorView::isWheelShown(int column) const
{
    // The range tests come first because they guard the array index: column 4 gives false without
    // a read.
    return column >= 0 && column < IQVFuncSelector::kColumnCount && m_wheelShown[column];
}

QColor IQVFuncSelectorView::colorForTarget(int target) const
{
    const QColor colour = IColorUtil::colorForTarget(target);
    return colour.isValid() ? colour : palette().color(QPalette::Window);
}

QIcon IQVFuncSelectorView::kitImage(int kit, int phase) const
{
    if (kit < 1 || kit > IQVFuncSelector::kColumnCount)
        return QIcon();
    // Kits count from 1 and the table from 0: kit 3 reads entry 2, which is pack 3, and kit 4 gets
    // pack 2.
    return IIconUtil::shared()->icon(kKitIconPacks[kit - 1], phase);
}

void IQVFuncSelectorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();

    // Comes before the loop and the title, since both read the current kit from m_selector.
    m_selector.takeKitForDrawing(ICommon::currentFunctionKit());
    bool anyWheel = false;
    for (int column = 0; column < IQVFuncSelector::kColumnCount; ++column) {
        const int kit = column + 1;
        IQVFuncSelectorController* controller = m_selector.controller();
        // With no controller set, no button has a wheel and the timer stops.
        m_wheelShown[column] = controller && controller->funcSelectorNeedShowIndicator(kit);
        anyWheel = anyWheel || m_wheelShown[column];
        drawButton(painter, IQVFuncSelector::buttonRect(column, w, h), kit, kit == m_selector.currentButton());
        if (m_wheelShown[column])
            drawWheel(painter, IQVFuncSelector::wheelRect(column, w, h, kWheelSize),
                      colorForTarget(kit == m_selector.currentButton() ? 2 : 1));
    }

    const QRectF band = IQVFuncSelector::bandRect(w, h);
    painter.fillRect(band.adjusted(0, -1, 0, 0), colorForTarget(2));
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(QColor(230, 230, 230));
    // Eight pixels less than the band leave about four free at each end of a shortened title.
    const QString title =
        QFontMetrics(font).elidedText(m_selector.bandTitle(), Qt::ElideRight, static_cast<int>(band.width()) - 8);
    painter.drawText(band, Qt::AlignCenter, title);

    // start() on a running timer begins its interval again, so without the isActive() test
    // frequent repaints would hold back the next phase.
    if (anyWheel && !m_wheelTimer.isActive())
        m_wheelTimer.start();
    else if (!anyWheel && m_wheelTimer.isActive())
        m_wheelTimer.stop();
}

void IQVFuncSelectorView::drawButton(QPainter& painter, const QRectF& rect, int kit, bool pressed)
{
    const QColor fill = colorForTarget(pressed ? 2 : 1);
    const QColor line = colorForTarget(pressed ? 2 : 3);
    painter.fillRect(rect, fill);

    const QIcon image = kitImage(kit, pressed ? 1 : 0);
    if (!image.isNull()) {
        const QPixmap pixmap = image.pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF(),
                                            pressed ? QIcon::Normal : QIcon::Normal);
        // The pixmap counts device pixels, the painter logical ones: 56 pixels at a ratio of 2
        // take 28 here.
        const QSizeF size = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
        // The 8 in the width and the 4 added afterwards cancel out, so the image is centred: in a
        // button 50 wide at 0, a 28 wide image gives (50 - 36) / 2 = 7, plus 4 is 11, with 11 left
        // on the right.
        const double x = std::trunc(rect.x() + (rect.width() - (size.width() + 8)) / 2) + 5 - 1;
        const double y = std::trunc(rect.y() + (rect.height() - size.height()) / 2);
        painter.setOpacity(pressed ? 1.0 : 0.85);
        painter.drawPixmap(QPointF(x, y), pixmap);
        painter.setOpacity(1.0);
    } else {
        // No image at all: the button names its kit rather than stay blank.
        QFont font = painter.font();
        // The font and pen set here stay on the painter; paintEvent sets both again before it
        // draws the title.
        font.setPixelSize(11);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(rect, Qt::AlignCenter, IQVFuncSelector::titleForKit(kit));
    }

    // With a whole-numbered width, the half pixel puts the one-pixel line on one column; on the
    // boundary, antialiasing would spread it over two.
    const double x = std::trunc(rect.x()) + rect.width() + 0.5;
    painter.setPen(QPen(line, 1));
    painter.drawLine(QPointF(x, std::trunc(rect.y())), QPointF(x, std::trunc(rect.y() + rect.height())));
}

QColor IQVFuncSelectorView::wheelInk(const QColor& backdrop)
{
    // Dark spokes on a light button, light ones on a dark button: seen on every button state.
    return backdrop.lightnessF() > 0.5 ? QColor(40, 40, 40) : QColor(245, 245, 245);
}

void IQVFuncSelectorView::drawWheel(QPainter& painter, const QRectF& rect, const QColor& backdrop)
{
    // A small spinning wheel: twelve spokes, the strongest one turning.
    const QColor ink = wheelInk(backdrop);
    painter.save();
    painter.translate(rect.center());
    for (int i = 0; i < 12; ++i) {
        // The age is how many steps a spoke lies behind the strongest one. In phase 3, spoke 3 has
        // age 0 and full ink, spoke 2 age 1 and about 93 %, spoke 4 age 11 and 25 %. Adding 12
        // keeps the remainder from going negative.
        const int age = (m_wheelPhase - i + 12) % 12;
        QColor spoke = ink;
        spoke.setAlphaF(1.0 - 0.75 * age / 11.0);
        painter.setPen(QPen(spoke, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -rect.height() * 0.22), QPointF(0, -rect.height() * 0.48));
        painter.rotate(30);
    }
    painter.restore();
}

void IQVFuncSelectorView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (m_selector.mouseDown(event->position().x(), width()))
        update();
}

void IQVFuncSelectorView::mouseMoveEvent(QMouseEvent* event)
{
    int column = -1;
    for (int i = 0; i < IQVFuncSelector::kColumnCount; ++i)
        if (IQVFuncSelector::trackingRect(i, width(), height()).contains(event->position()))
            column = i;
    // The tip is set only when the column changes; -1 stands for a pointer over no button.
    if (column != m_toolTipColumn) {
        m_toolTipColumn = column;
        setToolTip(IQVFuncSelector::toolTipForColumn(column));
    }
    QWidget::mouseMoveEvent(event);
}

void IQVFuncSelectorView::leaveEvent(QEvent* event)
{
    // Forgetting the column matters: coming back to the same button must count as a change, or its
    // tip would stay empty.
    m_toolTipColumn = -1;
    setToolTip(QString());
    QWidget::leaveEvent(event);
}

void IQVFuncSelectorView::changeEvent(QEvent* event)
{
    // colorForTarget() can fall back on the palette's window colour, so a new palette may change
    // the strip.
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}
