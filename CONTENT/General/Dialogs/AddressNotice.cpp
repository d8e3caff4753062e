#include "AddressNotice.h"

#include "QVFormat.h"
#include "QVLog.h"

#include "platform/UrlOpener.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QUrl>
#include <QUrlQuery>

bool AddressNotice::openOrShow(const QString& url, const QString& title, QWidget* parent, const Opener& opener,
                               const Shower& shower)
{
    if (url.isEmpty())
        return false;
    const bool opened = opener ? opener(url) : platform::UrlOpener::open(url);
    if (opened)
        return true;
    if (shower)
        shower(title, url);
    else
        show(title, url, parent);
    return false;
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
    if (address.scheme() != QLatin1String("mailto"))
        return QVFormat(QVLocalized("No program opens web pages here. The product's page is:\n%@"), url);
    const QString subject = QUrlQuery(address).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded);
    const QString to = address.path(QUrl::FullyDecoded);
    if (subject.isEmpty())
        return QVFormat(QVLocalized("No program sends mail here. Write to:\n%@"), to);
    return QVFormat(QVLocalized("No program sends mail here. Write to:\n%@\nSubject: %@"), to, subject);
}
