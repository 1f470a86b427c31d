#include "sys/KeyedUnarchiver.h"

#include <QTimeZone>
#include <cstring>
#include <optional>
#include <cmath>
#include <cstdint>
#include <plist/plist.h>

namespace sys {

namespace {

const qint64 kReferenceEpochMSecs = 978307200000LL;
const int kMaxPlistNesting = 32;
const qint64 kNodeAllowance = 1024;

// By pointer and length: a string may hold NUL characters, which the copying getter refuses with an assertion.
QString stringValue(plist_t node)
{
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return text ? QString::fromUtf8(text, qsizetype(length)) : QString::fromLatin1("");
}

QByteArray dataValue(plist_t node)
{
    uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(node, &length);
    return bytes ? QByteArray(bytes, qsizetype(length)) : QByteArray("");
}

// The items of an array in one pass; indexed access walks the library's list from the start every time.
std::vector<plist_t> arrayItems(plist_t array)
{
    std::vector<plist_t> items;
    items.reserve(plist_array_get_size(array));
    plist_array_iter iter = nullptr;
    plist_array_new_iter(array, &iter);
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(array, iter, &item);
        if (!item)
            break;
        items.push_back(item);
    }
    free(iter);
    return items;
}

bool isUid(plist_t node)
{
    return node && plist_get_node_type(node) == PLIST_UID;
}

// A structural pass over a binary property list ("bplist00"): trailer, offset table, object headers and
// references, before the parser sees it. The parser builds one node per reference (it copies shared objects)
// and recurses once per level, so a few hundred bytes of shared references could otherwise make it build
// billions of nodes or run out of stack.
class BinaryPlistScan final {
public:
    BinaryPlistScan(QByteArrayView bytes, qint64 nodeLimit)
        : m_data(reinterpret_cast<const uint8_t*>(bytes.data()))
        , m_size(uint64_t(bytes.size()))
        , m_nodeLimit(uint64_t(nodeLimit))
    {
    }

    bool run()
    {
        if (m_size < 8 + 32 || std::memcmp(m_data, "bplist00", 8) != 0)
            return false;
        const uint8_t* trailer = m_data + m_size - 32;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        m_count = readBigEndian(trailer + 8, 8);
        uint64_t top = readBigEndian(trailer + 16, 8);
        m_tableOffset = readBigEndian(trailer + 24, 8);
        m_objectsEnd = m_size - 32;
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return false;
        if (m_count == 0 || m_count > m_size || top >= m_count)
            return false;
        if (m_tableOffset < 8 || m_tableOffset > m_objectsEnd
            || m_count > (m_objectsEnd - m_tableOffset) / m_offsetSize)
            return false;
        m_state.assign(m_count, 0);
        m_nodes.assign(m_count, 0);
        uint64_t nodes = 0;
        return expand(top, 1, nodes) && nodes <= m_nodeLimit;
    }

private:
    static uint64_t readBigEndian(const uint8_t* p, unsigned width)
    {
        uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i)
            value = (value << 8) | p[i];
        return value;
    }

