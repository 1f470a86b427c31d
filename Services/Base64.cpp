/*
 * Encodes bytes as standard Base64 text and decodes it leniently. Encoding works straight over
 * 3-byte groups and pads a 1- or 2-byte tail. Both decoders first run the input through one
 * 256-entry lookup table, keeping only alphabet characters (as 6-bit values) and "=" (as kPad).
 * decodeRetained then turns whole groups of four of those kept values into bytes, so text and byte
 * input follow the same rules.
 */
#include "Services/Base64.h"

#include <array>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Both markers lie above 63, so neither can be mistaken for a real 6-bit value.
const quint8 kSkip = 0xFF;
const quint8 kPad = 0xFE;

// Byte value to 6-bit value; kPad for "=", kSkip for everything else. Built once, at first use.
const std::array<quint8, 256>& decodeTable()
{
    static const std::array<quint8, 256> table = [] {
        std::array<quint8, 256> t;
        t.fill(kSkip);
        for (int i = 0; i < 64; ++i)
            t[quint8(kAlphabet[i])] = quint8(i);
        t[quint8('=')] = kPad;
        return t;
    }();
    return table;
}

// Decodes the retained values (6-bit values and kPad) by the lenient rules.
QByteArray decodeRetained(const QByteArray& retained)
{
    const qsizetype n = retained.size();
    // Values past the last whole group of four are dropped. A pad in either of the last two places
    // takes a byte off, e.g. 8 kept values ending in two pads give 3 * 2 - 2 = 4 bytes.
    qsizetype length = 3 * (n / 4);
    if (n >= 1 && quint8(retained[n - 1]) == kPad)
        --length;
    if (n >= 2 && quint8(retained[n - 2]) == kPad)
        --length;
    // Fewer than four kept values gives a length of 0 here, so the result is a null QByteArray.
    if (length <= 0)
        return {};

    QByteArray out(length, Qt::Uninitialized);
    char* dst = out.data();
    qsizetype written = 0;
    const qsizetype groups = n / 4;
    for (qsizetype g = 0; g < groups && written < length; ++g) {
        quint8 v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = quint8(retained[g * 4 + i]);
        // A group that starts with a pad makes the whole result null, even if earlier groups have
        // already decoded.
        if (v[0] == kPad || v[1] == kPad)
            return {};
        // A pad in the third or fourth place counts as zero bits; the length worked out above
        // keeps those bytes out of the result when the pads come last.
        quint32 bits = (quint32(v[0]) << 18) | (quint32(v[1]) << 12) | (quint32(v[2] == kPad ? 0 : v[2]) << 6)
            | quint32(v[3] == kPad ? 0 : v[3]);
        const char bytes[3] = { char(bits >> 16), char((bits >> 8) & 0xFF), char(bits & 0xFF) };
        for (int i = 0; i < 3 && written < length; ++i)
            dst[written++] = bytes[i];
    }
    if (written < length)
        out.truncate(written);
    return out;
}

}

QString Base64::base64String(const QByteArray& data)
{
    const qsizetype size = data.size();
    // Empty input gives an empty, not a null, QString.
    if (size == 0)
        return QStringLiteral("");
    // Every started 3-byte group takes four characters, e.g. 4 bytes give 4 * 2 = 8.
    QString out(4 * ((size + 2) / 3), Qt::Uninitialized);
    QChar* dst = out.data();
    const auto* src = reinterpret_cast<const quint8*>(data.constData());
    qsizetype i = 0;
    for (; i + 3 <= size; i += 3) {
        quint32 bits = (quint32(src[i]) << 16) | (quint32(src[i + 1]) << 8) | src[i + 2];
        *dst++ = QLatin1Char(kAlphabet[(bits >> 18) & 63]);
        *dst++ = QLatin1Char(kAlphabet[(bits >> 12) & 63]);
        *dst++ = QLatin1Char(kAlphabet[(bits >> 6) & 63]);
        *dst++ = QLatin1Char(kAlphabet[bits & 63]);
    }
    const qsizetype rest = size - i;
    if (rest > 0) {
        // The missing bytes count as zero. One byte left gives two characters and "==", two give
        // three and "=", e.g. "M" (0x4D) gives indices 19 and 16, so "TQ==".
        quint32 bits = quint32(src[i]) << 16;
        if (rest == 2)
            bits |= quint32(src[i + 1]) << 8;
        *dst++ = QLatin1Char(kAlphabet[(bits >> 18) & 63]);
        *dst++ = QLatin1Char(kAlphabet[(bits >> 12) & 63]);
        *dst++ = rest == 2 ? QLatin1Char(kAlphabet[(bits >> 6) & 63]) : QLatin1Char('=');
        *dst++ = QLatin1Char('=');
    }
    return out;
}

QByteArray Base64::dataFromBase64String(QStringView text)
{
    if (text.isEmpty())
        return {};
    const auto& table = decodeTable();
    // A character beyond ASCII is several UTF-8 bytes, none of which is in the alphabet: skip it whole.
    QByteArray retained;
    retained.reserve(text.size());
    for (QChar c : text) {
        char16_t u = c.unicode();
        // The check below 0x80 also keeps the index inside the table.
        if (u < 0x80 && table[u] != kSkip)
            retained.append(char(table[u]));
    }
    return decodeRetained(retained);
}

QByteArray Base64::dataFromBase64Bytes(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    const auto& table = decodeTable();
    QByteArray retained;
    retained.reserve(bytes.size());
    for (char b : bytes) {
        // Every byte value has its own table entry; bytes of 0x80 and above map to kSkip.
        quint8 v = table[quint8(b)];
        if (v != kSkip)
            retained.append(char(v));
    }
    return decodeRetained(retained);
}
