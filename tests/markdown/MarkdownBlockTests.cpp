// Block level: which rule claims each line, in which order, and what the finished text holds.
#include "MarkdownTestUtil.h"
#include "Services/MarkdownParser.h"

#include <gtest/gtest.h>

using mdtest::baseFont;
using mdtest::describe;

namespace {

// Sends the text through the full block parser at a layout width of 300 and prints the result with
// describe(). The `fast` flag goes through as the parser's fourth argument;
// FastModeOnlyTurnsOffDisplayMaths pins down what that flag changes.
QString render(const QString& text, bool fast = false)
{
    return describe(MarkdownParser::attributedStringFromMarkdown(text, baseFont(), 300, fast));
}

// One case of LineRulesInOrder: a label that is printed when the case fails, the markdown in
// UTF-8, and the describe() string the whole rendering must equal.
struct BlockCase {
    const char* name;
    const char* markdown;
    const char* expected;
};

// Rule colour (light mode) and the header row look of tables, as describe() prints them.
#define RULE "0,0,0,0.1"
// Header cells carry this style. The " │ " between header cells keeps the same background but
// takes the hairline colour, so a two-column header row has three runs.
#define HEAD "B15 0.15,0.2,0.35 bg=0.9,0.93,0.97"
// The background of the first, third, and every other odd body row, as in the "| 1 | 2 |" row
// below.
#define ODD "bg=0.97,0.97,0.97"

// Each expected string is the complete rendering, so a rule that claims a line too early or too
// late shows up as an extra or missing run. For example, "para\n---" must give a paragraph
// followed by a rule and not an underlined heading, and "a\n\n\n\nb" must give the same single
// "⏎⏎" gap as "a\n\nb".
const BlockCase kBlockCases[] = {
    { "empty", "", "" },
    { "only removed invisibles", "\u200B\uFEFF\u00AD\u2060", "" },
    { "paragraph lines", "a\nb", "[a|R15 text][⏎][b|R15 text][⏎]" },
    { "one blank line", "a\n\nb", "[a|R15 text][⏎⏎][b|R15 text][⏎]" },
    { "three blank lines as one", "a\n\n\n\nb", "[a|R15 text][⏎⏎][b|R15 text][⏎]" },
    { "list after paragraph", "para\n- x\n* y\n+ z",
        "[para|R15 text][⏎⏎][•  x|R15 text][⏎][•  y|R15 text][⏎][•  z|R15 text][⏎]" },
    { "nested bullets keep up to three spaces", "  - sub\n    - deep",
        "[  •  sub|R15 text][⏎][- deep|R15 text][⏎]" },
    { "bullet glyphs", "• glyph\n●x\n◦\tdot", "[•  glyph|R15 text][⏎][•  x|R15 text][⏎][•  dot|R15 text][⏎]" },
    { "empty bullet takes two lines", "- ", "[•  ⏎|R15 text][⏎]" },
    { "headings with and without space", "#Title\n## Sub\n###  two spaces",
        "[Title|B23 text][⏎|R15 text][Sub|B21 text][⏎|R15 text][ two spaces|B19 text][⏎|R15 text]" },
    { "seven hashes are a paragraph", "####### x", "[####### x|R15 text][⏎]" },
    { "level 5 and 6 sizes", "##### five\n###### six",
        "[five|B15 text][⏎|R15 text][six|B14 text][⏎|R15 text]" },
    { "heading keeps its markers", "# **not bold**", "[**not bold**|B23 text][⏎|R15 text]" },
    { "rule after paragraph, not an underline", "para\n---",
        "[para|R15 text][⏎][⏎|R15 " RULE "][ ⏎|R15 " RULE " bg=" RULE "][⏎|R15 " RULE "]" },
    { "spaced hyphens are no rule", "- - -", "[•  - -|R15 text][⏎]" },
    { "ordered items", "1. a\n2.、b\n3) c\n4）d\n③ e\n⑳x",
        "[1.  a|R15 text][⏎][2.  b|R15 text][⏎][3)  c|R15 text][⏎][4)  d|R15 text][⏎][3.  e|R15 text][⏎][20.  x|R15 text][⏎]" },
    { "not ordered items", "5.\n6、x\n12.x", "[5.|R15 text][⏎][6、x|R15 text][⏎][12.x|R15 text][⏎]" },
    { "quotes", "> hi\n>*there*",
        "[▎ |R15 tint][hi⏎|R15 secondary][▎ |R15 tint][*there*⏎|R15 secondary]" },
    { "fence with a separator row is a table", "```\n| a | b |\n|---|---|\n| 1 | 2 |\n```\nafter",
        "[a|" HEAD "][ │ |B15 hairline bg=0.9,0.93,0.97][b⏎|" HEAD "]"
        "[1|R15 text " ODD "][ │ |R15 hairline " ODD "][2⏎|R15 text " ODD "][⏎|R15 text][⏎][after|R15 text][⏎]" },
    { "fence without separator is code", "```\n| a |\n| b |\n```",
        "[⏎|M14 text][| a |⏎| b |⏎|M14 text bg=code][⏎|M14 text][⏎]" },
    { "code keeps indentation and fills empty lines", "```python\ndef f():\n\n    return **1**\n```",
        "[⏎|M14 text][def f():⏎ ⏎    return **1**⏎|M14 text bg=code][⏎|M14 text][⏎]" },
    { "line after a table is not lost", "| a |\n| - |\nplain", "[a⏎|" HEAD "][⏎plain|R15 text][⏎]" },
    { "status line", "\n\n:::tool\n正在搜索“天气”…\n:::\n\n", "[⏎· 正在搜索“天气”…⏎⏎|I14 0.6,0.6,0.6]" },
    { "two status lines join", ":::tool\n已获取时间\n已搜索“x”\n:::", "[⏎· 已获取时间 · 已搜索“x”⏎⏎|I14 0.6,0.6,0.6]" },
    { "empty status block", ":::tool\n:::", "" },
    { "unclosed status block is dropped", "x\n:::tool\n正在搜索…", "[x|R15 text][⏎]" },
    { "a new opener renders the open block", ":::tool\none\n:::tool\ntwo\n:::",
        "[⏎· one⏎⏎⏎· two⏎⏎|I14 0.6,0.6,0.6]" },
    { "status block inside an open fence", "```\nx\n:::tool\nline\n:::\ny\n```",
        "[⏎· line⏎⏎|I14 0.6,0.6,0.6][⏎|M14 text][x⏎y⏎|M14 text bg=code][⏎|M14 text][⏎]" },
    { "display maths", "$$x$$\n$$ \na\nb$$\n$$ dropped",
        "[⏎|M14 secondary][x⏎|M14 secondary bg=code][⏎⏎|M14 secondary][a⏎b$$⏎|M14 secondary bg=code][⏎|M14 secondary]" },
    { "bracket maths is a paragraph", "\\[ x^2 \\]", "[[ x^2 ]|R15 text][⏎]" },
    { "emoji sequences lose their joiners", "👨\u200D💻☀\uFE0F→",
        "[👨💻☀|E15 text][→|R15 text][⏎]" },
};

}

