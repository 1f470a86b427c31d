/*
 * Converts between QVariant trees and property lists in two encodings. serialize walks the value
 * once, building either a binary writer node tree or XML text. It returns an empty array when any
 * value has an unsupported type or the nesting exceeds the depth limit. parse uses the binary
 * reader when the bytes start with the binary signature, and a hand-written XML reader otherwise;
 * either way it builds a QVariant tree. Both directions share one date conversion, counted from
 * the reference epoch and limited to years 1 to 9999. The first bad element rejects the whole
 * document rather than being dropped.
 */
#include "sys/PropertyList.h"

#include "sys/BinaryPropertyList.h"
#include "sys/KeyedUnarchiver.h"

#include <QDateTime>
#include <QTimeZone>
#include <cmath>
#include <cstring>
#include <limits>

namespace sys {

namespace {

// The platform's dates count from 2001-01-01 00:00:00 UTC.
const qint64 kReferenceEpochSeconds = 978307200;
// One nesting bound for writing and for both readers. Each level is one recursive call, so this
// also caps the recursion depth for any input.
const int kDepthLimit = 512;

using Node = BinaryPropertyListWriter::Node;

// Years 1 to 9999, which both forms can write; anything further is damage, not a date.
bool isWritableDate(const QDateTime& date)
{
    const int year = date.toUTC().date().year();
    return date.isValid() && year >= 1 && year <= 9999;
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    // Far enough for year 9999, and far from where milliseconds overflow.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 3e11)
        return {};
    // Rounded to the nearest millisecond: 0.0005 seconds becomes 1 ms, and 0 seconds gives
    // 978307200000 ms since the Unix epoch.
    qint64 ms = qint64(std::llround(seconds * 1000.0)) + kReferenceEpochSeconds * 1000;
    QDateTime date = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    // Valid dates come back in local time. A year outside 1 to 9999 gives an invalid QDateTime,
    // which fromBinary turns into a failed element.
    return isWritableDate(date) ? date.toLocalTime() : QDateTime();
}

// --- writing ----------------------------------------------------------------------------------------

std::optional<Node> toBinaryNode(const QVariant& value, int depth)
{
    if (depth > kDepthLimit)
        return std::nullopt;
    // Dispatch is on the exact stored type. Any type not listed here, such as QUrl or a custom
    // registered type, makes the whole serialization fail instead of being converted.
    switch (value.typeId()) {
    case QMetaType::QString:
        return Node::fromString(value.toString());
    case QMetaType::Bool:
        return Node::fromBool(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return Node::fromInteger(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return Node::fromReal(value.toDouble());
    case QMetaType::QDateTime:
        // Converts Unix-epoch milliseconds to seconds since the reference point: a date 1.5 s
        // after that point is written as 1.5.
        return Node::fromDate(double(value.toDateTime().toMSecsSinceEpoch() - kReferenceEpochSeconds * 1000) / 1000.0);
    case QMetaType::QByteArray:
        return Node::fromData(value.toByteArray());
    case QMetaType::QVariantList:
    // A QStringList takes the same path because toList turns each string into a QVariant.
    case QMetaType::QStringList: {
        Node array = Node::makeArray();
        for (const QVariant& item : value.toList()) {
            auto child = toBinaryNode(item, depth + 1);
            if (!child)
                return std::nullopt;
            array.items.push_back(std::move(*child));
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        Node dict = Node::makeDictionary();
        const QVariantMap map = value.toMap();
        // QVariantMap iterates in key order, so keys are written sorted in both formats.
        for (auto it = map.begin(); it != map.end(); ++it) {
            auto child = toBinaryNode(it.value(), depth + 1);
            if (!child)
                return std::nullopt;
            dict.keys.push_back(it.key());
            dict.items.push_back(std::move(*child));
        }
        return dict;
    }
    default:
        return std::nullopt;
    }
}

void appendEscaped(QByteArray& out, const QString& text)
{
    // By length: a NUL stays in the text as a raw byte.
    const QByteArray utf8 = text.toUtf8();
    // Only the three characters that could end text or start markup are escaped. Quotes need no
    // escape outside attributes, and non-ASCII text passes through as UTF-8 bytes.
    for (char c : utf8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
}

bool appendXML(QByteArray& out, const QVariant& value, int depth)
{
    if (depth > kDepthLimit)
        return false;
    // Each nesting level adds one tab. The top value is at depth 0, directly inside the plist
    // element, with no indent.
    const QByteArray indent(depth, '\t');
    switch (value.typeId()) {
    case QMetaType::QString:
        out += indent + "<string>";
        appendEscaped(out, value.toString());
        out += "</string>\n";
        return true;
    case QMetaType::Bool:
        out += indent + (value.toBool() ? "<true/>\n" : "<false/>\n");
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        out += indent + "<integer>" + QByteArray::number(value.toLongLong()) + "</integer>\n";
        return true;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Unsigned types print through toULongLong, so values above the signed range keep their
        // digits. The XML reader reads them back through its unsigned fallback.
        out += indent + "<integer>" + QByteArray::number(value.toULongLong()) + "</integer>\n";
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits let any double be read back exactly. NaN and infinities are
        // printed as words, which the reader's named cases handle.
        out += indent + "<real>" + QByteArray::number(value.toDouble(), 'g', 17) + "</real>\n";
        return true;
    case QMetaType::QDateTime:
        // Whole seconds, as the platform's XML form keeps them.
        out += indent + "<date>"
            + QDateTime::fromSecsSinceEpoch(value.toDateTime().toSecsSinceEpoch(), QTimeZone::utc())
                  .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))
                  .toLatin1()
            + "</date>\n";
        return true;
    case QMetaType::QByteArray:
        // toBase64 writes one unbroken line. The reader strips white space anyway, so wrapped data
        // from elsewhere also reads.
        out += indent + "<data>" + value.toByteArray().toBase64() + "</data>\n";
        return true;
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        // Empty containers use the self-closing form, which element() accepts through tag.empty.
        if (list.isEmpty()) {
            out += indent + "<array/>\n";
            return true;
        }
        out += indent + "<array>\n";
        for (const QVariant& item : list) {
            if (!appendXML(out, item, depth + 1))
                return false;
        }
        out += indent + "</array>\n";
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        if (map.isEmpty()) {
            out += indent + "<dict/>\n";
            return true;
        }
        out += indent + "<dict>\n";
        for (auto it = map.begin(); it != map.end(); ++it) {
            // Keys go one tab deeper than the dict tag, at the same level as the values written at
            // depth + 1.
            out += indent + "\t<key>";
            appendEscaped(out, it.key());
            out += "</key>\n";
            if (!appendXML(out, it.value(), depth + 1))
                return false;
        }
        out += indent + "</dict>\n";
        return true;
    }
    default:
        return false;
    }
}

// --- reading ----------------------------------------------------------------------------------------

using Reader = BinaryPropertyListReader;

// The structural check of open() already bounds nesting and the number of objects once expanded.
QVariant fromBinary(const Reader& reader, uint64_t object, int depth)
{
    // Failure is signalled by an invalid QVariant. Every kind that decodes returns a valid one, so
    // callers test isValid to reject the enclosing container.
    if (depth > kDepthLimit)
        return {};
    switch (reader.kind(object)) {
    case Reader::Kind::String: {
        QString text;
        reader.string(object, text);
        return text;
    }
    case Reader::Kind::Bool: {
        bool b = false;
        reader.boolValue(object, b);
        return b;
    }
    case Reader::Kind::Integer: {
        qint64 v = 0;
        reader.integer(object, v);
        return v;
    }
    case Reader::Kind::Real: {
        double v = 0;
        reader.real(object, v);
        return v;
    }
    case Reader::Kind::Date: {
        double seconds = 0;
        reader.date(object, seconds);
        QDateTime date = dateFromReferenceSeconds(seconds);
        // A date outside years 1 to 9999 becomes invalid here. That fails its enclosing array or
        // dictionary, and with it the whole parse.
        return date.isValid() ? QVariant(date) : QVariant();
    }
    case Reader::Kind::Data: {
        QByteArray bytes;
        reader.data(object, bytes);
        return bytes;
    }
    case Reader::Kind::Array: {
        Reader::References items;
        reader.array(object, items);
        QVariantList list;
        list.reserve(qsizetype(items.count));
        for (uint64_t i = 0; i < items.count; ++i) {
            QVariant item = fromBinary(reader, items.at(i), depth + 1);
            if (!item.isValid())
                return {};
            list.append(std::move(item));
        }
        return list;
    }
    case Reader::Kind::Dictionary: {
        Reader::References keys;
        Reader::References values;
        reader.dictionary(object, keys, values);
        QVariantMap map;
        for (uint64_t i = 0; i < keys.count; ++i) {
            QString key;
            // A key that is not a string rejects the dictionary. For a duplicate key,
            // QVariantMap::insert replaces the value, so the last one wins.
            if (!reader.string(keys.at(i), key))
                return {};
            QVariant item = fromBinary(reader, values.at(i), depth + 1);
            if (!item.isValid())
                return {};
            map.insert(key, std::move(item));
        }
        return map;
    }
    default:
        return {};
    }
}

// The XML form, read by hand: raw bytes by length (a NUL in a string or key is kept), entities and CDATA
// sections decoded, comments, processing instructions and the document type skipped.
class XMLReader final {
public:
    // Keeps raw pointers into the given bytes, so they must outlive the reader. parse uses the
    // reader on a temporary inside a single expression.
    explicit XMLReader(const QByteArray& bytes)
        : m_p(bytes.constData())
        , m_end(bytes.constData() + bytes.size())
    {
    }

    // Accepts either a plist wrapper holding exactly one value, or a bare value element. Anything
    // after it other than white space, comments, processing instructions or a document type
    // rejects the document.
    QVariant document()
    {
        if (!skipMisc())
            return {};
        Tag tag;
        if (!startTag(tag))
            return {};
        QVariant value;
        if (tag.name == "plist") {
            // A self-closing "<plist/>" holds no value and is rejected.
            if (tag.empty || !skipMisc())
                return {};
            Tag inner;
            if (!startTag(inner))
                return {};
            value = element(inner, 1);
            if (!value.isValid() || !skipMisc() || !endTag("plist"))
                return {};
        } else {
            value = element(tag, 1);
        }
        if (!value.isValid() || !skipMisc() || m_p != m_end)
            return {};
        return value;
    }

private:
    struct Tag {
        QByteArray name;
        bool empty { false };
    };

    bool startsWith(const char* text) const
    {
        const size_t n = std::strlen(text);
        // Checks the remaining length before memcmp, so it never reads past m_end.
        return size_t(m_end - m_p) >= n && std::memcmp(m_p, text, n) == 0;
    }

    bool skipPast(const char* text)
    {
        const size_t n = std::strlen(text);
        for (; size_t(m_end - m_p) >= n; ++m_p) {
            if (std::memcmp(m_p, text, n) == 0) {
                m_p += n;
                return true;
            }
        }
        return false;
    }

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\r' || *m_p == '\n'))
            ++m_p;
    }

    // White space, comments, processing instructions and the document type between elements.
    bool skipMisc()
    {
        for (;;) {
            skipSpace();
            if (startsWith("<?")) {
                if (!skipPast("?>"))
                    return false;
            } else if (startsWith("<!--")) {
                if (!skipPast("-->"))
                    return false;
            } else if (startsWith("<!DOCTYPE")) {
                // Counts square brackets so that a '>' inside an internal subset does not end the
                // declaration. For example, "<!DOCTYPE a [<!ELEMENT b ANY>]>" ends only at its
                // final '>'.
                int brackets = 0;
                for (; m_p < m_end; ++m_p) {
                    if (*m_p == '[')
                        ++brackets;
                    else if (*m_p == ']')
                        --brackets;
                    else if (*m_p == '>' && brackets <= 0)
                        break;
                }
                if (m_p == m_end)
                    return false;
                ++m_p;
            } else {
                return true;
            }
        }
    }

    bool startTag(Tag& tag)
    {
        // "</" is refused so that a caller scanning a container stops at its own end tag.
        if (m_p >= m_end || *m_p != '<' || startsWith("</"))
            return false;
        const char* name = ++m_p;
        // The name stops at '>', '/' or white space, so "<true/>" gives the name "true".
        while (m_p < m_end && *m_p != '>' && *m_p != '/' && *m_p != ' ' && *m_p != '\t' && *m_p != '\r' && *m_p != '\n')
            ++m_p;
        tag.name = QByteArray(name, m_p - name);
        // Attributes are not used; quoted values may hold '>'.
        char quote = 0;
        for (; m_p < m_end; ++m_p) {
            if (quote) {
                if (*m_p == quote)
                    quote = 0;
            } else if (*m_p == '"' || *m_p == '\'') {
                quote = *m_p;
            } else if (*m_p == '>') {
                // A '/' just before '>' marks a self-closing tag such as "<dict/>". An empty name,
                // as in "<>", is refused.
                tag.empty = m_p[-1] == '/';
                ++m_p;
                return !tag.name.isEmpty();
            }
        }
        return false;
    }

    bool endTag(const char* name)
    {
        if (!startsWith("</"))
            return false;
        m_p += 2;
        const size_t n = std::strlen(name);
        // Only the name's bytes are compared here. The '>' test below then rejects a longer name,
        // so "</dicts>" does not close "dict".
        if (size_t(m_end - m_p) < n || std::memcmp(m_p, name, n) != 0)
            return false;
        m_p += n;
        skipSpace();
        if (m_p >= m_end || *m_p != '>')
            return false;
        ++m_p;
        return true;
    }

    // An empty text is "", never absent.
    static QString stringFrom(const QByteArray& utf8)
    {
        return utf8.isEmpty() ? QString::fromLatin1("") : QString::fromUtf8(utf8);
    }

    static void appendUtf8(QByteArray& out, char32_t c)
    {
        // Standard UTF-8 by range. For example, U+00E9 gives the bytes 0xC3 0xA9.
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }

    bool entity(QByteArray& out)
    {
        // The ';' must appear within 16 bytes of '&'. That covers the longest accepted reference,
        // "&#x10FFFF;" at 10 bytes. A longer or unterminated reference fails the element.
        const char* semicolon = static_cast<const char*>(std::memchr(m_p, ';', size_t(std::min<qsizetype>(m_end - m_p, 16))));
        if (!semicolon)
            return false;
        const QByteArray name(m_p + 1, semicolon - m_p - 1);
        m_p = semicolon + 1;
        if (name == "amp")
            out += '&';
        else if (name == "lt")
            out += '<';
        else if (name == "gt")
            out += '>';
        else if (name == "quot")
            out += '"';
        else if (name == "apos")
            out += '\'';
        else if (name.startsWith('#')) {
            bool ok = false;
            // "#x41" is read as hex 0x41 (65) and "#65" as decimal 65, both 'A'. An uppercase
            // "#X41" is not read as hex and fails toUInt.
            const uint code = name.startsWith("#x") ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            // Only characters XML allows; a NUL travels as a raw byte, never as a reference.
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return false;
            appendUtf8(out, char32_t(code));
        } else {
            return false;
        }
        return true;
    }

    // The text up to the end tag of `name`.
    bool text(const char* name, QByteArray& out)
    {
        while (m_p < m_end) {
            const char c = *m_p;
            if (c == '&') {
                if (!entity(out))
                    return false;
            } else if (c == '<') {
                // CDATA content is copied raw, with no entity decoding. m_p - 3 backs over the
                // "]]>" that skipPast consumed.
                if (startsWith("<![CDATA[")) {
                    const char* start = m_p + 9;
                    m_p = start;
                    if (!skipPast("]]>"))
                        return false;
                    out.append(start, m_p - 3 - start);
                } else if (startsWith("<!--")) {
                    if (!skipPast("-->"))
                        return false;
                } else {
                    // Any other '<' must be the matching end tag, so a child element inside a
                    // string or key fails.
                    return endTag(name);
                }
            } else {
                out += c;
                ++m_p;
            }
        }
        return false;
    }

    std::optional<QByteArray> content(const Tag& tag)
    {
        QByteArray out;
        // A self-closing tag has empty content, so "<string/>" reads as an empty string.
        if (!tag.empty && !text(tag.name.constData(), out))
            return std::nullopt;
        return out;
    }

    QVariant element(const Tag& tag, int depth)
    {
        if (depth > kDepthLimit)
            return {};
        const QByteArray& name = tag.name;
        // Both containers share one loop. In a dict, every value must come right after a key
        // element. The result's key order is QVariantMap's sorted order, not the document's.
        if (name == "dict" || name == "array") {
            const bool isDict = name == "dict";
            QVariantMap map;
            QVariantList list;
            if (!tag.empty) {
                for (;;) {
                    if (!skipMisc())
                        return {};
                    // Any end tag stops the loop. endTag then checks that it names this container,
                    // so "<array></dict>" fails.
                    if (startsWith("</"))
                        break;
                    QString key;
                    Tag child;
                    if (isDict) {
                        if (!startTag(child) || child.name != "key")
                            return {};
                        auto keyText = content(child);
                        if (!keyText || !skipMisc())
                            return {};
                        key = stringFrom(*keyText);
                    }
                    if (!startTag(child))
                        return {};
                    QVariant value = element(child, depth + 1);
                    if (!value.isValid())
                        return {};
                    if (isDict)
                        map.insert(key, std::move(value));
                    else
                        list.append(std::move(value));
                }
                if (!endTag(name.constData()))
                    return {};
            }
            return isDict ? QVariant(map) : QVariant(list);
        }
        if (name == "true" || name == "false") {
            auto body = content(tag);
            // The body may hold only white space: "<true> </true>" is accepted, "<true>x</true>"
            // is not.
            if (!body || !body->trimmed().isEmpty())
                return {};
            return name == "true";
        }
        auto body = content(tag);
        if (!body)
            return {};
        if (name == "string")
            return stringFrom(*body);
        if (name == "integer") {
            bool ok = false;
            const QByteArray digits = body->trimmed();
            // Tries signed first, then unsigned. So "18446744073709551615" is stored as the qint64
            // value -1, with the same bits.
            qint64 value = digits.toLongLong(&ok);
            if (!ok)
                value = qint64(digits.toULongLong(&ok));
            return ok ? QVariant(value) : QVariant();
        }
        if (name == "real") {
            const QByteArray number = body->trimmed().toLower();
            // Named values are compared after lowercasing, so "NaN" and "-Infinity" are accepted.
            if (number == "nan")
                return std::numeric_limits<double>::quiet_NaN();
            if (number == "inf" || number == "+inf" || number == "infinity" || number == "+infinity")
                return std::numeric_limits<double>::infinity();
            if (number == "-inf" || number == "-infinity")
                return -std::numeric_limits<double>::infinity();
            bool ok = false;
            const double value = number.toDouble(&ok);
            return ok ? QVariant(value) : QVariant();
        }
        if (name == "date") {
            // Qt::ISODate reads the form the writer produces, where a trailing Z marks UTC. The
            // result is then converted to local time, like binary dates.
            QDateTime date = QDateTime::fromString(QString::fromLatin1(body->trimmed()), Qt::ISODate);
            if (!isWritableDate(date))
                return {};
            return date.toLocalTime();
        }
        if (name == "data") {
            QByteArray compact;
            compact.reserve(body->size());
            for (char c : *body) {
                if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                    compact += c;
            }
            // White space is removed first because the decoder aborts on any character outside the
            // base64 alphabet, including line breaks.
            auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
            // A null result is replaced with an empty, non-null array, matching what stringFrom
            // does for strings.
            return decoded ? QVariant(decoded.decoded.isNull() ? QByteArray("") : decoded.decoded) : QVariant();
        }
        // An unknown element name rejects the element, and with it the whole document.
        return {};
    }

    const char* m_p;
    const char* m_end;
};

}

// XML output always carries the standard header and plist wrapper. Any unsupported value throws
// away everything written so far.
QByteArray PropertyList::serialize(const QVariant& value, Format format)
{
    if (format == Format::Binary) {
        auto node = toBinaryNode(value, 0);
        return node ? BinaryPropertyListWriter::write(*node) : QByteArray();
    }
    QByteArray out("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                   "<plist version=\"1.0\">\n");
    if (!appendXML(out, value, 0))
        return {};
    out += "</plist>\n";
    return out;
}

// Input starting with "bplist00" goes to the binary reader; anything else is read as XML.
std::optional<QVariant> PropertyList::parse(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QVariant value;
    if (bytes.startsWith("bplist00")) {
        const KeyedUnarchiver::Limits limits;
        Reader reader;
        if (bytes.size() > limits.maxBytes
            || !reader.open(bytes, uint64_t(bytes.size()) * uint64_t(limits.maxNodesPerByte) + 1024))
            return std::nullopt;
        value = fromBinary(reader, reader.topObject(), 0);
    } else {
        value = XMLReader(bytes).document();
    }
    // Both readers return an invalid QVariant on any failure, so this one test covers both.
    if (!value.isValid())
        return std::nullopt;
    return value;
}

}
