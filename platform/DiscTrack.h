#pragma once
// What one burn writes: the disc folder's tree flattened into pairs of a real path and its path on
// the disc, with the disc's volume name and file systems. The disc folder itself becomes the root of
// the disc; its name becomes the volume name.
#include "DiscItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

struct DiscMapping {
    QString sourcePath; // a real file or folder
    QString discPath;   // absolute path on the disc
    bool operator==(const DiscMapping&) const = default;
};

class DiscTrack {
public:
    // Files of this size or larger need ISO 9660 level 3 (files in several extents).
    static constexpr qint64 Level3FileSize = qint64(4) * 1024 * 1024 * 1024;

    // Null when the folder is missing, not a virtual folder, or a name in it is not one path
    // component.
    static std::optional<DiscTrack> trackForRootFolder(const DiscItem::Ptr& root, QString* error = nullptr);

    QString volumeName() const { return m_volumeName; }
    const QList<DiscMapping>& mappings() const { return m_mappings; }
    // Virtual folders without any content: made on the disc as empty folders.
    const QStringList& emptyFolders() const { return m_emptyFolders; }
    int fileSystemMask() const { return m_mask; }
    qint64 largestFileSize() const { return m_largestFile; }
    qint64 fileCount() const { return m_fileCount; }
    bool isEmpty() const { return m_mappings.isEmpty() && m_emptyFolders.isEmpty(); }
    bool needsIsoLevel3() const { return m_largestFile >= Level3FileSize; }

    // For tests and for tracks built by hand.
    DiscTrack() = default;
    DiscTrack(const QString& volumeName, const QList<DiscMapping>& mappings, int mask, qint64 largestFile = 0);

private:
    bool collect(const DiscItem::Ptr& folder, const QString& discFolder, QString* error);
    void noteRealFolder(const QString& path);

    QString m_volumeName;
    QList<DiscMapping> m_mappings;
    QStringList m_emptyFolders;
    int m_mask = 0;
    qint64 m_largestFile = 0;
    qint64 m_fileCount = 0;
};

} // namespace platform
