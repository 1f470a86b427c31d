/*
 * Checks how AttributedString keeps its text as runs of attributes, merging equal neighbours and
 * splitting at range edits, and how TextLayout measures, breaks, draws and hit-tests that text.
 * The helpers build attributes from the 15-point system font and one colour, flatten a string's
 * runs to their ranges, and count pixels with any alpha so a drawing on a transparent image can be
 * checked for ink.
 */
#include "ui/AttributedString.h"
#include "ui/TextLayout.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using ui::AttributedString;
using ui::Color;
using ui::Font;
using ui::TextAttributes;
using ui::TextRange;

namespace {

// Sets only font and colour, so the runs in these tests differ by colour alone.
TextAttributes colored(const Color& color)
{
    TextAttributes attributes;
    attributes.font = Font::systemFont(15);
    attributes.foregroundColor = color;
    return attributes;
}

TextAttributes plain()
{
    return colored(Color::black());
}

TextAttributes red()
{
    return colored(Color(1, 0, 0));
}

std::vector<TextRange> ranges(const AttributedString& s)
{
    std::vector<TextRange> out;
    for (const auto& run : s.runs())
        out.push_back(run.range);
    return out;
}

int inkedPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                ++count;
    return count;
}

}

// The emoji counts as two UTF-16 units, so length is 7; the empty red append adds no run, so "ab"
// and "c😀" merge into {0,5}, red "d" is {5,1}, and the newline appended without attributes is its
// own run {6,1}.
TEST(AttributedString, AppendMergesEqualNeighboursAndCountsUTF16Units)
{
    AttributedString s;
    s.append("ab", plain());
    s.append("", red());
    s.append(QString::fromUtf8("c😀"), plain());
    s.append("d", red());
    s.append("\n");
    EXPECT_EQ(s.string(), QString::fromUtf8("abc😀d\n"));
    EXPECT_EQ(s.length(), 7);
    EXPECT_EQ(ranges(s), (std::vector<TextRange> { { 0, 5 }, { 5, 1 }, { 6, 1 } }));
    EXPECT_TRUE(s.runs()[2].attributes().isEmpty());

    TextRange effective;
    EXPECT_EQ(s.attributesAt(5, &effective), red());
    EXPECT_EQ(effective, (TextRange { 5, 1 }));
    // An index past the end gives empty attributes.
    EXPECT_TRUE(s.attributesAt(99).isEmpty());
}

TEST(AttributedString, ChangesOverRangesSplitAndMergeRuns)
{
    AttributedString s("hello world", plain());
    // Colouring {2,3} splits the eleven characters into 0–2, 2–5 and 5–11; making the whole range
    // black again, even one reaching past the end, merges them back into one run.
    s.setForegroundColor({ 2, 3 }, Color(1, 0, 0));
    EXPECT_EQ(ranges(s), (std::vector<TextRange> { { 0, 2 }, { 2, 3 }, { 5, 6 } }));
    EXPECT_EQ(s.attributesAt(3), red());
    s.setForegroundColor({ 0, 100 }, Color::black());
    EXPECT_EQ(ranges(s), (std::vector<TextRange> { { 0, 11 } }));

    s.setLink({ 6, 5 }, QString("https://example.org"));
    s.setUnderlineStyle({ 6, 5 }, 1);
    EXPECT_EQ(s.attributesAt(8).link, QString("https://example.org"));
    EXPECT_EQ(s.attributesAt(8).underlineStyle, 1);
    EXPECT_FALSE(s.attributesAt(5).link.has_value());

    // The copy changes without touching the original.
    AttributedString copy = s;
    copy.setFont({ 0, 5 }, Font::boldSystemFont(15));
    EXPECT_NE(copy, s);
    EXPECT_EQ(s.attributesAt(0).font, Font::systemFont(15));

    // Characters 4 to 7: "o" and the space are plain, "wo" carries link and underline, hence two
    // runs of two.
    AttributedString sub = s.attributedSubstring({ 4, 4 });
    EXPECT_EQ(sub.string(), "o wo");
    EXPECT_EQ(ranges(sub), (std::vector<TextRange> { { 0, 2 }, { 2, 2 } }));
}

