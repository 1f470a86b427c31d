// Block renderers: tables, code, status blocks, the reasoning marker and the colour-emoji pass.
#include "MarkdownTestUtil.h"
#include "App/iOS6Theme.h"
#include "Services/MarkdownParser.h"

#include <gtest/gtest.h>

using mdtest::baseFont;
using mdtest::describe;

namespace {

// Renders table lines straight through the table renderer, skipping block detection, and prints
// the result with describe().
QString table(const QStringList& lines)
{
    ui::AttributedString out;
    MarkdownParser::_appendTable(lines, out, baseFont());
    return describe(out);
}

// Runs only the status renderer and returns its text without attributes.
QString status(const QStringList& lines)
{
    ui::AttributedString out;
    MarkdownParser::_appendToolStatus(lines, out, baseFont());
    return out.string();
}

}

TEST(MarkdownRenderers, TablesArePaddedTextWithRowColours)
{
    // Rows of two, three and two cells give three columns; missing cells are blank and padded; the
    // separator row is not drawn; body rows alternate their backgrounds.
    ui::AttributedString out;
    MarkdownParser::_appendTable({ "| Name | 值 |", "|---|---|", "| Velmora | 1 | x |", "| b | 22 |", "|c|" }, out, baseFont());
    // Column widths count characters, so "值" counts as one, like "1". Column one is padded to
    // "Velmora" (7), column two to "22" (2), and column three to "x" (1). Each cell gets one space
    // before " │ ", and the output ends with an extra empty line.
    EXPECT_EQ(out.string(), QString::fromUtf8(
        "Name    │ 值  │  \n"
        "Velmora │ 1  │ x\n"
        "b       │ 22 │  \n"
        "c       │    │  \n"
        "\n"));
    EXPECT_EQ(describe(out.attributedSubstring({ 0, 7 })), "[Name   |B15 0.15,0.2,0.35 bg=0.9,0.93,0.97]");
    auto backgroundOfLine = [&](int line) {
        qsizetype start = 0;
        for (int i = 0; i < line; ++i)
            start = out.string().indexOf('\n', start) + 1;
        return out.attributesAt(start).backgroundColor;
    };
    EXPECT_EQ(backgroundOfLine(1), ui::Color(0.97, 0.97, 0.97));
    EXPECT_EQ(backgroundOfLine(2), iOS6Theme::codeBackgroundColor());
    EXPECT_EQ(backgroundOfLine(3), ui::Color(0.97, 0.97, 0.97));
    // The final empty line after the table has no background.
    EXPECT_FALSE(out.attributesAt(out.length() - 1).backgroundColor.has_value());
    EXPECT_EQ(out.attributesAt(out.string().indexOf(QString::fromUtf8("│"))).foregroundColor, iOS6Theme::hairlineColor());
}

TEST(MarkdownRenderers, TableEdgeCases)
{
    // A single row is a header with nothing after it, followed by the trailing line break.
    EXPECT_EQ(table({ "| only |" }), "[only⏎|B15 0.15,0.2,0.35 bg=0.9,0.93,0.97][⏎|R15 text]");
    // Alignment cells begin with ":" and are drawn as an ordinary row.
    ui::AttributedString out;
    MarkdownParser::_appendTable({ "| a | b |", "|:--|--:|" }, out, baseFont());
    // Both rows are drawn, padded to the widest cell of each column. The output ends with the
    // usual empty line.
    EXPECT_EQ(out.string(), QString::fromUtf8("a   │ b  \n:-- │ --:\n\n"));
    // No lines produce no output at all.
    EXPECT_EQ(table({}), "");

    iOS6Theme::setDarkMode(true);
    // In dark mode the header and the odd rows switch to their dark colours, while body text is
    // still the theme's text colour.
    EXPECT_EQ(table({ "|h|", "|x|" }),
        "[h⏎|B15 0.85,0.88,0.95 bg=0.15,0.18,0.25][x⏎|R15 text bg=0.1,0.1,0.12][⏎|R15 text]");
}

