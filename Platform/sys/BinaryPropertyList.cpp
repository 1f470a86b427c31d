/*
 * Reads and writes binary property lists ("bplist00"). BinaryPropertyListReader::open first runs
 * BinaryPlistScan, which checks the trailer and offset table and walks each object reachable from
 * the top. The scan counts nodes against a limit and rejects cycles and nesting deeper than 32.
 * Only after that does the reader keep a pointer into the caller's bytes, which must then stay
 * alive while the reader is used. Each typed accessor decodes one object through header(), which
 * recomputes and bounds-checks its offset, length and body. For writing, callers build a Node
 * tree; Layout flattens it with parents before children, shares equal scalars, then emits the
 * objects, the offset table and the trailer.
 */
#include "sys/BinaryPropertyList.h"

#include <QHash>
#include <QtEndian>
#include <cstring>

namespace sys {

namespace {

// Depth is 1 at the top object, so an object reached at depth 33 fails the scan.
const int kMaxPlistNesting = 32;

// Widths 1, 2, 4 and 8 use qFromBigEndian. Other widths are assembled byte by byte, most
// significant first; for example 01 02 03 at width 3 gives 0x010203.
inline uint64_t readBigEndian(const uint8_t* p, unsigned width)
{
    switch (width) {
    case 1:
        return p[0];
    case 2:
        return qFromBigEndian<quint16>(p);
    case 4:
        return qFromBigEndian<quint32>(p);
    case 8:
        return qFromBigEndian<quint64>(p);
    default: {
        uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i)
            value = (value << 8) | p[i];
        return value;
    }
    }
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

    // Set by run() and read by open() once the scan has passed.
    uint64_t top { 0 };

