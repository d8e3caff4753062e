#pragma once
// Mounts a network share named by a URL on a new folder below the mount root, with the mounter of its
// scheme, and tells the share URL of a network mount found in the mount table.
//
// The mount root is where the program mounts what it mounts: MV_MOUNT_ROOT when set (tests), else
// /media/<login>. Each mount gets a folder of its own there, named after the share ("share",
// "share-1", ...), made for the mount and removed again when the mount fails or is undone. A user
// who is not root may not write /media/<login> (it is root's): the folder is then made by root,
// through the rooted runs of the mount, and handed to the user, and root removes it again.
#include "platform/MountInfo.h"
#include "ShareAddress.h"

#include <QString>

#include <functional>

namespace platform {

struct ProcessRequest;

class ShareMounter;

struct ShareMountResult {
    bool ok = false;
    int errorCode = 0;  // the tool's exit status, or an errno value when no tool could run
    QString errorText;  // why, for the log (never holds the password)
    QString toolSaid;   // the mount tool's own last error lines when it ran and failed, for messages
    QString host;       // host and path of the URL, for messages
    QString path;
    QString mountPoint; // the new mount, on success
    QString folderLeft; // a failed mount's folder that could not be removed here (root's, say)
};

class NetworkMounts {
public:
    static QString mountRoot();

    // The mounter of a scheme ("smb", "cifs", "nfs", "sftp", "afp"); null for any other.
    static const ShareMounter* mounterForScheme(const QString& scheme);

    // Makes a tool run as root (sudo with the askpass helper, say); false, with the reason, when it
    // cannot (rights refused). The request carries no secret: a password stays in a private file.
    using AsRoot = std::function<bool(ProcessRequest& procRequest, QString* reason)>;

    // Mounts the share on a new folder below root (the mount root when empty). Succeeds only when
    // the tool ended with status 0 and the mount table shows a mount on the folder afterwards. A
    // scheme whose tool needs root (smb, nfs) runs it through asRoot (which leaves it as it is for a
    // process that is root already); without asRoot it runs as the user. A mount root that only root
    // may write gets the folder through asRoot too, for every scheme.
    // Once stopAsked answers true (asked on the mount's thread while its tool runs), the tool's group
    // is stopped, a mount that came all the same is undone and the folder goes: ECANCELED.
    static ShareMountResult mountShare(const QString& url, int timeoutMs = 120000, const QString& root = QString(),
                                       const AsRoot& asRoot = {}, const std::function<bool()>& stopAsked = {});

    // Removes a folder that mountShare made, once nothing is mounted on it: only an empty folder
    // directly below the mount root; through asRoot when the mount root is only root's.
    static bool removeMountFolder(const QString& mountPoint, const AsRoot& asRoot = {});

    // The share URL of a network mount ("smb://server/share", "nfs://server/export",
    // "sftp://user@server/path"); a URL that the mount shows as its source is taken as it is. Empty
    // for a mount that is not a network share.
    static QString urlForMount(const MountInfo& mount);

    // A folder name for the share: the last part of its path, else its host.
    static QString folderNameForShare(const ShareAddress& address);
};

} // namespace platform
