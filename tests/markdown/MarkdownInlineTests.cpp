// Inline markup inside paragraphs and list items, and the one function every run goes through.
#include "MarkdownTestUtil.h"
#include "App/iOS6Theme.h"
#include "Services/Base64.h"
#include "Services/MarkdownParser.h"
#include "support/OSVersion.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

using mdtest::baseFont;
using mdtest::describe;

namespace {

// Runs only the inline pass on one line of text and appends it to a fresh string. The optional
// prefix, such as a list marker, is put before the text in the same run.
QString inlineOf(const QString& text, const QString& prefix = QString())
{
    ui::AttributedString out;
    MarkdownParser::_appendInlineMarkup(text, out, baseFont(), prefix);
    return describe(out);
}

struct InlineCase {
    const char* name;
    const char* text;
    const char* expected;
};

// Expected outputs show how each rule consumes its input. In the links case "(b)" stays text
// because the address ends at the first ')', "[]()" leaves nothing at all, and the unfinished
// "[x](" stays as typed. In the maths case "$5 and $" becomes a maths run "5 and ", and the later
// lone "$" finds no partner and stays plain.
const InlineCase kInlineCases[] = {
    { "plain text is one run", "just words, 中文 and 😀 too", "[just words, 中文 and 😀 too|R15 text]" },
    { "escapes", "\\*star\\* and \\a", "[*star* and a|R15 text]" },
    { "backslash at the end", "end\\", "[end\\|R15 text]" },
    // HelveticaNeue-BoldItalic is not installed: bold italic falls back to bold.
    { "bold italic", "***bi*** x", "[bi|B15 text][ x|R15 text]" },
    { "bold", "**b**", "[b|B15 text]" },
    { "unclosed bold loses both stars", "**open text", "[open text|R15 text]" },
    { "highlight", "==hl==", "[hl|R15 text bg=1,0.92,0.55,0.45]" },
    { "empty highlight is plain", "====", "[====|R15 text]" },
    { "underscore bold", "__ub__", "[ub|B15 text]" },
    { "underscore italic only at a word start", "snake_case (_x_) [_y_] _z_",
        "[snake_case (|R15 text][x|I15 text][) [|R15 text][y|I15 text][] |R15 text][z|I15 text]" },
    { "star italic", "*i*", "[i|I15 text]" },
    { "maths pairs the first two dollar signs", "$5 and $6; lone $",
        "[5 and |M14 secondary bg=code][6; lone $|R15 text]" },
    { "code keeps markup inside", "`a*b*` **`x`**", "[a*b*|M14 text bg=code][ |R15 text][`x`|B15 text]" },
    { "underline", "<u>under</u>", "[under|R15 text u1]" },
    { "links: the first parenthesis ends the address", "[link](http://x.y/a)(b) []() [x](",
        "[link|tint u1][(b)  [x](|R15 text]" },
    { "web pictures are links with their text", "![alt](http://img) ![](http://img2)",
        "[alt|tint u1][ |R15 text][图片|tint u1]" },
    { "surrogate pairs are not split", "a😀*b*", "[a😀|R15 text][b|I15 text]" },
    // Openers share the search for their closer; each still gets the first closer after itself.
    { "a later link inside an address", "a [b c](d [e](f) g", "[a |R15 text][b c|tint u1][ g|R15 text]" },
    { "openers before their closers", "[x [y](z) <u>u <u>v</u> w",
        "[x [y|tint u1][ |R15 text][u <u>v|R15 text u1][ w|R15 text]" },
    { "openers without closers", "<u>a [b <u>c ![d", "[<u>a [b <u>c ![d|R15 text]" },
    { "a picture's address runs to the first parenthesis", "![a](b [c](d)", "[a|tint u1]" },
};

// Encodes a solid red image of the given pixel size as PNG and wraps the base64 text in a data
// URL. The picture tests vary only the dimensions.
QString dataURLOfPNG(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "data:image/png;base64," + Base64::base64String(png);
}

using test::OSVersion;

}

