/*
 * Checks the block parser md_parse and the inline parser md_parse_inline by flattening their
 * linked lists into vectors that can be compared. Each helper parses, walks the next pointers,
 * checks the list's own count against that walk, and frees the list through a unique_ptr whose
 * deleter is the matching free call. Block cases cover each line kind, fenced code and
 * colon-fenced status blocks, and the per-line length limit. Inline cases cover each run kind and
 * markers that never close. Null or empty input is expected to give a null list, a zero count and
 * a harmless free.
 */
#include "markdown_ast.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// A node as (kind, text), with "<null>" for a node without text.
struct Item {
    int kind;
    std::string text;
    // The defaulted comparison lets EXPECT_EQ compare whole vectors of items field by field.
    bool operator==(const Item &) const = default;
};

// Lets gtest print an item in a failure message instead of its raw bytes.
void PrintTo(const Item &item, std::ostream *os)
{
    *os << "{" << item.kind << ", \"" << item.text << "\"}";
}

// Text recorded for a null pointer, so a missing text and an empty text stay distinct in
// comparisons.
const char kNull[] = "<null>";

std::vector<Item> blocks(const char *text)
{
    // The unique_ptr calls md_free on the head when the helper returns, including after a failed
    // expectation.
    std::unique_ptr<md_node, decltype(&md_free)> list(md_parse(text), md_free);
    std::vector<Item> items;
    for (const md_node *node = list.get(); node; node = node->next) {
        // Every block node these cases produce is expected to leave its first extra slot null.
        EXPECT_EQ(nullptr, node->extra[0]);
        items.push_back({ node->kind, node->text ? node->text : kNull });
    }
    // The list's own count must agree with the number of nodes reached by following next.
    EXPECT_EQ(items.size(), md_count(list.get()));
    return items;
}

// Headings take one to three hashes and trimmed text, so two hashes with padding and a trailing
// tab give "Two". Four hashes, or a lone hash, stay text, and a hash followed only by spaces gives
// a heading with no text.
TEST(MarkdownBlocks, EachLineKind)
{
    struct {
        const char *text;
        std::vector<Item> expected;
    } cases[] = {
        { "# Title", { { MD_HEADING1, "Title" } } },
        { "##  Two \t ", { { MD_HEADING2, "Two" } } },
        { "### Three", { { MD_HEADING3, "Three" } } },
        { "#### Four", { { MD_TEXT, "#### Four" } } },
        { "#   ", { { MD_HEADING1, kNull } } },
        { "#", { { MD_TEXT, "#" } } },
        { "---\n***\n___\n----", { { MD_RULE, kNull }, { MD_RULE, kNull }, { MD_RULE, kNull }, { MD_TEXT, "----" } } },
        { ">quoted\n> spaced\n>", { { MD_QUOTE, "quoted" }, { MD_QUOTE, "spaced" }, { MD_QUOTE, kNull } } },
        { "- a\n* b\n+ c\n-x", { { MD_LIST_ITEM, "a" }, { MD_LIST_ITEM, "b" }, { MD_LIST_ITEM, "c" }, { MD_TEXT, "-x" } } },
        { "12. apples\n1.5 apples\n3.", { { MD_LIST_ITEM, "apples" }, { MD_TEXT, "1.5 apples" }, { MD_TEXT, "3." } } },
        { "| a | b |\n|---|:-:|\n| --- |\n|", { { MD_TABLE_ROW, "| a | b |" }, { MD_TABLE_SEPARATOR, kNull },
                                              { MD_TABLE_SEPARATOR, kNull }, { MD_TABLE_ROW, "|" } } },
        { "one\n\ntwo", { { MD_TEXT, "one" }, { MD_BLANK, kNull }, { MD_TEXT, "two" } } },
        { "one\r\n\r\ntwo\r\n", { { MD_TEXT, "one" }, { MD_BLANK, kNull }, { MD_TEXT, "two" } } },
        { " \n  \nend\r\r", { { MD_BLANK, kNull }, { MD_TEXT, "  " }, { MD_TEXT, "end" } } },
        { "\n", { { MD_BLANK, kNull } } },
        { "\n\n", { { MD_BLANK, kNull }, { MD_BLANK, kNull } } },
        { "**bold** start", { { MD_TEXT, "**bold** start" } } },
    };
    // Rules need exactly three of one mark, so four dashes stay text. List markers need a
    // following space, and ordered items need digits, a dot and a space. CRLF endings give the
    // same nodes as LF.
    for (const auto &c : cases) {
        // Puts the input into every failure message from this iteration, since all cases share one
        // test.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.expected, blocks(c.text));
    }
    // Null and empty input both give no list, and the count and free calls accept a null list.
    EXPECT_EQ(nullptr, md_parse(nullptr));
    EXPECT_EQ(nullptr, md_parse(""));
    EXPECT_EQ(0u, md_count(nullptr));
    md_free(nullptr);
}

