/*
 * Turns a message into what its row shows and where. ChatMessageContent::forMessage chooses
 * between rendered text, with an optional block of reasoning turns, and inline sections cut at the
 * reasoning markers, then adds photos, a generated picture and the answer controls.
 * ChatMessageLayout::forContent turns that content into frames and a row height. Rendering goes
 * through the cell's rendered-text cache, and the streaming, live and expanded states come from
 * the cell's class side, so marking a message streaming or toggling a card changes the next
 * result. The row-height computation calls the two in that order.
 */
#include "Views/ChatMessageLayout.h"

#include "App/iOS6Theme.h"
#include "Services/MarkdownParser.h"
#include "Views/ChatMessageCell.h"
#include "ui/TextLayout.h"

#include <QUrl>
#include <algorithm>
#include <cmath>

using ui::AttributedString;
using ui::Font;

namespace {

// Reasoning turns are the pieces of the reasoning text between these ruled lines.
const QString kTurnSeparator = QStringLiteral("\n\n──────────\n\n");
// Content that holds this text gets no separate reasoning block.
const QString kThinkingOpener = QStringLiteral(":::thinking");

Font baseFont()
{
    return Font::systemFont(iOS6Theme::fontPointSizeForBase(15));
}

Font reasoningFont()
{
    return Font::systemFont(iOS6Theme::fontPointSizeForBase(12));
}

double measuredHeight(const AttributedString& text, double width, const Font& defaultFont)
{
    return std::ceil(ui::TextLayout::boundingRect(text, width, defaultFont).height());
}

double measuredHeight(const QString& text, const Font& font, double width)
{
    ui::TextAttributes attributes;
    attributes.font = font;
    return measuredHeight(AttributedString(text, attributes), width, font);
}

// Links that would open anything but a web page or a mail form become ordinary text.
void removeUnsafeLinks(AttributedString& text)
{
    // Ranges are gathered first and changed afterwards, so the runs being walked are not altered
    // under the loop.
    std::vector<ui::TextRange> unsafe;
    for (const AttributedString::Run& run : text.runs()) {
        if (run.attributes().link && !ChatMessageContent::isOpenableLink(*run.attributes().link))
            unsafe.push_back(run.range);
    }
    for (const ui::TextRange& range : unsafe) {
        text.setLink(range, std::nullopt);
        text.setUnderlineStyle(range, 0);
        text.setForegroundColor(range, iOS6Theme::textColor());
    }
}

// Lets the caller copy the shared rendering only when something must be removed.
bool hasUnsafeLinks(const AttributedString& text)
{
    return std::any_of(text.runs().begin(), text.runs().end(), [](const AttributedString::Run& run) {
        return run.attributes().link && !ChatMessageContent::isOpenableLink(*run.attributes().link);
    });
}

struct MarkerBody {
    QString label;
    QString body;
};

MarkerBody markerBody(const QString& inner)
{
    // Without the separator the label is 思考 and the whole text is the body; otherwise the label is
    // what comes before the first separator and the body is everything after it.
    const qsizetype separator = inner.indexOf(MarkdownParser::thinkingMarkerSeparator());
    if (separator < 0)
        return { QStringLiteral("思考"), inner };
    return { inner.left(separator), inner.mid(separator + 1) };
}

// The answer's text with each reasoning marker replaced by a plain line, as shown while it still streams.
AttributedString streamingSubstitute(const AttributedString& rendered)
{
    AttributedString result = rendered;
    const QString start = MarkdownParser::thinkingMarkerStart();
    const QString end = MarkdownParser::thinkingMarkerEnd();
    ui::TextAttributes attributes;
    attributes.font = Font::italicSystemFont(iOS6Theme::fontPointSizeForBase(13));
    attributes.foregroundColor = iOS6Theme::secondaryTextColor();
    qsizetype p = 0;
    while (p < result.length()) {
        const qsizetype s = result.string().indexOf(start, p);
        if (s < 0)
            break;
        const qsizetype e = result.string().indexOf(end, s + start.size());
        // A start marker without its end stops the loop, leaving it and the rest as rendered.
        if (e < 0)
            break;
        const MarkerBody inner = markerBody(result.string().mid(s + start.size(), e - s - start.size()));
        const QString replacement = QStringLiteral("\n[思考] ") + inner.label + QLatin1Char('\n') + inner.body
            + QLatin1Char('\n');
        result.replaceCharacters({ s, e + end.size() - s }, AttributedString(replacement, attributes));
        // Searching resumes after the inserted text, so a marker string inside a body is not
        // replaced again.
        p = s + replacement.size();
    }
    return result;
}

// A piece of the rendered answer between reasoning blocks, without the line breaks that framed the block.
std::optional<AttributedString> textPiece(const AttributedString& rendered, qsizetype from, qsizetype to)
{
    const QString& s = rendered.string();
    auto isBreak = [&](qsizetype i) { return s[i] == u'\n' || s[i] == u'\r'; };
    // Only line breaks are trimmed at the edges, so "\n\nHello\n" becomes "Hello"; a piece of
    // spaces alone is dropped.
    while (from < to && isBreak(from))
        ++from;
    while (to > from && isBreak(to - 1))
        --to;
    const QStringView piece = QStringView(s).mid(from, to - from);
    if (std::all_of(piece.begin(), piece.end(), [](QChar c) { return c.isSpace(); }))
        return std::nullopt;
    return rendered.attributedSubstring({ from, to - from });
}

// Cuts the first rendering at its reasoning markers: the pieces keep their attributes (bold, code, links,
// pictures), so nothing is rendered twice. A block without its end marker ends the list.
std::vector<ChatMessageContent::Section> inlineSections(const AttributedString& rendered, const QString& messageID)
{
    std::vector<ChatMessageContent::Section> sections;
    const QString& s = rendered.string();
    const QString start = MarkdownParser::thinkingMarkerStart();
    const QString end = MarkdownParser::thinkingMarkerEnd();
    auto addText = [&](qsizetype from, qsizetype to) {
        if (auto piece = textPiece(rendered, from, to)) {
            ChatMessageContent::Section section;
            section.kind = ChatMessageContent::Section::Kind::Text;
            section.text = std::move(*piece);
            sections.push_back(std::move(section));
        }
    };
    // card numbers the reasoning blocks in order, giving keys m1_inline_0, m1_inline_1 and so on,
    // so the expanded state follows a block's position, not its text.
    qsizetype p = 0;
    qsizetype card = 0;
    while (p < s.size()) {
        const qsizetype b = s.indexOf(start, p);
        if (b < 0) {
            addText(p, s.size());
            break;
        }
        if (p < b)
            addText(p, b);
        const qsizetype e = s.indexOf(end, b + start.size());
        // An unfinished block drops itself and everything after it; the text before it was already
        // added.
        if (e < 0)
            break;
        const MarkerBody inner = markerBody(s.mid(b + start.size(), e - b - start.size()));
        ChatMessageContent::Section section;
        section.kind = ChatMessageContent::Section::Kind::Thinking;
        section.label = inner.label;
        section.body = inner.body;
        section.key = messageID + QStringLiteral("_inline_") + QString::number(card);
        // A card is closed unless its key is in the expanded set; the title ends with the hint for
        // the next tap.
        section.collapsed = !ChatMessageCell::_isThinkingExpanded(section.key);
        section.title = inner.label + (section.collapsed ? QStringLiteral(" · 点击展开") : QStringLiteral(" · 点击收起"));
        sections.push_back(std::move(section));
        ++card;
        p = e + end.size();
    }
    return sections;
}

std::vector<ChatMessageContent::Turn> reasoningTurns(const QString& thinking, const QString& messageID, bool live)
{
    std::vector<ChatMessageContent::Turn> turns;
    // n counts every part, empty ones too, so turn keys stay m1_0, m1_1 and so on: reasoning "A",
    // separator, blank, separator, "B" gives turns 0 and 2.
    const QStringList parts = thinking.split(kTurnSeparator);
    for (qsizetype n = 0; n < parts.size(); ++n) {
        ChatMessageContent::Turn turn;
        turn.index = n;
        turn.text = parts[n].trimmed();
        if (turn.text.isEmpty())
            continue;
        // Live reasoning shows every turn open, whatever was recorded.
        turn.collapsed = !live && !ChatMessageCell::_isThinkingExpanded(messageID + QLatin1Char('_') + QString::number(n));
        turn.title = ChatMessageContent::turnTitle(n, turn.text, turn.collapsed);
        // The last part of live reasoning is the turn still being written.
        if (live && n == parts.size() - 1)
            turn.title = QStringLiteral("深度思考中…");
        turns.push_back(std::move(turn));
    }
    return turns;
}

}

