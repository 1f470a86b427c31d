/* Internal to the portable library: UTF-8 helpers its units share. Not part of the C interface. */
#ifndef VELMORA_UTF8_DETAIL_H
#define VELMORA_UTF8_DETAIL_H

#ifdef __cplusplus
#include <cstddef>

namespace velmora_portable {

// Length of the UTF-8 sequence that the lead byte c starts (1 for anything that is not a lead byte).
inline size_t utf8_sequence_length(unsigned char c) noexcept
{
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    if (c >= 0xE0)
        return c <= 0xEF ? 3 : 1;
    if (c >= 0xC2)
        return 2;
    return 1;
}

}
#endif

#endif
