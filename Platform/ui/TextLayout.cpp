#include "ui/TextLayout.h"

#include "sys/Cache.h"
#include "sys/NotificationCenter.h"
#include "ui/Application.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <bit>
#include <atomic>
#include <deque>
#include <mutex>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace ui {

namespace {

constexpr char16_t LineSeparator = 0x2028;
constexpr char16_t WordJoiner = 0x2060;

// The text as the engine sees it, of the same length so that indices carry over: line breaks become line
// separators inside one paragraph, control characters zero-width joiners, and a final line break is dropped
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

// Lengths in 1/64 points, rounded as the platform's text engine rounds them, so that sums of paragraph heights
// come out exactly as when the whole text is laid out at once.
int fixedFromReal(double value)
{
    return int(value * 64);
}

double realFromFixed(int value)
{
    return value / 64.0;
}

// The platform document's own text option: paragraphs are laid out exactly as in a document.
const QTextOption& documentTextOption()
{
    static const QTextOption option = QTextDocument().defaultTextOption();
    return option;
}

QTextOption textOption(double width)
{
    QTextOption option = documentTextOption();
    option.setWrapMode(width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    return option;
}

// A paragraph's direction: that of its first strongly directed character.
Qt::LayoutDirection directionOf(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        switch (QChar::direction(c)) {
        case QChar::DirL:
            return Qt::LeftToRight;
        case QChar::DirR:
        case QChar::DirAL:
            return Qt::RightToLeft;
        default:
            break;
        }
    }
    return Qt::LeftToRight;
}

// The alignment the document gives a paragraph: its default, mirrored for right-to-left text.
Qt::Alignment visualAlignment(Qt::LayoutDirection direction, Qt::Alignment alignment)
{
    if (!(alignment & Qt::AlignHorizontal_Mask))
        alignment |= Qt::AlignLeft;
    if (!(alignment & Qt::AlignAbsolute) && (alignment & (Qt::AlignLeft | Qt::AlignRight))) {
        if (direction == Qt::RightToLeft)
            alignment ^= (Qt::AlignLeft | Qt::AlignRight);
        alignment |= Qt::AlignAbsolute;
    }
    return alignment;
}

// One attribute set as the paragraph engine uses it, with a fingerprint for the cache key.
struct Format {
    QTextCharFormat format;
    QString fingerprint;
    bool attachment { false };
};

void appendNumber(QString& to, double value)
{
    to += QString::number(value, 'g', 17);
    to += QLatin1Char(';');
}

void appendColor(QString& to, const Color& color)
{
    appendNumber(to, color.red());
    appendNumber(to, color.green());
    appendNumber(to, color.blue());
    appendNumber(to, color.alpha());
}

void appendFont(QString& to, const Font& font)
{
    to += QString::number(font.fontName().size()) + QLatin1Char(':') + font.fontName();
    to += QString::number(font.familyName().size()) + QLatin1Char(':') + font.familyName();
    appendNumber(to, font.pointSize());
    to += QLatin1Char(font.isSystemFont() ? 'S' : 's');
    to += QLatin1Char(font.isBold() ? 'B' : 'b');
    to += QLatin1Char(font.isItalic() ? 'I' : 'i');
}

Format makeFormat(const TextAttributes& attributes, const Font& defaultFont, const Color& defaultColor)
{
    Format made { charFormat(attributes, defaultFont, defaultColor), {}, attributes.attachment.has_value() };
    QString& key = made.fingerprint;
    appendFont(key, attributes.font ? *attributes.font : defaultFont);
    appendColor(key, attributes.foregroundColor ? *attributes.foregroundColor : defaultColor);
    if (attributes.backgroundColor)
        appendColor(key, *attributes.backgroundColor);
    key += QStringLiteral("u%1;").arg(attributes.underlineStyle);
    if (attributes.link)
        key += QString::number(attributes.link->size()) + QLatin1Char(':') + *attributes.link;
    if (attributes.attachment) {
        key += QStringLiteral("a%1;").arg(attributes.attachment->image.cacheKey());
        appendNumber(key, attributes.attachment->size.width());
        appendNumber(key, attributes.attachment->size.height());
    }
    key.prepend(QString::number(key.size()) + QLatin1Char('#'));
    return made;
}

// The formats made so far, shared by every layout: making one (its fingerprint above all) costs about as
// much as laying out a short paragraph, and a kept format also keeps the font it resolved, with the font
// engines found for it. Attachments are left out, so that no image is held here.
struct FormatKey {
    TextAttributes attributes;
    Font defaultFont;
    Color defaultColor;
    bool operator==(const FormatKey&) const = default;
};

struct FormatKeyHash {
    size_t operator()(const FormatKey& key) const
    {
        const TextAttributes& a = key.attributes;
        const Font& font = a.font ? *a.font : key.defaultFont;
        const Color& color = a.foregroundColor ? *a.foregroundColor : key.defaultColor;
        return qHashMulti(0, font.familyName(), font.fontName(), font.pointSize(), font.isBold(), font.isItalic(),
            color.red(), color.green(), color.blue(), color.alpha(), a.underlineStyle, a.link.value_or(QString()));
    }
};

constexpr size_t kSharedFormats = 512;
using SharedFormats = std::unordered_map<FormatKey, std::shared_ptr<const Format>, FormatKeyHash>;
// Never destroyed, like the paragraph cache (its fonts belong to the application's font system).
SharedFormats& s_sharedFormats = *new SharedFormats;

std::shared_ptr<const Format> sharedFormat(const TextAttributes& attributes, const Font& defaultFont,
    const Color& defaultColor)
{
    if (attributes.attachment)
        return std::make_shared<const Format>(makeFormat(attributes, defaultFont, defaultColor));
    FormatKey key { attributes, defaultFont, defaultColor };
    if (auto found = s_sharedFormats.find(key); found != s_sharedFormats.end())
        return found->second;
    if (s_sharedFormats.size() >= kSharedFormats)
        s_sharedFormats.clear(); // layouts under way hold their own references
    auto made = std::make_shared<const Format>(makeFormat(attributes, defaultFont, defaultColor));
    s_sharedFormats.emplace(std::move(key), made);
    return made;
}

std::atomic<quint64> s_paragraphsLaidOut { 0 };

}

