#pragma once

#include <QByteArray>
#include <QVariant>
#include <optional>

namespace sys {

// Property-list values as QVariant: QString, bool, qint64, double, QDateTime, QByteArray, QVariantList and
// QVariantMap, in the XML and binary encodings. Strings and keys are written by pointer and length, so a NUL
// character inside one survives (XML keeps it as a raw byte, as the platform's writer does).
class PropertyList final {
public:
    enum class Format { XML, Binary };

    // Empty when the value holds a type a property list cannot.
    static QByteArray serialize(const QVariant& value, Format format);
    // Nothing when the bytes are not a property list. Both forms are read by our own code, strings and keys by
    // pointer and length; binary lists in place, after a structural check.
    static std::optional<QVariant> parse(const QByteArray& bytes);
};

}
