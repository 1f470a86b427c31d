/*
 * Builds the JSON bodies of chat requests into caller buffers and pulls string fields out of one
 * streamed reply chunk. Output goes through Writer, which keeps the buffer NUL-terminated and
 * marks a body that did not fit, so each builder returns 0 instead of a length for a cut body.
 * Reading uses a text search rather than a JSON parser: find_field locates a quoted key, and
 * extract_string decodes the string after it, trimming a broken UTF-8 tail when the buffer is too
 * small.
 */
#include "openai_api.h"

#include <charconv>
#include <cmath>
#include <stdint.h>
#include <string.h>

#include "utf8_detail.h"

using velmora_portable::utf8_sequence_length;

namespace {

// Writes into a caller's buffer, remembering whether everything fit. The buffer stays NUL-terminated.
struct Writer {
    char *out;
    size_t size;
    size_t length = 0;
    bool fits = true;

    Writer(char *buffer, size_t bufferSize) noexcept
        : out(buffer)
        , size(bufferSize)
    {
        // This needs size of at least 1, which every caller checks first; an unfilled result reads
        // "" rather than stale bytes.
        out[0] = '\0';
    }

    size_t room() const noexcept { return size - 1 - length; }

    void put(const char *bytes, size_t count) noexcept
    {
        if (!fits)
            return;
        // With size 8, length 5 and a 4-byte piece, 2 bytes are copied, length becomes 7, and
        // every later put or escaped is ignored.
        if (count > room()) {
            memcpy(out + length, bytes, room());
            length = size - 1;
            out[length] = '\0';
            fits = false;
            return;
        }
        memcpy(out + length, bytes, count);
        length += count;
        out[length] = '\0';
    }

    void put(const char *text) noexcept { put(text, strlen(text)); }

    // Escapes text as a JSON string body; stops before an escape that would not fit whole.
    void escaped(const char *text) noexcept
    {
        if (!fits)
            return;
        for (const unsigned char *at = reinterpret_cast<const unsigned char *>(text); *at; ++at) {
            const char *escape = nullptr;
            switch (*at) {
            case '"': escape = "\\\""; break;
            case '\\': escape = "\\\\"; break;
            case '\n': escape = "\\n"; break;
            case '\r': escape = "\\r"; break;
            case '\t': escape = "\\t"; break;
            default:
                // Other control bytes below 0x20 are dropped, not escaped; bytes from 0x80 up are
                // copied as they are.
                if (*at < 0x20)
                    continue;
            }
            // An escape is written whole or not at all, so the output never ends in a lone
            // backslash.
            size_t need = escape ? 2 : 1;
            if (need > room()) {
                fits = false;
                break;
            }
            if (escape) {
                out[length++] = escape[0];
                out[length++] = escape[1];
            } else {
                out[length++] = char(*at);
            }
        }
        out[length] = '\0';
    }

