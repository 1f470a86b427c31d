// Whole model answers as they reach the renderer, tool-call status blocks and reasoning included.
#include "MarkdownTestUtil.h"
#include "App/iOS6Theme.h"
#include "Services/MarkdownParser.h"
#include "ui/TextLayout.h"

#include <gtest/gtest.h>

using mdtest::baseFont;

namespace {

// The answer text after one tool-call turn: reasoning written inline, a progress block, a done block, then
// the final answer, exactly in the shapes the tool-call loop writes them.
QString answerWithToolTurn()
{
    return QString::fromUtf8(
        "我先查一下最新资料。"
        "\n:::thinking\n用户想了解 Qt 6.4。\n需要搜索。\n:::\n"
        "\n\n:::tool\n正在搜索“Qt 6.4 新特性”…\n:::\n\n"
        "\n:::tool\n已搜索“Qt 6.4 新特性”\n:::\n"
        "## Qt 6.4 的主要变化\n"
        "Qt 6.4 带来了 **更快的渲染** 和 `QTextLayout` 的改进，详见 [发布说明](https://www.qt.io/blog)。\n"
        "\n"
        "| 模块 | 变化 |\n"
        "|---|---|\n"
        "| Gui | 新的 *文本* 引擎 |\n"
        "| Core | 更好的 UTF-16 |\n"
        "下面是一个例子：\n"
        "```cpp\n"
        "int main() {\n"
        "    return 0;\n"
        "}\n"
        "```\n"
        "1. 第一步：安装\n"
        "  - 使用 apt\n"
        "  - 或者源码编译\n"
        "2. 第二步：运行\n"
        "\n"
        "复杂度为 $O(n \\log n)$，而总和是：\n"
        "$$\n"
        "\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}\n"
        "$$\n"
        "> 注意：**仅限** Linux。\n"
        "---\n"
        "希望有帮助 😀");
}

qsizetype indexIn(const ui::AttributedString& text, const QString& needle)
{
    return text.string().indexOf(needle);
}

}

TEST(MarkdownAnswers, MixedChineseAndEnglishAnswerWithToolTurn)
{
    ui::AttributedString out = MarkdownParser::attributedStringFromMarkdown(answerWithToolTurn(), baseFont(), 242);
    const QString& s = out.string();

    // Everything appears in source order, and no block markup is left in the text.
    const QStringList inOrder = {
        QString::fromUtf8("我先查一下最新资料。\n"),
        MarkdownParser::thinkingMarkerStart() + QString::fromUtf8("思考 (19 字)") + MarkdownParser::thinkingMarkerSeparator()
            + QString::fromUtf8("用户想了解 Qt 6.4。\n需要搜索。") + MarkdownParser::thinkingMarkerEnd(),
        QString::fromUtf8("\n· 正在搜索“Qt 6.4 新特性”…\n\n"),
        QString::fromUtf8("\n· 已搜索“Qt 6.4 新特性”\n\n"),
        QString::fromUtf8("Qt 6.4 的主要变化\n"),
        QString::fromUtf8("Qt 6.4 带来了 更快的渲染 和 QTextLayout 的改进，详见 发布说明。\n\n"),
        QString::fromUtf8("模块   │ 变化        \nGui  │ 新的 *文本* 引擎\nCore │ 更好的 UTF-16\n\n"),
        QString::fromUtf8("下面是一个例子：\n"),
        QString::fromUtf8("\nint main() {\n    return 0;\n}\n\n\n"),
        QString::fromUtf8("\n1.  第一步：安装\n  •  使用 apt\n  •  或者源码编译\n2.  第二步：运行\n"),
        QString::fromUtf8("复杂度为 O(n \\log n)，而总和是：\n"),
        QString::fromUtf8("\n\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}\n\n"),
        QString::fromUtf8("▎ 注意：**仅限** Linux。\n"),
        QString::fromUtf8("\n \n\n"),
        QString::fromUtf8("希望有帮助 😀\n"),
    };
    qsizetype from = 0;
    for (const QString& piece : inOrder) {
        qsizetype at = s.indexOf(piece, from);
        EXPECT_GE(at, from) << piece.toStdString();
        if (at >= 0)
            from = at + piece.size();
    }
    EXPECT_EQ(from, s.size());
    for (const char* markup : { "```", "|---", ":::", "$$", "## " })
        EXPECT_FALSE(s.contains(QLatin1String(markup))) << markup;

    // A few runs that carry the meaning.
    EXPECT_EQ(out.attributesAt(indexIn(out, QString::fromUtf8("更快的渲染"))).font, ui::Font::boldSystemFont(15));
    EXPECT_EQ(out.attributesAt(indexIn(out, "QTextLayout")).backgroundColor, iOS6Theme::codeBackgroundColor());
    EXPECT_EQ(out.attributesAt(indexIn(out, QString::fromUtf8("发布说明"))).foregroundColor, iOS6Theme::tintColor());
    EXPECT_EQ(out.attributesAt(indexIn(out, "O(n")).foregroundColor, iOS6Theme::secondaryTextColor());
    EXPECT_EQ(out.attributesAt(indexIn(out, "\\sum")).font, ui::Font::fontWithName("Courier", 14));
    EXPECT_EQ(out.attributesAt(indexIn(out, "int main")).backgroundColor, iOS6Theme::codeBackgroundColor());
    EXPECT_EQ(out.attributesAt(indexIn(out, QString::fromUtf8("😀"))).font, ui::Font::fontWithName("AppleColorEmoji", 15));
    EXPECT_EQ(out.attributesAt(indexIn(out, QString::fromUtf8("Qt 6.4 的主要变化"))).font, ui::Font::boldSystemFont(21));
}

