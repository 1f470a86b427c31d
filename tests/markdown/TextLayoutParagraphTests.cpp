// The paragraph engine against the platform's document layout of the same text: sizes, lines, hit-testing and
// pixels must be identical, and a text that grows at its end lays out only its last paragraph again.
#include "MarkdownTestUtil.h"
#include "Services/MarkdownParser.h"
#include "sys/NotificationCenter.h"
#include "ui/Application.h"
#include "ui/TextLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>
#include <gtest/gtest.h>

using ui::AttributedString;
using ui::Color;
using ui::Font;
using ui::TextAttributes;

namespace {

// The whole text in one platform document, one block per line break: what the engine must reproduce.
class DocumentLayout {
public:
    // Builds a QTextDocument with no margin, undo off, and the default font. A positive width
    // wraps at word boundaries or anywhere and fixes the text width. Zero or a negative width
    // means no wrapping, with a text width of -1.
    DocumentLayout(const AttributedString& text, double width, const Font& defaultFont, const Color& defaultColor)
        : m_text(text)
        , m_defaultColor(defaultColor)
    {
        m_document.setUndoRedoEnabled(false);
        m_document.setDocumentMargin(0);
        m_document.setDefaultFont(defaultFont.toQFont());
        QTextOption option = m_document.defaultTextOption();
        option.setWrapMode(width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        m_document.setDefaultTextOption(option);
        m_document.setTextWidth(width > 0 ? width : -1);

        QString shown = text.string();
        const qsizetype n = shown.size();
        for (qsizetype i = 0; i < n; ++i) {
            char16_t c = shown[i].unicode();
            if (c == u'\n')
                shown[i] = QChar(i + 1 == n ? 0x2060 : 0x2028);
            else if (c == u'\r')
                shown[i] = QChar(i + 1 == n || text.string()[i + 1] == u'\n' ? 0x2060 : 0x2028);
            else if ((c < 0x20 && c != u'\t') || (c >= 0x7F && c < 0xA0) || c == 0x2029)
                shown[i] = QChar(c == 0x2029 ? 0x2028 : 0x2060);
        }
        if (n >= 2 && text.string().endsWith(QLatin1String("\r\n")))
            shown[n - 2] = QChar(0x2060);

        // All inserts share one edit block. The first block's character format comes from the
        // default font, so an empty first line gets the default height.
        QTextCursor cursor(&m_document);
        cursor.beginEditBlock();
        cursor.setBlockCharFormat(format({}, defaultFont));
        int number = 0;
        for (const AttributedString::Run& run : text.runs()) {
            const QTextCharFormat f = format(run.attributes(), defaultFont);
            for (qsizetype i = run.range.location; i < run.range.end(); ++i) {
                // Each attachment character is registered as its own image resource, "a:0", "a:1"
                // and so on. It is inserted at the attachment's point size, carrying the run's
                // format.
                if (run.attributes().attachment && shown[i].unicode() == AttributedString::AttachmentCharacter) {
                    QUrl name(QStringLiteral("a:%1").arg(number++));
                    m_document.addResource(QTextDocument::ImageResource, name, QVariant(run.attributes().attachment->image));
                    QTextImageFormat image;
                    image.merge(f);
                    image.setName(name.toString());
                    image.setWidth(run.attributes().attachment->size.width());
                    image.setHeight(run.attributes().attachment->size.height());
                    cursor.insertImage(image);
                } else if (text.string()[i] == u'\n' && shown[i].unicode() == 0x2028) {
                    cursor.insertBlock(QTextBlockFormat(), f);
                } else {
                    cursor.insertText(QString(shown[i]), f);
                }
            }
        }
        cursor.endEditBlock();
    }

    QRectF boundingRect()
    {
        // Empty text reports a null rectangle instead of the document's empty-block height.
        if (m_text.isEmpty())
            return {};
        QSizeF size = m_document.documentLayout()->documentSize();
        // The width is the ideal width, capped at the wrap width when wrapping is on. The height
        // comes from the laid-out document.
        double width = m_document.idealWidth();
        if (m_document.textWidth() > 0)
            width = std::min(width, m_document.textWidth());
        return QRectF(0, 0, width, size.height());
    }

    int lineCount()
    {
        if (m_text.isEmpty())
            return 0;
        // Called only for its side effect: a block's layout holds its lines only after the
        // document has been laid out.
        m_document.documentLayout()->documentSize();
        int count = 0;
        for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next())
            count += block.layout()->lineCount();
        return count;
    }

    void draw(QPainter& painter, QPointF origin)
    {
        if (m_text.isEmpty())
            return;
        painter.save();
        painter.translate(origin);
        QAbstractTextDocumentLayout::PaintContext context;
        // Every character already has an explicit foreground, so the palette colour only covers
        // what the formats leave out.
        context.palette.setColor(QPalette::Text, m_defaultColor.toQColor());
        m_document.documentLayout()->draw(&painter, context);
        painter.restore();
    }

