#pragma once
// What the rsync option builder asks of a project. Every project kind that copies with rsync (backup,
// synchronisation, clone) answers these questions; the builder takes the answers as they come.
#include <QString>
#include <QtGlobal>

class IRsyncOptionsProject {
public:
    virtual ~IRsyncOptionsProject() = default;

    // File-system type of the pass's source and of its destination as the mount table names it
    // ("ext4", "vfat", "fuse.sshfs", ...); empty when not known. For a restore, the restore's own
    // source (the version folder) and destination.
    virtual QString sourceFileSystemTypeForPass(qint64 pass) const = 0;
    virtual QString destFileSystemTypeForPass(qint64 pass) const = 0;
    // The pass writes into one of our disk images, whose inner file system is always a native one,
    // whatever volume holds the image.
    virtual bool isDestDiskImageForPass(qint64 pass) const = 0;

    // The tool runs with administrator rights; pass -1 asks for the whole project.
    virtual bool isUseAdminPrivilegesForPass(qint64 pass) const = 0;
    // Extended attributes: 0 follow the file systems, 1 never copy, 2 always copy.
    virtual qint32 extendedAttrsProcessType() const = 0;
    // Symbolic links are left out.
    virtual bool isExcludeAliases() const = 0;
    // The project writes into its own disk image.
    virtual bool useBDI() const = 0;
    // Only newer files replace older ones.
    virtual bool isOptionConsiderModDate() const = 0;
    // What the source no longer holds is removed at the destination.
    virtual bool isOptionDelete() const = 0;
    // The pass's source lies on a volume of a system/data volume group.
    virtual bool isSourceDoubleVolumeSystemForPass(qint64 pass) const = 0;
    // 0 synchronisation, 1 clone; every project that is neither answers 0.
    virtual qint32 synchronType() const = 0;
    // The run copies a version back instead of backing up.
    virtual bool needRestore() const = 0;
    // A run without administrator rights records in user extended attributes of its copies what it
    // cannot set (owners, set-id bits, symbolic links kept as small files), and the pass's
    // destination keeps them: a backup into a file system that takes user attributes. Never a
    // synchronisation, whose copy is a tree the user uses as it is.
    virtual bool isFakeSuperKeptForPass(qint64 pass) const = 0;
    // For a restore: the version being restored holds owners of its own. One in a folder on a FUSE
    // mount (an sftp share) holds none: a run as root could not give its copies to their owners,
    // and what the mount shows are the server's accounts.
    virtual bool isRestoreSourceHoldingOwnersForPass(qint64 pass) const = 0;

    // Both ends of the pass keep hard links, extended attributes and owners: the source on a native
    // file system, the destination on one too or inside one of our disk images.
    bool isMacSrcDestForPass(qint64 pass) const;
    // Hard-linked names of the source stay one file at the destination ("-H"), and extended
    // attributes are copied ("-X"). A project that tried its destination answers what trying showed;
    // by default both ends must be on native file systems.
    virtual bool isHardLinksKeptForPass(qint64 pass) const { return isMacSrcDestForPass(pass); }
    virtual bool isExtendedAttributesKeptForPass(qint64 pass) const { return isMacSrcDestForPass(pass); }

    // ext4, xfs and btrfs.
    static bool isNativeFileSystemType(const QString& type);
};