TEST(AttributedString, ReplacingCharacters)
{
    AttributedString s;
    s.append("ab", plain());
    s.append("XYZ", red());
    s.append("cd", plain());

    AttributedString withPlain = s;
    // A plain string replacement takes the attributes of the first replaced character, here red.
    withPlain.replaceCharacters({ 2, 3 }, QString("--"));
    EXPECT_EQ(withPlain.string(), "ab--cd");
    EXPECT_EQ(withPlain.attributesAt(2), red());

    AttributedString withAttributed = s;
    // Plain replacement text merges with its plain neighbours into a single run of six.
    withAttributed.replaceCharacters({ 2, 3 }, AttributedString("--", plain()));
    EXPECT_EQ(ranges(withAttributed), (std::vector<TextRange> { { 0, 6 } }));

    AttributedString deleted = s;
    deleted.replaceCharacters({ 1, 5 }, AttributedString());
    EXPECT_EQ(deleted.string(), "ad");

    AttributedString inserted = s;
    // Inserting at index 7, the end, joins the last run, so the count stays three.
    inserted.replaceCharacters({ 7, 0 }, QString("!"));
    EXPECT_EQ(inserted.string(), "abXYZcd!");
    EXPECT_EQ(inserted.runs().size(), 3u);
}

TEST(TextLayout, MeasuresTheSameTwiceAndGrowsWithTextAndNarrowerWidth)
{
    AttributedString one(QString::fromUtf8("Velmora 把答案渲染成富文本。"), plain());
    AttributedString more = one;
    // Eight appends after the original make nine copies.
    for (int i = 0; i < 8; ++i)
        more.append(one);

    QRectF first = ui::TextLayout::boundingRect(more, 240);
    EXPECT_EQ(first, ui::TextLayout::boundingRect(more, 240));
    EXPECT_LE(first.width(), 240);
    EXPECT_GT(first.height(), ui::TextLayout::boundingRect(one, 240).height());
    EXPECT_GT(ui::TextLayout::boundingRect(more, 120).height(), first.height());
    EXPECT_EQ(ui::TextLayout::boundingRect(AttributedString(), 240), QRectF());

    // Width 0 means no wrapping, so all the text fits one line.
    ui::TextLayout unwrapped(more, 0);
    EXPECT_EQ(unwrapped.lineCount(), 1);
}

TEST(TextLayout, LineBreaksAndInvisibleControlCharacters)
{
    auto lines = [](const char* text) { return ui::TextLayout(AttributedString(QString::fromUtf8(text), plain()), 300).lineCount(); };
    EXPECT_EQ(lines("a"), 1);
    // A trailing newline adds no line, and "\r\n" counts as one break.
    EXPECT_EQ(lines("a\n"), 1);
    EXPECT_EQ(lines("a\nb"), 2);
    EXPECT_EQ(lines("a\n\nb\n"), 3);
    EXPECT_EQ(lines("a\r\nb"), 2);

    QString marked = QString("a") + QChar(0) + "THINK" + QChar(0) + "b" + QChar(1) + "c" + QChar(0x0E) + "ND" + QChar(0);
    QString bare = "aTHINKbcND";
    // Within kerning differences; a visible control character would add a whole glyph box.
    EXPECT_NEAR(ui::TextLayout::boundingRect(AttributedString(marked, plain()), 0).width(),
        ui::TextLayout::boundingRect(AttributedString(bare, plain()), 0).width(), 1.0);
}

TEST(TextLayout, AttachmentsTakeTheirDisplaySize)
{
    QImage image(400, 100, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    AttributedString s;
    // A 400 by 100 image shown at 200 by 50: the layout uses the display size, and the height
    // stays under one extra line.
    s.appendAttachment({ image, QSizeF(200, 50) });
    QRectF rect = ui::TextLayout::boundingRect(s, 300);
    EXPECT_NEAR(rect.width(), 200, 1);
    EXPECT_GE(rect.height(), 50);
    EXPECT_LT(rect.height(), 50 + Font::systemFont(12).lineHeight());
}

TEST(TextLayout, DrawsVisibleRunsOnlyAndFindsLinks)
{
    AttributedString hidden("invisible", colored(Color::clear()));
    AttributedString shown("visible", plain());
    TextAttributes link;
    link.foregroundColor = Color(0, 0, 1);
    link.underlineStyle = 1;
    link.link = QString("https://example.org/");
    shown.append(" link", link);

    auto render = [](const AttributedString& text) {
        QImage image(300, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        ui::TextLayout(text, 300).draw(painter, { 2, 2 });
        return image;
    };
    // A clear colour puts no ink down.
    EXPECT_EQ(inkedPixels(render(hidden)), 0);
    EXPECT_GT(inkedPixels(render(shown)), 20);

    ui::TextLayout layout(shown, 300);
    QRectF bounds = layout.boundingRect();
    // The plain word at the left is no link, a point near the right edge lands in the link, and a
    // point below the text gives -1.
    EXPECT_EQ(layout.linkAt({ 2, bounds.height() / 2 }), std::nullopt);
    EXPECT_EQ(layout.linkAt({ bounds.width() - 3, bounds.height() / 2 }), QString("https://example.org/"));
    EXPECT_EQ(layout.characterIndexAt({ 2, bounds.height() + 20 }), -1);
}
