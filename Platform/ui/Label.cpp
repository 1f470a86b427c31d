#include "ui/Label.h"

#include "ui/AttributedString.h"
#include "ui/TextLayout.h"

#include <QFontMetricsF>
#include <QPainter>

namespace ui {

Label::Label(const QRectF& frame, QWidget* parent)
    : View(frame, parent)
{
}

void Label::setText(const QString& text)
{
    m_text = text;
    update();
}

void Label::setFont(const Font& font)
{
    m_font = font;
    update();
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
    m_numberOfLines = std::max(0, lines);
    update();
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

QString Label::displayedText(double width) const
{
    if (m_numberOfLines == 0)
        return m_text;
    // One line: the first line of the text, cut at the width with an ellipsis.
    QString line = m_text.section(QLatin1Char('\n'), 0, 0);
    return QFontMetricsF(m_font.toQFont()).elidedText(line, Qt::ElideRight, width);
}

QSizeF Label::sizeThatFits(double width) const
{
    QString shown = m_numberOfLines == 0 ? m_text : m_text.section(QLatin1Char('\n'), 0, 0);
    return TextLayout(AttributedString(shown), m_numberOfLines == 0 ? width : 0, m_font).size();
}

void Label::paintEvent(QPaintEvent* event)
{
    View::paintEvent(event);
    if (m_text.isEmpty())
        return;
    double width = bounds().width();
    double wrapWidth = m_numberOfLines == 0 ? width : 0;
    QString shown = displayedText(width);
    TextLayout text(AttributedString(shown), wrapWidth, m_font, m_textColor);
    QSizeF size = text.size();
    double x = 0;
    if (m_alignment == TextAlignment::Center)
        x = (width - size.width()) / 2;
    else if (m_alignment == TextAlignment::Right)
        x = width - size.width();
    QPointF origin(x, (bounds().height() - size.height()) / 2);

    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setClipRect(rect());
    if (m_shadowColor && m_shadowColor->alpha() > 0) {
        TextLayout shadow(AttributedString(shown), wrapWidth, m_font, *m_shadowColor);
        shadow.draw(painter, origin + QPointF(m_shadowOffset.width(), m_shadowOffset.height()));
    }
    text.draw(painter, origin);
}

}