// All cases run in the non-fast mode. The case name is streamed into the failure message, so a
// failure in the shared loop still names its input.
TEST(MarkdownBlocks, LineRulesInOrder)
{
    for (const BlockCase& c : kBlockCases)
        EXPECT_EQ(render(QString::fromUtf8(c.markdown)), QString::fromUtf8(c.expected)) << c.name;
}

TEST(MarkdownBlocks, FastModeOnlyTurnsOffDisplayMaths)
{
    // In fast mode the four signs pair up as two empty inline maths spans around x, which leaves x
    // as plain paragraph text.
    EXPECT_EQ(render("$$x$$", true), "[x|R15 text][⏎]");
    // Each "$$" line is a paragraph whose two signs pair up as empty inline maths.
    EXPECT_EQ(render("$$\na\n$$", true), "[⏎][a|R15 text][⏎⏎]");
    // One input touches a heading, a list, a table, a fence, a status block and inline italics.
    // Equal output in both modes shows that fast mode leaves every one of these rules alone.
    const char* others = "# T\n- a\n| x |\n```\nc\n```\n:::tool\ns\n:::\n*i*";
    EXPECT_EQ(render(others, true), render(others, false));
}

TEST(MarkdownBlocks, StreamingTextEndsInsideBlocks)
{
    // The fence is drawn as code even when it holds a table, and without the closing line break.
    EXPECT_EQ(render("```cpp\nint x;\n|a|\n|---|", true), "[⏎|M14 text][int x;⏎|a|⏎|---|⏎|M14 text bg=code][⏎|M14 text]");
    // A header row plus a separator row is already a table. It ends with a single line break run,
    // with no paragraph after it.
    EXPECT_EQ(render("| a | b |\n|---|", true), "[a|" HEAD "][ │ |B15 hairline bg=0.9,0.93,0.97][b⏎|" HEAD "][⏎|R15 text]");
    // A "$$" block that is never closed is still drawn as display maths around everything that
    // follows it.
    EXPECT_EQ(render("$$\nx = 1", false), "[⏎|M14 secondary][x = 1⏎|M14 secondary bg=code][⏎|M14 secondary]");
    // A status block that is still open when the text ends is dropped. Only the paragraph before
    // it and its blank-line gap remain.
    EXPECT_EQ(render("answer\n\n:::tool\n正在读取 https://exa", true), "[answer|R15 text][⏎⏎]");
}

TEST(MarkdownBlocks, ContentPastTheLengthLimitsIsPlainText)
{
    // Markdown is detected by the absence of '*' in the output. The leading "**b** " loses its
    // stars only when it is parsed as bold, so any '*' means the content came back as plain text.
    auto isMarkdown = [](const QString& content, bool streaming) {
        auto rendered = MarkdownParser::renderedTextForContent(content, baseFont(), 300, streaming);
        return !rendered.string().contains(QLatin1Char('*'));
    };
    // The six characters of "**b** " plus 7994 x's make exactly 8000 characters.
    QString at8000 = QString("**b** ") + QString(7994, u'x');
    ASSERT_EQ(at8000.size(), 8000);
    QString at8001 = at8000 + "x";
    QString at10001 = at8000 + QString(2001, u'x');
    // In streaming mode 8000 characters are still parsed and 8001 are not. Without streaming, 8001
    // characters are parsed but 10001 are not.
    EXPECT_TRUE(isMarkdown(at8000, true));
    EXPECT_FALSE(isMarkdown(at8001, true));
    EXPECT_TRUE(isMarkdown(at8001, false));
    EXPECT_FALSE(isMarkdown(at10001, false));

    // Past the streaming limit the content comes back unchanged, in a single run.
    auto plain = MarkdownParser::renderedTextForContent(at8001, baseFont(), 300, true);
    EXPECT_EQ(plain.string(), at8001);
    EXPECT_EQ(plain.runs().size(), 1u);
    // A rendering that gives nothing falls back to the plain text.
    EXPECT_EQ(describe(MarkdownParser::renderedTextForContent(":::tool\n:::", baseFont(), 300, false)),
        "[:::tool⏎:::|R15 text]");
}
