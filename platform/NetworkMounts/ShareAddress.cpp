/*
 * Splits a share URL into decoded parts and refuses those holding characters that a mount tool
 * could misread. parse works in a fixed order: strict parsing, the split, trimming of the path and
 * smb's domain, then the checks, so these see the parts in the form the mounters get. A refusal
 * yields nullopt, with the reason if the caller passed a string for it. hostForTool and
 * urlWithoutPassword later put the parts together again for an argument or a log.
 */
#include "ShareAddress.h"

#include "platform/SecretWipe.h"

#include <QUrl>

namespace platform {

namespace {

QString normalisedScheme(const QString& scheme)
{
    const QString lower = scheme.toLower();
    return lower == QLatin1String("cifs") ? QStringLiteral("smb") : lower;
}

bool holdsControlOrSpace(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

bool refuse(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
    return false;
}

} // namespace

bool ShareAddress::isSafePart(const QString& part)
{
    return !part.contains(QLatin1Char(',')) && !holdsControlOrSpace(part) && !part.startsWith(QLatin1Char('-'));
}

QString ShareAddress::schemeOfURL(const QString& url)
{
    const QUrl parsed(url);
    return parsed.isValid() ? normalisedScheme(parsed.scheme()) : QString();
}

void ShareAddress::hostAndPathOfURL(const QString& url, QString* host, QString* path)
{
    const QUrl parsed(url);
    if (host)
        *host = parsed.isValid() ? parsed.host(QUrl::FullyDecoded) : QString();
    if (path)
        *path = parsed.isValid() ? parsed.path(QUrl::FullyDecoded) : QString();
}

std::optional<ShareAddress> ShareAddress::parse(const QString& url, QString* reason)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (url.isEmpty() || !parsed.isValid()) {
        refuse(reason, QStringLiteral("not a valid URL"));
        return std::nullopt;
    }
    if (parsed.hasQuery() || parsed.hasFragment()) {
        refuse(reason, QStringLiteral("a share URL holds no query or fragment"));
        return std::nullopt;
    }
    ShareAddress address;
    address.scheme = normalisedScheme(parsed.scheme());
    address.host = parsed.host(QUrl::FullyDecoded);
    address.port = parsed.port(-1);
    address.user = parsed.userName(QUrl::FullyDecoded);
    address.password = parsed.password(QUrl::FullyDecoded);
    address.path = parsed.path(QUrl::FullyDecoded);
    // "/backup//" becomes "/backup"; the size test leaves a lone "/" for the next step.
    while (address.path.size() > 1 && address.path.endsWith(QLatin1Char('/')))
        address.path.chop(1);
    if (address.path == QLatin1String("/"))
        address.path.clear();
    if (address.scheme == QLatin1String("smb")) {
        // "WORK;anna" gives domain "WORK" and user "anna", split at the first semicolon. For other
        // schemes the semicolon stays in the user name.
        const qsizetype semicolon = address.user.indexOf(QLatin1Char(';'));
        if (semicolon >= 0) {
            address.domain = address.user.left(semicolon);
            address.user = address.user.mid(semicolon + 1);
        }
    }

    if (address.host.isEmpty()) {
        refuse(reason, QStringLiteral("the URL names no server"));
        return std::nullopt;
    }
    struct Part {
        const QString& text;
        const char* name;
    };
    // The leading slashes would hide a dash from isSafePart, so they are taken off a copy: "/-x"
    // is checked as "-x" and refused.
    QString pathBody = address.path;
    while (pathBody.startsWith(QLatin1Char('/')))
        pathBody.remove(0, 1);
    // The password is left out on purpose: it is not part of an argument, so commas and spaces are
    // allowed in it. Its own check follows below.
    const Part parts[] = {{address.host, "server"}, {address.user, "user"}, {address.domain, "domain"},
                          {pathBody, "path"}};
    for (const Part& part : parts) {
        if (!isSafePart(part.text)) {
            refuse(reason, QStringLiteral("the %1 holds a comma, white space or a leading \"-\"").arg(QLatin1String(part.name)));
            return std::nullopt;
        }
    }
    // The user stands before "@" in the source argument of sshfs, so "anna@other" would make it
    // unclear where the host begins.
    for (const QChar c : {QLatin1Char('@'), QLatin1Char(':'), QLatin1Char('/'), QLatin1Char('\\')}) {
        if (address.user.contains(c) || address.domain.contains(c)) {
            refuse(reason, QStringLiteral("the user name holds a character that names a server or a path"));
            return std::nullopt;
        }
    }
    // The password travels in a line-based file or on a line of standard input.
    for (const QChar c : {QChar(u'\n'), QChar(u'\r'), QChar(0)}) {
        if (address.password.contains(c)) {
            address.wipePassword();
            refuse(reason, QStringLiteral("the password holds a line break"));
            return std::nullopt;
        }
    }
    return address;
}

// Sources such as host:path use the colon as separator, so "fe80::1" becomes "[fe80::1]". A host
// without a colon is returned unchanged.
QString ShareAddress::hostForTool() const
{
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

QString ShareAddress::urlWithoutPassword() const
{
    QUrl url;
    url.setScheme(scheme);
    // Undoes the split made in parse, so an smb domain shows again as "WORK;anna".
    QString userPart = user;
    if (!domain.isEmpty())
        userPart = domain + QLatin1Char(';') + user;
    if (!userPart.isEmpty())
        url.setUserName(userPart, QUrl::DecodedMode);
    url.setHost(host, QUrl::DecodedMode);
    if (port >= 0)
        url.setPort(port);
    // The fields are already decoded, and DecodedMode keeps a percent sign in them literal: a
    // folder really named "a%20b" comes out as "a%2520b", not as one with a space.
    url.setPath(path.isEmpty() ? QStringLiteral("/") : path, QUrl::DecodedMode);
    return url.toString(QUrl::FullyEncoded);
}

void ShareAddress::wipePassword()
{
    wipeSecret(password);
}

} // namespace platform
