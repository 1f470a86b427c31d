/*
 * Opens and decodes keyed archives. The constructor checks the size and node limits, then requires
 * "$archiver", an integer "$version", a non-empty "$objects" and "$top" with "root", and copies
 * the object references into m_objects. Decoding is lazy, so factories registered after
 * construction are still used by decodeRootObject. decodeObjectAt resolves a UID index and caches
 * each result, tracking every index in m_state as 0 (not started), 1 (in progress) or 2 (done),
 * which lets it detect cycles, and it limits nesting. Built-in classes become QVariant values.
 * Other classes go to a registered factory, which reads through the decode methods from the
 * dictionary on top of m_currentObject. The first failure is recorded as the error, and every
 * later call then returns empty.
 */
#include "sys/KeyedUnarchiver.h"

#include <QTimeZone>
#include <cmath>
#include <cstdint>

namespace sys {

namespace {

// A fixed node budget added to the per-byte one so very small archives still open; for example,
// with 2 nodes per byte a 100-byte archive may hold 200 + 1024 nodes.
const qint64 kNodeAllowance = 1024;

using Kind = BinaryPropertyListReader::Kind;

}

// The same size and node-count test that openArchive runs first, for callers that only want to
// screen bytes without decoding them.
bool KeyedUnarchiver::binaryPropertyListIsWithinLimits(QByteArrayView bytes, const Limits& limits)
{
    if (bytes.size() > limits.maxBytes || bytes.size() >= qsizetype(UINT32_MAX))
        return false;
    BinaryPropertyListReader reader;
    return reader.open(bytes, uint64_t(qint64(bytes.size()) * limits.maxNodesPerByte + kNodeAllowance));
}

KeyedUnarchiver::KeyedUnarchiver(const QByteArray& archive)
    : KeyedUnarchiver(archive, Limits {})
{
}

KeyedUnarchiver::KeyedUnarchiver(const QByteArray& archive, Limits limits)
    : m_limits(limits)
    , m_bytes(archive)
{
    openArchive();
}

KeyedUnarchiver::~KeyedUnarchiver() = default;

// Each step records its own reason and stops, so the first missing or malformed part names the
// error. m_decoded and m_state are sized only after "$objects" is known.
bool KeyedUnarchiver::openArchive()
{
    if (m_bytes.size() > m_limits.maxBytes || m_bytes.size() >= qsizetype(UINT32_MAX)
        || !m_reader.open(m_bytes, uint64_t(qint64(m_bytes.size()) * m_limits.maxNodesPerByte + kNodeAllowance))) {
        failWithReason(QStringLiteral("not a binary property list within the limits"));
        return false;
    }
    Dictionary archive;
    if (!m_reader.dictionary(m_reader.topObject(), archive.keys, archive.values)) {
        failWithReason(QStringLiteral("the property list is not a dictionary"));
        return false;
    }
    uint64_t object = 0;
    if (!lookup(archive, u"$archiver", object) || !m_reader.stringEquals(object, u"NSKeyedArchiver")) {
        failWithReason(QStringLiteral("no \"$archiver\""));
        return false;
    }
    if (!lookup(archive, u"$version", object) || m_reader.kind(object) != Kind::Integer) {
        failWithReason(QStringLiteral("no \"$version\""));
        return false;
    }
    Reader::References objects;
    if (!lookup(archive, u"$objects", object) || !m_reader.array(object, objects) || objects.count == 0) {
        failWithReason(QStringLiteral("no \"$objects\""));
        return false;
    }
    m_objects.resize(objects.count);
    for (uint64_t i = 0; i < objects.count; ++i)
        m_objects[i] = objects.at(i);
    m_decoded.resize(objects.count);
    m_state.assign(objects.count, 0);
    Dictionary top;
    if (!lookup(archive, u"$top", object) || !m_reader.dictionary(object, top.keys, top.values)) {
        failWithReason(QStringLiteral("no \"$top\""));
        return false;
    }
    if (!lookup(top, u"root", m_root)) {
        failWithReason(QStringLiteral("no root object"));
        return false;
    }
    return true;
}

// Linear search that starts at the dictionary's last hit and wraps around. With 3 keys and hint 2
// it tries 2, 0, 1. Reading keys in the order they were written finds each one on the first try.
bool KeyedUnarchiver::lookup(const Dictionary& dict, QStringView key, uint64_t& object) const
{
    const uint64_t count = dict.keys.count;
    for (uint64_t n = 0, i = dict.hint < count ? dict.hint : 0; n < count; ++n, i = i + 1 < count ? i + 1 : 0) {
        if (m_reader.stringEquals(dict.keys.at(i), key)) {
            dict.hint = i;
            object = dict.values.at(i);
            return true;
        }
    }
    return false;
}

void KeyedUnarchiver::registerClass(const QString& className, Factory factory)
{
    m_factories.insert(className, std::move(factory));
}

// Only the first reason is kept; later failures are usually consequences of it.
void KeyedUnarchiver::failWithReason(const QString& reason)
{
    if (m_failed)
        return;
    m_failed = true;
    // The platform's "corrupt archive" error.
    m_error = Error(QStringLiteral("NSCocoaErrorDomain"), 4864,
        QStringLiteral("The data couldn’t be read because it isn’t in the correct format."),
        { { QStringLiteral("reason"), reason } });
}

QVariant KeyedUnarchiver::decodeRootObject()
{
    if (m_failed)
        return {};
    return decodeReference(m_root);
}

// The object must be a UID. A plain value stored where a reference belongs fails the archive.
QVariant KeyedUnarchiver::decodeReference(uint64_t uidObject)
{
    if (m_failed)
        return {};
    uint64_t index = 0;
    if (!m_reader.uid(uidObject, index)) {
        failWithReason(QStringLiteral("a value where a reference belongs"));
        return {};
    }
    return decodeObjectAt(index);
}

// Class records are cached by table index, so many instances of a class read its name only once.
QString KeyedUnarchiver::classNameOf(const Dictionary& dict)
{
    uint64_t classObject = 0;
    uint64_t index = 0;
    if (!lookup(dict, u"$class", classObject) || !m_reader.uid(classObject, index)) {
        failWithReason(QStringLiteral("an object without a class"));
        return {};
    }
    auto cached = m_classNames.constFind(index);
    if (cached != m_classNames.constEnd())
        return *cached;
    Dictionary info;
    uint64_t nameObject = 0;
    QString name;
    if (index >= m_objects.size() || !m_reader.dictionary(m_objects[index], info.keys, info.values)
        || !lookup(info, u"$classname", nameObject) || !m_reader.string(nameObject, name)) {
        failWithReason(QStringLiteral("a class reference without a class name"));
        return {};
    }
    m_classNames.insert(index, name);
    return name;
}

// Only slot 0 holding "$null" counts as nil. A result is stored only after the object decodes
// completely, so a failure leaves nothing cached. A repeated reference to a finished object
// returns the same QVariant, and so the same shared object.
QVariant KeyedUnarchiver::decodeObjectAt(quint64 index)
{
    if (m_failed)
        return {};
    if (index >= m_objects.size()) {
        failWithReason(QStringLiteral("a reference past the end of \"$objects\""));
        return {};
    }
    const uint64_t object = m_objects[index];
    if (index == 0 && m_reader.stringEquals(object, u"$null"))
        return {};
    if (m_state[index] == 2)
        return m_decoded[index];
    if (m_state[index] == 1) {
        failWithReason(QStringLiteral("a reference cycle"));
        return {};
    }
    if (m_inProgress >= m_limits.maxDepth) {
        failWithReason(QStringLiteral("objects nested too deeply"));
        return {};
    }

    QVariant result;
    switch (m_reader.kind(object)) {
    // The kind was already matched, so the reader calls for scalars are not expected to fail and
    // their results go unchecked.
    case Kind::String: {
        QString text;
        m_reader.string(object, text);
        result = std::move(text);
        break;
    }
    case Kind::Bool: {
        bool b = false;
        m_reader.boolValue(object, b);
        result = b;
        break;
    }
    case Kind::Integer: {
        qint64 v = 0;
        m_reader.integer(object, v);
        result = v;
        break;
    }
    case Kind::Real: {
        double v = 0;
        m_reader.real(object, v);
        result = v;
        break;
    }
    case Kind::Data: {
        QByteArray bytes;
        m_reader.data(object, bytes);
        result = std::move(bytes);
        break;
    }
    case Kind::Dictionary: {
        Dictionary dict;
        m_reader.dictionary(object, dict.keys, dict.values);
        QString className = classNameOf(dict);
        if (m_failed)
            return {};
        // Marked in progress only around the class instance, since only dictionaries can refer
        // onward. A reference back to an index still at 1 is a cycle. m_inProgress counts these
        // open dictionaries against maxDepth.
        m_state[index] = 1;
        ++m_inProgress;
        result = decodeClassInstance(dict, className);
        --m_inProgress;
        m_state[index] = 0;
        break;
    }
    default:
        failWithReason(QStringLiteral("an object of an unknown kind"));
        return {};
    }
    if (m_failed)
        return {};
    m_decoded[index] = result;
    m_state[index] = 2;
    return result;
}

// Decodes every referenced item in order and gives up at the first failure; a missing key or a
// non-array value also fails.
std::optional<QVariantList> KeyedUnarchiver::referenceList(const Dictionary& dict, QStringView key)
{
    uint64_t object = 0;
    Reader::References references;
    if (!lookup(dict, key, object) || !m_reader.array(object, references)) {
        failWithReason(QStringLiteral("a collection without its items"));
        return std::nullopt;
    }
    QVariantList items;
    items.reserve(qsizetype(references.count));
    for (uint64_t i = 0; i < references.count; ++i) {
        items.append(decodeReference(references.at(i)));
        if (m_failed)
            return std::nullopt;
    }
    return items;
}

// Built-in class names are handled here before the factory table, so a factory registered under
// one of them is never called.
QVariant KeyedUnarchiver::decodeClassInstance(const Dictionary& dict, const QString& className)
{
    if (className == QLatin1String("NSArray") || className == QLatin1String("NSMutableArray")) {
        auto items = referenceList(dict, u"NS.objects");
        return items ? QVariant(std::move(*items)) : QVariant();
    }
    if (className == QLatin1String("NSDictionary") || className == QLatin1String("NSMutableDictionary")) {
        auto keys = referenceList(dict, u"NS.keys");
        auto values = keys ? referenceList(dict, u"NS.objects") : std::nullopt;
        if (!keys || !values)
            return {};
        if (keys->size() != values->size()) {
            failWithReason(QStringLiteral("a dictionary with unequal key and value counts"));
            return {};
        }
        QVariantMap map;
        for (qsizetype i = 0; i < keys->size(); ++i) {
            if (keys->at(i).typeId() != QMetaType::QString) {
                failWithReason(QStringLiteral("a dictionary key that is not a string"));
                return {};
            }
            // When a key repeats, insert keeps the later value.
            map.insert(keys->at(i).toString(), values->at(i));
        }
        return map;
    }
    if (className == QLatin1String("NSDate")) {
        uint64_t time = 0;
        double seconds = NAN;
        qint64 whole = 0;
        // NS.time may be real or integer. A missing or unreadable value leaves NaN and fails the
        // range check; for example, 1.5 becomes 1500 ms past the epoch.
        if (lookup(dict, u"NS.time", time) && !m_reader.real(time, seconds) && m_reader.integer(time, whole))
            seconds = double(whole);
        // About ±3,000 years around 2001: enough for any date, and far from where milliseconds overflow.
        if (!std::isfinite(seconds) || std::fabs(seconds) > 1e11) {
            failWithReason(QStringLiteral("a date out of range"));
            return {};
        }
        return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)) + ArchiveReferenceEpochMSecs, Qt::UTC);
    }
    if (className == QLatin1String("NSString") || className == QLatin1String("NSMutableString")) {
        uint64_t object = 0;
        QString text;
        if (!lookup(dict, u"NS.string", object) || !m_reader.string(object, text)) {
            failWithReason(QStringLiteral("a string object without its text"));
            return {};
        }
        return text;
    }
    if (className == QLatin1String("NSData") || className == QLatin1String("NSMutableData")) {
        uint64_t object = 0;
        QByteArray bytes;
        if (!lookup(dict, u"NS.data", object) || !m_reader.data(object, bytes)) {
            failWithReason(QStringLiteral("a data object without its bytes"));
            return {};
        }
        return bytes;
    }

    auto factory = m_factories.constFind(className);
    if (factory == m_factories.constEnd()) {
        failWithReason(QStringLiteral("an object of the unregistered class \"%1\"").arg(className));
        return {};
    }
    // The factory's decode calls read from this dictionary until it returns. A factory that fails
    // the decoder yields empty even if it returns an object.
    m_currentObject.push_back(dict);
    ArchivedObjectPtr object = (*factory)(*this);
    m_currentObject.pop_back();
    if (m_failed)
        return {};
    if (!object) {
        failWithReason(QStringLiteral("an object of class \"%1\" that could not be rebuilt").arg(className));
        return {};
    }
    return QVariant::fromValue(object);
}