namespace {

// One laid-out paragraph. Paragraphs that show attachments are laid out by the platform's document (it draws
// the images); the others by a text layout of their own, positioned exactly as the document positions them.
struct Paragraph {
    std::unique_ptr<QTextDocument> document;
    std::unique_ptr<QTextLayout> own;
    const QTextLayout* layout { nullptr };
    int height { 0 };
    int contentsWidth { 0 };
};

using ParagraphPtr = std::shared_ptr<const Paragraph>;

// Where a paragraph sits in a text.
struct Placed {
    const Paragraph* paragraph;
    qsizetype start;
    qsizetype end; // its line break, or the text's length for the last paragraph
    int y; // in 1/64 points, as the platform's text engine counts
    int widest; // the widest line of this paragraph and the ones before it, so kept paragraphs need no pass
};

// Paragraphs are owned in fixed groups, so that a text keeping the paragraphs of another shares whole groups
// instead of taking every paragraph one by one.
constexpr size_t kOwnerGroup = 64;
using OwnerGroup = std::vector<ParagraphPtr>;

}

struct TextLayout::Laid {
    std::vector<Placed> placed;
    std::vector<std::shared_ptr<const OwnerGroup>> owners;
    int height { 0 };
    int contentsWidth { 0 };
};

namespace {

// Bounded by count and by the characters the paragraphs hold (a laid-out character costs about a hundred bytes),
// and emptied on a memory warning.
sys::Cache<ParagraphPtr>& paragraphCache()
{
    // Never destroyed: laid-out text must not outlive the application's font system at exit.
    static auto* cache = new sys::Cache<ParagraphPtr>(4096, 2LL * 1024 * 1024);
    static const sys::NotificationCenter::Token flush = sys::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(ApplicationDidReceiveMemoryWarningNotification), nullptr,
        [](const QVariantMap&) { TextLayout::clearCache(); });
    Q_UNUSED(flush);
    return *cache;
}

// The last few layouts made, so that a text that grows at its end (a streaming answer, laid out again at
// every redraw) takes the paragraphs before its change as they are, without even looking them up.
struct Recent {
    AttributedString text;
    double width;
    Font defaultFont;
    Color defaultColor;
    std::shared_ptr<const TextLayout::Laid> laid;
};

