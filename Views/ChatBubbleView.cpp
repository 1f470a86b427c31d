/*
 * Paints a chat message's background into an offscreen bitmap that covers only the exposed area,
 * then copies that bitmap onto the widget. drawRect chooses one of four shapes: a document panel,
 * a stretchable themed image, a flat rounded body with an optional triangle tail, or a vector
 * bubble with shadow, gradient and highlight. setRole fills the three colours that every shape
 * reads. Each setter that changes the look goes through setNeedsDisplay, which marks the view and
 * schedules a paint, and the paint clears the mark.
 */
#include "Views/ChatBubbleView.h"

#include "App/iOS6Theme.h"
#include "ui/ImageContext.h"
#include "ui/Painter.h"
#include "ui/Path.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <numbers>

using ui::Color;
using ui::Path;

namespace {

// Converts degrees to radians for the arc angles; for example, 90 * kDegree is pi / 2.
constexpr double kDegree = std::numbers::pi / 180.0;

}

ChatBubbleView::ChatBubbleView(const QRectF& frame, QWidget* parent)
    : View(frame, parent)
{
    // The background is clear so only the painted shape shows over the cell, and the default User
    // colours are filled at once so a paint before any setRole already has them.
    setBackgroundColor(Color::clear());
    _applyRoleColors();
}

void ChatBubbleView::setRole(int role)
{
    m_role = role;
    _applyRoleColors();
    setNeedsDisplay();
}

void ChatBubbleView::setDocumentPanel(bool on)
{
    // Equal values return early and schedule no paint; setRole has no such check and always
    // redraws.
    if (m_documentPanel == on)
        return;
    m_documentPanel = on;
    setNeedsDisplay();
}

void ChatBubbleView::setCornerRadius(double radius)
{
    if (m_cornerRadius == radius)
        return;
    m_cornerRadius = radius;
    setNeedsDisplay();
}

void ChatBubbleView::setNeedsDisplay()
{
    // The flag is set before update() so needsDisplay() reads true from now until paintEvent runs.
    m_needsDisplay = true;
    update();
}

void ChatBubbleView::_applyRoleColors()
{
    // The shadow colour is the same for every role; only the fill and border vary.
    const Color shadow = Color::black().withAlpha(0.18);
    if (m_role == User) {
        m_fillColor = iOS6Theme::bubbleUserColor();
        m_borderColor = iOS6Theme::bubbleUserBorderColor();
    } else if (m_role == Error) {
        // Dark mode is read at this moment, so the error colours stay as they are until setRole
        // runs again.
        const bool dark = iOS6Theme::isDarkMode();
        m_fillColor = dark ? Color(0.22, 0.10, 0.10, 1) : Color(0.96, 0.92, 0.92, 1);
        m_borderColor = dark ? Color(0.70, 0.25, 0.25, 0.85) : Color(0.85, 0.30, 0.30, 0.6);
    } else {
        // Any role value other than User and Error, including unknown values, gets the answer
        // colours.
        m_fillColor = iOS6Theme::assistantPanelColor();
        m_borderColor = iOS6Theme::bubbleAssistantBorderColor();
    }
    m_shadowColor = shadow;
}

void ChatBubbleView::paintEvent(QPaintEvent* event)
{
    // The flag is cleared first, so it reads false after any paint, including the early returns
    // below.
    m_needsDisplay = false;
    if (!m_drawBackground || bounds().isEmpty())
        return;
    // Only the exposed part goes through a bitmap: a long answer's bubble is many screens tall, and drawing
    // all of it on every streaming redraw stalled the main thread.
    const QRectF exposed = QRectF(event->rect()).intersected(bounds());
    if (exposed.isEmpty())
        return;
    ui::ImageContext context(exposed.size());
    // Nothing is painted when the bitmap context or its image can't be made.
    if (!context.isValid())
        return;
    // Example: an exposed rect of (0, 500, 320, 200) gives a 320x200 bitmap, and the translate by
    // (0, -500) lets drawRect work in view coordinates while view row 500 lands on bitmap row 0.
    context.painter().qpainter().translate(-exposed.topLeft());
    // drawRect still gets the full bounds, so shapes keep their full size and only the part inside
    // the bitmap is kept.
    drawRect(&context.painter(), bounds());
    ui::ImagePtr image = context.image();
    if (!image)
        return;
    QPainter painter(this);
    // The bitmap was made at exposed.size(), so it is drawn 1:1 into the exposed rect.
    painter.drawImage(exposed, image->bitmap());
}

