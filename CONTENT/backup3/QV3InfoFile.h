#pragma once
// The per-project info file "qv3info.plist" in a project backup folder: the owner UUID, the newest
// version and one entry per version ("ProcessDataArray", oldest first).
//
// The file lies on a destination that anybody may have written, so every version folder name read
// from it is checked (one path component, the version pattern, a real folder and not a symlink)
// before it becomes a path. A file that does not parse is never replaced: it stays as it is, the
// caller is told, and saving is refused until a good file is loaded. A run repairs such a file
// (repairDamaged): it is moved aside with a date and a new one lists the version folders on disk.
//
// Main thread only; no locks.
#include "ILocation.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class IBackup3;

// One entry of "ProcessDataArray" as read.
struct QV3InfoVersion {
    qint64 index = -1;        // index in "ProcessDataArray"; -1 for a folder the file does not list
    QDateTime date;           // "Date" (invalid when missing); for an unlisted folder, from its name
    QString folder;           // "Folder" as stored (may be unsafe; check nameIsSafe)
    QString processComment;   // "ProcessComment", empty when none
    QVariantList locations;   // "Locations"
    bool nameIsSafe = false;  // one component and the version-folder pattern
    bool existsOnDisk = false; // a real folder (not a symlink) of that name in the project folder
};

class QV3InfoFile {
public:
    // Keys of the file and of its entries.
    static constexpr const char* kProjectUUID = "ProjectUUID";
    static constexpr const char* kLastDate = "LastDate";
    static constexpr const char* kLastFolder = "LastFolder";
    static constexpr const char* kProcessDataArray = "ProcessDataArray";
    static constexpr const char* kDate = "Date";
    static constexpr const char* kFolder = "Folder";
    static constexpr const char* kProcessComment = "ProcessComment";
    static constexpr const char* kLocations = "Locations";
    static constexpr const char* kArchiveName = "ArchiveName";
    static constexpr const char* kIsFolder = "IsFolder";

    enum class LoadResult {
        Loaded,     // read and parsed as a dictionary
        Missing,    // no file: starts empty, saving creates it
        Unreadable, // something is there but it is not a readable dictionary (or it is a symlink):
                    // kept as it is; save() refuses
    };

    QV3InfoFile() = default;
    explicit QV3InfoFile(const QString& path) : m_path(path) {}

    // "<folder>/qv3info.plist".
    static QString infoPathInFolder(const QString& projectFolder);

    QString path() const { return m_path; }
    // The folder that holds the file (the project backup folder).
    QString projectFolder() const;

    LoadResult load();
    LoadResult loadResult() const { return m_loadResult; }
    bool isUnreadable() const { return m_loadResult == LoadResult::Unreadable; }
    // Why the last load or save failed; empty after a success.
    QString errorString() const { return m_error; }

    // Writes the dictionary atomically. NO, with errorString(), when the write fails or when the file
    // that is there could not be read (it is never replaced by what we hold).
    bool save();
    // The same through a writer of the file's bytes (one that may write where the user may not).
    using Writer = std::function<bool(const QString& path, const QByteArray& bytes, QString* error)>;
    bool save(const Writer& writer);

    QVariantMap dictionary() const { return m_dict; }
    void setDictionary(const QVariantMap& dict) { m_dict = dict; }

    QString projectUUID() const;
    void setProjectUUID(const QString& uuid);
    QDateTime lastDate() const;
    void setLastDate(const QDateTime& date);
    QString lastFolder() const;
    void setLastFolder(const QString& folder);
    QVariantList processDataArray() const;
    void setProcessDataArray(const QVariantList& array);

    // Appends a version entry (the newest). The comment is left out when empty, the locations when
    // there are none.
    void appendVersion(const QDateTime& date, const QString& folder, const QString& processComment,
                       const QVariantList& locations);
    // Drops the entries whose "Folder" is one of the names; answers how many were dropped. The
    // other entries keep their order; "LastDate", "LastFolder" and "ProjectUUID" stay.
    qint64 removeVersionsWithFolders(const QStringList& folders);

    // Every entry of "ProcessDataArray" in file order, with its checks against the project folder.
    QList<QV3InfoVersion> versions() const;
    // The entries that name a safe version folder existing on disk (the ones that may be restored
    // or removed), in file order.
    QList<QV3InfoVersion> checkedVersions() const;
    // Version folders in the project folder that no entry names, oldest first (dates from the names).
    QList<QV3InfoVersion> unlistedVersionFolders() const;