// Fenced lines are kept verbatim, each followed by a line feed, including blank lines and
// markdown-looking lines; the language tag after the fence is not kept. An unclosed code fence
// still yields its lines up to the end of input. An unclosed status block, or a code fence with no
// lines, yields nothing.
TEST(MarkdownBlocks, FencedBlocks)
{
    // Status markers need the exact name: ":::" alone, and ":::tool" with a trailing space, stay
    // text.
    struct {
        const char *text;
        std::vector<Item> expected;
    } cases[] = {
        { "```python\nx = 1\n\n# not a heading\n```\nafter", { { MD_CODE_BLOCK, "x = 1\n\n# not a heading\n" }, { MD_TEXT, "after" } } },
        { "```\n```", { { MD_CODE_BLOCK, "" } } },
        { "```\r\nline\r\n```\r\n", { { MD_CODE_BLOCK, "line\n" } } },
        { "```\none\ntwo", { { MD_CODE_BLOCK, "one\ntwo\n" } } },
        { "```\n", {} },
        { "```\n:::tool\n:::\n```", { { MD_CODE_BLOCK, ":::tool\n:::\n" } } },
        { ":::tool\n正在搜索 weather…\n:::", { { MD_TOOL_BLOCK, "正在搜索 weather…\n" } } },
        { ":::tool\n:::", { { MD_TOOL_BLOCK, "" } } },
        { ":::thinking\nstep 1\n\nstep 2\n:::\nanswer", { { MD_THINKING_BLOCK, "step 1\n\nstep 2\n" }, { MD_TEXT, "answer" } } },
        { ":::thinking\r\nwhy\r\n:::\r\n", { { MD_THINKING_BLOCK, "why\n" } } },
        { "before\n:::tool\nunclosed", { { MD_TEXT, "before" } } },
        { ":::thinking\nunclosed", {} },
        { ":::\n:::tool \n", { { MD_TEXT, ":::" }, { MD_TEXT, ":::tool " } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.expected, blocks(c.text));
    }
}

TEST(MarkdownBlocks, StatusBlocksKeepEveryLineUpToTheirCloser)
{
    // A fence or a status marker inside a reasoning or status block is text of that block.
    EXPECT_EQ((std::vector<Item> { { MD_THINKING_BLOCK, "code:\n```js\nlet a;\n```\n:::tool\nstill thinking\n" },
                                   { MD_TEXT, "done" } }),
              blocks(":::thinking\ncode:\n```js\nlet a;\n```\n:::tool\nstill thinking\n:::\ndone"));
    // A tool block likewise keeps a fence and both status markers, and the blank line after its
    // closer becomes a node of its own.
    EXPECT_EQ((std::vector<Item> { { MD_TOOL_BLOCK, "```\n:::thinking\n:::tool\n" }, { MD_BLANK, kNull } }),
              blocks(":::tool\n```\n:::thinking\n:::tool\n:::\n\n"));
}

TEST(MarkdownBlocks, OverlongBlockLinesAreDroppedButTheBlockStays)
{
    // Trace: the first 40000-byte line makes the text 40001 bytes. The second would need 40001 +
    // 40000 + 2, past the limit, so it is dropped, and "small" still fits after it.
    const std::string big(40000, 'x');
    auto items = blocks(("```\n" + big + "\n" + big + "\nsmall\n```").c_str());
    ASSERT_EQ(1u, items.size());
    EXPECT_EQ(big + "\nsmall\n", items[0].text);

    // The rule is: current length + line length + 2 must stay below 65,536.
    const std::string fits(65533, 'a'), tooLong(65534, 'a');
    // fits gives 0 + 65533 + 2 = 65535, below the limit, so it is kept. tooLong gives 65536, so it
    // is dropped and its block stays with empty text.
    items = blocks((":::thinking\n" + fits + "\n:::\n:::tool\n" + tooLong + "\n:::").c_str());
    ASSERT_EQ(2u, items.size());
    EXPECT_EQ(fits + "\n", items[0].text);
    EXPECT_EQ((Item { MD_TOOL_BLOCK, "" }), items[1]);
}

// One inline run as its kind plus text, url and alt, each null pointer recorded as kNull.
struct InlineRun {
    int kind;
    std::string text, url, alt;
    bool operator==(const InlineRun &) const = default;
};

void PrintTo(const InlineRun &run, std::ostream *os)
{
    *os << "{" << run.kind << ", \"" << run.text << "\", \"" << run.url << "\", \"" << run.alt << "\"}";
}

// Mirrors blocks for inline lists, using md_inline_free and checking md_inline_count against the
// walk.
std::vector<InlineRun> runs(const std::string &text)
{
    std::unique_ptr<md_inline, decltype(&md_inline_free)> list(md_parse_inline(text.c_str()), md_inline_free);
    std::vector<InlineRun> result;
    for (const md_inline *run = list.get(); run; run = run->next)
        result.push_back({ run->kind, run->text ? run->text : kNull, run->url ? run->url : kNull, run->alt ? run->alt : kNull });
    EXPECT_EQ(result.size(), md_inline_count(list.get()));
    return result;
}

// Text between markers becomes separate runs. An empty code span, empty link parts and an empty
// image description are null rather than empty, and an image copies its description into both text
// and alt. Stars that cannot pair, whether spaced or between digits, stay in the surrounding text,
// and stars inside bold are kept literally.
TEST(MarkdownInline, RunsOfEachKind)
{
    const std::string n = kNull;
    struct {
        const char *text;
        std::vector<InlineRun> expected;
    } cases[] = {
        { "plain **bold** tail", { { MD_TEXT, "plain ", n, n }, { MD_BOLD, "bold", n, n }, { MD_TEXT, " tail", n, n } } },
        { "an *em* word", { { MD_TEXT, "an ", n, n }, { MD_ITALIC, "em", n, n }, { MD_TEXT, " word", n, n } } },
        { "run `x()` now", { { MD_TEXT, "run ", n, n }, { MD_CODE, "x()", n, n }, { MD_TEXT, " now", n, n } } },
        { "``", { { MD_CODE, n, n, n } } },
        { "see [docs](https://d.example/a?b=1) ok", { { MD_TEXT, "see ", n, n }, { MD_LINK, "docs", "https://d.example/a?b=1", n }, { MD_TEXT, " ok", n, n } } },
        { "![a cat](cat.png)", { { MD_IMAGE, "a cat", "cat.png", "a cat" } } },
        { "![](x)", { { MD_IMAGE, n, "x", n } } },
        { "[]()", { { MD_LINK, n, n, n } } },
        { "a * b", { { MD_TEXT, "a * b", n, n } } },
        { "2*3**4", { { MD_TEXT, "2*3**4", n, n } } },
        { "**bold *inner* still**", { { MD_BOLD, "bold *inner* still", n, n } } },
        { "*a**b*", { { MD_TEXT, "*a*", n, n }, { MD_ITALIC, "b", n, n } } },
        { "[a](b) [c](d)", { { MD_LINK, "a", "b", n }, { MD_TEXT, " ", n, n }, { MD_LINK, "c", "d", n } } },
        { "[open only", { { MD_TEXT, "[open only", n, n } } },
        { "[a](no close", { { MD_TEXT, "[a](no close", n, n } } },
        { "!not image", { { MD_TEXT, "!not image", n, n } } },
        { "`a` `b`", { { MD_CODE, "a", n, n }, { MD_TEXT, " ", n, n }, { MD_CODE, "b", n, n } } },
        { "中文**粗体**", { { MD_TEXT, "中文", n, n }, { MD_BOLD, "粗体", n, n } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.expected, runs(c.text));
    }
    // As with blocks, null and empty input give no list, and the count and free calls accept null.
    EXPECT_EQ(nullptr, md_parse_inline(nullptr));
    EXPECT_EQ(nullptr, md_parse_inline(""));
    EXPECT_EQ(0u, md_inline_count(nullptr));
    md_inline_free(nullptr);
}

TEST(MarkdownInline, UnmatchedMarkersStayPlainAndKeepLaterMatches)
{
    // Thousands of openers that never close, then real runs: remembered searches must not hide them.
    const std::string opened = std::string(5000, '[') + "](x " + std::string(3000, '!') + "[";
    // The 5000 brackets, the link target with no closing parenthesis and the run of exclamation
    // marks must all land in one text run, with the code and bold spans after them still found.
    auto result = runs(opened + "`c` **b**");
    EXPECT_EQ((std::vector<InlineRun> { { MD_TEXT, opened, kNull, kNull }, { MD_CODE, "c", kNull, kNull },
                                  { MD_TEXT, " ", kNull, kNull }, { MD_BOLD, "b", kNull, kNull } }),
              result);
}

} // namespace
