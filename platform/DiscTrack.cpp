/*
 * Flattens the tree of a disc folder into the mappings of one burn. trackForRootFolder() checks
 * the root, then collect() descends through the virtual folders; a real file or folder becomes one
 * mapping and ends the descent there. The mask, the file count and the largest size gather in the
 * track on the way, and the first invalid name gives up the whole track.
 */
#include "DiscTrack.h"

#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace platform {

DiscTrack::DiscTrack(const QString& volumeName, const QList<DiscMapping>& mappings, int mask, qint64 largestFile)
    : m_volumeName(volumeName)
    , m_mappings(mappings)
    , m_mask(mask)
    , m_largestFile(largestFile)
    , m_fileCount(mappings.size())
{
}

std::optional<DiscTrack> DiscTrack::trackForRootFolder(const DiscItem::Ptr& root, QString* error)
{
    if (!root || !root->isFolder() || !root->isVirtual()) {
        if (error)
            *error = QStringLiteral("No disc folder");
        return std::nullopt;
    }
    DiscTrack track;
    track.m_volumeName = root->baseName();
    track.m_mask = root->explicitFilesystemMask();
    if (!track.collect(root, QString(), error))
        return std::nullopt;
    return track;
}

bool DiscTrack::collect(const DiscItem::Ptr& folder, const QString& discFolder, QString* error)
{
    for (const DiscItem::Ptr& child : folder->children()) {
        if (!DiscItem::isValidName(child->baseName())) {
            if (error)
                *error = QStringLiteral("Invalid name on the disc: ") + child->baseName();
            return false;
        }
        const QString discPath = discFolder + QLatin1Char('/') + child->baseName();
        // Masks are joined, so a file system asked for on one nested item applies to the whole
        // disc.
        m_mask |= child->explicitFilesystemMask();
        if (child->isFile()) {
            m_mappings.append({child->sourcePath(), discPath});
            m_largestFile = std::max(m_largestFile, child->fileSize());
            ++m_fileCount;
        } else if (!child->isVirtual()) {
            m_mappings.append({child->sourcePath(), discPath});
            // The folder is a single mapping, so its files are visited only for the count and the
            // largest size: a 5 GiB file deep inside must still make needsIsoLevel3() true.
            noteRealFolder(child->sourcePath());
        } else if (child->isEmpty()) {
            m_emptyFolders.append(discPath);
        } else if (!collect(child, discPath, error)) {
            return false;
        }
    }
    return true;
}

void DiscTrack::noteRealFolder(const QString& path)
{
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        m_largestFile = std::max(m_largestFile, it.fileInfo().size());
        ++m_fileCount;
    }
}

} // namespace platform
