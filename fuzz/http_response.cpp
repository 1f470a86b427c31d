// Feeds a server's response bytes through the header-end search, the head parser and the chunk decoder,
// in pieces whose sizes come from the input, as the TLS client does. Checks that the decoded body never
// depends on where the reads were split.
#include "Services/HTTPResponseParser.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int step = data[0] % 17 + 1;
    const QByteArray wire(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));

    QByteArray header;
    qsizetype bodyStart = -1;
    qsizetype pos = 0;
    while (pos < wire.size() && bodyStart < 0) {
        const qsizetype scanFrom = header.size() - 3;
        header += wire.mid(pos, step);
        pos += step;
        qsizetype start = 0;
        const qsizetype end = httpFindHeaderEnd(header, scanFrom, &start);
        if (end >= 0) {
            qsizetype wholeStart = 0;
            if (httpFindHeaderEnd(header, 0, &wholeStart) != end || wholeStart != start)
                std::abort(); // the incremental search must agree with a full scan
            (void)httpParseResponseHead(header.left(end));
            bodyStart = pos - (header.size() - start);
        }
    }
    if (bodyStart < 0)
        return 0;

    const QByteArray body = wire.mid(bodyStart);
    HTTPChunkDecoder whole;
    const QByteArray expected = whole.feed(body);
    HTTPChunkDecoder pieces;
    QByteArray got;
    for (qsizetype i = 0; i < body.size(); i += step)
        got += pieces.feed(QByteArrayView(body).sliced(i, std::min<qsizetype>(step, body.size() - i)));
    if (got != expected || pieces.sawLastChunk() != whole.sawLastChunk())
        std::abort();
    return 0;
}
