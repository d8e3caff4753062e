#pragma once
// The records of the volume table and their order, shared by the files of IVolumeBase. Built on
// the worker for the first fill, used on the main thread.
#include "IVolumeBase.h"

#include <array>
#include <functional>
#include <memory>

struct IVolumeBase::Table {
    using ItemPtr = std::shared_ptr<VolumeBaseItem>;

    std::array<ItemPtr, kMaxItems> items;
    QList<int> indexList; // occupied slots in display order
    struct Walk {
        QList<int> indexList;
        qint32 filter = 0;
        int currentIndex = -1;
        int count = 0;
    } walk;
    VolumeBaseState state = vbsDone;
    QByteArray rootDevice;
    QByteArray rootSnapshotDevice;

    ItemPtr find(const std::function<bool(const VolumeBaseItem&)>& match) const;
    int slotOf(const VolumeBaseItem* item) const;
    int insertItem();
    bool removeItemAtIndex(int index);
    void clear();
    void defineRootDevices(const QString& rootSource);
    // Entries that never become records: system, automounter and helper mounts.
    bool isLeftOut(const VolumeSourceEntry& entry) const;
    // Everything a record takes from its entry, but the volume-group link.
    static void fillRecord(VolumeBaseItem& item, const VolumeSourceEntry& entry);
    static void addAccessFlags(VolumeBaseItem& item, const VolumeSourceEntry& entry);
    ItemPtr createAndFill(const VolumeSourceEntry& entry);
    void correctGroupDataItem(VolumeBaseItem& item);
    void sortIndex();
    void baseFill(const VolumeSourceSnapshot& snapshot);
    static std::unique_ptr<Table> build(const VolumeSourceSnapshot& snapshot);
};

struct IVolumeBase::BackgroundFill {
    quint64 generation = 0;
    bool ok = false;
    std::unique_ptr<Table> table;
};
