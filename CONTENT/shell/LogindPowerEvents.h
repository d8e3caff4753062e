#pragma once
// The system's power events from systemd-logind on the system bus.
//
// - While a run is active the machine must not fall asleep when idle: the handler's answer to
//   pmCanSystemSleep, asked at every idle check, decides whether we hold a "block" inhibitor on
//   "idle" (taken when it refuses, released when it allows again).
// - A sleep that comes anyway: we hold a "delay" inhibitor on "sleep", so logind waits for us; on
//   PrepareForSleep(true) the handler hears pmSystemWillSleep (and stops the runs), then the delay
//   inhibitor is released, which lets the sleep go ahead. PrepareForSleep(false) is
//   pmSystemHasPoweredOn, and the delay inhibitor is taken again. No idle check runs in between.
//
// An inhibitor is a file descriptor that logind hands out; closing it releases it. Main thread.
#include "IPowerEvents.h"

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

class LogindPowerEvents : public QObject, public IPowerEvents {
    Q_OBJECT
public:
    // On the system bus.
    explicit LogindPowerEvents(QObject* parent = nullptr);
    // On another bus (tests: a private bus with a mock logind).
    explicit LogindPowerEvents(const QDBusConnection& bus, QObject* parent = nullptr);
    ~LogindPowerEvents() override;

    bool registerForSystemPower(Handler handler) override;
    void removeSource() override;

    // How often the idle check asks the handler (default 2 s).
    void setIdleCheckInterval(int milliseconds) { m_idleCheck.setInterval(milliseconds); }
    // Asks the handler now (also run by the idle check).
    void checkIdle();

    bool isRegistered() const { return m_registered; }
    bool holdsIdleInhibitor() const { return m_idleInhibitor >= 0; }
    bool holdsSleepDelay() const { return m_sleepDelay >= 0; }
    bool isPreparingForSleep() const { return m_sleeping; }

private slots:
    void onPrepareForSleep(bool start);

private:
    // A new inhibitor's descriptor, or -1 (with the reason logged) when logind refuses.
    int inhibit(const QString& what, const QString& why, const QString& mode);
    static void release(int& fd);

    QDBusConnection m_bus;
    Handler m_handler;
    QTimer m_idleCheck;
    int m_idleInhibitor = -1;
    int m_sleepDelay = -1;
    bool m_registered = false;
    bool m_sleeping = false;
};
