/*
 * Finds, adds, reads, changes and deletes password items through libsecret's blocking calls. The
 * five operations that talk to the service share one path: a CallWatch is made, connect fetches
 * the service, the steps run, and finish turns the resulting Outcome into the status and message
 * handed back. The limit set by an AnswerLimit is thread-local and is read when the CallWatch is
 * made, so it must be in place before the call and on the same thread. Reading, changing and
 * deleting work on the handle a search left in the Item, and unlocked opens the keyring first when
 * needed.
 */
#include "Keychain.h"

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// These deleters need no null check, because unique_ptr calls its deleter only for a pointer that
// is not null.
struct GErrorFree { void operator()(GError* e) const { g_error_free(e); } };
struct GObjectUnref { void operator()(gpointer o) const { g_object_unref(o); } };
struct HashUnref { void operator()(GHashTable* t) const { g_hash_table_unref(t); } };
struct ValueUnref { void operator()(SecretValue* v) const { secret_value_unref(v); } };
struct GFree { void operator()(gpointer p) const { g_free(p); } };

using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using HashPtr = std::unique_ptr<GHashTable, HashUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Items already in a keyring are matched by these exact strings, so changing one makes the stored
// items impossible to find.
constexpr const char* kSchemaName = "com.mellorin.MellorinVessora.Password";
constexpr const char* kService = "service";
constexpr const char* kAccount = "account";
constexpr const char* kKind = "kind";