    // Length of a variable-size object: the low nibble, or an integer object that follows the marker.
    bool readLength(uint64_t& pos, uint8_t info, uint64_t& length) const
    {
        if (info != 0xF) {
            length = info;
            return true;
        }
        if (pos >= m_objectsEnd)
            return false;
        uint8_t marker = m_data[pos++];
        if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3)
            return false;
        unsigned width = 1u << (marker & 0x0F);
        if (width > m_objectsEnd - pos)
            return false;
        length = readBigEndian(m_data + pos, width);
        pos += width;
        return true;
    }

    bool fits(uint64_t pos, uint64_t length, uint64_t unit) const
    {
        if (pos > m_objectsEnd)
            return false;
        uint64_t room = m_objectsEnd - pos;
        return length <= room / unit;
    }

    // Counts the nodes the parser would build for this object and everything it references.
    bool expand(uint64_t index, int depth, uint64_t& total)
    {
        if (depth > kMaxPlistNesting || m_state[index] == 1)
            return false;
        if (m_state[index] == 2) {
            total += m_nodes[index];
            return total <= m_nodeLimit;
        }
        uint64_t offset = readBigEndian(m_data + m_tableOffset + index * m_offsetSize, m_offsetSize);
        if (offset < 8 || offset >= m_tableOffset)
            return false;
        uint64_t pos = offset + 1;
        const uint8_t marker = m_data[offset];
        const uint8_t type = marker >> 4;
        const uint8_t info = marker & 0x0F;
        uint64_t length = 0;
        uint64_t children = 0; // references that follow at pos
        switch (type) {
        case 0x0:
            if (info != 0x0 && info != 0x8 && info != 0x9 && info != 0xF)
                return false;
            break;
        case 0x1:
            if (info > 4 || !fits(pos, 1ull << info, 1))
                return false;
            break;
        case 0x2:
            if ((info != 2 && info != 3) || !fits(pos, 1ull << info, 1))
                return false;
            break;
        case 0x3:
            if (info != 3 || !fits(pos, 8, 1))
                return false;
            break;
        case 0x4:
        case 0x5:
            if (!readLength(pos, info, length) || !fits(pos, length, 1))
                return false;
            break;
        case 0x6:
            if (!readLength(pos, info, length) || !fits(pos, length, 2))
                return false;
            break;
        case 0x8:
            if (!fits(pos, uint64_t(info) + 1, 1))
                return false;
            break;
        case 0xA:
        case 0xC:
            if (!readLength(pos, info, length) || !fits(pos, length, m_refSize))
                return false;
            children = length;
            break;
        case 0xD:
            if (!readLength(pos, info, length) || length > m_objectsEnd || !fits(pos, length * 2, m_refSize))
                return false;
            children = length * 2;
            break;
        default:
            return false;
        }

        m_state[index] = 1;
        uint64_t nodes = 1;
        for (uint64_t i = 0; i < children; ++i) {
            uint64_t child = readBigEndian(m_data + pos + i * m_refSize, m_refSize);
            if (child >= m_count || !expand(child, depth + 1, nodes))
                return false;
        }
        m_state[index] = 2;
        m_nodes[index] = nodes;
        total += nodes;
        return total <= m_nodeLimit;
    }

    const uint8_t* m_data;
    uint64_t m_size;
    uint64_t m_nodeLimit;
    unsigned m_offsetSize { 0 };
    unsigned m_refSize { 0 };
    uint64_t m_count { 0 };
    uint64_t m_tableOffset { 0 };
    uint64_t m_objectsEnd { 0 };
    std::vector<uint8_t> m_state; // 0 not seen, 1 being expanded, 2 done
    std::vector<uint64_t> m_nodes;
};

}

bool KeyedUnarchiver::binaryPropertyListIsWithinLimits(QByteArrayView bytes, const Limits& limits)
{
    if (bytes.size() > limits.maxBytes || bytes.size() >= qsizetype(UINT32_MAX))
        return false;
    qint64 nodeLimit = qint64(bytes.size()) * limits.maxNodesPerByte + kNodeAllowance;
    return BinaryPlistScan(bytes, nodeLimit).run();
}

KeyedUnarchiver::KeyedUnarchiver(const QByteArray& archive)
    : KeyedUnarchiver(archive, Limits {})
{
}

KeyedUnarchiver::KeyedUnarchiver(const QByteArray& archive, Limits limits)
    : m_limits(limits)
{
    if (!binaryPropertyListIsWithinLimits(archive, m_limits)) {
        failWithReason(QStringLiteral("not a binary property list within the limits"));
        return;
    }
    plist_from_bin(archive.constData(), uint32_t(archive.size()), &m_archive);
    if (!m_archive || plist_get_node_type(m_archive) != PLIST_DICT) {
        failWithReason(QStringLiteral("the property list is not a dictionary"));
        return;
    }
    plist_t archiver = plist_dict_get_item(m_archive, "$archiver");
    if (!archiver || plist_get_node_type(archiver) != PLIST_STRING
        || stringValue(archiver) != QLatin1String("NSKeyedArchiver")) {
        failWithReason(QStringLiteral("no \"$archiver\""));
        return;
    }
    plist_t version = plist_dict_get_item(m_archive, "$version");
    if (!version || plist_get_node_type(version) != PLIST_UINT) {
        failWithReason(QStringLiteral("no \"$version\""));
        return;
    }
    m_objects = plist_dict_get_item(m_archive, "$objects");
    if (!m_objects || plist_get_node_type(m_objects) != PLIST_ARRAY || plist_array_get_size(m_objects) == 0) {
        failWithReason(QStringLiteral("no \"$objects\""));
        return;
    }
    m_objectNodes = arrayItems(m_objects);
    m_objectCount = m_objectNodes.size();
    plist_t top = plist_dict_get_item(m_archive, "$top");
    if (!top || plist_get_node_type(top) != PLIST_DICT) {
        failWithReason(QStringLiteral("no \"$top\""));
        return;
    }
}