    bool run()
    {
        // The shortest acceptable input is the 8-byte magic plus the 32-byte trailer.
        if (m_size < 8 + 32 || std::memcmp(m_data, "bplist00", 8) != 0)
            return false;
        // Trailer layout: bytes 6 and 7 hold the offset and reference widths; 8–15 the object
        // count; 16–23 the top object; 24–31 the offset table's position.
        const uint8_t* trailer = m_data + m_size - 32;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        m_count = readBigEndian(trailer + 8, 8);
        top = readBigEndian(trailer + 16, 8);
        m_tableOffset = readBigEndian(trailer + 24, 8);
        m_objectsEnd = m_size - 32;
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return false;
        // Each object takes at least one byte, so a count above the input size cannot hold. This
        // also bounds the two per-object vectors allocated below.
        if (m_count == 0 || m_count > m_size || top >= m_count)
            return false;
        // The table must lie after the magic and fit before the trailer. The division keeps count
        // × width from overflowing; for example, 20 bytes of room at width 2 allow at most 10
        // objects.
        if (m_tableOffset < 8 || m_tableOffset > m_objectsEnd
            || m_count > (m_objectsEnd - m_tableOffset) / m_offsetSize)
            return false;
        m_state.assign(m_count, 0);
        m_nodes.assign(m_count, 0);
        uint64_t nodes = 0;
        return expand(top, 1, nodes) && nodes <= m_nodeLimit;
    }

private:
    // Length of a variable-size object: the low nibble, or an integer object that follows the marker.
    bool readLength(uint64_t& pos, uint8_t info, uint64_t& length) const
    {
        // A nibble below 15 is the length itself. 15 means an integer object of 1, 2, 4 or 8 bytes
        // follows and gives the length: 0x5F 0x10 0x14 is a 20-character ASCII string.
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

    // Tests whether length units of unit bytes fit between pos and the trailer. Dividing the room
    // instead of multiplying avoids overflow; with 10 bytes left and unit 2, lengths up to 5 pass.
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
        // State 1 means the object is on the current path, so reaching it again is a cycle. The
        // depth bound limits how deep the parser recurses.
        if (depth > kMaxPlistNesting || m_state[index] == 1)
            return false;
        // A finished object adds its stored count again, because the parser builds a fresh copy
        // per reference. An array whose two entries both reference the same 101-node array counts
        // 1 + 101 + 101 = 203.
        if (m_state[index] == 2) {
            total += m_nodes[index];
            return total <= m_nodeLimit;
        }
        uint64_t offset = readBigEndian(m_data + m_tableOffset + index * m_offsetSize, m_offsetSize);
        // The marker byte must lie after the magic and before the offset table.
        if (offset < 8 || offset >= m_tableOffset)
            return false;
        uint64_t pos = offset + 1;
        const uint8_t marker = m_data[offset];
        const uint8_t type = marker >> 4;
        const uint8_t info = marker & 0x0F;
        uint64_t length = 0;
        uint64_t children = 0; // references that follow at pos
        switch (type) {
        // Type 0 takes only null (0x0), false (0x8), true (0x9) and fill (0xF).
        case 0x0:
            if (info != 0x0 && info != 0x8 && info != 0x9 && info != 0xF)
                return false;
            break;
        // Integers take 2^info bytes, so info up to 4 allows 1 to 16 bytes.
        case 0x1:
            if (info > 4 || !fits(pos, 1ull << info, 1))
                return false;
            break;
        // Reals are 4-byte floats (info 2) or 8-byte doubles (info 3).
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
        // UTF-16 strings: length counts 2-byte units.
        case 0x6:
            if (!readLength(pos, info, length) || !fits(pos, length, 2))
                return false;
            break;
        // UIDs take info + 1 bytes, from 1 to 16.
        case 0x8:
            if (!fits(pos, uint64_t(info) + 1, 1))
                return false;
            break;
        // Arrays (0xA) and sets (0xC) both hold length references and are walked the same way.
        case 0xA:
        case 0xC:
            if (!readLength(pos, info, length) || !fits(pos, length, m_refSize))
                return false;
            children = length;
            break;
        case 0xD:
            // Dictionaries hold length key references and then length value references. Checking
            // length against the object area first keeps length * 2 from overflowing.
            if (!readLength(pos, info, length) || length > m_objectsEnd || !fits(pos, length * 2, m_refSize))
                return false;
            children = length * 2;
            break;
        // Any other type fails the scan, so the reader's accessors never see it.
        default:
            return false;
        }

        // Marking the object before its children lets a reference back to it show up as a cycle.
        m_state[index] = 1;
        uint64_t nodes = 1;
        // The children's counts add into this object's own count, which is then cached for later
        // references.
        for (uint64_t i = 0; i < children; ++i) {
            uint64_t child = readBigEndian(m_data + pos + i * m_refSize, m_refSize);
            if (child >= m_count || !expand(child, depth + 1, nodes))
                return false;
        }
        m_state[index] = 2;
        m_nodes[index] = nodes;
        total += nodes;
        // The limit is checked after each object, so the walk stops as soon as the total passes
        // it.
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

// Checks eight bytes at a time: any set high bit in the word means a byte above 0x7F. memcpy
// avoids an unaligned load.
bool isAscii(const uint8_t* bytes, uint64_t length)
{
    uint64_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, 8);
        if (word & 0x8080808080808080ull)
            return false;
    }
    for (; i < length; ++i) {
        if (bytes[i] & 0x80)
            return false;
    }
    return true;
}

// The smallest of 1, 2, 4 and 8 bytes that holds the value.
unsigned widthFor(uint64_t value)
{
    // For example, 300 takes 2 bytes and 70000 takes 4.
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    if (value <= 0xFFFFFFFFull)
        return 4;
    return 8;
}

// Writes the most significant byte first: 0x1234 at width 2 gives 12 34.
void appendBigEndian(QByteArray& out, uint64_t value, unsigned width)
{
    for (unsigned i = width; i > 0; --i)
        out.append(char((value >> (8 * (i - 1))) & 0xFF));
}

// An unsigned integer object: marker 0x1n, 2^n bytes.
void appendUnsigned(QByteArray& out, uint64_t value)
{
    const unsigned width = widthFor(value);
    // The marker's nibble is log2 of the width, so 300 is written as 0x11 0x01 0x2C.
    const uint8_t power = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
    out.append(char(0x10 | power));
    appendBigEndian(out, value, width);
}

void appendHeader(QByteArray& out, uint8_t type, uint64_t count)
{
    // Counts up to 14 fit in the nibble. From 15 on, the nibble is 0xF and an integer object
    // follows, the form readLength and header() expect; 20 gives 0x?F 0x10 0x14.
    if (count < 15) {
        out.append(char((type << 4) | count));
        return;
    }
    out.append(char((type << 4) | 0x0F));
    appendUnsigned(out, count);
}

// Writes the raw IEEE-754 bits big-endian; the caller passes 0x23 for an 8-byte real or 0x33 for a
// date.
void appendDouble(QByteArray& out, uint8_t marker, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    out.append(char(marker));
    appendBigEndian(out, bits, 8);
}

// If every UTF-16 unit is below 0x80, writes type 5 with one byte per character. Otherwise writes
// type 6 with big-endian UTF-16 units; the count is in units, so a surrogate pair counts as 2.
QByteArray encodeString(const QString& text)
{
    QByteArray out;
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    bool ascii = true;
    for (qsizetype i = 0; i < n && ascii; ++i)
        ascii = units[i] < 0x80;
    if (ascii) {
        out.reserve(n + 10);
        appendHeader(out, 0x5, uint64_t(n));
        const qsizetype start = out.size();
        out.resize(start + n);
        char* p = out.data() + start;
        for (qsizetype i = 0; i < n; ++i)
            p[i] = char(units[i]);
    } else {
        out.reserve(2 * n + 10);
        appendHeader(out, 0x6, uint64_t(n));
        const qsizetype start = out.size();
        out.resize(start + 2 * n);
        qToBigEndian<quint16>(units, n, out.data() + start);
    }
    return out;
}

using Node = BinaryPropertyListWriter::Node;

// Lays the tree out as a list of objects, parents before their children; equal scalars share one object.
class Layout final {
public:
    // A non-null scalar is a finished object; scalars always contain at least their marker byte,
    // so only containers have a null scalar and are written from type, count and references.
    struct Object {
        QByteArray scalar; // the whole object, when it is not a container
        uint8_t type { 0 }; // 0xA or 0xD for containers
        uint64_t count { 0 };
        std::vector<uint64_t> references;
    };

