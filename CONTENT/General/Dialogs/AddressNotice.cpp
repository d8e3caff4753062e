/*
 * Hands a web or mail address to an opener and, when that fails, shows the address for the user to
 * copy. openOrShow gives the result to one callback whichever way it arrives: at once from the
 * caller's opener, later from the desktop's. On failure the callback calls the shower, or else
 * show, whose text comes from noticeText.
 */
#include "AddressNotice.h"

#include "QVFormat.h"
#include "QVLog.h"

#include "platform/UrlOpener.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QSpacerItem>
#include <QUrl>
#include <QUrlQuery>

void AddressNotice::openOrShow(const QString& url, const QString& title, QWidget* parent, const Opener& opener,
                               const Shower& shower)
{
    if (url.isEmpty())
        return;
    // Everything is captured by value because the desktop's answer comes after openOrShow has
    // returned. The QPointer reads null once the parent is destroyed; hadParent tells that case,
    // where no box appears, from a call that had no parent at all.
    const auto tell = [url, title, parent = QPointer<QWidget>(parent), hadParent = parent != nullptr,
                       shower](bool opened) {
        if (opened)
            return;
        if (shower)
            shower(title, url);
        else if (!hadParent || parent)
            show(title, url, parent);
    };
    if (opener) {
        tell(opener(url));
        return;
    }
    // The desktop's opener answers later: the menu command returns at once.
    platform::UrlOpener::open(url, nullptr, tell);
}

void AddressNotice::show(const QString& title, const QString& url, QWidget* parent)
{
    QMessageBox box(QMessageBox::Information, QVAppName(), title, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("addressNotice"));
    box.setInformativeText(noticeText(url));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Wide enough that an address stands on one line.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(440, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    box.exec();
}

QString AddressNotice::noticeText(const QString& url)
{
    const QUrl address(url);
    // QUrl gives the scheme in lower case, so an address written with MAILTO: counts as mail too.
    if (address.scheme() != QLatin1String("mailto"))
        return QVFormat(QVLocalized("No program opens web pages here. The product's page is:\n%@"), url);
    const QString subject = QUrlQuery(address).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded);
    const QString to = address.path(QUrl::FullyDecoded);
    if (subject.isEmpty())
        return QVFormat(QVLocalized("No program sends mail here. Write to:\n%@"), to);
    return QVFormat(QVLocalized("No program sends mail here. Write to:\n%@\nSubject: %@"), to, subject);
}