void ChatBubbleView::drawRect(ui::Painter* context, const QRectF& rect) const
{
    if (!m_drawBackground || !context)
        return;
    // The document panel takes precedence over every role and theme check below.
    if (m_documentPanel) {
        _drawDocumentPanelInRect(*context, bounds());
        return;
    }
    // Stretchable images are only fetched outside the flat theme.
    const bool flat = iOS6Theme::isFlatUI();
    ui::ImagePtr image;
    if (!flat)
        image = iOS6Theme::stretchableBubbleImageForUser(m_role == User);
    // Any role but the user's and the error's draws as an answer.
    if (m_role == Error || (m_role != User && m_tailSize.width() <= 0))
        image = nullptr;
    if (image) {
        context->drawImage(*image, bounds());
        return;
    }
    // With no image, the flat theme gets the plain shape and the other themes get the vector
    // shape.
    if (flat)
        drawFlatBubble(*context);
    else
        drawVectorBubble(*context, rect);
}

void ChatBubbleView::drawFlatBubble(ui::Painter& context) const
{
    // Example: bounds of 200x60 with a 12x6 tail give work (1, 1, 198, 58), th 6, bh 52 and r =
    // min(14, 26) = 14; the body is never shorter than 8 and the radius never exceeds half its
    // height.
    const QRectF work = bounds().adjusted(1, 1, -1, -1);
    const double x = work.x(), y = work.y(), w = work.width(), h = work.height();
    const bool tail = m_tailSize.width() > 0 && m_tailSize.height() > 0;
    const double th = tail ? m_tailSize.height() : 0;
    const double bh = std::max(8.0, h - th);
    const double r = std::min(m_cornerRadius, bh / 2);
    const Path body = Path::roundedRect(QRectF(x, y, w, bh), r);
    context.setFillColor(m_fillColor);
    // A tailed bubble gets a triangle below the body's bottom edge, between 4 and 22 points in
    // from the right for the user and from the left otherwise, and it is drawn without a border.
    if (tail) {
        Path triangle;
        if (m_role == User) {
            triangle.moveTo({ x + w - 22, y + bh });
            triangle.lineTo({ x + w - 4, y + bh + th });
            triangle.lineTo({ x + w - 12, y + bh });
        } else {
            triangle.moveTo({ x + 22, y + bh });
            triangle.lineTo({ x + 4, y + bh + th });
            triangle.lineTo({ x + 12, y + bh });
        }
        triangle.closeSubpath();
        context.fillPath(body);
        context.fillPath(triangle);
        return;
    }
    context.fillPath(body);
    // Only a tailless flat body gets the hairline border, and only when a border colour is set.
    if (m_borderColor) {
        context.setLineWidth(0.5);
        context.setStrokeColor(*m_borderColor);
        context.strokePath(body);
    }
}