constexpr size_t kRecentLayouts = 8;
std::mutex s_recentLock;
// Never destroyed, like the paragraph cache.
std::deque<std::shared_ptr<const Recent>>& s_recent = *new std::deque<std::shared_ptr<const Recent>>;

// The first position where two texts differ in a character or in the attributes of a character, looking no
// further than limit.
qsizetype commonPrefix(const AttributedString& a, const AttributedString& b, qsizetype limit)
{
    const QString& x = a.string();
    const QString& y = b.string();
    limit = std::min({ limit, x.size(), y.size() });
    const ushort* p = x.utf16();
    const ushort* q = y.utf16();
    // Whole blocks by memcmp first, then smaller ones: this runs over the whole of a long answer at every redraw.
    qsizetype same = 0;
    if (p == q)
        same = limit;
    for (const qsizetype block : { 1024, 64 }) {
        while (same + block <= limit && std::memcmp(p + same, q + same, size_t(block) * sizeof(ushort)) == 0)
            same += block;
    }
    while (same < limit && p[same] == q[same])
        ++same;
    const auto& runsA = a.runs();
    const auto& runsB = b.runs();
    size_t i = 0;
    size_t j = 0;
    qsizetype position = 0;
    while (position < same && i < runsA.size() && j < runsB.size()) {
        if (runsA[i].shared != runsB[j].shared && runsA[i].attributes() != runsB[j].attributes())
            return position;
        position = std::min(runsA[i].range.end(), runsB[j].range.end());
        if (runsA[i].range.end() == position)
            ++i;
        if (runsB[j].range.end() == position)
            ++j;
    }
    return std::min(position, same);
}

struct Piece {
    qsizetype start;
    qsizetype end;
    const Format* format;
    const TextAttributes* attributes;
};

// Height and widest line of laid-out lines, as the document adds them up: each line advances by its height
// rounded up to a whole point, and the paragraph ends no higher than its last line's unrounded bottom.
void measure(Paragraph& paragraph)
{
    const QTextLayout& layout = *paragraph.layout;
    int y = 0;
    int bottom = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        bottom = y + fixedFromReal(line.height());
        y += fixedFromReal(std::ceil(line.ascent() + line.descent() + line.leading()));
        paragraph.contentsWidth = std::max(paragraph.contentsWidth, fixedFromReal(line.x() + line.naturalTextWidth()));
    }
    paragraph.height = std::max(y, bottom);
}

// The lines of one paragraph, broken and placed as the platform's document breaks and places them.
void layOutLines(QTextLayout& layout, QStringView text, double width)
{
    QTextOption option = textOption(width);
    const Qt::LayoutDirection direction = directionOf(text);
    option.setTextDirection(direction);
    option.setTabs({});
    option.setAlignment(visualAlignment(direction, documentTextOption().alignment()));
    if (width <= 0)
        option.setWrapMode(QTextOption::ManualWrap);
    layout.setTextOption(option);
    const bool wordOrAnywhere = option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere;
    const int available = width > 0 ? fixedFromReal(width) : 0;

    int y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(realFromFixed(available));
        if (fixedFromReal(line.naturalTextWidth()) > available) {
            // A character wider than the line: it gets a line of its own, as wide as it needs.
            line.setLineWidth(realFromFixed(available));
            if (fixedFromReal(line.naturalTextWidth()) > available) {
                if (wordOrAnywhere) {
                    option.setWrapMode(QTextOption::WrapAnywhere);
                    layout.setTextOption(option);
                }
                line.setLineWidth(std::max(line.naturalTextWidth(), realFromFixed(available)));
                if (wordOrAnywhere) {
                    option.setWrapMode(QTextOption::WordWrap);
                    layout.setTextOption(option);
                }
            }
        }
        line.setPosition(QPointF(0, realFromFixed(y)));
        y += fixedFromReal(std::ceil(line.ascent() + line.descent() + line.leading()));
    }
    layout.endLayout();
}

