/*
 * Draws a start/stop button with a progress bar and works out which state the user saw when
 * clicking it. Setters store state and percentage under m_lock, then hand the timers and the
 * redraw to the view's own thread; paintEvent copies the pair and records when each state
 * appeared. A press is judged by that record at the time it was made, and the release sends the
 * click only if the state is still the same. An application-wide event filter remembers the last
 * input, so that menu and key commands can be judged by the same record.
 */
#include "IQVProcessIndicatorView.h"

#include "IColorUtil.h"
#include "IIconUtil.h"
#include "QVLog.h"
#include "QVMessageTables.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QThread>
#include <QToolTip>

#include <cmath>
#include <ctime>

namespace {

constexpr int kButtonPack = 4;
constexpr int kBarLeft = 20;
constexpr int kBarMiddle = 21;
constexpr int kBarRight = 22;

QIcon icon(int pack, int phase) { return IIconUtil::shared()->icon(pack, phase); }

void drawOwn(QPainter& painter, const QIcon& image, const QPoint& at)
{
    const QSize own = imageOwnSize(image);
    if (own.isValid())
        painter.drawPixmap(QRect(at, own), image.pixmap(own));
}

// The user's last key or button input anywhere in the application, with its own time: a command
// of the menu or its key is judged by the input that gave it.
struct InputSeen {
    quint64 stamp = 0;
    // Time of arrival on our own clock; 0 means no input has been seen yet.
    qint64 arrivedMSecs = 0;
};

InputSeen& lastInput()
{
    static InputSeen seen;
    return seen;
}

class InputRecorder : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        // A key that triggers a shortcut may not arrive as a KeyPress, but its ShortcutOverride
        // comes first.
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            lastInput() = {static_cast<QInputEvent*>(event)->timestamp(), IQVProcessIndicatorView::monotonicMSecs()};
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

// One recorder serves all the views. The application object owns it, and the QPointer turns null
// with it, so a later application gets a new one.
void watchInput()
{
    static QPointer<InputRecorder> recorder;
    if (recorder || !QCoreApplication::instance())
        return;
    recorder = new InputRecorder(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(recorder);
}

} // namespace

IQVProcessIndicatorView::IQVProcessIndicatorView(QWidget* parent) : QWidget(parent)
{
    watchInput();
    setMouseTracking(true);
    m_heartbeat.setInterval(kHeartbeatMSecs);
    // Each beat proves that the event loop ran, so m_lastBeat.elapsed() tells how long it has been
    // held.
    connect(&m_heartbeat, &QTimer::timeout, this, [this] { m_lastBeat.start(); });
    m_queuedInput.setSingleShot(true);
}

void IQVProcessIndicatorView::noteStateChange(int before, int after)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, before, after] { noteStateChange(before, after); }, Qt::QueuedConnection);
        return;
    }
    if (before == after)
        return;
    // The loop has not turned for a while: what the user did meanwhile is still queued.
    if (m_heartbeat.isActive() && m_lastBeat.isValid() && m_lastBeat.elapsed() > kHeldMSecs) {
        // If a step blocks the loop for 1500 ms and the state then goes from 2 to 1, input of the
        // next 150 ms counts as made for 2. This has to come before m_lastBeat is restarted below,
        // which would hide the hold.
        m_stateBeforeHold = before;
        m_queuedInput.start(kQueuedInputMSecs);
    }
    if (after == 2) {
        m_lastBeat.start();
        m_heartbeat.start();
    } else {
        // With the heartbeat stopped, changes made until the next run are not taken for the end of
        // a hold.
        m_heartbeat.stop();
    }
}

int IQVProcessIndicatorView::shownStateForInput() const
{
    return takesQueuedInput() ? m_stateBeforeHold : buttonState();
}

qint64 IQVProcessIndicatorView::monotonicMSecs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void IQVProcessIndicatorView::noteDrawn(int state)
{
    // Repaints of the same state add nothing, so an entry keeps the time at which its state first
    // appeared.
    if (!m_drawn.isEmpty() && m_drawn.last().state == state)
        return;
    m_drawn.append({monotonicMSecs(), state});
    if (m_drawn.size() > kDrawnKept)
        m_drawn.removeFirst();
}

int IQVProcessIndicatorView::shownStateAtPress(const QInputEvent* event) const
{
    return shownStateAt(event->timestamp());
}

bool IQVProcessIndicatorView::takesCommandNow() const
{
    const InputSeen& input = lastInput();
    // The arrival time is used here, not the stamp, so input that waited in the queue during a
    // hold still counts as recent.
    if (!input.arrivedMSecs || monotonicMSecs() - input.arrivedMSecs > kCommandInputMSecs)
        return true;
    return shownStateAt(input.stamp) == buttonState();
}

