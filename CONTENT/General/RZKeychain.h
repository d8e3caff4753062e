#pragma once
// Secrets of the program kept as password items in the user's keyring: the administrator's name and
// password, and the passwords of encrypted disk images and archives. Items are found by their account
// alone; the item name (the label) and kind only describe a new item, so every caller gives each item
// an account of its own.
//
// The keyring has no per-item list of trusted programs: any program of the user reads an item once the
// keyring is unlocked, which is how the launcher reads what the application stored. Every call blocks
// until the Secret Service answers, and may wait for the user to unlock the keyring.
//
// Failures never raise: they answer false or an empty text and leave a console line that names the
// failure, never the secret.
#include "platform/Keychain.h"

#include <QString>

#include <optional>

// The administrator pair.
inline constexpr char cnsKeychainAdminNameTitle[] = "QV: Master Name";
inline constexpr char cnsKeychainAdminNameKind[] = "application password";
inline constexpr char cnsKeychainAdminNameUser[] = "QVAccount1";
inline constexpr char cnsKeychainAdminPasswordTitle[] = "QV: Master Password";
inline constexpr char cnsKeychainAdminPasswordKind[] = "application password";
inline constexpr char cnsKeychainAdminPasswordUser[] = "QVAccount2";
// A project's password: named after the project title, account the project's UUID.
inline constexpr char cnsPasswordForBackupProject[] = "Password for backup project";
inline constexpr char cnsKeychainProjectPasswordTitleFormat[] = "QV: %@";

class RZKeychain {
public:
    // The service attribute of every item this program adds.
    static QString serviceName();
    // "QV: <title>": the item name of a project's password.
    static QString projectPasswordItemName(const QString& projectTitle);

    // True when at least one item has that account.
    static bool checkForExistanceOfKeychainItemWithItemKindForUsername(const QString& keychainItemName,
                                                                      const QString& keychainItemKind,
                                                                      const QString& username);

    // The first item's whole secret, decoded as UTF-8 (bytes that are not UTF-8 read as U+FFFD);
    // an empty text, never a null one, when no item has that account or it cannot be read.
    static QString getPasswordFromKeychainItemWithItemKindForUsername(const QString& keychainItemName,
                                                                     const QString& keychainItemKind,
                                                                     const QString& username);

    // Adds a new item; false when it was not created (also when the account has an item already).
    static bool addKeychainItemWithItemKindForUsernameWithPassword(const QString& keychainItemName,
                                                                  const QString& keychainItemKind,
                                                                  const QString& username,
                                                                  const QString& password);

    // Gives the first item with that account a new secret; false when there is none or it failed.
    static bool modifyKeychainItemWithItemKindForUsernameWithNewPassword(const QString& keychainItemName,
                                                                        const QString& keychainItemKind,
                                                                        const QString& username,
                                                                        const QString& newPassword);

    // Deletes the last item found with that account. False only when deleting a found item failed;
    // true when there was none.
    static bool deleteKeychainItemWithItemKindForUsername(const QString& keychainItemName,
                                                         const QString& keychainItemKind,
                                                         const QString& username);

    // The first item's secret of that account with the keyring's answer: Ok with the text, NotFound,
    // or why the keyring could not be asked (NoService, NotAnswering...; *message then says it in
    // words for the user).
    static platform::Keychain::Status readPasswordForUsername(const QString& username, QString* password,
                                                              QString* message = nullptr);

    // The item's secret as text; nothing when it cannot be read.
    static std::optional<QString> getPasswordFromSecKeychainItemRef(const platform::Keychain::Item& item);
};