ParagraphPtr layOutParagraph(QStringView text, const std::vector<Piece>& pieces, qsizetype start,
    const QTextCharFormat& blockFormat, double width, const Font& defaultFont, bool attachments)
{
    ++s_paragraphsLaidOut;
    auto paragraph = std::make_shared<Paragraph>();
    if (!attachments) {
        paragraph->own = std::make_unique<QTextLayout>(text.toString(), blockFormat.font());
        QList<QTextLayout::FormatRange> ranges;
        ranges.reserve(qsizetype(pieces.size()));
        for (const Piece& piece : pieces) {
            if (!ranges.isEmpty() && ranges.last().format == piece.format->format) {
                ranges.last().length += int(piece.end - piece.start);
                continue;
            }
            ranges.append({ int(piece.start - start), int(piece.end - piece.start), piece.format->format });
        }
        paragraph->own->setFormats(ranges);
        paragraph->own->setCacheEnabled(true);
        layOutLines(*paragraph->own, text, width);
        paragraph->layout = paragraph->own.get();
        measure(*paragraph);
        return paragraph;
    }

    paragraph->document = std::make_unique<QTextDocument>();
    QTextDocument& doc = *paragraph->document;
    doc.setUndoRedoEnabled(false);
    doc.setDocumentMargin(0);
    doc.setDefaultFont(defaultFont.toQFont());
    doc.setDefaultTextOption(textOption(width));
    doc.setTextWidth(width > 0 ? width : -1);
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    cursor.setBlockCharFormat(blockFormat);
    int attachmentNumber = 0;
    for (const Piece& piece : pieces) {
        QStringView shown = text.sliced(piece.start - start, piece.end - piece.start);
        if (!piece.attributes->attachment) {
            cursor.insertText(shown.toString(), piece.format->format);
            continue;
        }
        // Only the attachment character shows the image; other characters of the run are ordinary text.
        const TextAttachment& attachment = *piece.attributes->attachment;
        for (QChar c : shown) {
            if (c.unicode() != AttributedString::AttachmentCharacter) {
                cursor.insertText(QString(c), piece.format->format);
                continue;
            }
            QUrl name(QStringLiteral("velmora-attachment:%1").arg(attachmentNumber++));
            doc.addResource(QTextDocument::ImageResource, name, QVariant(attachment.image));
            QTextImageFormat image;
            image.merge(piece.format->format);
            image.setName(name.toString());
            image.setWidth(attachment.size.width());
            image.setHeight(attachment.size.height());
            cursor.insertImage(image);
        }
    }
    cursor.endEditBlock();
    doc.documentLayout()->documentSize();
    paragraph->layout = doc.begin().layout();
    measure(*paragraph);
    return paragraph;
}

}