    // Returns the index of the object that stands for the node.
    uint64_t add(const Node& node)
    {
        switch (node.kind) {
        case Node::Kind::String:
            return shared(encodeString(node.string));
        case Node::Kind::Integer: {
            QByteArray out;
            if (node.integer >= 0) {
                appendUnsigned(out, uint64_t(node.integer));
            } else {
                out.append(char(0x13)); // negative numbers always take 8 bytes
                // The two's-complement bits of the value are written in full.
                appendBigEndian(out, uint64_t(node.integer), 8);
            }
            return shared(out);
        }
        case Node::Kind::Real: {
            QByteArray out;
            appendDouble(out, 0x23, node.real);
            return shared(out);
        }
        case Node::Kind::Date: {
            QByteArray out;
            appendDouble(out, 0x33, node.real);
            return shared(out);
        }
        case Node::Kind::Bool:
            // 0x09 is true and 0x08 is false.
            return shared(QByteArray(1, node.integer ? char(0x09) : char(0x08)));
        case Node::Kind::Data: {
            QByteArray out;
            appendHeader(out, 0x4, uint64_t(node.data.size()));
            out.append(node.data);
            return shared(out);
        }
        case Node::Kind::Uid: {
            QByteArray out;
            const unsigned width = widthFor(uint64_t(node.integer));
            // The marker 0x80 | (width - 1) covers widths 1 to 8.
            out.append(char(0x80 | (width - 1)));
            appendBigEndian(out, uint64_t(node.integer), width);
            return shared(out);
        }
        case Node::Kind::Array: {
            // The container's index is taken before its children are added, so a parent precedes
            // its children and the root gets index 0.
            const uint64_t index = reserve(0xA, node.items.size());
            std::vector<uint64_t> references;
            references.reserve(node.items.size());
            for (const Node& item : node.items)
                references.push_back(add(item));
            m_objects[index].references = std::move(references);
            return index;
        }
        case Node::Kind::Dictionary: {
            const uint64_t index = reserve(0xD, node.keys.size());
            // The format puts all key references first and then all value references; keys always
            // go through the shared strings.
            std::vector<uint64_t> references(2 * node.keys.size());
            for (size_t i = 0; i < node.keys.size(); ++i) {
                references[i] = shared(encodeString(node.keys[i]));
                references[node.keys.size() + i] = add(node.items[i]);
            }
            m_objects[index].references = std::move(references);
            return index;
        }
        }
        // Only reached for a kind outside the switch, and then gives index 0.
        return 0;
    }

