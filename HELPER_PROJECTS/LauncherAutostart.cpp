/*
 * Turns the launcher's start at login on and off by writing or removing one desktop entry, and
 * tells from that file whether it is on. Reading goes in two steps: the file is split into
 * unescaped keys and values, then the program is taken out of the Exec value. Writing quotes the
 * path for Exec, and the application's own desktop entry uses the same quoting. No state is kept,
 * so each query reads the file again.
 */
#include "LauncherAutostart.h"

#include "LauncherConnect.h"

#include "platform/AtomicFile.h"
#include "platform/FileAccess.h"
#include "platform/UserAccount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

namespace {

// An autostart file is a few hundred bytes; anything larger is not ours.
constexpr qint64 kMaxEntryBytes = 64 * 1024;

} // namespace

// Puts the text in double quotes, with a backslash before each character that is special inside
// them. For example, /opt/a b/100% becomes "/opt/a b/100%%".
QString LauncherAutostart::quotedExecArgument(const QString& text)
{
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // A literal "%" is written "%%" in any Exec value.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

namespace {

// Escapes of a desktop-entry string value ("\s", "\n", "\t", "\r", "\\") undone.
QString unescapedValue(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            out += c;
            continue;
        }
        const QChar n = value.at(++i);
        if (n == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (n == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (n == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (n == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else
            out += n;
    }
    return out;
}

// Collects the keys of the [Desktop Entry] group into the map. True only means the file could be
// read; without that group the map stays empty.
bool readEntry(const QString& path, QMap<QString, QString>* entry)
{
    QByteArray bytes;
    if (!platform::FileAccess::readRegularFile(path, kMaxEntryBytes, &bytes))
        return false;
    bool inDesktopEntry = false;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Each header switches collecting on or off, so an Exec key in another group, such as
            // an action, is not taken for the main one.
            inDesktopEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" and lines with an empty key. The split is at the first "=", so
        // "Exec=/bin/x a=b" keeps "/bin/x a=b" as its value.
        if (!inDesktopEntry || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // The first of several equal keys wins.
        if (!entry->contains(key))
            entry->insert(key, unescapedValue(line.mid(eq + 1).trimmed()));
    }
    return true;
}

} // namespace

QString LauncherAutostart::filePath()
{
    const QString config = platform::UserAccount::configHomeDirectory();
    if (config.isEmpty())
        return {};
    return config + QStringLiteral("/autostart/") + QLatin1String(kQVLauncherBusName) + QStringLiteral(".desktop");
}

bool LauncherAutostart::isEnabled(const QString& path)
{
    if (path.isEmpty())
        return false;
    QMap<QString, QString> entry;
    if (!readEntry(path, &entry))
        return false;
    // An entry can be present and still be switched off, by Hidden or by the GNOME key. A missing
    // key reads as an empty string and switches nothing off.
    if (entry.value(QStringLiteral("Hidden")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return false;
    if (entry.value(QStringLiteral("X-GNOME-Autostart-enabled")).compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // Only asks that Exec names a program, not that the program exists.
    return !execProgram(entry.value(QStringLiteral("Exec"))).isEmpty();
}

QByteArray LauncherAutostart::desktopEntry(const QString& launcherExecutable)
{
    QByteArray text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=MVRLauncher\n";
    text += "Comment=Starts Mellorin Vessora for scheduled and volume-mount runs\n";
    text += "Exec=" + quotedExecArgument(launcherExecutable).toUtf8() + "\n";
    text += "Terminal=false\n";
    text += "NoDisplay=true\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    return text;
}

// Returns the first word of an Exec value without its arguments: both "/opt/a b/x" --quiet in
// quotes and /bin/x --quiet without them lose the option.
QString LauncherAutostart::execProgram(const QString& execValue)
{
    const QString value = execValue.trimmed();
    if (value.isEmpty())
        return {};
    QString program;
    if (value.startsWith(QLatin1Char('"'))) {
        qsizetype i = 1;
        for (; i < value.size(); ++i) {
            const QChar c = value.at(i);
            if (c == QLatin1Char('\\') && i + 1 < value.size()) {
                // Takes the escaped character as it is, so an escaped quote doesn't end the
                // program name.
                program += value.at(++i);
                continue;
            }
            if (c == QLatin1Char('"'))
                break;
            program += c;
        }
        // No closing quote was found, so the value is malformed and yields no program.
        if (i >= value.size())
            return {};
    } else {
        program = value.section(QLatin1Char(' '), 0, 0);
    }
    program.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return program;
}

// Writes the complete text, so settings such as Hidden=true in an earlier file don't carry over.
bool LauncherAutostart::enable(const QString& launcherExecutable, QString* error, const QString& path)
{
    if (path.isEmpty() || !launcherExecutable.startsWith(QLatin1Char('/'))) {
        if (error)
            *error = QStringLiteral("No autostart folder or no launcher path");
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("Cannot create %1").arg(folder);
        return false;
    }
    return platform::AtomicFile::write(path, desktopEntry(launcherExecutable), error, 0644);
}

bool LauncherAutostart::disable(QString* error, const QString& path)
{
    // Disabling asks for the file to be absent, so an empty path or a missing file is already a
    // success.
    if (path.isEmpty())
        return true;
    QFileInfo info(path);
    // exists() follows links and is false for a dangling one; the second test makes sure such a
    // link is removed too.
    if (!info.exists() && !info.isSymLink())
        return true;
    if (QFile::remove(path))
        return true;
    if (error)
        *error = QStringLiteral("Cannot remove %1").arg(path);
    return false;
}
