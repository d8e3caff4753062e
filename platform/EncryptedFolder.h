#pragma once
// An encrypted folder (gocryptfs): its files are stored encrypted in the cipher folder and appear in
// the clear in a plain folder while it is unlocked with the password. The password reaches the
// tool on its standard input only, as one line: DiskImagePassword::problem() must be empty.
#include "DiskImagePassword.h"

#include <QString>

namespace platform {

class EncryptedFolder {
public:
    enum class Outcome {
        Done,
        WrongPassword,
        Failed,
    };

    // Makes an empty folder into a new encrypted folder.
    static Outcome initialize(const QString& cipherFolder, const DiskImagePassword& password, QString* error = nullptr);

    // Unlocks it onto an empty plain folder. The tool stays in the background until unmounted.
    static Outcome mount(const QString& cipherFolder, const QString& plainFolder, const DiskImagePassword& password,
                         bool readOnly, QString* error = nullptr);

    // Locks it again: unmounts the plain folder (retrying a busy one for up to retryMs).
    static bool unmount(const QString& plainFolder, int retryMs, QString* error = nullptr, bool* busy = nullptr);

    // Puts a new password in the place of the old one. No copy that the old password would still
    // open is left behind.
    static Outcome changePassword(const QString& cipherFolder, const DiskImagePassword& oldPassword,
                                  const DiskImagePassword& newPassword, QString* error = nullptr);

    // The tool's exit status for a password that does not open the folder.
    static constexpr int WrongPasswordStatus = 12;
};

} // namespace platform
