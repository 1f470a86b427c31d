#include "ControlFixtures.h"
#include "ui/Testing.h"
#include "ui/Label.h"
#include "ui/TextLayout.h"

#include <gtest/gtest.h>

namespace {

int countPixels(const QImage& image, const std::function<bool(QColor)>& match)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += match(image.pixelColor(x, y));
    return count;
}

TEST(Label, AttributedTextDrawsItsRunsAndMeasuresAsTheTextEngine)
{
    ui::Label label(QRectF(0, 0, 200, 60));
    label.setNumberOfLines(0);
    label.setFont(ui::Font::systemFont(15));
    label.setTextColor(ui::Color(0, 0, 1));
    ui::AttributedString text(QStringLiteral("普通 "));
    text.append(QStringLiteral("红色粗体"), ui::TextAttributes { ui::Font::boldSystemFont(15), ui::Color(1, 0, 0) });
    label.setAttributedText(text);
    EXPECT_EQ(label.text(), QStringLiteral("普通 红色粗体"));
    EXPECT_EQ(label.attributedText(), text);

    QImage picture = ui::testing::snapshot(&label);
    EXPECT_GT(countPixels(picture, [](QColor c) { return c.alpha() > 200 && c.red() > 200 && c.blue() < 60; }), 30);
    EXPECT_GT(countPixels(picture, [](QColor c) { return c.alpha() > 200 && c.blue() > 200 && c.red() < 60; }), 30);
    EXPECT_EQ(label.sizeThatFits(200), ui::TextLayout(text, 200, ui::Font::systemFont(15)).size());

    // Plain text replaces the attributes.
    label.setText(QStringLiteral("plain"));
    EXPECT_EQ(label.attributedText(), ui::AttributedString(QStringLiteral("plain")));
}

TEST(Label, OneLineShrinksToTheMinimumScaleThenCuts)
{
    ui::Label label(QRectF(0, 0, 96, 44));
    label.setFont(ui::Font::systemFont(15));
    QString caption = QStringLiteral("Tavily Key 密钥");
    label.setText(caption);
    double natural = label.sizeThatFits(0).width();
    ASSERT_GT(natural, 96);
    ASSERT_LT(natural * 0.7, 96);

    // Without shrinking: cut with an ellipsis.
    ui::AttributedString cut = label.displayedText(96);
    EXPECT_TRUE(cut.string().endsWith(QStringLiteral("…")));
    EXPECT_LE(ui::TextLayout(cut, 0, label.font()).size().width(), 96.01);

    // Shrinking: the whole caption in a smaller font that fits, no smaller than 0.7 of it.
    label.setAdjustsFontSizeToFitWidth(true);
    label.setMinimumScaleFactor(0.7);
    ui::AttributedString shrunk = label.displayedText(96);
    EXPECT_EQ(shrunk.string(), caption);
    double size = shrunk.attributesAt(0).font->pointSize();
    EXPECT_LT(size, 15);
    EXPECT_GE(size, 15 * 0.7 - 1e-9);
    EXPECT_LE(ui::TextLayout(shrunk, 0, label.font()).size().width(), 96.01);

    // Too long even at the minimum scale: shrunk to it and cut.
    label.setText(caption + caption + caption);
    ui::AttributedString both = label.displayedText(96);
    EXPECT_TRUE(both.string().endsWith(QStringLiteral("…")));
    EXPECT_DOUBLE_EQ(both.attributesAt(0).font->pointSize(), 15 * 0.7);
}

TEST(Label, LimitedLinesCutTheRestWithAnEllipsis)
{
    ui::Label label(QRectF(0, 0, 120, 40));
    label.setFont(ui::Font::systemFont(13));
    label.setNumberOfLines(2);
    label.setText(QStringLiteral("一个很长的关于说明，需要好几行才能放下，但标签最多只显示两行文字。"));
    ui::AttributedString shown = label.displayedText(120);
    EXPECT_TRUE(shown.string().endsWith(QStringLiteral("…")));
    EXPECT_EQ(ui::TextLayout(shown, 120, label.font()).lineCount(), 2);
    label.setNumberOfLines(0);
    EXPECT_GT(ui::TextLayout(label.displayedText(120), 120, label.font()).lineCount(), 2);
}