    QByteArray write() const
    {
        // Sized for the object count, which covers every index below it.
        const unsigned refSize = widthFor(m_objects.size());
        QByteArray out("bplist00");
        std::vector<uint64_t> offsets;
        offsets.reserve(m_objects.size());
        for (const Object& object : m_objects) {
            offsets.push_back(uint64_t(out.size()));
            if (!object.scalar.isNull()) {
                out.append(object.scalar);
                continue;
            }
            appendHeader(out, object.type, object.count);
            for (uint64_t reference : object.references)
                appendBigEndian(out, reference, refSize);
        }
        const uint64_t table = uint64_t(out.size());
        // Offsets only grow, so the last one is the largest. With no objects the width is that of
        // 0, which is 1.
        const unsigned offsetSize = widthFor(offsets.empty() ? 0 : offsets.back());
        for (uint64_t offset : offsets)
            appendBigEndian(out, offset, offsetSize);
        // Six unused bytes, then the two widths, the count, the top object and the table position:
        // the same layout the scan reads.
        out.append(QByteArray(6, '\0'));
        out.append(char(offsetSize));
        out.append(char(refSize));
        appendBigEndian(out, m_objects.size(), 8);
        appendBigEndian(out, 0, 8); // the root is laid out first
        appendBigEndian(out, table, 8);
        return out;
    }

private:
    // Objects are deduplicated by their exact encoded bytes, so the string "1" and the integer 1
    // stay separate, as do false and 0.
    uint64_t shared(const QByteArray& bytes)
    {
        auto found = m_shared.constFind(bytes);
        if (found != m_shared.constEnd())
            return *found;
        m_objects.push_back(Object { bytes, 0, 0, {} });
        m_shared.insert(bytes, m_objects.size() - 1);
        return m_objects.size() - 1;
    }

    // A placeholder whose references add() fills in once the children have indices.
    uint64_t reserve(uint8_t type, uint64_t count)
    {
        m_objects.push_back(Object { QByteArray(), type, count, {} });
        return m_objects.size() - 1;
    }

    std::vector<Object> m_objects;
    QHash<QByteArray, uint64_t> m_shared;
};

}

// Cleared first so that a failed open leaves the reader unusable even after an earlier successful
// open. The limit is clamped because the scan takes a qint64.
bool BinaryPropertyListReader::open(QByteArrayView bytes, uint64_t nodeLimit)
{
    m_open = false;
    BinaryPlistScan scan(bytes, qint64(std::min<uint64_t>(nodeLimit, uint64_t(INT64_MAX))));
    if (!scan.run())
        return false;
    m_data = reinterpret_cast<const uint8_t*>(bytes.data());
    m_size = uint64_t(bytes.size());
    // The trailer is read again here; the scan has already checked these values.
    const uint8_t* trailer = m_data + m_size - 32;
    m_offsetSize = trailer[6];
    m_refSize = trailer[7];
    m_count = readBigEndian(trailer + 8, 8);
    m_top = scan.top;
    m_tableOffset = readBigEndian(trailer + 24, 8);
    m_open = true;
    return true;
}

// Decodes the marker and any extended length, then checks that the body fits before the trailer.
// It does not check whether the type and info are valid; each accessor does that.
bool BinaryPropertyListReader::header(uint64_t object, Header& h) const
{
    if (!m_open || object >= m_count)
        return false;
    const uint64_t end = m_size - 32;
    const uint64_t offset = readBigEndian(m_data + m_tableOffset + object * m_offsetSize, m_offsetSize);
    if (offset < 8 || offset >= m_tableOffset)
        return false;
    uint64_t pos = offset + 1;
    h.type = m_data[offset] >> 4;
    h.info = m_data[offset] & 0x0F;
    h.length = h.info;
    switch (h.type) {
    case 0x4:
    case 0x5:
    case 0x6:
    case 0xA:
    case 0xC:
    case 0xD:
        // The same extended-length form that readLength handles in the scan.
        if (h.info == 0x0F) {
            if (pos >= end)
                return false;
            const uint8_t marker = m_data[pos++];
            if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3)
                return false;
            const unsigned width = 1u << (marker & 0x0F);
            if (width > end - pos)
                return false;
            h.length = readBigEndian(m_data + pos, width);
            pos += width;
        }
        break;
    default:
        break;
    }
    uint64_t unit = 1;
    uint64_t size = 0;
    switch (h.type) {
    case 0x1:
    case 0x2:
        // Masking keeps the shift below 64. The integer accessor then accepts only info up to 4.
        size = 1ull << (h.info & 0x07);
        break;
    case 0x3:
        size = 8;
        break;
    case 0x4:
    case 0x5:
        size = h.length;
        break;
    case 0x6:
        size = h.length;
        unit = 2;
        break;
    case 0x8:
        size = uint64_t(h.info) + 1;
        break;
    case 0xA:
    case 0xC:
        size = h.length;
        unit = m_refSize;
        break;
    case 0xD:
        // Checking the length before doubling it keeps 2 * length from overflowing.
        if (h.length > end)
            return false;
        size = 2 * h.length;
        unit = m_refSize;
        break;
    default:
        break;
    }
    // The division form keeps size * unit from overflowing.
    if (pos > end || size > (end - pos) / unit)
        return false;
    h.body = m_data + pos;
    return true;
}

