/*
 * A process-wide preference store held as a map in memory and saved as an XML property list. The
 * first access loads the file through ensureLoaded, and every later read or change holds m_lock.
 * Changes are type-checked and normalised. Each change schedules at most one pending write on a
 * serial writer queue. The queued job copies the map under the lock and writes it outside the
 * lock, so the file receives the latest state. synchronize and the test hooks run on the same
 * queue, so writes never interleave.
 */
#include "sys/UserDefaults.h"

#include "sys/Diagnostics.h"
#include "sys/Dispatch.h"
#include "sys/Paths.h"
#include "sys/PropertyList.h"

#include <QFile>
#include <QSaveFile>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace sys {

namespace {

// Checks recursively; map keys are always strings, so only values are checked. A list holding one
// QUrl makes the whole value unstorable.
bool isStorable(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QDateTime:
    case QMetaType::QByteArray:
        return true;
    case QMetaType::QStringList:
        return true;
    case QMetaType::QVariantList:
        for (const QVariant& v : value.toList()) {
            if (!isStorable(v))
                return false;
        }
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (const QVariant& v : map) {
            if (!isStorable(v))
                return false;
        }
        return true;
    }
    default:
        return false;
    }
}

// Numbers stay numbers of one kind in memory, as they will read back from the file.
QVariant normalized(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QVariant(value.toLongLong());
    case QMetaType::Float:
        return QVariant(double(value.toFloat()));
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString& s : value.toStringList())
            list.append(s);
        return list;
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant& v : value.toList())
            list.append(normalized(v));
        return list;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = normalized(it.value());
        return map;
    }
    default:
        return value;
    }
}

// A number as an integer: values beyond the range stop at its ends, and NaN reads 0, so no cast of a double
// that does not fit ever happens.
qint64 clampedInteger(double v)
{
    if (std::isnan(v))
        return 0;
    // 9223372036854775808.0 is 2^63, the first double past the qint64 maximum. For example, 1e19
    // gives the maximum, -1e300 the minimum, and 3.9 truncates to 3.
    if (v >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (v <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(v);
}

// After normalisation these three are the only numeric types stored. Bool counts as a number, so
// numeric getters read true as 1.
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

}

UserDefaults& UserDefaults::standard()
{
    static auto* defaults = new UserDefaults; // lives for the process; its writer may still be busy at exit
    return *defaults;
}

UserDefaults::UserDefaults()
    : m_writer(std::make_unique<SerialQueue>(QStringLiteral("velmora.preferences.writer")))
{
}

void UserDefaults::ensureLoaded() const
{
    // Declared before the guard, so it is destroyed after the lock is released.
    DeferredReport damage;
    std::lock_guard guard(m_lock);
    if (m_loaded)
        return;
    // Set before loading, so a failed load is not retried and the store starts empty.
    m_loaded = true;
    m_path = Paths::preferencesFile();
    loadLocked(damage);
}

void UserDefaults::loadLocked(DeferredReport& damage) const
{
    // Cleared first, so a reload drops old values. A missing, unreadable or empty file silently
    // yields an empty store. A file that does not parse, or whose top level is not a dictionary,
    // is set aside and described in damage.
    m_values.clear();
    QFile file(m_path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty())
        return;
    auto parsed = PropertyList::parse(bytes);
    if (!parsed || parsed->typeId() != QMetaType::QVariantMap) {
        damage.set(Paths::setAsideAndDescribe(m_path,
            parsed ? QStringLiteral("its top level is not a dictionary") : QStringLiteral("it is not a readable property list")));
        return;
    }
    m_values = parsed->toMap();
}

bool UserDefaults::contains(const QString& key) const
{
    ensureLoaded();
    std::lock_guard guard(m_lock);
    return m_values.contains(key);
}

QVariant UserDefaults::object(const QString& key) const
{
    ensureLoaded();
    std::lock_guard guard(m_lock);
    return m_values.value(key);
}

QString UserDefaults::string(const QString& key) const
{
    QVariant v = object(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    // Numbers come back as text, so 3.5 gives "3.5". Bools, dates and other types give a null
    // string.
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double)
        return v.toString();
    return {};
}

bool UserDefaults::boolValue(const QString& key) const
{
    QVariant v = object(key);
    if (isNumber(v))
        return v.toDouble() != 0.0;
    if (v.typeId() == QMetaType::QString) {
        // "YES " gives true, "2" gives true, "0.0" gives false, and "maybe" parses to 0 and gives
        // false.
        QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("yes") || s == QLatin1String("true"))
            return true;
        return s.toDouble() != 0.0;
    }
    return false;
}