TEST(Label, LinesThatDoNotFitItsHeightAreCutNotClipped)
{
    // Two lines allowed, room for one: one whole line ending in "…", drawn clear of the label's top edge.
    ui::Label label(QRectF(0, 0, 164, 30));
    label.setFont(ui::Font::systemFont(19.5));
    label.setTextColor(ui::Color::black());
    label.setBackgroundColor(ui::Color::white());
    label.setNumberOfLines(2);
    label.setText(QStringLiteral("v0.1 (build 1, beta) of the app"));
    ASSERT_EQ(ui::TextLayout(label.displayedText(164), 164, label.font()).lineCount(), 2);
    ui::AttributedString shown = label.displayedText(164, 30);
    EXPECT_EQ(ui::TextLayout(shown, 164, label.font()).lineCount(), 1);
    EXPECT_TRUE(shown.string().endsWith(QStringLiteral("…")));
    QImage image = ui::testing::snapshot(&label, 2);
    QImage top = image.copy(0, 0, image.width(), 3);
    EXPECT_EQ(countPixels(top, [](QColor c) { return c.lightness() < 128; }), 0);

    // Any number of lines in a strip lower than one line: the first line still shows.
    label.setNumberOfLines(0);
    label.setFrame(QRectF(0, 0, 164, 14));
    EXPECT_EQ(ui::TextLayout(label.displayedText(164, 14), 164, label.font()).lineCount(), 1);

    // A label as high as its lines shows them all.
    label.setFrame(QRectF(0, 0, 164, label.sizeThatFits(164).height()));
    EXPECT_EQ(label.displayedText(164, label.frame().height()).string(), label.text());
}

TEST(Label, EveryLineOfAWrappedTextTakesTheAlignment)
{
    // An alert's message: a long first line and a short last one, each centred (or set right) on its own.
    for (auto alignment : { ui::TextAlignment::Center, ui::TextAlignment::Right }) {
        ui::Label label(QRectF(0, 0, 200, 60));
        label.setFont(ui::Font::systemFont(15));
        label.setTextColor(ui::Color::black());
        label.setBackgroundColor(ui::Color::white());
        label.setNumberOfLines(0);
        label.setTextAlignment(alignment);
        label.setText(QStringLiteral("剪贴板为空。请先复制导出的 JSON")); // no closing stop: its ink is off-centre
        ASSERT_EQ(ui::TextLayout(label.displayedText(200), 200, label.font()).lineCount(), 2);
        QImage image = ui::testing::snapshot(&label, 2);
        // The ink of the lower line, in pixels.
        int left = image.width();
        int right = -1;
        for (int y = image.height() / 2 + 2; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y).lightness() < 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        ASSERT_GE(right, 0);
        EXPECT_LT(right - left, image.width() / 2); // a short line
        if (alignment == ui::TextAlignment::Center)
            EXPECT_NEAR((left + right) / 2.0, image.width() / 2.0, 6);
        else
            EXPECT_GT(right, image.width() - 8);
    }
}

}

namespace {

// A text shadow is the shape of the text in the shadow's colour: colour glyphs such as emoji cast a
// one-colour shadow, not a second coloured copy of themselves.
TEST(Label, AShadowTakesTheShapeOfColourGlyphsInItsOwnColour)
{
    ui::Label label(QRectF(0, 0, 120, 50));
    label.setFont(ui::Font::systemFont(24));
    label.setTextColor(ui::Color::black());
    label.setShadowColor(ui::Color(0, 0, 1));
    label.setShadowOffset(QSizeF(50, 0));
    label.setText(QStringLiteral("🎉"));
    ASSERT_LT(label.sizeThatFits(0).width(), 48);
    QImage image = ui::testing::snapshot(&label, 2);
    QImage glyph = image.copy(0, 0, 96, image.height());
    QImage shadow = image.copy(100, 0, image.width() - 100, image.height());
    auto warm = [](QColor c) { return c.alpha() > 100 && c.red() > 150 && c.blue() < 100; };
    ASSERT_GT(countPixels(glyph, warm), 40) << "the emoji itself is drawn in colour";
    EXPECT_GT(countPixels(shadow, [](QColor c) { return c.alpha() > 100 && c.blue() > 150; }), 40);
    EXPECT_EQ(countPixels(shadow, [](QColor c) { return c.alpha() > 60 && (c.red() > 60 || c.green() > 60); }), 0);
}

}

namespace {

// Emoji come from the colour emoji font, also those that an installed monochrome font has a glyph for.
TEST(Label, EmojiDrawInColourInEveryFont)
{
    for (const ui::Font& font : { ui::Font::systemFont(24), ui::Font::boldSystemFont(24), *ui::Font::fontWithName(QStringLiteral("Courier"), 24) }) {
        SCOPED_TRACE(font.familyName().toStdString());
        for (const QString& emoji : { QStringLiteral("😀"), QStringLiteral("🎉") }) {
            ui::Label label(QRectF(0, 0, 60, 50));
            label.setFont(font);
            label.setTextColor(ui::Color::black());
            label.setText(emoji);
            QImage image = ui::testing::snapshot(&label, 2);
            EXPECT_GT(countPixels(image, [](QColor c) { return c.alpha() > 100 && c.red() > 150 && c.blue() < 100; }), 40)
                << emoji.toStdString();
        }
    }
}

}
