// Parses arbitrary text into Markdown blocks, then every block's text into inline runs.
#include "markdown_ast.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// Parses the input up to its first NUL with md_parse and walks the block list. It aborts on an
// inline or out-of-range kind, on a fenced block whose text is missing or reaches 65536 bytes, on
// an empty non-NULL text elsewhere, or on a filled extra slot. Each node's text is also run
// through the inline parser and freed. The walked count must equal md_count before the list is
// freed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(bytes), size);
    md_node *first = md_parse(text.c_str());
    size_t count = 0;
    for (md_node *node = first; node; node = node->next) {
        ++count;
        if (int(node->kind) < MD_TEXT || node->kind > MD_BLANK || node->kind == MD_BOLD || node->kind == MD_ITALIC
            || node->kind == MD_CODE || node->kind == MD_LINK || node->kind == MD_IMAGE)
            abort();
        const bool fenced = node->kind == MD_CODE_BLOCK || node->kind == MD_TOOL_BLOCK || node->kind == MD_THINKING_BLOCK;
        if (fenced && (!node->text || strlen(node->text) >= 65536))
            abort();
        if (!fenced && node->text && !*node->text)
            abort();
        if (node->extra[0] || node->extra[1] || node->extra[2])
            abort();
        if (node->text) {
            md_inline *runs = md_parse_inline(node->text);
            md_inline_free(runs);
        }
    }
    if (count != md_count(first))
        abort();
    md_free(first);
    return 0;
}
