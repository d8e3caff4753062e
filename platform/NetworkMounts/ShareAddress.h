#pragma once
// A network share named by a URL ("smb://user@server/share/folder", "nfs://server/export",
// "sftp://user@server:2222/home/user/backup"), taken apart and checked before any part of it reaches
// a mount tool. Parts that a tool could read as something else are refused: a comma (the option
// separator of mount -o), white space or another control character, and a leading "-" (an option).
// The password is a secret: it never goes into an argument, the environment or a log; the mounters
// hand it over in a private file or on standard input.
#include <QString>

#include <optional>

namespace platform {

struct ShareAddress {
    QString scheme;   // lower case; "cifs" is read as "smb"
    QString domain;   // smb only: the part before ";" of "DOMAIN;user"
    QString user;     // empty when the URL names none
    QString password; // empty when the URL holds none
    QString host;     // as in the URL, without the brackets of an IPv6 address
    int port = -1;    // -1: the scheme's own
    QString path;     // decoded, beginning "/" unless empty; no trailing "/"

    // Splits and checks; none, with the reason, when the URL cannot name a share safely.
    static std::optional<ShareAddress> parse(const QString& url, QString* reason = nullptr);
    // The scheme of a URL text, lower case, "cifs" read as "smb"; empty when there is none.
    static QString schemeOfURL(const QString& url);
    // Host and path as a log or message may show them (no user, no password); empty parts when the
    // text is no URL at all.
    static void hostAndPathOfURL(const QString& url, QString* host, QString* path);

    // The host as a tool's source argument wants it: an IPv6 address in brackets.
    QString hostForTool() const;
    // The share's URL without the password: what a mount shows as its source, and what logs may hold.
    QString urlWithoutPassword() const;
    // Overwrites the password.
    void wipePassword();

    // Whether a part may reach a tool: no comma, no white space or control character, no leading "-".
    static bool isSafePart(const QString& part);
};

} // namespace platform
