#pragma once
// The outline node of one catalogue item: the inclusion box of its row (ticked, clear or mixed), the
// refresh mark of its children and the deleted mark of a top-level item. The item owns its node
// (CBackupItem::node); the node only points back, and the item clears that pointer when it goes.
#include <QString>
#include <QtGlobal>

class CBackupItem;

// Attribute bits of a node.
enum IBackupItemAttr : quint32 {
    ibaFolder = 0x1,
    ibaIncluded = 0x2,
    ibaPartly = 0x8,
};

class IBackupItem {
public:
    IBackupItem() = default;
    // Keeps the item and reads its attributes (syncAttrWithCBItem).
    explicit IBackupItem(CBackupItem* item);

    // The node of the item, made and stored in the item on first use; null for a null item.
    static IBackupItem* nodeOf(CBackupItem* item);

    // From the item's flags; an item that is not included goes into the exclude path list of the
    // project's runner.
    void syncAttrWithCBItem();
    quint32 attr() const { return m_attr; }
    // Keeps the attributes and includes or excludes the item by the user accordingly.
    void setAttr(quint32 attr);
    // 0 clear, 1 ticked, -1 mixed.
    int includedState() const;

    // The node of the parent item; null for a top-level item.
    IBackupItem* parent() const;
    // The item's path below the folder that holds its top-level item; empty without item.
    QString path() const;
    QString localPath() const { return path(); }

    CBackupItem* getBackupItem() const { return m_item; }
    void setBackupItem(CBackupItem* item) { m_item = item; }
    void setPBackupItemNil() { m_item = nullptr; }

    bool getShouldRefresh() const { return m_shouldRefresh; }
    void setShouldRefresh(bool on) { m_shouldRefresh = on; }
    bool isDeletedFromBackup() const { return m_deletedFromBackup; }
    void setDeletedFromBackup(bool on) { m_deletedFromBackup = on; }

    // "MixedLocation" (in an archive and on disk), "BackupLocation" (only in an archive),
    // "HDLocation" (only on disk); empty otherwise.
    QString getLocationImage() const;
    bool isLocatedInBackup(int archiveIndex) const;
    bool isLocatedInBackupsLo(int lo, int hi) const;
    static QString getLocatedInBackupImage(bool located) { return located ? QStringLiteral("check_icon") : QString(); }

private:
    CBackupItem* m_item = nullptr;
    bool m_shouldRefresh = true;
    bool m_deletedFromBackup = false;
    quint32 m_attr = 0;
};
