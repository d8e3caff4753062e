#include "QVHelpBook.h"

#include "QVFormat.h"
#include "QVLog.h"

#include "platform/Bundle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QWindow>

namespace {

QVHelpBook::Opener& opener()
{
    static QVHelpBook::Opener function;
    return function;
}

QPointer<QTextBrowser>& window()
{
    static QPointer<QTextBrowser> browser;
    return browser;
}

bool showInHelpWindow(const QUrl& page)
{
    if (!window()) {
        auto* browser = new QTextBrowser;
        browser->setObjectName(QStringLiteral("helpWindow"));
        browser->setAttribute(Qt::WA_DeleteOnClose, false);
        browser->setOpenExternalLinks(true);
        browser->setWindowTitle(QVFormat(QVLocalized("%@ Help"), QVAppName()));
        browser->resize(680, 600);
        // A window of its own, gone with the application.
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, browser, [browser] { delete browser; });
        window() = browser;
    }
    QTextBrowser* browser = window();
    browser->setSource(page);
    // Opened from a modal dialog, the help belongs to it: in front of it and taking input while it
    // is open (a window of no dialog would be blocked behind it). Only the window system's link is
    // made, so the help outlives the dialog.
    QWidget* modal = QApplication::activeModalWidget();
    browser->winId();
    if (QWindow* handle = browser->windowHandle()) {
        QWindow* over = modal && modal != browser ? modal->window()->windowHandle() : nullptr;
        if (handle->transientParent() != over) {
            // A shown window takes a new owner only while hidden.
            browser->hide();
            handle->setTransientParent(over);
        }
    }
    browser->show();
    browser->raise();
    browser->activateWindow();
    return true;
}

} // namespace

namespace {

// The page of its own, or the page of the anchor's family with the anchor's section in it.
QUrl resolvedPage(const QString& anchor)
{
    // An anchor is a plain name: nothing outside the help folder is ever opened.
    if (anchor.isEmpty() || anchor.contains(QLatin1Char('/')) || anchor.startsWith(QLatin1Char('.')))
        return {};
    const QString folder = platform::Bundle::main().resourcePath() + QStringLiteral("/Help/");
    const QString own = folder + anchor + QStringLiteral(".html");
    if (QFileInfo(own).isFile())
        return QUrl::fromLocalFile(own);
    const QString family = QStringLiteral("_html_");
    const qsizetype at = anchor.lastIndexOf(family);
    if (at <= 0 || at + family.size() >= anchor.size())
        return {};
    const QString section = anchor.mid(at + family.size());
    QFile page(folder + anchor.left(at) + QStringLiteral("_html.html"));
    if (!page.open(QIODevice::ReadOnly))
        return {};
    // Only a section the page holds: a link to a missing one would show the page's top silently.
    if (!page.readAll().contains(QStringLiteral("id=\"%1\"").arg(section).toUtf8()))
        return {};
    QUrl url = QUrl::fromLocalFile(page.fileName());
    url.setFragment(section);
    return url;
}

} // namespace

QString QVHelpBook::pagePath(const QString& anchor)
{
    return resolvedPage(anchor).toLocalFile();
}

QUrl QVHelpBook::pageUrl(const QString& anchor)
{
    return resolvedPage(anchor);
}

bool QVHelpBook::openAnchor(const QString& anchor)
{
    const QUrl url = resolvedPage(anchor);
    if (url.isEmpty())
        return false;
    return opener() ? opener()(url) : showInHelpWindow(url);
}

QPushButton* QVHelpBook::makeHelpButton(const QString& anchor, QWidget* parent)
{
    auto* help = new QPushButton(QStringLiteral("?"), parent);
    help->setObjectName(QStringLiteral("help"));
    help->setToolTip(QVLocalized("Help"));
    help->setProperty("helpAnchor", anchor);
    help->setFixedWidth(help->sizeHint().height());
    help->setEnabled(!pagePath(anchor).isEmpty());
    QObject::connect(help, &QPushButton::clicked, help, [anchor] { openAnchor(anchor); });
    return help;
}

QTextBrowser* QVHelpBook::helpWindow() { return window(); }

void QVHelpBook::setOpener(Opener function) { opener() = std::move(function); }
