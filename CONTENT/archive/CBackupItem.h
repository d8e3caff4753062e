#pragma once
// One node of an archive project's catalogue: a source file or folder (or one of its descendants),
// with its attributes, inclusion state, dates and its history through the project's archives.
#include "CBackupItemsContainer.h"

#include "platform/StatPrefetch.h"

#include <QDateTime>
#include <QString>
#include <QVarLengthArray>
#include <QVector>

#include <memory>

#include <dirent.h>

class IBackupItem;
struct stat;

// Attribute bits of an item.
enum CBItemAttribute : quint32 {
    cbiaFolder = 0x1,
    cbiaHidden = 0x2,
    cbiaSymLink = 0x4,
    cbiaApplication = 0x40,
    cbiaDSStore = 0x80,
    cbiaBundle = 0x100,
    cbiaPartlyIncluded = 0x400,
    cbiaIncludedByDefault = 0x800,
    cbiaIncludedByUser = 0x1000,
    cbiaExcluded = 0x2000,
    cbiaFromArchiveListing = 0x4000,
    cbiaExistsOnDisk = 0x8000,
};

// One history entry: from this archive index on, the item had this state.
struct CBIHistoryState {
    quint16 archiveIndex = 0;
    quint16 state = 0; // bit 0 put into the archive, bit 1 existed on disk, bit 2 put in as a folder
    bool operator==(const CBIHistoryState&) const = default;
};
enum CBIHistoryStateBit : quint16 {
    cbhsInArchive = 0x1,
    cbhsOnDisk = 0x2,
    // Put into the archive as a folder (not a link to one): a restore of a chain tells by it a name
    // whose kind changed between its archives. Catalogues written before have it nowhere.
    cbhsFolder = 0x4,
};

// What a path for tar is made for: a build's list, or a restore's list that tar reads line by line
// with its default unquoting.
enum WildcardSafeMode {
    wsmBackup = 1,
    wsmRestore = 2,
};

class CBackupItem : public CBackupItemsContainer {
public:
    // A top-level item keeps its absolute path, any other item its name; a trailing "/" goes
    // (except for "/" itself).
    CBackupItem(const QString& path, CBackupItem* parent, CBackup* project);
    ~CBackupItem() override;

    // ---- Container operations
    void refreshFromDisk(CBackup* project, bool recursive, bool onlyIncluded, bool forgetArchiveMark) override;
    void applyFilters(CBackup* project, bool forceExclude, bool recursive) override;
    void resetLocationInBackup() override;
    CBackupItem* getParent() const override { return m_parent; }
    void clearLastBackupDate() override;
    void serialize(CUDArch& arch, bool topLevelOnly) override;
    // The history field of the item record.
    void serializeItemHistoryBlock(CUDArch& arch);

    // ---- Names and paths
    QString getName() const;
    // Null when the item has no path.
    QString getAbsolutePath() const;
    // Whether it has one (every item up to the top has a name).
    bool hasPath() const;
    // The path relative to the folder that holds the top-level item.
    QString getPath() const;
    CBackupItem* getRootItem();
    QString storedPath() const { return m_nsPath; }
    void setPath(const QString& path);
    CBackup* project() const { return m_project; }

    // ---- Attributes
    quint32 attributes() const { return m_attributes; }
    void setAttributes(quint32 attributes) { m_attributes = attributes; }
    bool isFolder() const { return m_attributes & cbiaFolder; }
    bool isSymLink() const { return m_attributes & cbiaSymLink; }
    bool isIncluded() const;
    bool existsOnDisk() const { return m_attributes & cbiaExistsOnDisk; }
    bool isRemoved() const { return m_removed; }
    void setRemoved(bool removed) { m_removed = removed; }

    // ---- Dates, size, codes
    const QDateTime& modificationDate() const { return m_modificationDate; }
    void setModificationDate(const QDateTime& date) { m_modificationDate = date; }
    // None for the date 1970-01-01 00:00:00 UTC too.
    QDateTime lastBackupDate() const;
    const QDateTime& storedLastBackupDate() const { return m_lastBackupDate; }
    void setLastBackupDate(const QDateTime& date) { m_lastBackupDate = date; }
    quint64 size() const { return m_size; }
    void setSize(quint64 size) { m_size = size; }
    // When the file's status (content, name, owner, mode, links) last changed, as the last refresh
    // read it (milliseconds since 1970; 0 when unknown). Not kept in the catalogue.
    qint64 changeTimeMSecs() const { return m_changeMSecs; }
    void setChangeTimeMSecs(qint64 msecs) { m_changeMSecs = msecs; }
    // Whether a refresh found another size or kind (file, folder, link) than the catalogue had,
    // since the item last went into an archive. Not kept in the catalogue.
    bool sizeOrKindChanged() const { return m_sizeOrKindChanged; }
    void setSizeOrKindChanged(bool changed) { m_sizeOrKindChanged = changed; }
    quint32 creatorCode() const { return m_creatorCode; }
    quint32 typeCode() const { return m_typeCode; }
    void setCodes(quint32 creator, quint32 type)
    {
        m_creatorCode = creator;
        m_typeCode = type;
    }

