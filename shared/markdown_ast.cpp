/*
 * Turns chat Markdown into two flat lists. md_parse cuts the text at line feeds and runs a small
 * mode machine: lines of a fenced code, tool or thinking block go into an Accumulator, and every
 * other line goes to plain_line, which picks a block kind from its leading marker. md_parse_inline
 * scans one line left to right, with one Finder per closing marker, and flushes the pending plain
 * text before each marked run. NodeList and InlineList do all the appending and refuse everything
 * after the first failed allocation.
 */
#include "markdown_ast.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Each block accumulator holds at most this many bytes, its terminating NUL included.
constexpr size_t kAccumulatorLimit = 65536;

// A copy of text[0, length) as a heap string; nullptr for an empty piece or when memory runs out.
char *substr(const char *text, size_t length) noexcept
{
    // Zero-length pieces become nullptr rather than "", which is how nodes and runs mark an absent
    // text; callers tell this apart from a failed malloc by the length they passed.
    if (length == 0)
        return nullptr;
    char *copy = static_cast<char *>(malloc(length + 1));
    if (!copy)
        return nullptr;
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// The text of a fenced block: always a string, "" when it held nothing.
char *block_text(const char *text, size_t length) noexcept
{
    // Unlike substr, length 0 still allocates one byte, so an empty fenced block gets "" and
    // nullptr can only mean malloc failed, which make_node then treats as failure through
    // textExpected.
    char *copy = static_cast<char *>(malloc(length + 1));
    if (!copy)
        return nullptr;
    if (length)
        memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// Builds the node list in order. Once memory runs out the list is closed and everything later is dropped,
// so the caller always gets a well-formed list.
struct NodeList {
    md_node *first = nullptr;
    md_node *last = nullptr;
    bool failed = false;

    // Takes ownership of text.
    void make_node(md_kind kind, char *text, bool textExpected) noexcept
    {
        // A nullptr where text was expected means the copy failed: the node is dropped, failed is
        // set, and md_parse stops reading further lines.
        if (failed || (textExpected && !text)) {
            free(text);
            failed = true;
            return;
        }
        // calloc leaves next and all three extra slots null, as md_parse promises for extra[].
        md_node *node = static_cast<md_node *>(calloc(1, sizeof(md_node)));
        if (!node) {
            free(text);
            failed = true;
            return;
        }
        node->kind = kind;
        node->text = text;
        if (last)
            last->next = node;
        else
            first = node;
        last = node;
    }

    void add(md_kind kind, const char *text, size_t length) noexcept
    {
        make_node(kind, substr(text, length), length != 0);
    }

    void add_empty(md_kind kind) noexcept { make_node(kind, nullptr, false); }
};

// A growable block accumulator capped at kAccumulatorLimit.
struct Accumulator {
    char *bytes = nullptr;
    size_t length = 0;
    size_t capacity = 0;

    ~Accumulator() { free(bytes); }

    void clear() noexcept { length = 0; }

    // Adds line and a line feed, or drops the line when the block would outgrow its limit.
    void append_line(const char *line, size_t lineLength) noexcept
    {
        // The +2 counts the line feed and the NUL that block_text adds. With length 65530, a
        // 3-byte line gives 65535, fits, and leaves length 65534; a 4-byte line gives 65536 and is
        // dropped, while a later shorter line may still fit.
        if (length + lineLength + 2 >= kAccumulatorLimit)
            return;
        size_t needed = length + lineLength + 1;
        if (needed > capacity) {
            // Starts at 256 and doubles until the line fits, so capacity 256 and needed 300 give
            // 512; the cap never falls below needed because of the check above.
            size_t grown = capacity ? capacity : 256;
            while (grown < needed)
                grown *= 2;
            if (grown > kAccumulatorLimit)
                grown = kAccumulatorLimit;
            char *moved = static_cast<char *>(realloc(bytes, grown));
            if (!moved)
                return;
            bytes = moved;
            capacity = grown;
        }
        memcpy(bytes + length, line, lineLength);
        bytes[length + lineLength] = '\n';
        length += lineLength + 1;
    }
};

bool begins_with(const char *line, size_t length, const char *prefix, size_t prefixLength) noexcept
{
    return length >= prefixLength && memcmp(line, prefix, prefixLength) == 0;
}

bool equals(const char *line, size_t length, const char *text) noexcept
{
    size_t textLength = strlen(text);
    return length == textLength && memcmp(line, text, textLength) == 0;
}

bool is_space_or_tab(char c) noexcept { return c == ' ' || c == '\t'; }

// The text after a marker, without the spaces and tabs after the marker and the white space at the end.
void extract_after(NodeList &list, md_kind kind, const char *line, size_t length, size_t markerLength) noexcept
{
    // A line that is only the marker, such as "# " or ">", becomes a node of that kind with no
    // text.
    if (length <= markerLength) {
        list.add_empty(kind);
        return;
    }
    size_t start = markerLength;
    while (start < length && is_space_or_tab(line[start]))
        ++start;
    // Trailing spaces, tabs and line-end bytes are trimmed, so "- item \t" gives "item"; if
    // nothing is left, add gets length 0 and stores nullptr.
    size_t end = length;
    while (end > start && (is_space_or_tab(line[end - 1]) || line[end - 1] == '\r' || line[end - 1] == '\n'))
        --end;
    list.add(kind, line + start, end - start);
}

bool is_table_sep(const char *line, size_t length) noexcept
{
    // Any other character rules a separator out, and both a pipe and a dash are needed: "|:--|"
    // qualifies, "|  |" stays a row.
    bool pipe = false, dash = false;
    for (size_t i = 0; i < length; ++i) {
        switch (line[i]) {
        case '|': pipe = true; break;
        case '-': dash = true; break;
        case ':':
        case ' ':
        case '\t':
        case '\r':
        case '\n': break;
        default: return false;
        }
    }
    return pipe && dash;
}

// One line outside every fenced block.
void plain_line(NodeList &list, const char *line, size_t length) noexcept
{
    // One space counts as blank like an empty line; two spaces fall through to MD_TEXT.
    if (length == 0 || equals(line, length, " "))
        return list.add_empty(MD_BLANK);
    if (begins_with(line, length, "### ", 4))
        return extract_after(list, MD_HEADING3, line, length, 4);
    if (begins_with(line, length, "## ", 3))
        return extract_after(list, MD_HEADING2, line, length, 3);
    if (begins_with(line, length, "# ", 2))
        return extract_after(list, MD_HEADING1, line, length, 2);
    // Only these exact lines are rules: "- - -" becomes a list item and "----" plain text.
    if (equals(line, length, "---") || equals(line, length, "***") || equals(line, length, "___"))
        return list.add_empty(MD_RULE);
    if (line[0] == '>')
        return extract_after(list, MD_QUOTE, line, length, 1);
    if (begins_with(line, length, "- ", 2) || begins_with(line, length, "* ", 2) || begins_with(line, length, "+ ", 2))
        return extract_after(list, MD_LIST_ITEM, line, length, 2);
    // An ordered item needs digits then ". ": "12. x" uses a 4-byte marker and keeps "x", while
    // "12." or "12.x" stays plain text.
    size_t digits = 0;
    while (digits < length && line[digits] >= '0' && line[digits] <= '9')
        ++digits;
    if (digits > 0 && begins_with(line + digits, length - digits, ". ", 2))
        return extract_after(list, MD_LIST_ITEM, line, length, digits + 2);
    if (line[0] == '|') {
        if (is_table_sep(line, length))
            return list.add_empty(MD_TABLE_SEPARATOR);
        return list.add(MD_TABLE_ROW, line, length);
    }
    list.add(MD_TEXT, line, length);
}

// Finds needle at or after a position, remembering the last answer: when the positions asked for only grow,
// a line is scanned once per needle however many unmatched markers it holds.
struct Finder {
    const char *text;
    size_t length;
    const char *needle;
    size_t needleLength;
    size_t askedFrom = 0;
    size_t answer = 0; // == length when there is no occurrence at or after askedFrom
    bool valid = false;

    size_t find_from(size_t from) noexcept
    {
        // The cached answer still holds when from is not before the last start and either nothing
        // was found then, so nothing lies later, or from has not passed the answer, so nothing
        // lies between. Asked from 3 with answer 10, asking from 7 returns 10 with no search,
        // asking from 11 searches again.
        if (valid && from >= askedFrom && (answer == length || from <= answer))
            return answer;
        askedFrom = from;
        valid = true;
        answer = length;
        // Guards the subtraction and a region shorter than the needle; the answer is then "none".
        if (from >= length || length - from < needleLength)
            return answer;
        const char *found = static_cast<const char *>(memmem(text + from, length - from, needle, needleLength));
        if (found)
            answer = size_t(found - text);
        return answer;
    }
};

struct InlineList {
    md_inline *first = nullptr;
    md_inline *last = nullptr;
    bool failed = false;

    // text == nullptr with a non-zero length means an allocation failed.
    void make_inline(md_kind kind, const char *text, size_t textLength, const char *url, size_t urlLength) noexcept
    {
        if (failed)
            return;
        md_inline *run = static_cast<md_inline *>(calloc(1, sizeof(md_inline)));
        if (!run) {
            failed = true;
            return;
        }
        run->kind = kind;
        run->text = substr(text, textLength);
        if (kind == MD_LINK || kind == MD_IMAGE)
            run->url = substr(url, urlLength);
        if (kind == MD_IMAGE)
            run->alt = substr(text, textLength);
        // Every non-empty piece must have copied; otherwise the run and its partial copies are
        // freed and the list is closed. An empty text leaves both text and alt nullptr.
        if ((textLength && !run->text) || (urlLength && (kind == MD_LINK || kind == MD_IMAGE) && !run->url)
            || (kind == MD_IMAGE && textLength && !run->alt)) {
            free(run->text);
            free(run->url);
            free(run->alt);
            free(run);
            failed = true;
            return;
        }
        if (last)
            last->next = run;
        else
            first = run;
        last = run;
    }
};

} // namespace

extern "C" {

md_node *md_parse(const char *text)
{
    if (!text || !*text)
        return nullptr;
    enum class Mode { Normal, Code, Tool, Thinking };
    Mode mode = Mode::Normal;
    NodeList list;
    Accumulator code;
    Accumulator block;

    const size_t total = strlen(text);
    size_t at = 0;
    while (at < total && !list.failed) {
        const char *line = text + at;
        // Without a further line feed the line runs to the end of text, and at then passes total,
        // ending the loop: "a\n" gives just the line "a", with no empty line after it.
        const char *feed = static_cast<const char *>(memchr(line, '\n', total - at));
        size_t length = feed ? size_t(feed - line) : total - at;
        at += length + 1;
        while (length > 0 && line[length - 1] == '\r')
            --length;

        // Any line starting with three backticks opens or closes a code block; the rest of the
        // opening line, such as a language name, is not kept.
        const bool fence = begins_with(line, length, "```", 3);
        switch (mode) {
        case Mode::Code:
            if (fence) {
                list.make_node(MD_CODE_BLOCK, block_text(code.bytes, code.length), true);
                code.clear();
                mode = Mode::Normal;
            } else {
                code.append_line(line, length);
            }
            continue;
        case Mode::Tool:
        case Mode::Thinking:
            // Everything up to the closer is the block's text, fences and markers included.
            if (equals(line, length, ":::")) {
                list.make_node(mode == Mode::Tool ? MD_TOOL_BLOCK : MD_THINKING_BLOCK,
                               block_text(block.bytes, block.length), true);
                block.clear();
                mode = Mode::Normal;
            } else {
                block.append_line(line, length);
            }
            continue;
        case Mode::Normal:
            break;
        }
        // Only the exact lines ":::tool" and ":::thinking" open those blocks; ":::tool x" is plain
        // text.
        if (fence) {
            code.clear();
            mode = Mode::Code;
        } else if (equals(line, length, ":::tool")) {
            block.clear();
            mode = Mode::Tool;
        } else if (equals(line, length, ":::thinking")) {
            block.clear();
            mode = Mode::Thinking;
        } else {
            plain_line(list, line, length);
        }
    }
    // An unclosed code block is kept only if it gathered some bytes; an unclosed tool or thinking
    // block yields no node.
    if (mode == Mode::Code && code.length > 0)
        list.make_node(MD_CODE_BLOCK, block_text(code.bytes, code.length), true);
    return list.first;
}

void md_free(md_node *first)
{
    while (first) {
        md_node *next = first->next;
        free(first->text);
        for (char *extra : first->extra)
            free(extra);
        free(first);
        first = next;
    }
}

size_t md_count(const md_node *first)
{
    size_t count = 0;
    for (; first; first = first->next)
        ++count;
    return count;
}

md_inline *md_parse_inline(const char *text)
{
    if (!text || !*text)
        return nullptr;
    const size_t n = strlen(text);
    // Each Finder scans forward only once while the positions asked for keep growing, so a line
    // full of unmatched openers stays linear.
    Finder closeBracket { text, n, "](", 2 };
    Finder closeParen { text, n, ")", 1 };
    Finder backtick { text, n, "`", 1 };
    Finder doubleStar { text, n, "**", 2 };
    Finder star { text, n, "*", 1 };
    InlineList list;
    size_t s = 0;
    size_t i = 0;

    // Emits the plain text gathered since s before each marked run, so runs keep input order.
    auto flush = [&] {
        if (i > s)
            list.make_inline(MD_TEXT, text + s, i - s, nullptr, 0);
    };

    while (i < n && !list.failed) {
        const char c = text[i];
        // "![a](b)" gives m 3 and e 6: text and alt "a", url "b", and scanning resumes at 7.
        // Without a closer the "!" stays plain text and the "[" is then tried as a link.
        if (c == '!' && i + 1 < n && text[i + 1] == '[') {
            size_t m = closeBracket.find_from(i + 2);
            size_t e = m < n ? closeParen.find_from(m + 2) : n;
            if (e < n) {
                flush();
                list.make_inline(MD_IMAGE, text + i + 2, m - (i + 2), text + m + 2, e - (m + 2));
                i = s = e + 1;
                continue;
            }
        }
        // Takes the first "](" and the first ")" after it, so brackets do not nest: "[a [b](c)"
        // gives the link text "a [b".
        if (c == '[') {
            size_t m = closeBracket.find_from(i + 1);
            size_t e = m < n ? closeParen.find_from(m + 2) : n;
            if (e < n) {
                flush();
                list.make_inline(MD_LINK, text + i + 1, m - (i + 1), text + m + 2, e - (m + 2));
                i = s = e + 1;
                continue;
            }
        }
        if (c == '`') {
            size_t e = backtick.find_from(i + 1);
            if (e < n) {
                flush();
                list.make_inline(MD_CODE, text + i + 1, e - (i + 1), nullptr, 0);
                i = s = e + 1;
                continue;
            }
        }
        // Bold is tried before italic, so "**b**" is one bold run of "b" and scanning resumes
        // after both closing stars.
        if (c == '*' && i + 1 < n && text[i + 1] == '*') {
            size_t e = doubleStar.find_from(i + 2);
            if (e < n) {
                flush();
                list.make_inline(MD_BOLD, text + i + 2, e - (i + 2), nullptr, 0);
                i = s = e + 2;
                continue;
            }
        }
        // At the end of text, text[i + 1] is the NUL terminator, so a final single star is still
        // tried.
        if (c == '*' && text[i + 1] != '*') {
            size_t e = star.find_from(i + 1);
            // A star that starts a "**" pair does not close italic: in "*a**" nothing matches and
            // all the stars stay plain text.
            if (e < n && text[e + 1] != '*') {
                flush();
                list.make_inline(MD_ITALIC, text + i + 1, e - (i + 1), nullptr, 0);
                i = s = e + 1;
                continue;
            }
        }
        ++i;
    }
    if (!list.failed && n > s)
        list.make_inline(MD_TEXT, text + s, n - s, nullptr, 0);
    return list.first;
}

void md_inline_free(md_inline *first)
{
    while (first) {
        md_inline *next = first->next;
        free(first->text);
        free(first->url);
        free(first->alt);
        free(first);
        first = next;
    }
}

size_t md_inline_count(const md_inline *first)
{
    size_t count = 0;
    for (; first; first = first->next)
        ++count;
    return count;
}

} // extern "C"
