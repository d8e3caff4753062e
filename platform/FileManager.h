#pragma once
// Shows files in the desktop's file manager: the file manager's ShowItems call on the session bus
// (org.freedesktop.FileManager1), which opens the folder and selects the item; without a file manager
// that answers, the folder that holds the item is opened with the desktop's opener (xdg-open).
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

class FileManager {
public:
    static constexpr const char* kService = "org.freedesktop.FileManager1";
    static constexpr const char* kPath = "/org/freedesktop/FileManager1";
    static constexpr const char* kInterface = "org.freedesktop.FileManager1";

    // Selects the items in a file-manager window. False when nothing could be asked to show them.
    static bool showItems(const QStringList& paths);

    // Tests see what would be shown instead; none restores the desktop.
    static void setShowItemsHook(std::function<bool(const QStringList&)> hook);
};

} // namespace platform
