#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Standard Base64 (RFC 4648 alphabet, "=" padding) for data URLs, tool images and the export's "data" field.
class Base64 final {
public:
    // The Base64 text of the bytes, without line breaks; empty bytes give "".
    static QString base64String(const QByteArray& data);

    // The lenient decoder: every character outside the alphabet and "=" is skipped, only whole groups of four
    // are read, and "=" ends a group early. A null QByteArray ("nothing") for empty text, for text that keeps
    // no whole group, for a group that starts with "=", and when no byte would come out.
    static QByteArray dataFromBase64String(QStringView text);
    // The same over bytes (the text's UTF-8 form).
    static QByteArray dataFromBase64Bytes(QByteArrayView bytes);
};
