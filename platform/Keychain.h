#pragma once
// Password items of this program in the user's Secret Service (the desktop keyring), through libsecret.
//
// Every item belongs to one schema, "com.mellorin.MellorinVessora.Password", with the string attributes
// "service", "account" and "kind"; its label is the item's name and its secret any bytes. Searches only
// ever see items of that schema. Items carry no access list: the Secret Service lets every program of
// the user read an item of an unlocked keyring, so the launcher reads what the application stored.
//
// Every call blocks until the Secret Service answers (or, under an AnswerLimit, gives up). A call that needs a locked keyring opened asks the
// keyring to unlock it, which may show the desktop's unlock prompt and then waits for the user; do not
// call from a thread that must stay responsive. Without a session bus, or with no Secret Service on it,
// calls fail at once with NoService; a service that does not answer fails after the bus's timeout.
//
// Secrets are never logged; the messages handed out are the Secret Service's own and hold no secret.
#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace platform {

class Keychain {
public:
    enum class Status {
        Ok = 0,
        NotFound = 1,       // no item matched, or the item is gone
        DuplicateItem = 2,  // an item with this service and account exists already
        NoService = 3,      // no session bus, or no Secret Service on it
        Locked = 4,         // the keyring stays locked (the unlock prompt was dismissed)
        Failed = 5,         // anything else the Secret Service refused
        NotAnswering = 6,   // the Secret Service did not answer within the limit (AnswerLimit)
    };

    // While one exists, calls on this thread give up when the Secret Service has not answered within
    // ms and answer NotAnswering: a window that waits for a look-up must not freeze on a keyring that
    // never answers. Waiting for the user at the keyring's unlock prompt is not limited.
    class AnswerLimit {
    public:
        explicit AnswerLimit(int ms);
        ~AnswerLimit();
        AnswerLimit(const AnswerLimit&) = delete;
        AnswerLimit& operator=(const AnswerLimit&) = delete;

    private:
        int m_previous;
    };

    struct Item {
        QString label;
        QString service;
        QString account;
        QString kind;
        QString objectPath; // how the Secret Service names the item
        qint64 created = 0; // seconds since the epoch
        std::shared_ptr<void> handle; // the Secret Service's item as find met it
    };

    // The schema's name.
    static QString schemaName();

    // The items whose account matches and, when service is not empty, whose service matches too;
    // oldest first. An empty list is Ok.
    static Status find(const QString& account, const QString& service, QList<Item>* items,
                       QString* message = nullptr);

    // Adds an item to the default keyring. DuplicateItem when an item with the same service and
    // account exists already (it is left as it is).
    static Status add(const QString& label, const QString& service, const QString& account,
                      const QString& kind, const QByteArray& secret, QString* message = nullptr);

    // The operations below take an item that find answered.

    // The item's whole secret.
    static Status readSecret(const Item& item, QByteArray* secret, QString* message = nullptr);

    // Replaces the item's secret; label and attributes stay.
    static Status setSecret(const Item& item, const QByteArray& secret, QString* message = nullptr);

    // Deletes the item.
    static Status remove(const Item& item, QString* message = nullptr);

    // A short English name of a status, for log lines.
    static QString statusName(Status status);
};

} // namespace platform
