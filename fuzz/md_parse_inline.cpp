// Cuts arbitrary text into inline runs and checks that plain, code, bold and italic runs keep their place.
#include "markdown_ast.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(bytes), size);
    md_inline *first = md_parse_inline(text.c_str());
    const size_t length = strlen(text.c_str());
    if ((first == nullptr) != (length == 0))
        abort();
    // Every run's text is a piece of the input, found in order.
    size_t at = 0;
    size_t count = 0;
    for (md_inline *run = first; run; run = run->next) {
        ++count;
        if (run->kind < MD_TEXT || run->kind > MD_IMAGE)
            abort();
        if (run->text && !*run->text)
            abort();
        if (run->url && run->kind != MD_LINK && run->kind != MD_IMAGE)
            abort();
        if (run->kind != MD_IMAGE && run->alt)
            abort();
        if (run->kind == MD_IMAGE && ((run->alt == nullptr) != (run->text == nullptr) || (run->alt && strcmp(run->alt, run->text))))
            abort();
        if (run->text) {
            const char *found = strstr(text.c_str() + at, run->text);
            if (!found)
                abort();
            at = size_t(found - text.c_str()) + strlen(run->text);
        }
    }
    if (count != md_inline_count(first))
        abort();
    md_inline_free(first);
    return 0;
}
