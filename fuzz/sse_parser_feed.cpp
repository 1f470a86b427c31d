// Feeds arbitrary bytes to the event-stream parser in pieces whose sizes come from the input itself.
#include "sse.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Seen {
    size_t events = 0;
};

void onEvent(const char *data, size_t length, int is_done, void *user)
{
    if (length == 0 || length > 65535 || data[length] != '\0')
        abort();
    if (is_done != (length >= 6 && memcmp(data, "[DONE]", 6) == 0))
        abort();
    static_cast<Seen *>(user)->events++;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the piece size (1 to 256 bytes); a zero bit 7 also resets once half-way.
    const size_t piece = size_t(bytes[0] & 0x7F) * 2 + 1;
    const bool resetHalfWay = !(bytes[0] & 0x80);
    const char *text = reinterpret_cast<const char *>(bytes + 1);
    size_t remaining = size - 1;

    Seen seen;
    sse_parser *parser = sse_parser_create(onEvent, &seen);
    if (!parser)
        return 0;
    size_t fed = 0;
    bool didReset = false;
    while (remaining > 0) {
        size_t n = remaining < piece ? remaining : piece;
        sse_parser_feed(parser, text + fed, n);
        fed += n;
        remaining -= n;
        if (resetHalfWay && !didReset && fed * 2 >= size - 1) {
            sse_parser_reset(parser);
            didReset = true;
        }
    }
    sse_parser_feed(parser, "\n\n", 2);
    sse_parser_destroy(parser);
    return 0;
}
