#pragma once

#include <QByteArray>
#include <QVariant>
#include <optional>

typedef void* plist_t;

namespace sys {

// Property-list values as QVariant: QString, bool, qint64, double, QDateTime, QByteArray, QVariantList and
// QVariantMap. Conversions to and from libplist nodes and the XML and binary encodings.
class PropertyList final {
public:
    enum class Format { XML, Binary };

    // The caller owns the returned node (plist_free). An unsupported QVariant type gives nullptr.
    static plist_t toNode(const QVariant& value);
    // Nodes of kinds a property list cannot hold as a plain value (UIDs) give an invalid QVariant.
    static QVariant fromNode(plist_t node, int depthLimit = 512);

    static QByteArray serialize(const QVariant& value, Format format);
    // Nothing when the bytes are not a property list of the expected encoding.
    static std::optional<QVariant> parse(const QByteArray& bytes);
};

}
