/*
 * Runs the wait for a location as a small state machine that the owner drives from outside.
 * begin() arms it, then timer ticks, mount notifications and button clicks all lead to finish(),
 * which acts only while m_waiting is set. A wait therefore emits finished() at most once,
 * whichever event comes first. end() disarms it without a signal, so it also serves to drop a wait
 * silently.
 */
#include "ILocationDialogCore.h"

#include "QVFormat.h"

ILocationDialogCore::ILocationDialogCore(QObject* parent)
    : QObject(parent)
{
}

void ILocationDialogCore::begin(const ILocationPtr& location)
{
    m_location = location;
    m_restTime = kWaitSeconds;
    m_waiting = true;
    emit remainingTextChanged(remainingText());
}

void ILocationDialogCore::end()
{
    m_waiting = false;
    m_location.reset();
}

void ILocationDialogCore::startTimer()
{
    m_restTime = kWaitSeconds;
}

QString ILocationDialogCore::remainingText() const
{
    return QVFormat(QVLocalized("Remaining: %2d s"), m_restTime);
}

QString ILocationDialogCore::locationText() const
{
    return m_location ? m_location->getDisplayName() : QString(QLatin1String(""));
}

QString ILocationDialogCore::iconNameForType(qint32 type)
{
    switch (type) {
    case ldtDiskImage:
        return QStringLiteral("diskimagedoc");
    case ldtNetwork:
    case ldtNetworkURL:
        return QStringLiteral("NETMntLocation");
    default:
        return QStringLiteral("LocalMountedLocation.png");
    }
}

bool ILocationDialogCore::locationIsAvailable()
{
    // The table of mounted volumes tells; asked again, as its own refresh may come after ours.
    return m_location && m_location->correctActive();
}

void ILocationDialogCore::finish(qint64 result)
{
    if (!m_waiting)
        return;
    m_modalResult = result;
    // Cleared before the signal goes out, so a slot that calls back into this object finds the
    // wait already over and cannot finish it twice.
    m_waiting = false;
    emit finished(result);
}

void ILocationDialogCore::timerTick()
{
    if (!m_waiting)
        return;
    // A mount whose notification reached us before the table knew of it is found here.
    if (locationIsAvailable()) {
        finish(kResultAvailable);
        return;
    }
    // The old value is tested, so 0 is still shown for one tick: from 30, the thirtieth tick
    // displays 0 and the thirty-first ends the wait.
    const qint64 before = m_restTime--;
    if (before <= 0) {
        finish(kResultTimeOut);
        return;
    }
    emit remainingTextChanged(remainingText());
}

void ILocationDialogCore::observerMountDevices()
{
    if (m_waiting && locationIsAvailable())
        finish(kResultAvailable);
}

void ILocationDialogCore::clickOk()
{
    finish(kResultAvailable);
}

void ILocationDialogCore::clickCancel()
{
    finish(kResultCancelled);
}
