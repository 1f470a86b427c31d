/*
 * Draws alert and action-sheet buttons in either the flat look or the glossy look. The title is
 * cut to its first line and fitted to the title box. titleFont, titleBox and displayedTitle derive
 * the title from the kind and the look, and paintEvent uses them for both the shadow pass and the
 * text pass. paintEvent replaces Control's painting, so drawLook and paintLook are not used, while
 * press tracking and highlighting still come from Control.
 */
#include "ui/DialogButton.h"

#include "ui/Font.h"
#include "ui/Label.h"
#include "ui/TextLayout.h"

#include <QPainter>
#include <QPainterPath>

namespace ui {

DialogButton::DialogButton(Kind kind, const QString& title, QWidget* parent)
    : Control(QRectF(), parent)
    , m_kind(kind)
    , m_title(title)
{
}

Font DialogButton::titleFont() const
{
    // In the flat look only the cancel kinds are bold; in the glossy look every kind is. Sizes are
    // 17 in alerts, 20 in flat sheets and 19 in glossy sheets.
    bool cancel = m_kind == Kind::AlertCancel || m_kind == Kind::SheetCancel;
    if (usesFlatLook())
        return cancel ? Font::boldSystemFont(isAlert() ? 17 : 20) : Font::systemFont(isAlert() ? 17 : 20);
    return Font::boldSystemFont(isAlert() ? 17 : 19);
}

QRectF DialogButton::titleBox() const
{
    QRectF r(QPointF(0, 0), QSizeF(size()));
    if (usesFlatLook())
        return r.adjusted(6, 0, -6, 0);
    // The glossy box is the body rectangle that paintEvent strokes, less 8 points on each side. On
    // a 100-wide button it spans 8.5 to 91.5, against 6 to 94 in the flat look.
    return r.adjusted(0.5, 0.5, -0.5, -1.5).adjusted(8, 0, -8, 0);
}

AttributedString DialogButton::displayedTitle() const
{
    // Only the first line: the buttons are one line high.
    QString line = m_title.section(QLatin1Char('\n'), 0, 0);
    // The fitting width is titleBox's width, so the glossy look fits a narrower title: on a
    // 100-wide button, 83 points against 88.
    return Label::fittedLine(AttributedString(line), titleFont(), titleBox().width(), 0.75);
}

void DialogButton::drawTitle(QPainter& painter, const QRectF& box, const QColor& color) const
{
    TextLayout text(displayedTitle(), 0, titleFont(), Color::fromQColor(color));
    QSizeF size = text.size();
    text.draw(painter, QPointF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2));
}

void DialogButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QRectF r(QPointF(0, 0), QSizeF(size()));
    bool alert = isAlert();

    if (usesFlatLook()) {
        if (isHighlighted())
            p.fillRect(r, QColor(0, 0, 0, 28));
        QColor hairline(0, 0, 0, 50);
        if (m_topLine)
            p.fillRect(QRectF(0, 0, r.width(), 0.5), hairline);
        if (m_leftLine)
            p.fillRect(QRectF(0, 0, 0.5, r.height()), hairline);
        drawTitle(p, titleBox(), m_kind == Kind::SheetDestructive ? QColor(255, 59, 48) : QColor(0, 122, 255));
        return;
    }

    // The glossy look: rounded, with a light upper half over a darker lower half.
    QRectF body = r.adjusted(0.5, 0.5, -0.5, -1.5);
    QPainterPath path;
    double radius = alert ? 6 : 8;
    path.addRoundedRect(body, radius, radius);
    QLinearGradient fill(body.topLeft(), body.bottomLeft());
    QColor text = Qt::white;
    QColor textShadow(0, 0, 0, 130);
    QPointF shadowOffset(0, -1);
    QColor outline(0, 0, 0, 150);
    bool down = isHighlighted();
    // The stops at 0.5 and 0.501 make a hard edge between the two halves instead of a blend.
    auto stops = [&](QColor top, QColor mid, QColor low, QColor bottom) {
        fill.setColorAt(0, top);
        fill.setColorAt(0.5, mid);
        fill.setColorAt(0.501, low);
        fill.setColorAt(1, bottom);
    };
    switch (m_kind) {
    case Kind::AlertOther:
        if (down)
            stops(QColor(120, 150, 220, 230), QColor(70, 100, 180, 230), QColor(40, 70, 150, 230), QColor(50, 80, 160, 230));
        else
            stops(QColor(255, 255, 255, 105), QColor(255, 255, 255, 55), QColor(255, 255, 255, 25), QColor(255, 255, 255, 40));
        break;
    case Kind::AlertCancel:
        if (down)
            stops(QColor(120, 150, 220, 230), QColor(70, 100, 180, 230), QColor(40, 70, 150, 230), QColor(50, 80, 160, 230));
        else
            stops(QColor(255, 255, 255, 70), QColor(255, 255, 255, 30), QColor(0, 0, 0, 25), QColor(0, 0, 0, 10));
        break;
    case Kind::SheetNormal:
        if (down)
            stops(QColor(90, 140, 235), QColor(40, 95, 210), QColor(25, 75, 195), QColor(40, 95, 210));
        else
            stops(QColor(255, 255, 255), QColor(240, 240, 242), QColor(222, 222, 226), QColor(232, 232, 236));
        // Only the normal sheet button changes the title colours. When up it uses dark text with a
        // light shadow below. When pressed it uses white text with a dark shadow above. Other
        // kinds keep the white text and dark shadow set before the switch.
        text = down ? Qt::white : QColor(30, 30, 32);
        textShadow = down ? QColor(0, 0, 0, 110) : QColor(255, 255, 255, 200);
        shadowOffset = down ? QPointF(0, -1) : QPointF(0, 1);
        outline = QColor(0, 0, 0, 170);
        break;
    case Kind::SheetDestructive:
        stops(down ? QColor(200, 60, 60) : QColor(240, 110, 110), down ? QColor(170, 30, 30) : QColor(222, 62, 62),
            down ? QColor(150, 15, 15) : QColor(198, 30, 30), down ? QColor(165, 25, 25) : QColor(212, 45, 45));
        outline = QColor(60, 0, 0, 200);
        break;
    case Kind::SheetCancel:
        stops(down ? QColor(40, 40, 42) : QColor(104, 104, 108), down ? QColor(25, 25, 27) : QColor(62, 62, 66),
            down ? QColor(10, 10, 12) : QColor(40, 40, 44), down ? QColor(15, 15, 17) : QColor(48, 48, 52));
        outline = QColor(0, 0, 0, 220);
        break;
    }
    // A faint light edge below, the body with its outline, and a highlight along the inner top.
    p.setPen(QPen(QColor(255, 255, 255, alert ? 40 : 60), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path.translated(0, 1));
    p.setPen(QPen(outline, 1));
    p.setBrush(fill);
    p.drawPath(path);
    p.save();
    // The clip keeps the top highlight line inside the rounded corners. The restore drops the clip
    // before the title is drawn.
    p.setClipPath(path);
    p.setPen(QPen(QColor(255, 255, 255, alert ? 90 : 160), 1));
    p.drawLine(QPointF(body.left() + radius, body.top() + 1), QPointF(body.right() - radius, body.top() + 1));
    p.restore();
    // Set after the body is drawn, so while disabled only the title is dimmed.
    if (!isEnabled())
        p.setOpacity(0.5);
    drawTitle(p, titleBox().translated(shadowOffset), textShadow);
    drawTitle(p, titleBox(), text);
}

}