TEST(MarkdownAnswers, StreamingFormOfAHalfFinishedAnswer)
{
    QString full = answerWithToolTurn();
    // Cut inside the code fence: the code so far is drawn as a code block and display maths stays off.
    QString partial = full.left(full.indexOf(QLatin1String("    return")) + 6);
    ui::AttributedString streamed = MarkdownParser::attributedStringFromMarkdown(partial, baseFont(), 242, true);
    EXPECT_TRUE(streamed.string().endsWith(QString::fromUtf8("\nint main() {\n    re\n\n")));
    EXPECT_EQ(streamed.attributesAt(streamed.length() - 3).backgroundColor, iOS6Theme::codeBackgroundColor());

    ui::AttributedString fast = MarkdownParser::attributedStringFromMarkdown(full, baseFont(), 242, true);
    EXPECT_FALSE(fast.string().contains(QString::fromUtf8("\n\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}\n\n")));

    // The progress block without its closing line shows nothing of it.
    QString beforeClose = full.left(full.indexOf(QString::fromUtf8("…\n:::")) + 1);
    ui::AttributedString waiting = MarkdownParser::attributedStringFromMarkdown(beforeClose, baseFont(), 242, true);
    EXPECT_FALSE(waiting.string().contains(QString::fromUtf8("正在搜索")));
    EXPECT_TRUE(waiting.string().endsWith(MarkdownParser::thinkingMarkerEnd() + "\n\n"));
}

TEST(MarkdownAnswers, RenderedAnswerMeasuresTheSameTwiceAndGrowsWithText)
{
    ui::AttributedString out = MarkdownParser::attributedStringFromMarkdown(answerWithToolTurn(), baseFont(), 242);
    QRectF first = ui::TextLayout::boundingRect(out, 242);
    EXPECT_EQ(first, ui::TextLayout::boundingRect(out, 242));
    EXPECT_GT(first.height(), 20 * ui::Font::systemFont(15).lineHeight() * 0.8);
    EXPECT_LE(first.width(), 242);

    ui::AttributedString longer = MarkdownParser::attributedStringFromMarkdown(
        answerWithToolTurn() + QString::fromUtf8("\n再补充一段更长的说明，确保高度会增加。"), baseFont(), 242);
    EXPECT_GT(ui::TextLayout::boundingRect(longer, 242).height(), first.height());

    // The hidden reasoning marker takes only the room of its visible letters, never a glyph box per
    // control character: the same text without the control characters measures the same.
    QString marker = MarkdownParser::thinkingMarkerStart() + "abc" + MarkdownParser::thinkingMarkerSeparator() + "def"
        + MarkdownParser::thinkingMarkerEnd();
    QString letters = marker;
    letters.remove(QChar(0)).remove(QChar(1)).remove(QChar(0x0E));
    ui::TextAttributes attributes;
    attributes.font = baseFont();
    EXPECT_NEAR(ui::TextLayout::boundingRect(ui::AttributedString(marker, attributes), 0).width(),
        ui::TextLayout::boundingRect(ui::AttributedString(letters, attributes), 0).width(), 1.0);
}
