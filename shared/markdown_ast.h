/* The Markdown subset that chat answers use, parsed into two flat singly linked lists: block nodes (one per
 * line or fenced block) and inline runs of one line. Lists are heap objects owned by the caller and released
 * with md_free / md_inline_free. No global state. */
#ifndef VELMORA_MARKDOWN_AST_H
#define VELMORA_MARKDOWN_AST_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum md_kind {
    MD_TEXT = 0,
    MD_BOLD = 1,
    MD_ITALIC = 2,
    MD_CODE = 3,
    MD_LINK = 4,
    MD_IMAGE = 5,
    MD_HEADING1 = 6,
    MD_HEADING2 = 7,
    MD_HEADING3 = 8,
    MD_CODE_BLOCK = 9,
    MD_QUOTE = 10,
    MD_LIST_ITEM = 11,
    MD_TABLE_ROW = 12,
    MD_TABLE_SEPARATOR = 13,
    MD_TOOL_BLOCK = 14,
    MD_THINKING_BLOCK = 15,
    MD_RULE = 16,
    MD_BLANK = 17
} md_kind;

/* A block node. text is NULL where the node holds no text, except for code, tool and thinking blocks, whose
 * text is "" when they held no lines. md_parse leaves extra[] NULL; a caller may put strings allocated with
 * malloc there and md_free releases them. */
typedef struct md_node {
    md_kind kind;
    char *text;
    char *extra[3];
    struct md_node *next;
} md_node;

/* An inline run: MD_TEXT, MD_BOLD, MD_ITALIC, MD_CODE, MD_LINK (url set) or MD_IMAGE (url set, alt equal to
 * text). Empty pieces are NULL. */
typedef struct md_inline {
    md_kind kind;
    char *text;
    char *url;
    char *alt;
    struct md_inline *next;
} md_inline;

/* NULL for a missing or empty text. If memory runs out part-way, the nodes made so far are returned. */
md_node *md_parse(const char *text);
void md_free(md_node *first);
size_t md_count(const md_node *first);

/* Runs of one line; NULL for a missing or empty text. Linear in the length of the text. */
md_inline *md_parse_inline(const char *text);
void md_inline_free(md_inline *first);
size_t md_inline_count(const md_inline *first);

#ifdef __cplusplus
}
#endif

#endif
