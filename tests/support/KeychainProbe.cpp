// A second program for the keychain tests: it reaches the keyring on its own, as the launcher does.
//   keychain_probe read <account>   reads the item as the application does and compares it with the
//                                   bytes on standard input: exit 0 equal, 1 different, 2 empty
//   keychain_probe find <account>   prints the search's status name, its message and the item count;
//                                   the exit status is the status number
//   keychain_probe every <account>  runs each keychain operation once and prints their answers
// It never prints a secret.
#include "RZKeychain.h"
#include "platform/Keychain.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: keychain_probe read|find|every <account>\n");
        return 64;
    }
    const QString account = QString::fromUtf8(argv[2]);
    if (std::strcmp(argv[1], "read") == 0) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return 65;
        const QString expected = QString::fromUtf8(in.readAll());
        const QString got = RZKeychain::getPasswordFromKeychainItemWithItemKindForUsername(
            QStringLiteral("probe"), QStringLiteral("probe"), account);
        if (got.isEmpty())
            return 2;
        return got == expected ? 0 : 1;
    }
    if (std::strcmp(argv[1], "find") == 0) {
        QList<platform::Keychain::Item> items;
        QString message;
        const platform::Keychain::Status status = platform::Keychain::find(account, QString(), &items, &message);
        std::printf("%s\n%s\n%lld\n", qUtf8Printable(platform::Keychain::statusName(status)),
                    qUtf8Printable(message), static_cast<long long>(items.size()));
        return static_cast<int>(status);
    }
    if (std::strcmp(argv[1], "every") == 0) {
        const QString name = QStringLiteral("QV: probe");
        const QString kind = QString::fromUtf8(cnsPasswordForBackupProject);
        auto yesNo = [](bool b) { return b ? "yes" : "no"; };
        const bool exists = RZKeychain::checkForExistanceOfKeychainItemWithItemKindForUsername(name, kind, account);
        const QString read = RZKeychain::getPasswordFromKeychainItemWithItemKindForUsername(name, kind, account);
        const bool added = RZKeychain::addKeychainItemWithItemKindForUsernameWithPassword(
            name, kind, account, QStringLiteral("probe secret"));
        const bool modified = RZKeychain::modifyKeychainItemWithItemKindForUsernameWithNewPassword(
            name, kind, account, QStringLiteral("other secret"));
        const bool deleted = RZKeychain::deleteKeychainItemWithItemKindForUsername(name, kind, account);
        std::printf("check=%s read=%s add=%s modify=%s delete=%s\n", yesNo(exists),
                    read.isNull() ? "null" : (read.isEmpty() ? "empty" : "text"), yesNo(added), yesNo(modified),
                    yesNo(deleted));
        return 0;
    }
    std::fprintf(stderr, "keychain_probe: unknown verb %s\n", argv[1]);
    return 64;
}
