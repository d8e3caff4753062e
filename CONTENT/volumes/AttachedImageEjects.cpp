/*
 * Keeps a list of images attached as root and turns it into menu entries whose tags are positions
 * in that list. read() or setImages() starts the list anew, entries() builds the menu part from
 * it, and eject() goes from a tag back to the mount point. Tags are valid only until the next
 * read.
 */
#include "AttachedImageEjects.h"

#include "IDiskImage.h"
#include "QVFormat.h"
#include "QVLog.h"

namespace {
std::function<QList<QVariantMap>()>& imagesSource()
{
    static std::function<QList<QVariantMap>()> source;
    return source;
}
} // namespace

void AttachedImageEjects::setImagesSource(std::function<QList<QVariantMap>()> source)
{
    imagesSource() = std::move(source);
}

void AttachedImageEjects::read()
{
    setImages(imagesSource() ? imagesSource()() : IDiskImage::imagesAttachedAsRoot());
}

void AttachedImageEjects::setImages(const QList<QVariantMap>& images)
{
    m_points.clear();
    m_names.clear();
    for (const QVariantMap& image : images) {
        const QString point = image.value(QStringLiteral("mount-point")).toString();
        // An image without a mount point or with one already listed gets no place, so points and
        // names stay in step.
        if (point.isEmpty() || m_points.contains(point))
            continue;
        m_points.append(point);
        m_names.append(image.value(QStringLiteral("name")).toString());
    }
}

QList<AttachedImageEjects::Entry> AttachedImageEjects::entries() const
{
    QList<Entry> entries;
    for (qsizetype index = 0; index < m_points.size(); ++index) {
        if (m_points.at(index).isEmpty())
            continue;
        if (entries.isEmpty())
            entries.append({QVLocalized("Attached with administrator rights"), QString(), 0, true});
        // The tag follows the place in the list, not in the menu: with three images, ejecting 2001
        // leaves the others at 2000 and 2002.
        entries.append({QVFormat(QVLocalized("Eject \"%@\""), m_names.at(index)), m_points.at(index),
                        kTagFirst + index, false});
    }
    return entries;
}

bool AttachedImageEjects::eject(qint64 tag, QString* failure)
{
    // The mount point the entry showed when it was chosen, whatever the wait for the password lets
    // happen to the menu.
    const QString point = mountPoint(tag);
    if (point.isEmpty())
        return true;
    QString why;
    if (IDiskImage::ejectImageAttachedAsRoot(point, &why)) {
        // The place is looked up again, since a new read during the wait may have moved or removed
        // it. It is emptied rather than removed to keep later tags unchanged.
        const qsizetype index = m_points.indexOf(point);
        if (index >= 0)
            m_points[index].clear();
        return true;
    }
    const QString text = QVFormat(QVLocalized("The disk image at %@ could not be ejected: %@"), point, why);
    QVLogWindowOut(QStringLiteral("%@"), text);
    if (failure)
        *failure = text;
    return false;
}