KeyedUnarchiver::~KeyedUnarchiver()
{
    if (m_archive)
        plist_free(m_archive);
}

void KeyedUnarchiver::registerClass(const QString& className, Factory factory)
{
    m_factories.insert(className, std::move(factory));
}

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
    plist_t root = plist_dict_get_item(plist_dict_get_item(m_archive, "$top"), "root");
    if (!root) {
        failWithReason(QStringLiteral("no root object"));
        return {};
    }
    return decodeReference(root);
}

QVariant KeyedUnarchiver::decodeReference(plist_t uidNode)
{
    if (m_failed)
        return {};
    if (!isUid(uidNode)) {
        failWithReason(QStringLiteral("a value where a reference belongs"));
        return {};
    }
    uint64_t index = 0;
    plist_get_uid_val(uidNode, &index);
    return decodeObjectAt(index);
}

QString KeyedUnarchiver::classNameOf(plist_t classNode)
{
    if (!isUid(classNode)) {
        failWithReason(QStringLiteral("an object without a class"));
        return {};
    }
    uint64_t index = 0;
    plist_get_uid_val(classNode, &index);
    plist_t info = index < m_objectCount ? m_objectNodes[index] : nullptr;
    plist_t name = info && plist_get_node_type(info) == PLIST_DICT ? plist_dict_get_item(info, "$classname") : nullptr;
    if (!name || plist_get_node_type(name) != PLIST_STRING) {
        failWithReason(QStringLiteral("a class reference without a class name"));
        return {};
    }
    return stringValue(name);
}

QVariant KeyedUnarchiver::decodeObjectAt(quint64 index)
{
    if (m_failed)
        return {};
    if (index >= m_objectCount) {
        failWithReason(QStringLiteral("a reference past the end of \"$objects\""));
        return {};
    }
    plist_t node = m_objectNodes[index];
    if (index == 0 && plist_get_node_type(node) == PLIST_STRING && stringValue(node) == QLatin1String("$null"))
        return {};
    auto done = m_decoded.constFind(index);
    if (done != m_decoded.constEnd())
        return *done;
    if (m_inProgress.contains(index)) {
        failWithReason(QStringLiteral("a reference cycle"));
        return {};
    }
    if (m_inProgress.size() >= m_limits.maxDepth) {
        failWithReason(QStringLiteral("objects nested too deeply"));
        return {};
    }

    QVariant result;
    switch (plist_get_node_type(node)) {
    case PLIST_STRING:
        result = stringValue(node);
        break;
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        result = bool(b);
        break;
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        result = qint64(v);
        break;
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        result = v;
        break;
    }
    case PLIST_DATA:
        result = dataValue(node);
        break;
    case PLIST_DICT: {
        QString className = classNameOf(plist_dict_get_item(node, "$class"));
        if (m_failed)
            return {};
        m_inProgress.insert(index);
        result = decodeClassInstance(node, className);
        m_inProgress.remove(index);
        break;
    }
    default:
        failWithReason(QStringLiteral("an object of an unknown kind"));
        return {};
    }
    if (m_failed)
        return {};
    m_decoded.insert(index, result);
    return result;
}