// False outside a factory call or after a failure, so the decode methods then return their empty
// defaults.
bool KeyedUnarchiver::valueInCurrent(const QString& key, uint64_t& object) const
{
    if (m_failed || m_currentObject.empty())
        return false;
    return lookup(m_currentObject.back(), key, object);
}

bool KeyedUnarchiver::containsValueForKey(const QString& key) const
{
    uint64_t object = 0;
    return valueInCurrent(key, object);
}

QVariant KeyedUnarchiver::decodeObject(const QString& key)
{
    uint64_t object = 0;
    if (!valueInCurrent(key, object))
        return {};
    return decodeReference(object);
}

// A nil value or one of another type gives a null QString without failing the archive; decodeDate
// below follows the same rule.
QString KeyedUnarchiver::decodeString(const QString& key)
{
    QVariant value = decodeObject(key);
    if (!value.isValid())
        return {};
    if (value.typeId() != QMetaType::QString)
        return {};
    return value.toString();
}

QDateTime KeyedUnarchiver::decodeDate(const QString& key)
{
    QVariant value = decodeObject(key);
    if (!value.isValid())
        return {};
    if (value.typeId() != QMetaType::QDateTime)
        return {};
    return value.toDateTime();
}

qint64 KeyedUnarchiver::decodeInteger(const QString& key)
{
    return decodeIntegerIfPresent(key).value_or(0);
}