    qsizetype characterIndexAt(QPointF point)
    {
        if (m_text.isEmpty())
            return -1;
        // An exact hit gives -1 away from the glyphs. A position at or past the text's length,
        // such as the end of the last block, is also reported as -1.
        int position = m_document.documentLayout()->hitTest(point, Qt::ExactHit);
        return position < 0 || position >= m_text.length() ? -1 : position;
    }

private:
    QTextCharFormat format(const TextAttributes& a, const Font& defaultFont) const
    {
        QTextCharFormat f;
        // The font and foreground are always set, falling back to the defaults, so no character
        // inherits the document's own default.
        f.setFont((a.font ? *a.font : defaultFont).toQFont(), QTextCharFormat::FontPropertiesAll);
        f.setForeground(QBrush((a.foregroundColor ? *a.foregroundColor : m_defaultColor).toQColor()));
        if (a.backgroundColor)
            f.setBackground(QBrush(a.backgroundColor->toQColor()));
        // Only whether there is an underline matters here; the style's value is not used.
        if (a.underlineStyle > 0)
            f.setFontUnderline(true);
        if (a.link) {
            f.setAnchor(true);
            f.setAnchorHref(*a.link);
        }
        return f;
    }

    AttributedString m_text;
    Color m_defaultColor;
    QTextDocument m_document;
};

QImage drawn(const std::function<void(QPainter&)>& paint, QSize size)
{
    // Paints at two pixels per point on white, so sub-point differences between the two engines
    // show up in the pixels.
    QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(2, 2);
    paint(painter);
    return image;
}

TextAttributes withFont(const Font& font, std::optional<Color> color = std::nullopt)
{
    TextAttributes a;
    a.font = font;
    a.foregroundColor = color;
    return a;
}

// Four markdown texts rendered at width 242, plain strings covering line-break, carriage-return,
// control-character, tab, blank and unbroken text, a text of mixed fonts and defaults, and a text
// holding an image attachment.
std::vector<AttributedString> samples()
{
    std::vector<AttributedString> out;
    const Font base = mdtest::baseFont();
    const char* const markdown[] = {
        "# 标题 Heading\n\n一段**中文**与 English 混排的文字，包含 `code`、*斜体*、~~删除~~ 与 [链接](https://e.org)。\n\n"
        "- 第一项\n- 第二项 with a rather long line that has to wrap at the width of the bubble text\n1. 有序\n\n"
        "| 列 | Value |\n|---|---|\n| 行 | 12 ms |\n\n```cpp\nint main() {\n\treturn 0; // 注释\n}\n```\n> 引用\n---\n末尾",
        ":::tool\n正在搜索\n:::\n:::thinking\n想一想\n第二行\n:::\n答案 😀 ☀ → done\n\n\n",
        "مرحبا بالعالم hello world عربي\n\nhello שלום עולם world\n\n$$\nx^2\n$$\n",
        "Averyveryveryveryveryveryveryveryveryverylongwordthatcannotwrapatallanywhereatall and more",
    };
    for (const char* text : markdown)
        out.push_back(MarkdownParser::attributedStringFromMarkdown(QString::fromUtf8(text), base, 242));

    const char* const plain[] = { "a", "\n", "a\n", "a\n\n", "\n\na", "a\r\nb\r\n", "a\rb", "tab\there\t.", "x\x01THINK\x01y",
        "p\u2029q", "\t\t", " lead and trail  ", "中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文" };
    for (const char* text : plain)
        out.push_back(AttributedString(QString::fromUtf8(text), withFont(base)));

    // Empty lines take the height of their line break's format; runs without font or colour take the defaults.
    AttributedString mixed;
    mixed.append("big\n", withFont(Font::boldSystemFont(30)));
    mixed.append("\n", withFont(Font::systemFont(9)));
    mixed.append("default\n\n");
    mixed.append("tail", withFont(Font::italicSystemFont(17), Color(0.2, 0.4, 0.6)));
    out.push_back(mixed);

    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    AttributedString pictured("before ", withFont(base));
    pictured.appendAttachment({ picture, QSizeF(40, 30) });
    pictured.append(" after\nnext line", withFont(base));
    out.push_back(pictured);
    return out;
}

}

