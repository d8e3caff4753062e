/*
 * Converts between mount URL texts and folder paths, normalising the trailing slash in each
 * direction.
 */
#include "LocationVolumeItem.h"

#include <QUrl>

namespace {

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

QString LocationPathFromURLText(const QString& urlText)
{
    if (urlText.isEmpty())
        return QString();
    if (urlText.startsWith(QLatin1Char('/')))
        return withoutTrailingSlash(urlText);
    const QUrl url(urlText, QUrl::StrictMode);
    // Empty but not null: this tells a text without a usable path apart from a missing text, which
    // gives null.
    if (!url.isValid())
        return QString(QLatin1String(""));
    if (url.isLocalFile()) {
        const QString local = url.toLocalFile();
        return local.isEmpty() ? QString(QLatin1String("")) : withoutTrailingSlash(local);
    }
    const QString path = url.path(QUrl::FullyDecoded);
    return path.isEmpty() ? QString(QLatin1String("")) : withoutTrailingSlash(path);
}

QString LocationFileURLTextForFolder(const QString& path)
{
    if (path.isEmpty())
        return QString();
    QString text = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    if (!text.endsWith(QLatin1Char('/')))
        text.append(QLatin1Char('/'));
    return text;
}

QString LocationVolumeItem::strMountPoint() const
{
    return LocationPathFromURLText(mountURL);
}
