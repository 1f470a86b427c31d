/*
 * Builds a keyed archive as one table of property-list nodes whose indexes serve as UIDs. The
 * constructor puts "$null" at index 0, so reference 0 stands for nil. referenceFor and
 * referenceForObject append a node for each value and return its index. Strings, class records and
 * archived objects are looked up in hashes first, so each is recorded once. While an object's
 * encodeWithCoder runs, its index sits on m_currentObject, and the encode methods write keyed
 * values into that node. An unsupported value, or an encode call made outside any object, sets
 * m_failed, and finish then returns an empty QByteArray instead of an archive.
 */
#include "sys/KeyedArchiver.h"

#include <QDateTime>

namespace sys {

namespace {

using Node = BinaryPropertyListWriter::Node;

// The class record shared by every instance of a class: "$classes" holds the hierarchy in the
// order the caller passes it, most specific first, and "$classname" holds the name itself.
Node classInfo(const QString& className, const QStringList& hierarchy)
{
    Node classes = Node::makeArray();
    for (const QString& name : hierarchy)
        classes.items.push_back(Node::fromString(name));
    Node info = Node::makeDictionary();
    info.set(QStringLiteral("$classes"), std::move(classes));
    info.set(QStringLiteral("$classname"), Node::fromString(className));
    return info;
}

}

KeyedArchiver::KeyedArchiver()
{
    // Slot 0 must hold "$null", because every nil value is written as UID 0 and readers resolve
    // that UID to this entry.
    m_objects.push_back(Node::fromString(QStringLiteral("$null")));
}

KeyedArchiver::~KeyedArchiver() = default;

QByteArray KeyedArchiver::archivedData(const ArchivedObject& root)
{
    KeyedArchiver archiver;
    // The whole object graph is encoded inside referenceForObject, before finish wraps the table,
    // so m_failed is already final when finish checks it.
    return archiver.finish(archiver.referenceForObject(&root));
}

QByteArray KeyedArchiver::archivedData(const QVariant& root)
{
    KeyedArchiver archiver;
    return archiver.finish(archiver.referenceFor(root));
}

// Moves the finished table into "$objects" and points "$top"/"root" at the root's UID; with the
// table holding only "$null" and the root at index 1, "root" is UID 1.
QByteArray KeyedArchiver::finish(quint64 rootReference)
{
    if (m_failed)
        return {};
    Node top = Node::makeDictionary();
    top.set(QStringLiteral("root"), Node::fromUid(rootReference));
    Node objects = Node::makeArray();
    objects.items = std::move(m_objects);
    m_objects.clear();

    Node archive = Node::makeDictionary();
    archive.set(QStringLiteral("$version"), Node::fromInteger(100000));
    archive.set(QStringLiteral("$archiver"), Node::fromString(QStringLiteral("NSKeyedArchiver")));
    archive.set(QStringLiteral("$top"), std::move(top));
    archive.set(QStringLiteral("$objects"), std::move(objects));
    return BinaryPropertyListWriter::write(archive);
}

// The returned index is the node's UID. In a fresh archiver the first appended node gets 1,
// because "$null" occupies 0.
quint64 KeyedArchiver::append(Node node)
{
    m_objects.push_back(std::move(node));
    return m_objects.size() - 1;
}

// The first call for a name fixes its hierarchy; later calls with the same name return that record
// whatever hierarchy they pass.
quint64 KeyedArchiver::referenceForClass(const QString& className, const QStringList& hierarchy)
{
    auto found = m_classes.constFind(className);
    if (found != m_classes.constEnd())
        return *found;
    quint64 reference = append(classInfo(className, hierarchy));
    m_classes.insert(className, reference);
    return reference;
}

// Objects are matched by address, so one object reached twice, including through a cycle, gets one
// UID. A null pointer is nil (0).
quint64 KeyedArchiver::referenceForObject(const ArchivedObject* object)
{
    if (!object)
        return 0;
    auto found = m_archived.constFind(object);
    if (found != m_archived.constEnd())
        return *found;
    // The slot is taken before the values are written, so an object that refers back to itself gets its own UID.
    quint64 reference = append(Node::makeDictionary());
    m_archived.insert(object, reference);
    const QString name = object->archiveClassName();
    // Pushing the index routes the object's encode calls to its own node, and popping it
    // afterwards restores the enclosing object for nested objects.
    m_currentObject.push_back(reference);
    object->encodeWithCoder(*this);
    m_currentObject.pop_back();
    const quint64 classReference = referenceForClass(name, { name, QStringLiteral("NSObject") });
    // Indexed by number rather than through a saved reference, because the encoding above and the
    // class record may have appended nodes and reallocated m_objects.
    m_objects[reference].set(QStringLiteral("$class"), Node::fromUid(classReference));
    return reference;
}

// Strings are shared by content, while every bool, number, data, date and collection gets a fresh
// slot. Containers reserve their slot before their items, so a container's UID is lower than those
// of the items it holds.
quint64 KeyedArchiver::referenceFor(const QVariant& value)
{
    if (!value.isValid())
        return 0;
    switch (value.typeId()) {
    case QMetaType::QString: {
        QString text = value.toString();
        if (text.isNull())
            return 0;
        auto found = m_strings.constFind(text);
        if (found != m_strings.constEnd())
            return *found;
        quint64 reference = append(Node::fromString(text));
        m_strings.insert(text, reference);
        return reference;
    }
    case QMetaType::Bool:
        return append(Node::fromBool(value.toBool()));
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Every integer type is widened through toLongLong into one Integer node.
        return append(Node::fromInteger(value.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return append(Node::fromReal(value.toDouble()));
    case QMetaType::QByteArray: {
        QByteArray data = value.toByteArray();
        if (data.isNull())
            return 0;
        return append(Node::fromData(data));
    }
    case QMetaType::QDateTime: {
        QDateTime date = value.toDateTime();
        if (!date.isValid())
            return 0;
        Node dict = Node::makeDictionary();
        // Seconds since the archive epoch; for example 2001-01-01 00:00:01.500 UTC is 1500 ms past
        // the epoch and is written as 1.5.
        dict.set(QStringLiteral("NS.time"), Node::fromReal(double(date.toMSecsSinceEpoch() - ArchiveReferenceEpochMSecs) / 1000.0));
        quint64 reference = append(std::move(dict));
        const quint64 classReference = referenceForClass(QStringLiteral("NSDate"), { QStringLiteral("NSDate"), QStringLiteral("NSObject") });
        m_objects[reference].set(QStringLiteral("$class"), Node::fromUid(classReference));
        return reference;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        quint64 reference = append(Node::makeDictionary());
        Node items = Node::makeArray();
        for (const QVariant& item : value.toList())
            items.items.push_back(Node::fromUid(referenceFor(item)));
        // The items were appended after the container's slot, so m_objects may have moved. The
        // slot is reached again by index.
        m_objects[reference].set(QStringLiteral("NS.objects"), std::move(items));
        const quint64 classReference = referenceForClass(QStringLiteral("NSArray"), { QStringLiteral("NSArray"), QStringLiteral("NSObject") });
        m_objects[reference].set(QStringLiteral("$class"), Node::fromUid(classReference));
        return reference;
    }
    case QMetaType::QVariantMap: {
        quint64 reference = append(Node::makeDictionary());
        const QVariantMap map = value.toMap();
        Node keys = Node::makeArray();
        Node values = Node::makeArray();
        // Keys and values go into two parallel arrays in the map's key order, so keys[i] pairs
        // with objects[i].
        for (auto it = map.begin(); it != map.end(); ++it) {
            keys.items.push_back(Node::fromUid(referenceFor(QVariant(it.key()))));
            values.items.push_back(Node::fromUid(referenceFor(it.value())));
        }
        m_objects[reference].set(QStringLiteral("NS.keys"), std::move(keys));
        m_objects[reference].set(QStringLiteral("NS.objects"), std::move(values));
        const quint64 classReference = referenceForClass(
            QStringLiteral("NSDictionary"), { QStringLiteral("NSDictionary"), QStringLiteral("NSObject") });
        m_objects[reference].set(QStringLiteral("$class"), Node::fromUid(classReference));
        return reference;
    }
    // Only an ArchivedObjectPtr is accepted here. Any other type marks the whole archive as failed
    // and is written as nil.
    default:
        if (value.canConvert<ArchivedObjectPtr>() && value.userType() == qMetaTypeId<ArchivedObjectPtr>())
            return referenceForObject(value.value<ArchivedObjectPtr>().get());
        m_failed = true;
        return 0;
    }
}

// Encode calls made while no object is being encoded, such as an outside call on the archiver,
// fail the archive instead of writing anywhere.
void KeyedArchiver::setInCurrent(const QString& key, Node node)
{
    if (m_currentObject.empty()) {
        m_failed = true;
        return;
    }
    m_objects[m_currentObject.back()].set(key, std::move(node));
}

void KeyedArchiver::encodeObject(const QVariant& value, const QString& key)
{
    // The reference first: encoding the value may add objects and move m_objects.
    const quint64 reference = referenceFor(value);
    setInCurrent(key, Node::fromUid(reference));
}

void KeyedArchiver::encodeObject(const ArchivedObjectPtr& object, const QString& key)
{
    const quint64 reference = referenceForObject(object.get());
    setInCurrent(key, Node::fromUid(reference));
}

// Scalars become inline nodes in the current object rather than separate table entries with a UID.
void KeyedArchiver::encodeInteger(qint64 value, const QString& key)
{
    setInCurrent(key, Node::fromInteger(value));
}

void KeyedArchiver::encodeBool(bool value, const QString& key)
{
    setInCurrent(key, Node::fromBool(value));
}

void KeyedArchiver::encodeDouble(double value, const QString& key)
{
    setInCurrent(key, Node::fromReal(value));
}

}