int IQVProcessIndicatorView::shownStateAt(quint64 stamp) const
{
    // The age below is a difference of the low 32 bits, so it survives their wrap: with now at
    // 4294967306 (low bits 10) and a stamp of 4294967290 it is 16 ms.
    const qint64 now = monotonicMSecs();
    // A coarser clock of the window system's may run a few milliseconds ahead of ours.
    const qint32 age = qint32(quint32(now) - quint32(stamp));
    if (stamp == 0 || age < -kClockSkewMSecs || age > kOwnClockMSecs || m_drawn.isEmpty())
        return shownStateForInput();
    const qint64 madeAt = now - qMax<qint64>(age, 0);
    // A press that the list of drawn states no longer reaches back to is taken for nothing.
    int seen = 0;
    for (const Drawn& drawn : m_drawn) {
        // A state drawn at 5000 counts as seen from 5100 on: a press made at 5080 still gets the
        // state before it.
        if (drawn.atMSecs + kSeenAfterMSecs > madeAt)
            break;
        seen = drawn.state;
    }
    return seen;
}

int IQVProcessIndicatorView::buttonState() const
{
    QMutexLocker lock(&m_lock);
    return m_buttonState;
}

void IQVProcessIndicatorView::setButtonState(int state)
{
    int before;
    {
        QMutexLocker lock(&m_lock);
        before = m_buttonState;
        m_buttonState = state;
    }
    noteStateChange(before, state);
}

int IQVProcessIndicatorView::indicatorState() const { return int(indicatorValue()); }

double IQVProcessIndicatorView::indicatorValue() const
{
    QMutexLocker lock(&m_lock);
    return m_indicatorState;
}

// Only the upper end is capped, and unlike setStateButton this may move a running bar back.
void IQVProcessIndicatorView::setIndicatorState(double value)
{
    QMutexLocker lock(&m_lock);
    m_indicatorState = qMin(value, 100.0);
}

void IQVProcessIndicatorView::setStateButton(int state, double value)
{
    int before;
    {
        QMutexLocker lock(&m_lock);
        before = m_buttonState;
        // Capped before the comparison, so in an unchanged state a repeated 120 equals the stored
        // 100 and causes no redraw.
        double p = qMin(value, 100.0);
        if (p == m_indicatorState && state == m_buttonState)
            return;
        // A running bar never moves back except to 0.
        if (state == 2 && p != 0 && m_indicatorState > 0 && m_indicatorState < 100 && m_indicatorState > p)
            p = m_indicatorState;
        // While running at 40, a report of 35 has been raised to 40 by now and a 0 is still 0.
        // Storing state 1 empties the bar whatever value came with it; state 0 keeps the value.
        m_buttonState = state;
        m_indicatorState = state == 1 ? 0 : p;
    }
    noteStateChange(before, state);
    markForRedraw();
}

void IQVProcessIndicatorView::markForRedraw()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { markForRedraw(); }, Qt::QueuedConnection);
        return;
    }
    if (window() && window()->isMinimized())
        return;
    update();
}

QString IQVProcessIndicatorView::percentText(double value)
{
    return QString::asprintf("%3.2f %%", value);
}

// Measured on the picture of state 0 whatever the state, so the bar does not shift when the button
// changes.
int IQVProcessIndicatorView::buttonImageWidth() const { return imageOwnSize(icon(kButtonPack, 2)).width(); }

void IQVProcessIndicatorView::paintEvent(QPaintEvent*)
{
    int state;
    double value;
    {
        // Both are copied under one lock and drawn without it, so button and bar show the same
        // pair even if a runner sets a new one meanwhile.
        QMutexLocker lock(&m_lock);
        state = m_buttonState;
        value = m_indicatorState;
    }
    noteDrawn(state);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect b = rect();
    const int sw = qMax(0, buttonImageWidth());
    const int barX = b.x() + sw + 8;
    drawBackupIndicator(painter, QRect(barX, b.y(), b.width() - barX - 8, b.height()), 2, state, value);
    drawButton(painter, QRect(b.x(), b.y(), sw, b.height()), 0, state);
}