// Built on first use and kept for the life of the program, so the pointer can be handed to
// libsecret freely. The initialisation of a local static is thread-safe.
const SecretSchema* schema()
{
    static const SecretSchema s = [] {
        SecretSchema made{};
        made.name = kSchemaName;
        // Without flags libsecret matches the schema name too, so an item with equal attributes
        // under another schema is not found.
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {kService, SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {kAccount, SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[2] = {kKind, SECRET_SCHEMA_ATTRIBUTE_STRING};
        // The entry with a null name ends the list.
        made.attributes[3] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &s;
}

// The answer limit of this thread's calls in ms; 0: none.
thread_local int t_answerLimitMs = 0;

// The cancellable of one call under the thread's answer limit: a watchdog cancels it when the limit
// passes before the call is done.
class CallWatch {
public:
    CallWatch()
        : m_limitMs(t_answerLimitMs)
    {
        // Without a limit there is no thread and the cancellable stays null, which GIO takes as a
        // call that cannot be cancelled.
        if (m_limitMs <= 0)
            return;
        m_cancellable = g_cancellable_new();
        m_deadline = Clock::now() + std::chrono::milliseconds(m_limitMs);
        // Started in the body and last: m_lock and m_changed are declared after m_watchdog but
        // exist by now, and the cancellable and the deadline are set before the thread can read
        // them.
        m_watchdog = std::thread([this] {
            std::unique_lock lock(m_lock);
            while (!m_finished) {
                // The user is at the prompt: wait with no deadline until suspend or the destructor
                // wakes the thread.
                if (m_suspended) {
                    m_changed.wait(lock);
                    continue;
                }
                // A timeout alone does not decide. Before the wait gets the lock back the call may
                // have finished, or suspend may have moved the deadline, so the flags and the
                // clock are checked again.
                if (m_changed.wait_until(lock, m_deadline) == std::cv_status::timeout && !m_finished && !m_suspended
                    && Clock::now() >= m_deadline) {
                    // Set before the cancel and under the lock, so a call that comes back
                    // cancelled finds it true when finish asks.
                    m_timedOut = true;
                    g_cancellable_cancel(m_cancellable);
                    return;
                }
            }
        });
    }
    ~CallWatch()
    {
        // The thread uses this object and its cancellable, so it is told to stop and joined before
        // anything is released. The lock is let go before the join, as the thread needs it to see
        // m_finished.
        if (m_watchdog.joinable()) {
            {
                std::lock_guard lock(m_lock);
                m_finished = true;
            }
            m_changed.notify_all();
            m_watchdog.join();
        }
        if (m_cancellable)
            g_object_unref(m_cancellable);
    }
    // The watchdog holds this object's address, so the object must stay where it is.
    CallWatch(const CallWatch&) = delete;
    CallWatch& operator=(const CallWatch&) = delete;

    // Null when no limit applies; the CallWatch keeps the reference.
    GCancellable* cancellable() const { return m_cancellable; }
    bool timedOut()
    {
        std::lock_guard lock(m_lock);
        return m_timedOut;
    }
    int limitMs() const { return m_limitMs; }
    // The user's own time at the unlock prompt does not count; the limit starts again after it.
    void suspend(bool on)
    {
        {
            // Resuming grants the full limit again, not the remainder: with 3000 ms, a prompt that
            // closes 40 s into the call leaves 3000 ms from that moment. If the watchdog has
            // already fired, nothing is undone and the cancellable stays cancelled.
            std::lock_guard lock(m_lock);
            m_suspended = on;
            if (!on)
                m_deadline = Clock::now() + std::chrono::milliseconds(m_limitMs);
        }
        m_changed.notify_all();
    }

private:
    using Clock = std::chrono::steady_clock;
    int m_limitMs = 0;
    GCancellable* m_cancellable = nullptr;
    std::thread m_watchdog;
    std::mutex m_lock;
    std::condition_variable m_changed;
    // Once the watchdog runs, the deadline and the three flags below are touched only under
    // m_lock.
    Clock::time_point m_deadline;
    bool m_finished = false;
    bool m_suspended = false;
    bool m_timedOut = false;
};

// Outcome of one step: a status and the Secret Service's message.
struct Outcome {
    // A default Outcome means success, so the steps return {} when all went well.
    Keychain::Status status = Keychain::Status::Ok;
    QString message;
};

// The domain is compared first, because error codes are unique only within their domain.
Keychain::Status statusOf(const GError* e)
{
    using S = Keychain::Status;
    if (e->domain == SECRET_ERROR) {
        switch (e->code) {
        case SECRET_ERROR_IS_LOCKED: return S::Locked;
        case SECRET_ERROR_NO_SUCH_OBJECT: return S::NotFound;
        case SECRET_ERROR_ALREADY_EXISTS: return S::DuplicateItem;
        default: return S::Failed;
        }
    }
    if (e->domain == G_DBUS_ERROR) {
        switch (e->code) {
        // These codes all mean that nobody is there to answer: the service is not running, could
        // not be started or dropped off the bus.
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            return S::NoService;
        // A path that names no item (any more).
        case G_DBUS_ERROR_UNKNOWN_METHOD:
        case G_DBUS_ERROR_UNKNOWN_OBJECT:
            return S::NotFound;
        default: return S::Failed;
        }
    }
    if (e->domain == G_IO_ERROR) {
        switch (e->code) {
        case G_IO_ERROR_CLOSED:
        case G_IO_ERROR_TIMED_OUT:
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_CONNECTION_CLOSED:
            return S::NoService;
        // The watchdog's cancel arrives under this code too; finish then replaces Locked with
        // NotAnswering.
        case G_IO_ERROR_CANCELLED: return S::Locked; // a dismissed prompt
        default: return S::Failed;
        }
    }
    return S::Failed;
}

// Takes ownership of the error and frees it on return, so callers must not use it afterwards. A
// null error yields the fallback status.
Outcome fromError(GError* raw, Keychain::Status fallback = Keychain::Status::Failed)
{
    std::unique_ptr<GError, GErrorFree> e(raw);
    if (!e)
        return {fallback, QStringLiteral("The Secret Service gave no reason")};
    // Removes the D-Bus error name that GLib puts in front of the text. The status does not depend
    // on it, as statusOf reads only domain and code.
    g_dbus_error_strip_remote_error(e.get());
    return {statusOf(e.get()), QString::fromUtf8(e->message)};
}

// The shared connection to the Secret Service, with a session for moving secrets.
ServicePtr connect(CallWatch& watch, Outcome* out)
{
    GError* error = nullptr;
    // A vanished session bus must not end the program from inside GLib, also when no Secret Service
    // ever answered on it.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, watch.cancellable(), &error)) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        // GIO shares one session connection only while someone holds it. If this was the last
        // reference, the next step gets a new connection, so the flag is set again on the
        // service's own connection below.
        g_object_unref(bus);
    } else {
        *out = fromError(error);
        // Whatever the error said, failing here means there is no service to talk to. After a
        // timeout finish still turns this into NotAnswering.
        out->status = Keychain::Status::NoService;
        return {};
    }
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, watch.cancellable(), &error);
    if (!service) {
        // Nothing answered at all: no bus, or no Secret Service on it.
        *out = fromError(error);
        out->status = Keychain::Status::NoService;
        return {};
    }
    // A service that was returned is used even if an error was set beside it; the error is only
    // freed.
    if (error)
        g_error_free(error);
    // A vanished session bus must not end the program from inside GLib.
    if (GDBusConnection* connection = g_dbus_proxy_get_connection(G_DBUS_PROXY(service)))
        g_dbus_connection_set_exit_on_close(connection, FALSE);
    return ServicePtr(service);
}

// The table owns copies of its keys and values and frees them with g_free, so the temporary UTF-8
// bytes may go away after each insert.
HashPtr attributes(std::initializer_list<std::pair<const char*, QString>> pairs)
{
    HashPtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    for (const auto& [key, value] : pairs)
        g_hash_table_insert(table.get(), g_strdup(key), g_strdup(value.toUtf8().constData()));
    return table;
}

// A missing attribute gives a null QString, so an item without a kind, say, is still listed.
QString attribute(GHashTable* table, const char* key)
{
    const auto* value = static_cast<const char*>(g_hash_table_lookup(table, key));
    return value ? QString::fromUtf8(value) : QString();
}

// Object paths end in a counter: compare them as numbers where their lengths differ.
bool pathLess(const QString& a, const QString& b)
{
    // A path ending in /9 sorts before one ending in /10, because the shorter goes first;
    // comparing as text alone would put /10 ahead.
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

// Appends the matches and then sorts the whole list, oldest first. On an error nothing is
// appended.
Outcome search(CallWatch& watch, SecretService* service, GHashTable* query, QList<Keychain::Item>* items)
{
    GError* error = nullptr;
    // Locked items are listed too; their secrets are unlocked only when asked for.
    GList* found = secret_service_search_sync(service, schema(), query, SECRET_SEARCH_ALL, watch.cancellable(), &error);
    if (error)
        return fromError(error);
    for (GList* l = found; l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        Keychain::Item entry;
        std::unique_ptr<gchar, GFree> label(secret_item_get_label(item));
        entry.label = label ? QString::fromUtf8(label.get()) : QString();
        if (GHashTable* raw = secret_item_get_attributes(item)) {
            // The attribute table comes with a reference of its own, which this releases once the
            // three values are copied.
            HashPtr attrs(raw);
            entry.service = attribute(attrs.get(), kService);
            entry.account = attribute(attrs.get(), kAccount);
            entry.kind = attribute(attrs.get(), kKind);
        }
        // The proxy owns this string, so it is copied and not freed, unlike the label above.
        entry.objectPath = QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)));
        entry.created = static_cast<qint64>(secret_item_get_created(item));
        // The entry takes over the list's reference.
        entry.handle = std::shared_ptr<void>(item, [](void* object) { g_object_unref(object); });
        items->append(entry);
    }
    // Frees only the list's nodes; the items live on through the entries' handles.
    g_list_free(found);
    std::stable_sort(items->begin(), items->end(), [](const Keychain::Item& a, const Keychain::Item& b) {
        // Creation times are whole seconds, so items made within the same second tie and the
        // object path decides.
        if (a.created != b.created)
            return a.created < b.created;
        return pathLess(a.objectPath, b.objectPath);
    });
    return {};
}

