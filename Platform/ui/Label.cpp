/*
 * Holds a label's text either as plain text or as attributed text, and turns it into what is
 * drawn. content() gives the attributed form. displayedText() cuts it to the allowed lines with
 * cutWithEllipsis(), or for one line hands it to fittedLine(), which may first shrink every font
 * with scaled(). sizeThatFits() and paintEvent() both go through this path, so measured and drawn
 * text agree. Every setter schedules a repaint, and the setters for text, font and line count also
 * call the size-may-have-changed handler when one is set.
 */
#include "ui/Label.h"

#include "ui/AttributedString.h"
#include "ui/TextLayout.h"

#include <QImage>
#include <QPainter>
#include <QtMath>
#include <functional>

namespace ui {

Label::Label(const QRectF& frame, QWidget* parent)
    : View(frame, parent)
{
}

void Label::setText(const QString& text)
{
    m_text = text;
    // Dropping the attributed copy makes content() rebuild attribute-free text from m_text, so the
    // two never disagree.
    m_attributedText.reset();
    update();
    if (m_sizeMayHaveChanged)
        m_sizeMayHaveChanged();
}

AttributedString Label::attributedText() const
{
    return content();
}

void Label::setAttributedText(const AttributedString& text)
{
    // m_text mirrors the attributed string so text() and the emptiness check in paintEvent stay
    // valid for attributed text too.
    m_text = text.string();
    m_attributedText = text;
    update();
    if (m_sizeMayHaveChanged)
        m_sizeMayHaveChanged();
}

AttributedString Label::content() const
{
    // Plain text becomes a single unattributed run, which takes the label's font and colour when
    // laid out.
    return m_attributedText ? *m_attributedText : AttributedString(m_text);
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts)
{
    m_adjustsFontSize = adjusts;
    update();
}

void Label::setMinimumScaleFactor(double scale)
{
    // Clamped to 0…1: 1 or more turns shrinking off in fittedLine, e.g. 1.5 becomes 1; 0 lets the
    // text shrink as far as its width needs.
    m_minimumScale = std::clamp(scale, 0.0, 1.0);
    update();
}

void Label::setFont(const Font& font)
{
    m_font = font;
    update();
    if (m_sizeMayHaveChanged)
        m_sizeMayHaveChanged();
}

void Label::setTextColor(const Color& color)
{
    m_textColor = color;
    update();
}

void Label::setTextAlignment(TextAlignment alignment)
{
    m_alignment = alignment;
    update();
}

void Label::setNumberOfLines(int lines)
{
    // Negative counts become 0, which means wrapping without a limit.
    m_numberOfLines = std::max(0, lines);
    update();
    if (m_sizeMayHaveChanged)
        m_sizeMayHaveChanged();
}

void Label::setShadowColor(const std::optional<Color>& color)
{
    m_shadowColor = color;
    update();
}

void Label::setShadowOffset(const QSizeF& offset)
{
    m_shadowOffset = offset;
    update();
}

namespace {

// The text with every font (the default one included) scaled by `factor`.
AttributedString scaled(const AttributedString& text, double factor, const Font& defaultFont)
{
    AttributedString result;
    for (const AttributedString::Run& run : text.runs()) {
        TextAttributes attributes = run.attributes();
        // A run without its own font takes the default one, so every run of the result carries an
        // explicit font; e.g. a 17 pt default at factor 0.8 becomes 13.6 pt.
        attributes.font = (attributes.font ? *attributes.font : defaultFont).withSize(
            (attributes.font ? *attributes.font : defaultFont).pointSize() * factor);
        // The run's characters are copied by its range, so the result keeps the same text and run
        // boundaries.
        result.append(text.string().mid(run.range.location, run.range.length), attributes);
    }
    return result;
}

// The longest start of the text that, followed by "…" in the attributes of its last character, passes `fits`.
AttributedString cutWithEllipsis(const AttributedString& text, const std::function<bool(const AttributedString&)>& fits)
{
    auto candidate = [&](qsizetype length) {
        AttributedString cut = text.attributedSubstring(TextRange { 0, length });
        // The ellipsis takes the attributes of the last kept character, or none when nothing is
        // kept; link and attachment are removed so the "…" itself is neither.
        TextAttributes attributes = length > 0 ? text.attributesAt(length - 1) : TextAttributes {};
        attributes.link.reset();
        attributes.attachment.reset();
        cut.append(QStringLiteral("…"), attributes);
        return cut;
    };
    // Binary search over the kept length, relying on a longer start never fitting where a shorter
    // one fails; the midpoint rounds up so low always moves, e.g. low 3, high 4 tests 4.
    qsizetype low = 0;
    qsizetype high = text.length();
    while (low < high) {
        qsizetype middle = (low + high + 1) / 2;
        if (fits(candidate(middle)))
            low = middle;
        else
            high = middle - 1;
    }
    // Never cut inside a surrogate pair.
    if (low > 0 && low < text.length() && text.string().at(low).isLowSurrogate())
        --low;
    // Length 0 is never tested, so when nothing fits the result is "…" alone.
    return candidate(low);
}

}

AttributedString Label::displayedText(double width, double height) const
{
    AttributedString text = content();
    if (text.isEmpty())
        return text;
    // Any count other than 1 wraps: 0 without a limit, n into at most n lines.
    if (m_numberOfLines != 1) {
        int limit = m_numberOfLines;
        TextLayout whole(text, width, m_font);
        int lines = whole.lineCount();
        // A line that would stand partly outside the bounds is left out rather than drawn clipped.
        if (lines > 1 && whole.size().height() > height + 0.5) {
            int fitting = std::max(1, int((height + 0.5) / (whole.size().height() / lines)));
            if (limit == 0 || fitting < limit)
                limit = fitting;
        }
        // A limit of 0 here means unlimited lines and nothing cut by height.
        if (limit == 0 || lines <= limit)
            return text;
        auto fits = [&](const AttributedString& candidate) {
            return TextLayout(candidate, width, m_font).lineCount() <= limit;
        };
        return cutWithEllipsis(text, fits);
    }
    // A one-line label shows only the text before the first line break.
    qsizetype lineBreak = text.string().indexOf(QLatin1Char('\n'));
    if (lineBreak >= 0)
        text = text.attributedSubstring(TextRange { 0, lineBreak });
    // The minimum scale applies only when font adjustment is on; 1.0 makes fittedLine cut without
    // shrinking.
    return fittedLine(text, m_font, width, m_adjustsFontSize ? m_minimumScale : 1.0);
}

AttributedString Label::fittedLine(const AttributedString& line, const Font& font, double width, double minimumScale)
{
    auto fits = [&](const AttributedString& candidate) {
        // Laid out with wrap width 0, as the one-line paint path does; the 0.01 tolerance absorbs
        // rounding in the measured width.
        return TextLayout(candidate, 0, font).size().width() <= width + 0.01;
    };
    if (line.isEmpty() || fits(line))
        return line;
    AttributedString text = line;
    if (minimumScale < 1) {
        double natural = TextLayout(line, 0, font).size().width();
        // The first guess is the exact ratio, floored at the minimum scale: 150 wide in 100 with
        // minimum 0.5 gives max(0.5, 0.667) = 0.667.
        double factor = std::max(minimumScale, width / natural);
        text = scaled(line, factor, font);
        // Rounding of the smaller glyphs can leave the text a hair too wide: shrink a little further.
        while (!fits(text) && factor > minimumScale) {
            // Steps of 0.02, never below the minimum scale, so the loop ends once that floor is
            // reached.
            factor = std::max(minimumScale, factor - 0.02);
            text = scaled(line, factor, font);
        }
        if (fits(text))
            return text;
    }
    // Cuts the shrunk text when shrinking was allowed, otherwise the original line.
    return cutWithEllipsis(text, fits);
}

QSizeF Label::sizeThatFits(double width) const
{
    // A one-line size is the uncut first line, so the caller learns the width the line wants, not
    // the width it is cut to.
    if (m_numberOfLines == 1) {
        AttributedString text = content();
        qsizetype lineBreak = text.string().indexOf(QLatin1Char('\n'));
        if (lineBreak >= 0)
            text = text.attributedSubstring(TextRange { 0, lineBreak });
        return TextLayout(text, 0, m_font).size();
    }
    // The height is left infinite, so only the line count limits the measured text.
    return TextLayout(displayedText(width), width, m_font).size();
}

void Label::paintEvent(QPaintEvent* event)
{
    View::paintEvent(event);
    // Empty text draws only the view's own painting; m_text is kept in step by setAttributedText.
    if (m_text.isEmpty())
        return;
    double width = bounds().width();
    // One-line labels are laid out unwrapped, matching fittedLine's measurement.
    double wrapWidth = m_numberOfLines == 1 ? 0 : width;
    AttributedString shown = displayedText(width, bounds().height());
    TextLayout text(shown, wrapWidth, m_font, m_textColor);
    QSizeF size = text.size();
    double x = 0;
    if (m_alignment == TextAlignment::Center)
        x = (width - size.width()) / 2;
    else if (m_alignment == TextAlignment::Right)
        x = width - size.width();
    // Text 60 wide centred in 100 starts at x = 20; vertically the block is always centred.
    QPointF origin(x, (bounds().height() - size.height()) / 2);

    // Wrapped lines are aligned each on its own within the label.
    double lineAlignment = m_alignment == TextAlignment::Center ? 0.5 : m_alignment == TextAlignment::Right ? 1.0 : 0.0;
    // Left-aligned or single-line text is drawn as one block at the origin; centred or
    // right-aligned wrapped text has each line placed across the full width instead.
    bool perLine = lineAlignment > 0 && text.lineCount() > 1;
    auto draw = [&](QPainter& painter, const TextLayout& layout, QPointF at) {
        if (perLine)
            layout.drawAligned(painter, QPointF(0, at.y()), width, lineAlignment);
        else
            layout.draw(painter, at);
    };

    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Clipped to the widget, so an offset shadow or overflowing text does not paint outside it.
    painter.setClipRect(rect());
    if (m_shadowColor && m_shadowColor->alpha() > 0) {
        // The shadow takes the shape of the text in one colour, whatever colours the runs have: colour glyphs
        // such as emoji ignore the pen, so the text is drawn off screen and only its coverage is kept.
        const qreal ratio = painter.device()->devicePixelRatioF();
        // The off-screen image matches the widget in device pixels, so the shadow is as sharp as
        // the text.
        QImage shape(QSize(qCeil(this->width() * ratio), qCeil(this->height() * ratio)), QImage::Format_ARGB32_Premultiplied);
        shape.setDevicePixelRatio(ratio);
        // Starts transparent so everything outside the glyphs stays empty.
        shape.fill(Qt::transparent);
        {
            QPainter shapePainter(&shape);
            shapePainter.setRenderHint(QPainter::TextAntialiasing);
            draw(shapePainter, text, origin);
            // SourceIn keeps the fill only where the text left alpha, replacing every glyph colour
            // with the shadow colour.
            shapePainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            shapePainter.fillRect(QRectF(QPointF(), QSizeF(this->size())), m_shadowColor->toQColor());
        }
        // Drawn before the text, at the offset, so the text covers it.
        painter.drawImage(QPointF(m_shadowOffset.width(), m_shadowOffset.height()), shape);
    }
    draw(painter, text, origin);
}

}
