/*
 * Builds the JSON array of function definitions for the tools a bit mask selects, and the status
 * blocks written while a tool runs and after it finishes. Each block is a fixed frame around a
 * status word, chosen by substring match on the tool name, plus a display text taken from the
 * arguments when one is found. Text goes only into the caller's buffer and is cut so no UTF-8
 * character is split. The marker builders return the full needed length the way snprintf does,
 * while the definitions builder returns 0 when the array did not fit.
 */
#include "tool_call.h"

#include <string.h>

#include "utf8_detail.h"

using velmora_portable::utf8_sequence_length;

namespace {

struct ToolInfo {
    const char *name;
    const char *description; // a JSON string, quotes included
};

// Entry i answers to bit i of the mask, so this order must follow the TOOL_ enum in tool_call.h.
// Descriptions are pasted into the JSON as they stand, so each must stay a valid quoted JSON
// string.
const ToolInfo kTools[] = {
    { "tavily_search",
      "\"Search the web for current information using Tavily API. Use when the user asks about recent events or "
      "things you don't know.\"" },
    { "web_search", "\"Search the web using the provider's built-in search. Returns titles, URLs, and content snippets.\"" },
    { "fetch_url", "\"Fetch the content of a URL. Use when the user asks to read a webpage.\"" },
    { "get_current_time", "\"Get the current date and time.\"" },
    { "get_device_info", "\"Get basic device information (model, OS version, language).\"" },
    { "generate_image", "\"Generate an image from a text prompt.\"" },
    { "get_image", "\"Fetch and analyze an image from a URL. Use when the user asks to see or analyze an image.\"" },
};

struct StatusWords {
    const char *needle; // nullptr matches every name
    const char *progress;
    const char *done;
};

// Searched top to bottom, and the first needle found inside the name wins, so both search tools
// take the search words. The entry with a null needle must stay last as the catch-all.
const StatusWords kWords[] = {
    { "search", "正在搜索", "已搜索" },
    { "fetch", "正在读取", "已读取" },
    { "time", "获取时间中", "已获取时间" },
    { "device", "获取设备信息中", "已获取设备信息" },
    { "generate_image", "正在生成图片", "已生成图片" },
    { "get_image", "正在解析图片", "已解析图片" },
    { nullptr, "正在调用工具", "已完成工具调用" },
};

// Tried in this order, not by where they appear in the arguments: when both "url" and "prompt" are
// present, the url value is shown.
const char *const kDisplayKeys[] = { "query", "search_query", "url", "prompt" };

constexpr size_t kDisplaySize = 256;
constexpr size_t kDoneDisplayLimit = 60;
const char kEllipsis[] = "…";

const StatusWords &words_for(const char *name) noexcept
{
    for (const StatusWords &words : kWords) {
        if (!words.needle || strstr(name, words.needle))
            return words;
    }
    return kWords[sizeof kWords / sizeof kWords[0] - 1];
}

// The longest prefix of text[0, length) that is at most limit bytes and ends on a character boundary.
size_t utf8_cut(const char *text, size_t length, size_t limit) noexcept
{
    if (length <= limit)
        return length;
    // Walks back over at most three continuation bytes to find the lead byte of the last
    // character. For "a…" (61 E2 80 A6) with limit 3, it stops at E2 with back 1; the sequence
    // needs 3 bytes but only 2 fit, so it returns 1.
    size_t start = limit;
    size_t back = 0;
    while (start > 0 && back < 3 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
        --start;
        ++back;
    }
    if (start == 0)
        return limit;
    size_t expected = utf8_sequence_length(static_cast<unsigned char>(text[start - 1]));
    if (expected > 1 && back + 1 < expected)
        return start - 1;
    return limit;
}

// The text shown beside the status word: the first string value among the display keys, as written in the
// arguments (escapes are not decoded), cut to the output on a character boundary, control bytes as spaces.
void extract_display_text(const char *name, const char *arguments, char *out, size_t size) noexcept
{
    out[0] = '\0';
    if (!name || !arguments)
        return;
    for (const char *key : kDisplayKeys) {
        char quoted[32];
        size_t keyLength = strlen(key);
        quoted[0] = '"';
        memcpy(quoted + 1, key, keyLength);
        quoted[keyLength + 1] = '"';
        quoted[keyLength + 2] = '\0';
        // A plain text search: the quoted key can also match inside another value, and only the
        // first hit is tried for this key.
        const char *value = strstr(arguments, quoted);
        if (!value)
            continue;
        value += keyLength + 2;
        // Skips the colon and spaces. A value that is not a string, such as a number, moves the
        // search on to the next key.
        while (*value == ':' || *value == ' ')
            ++value;
        if (*value != '"')
            continue;
        ++value;
        size_t length = 0;
        // Stops at the first quote, so an escaped quote inside the value ends the display text
        // early.
        while (value[length] && value[length] != '"')
            ++length;
        length = utf8_cut(value, length, size - 1);
        for (size_t i = 0; i < length; ++i) {
            unsigned char c = static_cast<unsigned char>(value[i]);
            out[i] = c < 0x20 || c == 0x7F ? ' ' : char(c);
        }
        out[length] = '\0';
        return;
    }
}

// Joins pieces into out like snprintf: writes what fits (never splitting a character), NUL-terminates and
// returns the length the whole text needs.
size_t join(char *out, size_t size, const char *const *pieces, size_t count) noexcept
{
    // total keeps counting after a cut so the return reports the whole length. Once a piece is
    // cut, later pieces are skipped even if they would fit, so the output is always a prefix of
    // the full text.
    size_t total = 0;
    size_t written = 0;
    bool cut = false;
    for (size_t i = 0; i < count; ++i) {
        size_t length = strlen(pieces[i]);
        total += length;
        if (cut)
            continue;
        size_t room = size - 1 - written;
        size_t take = utf8_cut(pieces[i], length, room);
        memcpy(out + written, pieces[i], take);
        written += take;
        if (take < length)
            cut = true;
    }
    out[written] = '\0';
    return total;
}

} // namespace