// The item found earlier, unlocked (which may prompt the user).
SecretItem* unlocked(CallWatch& watch, SecretService* service, const Keychain::Item& wanted, Outcome* out)
{
    // Borrowed from the Item: the pointer returned is valid while the Item or a copy of it lives,
    // and callers must not release it. An Item that find did not fill has no handle and ends as
    // NotFound.
    auto* item = static_cast<SecretItem*>(wanted.handle.get());
    if (!item) {
        *out = {Keychain::Status::NotFound, QStringLiteral("The item was not found by a search")};
        return nullptr;
    }
    if (secret_item_get_locked(item)) {
        GError* error = nullptr;
        GList* objects = g_list_append(nullptr, item);
        GList* opened = nullptr;
        // The limit is paused and the unlock gets no cancellable, so the user may take any time at
        // the prompt. It resumes straight after the call, before the early returns.
        watch.suspend(true);
        const gint count = secret_service_unlock_sync(service, objects, nullptr, &opened, &error);
        watch.suspend(false);
        g_list_free(objects);
        // The opened list carries its own references, so releasing them leaves the Item's handle
        // intact.
        g_list_free_full(opened, g_object_unref);
        if (error) {
            *out = fromError(error);
            return nullptr;
        }
        // The unlock can end without an error and still open nothing. One object was asked for, so
        // 0 means it is still locked.
        if (count < 1) {
            *out = {Keychain::Status::Locked, QStringLiteral("The keyring was not unlocked")};
            return nullptr;
        }
    }
    return item;
}