TEST(TextLayoutParagraphs, SameSizesLinesHitsAndPixelsAsTheDocumentLayout)
{
    const Font defaults[] = { Font::systemFont(12), mdtest::baseFont() };
    // 242 and 97.5 wrap and 9 forces breaks nearly everywhere. 0 and -1 both turn wrapping off.
    const double widths[] = { 242, 97.5, 9, 0, -1 };
    int index = 0;
    for (const AttributedString& text : samples()) {
        for (const Font& defaultFont : defaults) {
            for (double width : widths) {
                SCOPED_TRACE(testing::Message() << "sample " << index << " width " << width << " font " << defaultFont.pointSize());
                const Color color = Color(0.3, 0.3, 0.3);
                ui::TextLayout ours(text, width, defaultFont, color);
                DocumentLayout theirs(text, width, defaultFont, color);
                const QRectF bounds = theirs.boundingRect();
                // ASSERT, so a different size stops this case before its hit-testing and pixel
                // checks.
                ASSERT_EQ(ours.boundingRect(), bounds);
                EXPECT_EQ(ours.lineCount(), theirs.lineCount());
                // A hit-test grid with steps of 1.7 and 2.3 points, starting 2 points outside the
                // bounds on every side. This covers misses as well as hits.
                for (double y = -2; y < bounds.height() + 2; y += 1.7) {
                    for (double x = -2; x < bounds.width() + 2; x += 2.3)
                        ASSERT_EQ(ours.characterIndexAt({ x, y }), theirs.characterIndexAt({ x, y })) << x << "," << y;
                }
                // Both drawings start at a fractional origin (1.5, 2) on a canvas 4 points larger
                // than the bounds. Comparing the images with == requires every pixel to be equal.
                const QSize canvas(int(std::ceil(bounds.width())) + 4, int(std::ceil(bounds.height())) + 4);
                const QImage a = drawn([&](QPainter& p) { ours.draw(p, { 1.5, 2 }); }, canvas);
                const QImage b = drawn([&](QPainter& p) { theirs.draw(p, { 1.5, 2 }); }, canvas);
                EXPECT_TRUE(a == b);
            }
        }
        ++index;
    }
}

// A text measured at every step as it grows and shrinks, with cuts just before, at and after line breaks: the
// paragraphs taken over from the previous steps must give what a fresh document gives.
TEST(TextLayoutParagraphs, GrowingAndShrinkingTextsMatchTheDocumentLayoutAtEveryStep)
{
    const AttributedString full = samples().front();
    std::vector<qsizetype> cuts;
    for (qsizetype i = 0; i < full.length(); ++i) {
        // Cuts fall at each newline and every 23rd index, together with the one or two characters
        // after each.
        if (full.string()[i] == u'\n' || i % 23 == 0) {
            cuts.push_back(i);
            cuts.push_back(i + 1);
            cuts.push_back(i + 2);
        }
    }
    // Half the length comes after larger cuts, so the text also shrinks between steps.
    cuts.push_back(full.length() / 2); // shrinking back
    cuts.push_back(full.length());
    for (qsizetype cut : cuts) {
        // A cut can pass the end, for example i + 2 at the last character; min keeps it within the
        // text.
        const AttributedString text = full.attributedSubstring({ 0, std::min(cut, full.length()) });
        // Every step builds a new layout of the prefix. Paragraphs from earlier steps may be
        // reused, and each step is checked against a freshly built document.
        ui::TextLayout ours(text, 242, Font::systemFont(12), Color::black());
        DocumentLayout theirs(text, 242, Font::systemFont(12), Color::black());
        ASSERT_EQ(ours.boundingRect(), theirs.boundingRect()) << "cut " << cut;
        ASSERT_EQ(ours.lineCount(), theirs.lineCount()) << "cut " << cut;
        const QRectF bounds = theirs.boundingRect();
        for (double y = 0.5; y < bounds.height(); y += 4.1)
            ASSERT_EQ(ours.characterIndexAt({ 30, y }), theirs.characterIndexAt({ 30, y })) << "cut " << cut << " y " << y;
    }
}

TEST(TextLayoutParagraphs, AGrowingTextLaysOutOnlyItsLastParagraphAgain)
{
    const Font base = mdtest::baseFont();
    QString answer;
    for (int i = 0; i < 40; ++i)
        answer += QStringLiteral("第 %1 段：some words to lay out, 一些文字。\n").arg(i);
    ui::TextLayout first(AttributedString(answer + "the last one grows", withFont(base)), 242);
    // The count is global and grows across layouts, so only differences from `before` are
    // compared.
    const quint64 before = ui::TextLayout::paragraphsLaidOut();
    ui::TextLayout grown(AttributedString(answer + "the last one grows a little", withFont(base)), 242);
    // Only the changed last paragraph is laid out; the other 40 are reused.
    EXPECT_EQ(ui::TextLayout::paragraphsLaidOut() - before, 1u);
    // The added words still fit on the last line at width 242, so the line count does not change.
    EXPECT_EQ(grown.lineCount(), first.lineCount());

    // Another width, font or colour is another layout.
    ui::TextLayout narrower(AttributedString(answer + "the last one grows a little", withFont(base)), 200);
    // At width 200 all 41 paragraphs are laid out again: 1 + 41 = 42.
    EXPECT_EQ(ui::TextLayout::paragraphsLaidOut() - before, 42u);
    ui::TextLayout recoloured(AttributedString(answer + "the last one grows a little", withFont(base, Color(1, 0, 0))), 200);
    // A new colour is also a new key: 42 + 41 = 83.
    EXPECT_EQ(ui::TextLayout::paragraphsLaidOut() - before, 83u);

    // A memory warning empties the cache: everything is laid out again.
    sys::NotificationCenter::defaultCenter().post(QString::fromLatin1(ui::ApplicationDidReceiveMemoryWarningNotification));
    ui::TextLayout again(AttributedString(answer + "the last one grows a little", withFont(base)), 242);
    // After the warning even the width-242 text already seen is laid out in full: 83 + 41 = 124.
    EXPECT_EQ(ui::TextLayout::paragraphsLaidOut() - before, 124u);
}
