#pragma once
// The application as the desktop knows it: its desktop entry
// $XDG_DATA_HOME/applications/com.mellorin.MellorinVessora.desktop (the name the dock progress
// signal gives) and its one icon, the bundle's "AppIcon.svg", installed beside it as
// $XDG_DATA_HOME/icons/hicolor/scalable/apps/com.mellorin.MellorinVessora.svg. The application keeps
// both current at every start; files that already say the same are left alone.
#include <QByteArray>
#include <QString>

class ApplicationDesktopEntry {
public:
    static constexpr const char* kIdentifier = "com.mellorin.MellorinVessora";

    // Under the data folder of the user running this process (empty: $XDG_DATA_HOME or ~/.local/share).
    static QString entryPath(const QString& dataHome = QString());
    static QString iconPath(const QString& dataHome = QString());

    // The entry's text: starts the executable, shows the icon by its name, in the utilities.
    static QByteArray desktopEntry(const QString& executable, const QString& name);
    // Writes the entry and copies the icon (each atomically, only when it differs); false with a reason.
    static bool install(const QString& executable, const QString& name, const QString& iconSource,
                        QString* error = nullptr, const QString& dataHome = QString());
};
