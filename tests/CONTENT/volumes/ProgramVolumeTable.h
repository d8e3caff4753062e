#pragma once
// The table of mounted volumes as main() installs it: the live table over the system's mounts, the
// shared one, with the location source over it; filled now or left to its fill on a worker thread.
// uninstall() (or the end of its life) takes it down again, as a quit does.
#include "ILocationVolumeSource.h"
#include "IVolumeBase.h"
#include "LinuxVolumeSource.h"
#include "VolumeBaseLocationSource.h"

#include <memory>

namespace locationtest {

class ProgramVolumeTable {
public:
    ProgramVolumeTable() = default;
    ProgramVolumeTable(const ProgramVolumeTable&) = delete;
    ProgramVolumeTable& operator=(const ProgramVolumeTable&) = delete;
    ~ProgramVolumeTable() { uninstall(); }

    // False when the fill asked for could not read the mounts.
    bool install(bool fill)
    {
        uninstall();
        m_table = std::make_unique<IVolumeBase>(std::make_unique<LinuxVolumeSource>());
        IVolumeBase::setShared(m_table.get());
        ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(*m_table));
        return !fill || m_table->fill();
    }
    void uninstall()
    {
        if (!m_table)
            return;
        ILocationVolumeSource::setShared(nullptr);
        IVolumeBase::setShared(nullptr);
        m_table->finishBackgroundWork();
        m_table.reset();
    }
    IVolumeBase* get() const { return m_table.get(); }
    IVolumeBase* operator->() const { return m_table.get(); }

private:
    std::unique_ptr<IVolumeBase> m_table;
};

} // namespace locationtest