TEST(MarkdownInline, RulesInOrder)
{
    // Each case runs through inlineOf with no prefix. The case name labels any failure.
    for (const InlineCase& c : kInlineCases)
        EXPECT_EQ(inlineOf(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.name;
}

TEST(MarkdownInline, ALoneHighSurrogateTakesTheUnitAfterItAlongAsText)
{
    const QString high(QChar(0xD83D));
    // The high surrogate swallows the '*' after it, so no italic opener is seen. The remaining
    // "b*" has an unmatched star and stays text.
    EXPECT_EQ(inlineOf("a" + high + "*b*"), "[a" + high + "*b*|R15 text]");
    // Bold closes normally. The surrogate then takes the backtick after it, and the remaining "c`"
    // has no code opener, so the rest is one plain run.
    EXPECT_EQ(inlineOf("**x**" + high + "`c`"), "[x|B15 text][" + high + "`c`|R15 text]");
}

TEST(MarkdownInline, PrefixAndEmptyText)
{
    // The prefix and the text share one run. Empty text still ends with a line break after the
    // prefix, and with no prefix it is only that line break.
    EXPECT_EQ(inlineOf("item", "1.  "), "[1.  item|R15 text]");
    EXPECT_EQ(inlineOf("", "•  "), "[•  ⏎|R15 text]");
    EXPECT_EQ(inlineOf(""), "[⏎|R15 text]");
}

TEST(MarkdownInline, StrikeStrokesEveryCharacterButBlanks)
{
    ui::AttributedString out;
    // With the last argument 1, each character except space, tab and newline is followed by the
    // combining mark U+0336. For 😀 the mark comes after the whole surrogate pair, not between its
    // two units.
    AppendAttrString(out, QString::fromUtf8("ab c😀\td\n"), baseFont(), std::nullopt, std::nullopt, 0, 1);
    EXPECT_EQ(out.string(), QString::fromUtf8("a\u0336b\u0336 c\u0336😀\u0336\td\u0336\n"));
    EXPECT_EQ(inlineOf("~~x y~~"), QString::fromUtf8("[x\u0336 y\u0336|R15 text]"));
    // Passing no colour leaves the run without a foreground colour rather than filling in a theme
    // colour.
    EXPECT_FALSE(out.runs()[0].attributes().foregroundColor.has_value());

    ui::AttributedString untouched;
    // Empty text appends nothing, not even an empty run.
    AppendAttrString(untouched, QString(), baseFont(), std::nullopt);
    EXPECT_TRUE(untouched.isEmpty());
}

TEST(MarkdownInline, LinksCarryTheAddressOnlyWhereThePlatformHasLinks)
{
    // Under the default platform version a link is only styled, with tint and underline. While
    // `flat` is alive, both the link and the picture also carry their address as link=.
    EXPECT_EQ(inlineOf("[a](https://e.org)"), "[a|tint u1]");
    OSVersion flat("7.0");
    EXPECT_EQ(inlineOf("[a](https://e.org) ![](http://i/p.png)"),
        "[a|tint u1 link=https://e.org][ |R15 text][图片|tint u1 link=http://i/p.png]");
}

TEST(MarkdownInline, DataURLPicturesFitTwoHundredPoints)
{
    // 400×100 pixels is scaled to 200×50 points, keeping the 4:1 ratio. 50×50 is already inside
    // the bound and keeps its size.
    const QString wide = dataURLOfPNG(400, 100);
    const QString small = dataURLOfPNG(50, 50);
    {
        OSVersion flat("7.0");
        EXPECT_EQ(inlineOf("![w](" + wide + ")"), "[\uFFFC|img=200x50]");
        EXPECT_EQ(inlineOf("![s](" + small + ")"), "[\uFFFC|img=50x50]");
        // Undecodable data and a data URL without a comma fall back to the link.
        EXPECT_EQ(inlineOf("![bad](data:image/png;base64,AAAA)"), "[bad|tint u1 link=data:image/png;base64,AAAA]");
        EXPECT_EQ(inlineOf("![](data:image/png)"), "[图片|tint u1 link=data:image/png]");
    }
    // No attachments on the glossy platform: the picture is a link run without the link attribute.
    EXPECT_EQ(inlineOf("![w](" + wide + ")"), "[w|tint u1]");
}

TEST(MarkdownInline, DataURLPicturesAreDecodedOnceAtTheSizeTheyAreShown)
{
    OSVersion flat("7.0");
    // Renders one picture and returns a copy of the attachment found at index 0, or nothing when
    // index 0 holds a link run instead.
    auto attachment = [](const QString& markdown) {
        ui::AttributedString out;
        MarkdownParser::_appendInlineMarkup(markdown, out, baseFont());
        const auto& found = out.attributesAt(0).attachment;
        return found ? std::optional<ui::TextAttachment>(*found) : std::nullopt;
    };

    // 200 × 50 points on a screen of scale 2 need 400 × 100 pixels, not the picture's 1000 × 250.
    const QString large = "![l](" + dataURLOfPNG(1000, 250) + ")";
    // This is the first of two renders of the same markdown. The second one checks that the
    // decoded result is reused.
    const auto first = attachment(large);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, QSizeF(200, 50));
    EXPECT_EQ(first->image.size(), QSize(400, 100));
    // Rendered again (as at every refresh of a streaming answer) it is the same decoded image.
    const auto second = attachment(large);
    ASSERT_TRUE(second);
    // Equal cache keys mean the same image data came back, not a second decode of equal pixels.
    EXPECT_EQ(second->image.cacheKey(), first->image.cacheKey());

    // A picture that is small on screen but names more pixels than the bound is not decoded: it is a link.
    QImage huge(5000, 4000, QImage::Format_Mono);
    huge.fill(0);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    huge.save(&buffer, "PNG");
    const QString hugeURL = "data:image/png;base64," + Base64::base64String(png);
    EXPECT_EQ(inlineOf("![h](" + hugeURL + ")"), "[h|tint u1 link=" + hugeURL + "]");
}
