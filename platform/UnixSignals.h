#pragma once
// Turns Unix signals into Qt signals on the main thread (self-pipe). The handler itself only writes
// one byte; everything else runs in the event loop.
#include <QObject>

class QSocketNotifier;

namespace platform {

class UnixSignals : public QObject {
    Q_OBJECT
public:
    static UnixSignals& instance();
    // Starts catching the signal (SIGTERM, SIGINT, SIGHUP...). Safe to call more than once.
    bool watch(int signalNumber);

signals:
    void received(int signalNumber);

private:
    UnixSignals();
    void readPending();
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace platform
