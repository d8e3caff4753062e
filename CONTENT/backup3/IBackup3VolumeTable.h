#pragma once
// The table of mounted volumes that locations answer from, as a backup run needs it: brought up to
// date at the start of a run so that sources and destination are looked up in what is mounted now.
// The application's shared table unless another is given (tests use a fake).
//
// Main thread only.
class IBackup3VolumeTable {
public:
    virtual ~IBackup3VolumeTable();

    // Reads the mounted volumes again.
    virtual void refresh() = 0;

    // The application's shared table (IVolumeBase).
    static IBackup3VolumeTable& shared();
};
