/*
 * Implements the default store by passing each request on to the preferences or the keychain,
 * keeping no state of its own, so each call asks the backing store afresh.
 */
#include "QVAdminInfoStore.h"

#include "ICommon.h"
#include "RZKeychain.h"

bool QVDefaultAdminInfoStore::isAdminInfoSaveToKeychain()
{
    // Starts as false and is combined with the call's own answer, so a failed load reads as off.
    bool on = false;
    return ICommon::loadMainPrefValueForKeyToBool(QString::fromLatin1(cnsAdminInfoSaveToKeychain), &on) && on;
}

void QVDefaultAdminInfoStore::setAdminInfoSaveToKeychain(bool on)
{
    ICommon::saveMainPrefBoolValueForKey(on, QString::fromLatin1(cnsAdminInfoSaveToKeychain));
}

bool QVDefaultAdminInfoStore::hasItem(const QString& account)
{
    return RZKeychain::checkForExistanceOfKeychainItemWithItemKindForUsername(QString(), QString(), account);
}

QString QVDefaultAdminInfoStore::readItem(const QString& account)
{
    return RZKeychain::getPasswordFromKeychainItemWithItemKindForUsername(QString(), QString(), account);
}

bool QVDefaultAdminInfoStore::writeItem(const QString& name, const QString& kind, const QString& account,
                                        const QString& secret)
{
    // The check uses the same name, kind and account as the write. The chosen call's result is
    // final: a failed change does not fall back to adding.
    if (RZKeychain::checkForExistanceOfKeychainItemWithItemKindForUsername(name, kind, account))
        return RZKeychain::modifyKeychainItemWithItemKindForUsernameWithNewPassword(name, kind, account, secret);
    return RZKeychain::addKeychainItemWithItemKindForUsernameWithPassword(name, kind, account, secret);
}

void QVDefaultAdminInfoStore::deleteItem(const QString& name, const QString& kind, const QString& account)
{
    // Nothing is reported back, so a caller that must know whether the item is gone has to ask
    // hasItem afterwards.
    if (RZKeychain::checkForExistanceOfKeychainItemWithItemKindForUsername(name, kind, account))
        RZKeychain::deleteKeychainItemWithItemKindForUsername(name, kind, account);
}
