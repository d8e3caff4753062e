/*
 * Overwrites secrets through explicit_bzero, which the compiler may not drop as a dead store.
 */
#include "SecretWipe.h"

#include <cstring>

namespace platform {

void wipeSecret(QByteArray& secret)
{
    // Tested before data(), which would detach shared storage and wipe only the fresh copy.
    if (!secret.isEmpty() && secret.isDetached())
        ::explicit_bzero(secret.data(), size_t(secret.size()));
    secret = QByteArray();
}

void wipeSecret(QString& secret)
{
    if (!secret.isEmpty() && secret.isDetached())
        ::explicit_bzero(secret.data(), size_t(secret.size()) * sizeof(QChar));
    secret = QString();
}

QString unsharedCopy(const QString& text) { return QString(text.constData(), text.size()); }

QByteArray unsharedCopy(const QByteArray& bytes) { return QByteArray(bytes.constData(), bytes.size()); }

} // namespace platform
