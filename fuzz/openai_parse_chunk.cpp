// Reads arbitrary text as a stream chunk, and runs the builders over it, into buffers of input-chosen sizes.
#include "openai_api.h"
#include "tool_call.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool validUtf8(const char *text, size_t length)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    size_t i = 0;
    while (i < length) {
        unsigned char c = s[i];
        size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > length)
            return false;
        for (size_t k = 1; k < n; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
        }
        if ((c == 0xE0 && s[i + 1] < 0xA0) || (c == 0xED && s[i + 1] > 0x9F) || (c == 0xF0 && s[i + 1] < 0x90)
            || (c == 0xF4 && s[i + 1] > 0x8F))
            return false;
        i += n;
    }
    return true;
}

// Aborts unless the buffer holds a NUL within size bytes, and, for valid UTF-8 input, a valid UTF-8 value:
// a value cut to fit must not end in part of a character.
void checkValue(const std::vector<char> &buf, size_t size, bool inputValid)
{
    if (size == 0)
        return;
    const void *nul = memchr(buf.data(), '\0', size);
    if (!nul)
        abort();
    if (inputValid && !validUtf8(buf.data(), size_t(static_cast<const char *>(nul) - buf.data())))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 3)
        return 0;
    const size_t contentSize = bytes[0];
    const size_t reasoningSize = bytes[1];
    const size_t outSize = size_t(bytes[2]) * 8;
    const std::string text(reinterpret_cast<const char *>(bytes + 3), size - 3);
    const char *chunk = text.c_str();

    // Guard bytes after each buffer catch writes past the given size under the sanitizers.
    std::vector<char> content(contentSize + 1, '\x5A'), reasoning(reasoningSize + 1, '\x5A'), finish(16 + 1, '\x5A');
    int result = openai_parse_chunk(chunk, content.data(), contentSize, reasoning.data(), reasoningSize,
                                    finish.data(), 16);
    if (result != 0 && result != 1)
        abort();
    if (result == 0) {
        const bool valid = validUtf8(chunk, strlen(chunk));
        checkValue(content, contentSize, valid);
        checkValue(reasoning, reasoningSize, valid);
        checkValue(finish, 16, valid);
    }
    if (content[contentSize] != '\x5A' || reasoning[reasoningSize] != '\x5A' || finish[16] != '\x5A')
        abort();

    std::vector<char> out(outSize + 1, '\x5A');
    size_t n = json_escape(chunk, out.data(), outSize);
    if (outSize && (n >= outSize || out[outSize] != '\x5A' || strlen(out.data()) >= outSize))
        abort();
    n = json_build_message(chunk, chunk, out.data(), outSize);
    if (outSize && (n >= outSize || strlen(out.data()) >= outSize))
        abort();
    n = openai_build_request(chunk, "[]", float(bytes[0]) / 100.0f, bytes[1], bytes[2] & 1, chunk, out.data(), outSize);
    if (outSize && (n >= outSize || strlen(out.data()) >= outSize))
        abort();
    n = tool_build_start_marker(chunk, chunk, out.data(), outSize);
    if (outSize && strlen(out.data()) >= outSize)
        abort();
    n = tool_build_done_marker("web_search", chunk, out.data(), outSize);
    if (outSize && (strlen(out.data()) >= outSize || out[outSize] != '\x5A'))
        abort();
    (void)n;
    return 0;
}