ValuePtr valueOf(const QByteArray& secret)
{
    // Passwords are text; anything else is stored as plain bytes.
    const char* type = secret.isValidUtf8() ? "text/plain" : "application/octet-stream";
    // The length is passed along, so a secret with zero bytes in it is kept whole.
    return ValuePtr(secret_value_new(secret.constData(), secret.size(), type));
}

Keychain::Status finish(CallWatch& watch, Outcome outcome, QString* message)
{
    // Only a failure is replaced: if the limit passes just as the work succeeds, the result stays
    // Ok. The CallWatch must still be alive here, as it holds the limit and the flag.
    if (watch.timedOut() && outcome.status != Keychain::Status::Ok)
        outcome = {Keychain::Status::NotAnswering,
                   QStringLiteral("The keyring (Secret Service) did not answer within %1 ms").arg(watch.limitMs())};
    // Written on success too, where it clears a message left from an earlier call.
    if (message)
        *message = outcome.message;
    return outcome.status;
}

} // namespace

// Limits nest: inside a limit of 5000 ms an inner one of 1000 ms applies until it is destroyed,
// then 5000 ms again. A value of 0 or less lifts the limit for that scope. Objects must be
// destroyed on the thread that made them, in reverse order, or the wrong value is restored.
Keychain::AnswerLimit::AnswerLimit(int ms)
    : m_previous(t_answerLimitMs)
{
    t_answerLimitMs = ms;
}

Keychain::AnswerLimit::~AnswerLimit() { t_answerLimitMs = m_previous; }

QString Keychain::schemaName()
{
    return QString::fromLatin1(kSchemaName);
}

Keychain::Status Keychain::find(const QString& account, const QString& service, QList<Item>* items,
                                QString* message)
{
    CallWatch watch;
    QList<Item> found;
    Outcome outcome;
    if (ServicePtr secrets = connect(watch, &outcome)) {
        // An empty service is left out of the query, since an attribute with an empty value would
        // match only items stored with an empty service.
        HashPtr query = service.isEmpty() ? attributes({{kAccount, account}})
                                          : attributes({{kService, service}, {kAccount, account}});
        outcome = search(watch, secrets.get(), query.get(), &found);
    }
    // On failure the caller's list is emptied, so results of an earlier search cannot be taken for
    // new ones.
    if (items)
        *items = outcome.status == Status::Ok ? found : QList<Item>();
    return finish(watch, outcome, message);
}

Keychain::Status Keychain::add(const QString& label, const QString& service, const QString& account,
                               const QString& kind, const QByteArray& secret, QString* message)
{
    // One watch covers the whole operation: with a limit of 3000 ms, 1000 ms for connecting and
    // 500 ms for the search leave 1500 ms for storing.
    CallWatch watch;
    Outcome outcome;
    ServicePtr secrets = connect(watch, &outcome);
    if (!secrets)
        return finish(watch, outcome, message);

    // Storing replaces an item with the very same attributes; a second item for one account is
    // refused instead, as callers change an existing item's secret explicitly.
    QList<Item> existing;
    // The kind is not part of this query, so an item with the same service and account but another
    // kind counts as a duplicate too.
    HashPtr query = attributes({{kService, service}, {kAccount, account}});
    outcome = search(watch, secrets.get(), query.get(), &existing);
    if (outcome.status != Status::Ok)
        return finish(watch, outcome, message);
    if (!existing.isEmpty())
        return finish(watch, {Status::DuplicateItem, QStringLiteral("An item for this account exists already")}, message);

    HashPtr attrs = attributes({{kService, service}, {kAccount, account}, {kKind, kind}});
    ValuePtr value = valueOf(secret);
    GError* error = nullptr;
    const QByteArray labelBytes = label.toUtf8();
    // The outcome is still Ok from the search, so only a failure has to be written to it.
    if (!secret_service_store_sync(secrets.get(), schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                   labelBytes.constData(), value.get(), watch.cancellable(), &error))
        outcome = fromError(error);
    return finish(watch, outcome, message);
}

