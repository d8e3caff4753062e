#pragma once
// What the wait-for-location dialog does, without a window: it holds the location waited for, counts
// down from 30 seconds one tick at a time, and ends with 1 when the location becomes available (or
// the user presses OK), 0 when the user cancels, -1 when the time runs out. The dialog feeds it the
// ticks of its timer and the mount notifications, and shows its texts.
#include "ILocation.h"

#include <QObject>
#include <QString>

class ILocationDialogCore : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kWaitSeconds = 30;
    // Results.
    static constexpr qint64 kResultAvailable = 1;
    static constexpr qint64 kResultCancelled = 0;
    static constexpr qint64 kResultTimeOut = -1;

    explicit ILocationDialogCore(QObject* parent = nullptr);

    // Starts waiting for the location: 30 seconds left, the result cleared to "running".
    void begin(const ILocationPtr& location);
    // Lets the location go.
    void end();
    bool isWaiting() const { return m_waiting; }

    // Sets the seconds left back to 30.
    void startTimer();
    qint64 restTime() const { return m_restTime; }
    qint64 modalResult() const { return m_modalResult; }
    ILocationPtr location() const { return m_location; }

    // "Remaining: %2d s" with the seconds left.
    QString remainingText() const;
    // The display name of the location, empty when there is none.
    QString locationText() const;
    // Name of the bundle image for a location type.
    static QString iconNameForType(qint32 type);

public slots:
    // One tick of the one-second timer.
    void timerTick();
    // A volume was mounted somewhere: ends the wait when it makes the location available.
    void observerMountDevices();
    void clickOk();
    void clickCancel();

signals:
    void remainingTextChanged(const QString& text);
    // The wait is over with this result.
    void finished(qint64 result);

private:
    bool locationIsAvailable();
    void finish(qint64 result);

    ILocationPtr m_location;
    qint64 m_restTime = kWaitSeconds;
    qint64 m_modalResult = kResultCancelled;
    bool m_waiting = false;
};
