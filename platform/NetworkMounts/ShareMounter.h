#pragma once
// One way of mounting a kind of network share: it turns a checked share address and an empty folder
// into the run of a mount tool. Every scheme has its own (smb, nfs, sftp, afp); NetworkMounts picks
// the one for a URL, runs the tool and cleans up after it.
#include "ShareAddress.h"

#include "platform/ProcessRequest.h"

#include <QString>

namespace platform {

// The tool run that mounts one share.
struct ShareMountCommand {
    ProcessRequest procRequest;        // argument array; a secret only in standardInput
    QString credentialsFile; // a private file holding the credentials; removed after the run
};

class ShareMounter {
public:
    virtual ~ShareMounter();

    // The URL scheme this mounter takes ("smb", "nfs", "sftp", "afp").
    virtual QString scheme() const = 0;
    // Builds the run that mounts the share on mountPoint (an absolute path). False, with an errno
    // code and a reason, when the share cannot be mounted this way; nothing is left behind then.
    virtual bool buildCommand(const ShareAddress& address, const QString& mountPoint, ShareMountCommand* command,
                              int* errorCode, QString* reason) const = 0;
    // Whether the tool must run as root (the kernel's own file systems); a FUSE mounter runs as the
    // user.
    virtual bool needsRoot() const { return false; }

    // The system's tool of that name (standard system folders only); the bare name when it is not
    // installed, which NetworkMounts then refuses to run.
    static QString toolPath(const QString& name);
    // A folder whose tools stand in for the system's (tests only); empty goes back to the system's.
    static void setToolFolder(const QString& folder);
};

} // namespace platform
