#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

namespace sys {

// A binary property list ("bplist00") read in place: the trailer, the offset table and the typed objects,
// without building a tree. open() checks the whole structure first (offsets, object headers and sizes in
// bounds, references in range, no reference cycles, nesting at most 32, and at most `nodeLimit` objects once
// every shared reference is expanded), so a caller that walks references from topObject() meets only objects
// that were checked. The bytes must outlive the reader. Strings, keys included, are read by pointer and
// length: a NUL inside one is just another character.
class BinaryPropertyListReader final {
public:
    enum class Kind : uint8_t { Invalid, Null, Bool, Integer, Real, Date, Data, String, Uid, Array, Dictionary };

    // A run of object references: an array's items, or a dictionary's keys then its values.
    struct References {
        const uint8_t* bytes { nullptr };
        uint64_t count { 0 };
        unsigned width { 1 };
        uint64_t at(uint64_t i) const
        {
            const uint8_t* p = bytes + i * width;
            if (width == 1)
                return p[0];
            if (width == 2)
                return (uint64_t(p[0]) << 8) | p[1];
            uint64_t value = 0;
            for (unsigned k = 0; k < width; ++k)
                value = (value << 8) | p[k];
            return value;
        }
    };

    bool open(QByteArrayView bytes, uint64_t nodeLimit);
    bool isOpen() const { return m_open; }
    uint64_t topObject() const { return m_top; }
    uint64_t objectCount() const { return m_count; }

    Kind kind(uint64_t object) const;
    // Each gives false when the object is of another kind.
    bool boolValue(uint64_t object, bool& value) const;
    // 1, 2 and 4-byte integers are unsigned, 8-byte ones signed; of 16-byte ones the low 8 bytes count.
    bool integer(uint64_t object, qint64& value) const;
    bool real(uint64_t object, double& value) const;
    // Seconds from 2001-01-01 00:00:00 UTC.
    bool date(uint64_t object, double& value) const;
    bool data(uint64_t object, QByteArray& value) const;
    bool string(uint64_t object, QString& value) const;
    bool uid(uint64_t object, uint64_t& value) const;
    bool array(uint64_t object, References& items) const;
    // Keys in the first `count` references, values in the next `count`.
    bool dictionary(uint64_t object, References& keys, References& values) const;
    // Whether the object is a string equal to the text, without making a QString.
    bool stringEquals(uint64_t object, QStringView text) const;
    // The value under the key in a dictionary; false when there is none.
    bool valueForKey(const References& keys, const References& values, QStringView key, uint64_t& value) const;

private:
    struct Header {
        uint8_t type { 0 };
        uint8_t info { 0 };
        uint64_t length { 0 };
        const uint8_t* body { nullptr };
    };
    bool header(uint64_t object, Header& h) const;

    const uint8_t* m_data { nullptr };
    uint64_t m_size { 0 };
    unsigned m_offsetSize { 0 };
    unsigned m_refSize { 0 };
    uint64_t m_count { 0 };
    uint64_t m_top { 0 };
    uint64_t m_tableOffset { 0 };
    bool m_open { false };
};

// Writes a binary property list. Equal strings, numbers, UIDs and data are written once and shared, as the
// platform's writer does; strings are ASCII when every character is below U+0080 and UTF-16 otherwise, by
// length, so NUL characters survive.
class BinaryPropertyListWriter final {
public:
    // A value to write; containers hold their children.
    struct Node {
        enum class Kind : uint8_t { String, Integer, Real, Bool, Date, Data, Uid, Array, Dictionary };
        Kind kind { Kind::String };
        QString string;
        QByteArray data;
        qint64 integer { 0 }; // Integer, Uid
        double real { 0 }; // Real, Date (seconds from 2001-01-01 UTC)
        std::vector<QString> keys; // Dictionary
        std::vector<Node> items; // Array items, Dictionary values

        static Node fromString(QString text);
        static Node fromInteger(qint64 value);
        static Node fromReal(double value);
        static Node fromBool(bool value);
        static Node fromDate(double seconds);
        static Node fromData(QByteArray bytes);
        static Node fromUid(quint64 value);
        static Node makeArray();
        static Node makeDictionary();
        // Sets the key, replacing an earlier value under it.
        void set(const QString& key, Node value);
    };

    static QByteArray write(const Node& root);
};

}