BinaryPropertyListReader::Kind BinaryPropertyListReader::kind(uint64_t object) const
{
    Header h;
    if (!header(object, h))
        return Kind::Invalid;
    switch (h.type) {
    case 0x0:
        // Type 0 markers other than the two booleans, fill included, read as Null.
        return h.info == 0x8 || h.info == 0x9 ? Kind::Bool : Kind::Null;
    case 0x1:
        return h.info <= 4 ? Kind::Integer : Kind::Invalid;
    case 0x2:
        return h.info == 2 || h.info == 3 ? Kind::Real : Kind::Invalid;
    case 0x3:
        return h.info == 3 ? Kind::Date : Kind::Invalid;
    case 0x4:
        return Kind::Data;
    case 0x5:
    case 0x6:
        return Kind::String;
    case 0x8:
        return Kind::Uid;
    case 0xA:
    case 0xC:
        return Kind::Array;
    case 0xD:
        return Kind::Dictionary;
    default:
        return Kind::Invalid;
    }
}

bool BinaryPropertyListReader::boolValue(uint64_t object, bool& value) const
{
    Header h;
    if (!header(object, h) || h.type != 0x0 || (h.info != 0x8 && h.info != 0x9))
        return false;
    value = h.info == 0x9;
    return true;
}

bool BinaryPropertyListReader::integer(uint64_t object, qint64& value) const
{
    Header h;
    if (!header(object, h) || h.type != 0x1 || h.info > 4)
        return false;
    // Width is 1, 2, 4, 8 or 16 bytes.
    const unsigned width = 1u << h.info;
    // Of a 16-byte integer the low 8 bytes, as the platform's reader keeps them.
    value = qint64(width == 16 ? readBigEndian(h.body + 8, 8) : readBigEndian(h.body, width));
    return true;
}

