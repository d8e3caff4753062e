/*
 * Answers who the process's user is and where that user's data and configuration belong. Names and
 * homes come from the user database through lookUp; the two XDG folders come from the environment
 * first and reach the database only when neither the variable nor HOME helps. Failure shows as an
 * empty string throughout.
 */
#include "UserAccount.h"

#include <QDir>
#include <QFile>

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
        // ERANGE means the record did not fit: the buffer doubles, say from 4096 to 8192, until it
        // has reached 1 MiB; after that ERANGE counts as failure.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // An id without a record gives rc 0 and a null result, so rc alone does not tell.
        if (rc != 0 || !result)
            return false;
        if (name)
            *name = QString::fromLocal8Bit(record.pw_name);
        if (home)
            *home = QString::fromLocal8Bit(record.pw_dir);
        return true;
    }
}

// An environment folder counts only when absolute; relative ones are ignored, as the XDG rule says.
QString absoluteFromEnvironment(const char* name)
{
    const QString value = QFile::decodeName(qgetenv(name));
    return value.startsWith(QLatin1Char('/')) ? QDir::cleanPath(value) : QString();
}

QString xdgFolder(const char* variable, const QString& belowHome)
{
    const QString given = absoluteFromEnvironment(variable);
    if (!given.isEmpty())
        return given;
    QString home = absoluteFromEnvironment("HOME");
    if (home.isEmpty())
        home = UserAccount::realHomeDirectory();
    // An empty home must stay empty, or the result would be a folder directly under the root. With
    // HOME "/home/u/" and ".local/share" this gives "/home/u/.local/share".
    return home.isEmpty() ? QString() : QDir::cleanPath(home + QLatin1Char('/') + belowHome);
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

QString UserAccount::dataHomeDirectory()
{
    return xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString UserAccount::configHomeDirectory()
{
    return xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

} // namespace platform
