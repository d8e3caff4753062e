#include "VolumeBaseItem.h"

#include "IDiskUtil.h"

#include <QDir>
#include <QUrl>

QString VolumeBaseItem::strMountPoint() const
{
    if (mountURL.isEmpty())
        return {};
    const QUrl url(QString::fromUtf8(mountURL), QUrl::StrictMode);
    if (!url.isValid())
        return QStringLiteral("");
    if (url.scheme().isEmpty()) {
        // A plain path that reads as URL text stays as it is.
        return url.path().isEmpty() ? QStringLiteral("") : QString::fromUtf8(mountURL);
    }
    QString path = url.isLocalFile() ? url.toLocalFile() : url.path(QUrl::FullyDecoded);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.isEmpty() ? QStringLiteral("") : path;
}

SysVersionRecord VolumeBaseItem::sysVersion() const
{
    if (role == vrSystem && osVersion.version == 0)
        return IDiskUtil::fullSystemVersionForMountPoint(strMountPoint());
    return osVersion;
}

QByteArray VolumeBaseItem::fitted(const QByteArray& text, int size)
{
    // The fields were NUL-terminated texts: nothing after a NUL ever counted.
    const qsizetype nul = text.indexOf('\0');
    QByteArray result = nul >= 0 ? text.left(nul) : text;
    const qsizetype limit = qMax(0, size - 1);
    if (result.size() <= limit)
        return result;
    qsizetype cut = limit;
    // Never split a character: step back over continuation bytes of the one that does not fit.
    while (cut > 0 && (static_cast<unsigned char>(result.at(cut)) & 0xC0) == 0x80)
        --cut;
    result.truncate(cut);
    return result;
}

QByteArray VolumeBaseItem::fileURLTextForPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    QByteArray text = QUrl::fromLocalFile(QDir::cleanPath(path)).toEncoded();
    if (!text.endsWith('/'))
        text.append('/');
    return text;
}
