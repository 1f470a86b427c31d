#include "sse.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr uint32_t kInitialCapacity = 4096;
constexpr uint32_t kMaxCapacity = 65536;

} // namespace

struct sse_parser {
    sse_event_callback callback;
    void *user_data;
    char *line;
    uint32_t line_length;
    uint32_t line_capacity;
    char *data;
    uint32_t data_length;
    uint32_t data_capacity;
    int has_data;
    // The current line outgrew its buffer: the rest of it is skipped up to its line end.
    int line_overflow;
    // The line that outgrew its buffer is a comment: it carries nothing, so its event stays whole.
    int overflow_is_comment;
    // Part of the pending event was lost; it is dropped at its blank line instead of delivered cut.
    int event_broken;
    // The last byte seen ended a line with a carriage return, so a line feed right after it (even in the
    // next feed) belongs to the same line ending.
    int after_cr;
};

namespace {

// Grows *buffer by doubling until it holds needed bytes, never past kMaxCapacity. On failure the old buffer
// stays valid.
bool ensure_cap(char **buffer, uint32_t *capacity, size_t needed) noexcept
{
    if (needed <= *capacity)
        return true;
    if (needed > kMaxCapacity)
        return false;
    uint32_t grown = *capacity;
    while (grown < needed)
        grown *= 2;
    char *moved = static_cast<char *>(realloc(*buffer, grown));
    if (!moved)
        return false;
    *buffer = moved;
    *capacity = grown;
    return true;
}

// Appends to the event data, keeping room for the terminating NUL.
bool append_data(sse_parser *p, const char *bytes, size_t count) noexcept
{
    if (!ensure_cap(&p->data, &p->data_capacity, size_t(p->data_length) + count + 1))
        return false;
    if (count)
        memcpy(p->data + p->data_length, bytes, count);
    p->data_length += uint32_t(count);
    return true;
}

void end_event(sse_parser *p) noexcept
{
    if (p->has_data && p->data_length != 0 && !p->event_broken) {
        int is_done = p->data_length >= 6 && memcmp(p->data, "[DONE]", 6) == 0;
        p->data[p->data_length] = '\0';
        if (p->callback)
            p->callback(p->data, p->data_length, is_done, p->user_data);
    }
    p->data_length = 0;
    p->has_data = 0;
    p->event_broken = 0;
}

void process_line(sse_parser *p, const char *line, size_t length) noexcept
{
    if (length == 0) {
        end_event(p);
        return;
    }
    if (length < 5 || memcmp(line, "data:", 5) != 0)
        return;
    if (p->event_broken)
        return;
    size_t at = 5;
    while (at < length && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    if (p->has_data && !append_data(p, "\n", 1)) {
        p->event_broken = 1;
        return;
    }
    if (!append_data(p, line + at, length - at))
        p->event_broken = 1;
    p->has_data = 1;
}

// A line ending was reached: the gathered line is complete.
void finish_line(sse_parser *p) noexcept
{
    if (!p->line_overflow)
        process_line(p, p->line, p->line_length);
    else if (!p->overflow_is_comment)
        p->event_broken = 1;
    p->line_length = 0;
    p->line_overflow = 0;
    p->overflow_is_comment = 0;
}

// Adds a run of bytes without line endings to the current line.
void append_line(sse_parser *p, const char *bytes, size_t count) noexcept
{
    if (p->line_overflow || count == 0)
        return;
    if (!ensure_cap(&p->line, &p->line_capacity, size_t(p->line_length) + count)) {
        const char first = p->line_length ? p->line[0] : bytes[0];
        p->line_overflow = 1;
        p->overflow_is_comment = first == ':';
        return;
    }
    memcpy(p->line + p->line_length, bytes, count);
    p->line_length += uint32_t(count);
}

} // namespace

extern "C" {

sse_parser *sse_parser_create(sse_event_callback callback, void *user_data)
{
    sse_parser *p = static_cast<sse_parser *>(calloc(1, sizeof(sse_parser)));
    if (!p)
        return nullptr;
    p->line = static_cast<char *>(malloc(kInitialCapacity));
    p->data = static_cast<char *>(malloc(kInitialCapacity));
    if (!p->line || !p->data) {
        free(p->line);
        free(p->data);
        free(p);
        return nullptr;
    }
    p->callback = callback;
    p->user_data = user_data;
    p->line_capacity = kInitialCapacity;
    p->data_capacity = kInitialCapacity;
    return p;
}

void sse_parser_destroy(sse_parser *parser)
{
    if (!parser)
        return;
    free(parser->line);
    free(parser->data);
    free(parser);
}

void sse_parser_reset(sse_parser *parser)
{
    if (!parser)
        return;
    parser->line_length = 0;
    parser->data_length = 0;
    parser->has_data = 0;
    parser->line_overflow = 0;
    parser->overflow_is_comment = 0;
    parser->event_broken = 0;
    parser->after_cr = 0;
}

void sse_parser_feed(sse_parser *parser, const char *bytes, size_t count)
{
    if (!parser || !bytes || count == 0)
        return;
    const char *at = bytes;
    const char *end = bytes + count;
    if (parser->after_cr && *at == '\n')
        ++at;
    parser->after_cr = 0;
    while (at < end) {
        // Take the run up to the next line ending in one step.
        const char *stop = at;
        while (stop < end && *stop != '\n' && *stop != '\r')
            ++stop;
        append_line(parser, at, size_t(stop - at));
        if (stop == end)
            return;
        finish_line(parser);
        at = stop + 1;
        if (*stop == '\r') {
            if (at == end)
                parser->after_cr = 1;
            else if (*at == '\n')
                ++at;
        }
    }
}

} // extern "C"
