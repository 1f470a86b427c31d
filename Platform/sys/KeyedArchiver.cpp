#include "sys/KeyedArchiver.h"

#include <QDateTime>
#include <plist/plist.h>

namespace sys {

namespace {

// Dates count seconds from 2001-01-01 00:00:00 UTC.
const qint64 kReferenceEpochMSecs = 978307200000LL;

plist_t newString(const QString& text)
{
    return plist_new_string(text.toUtf8().constData());
}

}

KeyedArchiver::KeyedArchiver()
{
    m_objects.push_back(plist_new_string("$null"));
}

KeyedArchiver::~KeyedArchiver()
{
    for (plist_t node : m_objects)
        plist_free(node);
}

QByteArray KeyedArchiver::archivedData(const ArchivedObject& root)
{
    KeyedArchiver archiver;
    return archiver.finish(archiver.referenceForObject(&root));
}

QByteArray KeyedArchiver::archivedData(const QVariant& root)
{
    KeyedArchiver archiver;
    return archiver.finish(archiver.referenceFor(root));
}

QByteArray KeyedArchiver::finish(quint64 rootReference)
{
    if (m_failed)
        return {};
    plist_t objects = plist_new_array();
    for (plist_t node : m_objects)
        plist_array_append_item(objects, node);
    m_objects.clear();

    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(rootReference));

    plist_t archive = plist_new_dict();
    plist_dict_set_item(archive, "$version", plist_new_uint(100000));
    plist_dict_set_item(archive, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(archive, "$top", top);
    plist_dict_set_item(archive, "$objects", objects);

    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(archive, &bytes, &length);
    QByteArray result(bytes, qsizetype(length));
    free(bytes);
    plist_free(archive);
    return result;
}

quint64 KeyedArchiver::append(plist_t node)
{
    m_objects.push_back(node);
    return m_objects.size() - 1;
}

quint64 KeyedArchiver::referenceForClass(const QString& className, const QStringList& hierarchy)
{
    auto found = m_classes.constFind(className);
    if (found != m_classes.constEnd())
        return *found;
    plist_t classes = plist_new_array();
    for (const QString& name : hierarchy)
        plist_array_append_item(classes, newString(name));
    plist_t info = plist_new_dict();
    plist_dict_set_item(info, "$classes", classes);
    plist_dict_set_item(info, "$classname", newString(className));
    quint64 reference = append(info);
    m_classes.insert(className, reference);
    return reference;
}

quint64 KeyedArchiver::referenceForObject(const ArchivedObject* object)
{
    if (!object)
        return 0;
    auto found = m_archived.constFind(object);
    if (found != m_archived.constEnd())
        return *found;
    // The slot is taken before the values are written, so an object that refers back to itself gets its own UID.
    plist_t dict = plist_new_dict();
    quint64 reference = append(dict);
    m_archived.insert(object, reference);
    const QString name = object->archiveClassName();
    m_currentObject.push_back(dict);
    object->encodeWithCoder(*this);
    m_currentObject.pop_back();
    plist_dict_set_item(dict, "$class", plist_new_uid(referenceForClass(name, { name, QStringLiteral("NSObject") })));
    return reference;
}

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
        quint64 reference = append(newString(text));
        m_strings.insert(text, reference);
        return reference;
    }
    case QMetaType::Bool:
        return append(plist_new_bool(value.toBool() ? 1 : 0));
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return append(plist_new_uint(uint64_t(value.toLongLong())));
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return append(plist_new_uint(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return append(plist_new_real(value.toDouble()));
    case QMetaType::QByteArray: {
        QByteArray data = value.toByteArray();
        if (data.isNull())
            return 0;
        return append(plist_new_data(data.constData(), uint64_t(data.size())));
    }
    case QMetaType::QDateTime: {
        QDateTime date = value.toDateTime();
        if (!date.isValid())
            return 0;
        plist_t dict = plist_new_dict();
        quint64 reference = append(dict);
        plist_dict_set_item(dict, "NS.time",
            plist_new_real(double(date.toMSecsSinceEpoch() - kReferenceEpochMSecs) / 1000.0));
        plist_dict_set_item(dict, "$class",
            plist_new_uid(referenceForClass(QStringLiteral("NSDate"), { QStringLiteral("NSDate"), QStringLiteral("NSObject") })));
        return reference;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t dict = plist_new_dict();
        quint64 reference = append(dict);
        plist_t items = plist_new_array();
        for (const QVariant& item : value.toList())
            plist_array_append_item(items, plist_new_uid(referenceFor(item)));
        plist_dict_set_item(dict, "NS.objects", items);
        plist_dict_set_item(dict, "$class",
            plist_new_uid(referenceForClass(QStringLiteral("NSArray"), { QStringLiteral("NSArray"), QStringLiteral("NSObject") })));
        return reference;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        quint64 reference = append(dict);
        const QVariantMap map = value.toMap();
        plist_t keys = plist_new_array();
        plist_t values = plist_new_array();
        for (auto it = map.begin(); it != map.end(); ++it) {
            plist_array_append_item(keys, plist_new_uid(referenceFor(QVariant(it.key()))));
            plist_array_append_item(values, plist_new_uid(referenceFor(it.value())));
        }
        plist_dict_set_item(dict, "NS.keys", keys);
        plist_dict_set_item(dict, "NS.objects", values);
        plist_dict_set_item(dict, "$class",
            plist_new_uid(referenceForClass(
                QStringLiteral("NSDictionary"), { QStringLiteral("NSDictionary"), QStringLiteral("NSObject") })));
        return reference;
    }
    default:
        if (value.canConvert<ArchivedObjectPtr>() && value.userType() == qMetaTypeId<ArchivedObjectPtr>())
            return referenceForObject(value.value<ArchivedObjectPtr>().get());
        m_failed = true;
        return 0;
    }
}

void KeyedArchiver::setInCurrent(const QString& key, plist_t node)
{
    if (m_currentObject.empty()) {
        plist_free(node);
        m_failed = true;
        return;
    }
    plist_dict_set_item(m_currentObject.back(), key.toUtf8().constData(), node);
}

void KeyedArchiver::encodeObject(const QVariant& value, const QString& key)
{
    setInCurrent(key, plist_new_uid(referenceFor(value)));
}

void KeyedArchiver::encodeObject(const ArchivedObjectPtr& object, const QString& key)
{
    setInCurrent(key, plist_new_uid(referenceForObject(object.get())));
}

void KeyedArchiver::encodeInteger(qint64 value, const QString& key)
{
    setInCurrent(key, plist_new_uint(uint64_t(value)));
}

void KeyedArchiver::encodeBool(bool value, const QString& key)
{
    setInCurrent(key, plist_new_bool(value ? 1 : 0));
}

void KeyedArchiver::encodeDouble(double value, const QString& key)
{
    setInCurrent(key, plist_new_real(value));
}

}
