/* Helpers for the OpenAI chat-completions wire format over NUL-terminated UTF-8 strings.
 *
 * Builders write into a caller-supplied buffer and return the length written without the NUL, or 0 when an
 * argument is missing or the text does not fit; a non-empty buffer is always left NUL-terminated. Nothing is
 * allocated and no state is kept, so every function may run on any thread with its own buffers. */
#ifndef VELMORA_OPENAI_API_H
#define VELMORA_OPENAI_API_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Escapes text for the inside of a JSON string. Bytes below 0x20 other than line feed, carriage return and
 * tab are dropped; everything else from 0x20 up is copied. Returns 0 when the whole text did not fit (an
 * escape is never split) or when text is empty. */
size_t json_escape(const char *text, char *out, size_t out_size);

/* {"role":"...","content":"..."} with both texts escaped. */
size_t json_build_message(const char *role, const char *content, char *out, size_t out_size);

/* A chat-completions request body. messages is inserted as raw JSON (an array built by the caller), the model
 * is escaped. A temperature that is negative or not finite leaves out temperature, max_tokens and tools;
 * max_tokens <= 0 leaves out max_tokens and tools; tools (a JSON array, see tool_call.h) that is NULL or empty
 * is left out. Numbers are written the same way whatever the process locale. */
size_t openai_build_request(const char *model, const char *messages, float temperature, int max_tokens,
                            int stream, const char *tools, char *out, size_t out_size);

/* Reads one streamed chunk (the text of a "data:" event) by plain text search. Each buffer that is given
 * with a non-zero size is set to "" and then filled: content from "content", reasoning from
 * "reasoning_content", else "reasoning", else "thinking", finish from "finish_reason". String escapes are
 * decoded ("\uXXXX" and surrogate pairs to UTF-8); a value that does not fit is cut at a character boundary.
 * Returns -1 for a NULL chunk, 1 for "[DONE]" (no buffer touched), else 0. */
int openai_parse_chunk(const char *chunk, char *content, size_t content_size, char *reasoning,
                       size_t reasoning_size, char *finish, size_t finish_size);

#ifdef __cplusplus
}
#endif

#endif
