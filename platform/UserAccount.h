#pragma once
// The real user of the process (the one who started it, not the effective one) as the system's
// user database knows it.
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
};

} // namespace platform
