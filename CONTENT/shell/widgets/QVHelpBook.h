#pragma once
// The program's help book: local HTML pages in the bundle's "Resources/Help", one per anchor
// ("<anchor>.html") or one for a family of anchors ("<page>_html_<section>" is the part with the id
// "<section>" of "<page>_html.html"), shown in the program's own help window (links between the pages stay in it,
// links to the web go to the desktop's browser), so help works offline and without a browser.
// Every Help button and help link opens its page through here; a button whose page is missing is
// disabled rather than silent. Main thread.
#include <QString>
#include <QUrl>

#include <functional>

class QPushButton;
class QTextBrowser;
class QWidget;

class QVHelpBook {
public:
    // The page behind the Help menu's item.
    static QString indexAnchor() { return QStringLiteral("index"); }

    // The page of an anchor in the running program's bundle; empty when the bundle has none (nor the
    // section the anchor names).
    static QString pagePath(const QString& anchor);
    // The page of an anchor with the section it names; empty when there is none.
    static QUrl pageUrl(const QString& anchor);
    // Opens the page of an anchor; false when there is none or the desktop could not open it.
    static bool openAnchor(const QString& anchor);

    // A dialog's "?" button (object name "help", the anchor in its property "helpAnchor"): enabled
    // only when the page exists; a click opens it.
    static QPushButton* makeHelpButton(const QString& anchor, QWidget* parent);

    // The help window while it exists (made by the first page shown).
    static QTextBrowser* helpWindow();

    // Where pages are opened (default: the help window); tests record them instead. None restores
    // the default.
    using Opener = std::function<bool(const QUrl& page)>;
    static void setOpener(Opener opener);
};