    // ---- History
    const QVector<CBIHistoryState>& history() const { return m_history; }
    void setHistory(const QVector<CBIHistoryState>& history) { m_history = history; }
    void addHistoryStateChanging(quint16 archiveIndex, quint16 state);
    // Removes the first entry with that index; true when one was there.
    bool removeHistoryEntry(quint16 archiveIndex);
    // The state at archive k: that of the last entry at or before k (0 when none).
    quint16 stateAtArchive(quint16 archiveIndex) const;
    bool isInsertedInArchive(quint16 archiveIndex) const;
    bool isInsertedInArchives(quint16 a, quint16 b) const;

    // ---- Inclusion by the user
    // Including "Volumes" right below a top-level item marks it excluded instead.
    void setIncludeByUser(bool include);

    // ---- File lists
    // Writes this item's name for tar (its ancestors first when they are not yet written); the
    // number of names written.
    qint64 includeItemToStream(QIODevice* stream);
    // The same, for an item whose parent's path is already known as bytes (folderBytes, empty when
    // not), its line made in line (kept between calls, so a list of many names makes few buffers).
    qint64 includeItemToStream(QIODevice* stream, const QByteArray& folderBytes, QByteArray& line);

    // Whether a byte of a name needs a backslash before it in that mode's list.
    static bool isCharInWCT(char c, WildcardSafeMode mode);
    // The path with each byte of the mode's set preceded by a backslash, a carriage return as "\r"
    // and a line feed as "\n" (bytes that are not UTF-8 are kept); null for a null path.
    static QString makeTarWildcardSafePath(const QString& path, WildcardSafeMode mode);
    // The wildcard-safe path as one line of a tar list. A path beginning with "-" would be taken
    // as an option: a build's list names it "./-..."; a restore's list, which must name the archive
    // member exactly as stored, names it through "--add-file=" in double quotes.
    static QString makePathStringForTar(const QString& path, WildcardSafeMode mode);
    // The restore list's line that makes tar extract into folder: "-C" and the folder in double
    // quotes, then a line feed. tar does not take a double quote or a backslash in that folder
    // exactly, so such a folder is refused (false, with error) rather than restored elsewhere.
    static bool makeChangeFolderLineForTar(const QString& folder, QByteArray& line, QString* error = nullptr);

    // ---- Outline
    // The item's outline node, made by the outline on first use; the item owns it, so a node never
    // outlives its item.
    IBackupItem* node() const { return m_node.get(); }
    void setNode(std::unique_ptr<IBackupItem> node);
    // Reads the folder's entries from disk as children (one level), each refreshed on its own.
    void addSubItmesFromDisk(CBackup* project);

    // ---- Flags of the current build
    bool m_includedToStream = false;
    bool m_inListForBackup = false;

    // Children sort ascending (1) or descending (-1) by name.
    static int m_nSortOrder;

    // While one is held, refreshes let no interface event through: a view that reads rows (and so
    // makes the items read their folders) must not be entered again before it has them.
    class EventPassHold {
    public:
        EventPassHold();
        ~EventPassHold();
        EventPassHold(const EventPassHold&) = delete;
        EventPassHold& operator=(const EventPassHold&) = delete;
    };

protected:
    CBackup* itemsProject() override { return m_project; }

private:
    // What a walk knows of the top-level item it started from: the folders (of the kernel's, the
    // run time's, other volumes') below it whose content it never enters.
    struct WalkRoot {
        explicit WalkRoot(const QString& rootPath);
        bool excludes(const QString& path) const;
        QVarLengthArray<QLatin1String, 8> excluded;
    };
    // Where the walk finds an item: its path, the path's bytes, the open folder that holds it
    // (AT_FDCWD when the path is used) with the item's name in it, the folder's own status when the
    // walk came through it, and how many folders deep it is; the statuses read ahead for the walk,
    // and the folder's entries as they were read ahead (null when they were not).
    struct WalkPlace {
        const QString& path;
        const QByteArray& bytes;
        int folder;
        const char* name;
        const struct stat* parent;
        int depth;
        platform::StatPrefetch* prefetch;
        const platform::StatPrefetch::Folder* entries;
    };
    void refreshAt(CBackup* project, bool recursive, bool onlyIncluded, bool forgetArchiveMark, const WalkRoot& root,
                   const WalkPlace& place);
    // Counts an item of a walk; now and then the walk lets events through.
    static void refreshTick();
    void insertEntriesFromDisk(CBackup* project);
    // The entries of the folder as children: those read ahead, else those of the open folder dir
    // (none when both are null).
    void insertEntries(CBackup* project, DIR* dir, const platform::StatPrefetch::Folder* readAhead);

    CBackup* m_project;
    QString m_nsPath;
    QDateTime m_modificationDate;
    QDateTime m_lastBackupDate;
    quint64 m_size = 0;
    qint64 m_changeMSecs = 0;
    bool m_sizeOrKindChanged = false;
    quint32 m_attributes = cbiaIncludedByDefault;
    bool m_removed = false;
    quint32 m_creatorCode = 0;
    quint32 m_typeCode = 0;
    CBackupItem* m_parent;
    QVector<CBIHistoryState> m_history;
    std::unique_ptr<IBackupItem> m_node;
};

// Name order of the catalogue: without regard to case, names equal so by their characters, in the
// direction of m_nSortOrder. Only equal names compare equal.
int compareItemNames(const QString& a, const QString& b);
// The last path component (the path itself for "/").
QString lastPathComponent(const QString& path);
