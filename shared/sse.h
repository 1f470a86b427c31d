/* Incremental parser for a server-sent-event stream.
 *
 * Feed the bytes of a response body in chunks of any size; the callback runs once per event that carried
 * "data:" lines, inside sse_parser_feed and on the caller's thread. Event names, ids, retry times and
 * comments are ignored. One parser belongs to one caller at a time; there is no global state. */
#ifndef VELMORA_SSE_H
#define VELMORA_SSE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* data is the event's data, NUL-terminated and valid only during the call; length excludes the NUL.
 * is_done is 1 when the data begins with "[DONE]", else 0. */
typedef void (*sse_event_callback)(const char *data, size_t length, int is_done, void *user_data);

typedef struct sse_parser sse_parser;

/* Returns NULL when memory runs out. callback may be NULL: events are then parsed and dropped. */
sse_parser *sse_parser_create(sse_event_callback callback, void *user_data);
/* Accepts NULL. */
void sse_parser_destroy(sse_parser *parser);
/* Forgets the partial line and the pending event; grown buffers are kept. Accepts NULL. */
void sse_parser_reset(sse_parser *parser);
/* Does nothing for a NULL parser, NULL bytes or a count of 0.
 * A line longer than 65,536 bytes, or event data beyond 65,535 bytes, drops the whole event it belongs to:
 * a cut payload is never delivered. An over-long comment line (one beginning with ":") carries nothing and
 * is skipped to its end, leaving its event as it was. */
void sse_parser_feed(sse_parser *parser, const char *bytes, size_t count);

#ifdef __cplusplus
}
#endif

#endif