TEST(MarkdownRenderers, StatusLinesAndReasoningMarker)
{
    // All status lines join into one line, each set off by "· ". A blank line comes before them
    // and two line breaks come after.
    EXPECT_EQ(status({ ":::tool", "正在搜索“a”…", "已搜索“a”" }), QString::fromUtf8("\n· 正在搜索“a”… · 已搜索“a”\n\n"));
    // An opener alone, an empty list, and an opener followed only by an empty line all produce no
    // text.
    EXPECT_EQ(status({ ":::tool" }), "");
    EXPECT_EQ(status({}), "");
    EXPECT_EQ(status({ ":::tool", "" }), "");

    ui::AttributedString out;
    MarkdownParser::_appendToolStatus({ ":::thinking", "abc", "def" }, out, baseFont());
    QString marker = QString(QChar(0)) + "THINK" + QChar(0) + QString::fromUtf8("思考 (7 字)") + QChar(1) + "abc\ndef"
        + QChar(0x0E) + "ND" + QChar(0);
    EXPECT_EQ(out.string(), "\n" + marker + "\n");
    EXPECT_EQ(MarkdownParser::thinkingMarkerStart() + QString::fromUtf8("思考 (7 字)") + MarkdownParser::thinkingMarkerSeparator()
            + "abc\ndef" + MarkdownParser::thinkingMarkerEnd(),
        marker);
    {
        ui::TextRange range;
        // The marker is one run, starting right after the leading "\n". It has a clear foreground
        // and the base font, so it carries the reasoning without showing it.
        const ui::TextAttributes& attributes = out.attributesAt(1, &range);
        EXPECT_EQ(range, (ui::TextRange { 1, marker.size() }));
        EXPECT_EQ(attributes.foregroundColor, ui::Color::clear());
        EXPECT_EQ(attributes.font, baseFont());
    }

    iOS6Theme::setDarkMode(true);
    ui::AttributedString dark;
    MarkdownParser::_appendToolStatus({ ":::tool", "x" }, dark, baseFont());
    // Dark mode changes only the grey of the status line.
    EXPECT_EQ(describe(dark), "[⏎· x⏎⏎|I14 0.55,0.55,0.55]");
}

TEST(MarkdownRenderers, ReasoningBlockAsTheToolLoopWritesIt)
{
    QString answer = QString::fromUtf8("先想一想。\n:::thinking\n用户问天气。\n需要搜索。\n:::\n\n\n:::tool\n正在搜索“北京天气”…\n:::\n\n");
    // The full parse goes from text through a thinking block and a status block, with blank lines
    // between them.
    ui::AttributedString out = MarkdownParser::attributedStringFromMarkdown(answer, baseFont(), 300);
    const QString body = QString::fromUtf8("用户问天气。\n需要搜索。");
    qsizetype start = out.string().indexOf(MarkdownParser::thinkingMarkerStart());
    ASSERT_GE(start, 0);
    // The label's count is taken from the body's length, so the check holds whatever the body
    // says.
    EXPECT_TRUE(out.string().mid(start).startsWith(MarkdownParser::thinkingMarkerStart()
        + QString::fromUtf8("思考 (%1 字)").arg(body.size()) + MarkdownParser::thinkingMarkerSeparator() + body
        + MarkdownParser::thinkingMarkerEnd() + "\n"));
    EXPECT_TRUE(out.string().endsWith(QString::fromUtf8("\n· 正在搜索“北京天气”…\n\n")));
}

TEST(MarkdownRenderers, CodeAndMathsBlocks)
{
    ui::AttributedString code;
    MarkdownParser::_appendFencedCode({ "a", "", "  b" }, code, baseFont());
    // An empty line inside code becomes a single space, so "a", "", "  b" prints as "a⏎ ⏎  b⏎"
    // between the two unshaded line breaks.
    EXPECT_EQ(describe(code), "[⏎|M14 text][a⏎ ⏎  b⏎|M14 text bg=code][⏎|M14 text]");
    ui::AttributedString maths;
    MarkdownParser::_appendMathBlock({ "E = mc^2" }, maths, baseFont());
    EXPECT_EQ(describe(maths), "[⏎|M14 secondary][E = mc^2⏎|M14 secondary bg=code][⏎|M14 secondary]");
}

TEST(MarkdownRenderers, EmojiFontOnlyChangesTheFontOfItsRanges)
{
    ui::TextAttributes red;
    red.font = baseFont();
    red.foregroundColor = ui::Color(1, 0, 0);
    ui::TextAttributes blue;
    blue.foregroundColor = ui::Color(0, 0, 1);
    ui::AttributedString text;
    // The first run has a font and red text. The second has only blue and no font, to show that
    // the pass does not fill in fonts outside its ranges.
    text.append(QString::fromUtf8("a☀→"), red);
    text.append(QString::fromUtf8("😀🪐"), blue);
    text.append(QString(QChar(0xD83D)));
    MarkdownParser::_applyEmojiFont(text, baseFont());
    // U+1FA90 is outside the pictograph range and a lone high surrogate at the end is one character.
    EXPECT_EQ(describe(text),
        QString::fromUtf8("[a|R15 1,0,0][☀|E15 1,0,0][→|R15 1,0,0][😀|E15 0,0,1][🪐|0,0,1][") + QChar(0xD83D) + "]");

    ui::AttributedString empty;
    // An empty string is left as it is.
    MarkdownParser::_applyEmojiFont(empty, baseFont());
    EXPECT_TRUE(empty.isEmpty());
}
