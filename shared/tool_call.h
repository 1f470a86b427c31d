/* Tool definitions for an OpenAI-format request and the status blocks written into an answer while a tool
 * runs (":::tool", one status line, ":::"). Caller-supplied buffers, no allocation, no state. */
#ifndef VELMORA_TOOL_CALL_H
#define VELMORA_TOOL_CALL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bits of a tool mask, in the order the definitions are written. Other bits are ignored. */
enum {
    TOOL_TAVILY_SEARCH = 1 << 0,
    TOOL_WEB_SEARCH = 1 << 1,
    TOOL_FETCH_URL = 1 << 2,
    TOOL_GET_CURRENT_TIME = 1 << 3,
    TOOL_GET_DEVICE_INFO = 1 << 4,
    TOOL_GENERATE_IMAGE = 1 << 5,
    TOOL_GET_IMAGE = 1 << 6
};

/* The JSON array of the selected definitions ("[]" for mask 0). Returns its length, or 0 when out is missing
 * or the array did not fit. */
size_t tool_build_definitions(unsigned mask, char *out, size_t out_size);

/* The progress block for a call of tool_name with its JSON arguments (which may be NULL). Returns the length
 * the whole block needs without the NUL, even when it was cut to fit: a result >= out_size means cut.
 * Returns 0 when tool_name or out is missing or out_size is 0. */
size_t tool_build_start_marker(const char *tool_name, const char *arguments, char *out, size_t out_size);
/* The same for the block written after the call. */
size_t tool_build_done_marker(const char *tool_name, const char *arguments, char *out, size_t out_size);

#ifdef __cplusplus
}
#endif

#endif
