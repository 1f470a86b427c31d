#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

#include "sys/BinaryPropertyList.h"

namespace sys {

// Archived dates count seconds from 2001-01-01 00:00:00 UTC.
inline constexpr qint64 ArchiveReferenceEpochMSecs = 978307200000LL;

class KeyedArchiver;
class KeyedUnarchiver;

// An object that the keyed archive records under its class name and rebuilds through a factory registered with
// the unarchiver (see KeyedUnarchiver::registerClass).
class ArchivedObject {
public:
    virtual ~ArchivedObject() = default;
    virtual QString archiveClassName() const = 0;
    // Writes the object's values by key; called once per archived object.
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};
using ArchivedObjectPtr = std::shared_ptr<ArchivedObject>;

}

Q_DECLARE_METATYPE(sys::ArchivedObjectPtr)

namespace sys {

// Writes the platform's keyed archive: a binary property list with "$archiver", "$version", "$top" (the root
// object under "root") and "$objects", where every object is recorded once with its class and referenced by
// UID, so outside tools can read it. Strings are written whole, NUL characters included.
//
// Values are QVariant: QString (null = nil), bool, integers, double, QDateTime (invalid = nil), QByteArray
// (null = nil), QVariantList, QStringList, QVariantMap, ArchivedObjectPtr (null = nil); an invalid QVariant is
// nil. One object archived twice is recorded once. Not thread-safe; one archiver per archive.
class KeyedArchiver final {
public:
    // The archive of the root; an empty QByteArray when a value of an unsupported type was met.
    static QByteArray archivedData(const ArchivedObject& root);
    static QByteArray archivedData(const QVariant& root);

    // Called from ArchivedObject::encodeWithCoder: values of the object being written.
    void encodeObject(const QVariant& value, const QString& key);
    void encodeObject(const ArchivedObjectPtr& object, const QString& key);
    void encodeString(const QString& value, const QString& key) { encodeObject(QVariant(value), key); }
    void encodeDate(const QDateTime& value, const QString& key) { encodeObject(QVariant(value), key); }
    // Scalars are stored in the object itself, as the platform does.
    void encodeInteger(qint64 value, const QString& key);
    void encodeBool(bool value, const QString& key);
    void encodeDouble(double value, const QString& key);

    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

private:
    KeyedArchiver();
    ~KeyedArchiver();
    QByteArray finish(quint64 rootReference);
    quint64 referenceFor(const QVariant& value);
    quint64 referenceForObject(const ArchivedObject* object);
    quint64 referenceForClass(const QString& className, const QStringList& hierarchy);
    using Node = BinaryPropertyListWriter::Node;
    quint64 append(Node node);
    void setInCurrent(const QString& key, Node node);

    std::vector<Node> m_objects;
    std::vector<size_t> m_currentObject; // indexes of the objects being encoded, innermost last
    QHash<QString, quint64> m_strings;
    QHash<QString, quint64> m_classes;
    QHash<const ArchivedObject*, quint64> m_archived;
    bool m_failed { false };
};

}
