#pragma once
// Mounts and unmounts the volumes of locations and reads the facts of a mounted volume: mounts a
// location's network share before a run and records that it did, unmounts afterwards what a run
// mounted, finds whether the volume of a share URL is mounted, mounts a URL, reads the volume
// information of a mount point and splits a local path at the root of its volume.
//
// Shares are mounted by the mounter of their URL scheme (platform/NetworkMounts) on a folder below the
// mount root. Unmounting is judged by the mount table after the call.
//
// The mounter keeps no state: the shared instance and any other behave alike. Main thread; mounts
// and unmounts block until the tool ends, except in the scope of LetEventsIn.
#include "VMSeparatedPath.h"
#include "VMVolumeInfoRec.h"

#include <functional>

#include <QString>

class ILocation;

class CVolumeMounter {
public:
    // ---- Locations
    // Mounts a network location's share (type 6) for a run or for the user; other types answer YES
    // and nothing is mounted. On success the location gets flag 16 and extraFlags; a share already
    // mounted gets no flag (the program did not mount it). On failure the reason is in the function
    // status of "CVolumeMounter::mountLocation".
    bool mountLocation(ILocation* location, long extraFlags);
    // Unmounts a USB (type 1) or network (type 6) location: flags 2 and 16 cleared, 8 and extraFlags
    // set. Whether it is mounted, before and after, is read from the system, not from the location's
    // remembered state; when the volume stays mounted the flags are put back and the answer is NO.
    bool unmountLocation(ILocation* location, long extraFlags);

    // ---- Share URLs
    // Whether a mounted volume has the record's URL (host and path compared without case; a host
    // "localhost" counts as none); fills the record from the first match.
    bool isVolumeMounted(VMVolumeInfoRec& info);
    // Mounts the record's URL unless it is mounted already; fills the record on success. A file URL
    // answers NO. On failure the reason is in the function status of "CVolumeMounter::mountVolume".
    bool mountVolume(VMVolumeInfoRec& info);
    // Mounts a share URL on a new folder below the mount root, without asking whether it is mounted
    // already. The mount point on success; a null text on failure, with the function status of
    // "CVolumeMounter::mountVolume" set.
    QString mountShareURL(const QString& url);
    // YES when nothing is mounted on the folder any more after the call. A folder that the program
    // made below the mount root is removed once empty. A user's FUSE mount goes with fusermount, a
    // disk through the desktop's disk service (udisksctl), and what neither undoes as root (the
    // administrator password is asked for). On failure the reason is in the function status of
    // "CVolumeMounter::unmountVolume".
    // With rootMayUnmount NO a volume the user cannot unmount himself stays mounted (the project
    // has no administrator rights to use), and the reason says why.
    bool unmountVolume(const QString& mountPoint, bool rootMayUnmount = true);
    // Unmounts the disk volume (type 0 or 1) of a location that a run mounted by its device name: the
    // volume where the system has it mounted now, found by the location's device name or volume
    // UUID, through unmountVolume; with wholeDisk the disk tool first unmounts every volume of its
    // disk. YES when it is mounted nowhere after the call; the reason of a NO is in the function
    // status of "CVolumeMounter::unmountVolume".
    bool unmountDiskOfLocation(ILocation* location, bool wholeDisk, bool rootMayUnmount);
    // Whether a mount of that file system was made as root (smb, nfs), so that a user who is not
    // root unmounts it as root too.
    static bool unmountsAsRoot(const QString& fsType);

    // ---- Mount points and paths
    // The facts of the volume mounted exactly at mountPoint; NO for a folder that is not a mount point.
    bool getVolumeInfo(const QString& mountPoint, VMVolumeInfoRec& info);
    // Splits an absolute path at the root of the volume that holds it (whole path components).
    bool separateLocalPath(const QString& path, VMSeparatedPath& result);

    // The machine's host name.
    QString currentHost() const;

    // A record stored under the key in the preferences of every user of this machine, for the
    // application domain; the keys "FreeMB", "TotalMB", "DisplayName", "MountPoint", "URL", "Writable",
    // "Removable", "Unmountable", "DirectAccess", "Local". Saving answers whether it was written;
    // loading takes only keys of the expected kind and answers NO when nothing is stored.
    bool saveVolumeInfo(const QString& domain, const QString& key, const VMVolumeInfoRec& info);
    bool loadVolumeInfo(const QString& domain, const QString& key, VMVolumeInfoRec& info);

    // The status text of a failed share mount; what the tool said, when it said something, follows.
    static QString mountErrorText(const QString& host, const QString& path, int errorCode,
                                  const QString& toolSaid = QString());

    // For its scope, a share's mount and an unmount's tools run off the main thread while its event
    // loop turns (a run's step that expects events meanwhile asks for it): a share that does not
    // answer keeps its tool up to two minutes, a busy volume seconds.
    class LetEventsIn {
    public:
        LetEventsIn();
        ~LetEventsIn();
        LetEventsIn(const LetEventsIn&) = delete;
        LetEventsIn& operator=(const LetEventsIn&) = delete;

        // Runs a tool's step of a mount or an unmount (the disk tool's too): in the scope of a
        // LetEventsIn off the main thread while its loop turns, else here. The work must own all it
        // uses (a quit may end the wait before it).
        static void runStep(const QString& waitText, const std::function<void()>& work);
    };

    // For its scope, a share mount that lets events in ends its tool once `stopped` answers YES (a
    // run's stop): the mount fails as stopped, which is no mount error. Asked on the main thread.
    class MountsEndOnStop {
    public:
        explicit MountsEndOnStop(std::function<bool()> stopped);
        ~MountsEndOnStop();
        MountsEndOnStop(const MountsEndOnStop&) = delete;
        MountsEndOnStop& operator=(const MountsEndOnStop&) = delete;

    private:
        std::function<bool()> _stopped;
        const std::function<bool()>* _outer;
    };
    // The last share mount that failed was ended by a stop or a quit, not by the share.
    static bool lastMountWasStopped();
};

// The mounter of the process.
CVolumeMounter& sharedVolumeMounter();

// The root of the volume that holds the path (whole path components); null when none.
QString mountPointForPath(const QString& path);
