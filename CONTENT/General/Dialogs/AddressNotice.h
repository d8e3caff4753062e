#pragma once
// A web page or mail address for the user's browser or mail program: opened through the desktop,
// and when nothing there takes it (no browser, no mail program) shown in a box whose text can be
// selected and copied, so that the menu item never does nothing. Main thread.
#include <QString>

#include <functional>

class QWidget;

class AddressNotice {
public:
    // Opens an address; false when nothing could.
    using Opener = std::function<bool(const QString& url)>;
    // Shows an address that nothing opened, under a title.
    using Shower = std::function<void(const QString& title, const QString& url)>;

    // Opens the address with the opener, else with the desktop's opener (its exit status counts,
    // platform::UrlOpener, which answers on a later turn of the event loop); when that fails, the
    // shower (else the box over the parent) tells the user the address.
    static void openOrShow(const QString& url, const QString& title, QWidget* parent, const Opener& opener = {},
                           const Shower& shower = {});
    // The box over the parent, with the text below.
    static void show(const QString& title, const QString& url, QWidget* parent);
    // What the box says: the page, or for a mail address the address and its subject.
    static QString noticeText(const QString& url);
};