TextLayout::TextLayout(const AttributedString& text, double width, const Font& defaultFont, const Color& defaultColor)
    : m_text(text)
    , m_defaultColor(defaultColor)
    , m_width(width)
{
    if (text.isEmpty())
        return;
    const QString& original = text.string();
    const qsizetype n = original.size();

    // Runs share their attribute sets, so each set becomes a format once per layout.
    std::unordered_map<const TextAttributes*, std::shared_ptr<const Format>> formats;
    auto formatOf = [&](const AttributedString::Run& run) -> const Format& {
        auto found = formats.find(run.shared.get());
        if (found == formats.end())
            found = formats.emplace(run.shared.get(), sharedFormat(run.attributes(), defaultFont, defaultColor)).first;
        return *found->second;
    };
    std::shared_ptr<const Format> plain = sharedFormat({}, defaultFont, defaultColor);
    const Format* block = plain.get();
    // The width's bits, exactly and without a decimal conversion at every layout.
    const QString widthKey = QString::number(std::bit_cast<quint64>(width), 16) + QLatin1Char('|');

    const std::vector<AttributedString::Run>& runs = text.runs();
    size_t runIndex = 0;
    std::vector<Piece> pieces;
    qsizetype start = 0;
    int y = 0;

    // Paragraphs of a recent layout that end (with their line break) before the first difference stay as
    // they are; a line break that is now the text's last character no longer ends a paragraph.
    std::shared_ptr<const Laid> recent;
    size_t kept = 0;
    {
        std::lock_guard lock(s_recentLock);
        // A layout can give at most all its paragraphs but the last (which ends at its text's end), so the
        // ones with the most paragraphs are tried first and the search stops when no other can give more.
        std::vector<const Recent*> candidates;
        for (const auto& candidate : s_recent) {
            if (candidate->width == width && candidate->defaultFont == defaultFont
                && candidate->defaultColor == defaultColor)
                candidates.push_back(candidate.get());
        }
        std::stable_sort(candidates.begin(), candidates.end(),
            [](const Recent* a, const Recent* b) { return a->laid->placed.size() > b->laid->placed.size(); });
        for (const Recent* candidate : candidates) {
            const std::vector<Placed>& placed = candidate->laid->placed;
            if (placed.size() <= kept + 1)
                break;
            // Its last paragraph ends at its text's end and is never kept: no need to compare it.
            const qsizetype same = commonPrefix(candidate->text, text, placed[placed.size() - 2].end + 1);
            size_t count = size_t(std::partition_point(placed.begin(), placed.end(),
                                      [&](const Placed& p) { return p.end < same && p.end < n - 1; })
                - placed.begin());
            if (count > kept) {
                kept = count;
                recent = candidate->laid;
            }
        }
    }
    auto laid = std::make_shared<Laid>();
    std::shared_ptr<OwnerGroup> open;
    if (kept > 0) {
        laid->placed.assign(recent->placed.begin(), recent->placed.begin() + std::ptrdiff_t(kept));
        laid->owners.assign(recent->owners.begin(), recent->owners.begin() + std::ptrdiff_t(kept / kOwnerGroup));
        if (kept % kOwnerGroup) {
            const OwnerGroup& partial = *recent->owners[kept / kOwnerGroup];
            open = std::make_shared<OwnerGroup>(partial.begin(), partial.begin() + std::ptrdiff_t(kept % kOwnerGroup));
        }
        const Placed& last = laid->placed.back();
        laid->contentsWidth = last.widest;
        y = last.y + last.paragraph->height;
        start = last.end + 1;
        runIndex = size_t(std::partition_point(runs.begin(), runs.end(),
                               [&](const AttributedString::Run& run) { return run.range.end() <= last.end; })
            - runs.begin());
        block = &formatOf(runs[runIndex]);
    }

    // Only the text after the kept paragraphs is laid out (the engine's text rules look forward only).
    const qsizetype shownFrom = start;
    const QString shown = layoutText(original.sliced(shownFrom));

    for (;;) {
        // A paragraph ends at a line break; one at the very end of the text opens no further paragraph.
        qsizetype end = original.indexOf(QLatin1Char('\n'), start);
        if (end < 0 || end == n - 1)
            end = n;

        pieces.clear();
        bool attachments = false;
        QString key;
        key.reserve(widthKey.size() + block->fingerprint.size() + (end - start) + 64);
        key += widthKey;
        key += block->fingerprint;
        while (runIndex < runs.size() && runs[runIndex].range.end() <= start)
            ++runIndex;
        for (size_t r = runIndex; r < runs.size() && runs[r].range.location < end; ++r) {
            const Format& format = formatOf(runs[r]);
            Piece piece { std::max(runs[r].range.location, start), std::min(runs[r].range.end(), end), &format,
                &runs[r].attributes() };
            attachments = attachments || format.attachment;
            const qsizetype length = piece.end - piece.start;
            key += QChar(char16_t(length & 0xFFFF));
            key += QChar(char16_t((length >> 16) & 0xFFFF));
            key += format.fingerprint;
            pieces.push_back(piece);
        }
        const QStringView paragraphText = QStringView(shown).sliced(start - shownFrom, end - start);
        key += QLatin1Char('|');
        key += paragraphText;

        ParagraphPtr paragraph = paragraphCache().object(key).value_or(nullptr);
        if (!paragraph) {
            paragraph = layOutParagraph(paragraphText, pieces, start, block->format, width, defaultFont, attachments);
            paragraphCache().setObject(key, paragraph, paragraphText.size() + 64);
        }
        laid->contentsWidth = std::max(laid->contentsWidth, paragraph->contentsWidth);
        laid->placed.push_back({ paragraph.get(), start, end, y, laid->contentsWidth });
        if (!open)
            open = std::make_shared<OwnerGroup>();
        open->push_back(paragraph);
        if (open->size() == kOwnerGroup)
            laid->owners.push_back(std::move(open));
        y += paragraph->height;
        if (end >= n)
            break;
        // The next paragraph's empty lines take the height of the line break's format.
        size_t breakRun = runIndex;
        while (runs[breakRun].range.end() <= end)
            ++breakRun;
        block = &formatOf(runs[breakRun]);
        start = end + 1;
    }
    if (open)
        laid->owners.push_back(std::move(open));
    laid->height = y;
    m_laid = laid;

    auto made = std::make_shared<Recent>(Recent { text, width, defaultFont, defaultColor, std::move(laid) });
    std::lock_guard lock(s_recentLock);
    s_recent.push_front(std::move(made));
    if (s_recent.size() > kRecentLayouts)
        s_recent.pop_back();
}

