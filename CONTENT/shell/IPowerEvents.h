#pragma once
// The system's power events as the hub sees them: a request to sleep when idle, a sleep that comes
// anyway, the wake-up. The power layer implements it and main installs it
// (MainWndController::setPowerEvents); without one the application runs without sleep control.
#include <functional>

class IPowerEvents {
public:
    virtual ~IPowerEvents() = default;

    enum PowerMessage {
        pmCanSystemSleep,      // an idle sleep is asked for: the answer allows or refuses it
        pmCanDevicePowerOff,   // a device power-off is asked for
        pmSystemWillSleep,     // the system sleeps now, whatever the answer
        pmSystemHasPoweredOn,  // awake again
        pmOther,
    };
    // Answers whether the change may go ahead.
    using Handler = std::function<bool(PowerMessage message)>;

    // Starts delivering the messages to the handler on the main thread; false when the system
    // refused the registration.
    virtual bool registerForSystemPower(Handler handler) = 0;
    // Stops delivering them.
    virtual void removeSource() = 0;
};