qint64 UserDefaults::integer(const QString& key) const
{
    QVariant v = object(key);
    // Doubles are clamped and truncated, so 2.9 gives 2. Strings are parsed as doubles first, so
    // "1e30" gives the qint64 maximum.
    if (v.typeId() == QMetaType::Double)
        return clampedInteger(v.toDouble());
    if (isNumber(v))
        return v.toLongLong();
    if (v.typeId() == QMetaType::QString)
        return clampedInteger(v.toString().trimmed().toDouble());
    return 0;
}

double UserDefaults::real(const QString& key) const
{
    QVariant v = object(key);
    if (isNumber(v))
        return v.toDouble();
    if (v.typeId() == QMetaType::QString)
        return v.toString().trimmed().toDouble();
    return 0.0;
}

QDateTime UserDefaults::date(const QString& key) const
{
    QVariant v = object(key);
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime() : QDateTime();
}

QByteArray UserDefaults::data(const QString& key) const
{
    QVariant v = object(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QVariantList UserDefaults::array(const QString& key) const
{
    QVariant v = object(key);
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

QVariantMap UserDefaults::dictionary(const QString& key) const
{
    QVariant v = object(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

bool UserDefaults::setObject(const QString& key, const QVariant& value)
{
    // An invalid QVariant means removal and counts as success. An unstorable value returns false
    // before the file is loaded, leaving everything unchanged.
    if (!value.isValid()) {
        removeObject(key);
        return true;
    }
    if (!isStorable(value))
        return false;
    ensureLoaded();
    std::lock_guard guard(m_lock);
    m_values.insert(key, normalized(value));
    scheduleWriteLocked();
    return true;
}

void UserDefaults::removeObject(const QString& key)
{
    ensureLoaded();
    std::lock_guard guard(m_lock);
    // A write is scheduled only when the key existed.
    if (m_values.remove(key))
        scheduleWriteLocked();
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    ensureLoaded();
    std::lock_guard guard(m_lock);
    return m_values;
}

// The caller holds m_lock. m_writeQueued allows one pending job. The job clears the flag under the
// lock before copying the map, so a change made after the copy schedules another job. Three
// setObject calls before the job runs produce one write holding all three.
void UserDefaults::scheduleWriteLocked()
{
    if (m_writeQueued)
        return;
    m_writeQueued = true;
    m_writer->async([this] {
        QString path;
        QVariantMap values;
        {
            std::lock_guard guard(m_lock);
            m_writeQueued = false;
            path = m_path;
            values = m_values;
        }
        writeFile(path, values);
    });
}

bool UserDefaults::synchronize()
{
    QString path;
    QVariantMap values;
    {
        ensureLoaded();
        std::lock_guard guard(m_lock);
        path = m_path;
        values = m_values;
    }
    // Runs on the writer so it cannot race a background write of older values.
    bool ok = false;
    // sync blocks until every job queued earlier and this write have finished, and ok carries
    // writeFile's result out.
    m_writer->sync([&] { ok = writeFile(path, values); });
    return ok;
}

void UserDefaults::waitForPendingWritesForTesting()
{
    m_writer->sync([] { });
}

void UserDefaults::reloadForTesting()
{
    // Pending writes are drained first, so the reload reads what they wrote.
    m_writer->sync([] { });
    DeferredReport damage;
    std::lock_guard guard(m_lock);
    m_loaded = true;
    m_path = Paths::preferencesFile();
    loadLocked(damage);
}

// Returns false for an empty path, a map the serializer rejects, or a failure to open, write or
// commit. On any of these failures the existing file stays as it was.
bool UserDefaults::writeFile(const QString& path, const QVariantMap& values)
{
    if (path.isEmpty())
        return false;
    QByteArray bytes = PropertyList::serialize(values, PropertyList::Format::XML);
    if (bytes.isEmpty())
        return false;
    // QSaveFile writes a temporary file and renames it over the target; fsync before the rename so a
    // crash never leaves a half-written preference file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    file.flush();
    ::fsync(file.handle());
    return file.commit();
}

}