    // A cut body gives 0, and so does an empty text that fit.
    size_t result() const noexcept { return fits ? length : 0; }
};

// After a cut at length, drops a trailing multi-byte character that lost some of its bytes.
size_t trim_partial_utf8(const char *text, size_t length) noexcept
{
    size_t start = length;
    size_t back = 0;
    while (start > 0 && back < 3 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
        --start;
        ++back;
    }
    if (start == 0)
        return length;
    unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    size_t expected = utf8_sequence_length(lead);
    // Steps back over at most three continuation bytes to the lead byte. If the helper reports 3
    // bytes for a lead followed by one continuation, back + 1 = 2 < 3, so the cut moves to just
    // before the lead. With no lead before them, the length is kept.
    if (expected > 1 && back + 1 < expected)
        return start - 1;
    return length;
}

int hex_value(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads four hex digits at text; -1 when they are not all there.
long hex4(const char *text) noexcept
{
    long value = 0;
    for (int i = 0; i < 4; ++i) {
        // A NUL is not a hex digit, so a short escape at the end of text stops here without
        // reading past the terminator.
        int digit = hex_value(text[i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

size_t encode_utf8(uint32_t cp, char *out) noexcept
{
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

// The position of the value of "name" (its first quoted occurrence anywhere), or nullptr.
const char *find_field(const char *chunk, const char *name) noexcept
{
    char quoted[64];
    size_t nameLength = strlen(name);
    if (nameLength > sizeof quoted - 3)
        nameLength = sizeof quoted - 3;
    quoted[0] = '"';
    memcpy(quoted + 1, name, nameLength);
    quoted[nameLength + 1] = '"';
    quoted[nameLength + 2] = '\0';
    // Plain search, so the key may sit in any nested object or inside a string value; the quotes
    // keep "content" from matching inside "reasoning_content".
    const char *found = strstr(chunk, quoted);
    if (!found)
        return nullptr;
    found += nameLength + 2;
    while (*found == ':' || *found == ' ' || *found == '\t')
        ++found;
    return found;
}

// Copies the JSON string at value into out, decoding escapes. Returns the bytes written, 0 when value is not
// a string.
size_t extract_string(const char *value, char *out, size_t size) noexcept
{
    out[0] = '\0';
    if (*value != '"')
        return 0;
    const char *at = value + 1;
    size_t length = 0;
    bool cut = false;
    while (*at && *at != '"') {
        char decoded[4];
        size_t count = 1;
        if (*at != '\\') {
            decoded[0] = *at++;
        } else {
            ++at;
            char c = *at;
            if (!c)
                break;
            ++at;
            switch (c) {
            case 'n': decoded[0] = '\n'; break;
            case 'r': decoded[0] = '\r'; break;
            case 't': decoded[0] = '\t'; break;
            case 'b': decoded[0] = '\b'; break;
            case 'f': decoded[0] = '\f'; break;
            case 'u': {
                long unit = hex4(at);
                // Without four hex digits the escape becomes a plain "u", and the bytes after it
                // are read as ordinary text.
                if (unit < 0) {
                    decoded[0] = 'u';
                    break;
                }
                at += 4;
                uint32_t cp = uint32_t(unit);
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    long low = (at[0] == '\\' && at[1] == 'u') ? hex4(at + 2) : -1;
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t(low) - 0xDC00);
                        at += 6;
                    } else {
                        cp = 0xFFFD;
                    }
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    cp = 0xFFFD;
                }
                if (cp == 0) {
                    // A NUL would end the C string early.
                    count = 0;
                    break;
                }
                count = encode_utf8(cp, decoded);
                break;
            }
            default: decoded[0] = c; break;
            }
        }
        // One byte is kept for the NUL, and a decoded character is written whole or the copy
        // stops.
        if (length + count > size - 1) {
            cut = true;
            break;
        }
        memcpy(out + length, decoded, count);
        length += count;
    }
    // Raw bytes are copied one at a time, so only a cut can split a multi-byte character.
    if (cut)
        length = trim_partial_utf8(out, length);
    out[length] = '\0';
    return length;
}

// 0 when the field is missing or not a string, -1 for null, else the bytes copied.
long extract_string_or_null(const char *chunk, const char *name, char *out, size_t size) noexcept
{
    out[0] = '\0';
    const char *value = find_field(chunk, name);
    if (!value)
        return 0;
    if (strncmp(value, "null", 4) == 0)
        return -1;
    return long(extract_string(value, out, size));
}

} // namespace

extern "C" {

size_t json_escape(const char *text, char *out, size_t out_size)
{
    if (!text || !out || out_size == 0)
        return 0;
    Writer writer(out, out_size);
    writer.escaped(text);
    return writer.result();
}

size_t json_build_message(const char *role, const char *content, char *out, size_t out_size)
{
    if (!role || !content || !out || out_size == 0)
        return 0;
    Writer writer(out, out_size);
    writer.put("{\"role\":\"");
    writer.escaped(role);
    writer.put("\",\"content\":\"");
    writer.escaped(content);
    writer.put("\"}");
    return writer.result();
}

size_t openai_build_request(const char *model, const char *messages, float temperature, int max_tokens,
                            int stream, const char *tools, char *out, size_t out_size)
{
    if (!model || !messages || !out || out_size == 0)
        return 0;
    // The optional fields are chained: a negative or non-finite temperature also drops max_tokens
    // and tools, and max_tokens of 0 or less drops tools.
    const bool withTemperature = std::isfinite(temperature) && temperature >= 0;
    const bool withMaxTokens = withTemperature && max_tokens > 0;
    const bool withTools = withMaxTokens && tools && *tools;

    Writer writer(out, out_size);
    writer.put("{\"model\":\"");
    writer.escaped(model);
    writer.put("\",\"messages\":");
    // messages and tools are inserted unescaped, so they must already be JSON.
    writer.put(messages);
    writer.put(",\"stream\":");
    writer.put(stream ? "true" : "false");
    if (withTemperature) {
        // to_chars ignores the process locale, unlike printf.
        char number[64];
        // Two fixed decimals: 0.7f, stored as about 0.69999999, prints as "0.70".
        auto written = std::to_chars(number, number + sizeof number, double(temperature), std::chars_format::fixed, 2);
        writer.put(",\"temperature\":");
        writer.put(number, size_t(written.ptr - number));
    }
    if (withMaxTokens) {
        char number[16];
        auto written = std::to_chars(number, number + sizeof number, max_tokens);
        writer.put(",\"max_tokens\":");
        writer.put(number, size_t(written.ptr - number));
    }
    if (withTools) {
        writer.put(",\"tools\":");
        writer.put(tools);
        writer.put(",\"tool_choice\":\"auto\"");
    }
    writer.put("}");
    return writer.result();
}

int openai_parse_chunk(const char *chunk, char *content, size_t content_size, char *reasoning,
                       size_t reasoning_size, char *finish, size_t finish_size)
{
    if (!chunk)
        return -1;
    // Exactly "[DONE]" returns 1 and leaves every buffer unwritten.
    if (strcmp(chunk, "[DONE]") == 0)
        return 1;
    if (content && content_size)
        extract_string_or_null(chunk, "content", content, content_size);
    if (reasoning && reasoning_size) {
        static const char *const names[] = { "reasoning_content", "reasoning", "thinking" };
        for (const char *name : names) {
            // Names are tried in order until one yields text; each try first empties the buffer,
            // so a key that is null or "" lets the next name be tried.
            if (extract_string_or_null(chunk, name, reasoning, reasoning_size) > 0)
                break;
        }
    }
    if (finish && finish_size)
        extract_string_or_null(chunk, "finish_reason", finish, finish_size);
    return 0;
}

} // extern "C"
