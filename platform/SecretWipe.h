#pragma once
// Passwords are overwritten before their memory is given back. Only storage that the variable alone
// holds is overwritten: a copy shared with someone else is theirs to wipe.
#include <QByteArray>
#include <QString>

namespace platform {

// Overwrites the bytes (when not shared) and leaves the variable empty.
void wipeSecret(QByteArray& secret);
void wipeSecret(QString& secret);
// A copy with storage of its own, so that wiping it later cannot touch anyone else's.
QString unsharedCopy(const QString& text);
QByteArray unsharedCopy(const QByteArray& bytes);

} // namespace platform
