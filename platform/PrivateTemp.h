#pragma once
// Temporary files and folders of this process. They all live in one private folder (mode 0700,
// made with mkdtemp) below the system's temporary folder, so no other user can guess, read or
// replace them; names come from mkstemp/mkdtemp, never from a fixed pattern.
#include <QString>

namespace platform {

class PrivateTemp {
public:
    // The private folder of this process, made on first use; empty when it cannot be made.
    static QString root();
    // Removes the private folder with everything in it (at quit; also done at exit).
    static void removeAll();

    // A new file "<prefix>XXXXXX<suffix>" in the private folder (or in folder, which must be private
    // to us too). Returns its open descriptor (close-on-exec) and sets path; -1 on failure.
    static int makeFile(const QString& prefix, const QString& suffix, QString* path, QString* error = nullptr,
                        const QString& folder = QString());
    // A new folder "<prefix>XXXXXX" (mode 0700); empty on failure.
    static QString makeFolder(const QString& prefix, QString* error = nullptr, const QString& folder = QString());
};

} // namespace platform
