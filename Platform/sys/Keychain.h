#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace sys {

struct Error;

// The protected credential store: named secret strings kept apart from the preference store.
//
// Backends, chosen on each call:
//  - VELMORA_KEYCHAIN=memory: a process-local table that starts empty for every home folder (tests);
//  - VELMORA_KEYCHAIN=file: <home>/Credentials.plist, mode 0600, in a home folder of mode 0700;
//  - otherwise the Secret Service through libsecret when one answers on the session bus (probed once,
//    with a time limit), else the file.
// Items belong to the current home folder. Names are escaped before they reach a backend, so any text,
// NUL included, addresses exactly one item. Safe to call from any thread; calls may block briefly.
class Keychain final {
public:
    enum class Backend { SecretService, File, Memory };

    // One step of apply(): a null value removes the item; any other value (empty included) stores it.
    struct Change {
        QString name;
        QString value;
    };

    static Backend backend();

    // The stored value, or a null QString when there is no such item or it cannot be read.
    static QString string(const QString& name);
    // The values of those of the named items that exist, read together (one file read, one lock).
    static QHash<QString, QString> strings(const QStringList& names);
    // Every item name of the current home folder, unescaped.
    static QStringList names();

    // Each returns false and fills error when the store refused the write; nothing is silent.
    static bool setString(const QString& name, const QString& value, Error* error = nullptr);
    static bool remove(const QString& name, Error* error = nullptr);
    // All changes or none: when one step fails, the items already changed are put back.
    static bool apply(const QList<Change>& changes, Error* error = nullptr);

    // An injective escape of arbitrary text into [A-Za-z0-9._-] and %XX, for building item names out of
    // outside identifiers.
    static QString escapedComponent(const QString& text);
    static QString unescapedComponent(const QString& text);

    // While on, every write fails with an error and changes nothing.
    static void setWritesFailForTesting(bool fail);
};

inline constexpr const char* KeychainErrorDomain = "VelmoraKeychain";
enum KeychainErrorCode : int {
    KeychainErrorWriteFailed = 1,
    KeychainErrorUnavailable = 2,
};

}
