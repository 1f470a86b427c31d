#pragma once

#include "sys/Error.h"
#include "sys/KeyedArchiver.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

typedef void* plist_t;

namespace sys {

// Reads a keyed archive written by KeyedArchiver (or by the platform). Every archive is outside input: the
// size, the property list's structure, types, references (dangling or cyclic) and nesting are checked, and a
// bad archive gives an error, never a crash, and never more memory than a small multiple of its size.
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

    // For factories: the values of the object being rebuilt. A value of the wrong kind marks the archive bad.
    bool containsValueForKey(const QString& key) const;
    // Absent or nil: an invalid QVariant.
    QVariant decodeObject(const QString& key);
    // Absent or nil: a null QString.
    QString decodeString(const QString& key);
    // Absent or nil: an invalid QDateTime.
    QDateTime decodeDate(const QString& key);
    // Absent: 0 / false / 0.0. Numbers of any kind are read, as the platform does.
    qint64 decodeInteger(const QString& key);
    bool decodeBool(const QString& key);
    double decodeDouble(const QString& key);
    void failWithReason(const QString& reason);

    // Whether a binary property list stays within the limits when parsed: trailer, offsets and references in
    // bounds, no reference cycles, nesting at most 32, and as many nodes as the limits allow once every
    // shared reference is expanded (the parser copies shared objects).
    static bool binaryPropertyListIsWithinLimits(QByteArrayView bytes, const Limits& limits);

private:
    QVariant decodeReference(plist_t uidNode);
    QVariant decodeObjectAt(quint64 index);
    QVariant decodeClassInstance(plist_t dict, const QString& className);
    plist_t valueInCurrent(const QString& key) const;
    QString classNameOf(plist_t classNode);

    Limits m_limits;
    plist_t m_archive { nullptr };
    plist_t m_objects { nullptr };
    std::vector<plist_t> m_objectNodes;
    quint64 m_objectCount { 0 };
    QHash<QString, Factory> m_factories;
    QHash<quint64, QVariant> m_decoded;
    QSet<quint64> m_inProgress;
    std::vector<plist_t> m_currentObject;
    bool m_failed { false };
    Error m_error;
};

}
