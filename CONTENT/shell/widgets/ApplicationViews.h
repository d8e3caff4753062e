#pragma once
// The windows that engines reach through their view interfaces, installed for as long as the object
// lives: the password dialog's and the disk-image creation dialog's windows, the alert about a disk
// image found at a new destination, the style's file icons and the redraw of a widget. Without them
// every one of those questions shows nothing and gets its safe answer. Main thread.
class ApplicationViews {
public:
    ApplicationViews();
    ~ApplicationViews();
    ApplicationViews(const ApplicationViews&) = delete;
    ApplicationViews& operator=(const ApplicationViews&) = delete;
};
