/*
 * Stores, finds, reads, changes and deletes password items through platform::Keychain and turns
 * its status codes into plain answers. Most calls first collect the items of an account, then act
 * on one item of that list; names and kinds matter only when an item is added. Secrets travel as
 * UTF-8 byte arrays that are overwritten after use. The functions share no state, so each call
 * searches the keyring afresh. readPasswordForUsername is the one that hands the keyring's status
 * back to the caller.
 */
#include "RZKeychain.h"

#include <QtGlobal>

using platform::Keychain;

namespace {

// Every lookup, change and deletion goes by the account alone; a failed search counts as none found.
bool searchByAccount(const QString& username, QList<Keychain::Item>* items)
{
    QString message;
    const Keychain::Status status = Keychain::find(username, QString(), items, &message);
    if (status != Keychain::Status::Ok) {
        qWarning("status %d from the keychain search: %s", static_cast<int>(status), qUtf8Printable(message));
        return false;
    }
    return true;
}

} // namespace

QString RZKeychain::serviceName()
{
    // Goes into new items only; the searches here do not pass it.
    return QStringLiteral("com.mellorin.MellorinVessora");
}

// The title "Photos" gives "QV: Photos". Inserted text is not scanned again, so a title that
// itself holds "%@" stays as typed.
QString RZKeychain::projectPasswordItemName(const QString& projectTitle)
{
    return QString::fromUtf8(cnsKeychainProjectPasswordTitleFormat).replace(QLatin1String("%@"), projectTitle);
}

bool RZKeychain::checkForExistanceOfKeychainItemWithItemKindForUsername(const QString& /*keychainItemName*/,
                                                                       const QString& /*keychainItemKind*/,
                                                                       const QString& username)
{
    QList<Keychain::Item> items;
    searchByAccount(username, &items);
    // False covers both a missing item and a failed search. A caller that must tell them apart
    // needs readPasswordForUsername.
    return !items.isEmpty();
}

QString RZKeychain::getPasswordFromKeychainItemWithItemKindForUsername(const QString& /*keychainItemName*/,
                                                                      const QString& /*keychainItemKind*/,
                                                                      const QString& username)
{
    QList<Keychain::Item> items;
    searchByAccount(username, &items);
    if (items.isEmpty())
        return QStringLiteral("");
    // An unreadable item and a stored empty password both end as an empty text here; the optional
    // is what still separates them.
    const std::optional<QString> password = getPasswordFromSecKeychainItemRef(items.first());
    return password ? *password : QStringLiteral("");
}

bool RZKeychain::addKeychainItemWithItemKindForUsernameWithPassword(const QString& keychainItemName,
                                                                   const QString& keychainItemKind,
                                                                   const QString& username,
                                                                   const QString& password)
{
    QString message;
    QByteArray secret = password.toUtf8();
    const Keychain::Status status =
        Keychain::add(keychainItemName, serviceName(), username, keychainItemKind, secret, &message);
    // Comes before the status check so that success and failure both wipe the local bytes. The
    // caller's QString is not touched.
    secret.fill('\0');
    if (status != Keychain::Status::Ok) {
        qWarning("Error creating new item: %d (%s)", static_cast<int>(status), qUtf8Printable(message));
        return false;
    }
    return true;
}

bool RZKeychain::modifyKeychainItemWithItemKindForUsernameWithNewPassword(const QString& /*keychainItemName*/,
                                                                         const QString& /*keychainItemKind*/,
                                                                         const QString& username,
                                                                         const QString& newPassword)
{
    QList<Keychain::Item> items;
    searchByAccount(username, &items);
    if (items.isEmpty())
        return false;
    QString message;
    QByteArray secret = newPassword.toUtf8();
    // Changes one item only: if two share the account, the other keeps its old secret.
    const Keychain::Status status = Keychain::setSecret(items.first(), secret, &message);
    secret.fill('\0');
    if (status != Keychain::Status::Ok) {
        qWarning("Error modifying item: %d (%s)", static_cast<int>(status), qUtf8Printable(message));
        return false;
    }
    return true;
}

bool RZKeychain::deleteKeychainItemWithItemKindForUsername(const QString& /*keychainItemName*/,
                                                          const QString& /*keychainItemKind*/,
                                                          const QString& username)
{
    QList<Keychain::Item> items;
    // A keyring that cannot be searched may still hold the item: that is no success.
    if (!searchByAccount(username, &items))
        return false;
    // Nothing to delete counts as done, so deleting the same account twice succeeds both times.
    if (items.isEmpty())
        return true;
    QString message;
    // One item goes per call; with two under the account, a true answer still leaves one behind.
    const Keychain::Status status = Keychain::remove(items.last(), &message);
    if (status != Keychain::Status::Ok) {
        qWarning("Error deleting item: %d (%s)", static_cast<int>(status), qUtf8Printable(message));
        return false;
    }
    return true;
}

Keychain::Status RZKeychain::readPasswordForUsername(const QString& username, QString* password, QString* message)
{
    // Cleared before anything can fail, so no early return leaves an older password in the
    // caller's variable.
    password->clear();
    QList<Keychain::Item> items;
    Keychain::Status status = Keychain::find(username, QString(), &items, message);
    if (status != Keychain::Status::Ok)
        return status;
    // A search that worked but found nothing becomes NotFound here. Ok therefore always means that
    // a secret was read, even if its text is empty.
    if (items.isEmpty())
        return Keychain::Status::NotFound;
    QByteArray secret;
    status = Keychain::readSecret(items.first(), &secret, message);
    if (status == Keychain::Status::Ok)
        *password = QString::fromUtf8(secret);
    // Reached whether or not the read worked, so bytes left by a failed read are wiped too.
    secret.fill('\0');
    return status;
}

// Nothing means the read failed; an empty text means the item holds an empty secret.
std::optional<QString> RZKeychain::getPasswordFromSecKeychainItemRef(const Keychain::Item& item)
{
    QByteArray secret;
    QString message;
    const Keychain::Status status = Keychain::readSecret(item, &secret, &message);
    if (status != Keychain::Status::Ok) {
        qWarning("Error = %d (%s)", static_cast<int>(status), qUtf8Printable(message));
        return std::nullopt;
    }
    // Invalid UTF-8 reads as replacement characters rather than failing.
    QString password = QString::fromUtf8(secret);
    secret.fill('\0');
    // An empty secret can decode to a null QString; it is swapped for an empty one so that callers
    // never receive null.
    return password.isNull() ? QStringLiteral("") : password;
}