extern "C" {

size_t tool_build_definitions(unsigned mask, char *out, size_t out_size)
{
    if (!out || out_size == 0)
        return 0;
    out[0] = '\0';
    size_t length = 0;
    auto put = [&](const char *text) noexcept {
        size_t n = strlen(text);
        // One byte must stay free for the NUL. On overflow the part that fits is still copied and
        // terminated, but the caller then returns 0.
        if (length + n >= out_size) {
            size_t take = out_size - 1 - length;
            memcpy(out + length, text, take);
            length += take;
            out[length] = '\0';
            return false;
        }
        memcpy(out + length, text, n);
        length += n;
        out[length] = '\0';
        return true;
    };
    if (!put("["))
        return 0;
    bool first = true;
    // Bits past the table's last entry are never visited, which is how unknown mask bits are
    // ignored. For example, mask 0x0C writes fetch_url, a comma, then get_current_time.
    for (size_t bit = 0; bit < sizeof kTools / sizeof kTools[0]; ++bit) {
        if (!(mask & (1u << bit)))
            continue;
        if (!first && !put(","))
            return 0;
        first = false;
        if (!put("{\"type\":\"function\",\"function\":{\"name\":\"") || !put(kTools[bit].name)
            || !put("\",\"description\":") || !put(kTools[bit].description) || !put("}}"))
            return 0;
    }
    if (!put("]"))
        return 0;
    return length;
}

size_t tool_build_start_marker(const char *tool_name, const char *arguments, char *out, size_t out_size)
{
    if (!tool_name || !out || out_size == 0)
        return 0;
    char display[kDisplaySize];
    extract_display_text(tool_name, arguments, display, sizeof display);
    const char *word = words_for(tool_name).progress;
    if (!*display) {
        const char *pieces[] = { "\n\n:::tool\n", word, kEllipsis, "\n:::\n\n" };
        return join(out, out_size, pieces, 4);
    }
    const char *pieces[] = { "\n\n:::tool\n", word, " ", display, kEllipsis, "\n:::\n\n" };
    return join(out, out_size, pieces, 6);
}

size_t tool_build_done_marker(const char *tool_name, const char *arguments, char *out, size_t out_size)
{
    if (!tool_name || !out || out_size == 0)
        return 0;
    char display[kDisplaySize];
    extract_display_text(tool_name, arguments, display, sizeof display);
    const char *word = words_for(tool_name).done;
    if (!*display) {
        const char *pieces[] = { "\n:::tool\n", word, "\n:::\n" };
        return join(out, out_size, pieces, 3);
    }
    const char *suffix = "";
    size_t length = strlen(display);
    // Only the done block trims a long display text, to 60 bytes on a character boundary, and
    // marks the cut with the ellipsis. Shorter text gets no ellipsis.
    if (length > kDoneDisplayLimit) {
        display[utf8_cut(display, length, kDoneDisplayLimit)] = '\0';
        suffix = kEllipsis;
    }
    const char *pieces[] = { "\n:::tool\n", word, " ", display, suffix, "\n:::\n" };
    return join(out, out_size, pieces, 6);
}

} // extern "C"