QVariant KeyedUnarchiver::decodeClassInstance(plist_t dict, const QString& className)
{
    auto referenceList = [this](plist_t array) -> std::optional<QVariantList> {
        if (!array || plist_get_node_type(array) != PLIST_ARRAY) {
            failWithReason(QStringLiteral("a collection without its items"));
            return std::nullopt;
        }
        QVariantList items;
        const std::vector<plist_t> references = arrayItems(array);
        items.reserve(qsizetype(references.size()));
        for (plist_t reference : references) {
            items.append(decodeReference(reference));
            if (m_failed)
                return std::nullopt;
        }
        return items;
    };

    if (className == QLatin1String("NSArray") || className == QLatin1String("NSMutableArray")) {
        auto items = referenceList(plist_dict_get_item(dict, "NS.objects"));
        return items ? QVariant(*items) : QVariant();
    }
    if (className == QLatin1String("NSDictionary") || className == QLatin1String("NSMutableDictionary")) {
        auto keys = referenceList(plist_dict_get_item(dict, "NS.keys"));
        auto values = keys ? referenceList(plist_dict_get_item(dict, "NS.objects")) : std::nullopt;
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
            map.insert(keys->at(i).toString(), values->at(i));
        }
        return map;
    }
    if (className == QLatin1String("NSDate")) {
        plist_t time = plist_dict_get_item(dict, "NS.time");
        double seconds = NAN;
        if (time && plist_get_node_type(time) == PLIST_REAL)
            plist_get_real_val(time, &seconds);
        else if (time && plist_get_node_type(time) == PLIST_UINT) {
            uint64_t v = 0;
            plist_get_uint_val(time, &v);
            seconds = double(qint64(v));
        }
        // About ±3,000 years around 2001: enough for any date, and far from where milliseconds overflow.
        if (!std::isfinite(seconds) || std::fabs(seconds) > 1e11) {
            failWithReason(QStringLiteral("a date out of range"));
            return {};
        }
        return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)) + kReferenceEpochMSecs, QTimeZone::utc())
            .toLocalTime();
    }
    if (className == QLatin1String("NSString") || className == QLatin1String("NSMutableString")) {
        plist_t text = plist_dict_get_item(dict, "NS.string");
        if (!text || plist_get_node_type(text) != PLIST_STRING) {
            failWithReason(QStringLiteral("a string object without its text"));
            return {};
        }
        return stringValue(text);
    }
    if (className == QLatin1String("NSData") || className == QLatin1String("NSMutableData")) {
        plist_t data = plist_dict_get_item(dict, "NS.data");
        if (!data || plist_get_node_type(data) != PLIST_DATA) {
            failWithReason(QStringLiteral("a data object without its bytes"));
            return {};
        }
        return dataValue(data);
    }

    auto factory = m_factories.constFind(className);
    if (factory == m_factories.constEnd()) {
        failWithReason(QStringLiteral("an object of the unregistered class \"%1\"").arg(className));
        return {};
    }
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

plist_t KeyedUnarchiver::valueInCurrent(const QString& key) const
{
    if (m_failed || m_currentObject.empty())
        return nullptr;
    return plist_dict_get_item(m_currentObject.back(), key.toUtf8().constData());
}

bool KeyedUnarchiver::containsValueForKey(const QString& key) const
{
    return valueInCurrent(key) != nullptr;
}

QVariant KeyedUnarchiver::decodeObject(const QString& key)
{
    plist_t value = valueInCurrent(key);
    if (!value)
        return {};
    return decodeReference(value);
}

QString KeyedUnarchiver::decodeString(const QString& key)
{
    QVariant value = decodeObject(key);
    if (!value.isValid())
        return {};
    if (value.typeId() != QMetaType::QString) {
        failWithReason(QStringLiteral("\"%1\" is not a string").arg(key));
        return {};
    }
    return value.toString();
}

QDateTime KeyedUnarchiver::decodeDate(const QString& key)
{
    QVariant value = decodeObject(key);
    if (!value.isValid())
        return {};
    if (value.typeId() != QMetaType::QDateTime) {
        failWithReason(QStringLiteral("\"%1\" is not a date").arg(key));
        return {};
    }
    return value.toDateTime();
}

qint64 KeyedUnarchiver::decodeInteger(const QString& key)
{
    plist_t value = valueInCurrent(key);
    if (!value)
        return 0;
    switch (plist_get_node_type(value)) {
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(value, &v);
        return qint64(v);
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(value, &b);
        return b ? 1 : 0;
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(value, &v);
        if (std::isfinite(v) && std::fabs(v) < 9.2e18)
            return qint64(v);
        break;
    }
    default:
        break;
    }
    failWithReason(QStringLiteral("\"%1\" is not a number").arg(key));
    return 0;
}

bool KeyedUnarchiver::decodeBool(const QString& key)
{
    return decodeInteger(key) != 0;
}

double KeyedUnarchiver::decodeDouble(const QString& key)
{
    plist_t value = valueInCurrent(key);
    if (!value)
        return 0.0;
    if (plist_get_node_type(value) == PLIST_REAL) {
        double v = 0;
        plist_get_real_val(value, &v);
        return v;
    }
    return double(decodeInteger(key));
}

}
