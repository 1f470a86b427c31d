#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Pure pieces of reading an HTTP/1.1 response: where the header block ends, what the header block says,
// and the chunked transfer-coding decoder. No sockets here; the TLS client feeds them.

// Looks for the end of the header block in buf: CR LF CR LF, or LF LF, whichever comes first. Scanning
// starts at from (pass the length before the latest append minus 3 to avoid rescanning). Returns the length
// of the header block and sets bodyStart to the index behind the blank line; -1 when there is no end yet.
qsizetype httpFindHeaderEnd(const QByteArray& buf, qsizetype from, qsizetype* bodyStart);

struct HTTPResponseHead {
    int statusCode { 0 }; // 0 when the status line holds no number
    bool chunked { false }; // the last transfer coding is "chunked"
    qint64 contentLength { -1 }; // -1 when absent or unreadable
};

// Reads the status code (skipping "HTTP/" and the version) and the framing fields of a header block.
HTTPResponseHead httpParseResponseHead(const QByteArray& headerBlock);

// Decodes a chunked body fed in pieces of any size; sizes, data and line breaks may be split anywhere.
// After the last chunk, later bytes are read as further chunks, as a server that keeps writing would mean.
class HTTPChunkDecoder final {
public:
    // Appends the piece and returns the body bytes it completes (possibly empty).
    QByteArray feed(QByteArrayView piece);

    // The size-zero chunk (or a size line that is no size) has been read: the body is complete.
    bool sawLastChunk() const { return m_sawLastChunk; }

    void reset();

private:
    // Bytes still owed by the current chunk; -1 while a size line is expected; 0 after the last chunk.
    qint64 m_chunkRemaining { -1 };
    QByteArray m_chunkBuf; // received bytes not decoded yet
    bool m_sawLastChunk { false };
};
