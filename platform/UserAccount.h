#pragma once
// The real user of the process (the one who started it, not the effective one) as the system's
// user database knows it, and the user's data and configuration folders.
#include <QString>

#include <sys/types.h>

namespace platform {

class UserAccount {
public:
    static uid_t realUserId();
    static gid_t realGroupId();
    static uid_t effectiveUserId();

    // Login name and home folder of the real user; empty when the user database has no record.
    static QString realLoginName();
    static QString realHomeDirectory();

    // The login name of any user id; empty when unknown.
    static QString userNameForId(uid_t uid);

    // The user's folders by the XDG base-directory rule, as every desktop program finds them:
    // $XDG_DATA_HOME ($XDG_CONFIG_HOME) when set and absolute, else $HOME/.local/share ($HOME/.config)
    // when $HOME is absolute, else the same below the user database's home; empty when none is known.
    // The workspace "Mellorin Vessora" and the launcher's store "MVRLauncher" live in the data folder.
    static QString dataHomeDirectory();
    static QString configHomeDirectory();
};

} // namespace platform