TextLayout::~TextLayout() = default;

QRectF TextLayout::boundingRect() const
{
    if (m_text.isEmpty())
        return {};
    double width = realFromFixed(m_laid->contentsWidth);
    if (m_width > 0)
        width = std::min(width, m_width);
    return QRectF(0, 0, width, realFromFixed(m_laid->height));
}

int TextLayout::lineCount() const
{
    int count = 0;
    if (!m_laid)
        return 0;
    for (const Placed& placed : m_laid->placed)
        count += placed.paragraph->layout->lineCount();
    return count;
}

void TextLayout::draw(QPainter& painter, QPointF origin) const
{
    if (m_text.isEmpty())
        return;
    painter.save();
    painter.translate(origin);
    // The document hands its own frame to every paragraph as the clip.
    const int frameWidth = std::max(m_width > 0 ? fixedFromReal(m_width) : 0, m_laid->contentsWidth);
    const QRectF clip(0, 0, realFromFixed(frameWidth), realFromFixed(m_laid->height));
    const QPen pen(m_defaultColor.toQColor());
    for (const Placed& placed : m_laid->placed) {
        painter.setPen(pen);
        placed.paragraph->layout->draw(&painter, QPointF(0, realFromFixed(placed.y)), {}, clip);
    }
    painter.restore();
}

void TextLayout::drawAligned(QPainter& painter, QPointF origin, double width, double factor) const
{
    if (m_text.isEmpty())
        return;
    painter.save();
    painter.translate(origin);
    const QPen pen(m_defaultColor.toQColor());
    for (const Placed& placed : m_laid->placed) {
        const QTextLayout& layout = *placed.paragraph->layout;
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            const double shift = (width - line.naturalTextWidth()) * factor - line.x();
            painter.setPen(pen);
            line.draw(&painter, QPointF(shift, realFromFixed(placed.y)));
        }
    }
    painter.restore();
}

qsizetype TextLayout::characterIndexAt(QPointF point) const
{
    if (m_text.isEmpty())
        return -1;
    // The point as the document sees it, in 1/64 points.
    const QPointF at(realFromFixed(fixedFromReal(point.x())), realFromFixed(fixedFromReal(point.y())));
    // The first paragraph whose rectangle reaches down to the point decides.
    const std::vector<Placed>& paragraphs = m_laid->placed;
    auto placed = std::partition_point(paragraphs.begin(), paragraphs.end(), [&](const Placed& p) {
        return at.y() > p.paragraph->layout->boundingRect().translated(0, realFromFixed(p.y)).bottom();
    });
    if (placed == paragraphs.end())
        return -1;
    const QTextLayout& layout = *placed->paragraph->layout;
    const double top = realFromFixed(placed->y);
    if (at.y() < layout.boundingRect().translated(0, top).top())
        return -1;
    const QPointF inside(at.x(), at.y() - top);
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const QRectF rect = line.naturalTextRect();
        if (rect.top() > inside.y() || rect.bottom() <= inside.y())
            continue;
        if (rect.left() > inside.x() || rect.right() < inside.x())
            return -1;
        const qsizetype position = placed->start + line.xToCursor(inside.x(), QTextLine::CursorOnCharacter);
        return position < m_text.length() ? position : -1;
    }
    return -1;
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

void TextLayout::clearCache()
{
    paragraphCache().removeAllObjects();
    s_sharedFormats.clear();
    std::lock_guard lock(s_recentLock);
    s_recent.clear();
}

quint64 TextLayout::paragraphsLaidOut()
{
    return s_paragraphsLaidOut;
}

}