// Accepts integers, bools as 0 or 1, and finite reals below 9.2e18 in magnitude, truncated toward
// zero (2.9 gives 2, -2.9 gives -2). Anything else gives nullopt, which decodeInteger turns into
// 0.
std::optional<qint64> KeyedUnarchiver::decodeIntegerIfPresent(const QString& key)
{
    uint64_t object = 0;
    if (!valueInCurrent(key, object))
        return std::nullopt;
    qint64 whole = 0;
    bool truth = false;
    double real = 0;
    if (m_reader.integer(object, whole))
        return whole;
    if (m_reader.boolValue(object, truth))
        return truth ? 1 : 0;
    if (m_reader.real(object, real) && std::isfinite(real) && std::fabs(real) < 9.2e18)
        return qint64(real);
    return std::nullopt;
}

bool KeyedUnarchiver::decodeBool(const QString& key)
{
    // Any non-zero number, integer or truncated real, counts as true.
    return decodeInteger(key) != 0;
}

// A real is returned as is; otherwise the integer path applies, so a bool gives 1.0 or 0.0 and a
// missing key gives 0.0.
double KeyedUnarchiver::decodeDouble(const QString& key)
{
    uint64_t object = 0;
    if (!valueInCurrent(key, object))
        return 0.0;
    double real = 0;
    if (m_reader.real(object, real))
        return real;
    return double(decodeInteger(key));
}

}
