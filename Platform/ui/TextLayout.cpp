#include "ui/TextLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QUrl>
#include <QVariant>

namespace ui {

namespace {

constexpr char16_t LineSeparator = 0x2028;
constexpr char16_t WordJoiner = 0x2060;

// The text as the engine sees it, of the same length so that indices carry over: line breaks become line
// separators inside one block, control characters zero-width joiners, and a final line break is dropped
// from the layout (it ends the last line and opens none).
QString layoutText(const QString& text)
{
    QString out = text;
    qsizetype n = out.size();
    QChar* data = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = data[i].unicode();
        if (c == u'\n') {
            data[i] = QChar(i + 1 == n ? WordJoiner : LineSeparator);
        } else if (c == u'\r') {
            bool pairedOrLast = i + 1 == n || data[i + 1].unicode() == u'\n';
            data[i] = QChar(pairedOrLast ? WordJoiner : LineSeparator);
        } else if ((c < 0x20 && c != u'\t') || (c >= 0x7F && c < 0xA0) || c == 0x2029) {
            data[i] = QChar(c == 0x2029 ? LineSeparator : WordJoiner);
        }
    }
    if (n >= 2 && text.at(n - 1) == QLatin1Char('\n') && text.at(n - 2) == QLatin1Char('\r'))
        data[n - 2] = QChar(WordJoiner);
    return out;
}

QTextCharFormat charFormat(const TextAttributes& attributes, const Font& defaultFont, const Color& defaultColor)
{
    QTextCharFormat format;
    format.setFont((attributes.font ? *attributes.font : defaultFont).toQFont(), QTextCharFormat::FontPropertiesAll);
    format.setForeground(QBrush((attributes.foregroundColor ? *attributes.foregroundColor : defaultColor).toQColor()));
    if (attributes.backgroundColor)
        format.setBackground(QBrush(attributes.backgroundColor->toQColor()));
    if (attributes.underlineStyle > 0)
        format.setFontUnderline(true);
    if (attributes.link) {
        format.setAnchor(true);
        format.setAnchorHref(*attributes.link);
    }
    return format;
}

}

TextLayout::TextLayout(const AttributedString& text, double width, const Font& defaultFont, const Color& defaultColor)
    : m_text(text)
    , m_document(std::make_unique<QTextDocument>())
    , m_defaultColor(defaultColor)
{
    QTextDocument& doc = *m_document;
    doc.setUndoRedoEnabled(false);
    doc.setDocumentMargin(0);
    doc.setDefaultFont(defaultFont.toQFont());
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    doc.setDefaultTextOption(option);
    doc.setTextWidth(width > 0 ? width : -1);

    const QString shown = layoutText(text.string());
    QTextCursor cursor(&doc);
    // One edit block: the document lays itself out once, at the end, instead of after every insertion.
    cursor.beginEditBlock();
    // The first block's own format sets the height of an empty text's line; the runs set everything else.
    cursor.setBlockCharFormat(charFormat({}, defaultFont, defaultColor));
    int attachmentNumber = 0;
    auto insertText = [&](qsizetype start, qsizetype end, const QTextCharFormat& format) {
        // Each line break starts a new block (one document position, like the character it stands for), so
        // lines are laid out on their own as the text grows.
        while (start < end) {
            // Only this run's characters: searching on to the line's end would cost runs × line length.
            qsizetype lineBreak = QStringView(shown).sliced(start, end - start).indexOf(QChar(LineSeparator));
            if (lineBreak >= 0)
                lineBreak += start;
            if (lineBreak < 0) {
                cursor.insertText(shown.mid(start, end - start), format);
                return;
            }
            if (lineBreak > start)
                cursor.insertText(shown.mid(start, lineBreak - start), format);
            if (text.string().at(lineBreak) == QLatin1Char('\n'))
                cursor.insertBlock(QTextBlockFormat(), format);
            else
                cursor.insertText(QString(QChar(LineSeparator)), format);
            start = lineBreak + 1;
        }
    };
    for (const AttributedString::Run& run : text.runs()) {
        QTextCharFormat format = charFormat(run.attributes(), defaultFont, defaultColor);
        if (!run.attributes().attachment) {
            insertText(run.range.location, run.range.end(), format);
            continue;
        }
        // Only the attachment character shows the image; other characters of the run are ordinary text.
        const TextAttachment& attachment = *run.attributes().attachment;
        for (qsizetype i = run.range.location; i < run.range.end(); ++i) {
            if (shown.at(i).unicode() != AttributedString::AttachmentCharacter) {
                insertText(i, i + 1, format);
                continue;
            }
            QUrl name(QStringLiteral("velmora-attachment:%1").arg(attachmentNumber++));
            doc.addResource(QTextDocument::ImageResource, name, QVariant(attachment.image));
            QTextImageFormat image;
            image.merge(format);
            image.setName(name.toString());
            image.setWidth(attachment.size.width());
            image.setHeight(attachment.size.height());
            cursor.insertImage(image);
        }
    }
    cursor.endEditBlock();
}

TextLayout::~TextLayout() = default;

QRectF TextLayout::boundingRect() const
{
    if (m_text.isEmpty())
        return {};
    QSizeF size = m_document->documentLayout()->documentSize();
    double width = m_document->idealWidth();
    if (m_document->textWidth() > 0)
        width = std::min(width, m_document->textWidth());
    return QRectF(0, 0, width, size.height());
}

int TextLayout::lineCount() const
{
    if (m_text.isEmpty())
        return 0;
    m_document->documentLayout()->documentSize();
    int count = 0;
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next())
        count += block.layout() ? block.layout()->lineCount() : 0;
    return count;
}

void TextLayout::draw(QPainter& painter, QPointF origin) const
{
    if (m_text.isEmpty())
        return;
    painter.save();
    painter.translate(origin);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, m_defaultColor.toQColor());
    m_document->documentLayout()->draw(&painter, context);
    painter.restore();
}

qsizetype TextLayout::characterIndexAt(QPointF point) const
{
    if (m_text.isEmpty())
        return -1;
    int position = m_document->documentLayout()->hitTest(point, Qt::ExactHit);
    if (position < 0 || position >= m_text.length())
        return -1;
    return position;
}

std::optional<QString> TextLayout::linkAt(QPointF point) const
{
    qsizetype index = characterIndexAt(point);
    if (index < 0)
        return std::nullopt;
    return m_text.attributesAt(index).link;
}

QRectF TextLayout::boundingRect(const AttributedString& text, double width, const Font& defaultFont)
{
    return TextLayout(text, width, defaultFont).boundingRect();
}

}