bool BinaryPropertyListReader::real(uint64_t object, double& value) const
{
    Header h;
    if (!header(object, h) || h.type != 0x2)
        return false;
    if (h.info == 2) {
        // A 4-byte float is widened to double.
        const uint32_t bits = uint32_t(readBigEndian(h.body, 4));
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        value = f;
        return true;
    }
    if (h.info != 3)
        return false;
    const uint64_t bits = readBigEndian(h.body, 8);
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool BinaryPropertyListReader::date(uint64_t object, double& value) const
{
    Header h;
    if (!header(object, h) || h.type != 0x3 || h.info != 3)
        return false;
    const uint64_t bits = readBigEndian(h.body, 8);
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool BinaryPropertyListReader::data(uint64_t object, QByteArray& value) const
{
    Header h;
    if (!header(object, h) || h.type != 0x4)
        return false;
    // header() has already checked that length bytes lie inside the input.
    value = QByteArray(reinterpret_cast<const char*>(h.body), qsizetype(h.length));
    return true;
}

bool BinaryPropertyListReader::string(uint64_t object, QString& value) const
{
    Header h;
    if (!header(object, h))
        return false;
    if ((h.type == 0x5 || h.type == 0x6) && h.length == 0) {
        value = QString::fromLatin1(""); // "", never absent
        return true;
    }
    if (h.type == 0x5) {
        // ASCII as the format says: widened directly. A byte above 0x7F is not ASCII; read it as UTF-8, as
        // the library that wrote older archives did.
        const char* bytes = reinterpret_cast<const char*>(h.body);
        const qsizetype length = qsizetype(h.length);
        value = isAscii(h.body, h.length) ? QString::fromLatin1(bytes, length) : QString::fromUtf8(bytes, length);
        return true;
    }
    if (h.type != 0x6)
        return false;
    // The length is in UTF-16 units; the uninitialized buffer is filled in place from big-endian
    // units.
    value = QString(qsizetype(h.length), Qt::Uninitialized);
    qFromBigEndian<quint16>(h.body, qsizetype(h.length), value.data());
    return true;
}

bool BinaryPropertyListReader::uid(uint64_t object, uint64_t& value) const
{
    Header h;
    if (!header(object, h) || h.type != 0x8)
        return false;
    // Reads info + 1 bytes, capped at 8, so a longer UID gives only its first 8 bytes.
    value = readBigEndian(h.body, unsigned(h.info) + 1 > 8 ? 8 : unsigned(h.info) + 1);
    return true;
}

bool BinaryPropertyListReader::array(uint64_t object, References& items) const
{
    Header h;
    if (!header(object, h) || (h.type != 0xA && h.type != 0xC))
        return false;
    items = References { h.body, h.length, m_refSize };
    return true;
}

bool BinaryPropertyListReader::dictionary(uint64_t object, References& keys, References& values) const
{
    Header h;
    if (!header(object, h) || h.type != 0xD)
        return false;
    keys = References { h.body, h.length, m_refSize };
    // Values start right after the length key references.
    values = References { h.body + h.length * m_refSize, h.length, m_refSize };
    return true;
}

bool BinaryPropertyListReader::stringEquals(uint64_t object, QStringView text) const
{
    // Keys are short ASCII strings with a one-byte header: compared without the general header walk.
    if (m_open && object < m_count) {
        const uint64_t offset = readBigEndian(m_data + m_tableOffset + object * m_offsetSize, m_offsetSize);
        const uint8_t marker = offset >= 8 && offset < m_tableOffset ? m_data[offset] : 0;
        if ((marker & 0xF0) == 0x50 && (marker & 0x0F) != 0x0F) {
            const uint64_t length = marker & 0x0F;
            if (length != uint64_t(text.size()) || length > m_size - 32 - offset - 1)
                return false;
            const uint8_t* body = m_data + offset + 1;
            for (uint64_t i = 0; i < length; ++i) {
                // Each UTF-16 unit of the key is compared with one stored byte.
                if (text[qsizetype(i)].unicode() != body[i])
                    return false;
            }
            return true;
        }
    }
    Header h;
    // For type 5 the length is in bytes and for type 6 in units; both equal the character count
    // being compared.
    if (!header(object, h) || h.length != uint64_t(text.size()))
        return false;
    const char16_t* units = text.utf16();
    if (h.type == 0x5) {
        for (uint64_t i = 0; i < h.length; ++i) {
            if (units[i] != h.body[i])
                return false;
        }
        return true;
    }
    if (h.type != 0x6)
        return false;
    for (uint64_t i = 0; i < h.length; ++i) {
        if (units[i] != char16_t((h.body[2 * i] << 8) | h.body[2 * i + 1]))
            return false;
    }
    return true;
}

// A linear scan in which the first matching key wins, so with duplicate keys the later ones are
// never returned.
bool BinaryPropertyListReader::valueForKey(const References& keys, const References& values, QStringView key, uint64_t& value) const
{
    for (uint64_t i = 0; i < keys.count; ++i) {
        if (stringEquals(keys.at(i), key)) {
            value = values.at(i);
            return true;
        }
    }
    return false;
}

using WriterNode = BinaryPropertyListWriter::Node;

// Designated initializers leave every field not named at its default.
WriterNode WriterNode::fromString(QString text) { return Node { .kind = Kind::String, .string = std::move(text) }; }
WriterNode WriterNode::fromInteger(qint64 value) { return Node { .kind = Kind::Integer, .integer = value }; }
WriterNode WriterNode::fromReal(double value) { return Node { .kind = Kind::Real, .real = value }; }
// A boolean is stored in integer as 1 or 0, which Layout turns into 0x09 or 0x08.
WriterNode WriterNode::fromBool(bool value) { return Node { .kind = Kind::Bool, .integer = value ? 1 : 0 }; }
WriterNode WriterNode::fromDate(double seconds) { return Node { .kind = Kind::Date, .real = seconds }; }
WriterNode WriterNode::fromData(QByteArray bytes) { return Node { .kind = Kind::Data, .data = std::move(bytes) }; }
// The UID is stored as the same 64 bits in the signed field; Layout converts it back to unsigned
// when it writes.
WriterNode WriterNode::fromUid(quint64 value) { return Node { .kind = Kind::Uid, .integer = qint64(value) }; }
WriterNode WriterNode::makeArray() { return Node { .kind = Kind::Array }; }
WriterNode WriterNode::makeDictionary() { return Node { .kind = Kind::Dictionary }; }

// An existing key gets its value replaced in place, keeping its position. A new key is appended,
// so keys stay in the order they were first set.
void WriterNode::set(const QString& key, Node value)
{
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) {
            items[i] = std::move(value);
            return;
        }
    }
    keys.push_back(key);
    items.push_back(std::move(value));
}

// The root is added first and so gets index 0, which the trailer names as the top object.
QByteArray BinaryPropertyListWriter::write(const Node& root)
{
    Layout layout;
    layout.add(root);
    return layout.write();
}

}
