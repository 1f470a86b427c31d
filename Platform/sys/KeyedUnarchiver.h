#pragma once

#include "sys/BinaryPropertyList.h"
#include "sys/Error.h"
#include "sys/KeyedArchiver.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

namespace sys {

// Reads a keyed archive written by KeyedArchiver (or by the platform). Every archive is outside input: the
// size, the property list's structure, types, references (dangling or cyclic) and nesting are checked, and a
// bad archive gives an error, never a crash, and never more memory than a small multiple of its size.
// Values are decoded straight from the binary property list, without an intermediate tree.
//
// Only classes registered with the unarchiver are rebuilt; any other class name is an error. Plain values
// come back as QVariant like KeyedArchiver takes them (a nil reference as an invalid QVariant), objects as
// QVariant holding ArchivedObjectPtr. Not thread-safe; one unarchiver per archive.
class KeyedUnarchiver final {
public:
    struct Limits {
        qint64 maxBytes { 512LL * 1024 * 1024 };
        int maxDepth { 64 };
        // Nodes the property-list parser may build, over the size of the input in bytes (plus a constant).
        qint64 maxNodesPerByte { 4 };
    };
    // Returns the rebuilt object, or nullptr (or calls failWithReason) when the values do not make one.
    using Factory = std::function<ArchivedObjectPtr(KeyedUnarchiver& coder)>;

    explicit KeyedUnarchiver(const QByteArray& archive);
    KeyedUnarchiver(const QByteArray& archive, Limits limits);
    ~KeyedUnarchiver();
    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

    void registerClass(const QString& className, Factory factory);

    // The object under "$top" → "root"; an invalid QVariant when the archive is bad or the root is nil.
    QVariant decodeRootObject();
    // The root as an object of class T; nullptr (and an error unless the root is nil) otherwise.
    template <class T>
    std::shared_ptr<T> decodeRootObjectOfClass()
    {
        QVariant root = decodeRootObject();
        if (root.userType() != qMetaTypeId<ArchivedObjectPtr>())
            return nullptr;
        auto object = std::dynamic_pointer_cast<T>(root.value<ArchivedObjectPtr>());
        if (!object)
            failWithReason(QStringLiteral("the root object has another class"));
        return object;
    }

    bool hasError() const { return m_failed; }
    const Error& error() const { return m_error; }

    // For factories: the values of the object being rebuilt. A value of the wrong kind reads as absent (an
    // archive from elsewhere must not be able to make a record hold something its readers do not expect).
    bool containsValueForKey(const QString& key) const;
    // Absent or nil: an invalid QVariant.
    QVariant decodeObject(const QString& key);
    // Absent, nil or not a string: a null QString.
    QString decodeString(const QString& key);
    // Absent, nil or not a date: an invalid QDateTime. Dates come back in UTC (no time-zone lookups).
    QDateTime decodeDate(const QString& key);
    // Absent or not a number: 0 / false / 0.0. Numbers of any kind are read, as the platform does.
    qint64 decodeInteger(const QString& key);
    // The same, but absent or not a number (or a real beyond the 64-bit range) gives nothing.
    std::optional<qint64> decodeIntegerIfPresent(const QString& key);
    bool decodeBool(const QString& key);
    double decodeDouble(const QString& key);
    void failWithReason(const QString& reason);

    // Whether a binary property list stays within the limits when parsed: trailer, offsets and references in
    // bounds, no reference cycles, nesting at most 32, and as many nodes as the limits allow once every
    // shared reference is expanded (the parser copies shared objects).
    static bool binaryPropertyListIsWithinLimits(QByteArrayView bytes, const Limits& limits);

private:
    using Reader = BinaryPropertyListReader;
    struct Dictionary {
        Reader::References keys;
        Reader::References values;
        // Where the last key was found: decoders ask for keys in about the order they were written.
        mutable uint64_t hint { 0 };
    };
    bool openArchive();
    // The property-list object under the key of a dictionary object; false when absent.
    bool lookup(const Dictionary& dict, QStringView key, uint64_t& object) const;
    QVariant decodeReference(uint64_t uidObject);
    QVariant decodeObjectAt(quint64 index);
    QVariant decodeClassInstance(const Dictionary& dict, const QString& className);
    std::optional<QVariantList> referenceList(const Dictionary& dict, QStringView key);
    bool valueInCurrent(const QString& key, uint64_t& object) const;
    QString classNameOf(const Dictionary& dict);

    Limits m_limits;
    QByteArray m_bytes; // the reader points into these
    Reader m_reader;
    uint64_t m_root { 0 };
    std::vector<uint64_t> m_objects; // "$objects": index -> property-list object
    QHash<QString, Factory> m_factories;
    QHash<quint64, QString> m_classNames;
    std::vector<QVariant> m_decoded;
    std::vector<uint8_t> m_state; // per "$objects" index: 0 not decoded, 1 being decoded, 2 decoded
    int m_inProgress { 0 };
    std::vector<Dictionary> m_currentObject;
    bool m_failed { false };
    Error m_error;
};

}