void IQVProcessIndicatorView::drawBackupIndicator(QPainter& painter, const QRect& area, int Y, int state, double value)
{
    const int L = area.x();
    const int R = area.x() + area.width();
    const int track = state == 0 ? 2 : 0;
    const QIcon left = icon(kBarLeft, track), middle = icon(kBarMiddle, track), right = icon(kBarRight, track);
    const QSize wa = imageOwnSize(left), wc = imageOwnSize(right), mid = imageOwnSize(middle);
    if (!wa.isValid() || !wc.isValid() || !mid.isValid())
        return;
    drawOwn(painter, left, QPoint(L, Y));
    const int M = (R - wc.width()) - (L + wa.width());
    // One pixel wider than the gap; the right end is drawn afterwards and covers it.
    painter.drawPixmap(QRect(L + wa.width(), Y, M + 1, mid.height()), middle.pixmap(mid));
    drawOwn(painter, right, QPoint(R - wc.width(), Y));
    if (state == 0 || value <= 0)
        return;
    drawOwn(painter, icon(kBarLeft, 1), QPoint(L, Y));
    const QIcon fullRight = icon(kBarRight, 1);
    if (value >= 100)
        drawOwn(painter, fullRight, QPoint(R - imageOwnSize(fullRight).width() - 1, Y));
    // The left end stands for the first percent, so 1 gives no fill and 100 gives all of M. With M
    // at 190, 50 gives 49 * 190 / 99 = 94.
    const int fill = int((value - 1) * M / 99);
    const QIcon fullMiddle = icon(kBarMiddle, 1);
    const QSize fm = imageOwnSize(fullMiddle);
    if (fill > 0 && fm.isValid())
        painter.drawPixmap(QRect(L + wa.width(), Y, fill, fm.height()), fullMiddle.pixmap(fm));
    const bool dark = IColorUtil::currentColorMode() == 1 && value < 50;
    drawText(painter, percentText(value), QRectF(L, area.y() + Y, R - L, wa.height()), 12,
             dark ? QColor(Qt::black) : QColor(Qt::white));
}

void IQVProcessIndicatorView::drawButton(QPainter& painter, const QRect& rect, int Y, int state)
{
    if (state < 0 || state > 2)
        return;
    const int phase = state == 0 ? 2 : state == 1 ? 0 : 1;
    const QIcon image = icon(kButtonPack, phase);
    const QSize own = imageOwnSize(image);
    if (!own.isValid())
        return;
    // This frame is the click area, so before the first paint no press can hit the button.
    m_buttonFrame = QRect(QPoint(rect.x(), rect.y() + Y), own);
    drawOwn(painter, image, m_buttonFrame.topLeft());
}

void IQVProcessIndicatorView::drawText(QPainter& painter, const QString& text, const QRectF& rect, double fontSize,
                                       const QColor& colour)
{
    if (text.isEmpty())
        return;
    painter.save();
    QFont font = painter.font();
    font.setPointSizeF(fontSize * 0.75);
    painter.setFont(font);
    painter.setPen(colour);
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, int(rect.width()));
    painter.drawText(rect, Qt::AlignCenter, shown);
    painter.restore();
}

bool IQVProcessIndicatorView::insideButton(const QPointF& p) const
{
    const QRectF f = m_buttonFrame;
    const double dx = p.x() - (f.x() + f.width() / 2), dy = p.y() - (f.y() + f.height() / 2);
    // A circle with half the width as its radius: in a 24 by 24 frame at the origin, (12, 1) is
    // inside and (2, 2) near the corner is not.
    return dx * dx + dy * dy < (f.width() / 2) * (f.width() / 2);
}

void IQVProcessIndicatorView::mousePressEvent(QMouseEvent* event)
{
    // The state seen at the press counts, not the current one; a button seen as disabled leaves
    // the press to the parent widget.
    const int shown = shownStateAtPress(event);
    if (!_bHilited && shown != 0 && event->button() == Qt::LeftButton && insideButton(event->position())) {
        _bHilited = true;
        m_stateAtPress = shown;
        update();
        event->accept();
        return;
    }
    event->ignore();
}

void IQVProcessIndicatorView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_bHilited) {
        event->ignore();
        return;
    }
    // Cleared before the click is sent, so that a handler running its own event loop finds no
    // press pending.
    _bHilited = false;
    update();
    // A stop pressed as its run ended would start the next one; a start pressed as a run began
    // would stop it.
    if (insideButton(event->position()) && buttonState() == m_stateAtPress) {
        emit mainButtonClickedOn(this);
        static const QByteArray method = QMetaObject::normalizedSignature("mainButtonClickedOn(IQVProcessIndicatorView*)");
        // The receiver is matched by method signature at run time; one without the method is
        // passed over.
        if (idReceiver && idReceiver->metaObject()->indexOfMethod(method) >= 0)
            QMetaObject::invokeMethod(idReceiver, "mainButtonClickedOn", Qt::DirectConnection,
                                      Q_ARG(IQVProcessIndicatorView*, this));
    }
    event->accept();
}

bool IQVProcessIndicatorView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The whole column as wide as the button answers, not just its circle.
        if (help->pos().x() < buttonImageWidth())
            QToolTip::showText(help->globalPos(), QVToolTipStr(buttonState() <= 1 ? 16 : 17), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}
