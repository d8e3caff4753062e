/*
 * Wheels enter a shared set while they are animating and visible, and leave it when stopped,
 * hidden or destroyed. updateRegistration() decides this for the start, stop, show and hide paths,
 * then lets ensureTimer() start or stop the one timer. Each tick advances the shared step and asks
 * the registered wheels to repaint, and paintEvent() turns the step into spoke opacities.
 */
#include "QV3ProcessIndicator.h"

#include "IColorUtil.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QtMath>

namespace {

struct Spinners {
    QSet<QV3ProcessIndicator*> spinning;
    QPointer<QTimer> timer;
    int step = 0;
};

Spinners& spinners()
{
    static Spinners s;
    return s;
}

void tick()
{
    Spinners& s = spinners();
    s.step = (s.step + 1) % QV3ProcessIndicator::kSpokes;
    // update() only schedules a repaint, so the set does not change during this loop.
    for (QV3ProcessIndicator* wheel : std::as_const(s.spinning))
        wheel->update();
}

void ensureTimer()
{
    Spinners& s = spinners();
    if (s.spinning.isEmpty()) {
        if (s.timer)
            s.timer->stop();
        return;
    }
    // The timer is a child of the application and dies with it; the QPointer then reads null
    // instead of dangling.
    if (!s.timer) {
        s.timer = new QTimer(QCoreApplication::instance());
        s.timer->setInterval(QV3ProcessIndicator::kTickMs);
        QObject::connect(s.timer, &QTimer::timeout, s.timer, tick);
    }
    if (!s.timer->isActive())
        s.timer->start();
}

} // namespace

QV3ProcessIndicator::QV3ProcessIndicator(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, kSide, kSide);
    hide();
    m_animating = true;
}

QV3ProcessIndicator::~QV3ProcessIndicator()
{
    // The wheel must leave the set here, or the next tick would call a deleted object.
    spinners().spinning.remove(this);
    ensureTimer();
}

void QV3ProcessIndicator::startAnimation()
{
    m_animating = true;
    updateRegistration();
}

void QV3ProcessIndicator::stopAnimation()
{
    m_animating = false;
    updateRegistration();
    update();
}

int QV3ProcessIndicator::currentStep() { return spinners().step; }
int QV3ProcessIndicator::spinningCount() { return int(spinners().spinning.size()); }
bool QV3ProcessIndicator::sharedTimerActive() { return spinners().timer && spinners().timer->isActive(); }

void QV3ProcessIndicator::updateRegistration()
{
    if (m_animating && isVisible())
        spinners().spinning.insert(this);
    else
        spinners().spinning.remove(this);
    ensureTimer();
}

void QV3ProcessIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateRegistration();
}

void QV3ProcessIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateRegistration();
}

void QV3ProcessIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = IColorUtil::colorForTarget(15);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double outer = qMin(width(), height()) / 2.0 - 1.0;
    const double inner = outer * 0.45;
    const int lead = m_animating ? currentStep() : -1;
    for (int spoke = 0; spoke < kSpokes; ++spoke) {
        // The leading spoke is darkest; the ones behind it fade out.
        const int behind = lead < 0 ? kSpokes - 1 : (lead - spoke + kSpokes) % kSpokes;
        QColor colour = ink;
        // Opacity runs from 1.0 at the lead to 0.25 at the farthest spoke: with lead 3, spoke 1 is
        // 2 behind and gets 1 - 0.75 * 2 / 11, about 0.86. A stopped wheel has all its spokes at
        // 0.25.
        colour.setAlphaF(float(1.0 - 0.75 * behind / (kSpokes - 1)));
        QPen pen(colour, 1.8, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // The quarter turn back puts spoke 0 at the top.
        const double angle = 2 * M_PI * spoke / kSpokes - M_PI / 2;
        const QPointF dir(qCos(angle), qSin(angle));
        painter.drawLine(centre + dir * inner, centre + dir * outer);
    }
}