Keychain::Status Keychain::readSecret(const Item& item, QByteArray* secret, QString* message)
{
    CallWatch watch;
    // Cleared before any step can fail, so a caller that overlooks the status sees no leftover
    // secret.
    if (secret)
        secret->clear();
    Outcome outcome;
    ServicePtr secrets = connect(watch, &outcome);
    if (!secrets)
        return finish(watch, outcome, message);
    SecretItem* handle = unlocked(watch, secrets.get(), item, &outcome);
    if (!handle)
        return finish(watch, outcome, message);

    GError* error = nullptr;
    // The search did not load secrets, so the secret must be fetched into the item before it can
    // be taken from it below.
    if (!secret_item_load_secret_sync(handle, watch.cancellable(), &error))
        return finish(watch, fromError(error), message);
    ValuePtr value(secret_item_get_secret(handle));
    if (!value)
        return finish(watch, {Status::Failed, QStringLiteral("The item holds no secret")}, message);
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // The bytes belong to the value, which is released on return, so they are copied with their
    // length; zero bytes inside survive.
    if (secret)
        *secret = QByteArray(bytes, static_cast<qsizetype>(length));
    return finish(watch, {}, message);
}

Keychain::Status Keychain::setSecret(const Item& item, const QByteArray& secret, QString* message)
{
    CallWatch watch;
    Outcome outcome;
    ServicePtr secrets = connect(watch, &outcome);
    if (!secrets)
        return finish(watch, outcome, message);
    SecretItem* handle = unlocked(watch, secrets.get(), item, &outcome);
    if (!handle)
        return finish(watch, outcome, message);

    // The content type is chosen afresh from the new bytes, so it may change from text to binary
    // along with the secret.
    ValuePtr value = valueOf(secret);
    GError* error = nullptr;
    if (!secret_item_set_secret_sync(handle, value.get(), watch.cancellable(), &error))
        outcome = fromError(error);
    return finish(watch, outcome, message);
}

Keychain::Status Keychain::remove(const Item& item, QString* message)
{
    CallWatch watch;
    Outcome outcome;
    ServicePtr secrets = connect(watch, &outcome);
    if (!secrets)
        return finish(watch, outcome, message);
    // Unlocking comes first here as well, so a prompt appears while the limit is paused and not in
    // the middle of the delete.
    SecretItem* handle = unlocked(watch, secrets.get(), item, &outcome);
    if (!handle)
        return finish(watch, outcome, message);

    GError* error = nullptr;
    // Removes the item in the service only; the caller's Item keeps its handle, which now names
    // something that is gone.
    if (!secret_item_delete_sync(handle, watch.cancellable(), &error))
        outcome = fromError(error);
    return finish(watch, outcome, message);
}

QString Keychain::statusName(Status status)
{
    // There is no default case, so compilers that check enum switches can point out a new status
    // without a name. A value outside the enum falls through to the last return.
    switch (status) {
    case Status::Ok: return QStringLiteral("ok");
    case Status::NotFound: return QStringLiteral("not found");
    case Status::DuplicateItem: return QStringLiteral("duplicate item");
    case Status::NoService: return QStringLiteral("no Secret Service");
    case Status::Locked: return QStringLiteral("keyring locked");
    case Status::Failed: return QStringLiteral("failed");
    case Status::NotAnswering: return QStringLiteral("Secret Service not answering");
    }
    return QStringLiteral("failed");
}

} // namespace platform
