/*
 * Keeps a list of titles as equal-width segments, plus a selected index and a pressed index that
 * touch tracking sets and painting reads. A press records the segment under it. Dragging only
 * switches the highlight on or off, depending on whether the pointer is still over that segment.
 * Release commits the selection and sends value-changed only when it ends on the pressed segment
 * and that segment was not already selected. drawLook paints the flat or glossy look; both take
 * colours from tint(), titleColor() and titleFontForSegment(), which fall back from the Selected
 * attributes to the Normal ones and then to the look's defaults.
 */
#include "ui/SegmentedControl.h"

#include "ui/Painter.h"
#include "ui/Path.h"
#include "ui/TextLayout.h"

#include <QPainter>

namespace ui {

namespace {

// The glossy bar's default tint, a slate blue-grey.
constexpr Color GlossyBarTint(0.45, 0.53, 0.63);
constexpr Color GlossySelectedBlue(0.16, 0.45, 0.87);

// Scales only the HSB brightness, clamped to 0–1, and keeps hue, saturation and alpha; brightness
// 0.6 with factor 0.85 gives 0.51.
Color shade(const Color& color, double factor)
{
    Color::HSB hsb = color.hsb();
    return Color::fromHSB(hsb.hue, hsb.saturation, std::clamp(hsb.brightness * factor, 0.0, 1.0), color.alpha());
}

// Moves each channel towards white by the given share; red 0.45 with amount 0.35 becomes 0.45 +
// 0.55 × 0.35 = 0.6425.
Color lighten(const Color& color, double amount)
{
    return Color(color.red() + (1 - color.red()) * amount, color.green() + (1 - color.green()) * amount,
        color.blue() + (1 - color.blue()) * amount, color.alpha());
}

}

SegmentedControl::SegmentedControl(const QStringList& items, const QRectF& frame, QWidget* parent)
    : Control(frame, parent)
    , m_titles(items)
{
}

SegmentedControl::~SegmentedControl() = default;

void SegmentedControl::setTitle(const QString& title, int index)
{
    // Out-of-range indices are ignored, so the number of segments never changes here.
    if (index < 0 || index >= m_titles.size())
        return;
    m_titles[index] = title;
    update();
}

void SegmentedControl::setSelectedSegmentIndex(int index)
{
    // With three titles, index 3 or -2 both become NoSegment.
    m_selected = index >= 0 && index < m_titles.size() ? index : NoSegment;
    update();
}

void SegmentedControl::setSegmentedControlStyle(SegmentedControlStyle style)
{
    m_style = style;
    update();
}

void SegmentedControl::setTitleTextAttributes(const TextAttributes& attributes, ControlStates state)
{
    // A later call for the same state replaces the earlier attributes for it.
    m_titleAttributes.insert(state, attributes);
    update();
}

TextAttributes SegmentedControl::titleTextAttributes(ControlStates state) const
{
    // A state with no entry answers default-constructed attributes.
    return m_titleAttributes.value(state);
}

QRectF SegmentedControl::segmentRect(int index) const
{
    if (index < 0 || index >= m_titles.size())
        return {};
    // A 300-wide control with three titles gives 100-wide segments, and index 2 starts at x = 200.
    double width = bounds().width() / m_titles.size();
    return QRectF(index * width, 0, width, bounds().height());
}

int SegmentedControl::segmentAt(QPointF point) const
{
    if (m_titles.isEmpty() || !bounds().contains(point))
        return NoSegment;
    // x = 250 in a 300-wide control with three segments gives 2. A point on the right edge gives
    // 3, and the clamp brings it back to 2.
    int index = int(point.x() / (bounds().width() / m_titles.size()));
    return std::clamp(index, 0, int(m_titles.size()) - 1);
}

bool SegmentedControl::beginTracking(QPointF point)
{
    m_pressed = segmentAt(point);
    update();
    // A press outside every segment returns false, so no tracking follows.
    return m_pressed != NoSegment;
}

bool SegmentedControl::continueTracking(QPointF point)
{
    // Only the highlight follows the pointer; m_pressed is kept, so returning to the segment
    // lights it again.
    int over = segmentAt(point) == m_pressed ? m_pressed : NoSegment;
    setHighlighted(over != NoSegment);
    return true;
}

void SegmentedControl::endTracking(QPointF point, bool)
{
    // The pressed look is cleared before any early return, so every release ends it; the saved
    // copy is used for the checks below.
    int pressed = m_pressed;
    m_pressed = NoSegment;
    update();
    // No event when the release is off the pressed segment or on the segment already selected.
    if (pressed == NoSegment || segmentAt(point) != pressed || pressed == m_selected)
        return;
    m_selected = pressed;
    sendActions(ControlEvent::ValueChanged);
}

void SegmentedControl::cancelTracking()
{
    m_pressed = NoSegment;
    // Cleared before the base class runs, so a cancelled press can never turn into a selection.
    Control::cancelTracking();
}

Color SegmentedControl::tint() const
{
    if (tintColor())
        return *tintColor();
    // An explicit tint wins; otherwise the flat look uses system blue and the glossy look uses the
    // slate default.
    return usesFlatLook() ? Color::systemBlue() : GlossyBarTint;
}

Font SegmentedControl::titleFont(bool selected) const
{
    if (selected) {
        // Font lookup order: the Selected font (selected segments only), then the Normal font,
        // then the look's default: 13 flat, or bold 12 for Bar and bold 13 otherwise.
        auto entry = m_titleAttributes.constFind(ControlState::Selected);
        if (entry != m_titleAttributes.constEnd() && entry->font)
            return *entry->font;
    }
    auto normal = m_titleAttributes.constFind(ControlState::Normal);
    if (normal != m_titleAttributes.constEnd() && normal->font)
        return *normal->font;
    if (usesFlatLook())
        return Font::systemFont(13);
    return Font::boldSystemFont(m_style == SegmentedControlStyle::Bar ? 12 : 13);
}

Font SegmentedControl::titleFontForSegment(int index) const
{
    Font font = titleFont(index == m_selected);
    // Six points of the segment width are left as margin around the title.
    const double room = segmentRect(index).width() - 6;
    const double needed = TextLayout(AttributedString(m_titles.value(index)), 0, font).size().width();
    // The font is kept when the title fits, or when either width is zero or negative.
    if (needed <= room || needed <= 0 || room <= 0)
        return font;
    // A 13-point title needing 130 with room 94 scales by 0.723 to about 9.4 points; needing 300
    // hits the 0.5 floor and gives 6.5 points.
    return font.withSize(font.pointSize() * std::max(0.5, room / needed));
}

Color SegmentedControl::titleColor(bool selected) const
{
    // A Normal colour applies only to unselected titles; a Selected colour applies only to the
    // selected title.
    if (selected) {
        auto entry = m_titleAttributes.constFind(ControlState::Selected);
        if (entry != m_titleAttributes.constEnd() && entry->foregroundColor)
            return *entry->foregroundColor;
    }
    auto normal = m_titleAttributes.constFind(ControlState::Normal);
    if (!selected && normal != m_titleAttributes.constEnd() && normal->foregroundColor)
        return *normal->foregroundColor;
    // Without attributes, the flat look draws white on the filled selected segment and the tint
    // elsewhere.
    if (usesFlatLook())
        return selected ? Color::white() : tint();
    if (m_style == SegmentedControlStyle::Bar || selected)
        return Color::white();
    if (normal != m_titleAttributes.constEnd() && normal->foregroundColor)
        return *normal->foregroundColor;
    // The unselected default on the light plain body.
    return Color::fromWhite(0.33);
}

void SegmentedControl::drawGlossy(Painter& painter) const
{
    bool bar = m_style == SegmentedControlStyle::Bar;
    // The half-point inset puts one-point strokes on pixel centres. Styles other than Bar keep one
    // more point at the bottom for the light line drawn below the body.
    QRectF body = bounds().adjusted(0.5, 0.5, -0.5, bar ? -0.5 : -1.5);
    double radius = bar ? 5 : 8;
    Path shape = Path::roundedRect(body, radius);
    Color base = tint();
    if (!bar) {
        // A light line under the control, as if set into the page.
        painter.save();
        painter.setStrokeColor(Color::fromWhite(1, 0.7));
        // Drawn before the body, one point lower, so only its bottom edge shows under the outline.
        painter.strokePath(Path::roundedRect(body.translated(0, 1), radius));
        painter.restore();
    }
    painter.save();
    // The clip keeps the gradients, segment fills and separators inside the rounded shape.
    painter.clip(shape);
    if (bar)
        painter.drawLinearGradient({ { 0, lighten(base, 0.35) }, { 0.5, base }, { 1, shade(base, 0.85) } }, body.topLeft(),
            body.bottomLeft());
    else if (tintColor())
        // A tinted plain control takes its body from the tint, so light titles on a dark tint stay readable.
        painter.drawLinearGradient({ { 0, lighten(base, 0.35) }, { 1, shade(base, 0.92) } }, body.topLeft(),
            body.bottomLeft());
    else
        painter.drawLinearGradient({ { 0, Color::white() }, { 1, Color::fromWhite(0.88) } }, body.topLeft(),
            body.bottomLeft());
    // Only the selected segment and the pressed segment, while the pointer is still over it, get a
    // fill.
    for (int i = 0; i < numberOfSegments(); ++i) {
        bool selected = i == m_selected;
        bool pressed = i == m_pressed && isHighlighted();
        if (!selected && !pressed)
            continue;
        QRectF segment = segmentRect(i).intersected(body);
        // Bar darkens the tint to 0.7 when selected and 0.8 when only pressed. The other styles
        // use blue when selected and light grey when only pressed.
        Color fill = bar ? shade(base, pressed && !selected ? 0.8 : 0.7) : GlossySelectedBlue;
        if (pressed && !selected && !bar)
            fill = Color::fromWhite(0.80);
        painter.save();
        painter.clipToRect(segment);
        painter.drawLinearGradient({ { 0, shade(fill, 0.85) }, { 1, lighten(fill, 0.12) } }, segment.topLeft(),
            segment.bottomLeft());
        // The pressed-in look: a soft shadow along the top edge.
        painter.drawLinearGradient({ { 0, Color::fromWhite(0, 0.25) }, { 1, Color::fromWhite(0, 0) } }, segment.topLeft(),
            segment.topLeft() + QPointF(0, 4));
        painter.restore();
    }
    painter.setStrokeColor(bar ? shade(base, 0.6) : Color::fromWhite(0.6));
    for (int i = 1; i < numberOfSegments(); ++i) {
        // Rounding plus 0.5 keeps separators crisp; a segment starting at 33.33 gets its line at
        // 33.5.
        double x = std::round(segmentRect(i).x()) + 0.5;
        painter.strokeLine(QPointF(x, body.top()), QPointF(x, body.bottom()));
    }
    // The clip is removed before the outline, so the stroke's outer half is not cut off.
    painter.restore();
    painter.setStrokeColor(bar ? shade(base, 0.55) : Color::fromWhite(0.55));
    painter.strokePath(shape);

    // Titles go last and unclipped, above the fills, separators and outline.
    for (int i = 0; i < numberOfSegments(); ++i) {
        bool selected = i == m_selected;
        QRectF segment = segmentRect(i);
        const Font font = titleFontForSegment(i);
        if (bar || selected) {
            // Light titles on dark segments carry a dark shadow above them.
            drawCentredText(painter, m_titles[i], font, Color::fromWhite(0, 0.35), segment.translated(0, -1));
        }
        drawCentredText(painter, m_titles[i], font, titleColor(selected), segment);
    }
}

void SegmentedControl::drawFlat(Painter& painter) const
{
    Color base = tint();
    // The same layering as the glossy look, with a one-colour tint in place of gradients.
    QRectF body = bounds().adjusted(0.5, 0.5, -0.5, -0.5);
    Path shape = Path::roundedRect(body, 4);
    painter.save();
    painter.clip(shape);
    for (int i = 0; i < numberOfSegments(); ++i) {
        bool selected = i == m_selected;
        bool pressed = i == m_pressed && isHighlighted();
        if (!selected && !pressed)
            continue;
        // A pressed segment that is not selected shows 12% of the tint; the selected segment gets
        // the full tint.
        painter.setFillColor(selected ? base : base.withAlpha(0.12));
        painter.fillRect(segmentRect(i));
    }
    painter.setStrokeColor(base);
    for (int i = 1; i < numberOfSegments(); ++i) {
        double x = std::round(segmentRect(i).x()) + 0.5;
        painter.strokeLine(QPointF(x, body.top()), QPointF(x, body.bottom()));
    }
    painter.restore();
    painter.setStrokeColor(base);
    painter.strokePath(shape);
    for (int i = 0; i < numberOfSegments(); ++i)
        drawCentredText(painter, m_titles[i], titleFontForSegment(i), titleColor(i == m_selected), segmentRect(i));
}

void SegmentedControl::drawLook(Painter& painter) const
{
    // With no titles, nothing is drawn at all.
    if (m_titles.isEmpty())
        return;
    if (usesFlatLook())
        drawFlat(painter);
    else
        drawGlossy(painter);
}

}