    // The element of an entry's "Locations" for a source: its location dictionary with the name of its
    // wrapper folder ("ArchiveName") and whether its path is a folder now ("IsFolder").
    static QVariantMap versionLocation(const ILocation& source);

    // What became of a damaged info file (repairDamaged).
    struct Repair {
        bool damaged = false;  // a plain file that can be read but does not parse stood there
        bool repaired = false; // it was moved aside and the new file lists the version folders
        QString reason;        // why it did not parse
        QString movedTo;       // where the damaged file is kept
        QString error;         // why it could not be moved aside or the new file not written
        qint64 versions = 0;   // entries of the new file
    };
    // A damaged "qv3info.plist" in the project folder is moved aside to "qv3info.plist.<date and time>"
    // and a new file is built from the version folders on disk, oldest first, dated by their names:
    // the owner UUID (when given), the newest version, and for each version its wrapper folders, each
    // with the location of the source whose wrapper name matches, else with a location that names
    // only the wrapper (such a version restores only into a chosen folder). A good file, none, a file
    // we may not read, and a symlink or folder in its place are left alone (damaged stays NO).
    static Repair repairDamaged(const QString& projectFolder, const QString& projectUUID,
                                const QList<ILocationPtr>& sources);

    // What the listing of unlisted version folders did (addUnlistedVersions).
    struct Listing {
        qint64 added = 0; // entries added for version folders the file did not name
        QString error;    // why the file could not be written (nothing was added then)
    };
    // A good info file of the project (its "ProjectUUID" is the given one, or either is empty) gets an
    // entry for every version folder on disk that it does not name (a version whose run could not
    // record it), each at its place by date, its wrappers matched to the sources as repairDamaged does;
    // "LastDate" and "LastFolder" follow when such a version is the newest. A missing, damaged or
    // another project's file is left alone. A writer, when given, writes the file (one that may write
    // where the user may not).
    static Listing addUnlistedVersions(const QString& projectFolder, const QString& projectUUID,
                                       const QList<ILocationPtr>& sources, const Writer& writer = {});

    // The version list of a restore, read from the info file of a project folder.
    struct RestoreVersions {
        bool readable = false;           // NO when the file is missing or unreadable (error tells)
        QString error;
        QList<QV3InfoVersion> versions;  // every entry in file order (oldest first); only those with
                                         // nameIsSafe and existsOnDisk may be chosen
        qint64 newestExistingPosition = -1; // position in versions of the newest choosable one; -1 none
    };
    static RestoreVersions restoreVersionsInProjectFolder(const QString& projectFolder);
    // The same for a project's own info file (IBackup3::QV3InfoPath: missing, or another
    // project's, reads as not found).
    static RestoreVersions restoreVersionsForProject(const IBackup3& project);

    // The wrapper folder of a source inside a version: the project folder, the version folder and the
    // location's "ArchiveName", each checked (safe version name, one component ending in ".wrp" and
    // a number, real folders, no symlinks). Empty when any check fails.
    static QString wrapperFolderPath(const QString& projectFolder, const QString& versionFolder,
                                     const QString& archiveName);
    static bool isSafeArchiveName(const QString& name);
    // Whether the name ends as a wrapper folder's does: ".wrp", an optional "-" and a number. Looked at
    // character by character: a name that is not UTF-8 holds units no pattern matcher takes.
    static bool hasWrapperEnding(const QString& name);

    // ---- Checks of names read from a destination
    // One path component matching the version-folder pattern (with the optional "_N" suffix).
    static bool isSafeVersionFolderName(const QString& name);
    // A safe name that is a real folder (not a symlink) inside the project folder.
    static bool isVersionFolderAt(const QString& projectFolder, const QString& name);
    // The local date a version folder name was made from; invalid for another name.
    static QDateTime dateFromVersionFolderName(const QString& name);
    // Version folders on disk in the project folder (real folders with safe names), sorted by name.
    static QStringList versionFolderNamesOnDisk(const QString& projectFolder);

private:
    QString m_path;
    QVariantMap m_dict;
    LoadResult m_loadResult = LoadResult::Missing;
    bool m_loaded = false;
    QString m_error;
};
