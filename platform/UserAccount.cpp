#include "UserAccount.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace platform {

namespace {

// One getpwuid_r call with a buffer that grows as the record asks.
bool lookUp(uid_t uid, QString* name, QString* home)
{
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
    for (;;) {
        passwd record{};
        passwd* result = nullptr;
        const int rc = getpwuid_r(uid, &record, buffer.data(), buffer.size(), &result);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || !result)
            return false;
        if (name)
            *name = QString::fromLocal8Bit(record.pw_name);
        if (home)
            *home = QString::fromLocal8Bit(record.pw_dir);
        return true;
    }
}

} // namespace

uid_t UserAccount::realUserId() { return getuid(); }
gid_t UserAccount::realGroupId() { return getgid(); }
uid_t UserAccount::effectiveUserId() { return geteuid(); }

QString UserAccount::realLoginName()
{
    QString name;
    lookUp(getuid(), &name, nullptr);
    return name;
}

QString UserAccount::realHomeDirectory()
{
    QString home;
    lookUp(getuid(), nullptr, &home);
    return home;
}

QString UserAccount::userNameForId(uid_t uid)
{
    QString name;
    lookUp(uid, &name, nullptr);
    return name;
}

} // namespace platform
