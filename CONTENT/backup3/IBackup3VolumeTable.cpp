/*
 * Backs the table interface with IVolumeBase: refresh refills it, through one static object made
 * on first use.
 */
#include "IBackup3VolumeTable.h"

#include "IVolumeBase.h"

namespace {

class SharedVolumeTable : public IBackup3VolumeTable {
public:
    void refresh() override { IVolumeBase::shared().fill(); }
};

} // namespace

IBackup3VolumeTable::~IBackup3VolumeTable() = default;

IBackup3VolumeTable& IBackup3VolumeTable::shared()
{
    static SharedVolumeTable table;
    return table;
}
