// Frames of a message row and the row height computed from them.
#include "CellTestSupport.h"
#include "Views/ChatMessageCell.h"
#include "Views/ChatMessageLayout.h"

#include <gtest/gtest.h>

using celltest::message;

namespace {

// Builds the content and the layout at the same width; imageSize, empty by default, hands the
// generated picture's pixel size to the content.
ChatMessageLayout layoutOf(const MessagePtr& m, double width, const QSizeF& imageSize = {})
{
    return ChatMessageLayout::forContent(ChatMessageContent::forMessage(m, width, imageSize), width);
}

TEST(CellLayout, OneLineUserMessage)
{
    auto m = message(Message::User, "hi");
    ChatMessageLayout l = layoutOf(m, 320);
    // One line of the 15-point system font: 20 points or a little more.
    const double t = std::max(20.0, ChatMessageContent::forMessage(m, 320).textRect(242).height());
    EXPECT_LT(t, 25);
    // The bubble adds 14 + 10 + 6 + 26 = 56 points to the text height, so a 20-point line gives a
    // 76-point bubble.
    EXPECT_EQ(l.bubble.height(), t + 14 + 10 + 6 + 26);
    EXPECT_EQ(l.bubble.y(), 3);
    EXPECT_GE(l.bubble.width(), 60);
    EXPECT_EQ(l.bubble.right(), 320 - 8);
    EXPECT_EQ(l.edit, QRectF(l.bubble.x(), 3 + l.bubble.height() + 2, 36, 24));
    EXPECT_TRUE(l.regenerate.isEmpty());
    // The edit button ends at 3 + bubble height + 2 + 24, and the row height of bubble height + 32
    // leaves exactly 3 points below it.
    EXPECT_EQ(l.rowHeight, l.bubble.height() + 6 + 26);
    EXPECT_EQ(ChatMessageCell::heightForMessage(m, 320), float(l.rowHeight));
}

TEST(CellLayout, AnswerIsADocumentAcrossTheWholeWidth)
{
    auto m = message(Message::Assistant, "一段回答。");
    // The answer fills the full width at both a phone width and a tablet width.
    for (double width : { 320.0, 768.0 }) {
        ChatMessageLayout l = layoutOf(m, width);
        EXPECT_EQ(l.bubble.x(), 0);
        EXPECT_EQ(l.bubble.width(), width);
        EXPECT_EQ(l.textView.x(), 8);
        EXPECT_EQ(l.textView.width(), width - 12);
        EXPECT_EQ(l.regenerate.x(), 0);
        EXPECT_EQ(l.copy.x(), 40);
        EXPECT_EQ(l.regenerate.y(), l.bubble.bottom() + 2);
        // The row ends 3 points below the regenerate button.
        EXPECT_EQ(l.rowHeight, l.regenerate.bottom() + 3);
    }
}

TEST(CellLayout, ErrorReplyIsACentredBubble)
{
    ChatMessageLayout l = layoutOf(message(Message::Assistant, "⚠️ 网络错误"), 320);
    // The error bubble is centred within half a point and never comes closer than 8 points to the
    // left edge.
    EXPECT_NEAR(l.bubble.center().x(), 160, 0.5);
    EXPECT_GE(l.bubble.x(), 8);
}

TEST(CellLayout, PhotosSitAboveTheBubbleBottom)
{
    auto m = message(Message::User, "看");
    const QString url = celltest::pngDataURL(4, 4);
    m->setImages({ url, url, url, url });
    ChatMessageLayout l = layoutOf(m, 320);
    // Four pictures are attached but only three tiles are laid out, placed 96 points apart
    // starting from x = 4.
    ASSERT_EQ(l.tiles.size(), 3u);
    EXPECT_EQ(l.tiles[0].x(), 4);
    EXPECT_EQ(l.tiles[1].x(), 100);
    EXPECT_EQ(l.tiles[2].x(), 196);
    EXPECT_EQ(l.tiles[0].bottom(), l.bubble.height() - 4 - 6);
    // The bubble holds its three tiles: 4 + 3 × 96 − 6 + 4.
    EXPECT_EQ(l.bubble.width(), 290);
}

TEST(CellLayout, VariantControlsAndIndex)
{
    auto m = message(Message::Assistant, "答");
    m->setVariants({ { "旧", "" } });
    ChatMessageLayout l = layoutOf(m, 320);
    // All three controls share the regenerate row: 80 + 28 + 2 = 110 and 110 + 50 + 2 = 162.
    EXPECT_EQ(l.variantPrev, QRectF(80, l.regenerate.y(), 28, 24));
    EXPECT_EQ(l.variantIndex, QRectF(110, l.regenerate.y(), 50, 24));
    EXPECT_EQ(l.variantNext, QRectF(162, l.regenerate.y(), 28, 24));

    // An empty answer with earlier answers: the arrows keep their row and the row makes room for them.
    m->setContent("");
    // With no content there is no regenerate button, yet the arrows still set the row's bottom.
    ChatMessageLayout empty = layoutOf(m, 320);
    EXPECT_TRUE(empty.regenerate.isEmpty());
    EXPECT_FALSE(empty.variantPrev.isEmpty());
    EXPECT_EQ(empty.rowHeight, empty.variantPrev.bottom() + 3);
}

TEST(CellLayout, GeneratedImageKeepsItsAspectRatioInFrameAndRowHeight)
{
    auto m = message(Message::Assistant, "一只猫");
    m->setGeneratedImagePath("gen-1.png");
    ChatMessageLayout square = layoutOf(m, 320);
    // With no picture size known the frame is a 272-point square. A 1024 × 512 picture keeps its
    // 2:1 ratio, giving 272 × 136, and the row shrinks by the 136 points saved.
    EXPECT_EQ(square.generatedImage.size(), QSizeF(272, 272));
    ChatMessageLayout wide = layoutOf(m, 320, QSizeF(1024, 512));
    EXPECT_EQ(wide.generatedImage.size(), QSizeF(272, 136));
    EXPECT_EQ(square.rowHeight - wide.rowHeight, 136);
    EXPECT_LE(wide.textView.bottom(), wide.bubble.height());
}

TEST(CellLayout, BlankReasoningKeepsItsEmptyBlockInTheRowHeight)
{
    auto m = message(Message::Assistant, "答案", celltest::joinedTurns({ " ", "\n" }));
    ChatMessageLayout l = layoutOf(m, 320);
    // Both turns are blank, so no turn is laid out, but the reasoning block keeps its 28 points,
    // and the row is exactly that much taller than the same answer without reasoning.
    EXPECT_EQ(l.reasoningBlock.height(), 28);
    EXPECT_TRUE(l.turns.empty());
    auto plain = message(Message::Assistant, "答案");
    EXPECT_EQ(l.rowHeight - layoutOf(plain, 320).rowHeight, 28);
}

TEST(CellLayout, CoreBubbleHeight)
{
    // The third argument adds 10 points when the text height is 20 and the second argument is
    // false, and 8 points when the text height is 0 and the second argument is true.
    EXPECT_EQ(ChatMessageCell::_coreBubbleHeightWithTextHeight(20, false, true), 76);
    EXPECT_EQ(ChatMessageCell::_coreBubbleHeightWithTextHeight(20, false, false), 66);
    EXPECT_EQ(ChatMessageCell::_coreBubbleHeightWithTextHeight(0, true, true), 16);
    EXPECT_EQ(ChatMessageCell::_coreBubbleHeightWithTextHeight(0, true, false), 8);
}

}
