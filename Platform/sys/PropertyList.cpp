#include "sys/PropertyList.h"

#include "sys/KeyedUnarchiver.h"

#include <QDateTime>
#include <QTimeZone>
#include <plist/plist.h>

namespace sys {

namespace {
// The platform's dates count from 2001-01-01 00:00:00 UTC; libplist 2.2 gives seconds and microseconds
// from that reference.
const qint64 kReferenceEpochSeconds = 978307200;
}

plist_t PropertyList::toNode(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString: {
        QByteArray utf8 = value.toString().toUtf8();
        return plist_new_string(utf8.constData());
    }
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QDateTime: {
        qint64 ms = value.toDateTime().toMSecsSinceEpoch() - kReferenceEpochSeconds * 1000;
        qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        qint64 usec = (ms - sec * 1000) * 1000;
        return plist_new_date(int32_t(sec), int32_t(usec));
    }
    case QMetaType::QByteArray: {
        QByteArray data = value.toByteArray();
        return plist_new_data(data.constData(), uint64_t(data.size()));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList()) {
            plist_t child = toNode(item);
            if (!child) {
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, child);
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            plist_t child = toNode(it.value());
            if (!child) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
        }
        return dict;
    }
    default:
        return nullptr;
    }
}

QVariant PropertyList::fromNode(plist_t node, int depthLimit)
{
    if (!node || depthLimit <= 0)
        return {};
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        // By pointer: the copying getter asserts on a string that holds a NUL character.
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return text ? QString::fromUtf8(text, qsizetype(length)) : QString::fromLatin1("");
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return bool(b);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return qint64(v);
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return v;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        qint64 ms = (qint64(sec) + kReferenceEpochSeconds) * 1000 + usec / 1000;
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toLocalTime();
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        QByteArray result(bytes, qsizetype(length));
        free(bytes);
        return result;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        uint32_t count = plist_array_get_size(node);
        list.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            QVariant item = fromNode(plist_array_get_item(node, i), depthLimit - 1);
            if (!item.isValid())
                return {};
            list.append(item);
        }
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t child = nullptr;
            plist_dict_next_item(node, iter, &key, &child);
            if (!key)
                break;
            QVariant item = fromNode(child, depthLimit - 1);
            QString name = QString::fromUtf8(key);
            free(key);
            if (!item.isValid()) {
                free(iter);
                return {};
            }
            map.insert(name, item);
        }
        free(iter);
        return map;
    }
    default:
        return {};
    }
}

QByteArray PropertyList::serialize(const QVariant& value, Format format)
{
    plist_t node = toNode(value);
    if (!node)
        return {};
    char* out = nullptr;
    uint32_t length = 0;
    if (format == Format::XML)
        plist_to_xml(node, &out, &length);
    else
        plist_to_bin(node, &out, &length);
    QByteArray result(out, qsizetype(length));
    free(out);
    plist_free(node);
    return result;
}

std::optional<QVariant> PropertyList::parse(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    plist_t node = nullptr;
    // Shared references in a binary list make the parser build a node per reference; refuse the ones that
    // would explode.
    if (bytes.startsWith("bplist00") && !KeyedUnarchiver::binaryPropertyListIsWithinLimits(bytes, {}))
        return std::nullopt;
    if (bytes.startsWith("bplist00"))
        plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &node);
    else
        plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &node);
    if (!node)
        return std::nullopt;
    QVariant value = fromNode(node);
    plist_free(node);
    if (!value.isValid())
        return std::nullopt;
    return value;
}

}
