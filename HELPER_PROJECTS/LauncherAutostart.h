#pragma once
// The launcher's login item: the XDG autostart file
// $XDG_CONFIG_HOME/autostart/com.mellorin.MVRLauncher.desktop, which the desktop reads at login to
// start the launcher. The main application writes and removes it; both programs ask whether it is in
// force (the file is there, and neither "Hidden" nor the desktop's own switch turned it off).
#include <QString>

class LauncherAutostart {
public:
    // The autostart file of the user running this process.
    static QString filePath();

    // The login item names this launcher executable and is in force.
    static bool isEnabled(const QString& path = filePath());
    // Writes the file (atomically) so that login starts the executable; false with a reason.
    static bool enable(const QString& launcherExecutable, QString* error = nullptr,
                       const QString& path = filePath());
    // Removes the file; true when none is left.
    static bool disable(QString* error = nullptr, const QString& path = filePath());

    // The desktop-entry text for the executable ("Exec" quoted as desktop entries want it: a
    // path with blanks, quotes, "$", "`", "\" or "%" starts the same file).
    static QByteArray desktopEntry(const QString& launcherExecutable);
    // One argument of an "Exec" value, quoted so that the desktop passes it on unchanged.
    static QString quotedExecArgument(const QString& text);
    // The program an "Exec" value starts (its first argument, unquoted); empty when it does not parse.
    static QString execProgram(const QString& execValue);
};
