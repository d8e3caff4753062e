#pragma once
// sftp:// shares through sshfs. A password goes to sshfs on standard input (password_stdin); without
// one, ssh runs in batch mode and uses the user's keys, so it never waits at a prompt. Host keys are
// checked strictly: a server that ssh does not know yet is refused, never taken on trust. The mount
// shows the share's URL (without password) as its source, so the mount table tells which share it is.
// A user's mount lets root in ("allow_root") where /etc/fuse.conf allows it ("user_allow_other"), so
// that a backup with administrator rights reaches the share. Every link target comes through as the
// server has it, absolute ones and those with ".." too, where the sshfs build would hold them back.
// A path of the URL below "/~" is the server's home folder and below it ("sftp://host/~/backup" is
// "host:backup", which is what a mount by hand with a relative path shows).
#include "ShareMounter.h"

#include <QStringList>

namespace platform {

class SftpMounter : public ShareMounter {
public:
    QString scheme() const override { return QStringLiteral("sftp"); }
    bool buildCommand(const ShareAddress& address, const QString& mountPoint, ShareMountCommand* command,
                      int* errorCode, QString* reason) const override;

    // ssh options ("Name=value") added to every mount, such as the known-hosts file or key of a test
    // server. Each must pass ShareAddress::isSafePart.
    static void setExtraSshOptions(const QStringList& options);
    static QStringList extraSshOptions();

    // The path that sshfs is given for the path of a share URL: "/~" and "/~/..." are the home
    // folder and a path below it (relative for sftp), any other path is taken as it is.
    static QString remotePath(const QString& urlPath);
};

} // namespace platform
