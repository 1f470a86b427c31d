// What a message cell shows for a message: text, reasoning turns, inline reasoning cards, controls.
#include "App/iOS6Theme.h"
#include "CellTestSupport.h"
#include "Services/MarkdownParser.h"
#include "Views/ChatMessageCell.h"
#include "Views/ChatMessageLayout.h"

#include <gtest/gtest.h>

using celltest::message;
using Section = ChatMessageContent::Section;

namespace {

// Builds the content at the given outer width, 320 unless told otherwise, so every test here
// measures against the same phone width.
ChatMessageContent contentOf(const MessagePtr& m, double width = 320)
{
    return ChatMessageContent::forMessage(m, width);
}

// Collects each reasoning turn's title in turn order, so a whole row of titles can be compared in
// one expectation.
QStringList titles(const ChatMessageContent& c)
{
    QStringList out;
    for (const auto& turn : c.turns)
        out << turn.title;
    return out;
}

// Finds the first occurrence of piece and tests the attributes at its first character; a piece
// missing from the string fails without calling test.
bool hasRunWith(const ui::AttributedString& text, const QString& piece,
    const std::function<bool(const ui::TextAttributes&)>& test)
{
    qsizetype at = text.string().indexOf(piece);
    if (at < 0)
        return false;
    return test(text.attributesAt(at));
}

TEST(CellContent, InlineBlocksCutFromTheFirstRenderingKeepTheirMarkup)
{
    // The fixture answer holds two thinking blocks, so the content splits into five sections that
    // alternate between text and thinking, and each text section is rendered from its markdown
    // rather than shown raw.
    auto m = message(Message::Assistant, celltest::answerWithThinkingBlocks());
    ChatMessageContent c = contentOf(m);
    ASSERT_TRUE(c.sectionsShown);
    EXPECT_FALSE(c.textShown);
    EXPECT_FALSE(c.reasoningShown);
    ASSERT_EQ(c.sections.size(), 5u);
    EXPECT_EQ(c.sections[0].kind, Section::Kind::Text);
    EXPECT_EQ(c.sections[1].kind, Section::Kind::Thinking);
    EXPECT_EQ(c.sections[2].kind, Section::Kind::Text);
    EXPECT_EQ(c.sections[3].kind, Section::Kind::Thinking);
    EXPECT_EQ(c.sections[4].kind, Section::Kind::Text);

    const ui::AttributedString& intro = c.sections[0].text;
    // The bold markers are consumed: no "**" pair remains, and the run they wrapped carries a bold
    // font.
    EXPECT_FALSE(intro.string().contains("**"));
    EXPECT_TRUE(hasRunWith(intro, "关键", [](const ui::TextAttributes& a) { return a.font && a.font->isBold(); }));
    EXPECT_TRUE(hasRunWith(intro, "链接", [](const ui::TextAttributes& a) { return a.underlineStyle == 1; }));
    // The code line stays code in the code font, not a heading.
    const ui::AttributedString& code = c.sections[2].text;
    EXPECT_TRUE(code.string().contains("#include <stdio.h>"));
    EXPECT_TRUE(hasRunWith(code, "#include", [](const ui::TextAttributes& a) {
        return a.font && !a.font->isSystemFont() && a.backgroundColor;
    }));
    EXPECT_TRUE(hasRunWith(c.sections[4].text, "结论", [](const ui::TextAttributes& a) { return a.font && a.font->isBold(); }));

    // The label counts every character of the block's body, including the spaces and the newline.
    // The first line has six characters, a space, C, a space and three more, which makes 12. The
    // newline and the six characters of the second line bring the total to 19.
    EXPECT_EQ(c.sections[1].label, "思考 (19 字)");
    EXPECT_EQ(c.sections[1].body, "用户想要一个 C 例子。\n先写头文件。");
    // Expansion keys number the thinking blocks among themselves as 0 and 1, while the sections
    // that hold them sit at indices 1 and 3.
    EXPECT_EQ(c.sections[1].key, m->messageID() + "_inline_0");
    EXPECT_EQ(c.sections[3].key, m->messageID() + "_inline_1");
    EXPECT_TRUE(c.sections[1].collapsed);
    EXPECT_EQ(c.sections[1].title, "思考 (19 字) · 点击展开");

    // Expansion state is process-wide and keyed by this string, so marking it before rendering
    // again opens only the second block; the fresh message ID keeps other tests off this key.
    ChatMessageCell::_markThinkingExpanded(m->messageID() + "_inline_1", true);
    ChatMessageContent opened = contentOf(m);
    EXPECT_FALSE(opened.sections[3].collapsed);
    EXPECT_EQ(opened.sections[3].title, "思考 (6 字) · 点击收起");
}

TEST(CellContent, WhileStreamingBlocksShowAsPlainSubstituteLines)
{
    auto m = message(Message::Assistant, celltest::answerWithThinkingBlocks());
    // The streaming mark is process-wide, so it is set only around this one render and cleared
    // right after; the content already built keeps its streaming form.
    ChatMessageCell::markMessageStreaming(m->messageID());
    ChatMessageContent c = contentOf(m);
    ChatMessageCell::markMessageDone(m->messageID());
    EXPECT_FALSE(c.sectionsShown);
    ASSERT_TRUE(c.textShown && c.text);
    const QString& s = c.text->string();
    EXPECT_FALSE(s.contains(MarkdownParser::thinkingMarkerStart()));
    // Each block becomes a tag line with its label, followed by its body and a newline, and the
    // raw start marker does not survive.
    EXPECT_TRUE(s.contains("\n[思考] 思考 (19 字)\n用户想要一个 C 例子。\n先写头文件。\n"));
    EXPECT_TRUE(s.contains("\n[思考] 思考 (6 字)\n再检查一遍。\n"));
    EXPECT_TRUE(hasRunWith(*c.text, "[思考]", [](const ui::TextAttributes& a) {
        return a.font && a.font->isItalic() && a.foregroundColor == iOS6Theme::secondaryTextColor();
    }));
    // The answer's text containing ":::thinking" hides the reasoning turns even with reasoning present.
    m->setThinking("别的推理");
    EXPECT_FALSE(contentOf(m).reasoningShown);
}

TEST(CellContent, MissingEndMarkerShowsOnlyTheTextBefore)
{
    // An answer can carry the marker's characters itself: a start without an end ends the sections.
    auto m = message(Message::Assistant, "前言\n\n" + MarkdownParser::thinkingMarkerStart() + "标签\u0001正文");
    // Only the text before the unclosed marker becomes a section, trimmed of the blank line that
    // preceded the marker.
    ChatMessageContent c = contentOf(m);
    ASSERT_TRUE(c.sectionsShown);
    ASSERT_EQ(c.sections.size(), 1u);
    EXPECT_EQ(c.sections[0].text.string(), "前言");
}

TEST(CellContent, ReasoningTurnsTitlesAndExpansion)
{
    // The whitespace-only middle turn gets no entry. The remaining turns keep their positions in
    // the joined text, indices 0 and 2, so they are titled #1 and #3, with counts of 3 and 5
    // characters.
    const QString thinking = celltest::joinedTurns({ "第一轮", "  \n", "第三轮推理" });
    auto m = message(Message::Assistant, "答案", thinking);
    ChatMessageContent c = contentOf(m);
    ASSERT_TRUE(c.reasoningShown);
    ASSERT_EQ(c.turns.size(), 2u);
    EXPECT_EQ(c.turns[0].index, 0);
    EXPECT_EQ(c.turns[1].index, 2);
    EXPECT_EQ(titles(c), QStringList({ "思考 #1 · 点击展开 — 3 字", "思考 #3 · 点击展开 — 5 字" }));

    // A turn's key is the message ID, an underscore and the turn index, so "_2" opens only the
    // third turn and the first keeps its collapsed title.
    ChatMessageCell::_markThinkingExpanded(m->messageID() + "_2", true);
    EXPECT_EQ(titles(contentOf(m)), QStringList({ "思考 #1 · 点击展开 — 3 字", "思考 #3 · 点击收起" }));
}

TEST(CellContent, LiveReasoningOnlyWhileTheMessageStreams)
{
    auto m = message(Message::Assistant, "…", celltest::joinedTurns({ "第一轮", "第二轮" }));
    ChatMessageCell::markMessageStreaming(m->messageID());
    // While streaming, the last turn is the live placeholder and earlier turns are open, offering
    // the collapse action.
    ChatMessageContent live = contentOf(m);
    EXPECT_TRUE(live.live);
    EXPECT_EQ(titles(live), QStringList({ "思考 #1 · 点击收起", "深度思考中…" }));
    EXPECT_FALSE(live.turns[0].collapsed);

    // Reasoning that ends with a separator: the last part is empty and nothing reads "深度思考中…".
    m->setThinking(celltest::joinedTurns({ "第一轮", "" }));
    EXPECT_EQ(titles(contentOf(m)), QStringList({ "思考 #1 · 点击收起" }));

    // A turn torn down during its reasoning: the placeholder stays, the sections close.
    m->setThinking(celltest::joinedTurns({ "第一轮", "第二轮" }));
    // Once done, no placeholder remains, and the second turn becomes an ordinary collapsed turn
    // with its own count of 3.
    ChatMessageCell::markMessageDone(m->messageID());
    ChatMessageContent stopped = contentOf(m);
    EXPECT_FALSE(stopped.live);
    EXPECT_EQ(titles(stopped), QStringList({ "思考 #1 · 点击展开 — 3 字", "思考 #2 · 点击展开 — 3 字" }));
}

TEST(CellContent, RolesStylesAndControls)
{
    struct Case {
        const char* name;
        int role;
        QString content;
        bool bubble, error, answerRow, edit;
    };
    // Each case lists the expected bubble style, error flag, answer row and edit button for one
    // role and content.
    const Case cases[] = {
        { "user", Message::User, "你好", true, false, false, true },
        { "user starting with the error sign", Message::User, "⚠️ 不是错误", true, false, false, true },
        { "answer", Message::Assistant, "答案", false, false, true, false },
        { "failed answer", Message::Assistant, "⚠️ HTTP 500: boom", true, true, true, false },
        { "empty answer", Message::Assistant, "", false, false, false, false },
    };
    for (const Case& k : cases) {
        ChatMessageContent c = contentOf(message(k.role, k.content));
        EXPECT_EQ(c.bubbleStyle, k.bubble) << k.name;
        EXPECT_EQ(c.error, k.error) << k.name;
        EXPECT_EQ(c.answerRow, k.answerRow) << k.name;
        EXPECT_EQ(c.editButton, k.edit) << k.name;
        EXPECT_FALSE(c.variantControls) << k.name;
    }
}

TEST(CellContent, VariantsShowTheirOwnTextAndIndex)
{
    auto m = message(Message::Assistant, "新答案", "新推理");
    // One earlier variant and the live answer make two, and the live answer is shown as the
    // second, "2/2".
    m->setVariants({ { "旧答案", "旧推理" } });
    ChatMessageContent live = contentOf(m);
    EXPECT_TRUE(live.variantControls);
    EXPECT_EQ(live.variantIndexText, "2/2");
    EXPECT_EQ(live.text->string().trimmed(), "新答案");

    // Selecting index 0 shows the earlier answer's own content and reasoning, counted as "1/2".
    m->setCurrentVariantIndex(0);
    ChatMessageCell::markMessageStreaming(m->messageID());
    ChatMessageContent earlier = contentOf(m);
    ChatMessageCell::markMessageDone(m->messageID());
    EXPECT_EQ(earlier.variantIndexText, "1/2");
    EXPECT_EQ(earlier.text->string().trimmed(), "旧答案");
    EXPECT_EQ(earlier.turns.at(0).text, "旧推理");
    // The live answer's streaming state does not reach the earlier answer.
    EXPECT_FALSE(earlier.streaming);
    // The earlier answer's rendering is cached under a key built from the message ID, variant
    // index 0 and the text width that an outer width of 320 yields.
    EXPECT_TRUE(ChatMessageCell::_hasCachedRenderedText(
        m->messageID() + "_v0_" + QString::number(ChatMessageCell::aiTextWidthForOuterWidth(320)) + "_3_S"));
}

TEST(CellContent, PhotosAreLimitedToThree)
{
    auto m = message(Message::User, "看图");
    const QString url = celltest::pngDataURL(4, 4);
    // Five pictures are attached, and only three are counted.
    m->setImages({ url, url, url, url, url });
    EXPECT_EQ(contentOf(m).photoCount, 3);
}

TEST(CellContent, OnlyWebAndMailLinksStayLinks)
{
    // Pins the system version to 7.0 for the rest of this test.
    test::ScopedSystemVersion flat("7.0");
    auto m = message(Message::Assistant,
        "[网页](https://example.com) [邮件](mailto:a@b.c) [脚本](javascript:alert(1)) [文件](file:///etc/passwd)");
    ChatMessageContent c = contentOf(m);
    ASSERT_TRUE(c.text);
    // Returns the link stored at the first character of piece, or an empty string when that run
    // has no link.
    auto linkOf = [&](const QString& piece) {
        return c.text->attributesAt(c.text->string().indexOf(piece)).link.value_or(QString());
    };
    EXPECT_EQ(linkOf("网页"), "https://example.com");
    EXPECT_EQ(linkOf("邮件"), "mailto:a@b.c");
    // The script and file targets lose their link attribute and their underline, while their
    // visible text stays.
    EXPECT_EQ(linkOf("脚本"), QString());
    EXPECT_EQ(linkOf("文件"), QString());
    EXPECT_EQ(c.text->attributesAt(c.text->string().indexOf("脚本")).underlineStyle, 0);
}

}
