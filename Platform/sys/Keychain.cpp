// GLib's headers use the word "signals", which Qt defines as a macro: include them first.
#include <libsecret/secret.h>

#include "sys/Keychain.h"

#include "sys/Diagnostics.h"
#include "sys/Error.h"
#include "sys/Paths.h"
#include "sys/PropertyList.h"

#include <QFile>
#include <QHash>
#include <QVariantMap>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace sys {

namespace {

// Checked by apply before any backend is chosen; atomic so any thread may set or read it.
std::atomic<bool> s_writesFail { false };

// Guards the file and memory backends, whose writes read, change and replace a whole table.
std::mutex& tableLock()
{
    static std::mutex lock;
    return lock;
}

using Table = QHash<QString, QString>; // escaped name -> value

// A null error pointer is allowed, and then the message is dropped.
void setError(Error* error, int code, const QString& text)
{
    if (error)
        *error = Error(QString::fromLatin1(KeychainErrorDomain), code, text);
}

bool refuseWhenFailingForTesting(Error* error)
{
    if (!s_writesFail.load())
        return false;
    setError(error, KeychainErrorWriteFailed, QStringLiteral("The credential store refused the write."));
    return true;
}

// --- memory -----------------------------------------------------------------------------------------

struct MemoryStore {
    // The home folder the items belong to.
    QString home;
    Table items;
};

MemoryStore& memoryStore()
{
    static MemoryStore store;
    return store;
}

// Caller holds tableLock(). A new home folder starts with no items, as a new file would.
Table& memoryTableLocked()
{
    MemoryStore& store = memoryStore();
    QString home = Paths::home();
    if (store.home != home) {
        store.home = home;
        store.items.clear();
    }
    return store.items;
}

// --- file -------------------------------------------------------------------------------------------

// Caller holds tableLock(). A damaged file is kept aside and reads as empty, so the user can store
// keys again instead of being locked out; `damage` tells of it once the lock is released.
Table readFileLocked(DeferredReport& damage)
{
    // A missing, unopenable or empty file reads as an empty table with nothing reported; only
    // bytes that fail to parse, or that parse to something other than a dictionary, are set aside.
    Table table;
    QString path = Paths::credentialsFile();
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return table;
    QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty())
        return table;
    auto parsed = PropertyList::parse(bytes);
    if (!parsed || parsed->typeId() != QMetaType::QVariantMap) {
        damage.set(Paths::setAsideAndDescribe(path,
            parsed ? QStringLiteral("its top level is not a dictionary") : QStringLiteral("it is not a readable property list")));
        return table;
    }
    const QVariantMap map = parsed->toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // Entries whose value is not a string are skipped without a report.
        if (it.value().typeId() == QMetaType::QString)
            table.insert(it.key(), it.value().toString());
    }
    return table;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A write interrupted by a signal is retried, and a short write continues from where it
        // stopped.
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write counts as failure, so the loop cannot spin for ever.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Caller holds tableLock(). Temporary file made 0600 from the start, fsync, rename over the old file.
bool writeFileLocked(const Table& table, Error* error)
{
    QString home = Paths::home();
    QByteArray homePath = QFile::encodeName(home);
    // The home folder must be restricted to the owner before anything is written; failing that,
    // nothing is written.
    if (::chmod(homePath.constData(), 0700) != 0) {
        setError(error, KeychainErrorWriteFailed, QStringLiteral("The credential folder cannot be protected: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    QVariantMap map;
    for (auto it = table.begin(); it != table.end(); ++it)
        map.insert(it.key(), it.value());
    // The whole table is encoded again, so each change rewrites every entry.
    QByteArray bytes = PropertyList::serialize(map, PropertyList::Format::XML);
    if (bytes.isEmpty()) {
        setError(error, KeychainErrorWriteFailed, QStringLiteral("The credentials could not be encoded."));
        return false;
    }
    QByteArray target = QFile::encodeName(Paths::credentialsFile());
    // The temporary file sits beside the target, so the later rename stays on one filesystem and
    // replaces the target in one step.
    QByteArray temp = target + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        setError(error, KeychainErrorWriteFailed, QStringLiteral("The credential file cannot be created: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    // Permissions are narrowed before any byte is written, and the short-circuit stops at the
    // first failing step.
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    // Saved before close, which may change errno.
    int savedErrno = errno;
    // The descriptor is closed whether or not the earlier steps worked.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.constData(), target.constData()) != 0) {
        savedErrno = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.constData());
        setError(error, KeychainErrorWriteFailed, QStringLiteral("The credential file cannot be written: %1").arg(QString::fromLocal8Bit(std::strerror(savedErrno))));
        return false;
    }
    // Syncing the folder makes the rename itself durable; a failure here is ignored because the
    // file is already in place.
    int dir = ::open(homePath.constData(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// --- Secret Service ---------------------------------------------------------------------------------

const SecretSchema* credentialSchema()
{
    // Items are told apart by two string attributes, the home folder and the escaped name; the
    // entry with a null name ends the list.
    static const SecretSchema schema = [] {
        SecretSchema s {};
        s.name = "org.velmora.Credential";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = { "home", SECRET_SCHEMA_ATTRIBUTE_STRING };
        s.attributes[1] = { "name", SECRET_SCHEMA_ATTRIBUTE_STRING };
        s.attributes[2] = { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING };
        return s;
    }();
    return &schema;
}

// The session bus this process would talk to; empty when there is none.
QString sessionBusAddress()
{
    QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    // Without an explicit address, a socket named bus in the runtime folder is used if it exists.
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFile::exists(runtime + QStringLiteral("/bus")))
        return QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
    return {};
}

// Asks the service for an item that does not exist. Without a bus this answers at once; a service that
// does not answer within the limit counts as absent (the probe is cancelled and left to finish alone).
// The answer is kept per bus address.
bool secretServiceAnswers()
{
    // One cached answer for the whole process, probed again only when the bus address changes, for
    // example after a test points DBUS_SESSION_BUS_ADDRESS elsewhere.
    static std::mutex lock;
    static bool probed = false;
    static QString probedAddress;
    static bool answers = false;

    QString address = sessionBusAddress();
    std::lock_guard guard(lock);
    if (probed && address == probedAddress)
        return answers;
    probed = true;
    probedAddress = address;
    answers = false;
    if (address.isEmpty())
        return answers;

    struct Probe {
        std::mutex lock;
        std::condition_variable done;
        bool finished { false };
        bool ok { false };
    };
    // Shared so the detached thread can still write its result after this function has returned.
    auto probe = std::make_shared<Probe>();
    GCancellable* cancellable = g_cancellable_new();
    // The extra reference is the thread's; each side drops its own, so the object lives until both
    // are done.
    g_object_ref(cancellable);
    std::thread([probe, cancellable] {
        GError* error = nullptr;
        // Only whether the call fails matters: the lookup is for a name and empty home under which
        // nothing is stored.
        gchar* value = secret_password_lookup_sync(credentialSchema(), cancellable, &error,
            "home", "", "name", "velmora.probe", nullptr);
        bool ok = error == nullptr;
        if (value)
            secret_password_free(value);
        if (error)
            g_error_free(error);
        g_object_unref(cancellable);
        std::lock_guard probeGuard(probe->lock);
        probe->finished = true;
        probe->ok = ok;
        probe->done.notify_all();
    }).detach();
    {
        std::unique_lock probeGuard(probe->lock);
        // After three seconds without an answer the lookup is cancelled, and the service counts as
        // absent even if it answers later.
        if (!probe->done.wait_for(probeGuard, std::chrono::seconds(3), [&] { return probe->finished; }))
            g_cancellable_cancel(cancellable);
        answers = probe->finished && probe->ok;
    }
    g_object_unref(cancellable);
    return answers;
}

QByteArray homeAttribute()
{
    return Paths::home().toUtf8();
}

// A null QString when absent; sets failed when the service could not be asked.
QString secretLookup(const QString& escaped, bool* failed = nullptr)
{
    GError* error = nullptr;
    // Every item carries the current home folder, so a different home sees its own items only.
    QByteArray home = homeAttribute();
    QByteArray name = escaped.toUtf8();
    gchar* value = secret_password_lookup_sync(credentialSchema(), nullptr, &error,
        "home", home.constData(), "name", name.constData(), nullptr);
    if (failed)
        *failed = error != nullptr;
    QString result;
    if (value) {
        result = QString::fromUtf8(value);
        secret_password_free(value);
    }
    if (error)
        g_error_free(error);
    return result;
}

bool secretStore(const QString& escaped, const QString& value, Error* out)
{
    GError* error = nullptr;
    QByteArray home = homeAttribute();
    QByteArray name = escaped.toUtf8();
    QByteArray label = "Velmora: " + name;
    QByteArray secret = value.toUtf8();
    gboolean ok = secret_password_store_sync(credentialSchema(), SECRET_COLLECTION_DEFAULT, label.constData(),
        secret.constData(), nullptr, &error, "home", home.constData(), "name", name.constData(), nullptr);
    // Both a false result and a set error count as a refusal; the message is empty when no error
    // was given.
    if (!ok || error) {
        setError(out, KeychainErrorWriteFailed, QStringLiteral("The Secret Service refused the write: %1").arg(error ? QString::fromUtf8(error->message) : QString()));
        if (error)
            g_error_free(error);
        return false;
    }
    return true;
}

bool secretClear(const QString& escaped, Error* out)
{
    GError* error = nullptr;
    QByteArray home = homeAttribute();
    QByteArray name = escaped.toUtf8();
    // Only a set error counts as failure, so clearing a name that has no item succeeds.
    secret_password_clear_sync(credentialSchema(), nullptr, &error, "home", home.constData(), "name", name.constData(), nullptr);
    if (error) {
        setError(out, KeychainErrorWriteFailed, QStringLiteral("The Secret Service refused the removal: %1").arg(QString::fromUtf8(error->message)));
        g_error_free(error);
        return false;
    }
    return true;
}

QStringList secretNames()
{
    QStringList names;
    GError* error = nullptr;
    QByteArray home = homeAttribute();
    // A failed search is not reported: its error is freed, and the list it left, possibly empty,
    // is used as it is.
    GList* items = secret_password_search_sync(credentialSchema(), SECRET_SEARCH_ALL, nullptr, &error,
        "home", home.constData(), nullptr);
    if (error)
        g_error_free(error);
    for (GList* it = items; it; it = it->next) {
        GHashTable* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(it->data));
        if (attributes) {
            // Items without a name attribute are skipped.
            auto* name = static_cast<const char*>(g_hash_table_lookup(attributes, "name"));
            if (name)
                names.append(QString::fromUtf8(name));
            g_hash_table_unref(attributes);
        }
    }
    g_list_free_full(items, g_object_unref);
    return names;
}

// Applies the changes one by one, remembering each name's earlier value. When one fails, the
// earlier ones are undone in reverse order, and failures during the undo are ignored. Example:
// setting A then B, where B fails, restores A's old value, or clears A if it had none.
bool secretApply(const QList<Keychain::Change>& changes, Error* error)
{
    struct Undo {
        QString escaped;
        QString previous;
    };
    QList<Undo> undo;
    for (const Keychain::Change& change : changes) {
        QString escaped = Keychain::escapedComponent(change.name);
        bool readFailed = false;
        // A null previous value means the item was absent, so undoing it clears it.
        QString previous = secretLookup(escaped, &readFailed);
        bool ok = !readFailed;
        if (readFailed)
            setError(error, KeychainErrorUnavailable, QStringLiteral("The Secret Service cannot be read."));
        else if (change.value.isNull())
            ok = secretClear(escaped, error);
        else
            ok = secretStore(escaped, change.value, error);
        if (!ok) {
            for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
                if (it->previous.isNull())
                    secretClear(it->escaped, nullptr);
                else
                    secretStore(it->escaped, it->previous, nullptr);
            }
            return false;
        }
        // Added only after the change succeeded, so the failing change is not undone.
        undo.append({ escaped, previous });
    }
    return true;
}

}

Keychain::Backend Keychain::backend()
{
    // The choice is trimmed and lowercased, so " File " selects the file. Any other value, or
    // none, uses the Secret Service only if the probe answers.
    QByteArray choice = qgetenv("VELMORA_KEYCHAIN").trimmed().toLower();
    if (choice == "memory")
        return Backend::Memory;
    if (choice == "file")
        return Backend::File;
    return secretServiceAnswers() ? Backend::SecretService : Backend::File;
}

// Percent-encodes the UTF-8 bytes of anything but ASCII letters, digits and "._-": "a b" becomes
// "a%20b", and "é" becomes "%C3%A9".
QString Keychain::escapedComponent(const QString& text)
{
    static const QByteArray safe = QByteArrayLiteral("._-");
    QByteArray bytes = text.toUtf8();
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto u = static_cast<unsigned char>(c);
        bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || safe.contains(c);
        if (plain)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString Keychain::unescapedComponent(const QString& text)
{
    // The escaped form is plain ASCII, so converting it to Latin-1 loses nothing before the
    // percent codes are decoded.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toLatin1()));
}

QString Keychain::string(const QString& name)
{
    QString escaped = escapedComponent(name);
    // The backend is chosen again on every call, so a change of environment takes effect on the
    // next call.
    switch (backend()) {
    case Backend::Memory: {
        std::lock_guard guard(tableLock());
        return memoryTableLocked().value(escaped);
    }
    case Backend::File: {
        // Declared before the guard, so a damage report is made after the table lock is released.
        DeferredReport damage;
        std::lock_guard guard(tableLock());
        // A name that is not present gives a null QString.
        return readFileLocked(damage).value(escaped);
    }
    case Backend::SecretService:
        return secretLookup(escaped);
    }
    return {};
}

QHash<QString, QString> Keychain::strings(const QStringList& names)
{
    QHash<QString, QString> found;
    Backend chosen = backend();
    if (chosen == Backend::SecretService) {
        for (const QString& name : names) {
            QString value = secretLookup(escapedComponent(name));
            if (!value.isNull())
                found.insert(name, value);
        }
        return found;
    }
    DeferredReport damage;
    std::lock_guard guard(tableLock());
    // A copy of the table, so the loop below reads it without touching the stored one.
    Table table = chosen == Backend::Memory ? memoryTableLocked() : readFileLocked(damage);
    for (const QString& name : names) {
        auto it = table.constFind(escapedComponent(name));
        if (it != table.constEnd())
            found.insert(name, it.value());
    }
    return found;
}

QStringList Keychain::names()
{
    QStringList escaped;
    switch (backend()) {
    case Backend::Memory: {
        std::lock_guard guard(tableLock());
        escaped = memoryTableLocked().keys();
        break;
    }
    case Backend::File: {
        DeferredReport damage;
        std::lock_guard guard(tableLock());
        escaped = readFileLocked(damage).keys();
        break;
    }
    case Backend::SecretService:
        escaped = secretNames();
        break;
    }
    QStringList names;
    for (const QString& e : escaped)
        names.append(unescapedComponent(e));
    // Sorted after unescaping, so the order follows the names as given, not their escaped forms.
    names.sort();
    return names;
}

bool Keychain::setString(const QString& name, const QString& value, Error* error)
{
    // A null value would mean removal in a Change, so it is stored as an empty string instead.
    return apply({ { name, value.isNull() ? QStringLiteral("") : value } }, error);
}

bool Keychain::remove(const QString& name, Error* error)
{
    return apply({ { name, QString() } }, error);
}

bool Keychain::apply(const QList<Change>& changes, Error* error)
{
    // An empty list succeeds even while writes are set to fail.
    if (changes.isEmpty())
        return true;
    if (refuseWhenFailingForTesting(error))
        return false;
    Backend chosen = backend();
    if (chosen == Backend::SecretService)
        return secretApply(changes, error);

    DeferredReport damage;
    std::lock_guard guard(tableLock());
    Table table = chosen == Backend::Memory ? memoryTableLocked() : readFileLocked(damage);
    // Kept to tell whether the changes altered anything.
    Table before = table;
    for (const Change& change : changes) {
        QString escaped = escapedComponent(change.name);
        // Changes apply in list order, so when one name appears twice the later change wins.
        if (change.value.isNull())
            table.remove(escaped);
        else
            table.insert(escaped, change.value);
    }
    if (chosen == Backend::Memory) {
        // The memory backend replaces its table in one assignment and cannot fail.
        memoryTableLocked() = table;
        return true;
    }
    // Removing from a store that has no file and no entries leaves it without a file.
    if (table == before && !QFile::exists(Paths::credentialsFile()) && table.isEmpty())
        return true; // removing from an empty store needs no file
    // Any other case writes the whole table, even when nothing changed.
    return writeFileLocked(table, error);
}

void Keychain::setWritesFailForTesting(bool fail)
{
    s_writesFail.store(fail);
}

}
