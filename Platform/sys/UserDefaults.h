#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>
#include <memory>
#include <mutex>

namespace sys {

class DeferredReport;
class SerialQueue;

// The per-user preference store: typed values under flat keys, kept in memory and written to
// <home>/Preferences.plist (XML). A key that was never set is absent, which is not the same as any stored
// value. Safe to use from any thread.
//
// Values are QVariant holding QString, bool, qint64, double, QDateTime, QByteArray, QVariantList or
// QVariantMap. Every change is written in the background soon after; synchronize() writes at once.
// A damaged file reads as empty and is kept aside (Preferences.plist.corrupt, then .corrupt.2, ...), with a
// line to sys::Diagnostics.
class UserDefaults final {
public:
    // The store of the home folder as it was at the first use; it keeps that file for the process.
    static UserDefaults& standard();

    bool contains(const QString& key) const;
    // An invalid QVariant when the key is absent.
    QVariant object(const QString& key) const;
    // Typed reads. Absent or of another kind: a null QString / false / 0 / 0.0 / invalid date /
    // null bytes / empty list / empty map. bool, integer and real read numbers of any kind and the
    // strings a user would write ("YES", "true", "1", "3.5"), as the platform does. integer cuts the
    // fraction off; numbers beyond its range read as the range's ends, and NaN as 0.
    QString string(const QString& key) const;
    bool boolValue(const QString& key) const;
    qint64 integer(const QString& key) const;
    double real(const QString& key) const;
    QDateTime date(const QString& key) const;
    QByteArray data(const QString& key) const;
    QVariantList array(const QString& key) const;
    QVariantMap dictionary(const QString& key) const;

    // Storing an invalid QVariant removes the key. Types other than those above are refused (false).
    bool setObject(const QString& key, const QVariant& value);
    void setString(const QString& key, const QString& value) { setObject(key, value); }
    void setBool(const QString& key, bool value) { setObject(key, value); }
    void setInteger(const QString& key, qint64 value) { setObject(key, value); }
    void setReal(const QString& key, double value) { setObject(key, value); }
    void removeObject(const QString& key);

    QVariantMap dictionaryRepresentation() const;

    // Writes the file now: temporary file, fsync, rename. Returns false when it could not be written.
    bool synchronize();

    // Waits for pending writes, drops the in-memory state and reads the file of the current home folder
    // (a new test's VELMORA_HOME, or a file edited by hand).
    void reloadForTesting();
    // Waits until the writes queued so far have reached the disk.
    void waitForPendingWritesForTesting();

private:
    UserDefaults();
    // Loads the file at the first use; a damaged file is reported once the lock is released.
    void ensureLoaded() const;
    void loadLocked(DeferredReport& damage) const;
    void scheduleWriteLocked();
    static bool writeFile(const QString& path, const QVariantMap& values);

    mutable std::mutex m_lock;
    mutable bool m_loaded { false };
    mutable QString m_path;
    mutable QVariantMap m_values;
    bool m_writeQueued { false };
    std::unique_ptr<SerialQueue> m_writer;
};

// Preference keys are spelled in the source as ASCII constants.
inline QString defaultsKey(const char* name)
{
    return QString::fromLatin1(name);
}

}
