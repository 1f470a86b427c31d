/*
 * Unit tests for the HTTP response parsing helpers: the chunked-body decoder, reading status and
 * framing from a response head, and finding the end of the header block. The decoder test feeds
 * each wire text whole and then split at every pair of cut points, so the body and completion flag
 * must come out the same however the bytes arrive. The head tests pin the framing rules: a final
 * chunked Transfer-Encoding takes precedence over Content-Length, and unusable or conflicting
 * lengths give -1.
 */
#include "Services/HTTPResponseParser.h"

#include <QList>
#include <gtest/gtest.h>

namespace {

struct Decoded {
    QByteArray body;
    bool complete { false };
};

// Feeds wire to one decoder in slices that end at each cut, then feeds the rest. Cuts must rise
// and stay within wire, and a cut equal to the previous one yields an empty slice that the decoder
// must accept.
Decoded decodeInPieces(const QByteArray& wire, const QList<qsizetype>& cuts)
{
    HTTPChunkDecoder decoder;
    Decoded out;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        out.body += decoder.feed(QByteArrayView(wire).sliced(from, cut - from));
        from = cut;
    }
    out.body += decoder.feed(QByteArrayView(wire).sliced(from));
    out.complete = decoder.sawLastChunk();
    return out;
}

}

TEST(HTTPChunkDecoder, SameBodyWhereverTheBytesAreSplit)
{
    struct Case {
        QByteArray wire;
        QByteArray body;
        bool complete;
    };
    // The cases cover chunk extensions with a quoted semicolon, bare LF line ends, sizes with and
    // without 0x, and a size padded with spaces. In the third case, size 4 takes ab\r\n as data,
    // so CRLF inside chunk data is kept.
    const Case cases[] = {
        { "5\r\nhello\r\n0\r\n\r\n", "hello", true },
        { "5;name=\"x;y\"\r\nhello\r\nA\n0123456789\n0\n\n", "hello0123456789", true },
        { "0x4\r\nab\r\n\r\n 2 \r\nxy\r\n0;last\r\n\r\n", "ab\r\nxy", true },
        { "3\r\nabc\r\n4\r\nde", "abcde", false }, // cut inside the second chunk
        { "3\r\nabc", "abc", false }, // no last chunk
        { "zz\r\nabc\r\n", "", true }, // a size line that is no size ends the body
        // After the last chunk, whatever follows is read as further chunks.
        { "1\r\na\r\n0\r\n\r\n2\r\nbc\r\n", "abc", true },
    };
    for (const Case& c : cases) {
        const std::string name = c.wire.toStdString();
        const Decoded whole = decodeInPieces(c.wire, {});
        EXPECT_EQ(whole.body, c.body) << name;
        EXPECT_EQ(whole.complete, c.complete) << name;
        // j starts at i, so cuts at 0, at the very end and at the same place are all tried; a
        // 12-byte wire gives 13 times 14 over 2, or 91 splits.
        for (qsizetype i = 0; i <= c.wire.size(); ++i) {
            for (qsizetype j = i; j <= c.wire.size(); ++j) {
                const Decoded split = decodeInPieces(c.wire, { i, j });
                ASSERT_EQ(split.body, c.body) << name << " cut at " << i << "," << j;
                ASSERT_EQ(split.complete, c.complete) << name << " cut at " << i << "," << j;
            }
        }
    }
}

TEST(HTTPChunkDecoder, NonUTF8SizeLineIsTheLastChunk)
{
    HTTPChunkDecoder decoder;
    // The size line carrying byte 0xff makes the decoder report the last chunk, so wxyz is never
    // delivered.
    EXPECT_EQ(decoder.feed("3\r\nabc\r\n4;\xff\r\nwxyz\r\n"), "abc");
    EXPECT_TRUE(decoder.sawLastChunk());
}

TEST(HTTPResponseHead, StatusAndFraming)
{
    struct Case {
        QByteArray block;
        int status;
        bool chunked;
        qint64 length;
    };
    // Chunked counts only as the final coding, in any letter case and across repeated
    // Transfer-Encoding headers. Equal repeated Content-Lengths are kept; differing or negative
    // ones give -1. A missing numeric status gives 0, whatever the protocol word.
    const Case cases[] = {
        { "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked", 200, true, -1 },
        { "HTTP/1.1 201 Created\r\ntransfer-encoding:  gzip, CHUNKED \r\nContent-Length: 5", 201, true, -1 },
        { "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked", 200, true, -1 },
        { "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip", 200, false, -1 },
        { "HTTP/1.1 200 OK\r\nX-Note: chunked\r\nContent-Type: text/chunked\r\nContent-Length: 12", 200, false, 12 },
        { "HTTP/1.1 200 OK\nContent-Length: 7\nContent-Length: 7", 200, false, 7 },
        { "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nContent-Length: 8", 200, false, -1 },
        { "HTTP/1.1 200 OK\r\nContent-Length: -3", 200, false, -1 },
        { "HTTP/1.0   404 Not Found", 404, false, -1 },
        { "ICY 200 OK", 200, false, -1 },
        { "HTTP/1.1 OK", 0, false, -1 },
        { "", 0, false, -1 },
    };
    for (const Case& c : cases) {
        const HTTPResponseHead head = httpParseResponseHead(c.block);
        EXPECT_EQ(head.statusCode, c.status) << c.block.toStdString();
        EXPECT_EQ(head.chunked, c.chunked) << c.block.toStdString();
        EXPECT_EQ(head.contentLength, c.length) << c.block.toStdString();
    }
}

TEST(HTTPResponseHead, HeaderEndIsTheFirstBlankLineOfEitherKind)
{
    struct Case {
        QByteArray buf;
        qsizetype end;
        qsizetype body;
    };
    // Worked example: in the first buffer the status line and A: b take 21 bytes, so CRLFCRLF
    // starts at 21 and the body at 25. In the third buffer, CR LF LF is matched as LF LF starting
    // at 22, with the body at 24. A trailing lone CR is not yet an end and gives -1.
    const Case cases[] = {
        { "HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody", 21, 25 },
        { "HTTP/1.1 200 OK\nA: b\n\nbody\r\n\r\n", 20, 22 },
        { "HTTP/1.1 200 OK\r\nA: b\r\n\n", 22, 24 },
        { "HTTP/1.1 200 OK\r\nA: b\r\n\r", -1, 0 },
        { "\n\n", 0, 2 },
    };
    for (const Case& c : cases) {
        qsizetype body = 0;
        EXPECT_EQ(httpFindHeaderEnd(c.buf, 0, &body), c.end) << c.buf.toStdString();
        // body is checked only when an end was found.
        if (c.end >= 0) {
            EXPECT_EQ(body, c.body) << c.buf.toStdString();
        }
    }
}