bool ChatMessageContent::isOpenableLink(const QString& address)
{
    // The scheme is compared in lower case; an address with no scheme gives an empty one and is
    // not openable.
    const QString scheme = QUrl(address).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

QString ChatMessageContent::turnTitle(qsizetype index, const QString& text, bool collapsed)
{
    // Turn 0, closed, with 120 characters reads 思考 #1 · 点击展开 — 120 字.
    if (collapsed)
        return QStringLiteral("思考 #%1 · 点击展开 — %2 字").arg(index + 1).arg(text.size());
    return QStringLiteral("思考 #%1 · 点击收起").arg(index + 1);
}

ChatMessageContent ChatMessageContent::forMessage(const MessagePtr& message, double outerWidth,
    const QSizeF& generatedImageSize)
{
    ChatMessageContent c;
    if (!message)
        return c;
    c.message = message;
    c.displayedContent = Message::displayedContentForMessage(message);
    c.displayedThinking = Message::displayedThinkingForMessage(message);
    c.user = message->isUser();
    // A reply starting with the error prefix is drawn in a bubble, like the user's messages.
    c.error = !c.user && c.displayedContent.startsWith(QString::fromUtf8(ErrorReplyPrefix));
    c.bubbleStyle = c.user || c.error;

    // An earlier answer is shown through a copy with an ID of its own: its own cache entry, never streaming.
    MessagePtr source = message;
    const bool earlierAnswer = message->currentVariantIndex() >= 0;
    if (earlierAnswer) {
        // The copy holds the shown answer and its reasoning, so the cache renders that text and
        // not the latest one; a null displayed text becomes an empty string.
        source = Message::messageWithRole(message->role(), c.displayedContent.isNull() ? QStringLiteral("") : c.displayedContent);
        source->setMessageID(message->messageID() + QStringLiteral("_v") + QString::number(message->currentVariantIndex()));
        source->setThinking(c.displayedThinking);
    }
    c.streaming = !earlierAnswer && ChatMessageCell::isMessageStreaming(message->messageID());
    c.live = !earlierAnswer && ChatMessageCell::_isThinkingLive(message);

    // Bubble and document layouts wrap at different widths, and the rendered-text key includes the
    // width, so each style gets its own entry.
    const double textWidth = c.bubbleStyle ? ChatMessageCell::unifiedTextWidthForOuterWidth(outerWidth)
                                           : ChatMessageCell::aiTextWidthForOuterWidth(outerWidth);
    std::shared_ptr<const AttributedString> rendered = ChatMessageCell::_renderedAttrForMessage(source, textWidth);
    const bool hasMarker = rendered && rendered->string().contains(MarkdownParser::thinkingMarkerStart());

    // Finished answers are cut into sections; user messages and streaming answers keep a single
    // text view.
    if (hasMarker && !c.user && !c.streaming) {
        c.sections = inlineSections(*rendered, message->messageID());
        for (Section& section : c.sections) {
            if (section.kind == Section::Kind::Text)
                removeUnsafeLinks(section.text);
        }
        c.sectionsShown = true;
        c.textShown = false;
    } else {
        c.textShown = true;
        // While streaming, each marker pair is shown as a plain line inside the one text.
        if (rendered && hasMarker && c.streaming)
            rendered = std::make_shared<const AttributedString>(streamingSubstitute(*rendered));
        // The cached rendering is shared, so links are removed from a copy.
        if (rendered && hasUnsafeLinks(*rendered)) {
            AttributedString safe = *rendered;
            removeUnsafeLinks(safe);
            rendered = std::make_shared<const AttributedString>(std::move(safe));
        }
        c.text = rendered;
        // A separate block appears only for answers that have reasoning and whose text holds no
        // inline opener.
        if (!c.displayedThinking.isEmpty() && !c.user && !c.displayedContent.contains(kThinkingOpener)) {
            c.reasoningShown = true;
            c.turns = reasoningTurns(c.displayedThinking, message->messageID(), c.live);
        }
    }

    // At most three photo tiles.
    c.photoCount = int(std::min<qsizetype>(message->images().size(), 3));
    c.imageGen = message->isImageGenResult();
    if (c.imageGen)
        c.generatedImageSize = generatedImageSize;

    c.answerRow = !c.user && !c.displayedContent.isEmpty();
    c.editButton = c.user && !message->content().isEmpty();
    c.variantControls = !c.user && !message->variants().isEmpty();
    if (c.variantControls) {
        const qsizetype total = message->variants().size() + 1;
        // The latest answer counts last: with two earlier answers, a negative index shows 3/3 and
        // index 0 shows 1/3.
        const qsizetype current = message->currentVariantIndex() < 0 ? total : message->currentVariantIndex() + 1;
        c.variantIndexText = QStringLiteral("%1/%2").arg(current).arg(total);
    }
    return c;
}

QRectF ChatMessageContent::textRect(double width) const
{
    if (!text || text->isEmpty())
        return {};
    // Each content remembers its own last width.
    if (m_measured && m_measured->first == width)
        return m_measured->second;
    // The row height and the cell measure the same cached rendering one after the other on every redraw of
    // a streaming answer; the last measurement serves both.
    struct LastMeasurement {
        std::weak_ptr<const AttributedString> text;
        double width { 0 };
        QRectF rect;
    };
    static LastMeasurement last;
    QRectF rect;
    // The weak pointer keeps no text alive; a freed text never matches.
    if (last.text.lock() == text && last.width == width) {
        rect = last.rect;
    } else {
        rect = ui::TextLayout::boundingRect(*text, width, baseFont());
        last = { text, width, rect };
    }
    m_measured = std::make_pair(width, rect);
    return rect;
}

ChatMessageLayout ChatMessageLayout::forContent(const ChatMessageContent& c, double W)
{
    ChatMessageLayout l;
    l.width = W;
    if (!c.message) {
        l.rowHeight = 60;
        return l;
    }
    const bool bubble = c.bubbleStyle;
    l.margin = bubble ? 8 : 0;
    // With W 320 the margin is 8 and the bubble is at most min(304, 280) = 280 wide.
    l.maxBubbleWidth = bubble ? std::min(W - 2 * l.margin, 280.0) : W;
    const double T = bubble ? ChatMessageCell::unifiedTextWidthForOuterWidth(W)
                            : ChatMessageCell::aiTextWidthForOuterWidth(W);
    l.textWidth = T;
    const Font small = reasoningFont();

    // Reasoning block, in its own coordinates.
    double R = 0;
    if (c.reasoningShown && !c.sectionsShown) {
        if (!c.turns.empty()) {
            // Each turn takes 22 for its button, its text plus 6 when open, then 4, with 3 above
            // and below. Two closed turns give y 3→25→29→51→55 and R 58.
            double y = 3;
            for (const ChatMessageContent::Turn& turn : c.turns) {
                TurnFrames frames;
                frames.button = QRectF(4, y, T, 22);
                y += 22;
                const double b = turn.collapsed || turn.text.isEmpty() ? 0 : measuredHeight(turn.text, small, T - 4) + 6;
                if (b > 0) {
                    frames.separator = QRectF(6, y, T - 12, 1);
                    frames.label = QRectF(6, y + 2, T - 4, b);
                }
                y += b + 4;
                l.turns.push_back(frames);
            }
            R = y + 3;
        } else {
            // Reasoning of blanks and separators only: the empty block the cell shows.
            R = 22 + 6;
        }
    }

    // Text.
    QRectF r;
    double t = 0;
    if (c.textShown) {
        r = c.textRect(T);
        // Text keeps at least 20 points, even when empty.
        t = std::max(20.0, r.height());
    }

    const int n = c.photoCount;
    const double P = n > 0 ? 96 : 0;

    double g = 0;
    double G = 0;
    if (c.imageGen) {
        g = bubble ? l.maxBubbleWidth - 8 : std::min(W - 12, 272.0);
        const QSizeF& size = c.generatedImageSize;
        // The picture's height follows its aspect, rounded down: width 272 and a 1024×768 picture
        // give 204. An unknown size gives a square.
        G = size.width() > 0 && size.height() > 0 ? std::floor(g * size.height() / size.width()) : g;
    }

    // Bubble width: a bubble takes its text's width, or the full width when it holds more than text.
    double B = W;
    if (bubble) {
        // A bubble holding more than text takes the widest width. Otherwise a text 100 wide gives
        // 128, clamped between 60 and the widest. Three photo tiles at W 320 then need min(304,
        // 290) = 290, past the 280 limit.
        if (c.imageGen || c.live || c.reasoningShown || c.sectionsShown)
            B = l.maxBubbleWidth;
        else
            B = std::clamp(r.width() + 28, std::min(60.0, l.maxBubbleWidth), l.maxBubbleWidth);
        // Photo tiles have a fixed size: the bubble holds them even past its usual widest.
        if (n > 0)
            B = std::max(B, std::min(W - 2 * l.margin, 96.0 * n + 2));
    }
    const double Q = bubble ? 10 : 4;
    const double X = bubble ? 4 : 8;
    const double I = bubble ? B - 8 : B - 12;

    // Inline sections, in the container's coordinates.
    double S = 0;
    if (c.sectionsShown) {
        const Font base = baseFont();
        for (const ChatMessageContent::Section& section : c.sections) {
            SectionFrames frames;
            if (section.kind == ChatMessageContent::Section::Kind::Thinking) {
                frames.button = QRectF(2, 2, I - 4, 22);
                // A closed card is its 26-point header; an open one adds the body height plus 6,
                // and then 4.
                double card = 26;
                if (!section.collapsed && !section.body.isEmpty()) {
                    const double b = measuredHeight(section.body, small, I - 8) + 6;
                    frames.label = QRectF(6, 24, I - 8, b);
                    frames.separator = QRectF(6, 22, I - 12, 1);
                    card += b + 4;
                }
                frames.card = QRectF(0, S, I, card);
                S += card + 4;
            } else if (!section.text.isEmpty()) {
                // Text pieces are measured in their own attributes, with the base font as the
                // default.
                const double k = measuredHeight(section.text, I - 4, base) + 4;
                frames.label = QRectF(2, S, I - 4, k);
                S += k + 4;
            }
            l.sections.push_back(frames);
        }
    }

    // The bubble is never shorter than 40.
    const double H = std::max(40.0,
        double(ChatMessageCell::_coreBubbleHeightWithTextHeight(float(t), !c.textShown, bubble)) + R + P + G + S);

    double x = 0;
    // A user's bubble hugs the right margin; an error bubble is centred, at least the margin from
    // the left edge. Without a bubble the row starts at 0.
    if (bubble)
        x = c.user ? W - B - l.margin : std::max(l.margin, (W - B) / 2);
    l.bubble = QRectF(x, 3, B, H);

    // Contents stack downwards from 4: sections or reasoning, then the generated picture, then the
    // text, which takes what is left above the photo strip and the bottom gap Q.
    double y = 4;
    if (c.sectionsShown) {
        l.sectionsContainer = QRectF(X, 4, I, S);
        y = 4 + S + 4;
    } else if (c.reasoningShown) {
        l.reasoningBlock = QRectF(X, 4, I, R);
        y = 4 + R + 4;
    }
    if (c.imageGen) {
        l.generatedImage = QRectF(X, y, g, G);
        y += G + 6;
    }
    if (c.textShown)
        l.textView = QRectF(X, y, I, std::max(20.0, H - y - P - Q));
    // Tiles sit at the bubble's bottom, 90 square and 96 apart.
    for (int i = 0; i < n; ++i)
        l.tiles.push_back(QRectF(4 + 96 * i, H - P - 4, 90, 90));

    // The control row starts 2 below the bubble.
    const double rowY = 3 + H + 2;
    if (c.answerRow) {
        l.regenerate = QRectF(x, rowY, 36, 24);
        l.copy = QRectF(x + 40, rowY, 36, 24);
    }
    // The arrows keep their places in the answer row also when an empty answer hides its buttons.
    if (c.variantControls) {
        l.variantPrev = QRectF(x + 80, rowY, 28, 24);
        l.variantIndex = QRectF(x + 110, rowY, 50, 24);
        l.variantNext = QRectF(x + 162, rowY, 28, 24);
    }
    // Edit shares the regenerate slot; only user messages have it, and they have no answer row.
    if (c.editButton)
        l.edit = QRectF(x, rowY, 36, 24);
    const bool controls = c.answerRow || c.variantControls || c.editButton;
    // A bubble 96 high with controls gives 3 + 96 + 26 + 3 = 128; without controls the row is at
    // least 50.
    l.rowHeight = std::max(50.0, 3 + H + (controls ? 2 + 24 : 0) + 3);
    return l;
}
