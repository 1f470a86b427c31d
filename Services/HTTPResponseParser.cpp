#include "Services/HTTPResponseParser.h"

#include <QList>
#include <QStringDecoder>
#include <limits>

qsizetype httpFindHeaderEnd(const QByteArray& buf, qsizetype from, qsizetype* bodyStart)
{
    const qsizetype len = buf.size();
    const char* d = buf.constData();
    for (qsizetype i = std::max<qsizetype>(0, from); i + 1 < len; ++i) {
        if (i + 3 < len && d[i] == '\r' && d[i + 1] == '\n' && d[i + 2] == '\r' && d[i + 3] == '\n') {
            *bodyStart = i + 4;
            return i;
        }
        if (d[i] == '\n' && d[i + 1] == '\n') {
            *bodyStart = i + 2;
            return i;
        }
    }
    return -1;
}

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The last coding of a Transfer-Encoding value list ("gzip, chunked").
QByteArray lastCoding(const QByteArray& value)
{
    QByteArray last = value.mid(value.lastIndexOf(',') + 1).trimmed();
    qsizetype semicolon = last.indexOf(';'); // transfer parameters
    if (semicolon >= 0)
        last = last.left(semicolon).trimmed();
    return last.toLower();
}

}

HTTPResponseHead httpParseResponseHead(const QByteArray& headerBlock)
{
    HTTPResponseHead head;
    const QList<QByteArray> lines = headerBlock.split('\n');

    // Status: skip "HTTP/", the version up to its space, white space, then a decimal number.
    const QByteArray status = lines.isEmpty() ? QByteArray() : lines.first();
    qsizetype i = status.startsWith("HTTP/") ? 5 : 0;
    while (i < status.size() && status[i] != ' ')
        ++i;
    while (i < status.size() && isSpace(status[i]))
        ++i;
    qint64 code = 0;
    bool any = false;
    while (i < status.size() && status[i] >= '0' && status[i] <= '9' && code < 1000000000) {
        code = code * 10 + (status[i] - '0');
        any = true;
        ++i;
    }
    head.statusCode = any ? int(code) : 0;

    // Framing fields. Several Transfer-Encoding fields make one list; its last coding decides.
    QByteArray transferEncoding;
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QByteArray& line = lines[n];
        qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding") {
            transferEncoding = transferEncoding.isEmpty() ? value : transferEncoding + "," + value;
        } else if (name == "content-length") {
            bool ok = false;
            qint64 length = value.toLongLong(&ok);
            if (ok && length >= 0 && (head.contentLength < 0 || head.contentLength == length))
                head.contentLength = length;
            else
                head.contentLength = -2; // unreadable or conflicting: the length is not known
        }
    }
    if (head.contentLength < 0)
        head.contentLength = -1;
    head.chunked = !transferEncoding.isEmpty() && lastCoding(transferEncoding) == "chunked";
    if (head.chunked)
        head.contentLength = -1; // the coding frames the body, not the length
    return head;
}

void HTTPChunkDecoder::reset()
{
    m_chunkRemaining = -1;
    m_chunkBuf = QByteArray();
    m_sawLastChunk = false;
}

QByteArray HTTPChunkDecoder::feed(QByteArrayView piece)
{
    if (piece.isEmpty())
        return {};
    m_chunkBuf.append(piece);
    const char* d = m_chunkBuf.constData();
    const qsizetype len = m_chunkBuf.size();
    qsizetype pos = 0;
    QByteArray out;

    while (pos < len) {
        if (m_chunkRemaining >= 0) {
            // Inside a chunk (or just behind the last one): take what it still owes.
            qint64 take = std::min<qint64>(m_chunkRemaining, len - pos);
            out.append(d + pos, qsizetype(take));
            pos += take;
            m_chunkRemaining -= take;
            if (m_chunkRemaining == 0) {
                // The line break behind the data; one that has not arrived yet is skipped with the next size line.
                if (pos + 1 < len && d[pos] == '\r' && d[pos + 1] == '\n')
                    pos += 2;
                else if (pos < len && d[pos] == '\n')
                    pos += 1;
                m_chunkRemaining = -1;
            }
            continue;
        }

        // A size line is expected: skip stray line breaks, then wait for the whole line.
        while (pos < len && (d[pos] == '\r' || d[pos] == '\n'))
            ++pos;
        if (pos >= len)
            break;
        const qsizetype lf = m_chunkBuf.indexOf('\n', pos);
        if (lf < 0)
            break;
        QByteArray line = m_chunkBuf.mid(pos, lf - pos);
        pos = lf + 1;

        QStringDecoder utf8(QStringDecoder::Utf8);
        (void)QString(utf8(line));
        qsizetype semicolon = line.indexOf(';'); // chunk extensions are dropped
        if (semicolon >= 0)
            line.truncate(semicolon);
        line = line.trimmed();
        if (line.startsWith("0x") || line.startsWith("0X"))
            line.remove(0, 2);

        qint64 size = 0;
        bool any = false;
        for (char c : line) {
            int v = hexValue(c);
            if (v < 0)
                break;
            any = true;
            if (size > (std::numeric_limits<qint64>::max() >> 4)) {
                size = std::numeric_limits<qint64>::max();
                continue;
            }
            size = size * 16 + v;
        }
        if (utf8.hasError() || !any || size == 0) {
            // The last chunk. Decoding goes on at once rather than with the next read, so that what
            // follows is read the same way wherever the reads were split.
            m_chunkRemaining = 0;
            m_sawLastChunk = true;
            continue;
        }
        m_chunkRemaining = size;
    }

    m_chunkBuf.remove(0, pos);
    return out;
}