void ChatBubbleView::drawVectorBubble(ui::Painter& context, const QRectF& rect) const
{
    // The shape is inset by 2 on each side, and unlike the flat shape the radius is used as set.
    // Example: a 200x60 rect with a 6-point tail gives work (2, 2, 196, 56) and bh 50.
    const QRectF work = rect.adjusted(2, 2, -2, -2);
    const double x = work.x(), y = work.y(), w = work.width(), h = work.height();
    const double th = m_tailSize.height();
    const double bh = std::max(8.0, h - th);
    const double r = m_cornerRadius;

    Path path;
    // The outline runs along the top edge, down the right side, back along the bottom (with the
    // tail), and up the left side, with each corner an arc of radius r.
    path.moveTo({ x + r, y });
    path.lineTo({ x + w - r, y });
    path.addArc({ x + w - r, y + r }, r, -90 * kDegree, 0);
    path.lineTo({ x + w, y + bh - r });
    path.addArc({ x + w - r, y + bh - r }, r, 0, 90 * kDegree);
    // The user tail always sits near the right corner; other roles get a left tail only with a
    // positive tail width, and otherwise the bottom edge stays straight.
    if (m_role == User) {
        path.lineTo({ x + w - 14, y + bh });
        path.lineTo({ x + w - 4, y + bh + th });
        path.lineTo({ x + w - 22, y + bh });
    } else if (m_tailSize.width() > 0) {
        path.lineTo({ x + 22, y + bh });
        path.lineTo({ x + 4, y + bh + th });
        path.lineTo({ x + 14, y + bh });
    }
    path.lineTo({ x + r, y + bh });
    path.addArc({ x + r, y + bh - r }, r, 90 * kDegree, 180 * kDegree);
    path.lineTo({ x, y + r });
    path.addArc({ x + r, y + r }, r, 180 * kDegree, 270 * kDegree);
    path.closeSubpath();

    // The outer save holds the shadow; the gradient and the highlight each get their own save so
    // that their clips end before the next step.
    context.save();
    context.setShadow({ 0, 1.5 }, 3, m_shadowColor);
    context.setFillColor(m_fillColor);
    context.fillPath(path);

    context.save();
    context.clip(path);
    // The gradient fades from the fill colour at the top to a 6% darker shade at the body's
    // bottom, painted over the fill already laid down.
    context.drawLinearGradient({ { 0, m_fillColor }, { 1, iOS6Theme::darkerColor(m_fillColor, 0.06f) } },
        { x + w / 2, y }, { x + w / 2, y + bh });
    context.restore();

    context.save();
    context.clip(path);
    context.setLineWidth(1);
    context.setStrokeColor(Color::white().withAlpha(0.5));
    context.strokeLine({ x + 4, y + 1.5 }, { x + w - 4, y + 1.5 });
    context.restore();
    context.restore();

    // The border is stroked after the last restore, outside the state that set the shadow and the
    // clips.
    if (m_borderColor) {
        context.setLineWidth(1);
        context.setStrokeColor(*m_borderColor);
        context.strokePath(path);
    }
}

void ChatBubbleView::_drawDocumentPanelInRect(ui::Painter& context, const QRectF& rect) const
{
    // Rects under 12 points on either side draw nothing.
    if (rect.width() < 12 || rect.height() < 12)
        return;
    const QRectF p = rect.adjusted(1, 1, -1, -1);
    // The radius is clamped to half the shorter side and to zero. Example: a 300x40 rect gives p
    // of 298x38, so a radius of 8 stays 8, while 30 would become 19.
    const double r = std::max(0.0, std::min(m_cornerRadius, std::min(p.width(), p.height()) / 2));
    const Path panel = Path::roundedRect(p, r);
    context.setFillColor(m_fillColor);
    context.fillPath(panel);

    context.save();
    context.clip(panel);
    // The flat theme draws a 2-point bar 3 points in from the left edge, between the corner arcs;
    // with a p height of 38 and r of 8, hb is 38 - 20 = 18. The other themes draw a 1-point dark
    // line just inside the top edge.
    if (iOS6Theme::isFlatUI()) {
        const double hb = p.height() - 2 * (r + 2);
        // A panel too short for the bar skips it.
        if (hb > 0) {
            context.setFillColor(iOS6Theme::secondaryTextColor().withAlpha(0.22));
            context.fillRect(QRectF(p.x() + 3, p.y() + r + 2, 2, hb));
        }
    } else {
        context.setFillColor(Color::black().withAlpha(iOS6Theme::isDarkMode() ? 0.22 : 0.10));
        context.fillRect(QRectF(p.x() + 1, p.y() + 1, p.width() - 2, 1));
    }
    context.restore();
}
