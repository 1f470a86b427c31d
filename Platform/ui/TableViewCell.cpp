/*
 * Builds, lays out and paints one table row, in either a flat or a glossy look and in plain or
 * grouped tables. The constructor adds painted subviews for the selection highlight, the accessory
 * mark, the delete control, the delete confirmation button and the flat hairlines. The labels and
 * the image view are created on first request inside the content view. layoutSubviews turns the
 * Placement (look, table style, first or last in section, separator style) and the editing state
 * into frames and a content mask, and paintEvent draws the background and separators beneath them.
 * State setters route through updateHighlightLook or layoutSubviews, and styleLabelsForState swaps
 * the label colours to white and back.
 */
#include "ui/TableViewCell.h"

#include "sys/Device.h"
#include "ui/Font.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <functional>

namespace ui {

namespace {

// Takes each byte of a packed 0xRRGGBB value and divides it by 255. For example, 0x336699 gives
// 0x33/255 = 0.2, 0x66/255 = 0.4 and 0x99/255 = 0.6.
constexpr Color hex(unsigned rgb, double alpha = 1.0)
{
    return Color(((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, alpha);
}

// backgroundShape clamps this to half the row height, so a 10-point row gets corners of radius 5.
constexpr double GroupedCornerRadius = 8.0;
// The delete control sits at background left + 4 and is 30 wide, so it ends at 34; shifting the
// content by 38 leaves a 4-point gap after it.
constexpr double EditShift = 38.0;
// Between an accessory and the content view's right edge.
constexpr double AccessoryGap = 3.0;
// Default checkmark colour in the glossy look, and the label colour of the glossy Value1 detail
// and the Value2 caption.
constexpr Color GlossyBlueText = hex(0x385487);
constexpr Color FlatTint = hex(0x007AFF);
constexpr Color DeleteRed = hex(0xFF3B30);

// A view that paints through a function; the cell's built-in parts are made of these.
class PaintedView final : public View {
public:
    using PaintFunction = std::function<void(QPainter&, const QRectF&)>;
    // The cell's paint lambdas capture the cell and read its fields at paint time, so a state
    // change needs update() on the matching view.
    explicit PaintedView(PaintFunction paint)
        : m_paint(std::move(paint))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The function gets a rect at the origin with the view's size, so drawing code works in
        // local coordinates.
        m_paint(painter, QRectF(QPointF(), bounds().size()));
    }

private:
    PaintFunction m_paint;
};

// Horizontal inset used for the accessory, the image, the label edges and the flat separator
// inset.
double padding(bool flat)
{
    return flat ? 15.0 : 10.0;
}

// None returns an empty size, and callers read isEmpty() as meaning no built-in accessory. The
// final return covers values outside the listed enumerators.
QSizeF accessorySize(TableViewCellAccessoryType type, bool flat)
{
    switch (type) {
    case TableViewCellAccessoryType::None:
        return {};
    case TableViewCellAccessoryType::DisclosureIndicator:
    case TableViewCellAccessoryType::Checkmark:
        return { 20, 20 };
    case TableViewCellAccessoryType::DetailDisclosureButton:
        return flat ? QSizeF(22, 22) : QSizeF(29, 31);
    }
    return {};
}

// The shape of a row's background: a rounded section piece in the glossy grouped look, else a rectangle.
QPainterPath backgroundShape(const QRectF& rect, const TableViewCell::Placement& placement)
{
    // Middle rows of a grouped section, every plain row and every flat row get a plain rectangle;
    // only a glossy grouped row that is first or last gets rounded corners.
    QPainterPath path;
    if (placement.flat || placement.style != TableViewStyle::Grouped
        || (!placement.firstInSection && !placement.lastInSection)) {
        path.addRect(rect);
        return path;
    }
    // With a 44-point row, r is min(8, 22) = 8. The top corners are rounded only on the first row
    // and the bottom corners only on the last, and a row that is both gets all four.
    double r = std::min(GroupedCornerRadius, rect.height() / 2);
    double top = placement.firstInSection ? r : 0;
    double bottom = placement.lastInSection ? r : 0;
    // The path runs clockwise from the left edge below the top corner. Each -90 sweep turns one
    // corner, and a zero inset makes the straight line run to the sharp corner.
    path.moveTo(rect.left(), rect.top() + top);
    if (top > 0)
        path.arcTo(QRectF(rect.left(), rect.top(), 2 * r, 2 * r), 180, -90);
    path.lineTo(rect.right() - top, rect.top());
    if (top > 0)
        path.arcTo(QRectF(rect.right() - 2 * r, rect.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - bottom);
    if (bottom > 0)
        path.arcTo(QRectF(rect.right() - 2 * r, rect.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
    path.lineTo(rect.left() + bottom, rect.bottom());
    if (bottom > 0)
        path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * r, 2 * r, 2 * r), 270, -90);
    path.closeSubpath();
    return path;
}

// When inverted is true, the glossy highlight's white replaces the checkmark and chevron colours.
// The tint affects only the checkmark, which falls back to the look's default colour when no tint
// is set.
void paintAccessory(QPainter& p, const QRectF& box, TableViewCellAccessoryType type, bool flat, bool inverted,
    const std::optional<Color>& tint)
{
    QPointF c = box.center();
    switch (type) {
    case TableViewCellAccessoryType::None:
        return;
    case TableViewCellAccessoryType::Checkmark: {
        QColor color = inverted ? Qt::white : tint.value_or(flat ? FlatTint : GlossyBlueText).toQColor();
        QPen pen(color, flat ? 2.0 : 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        QPainterPath tick;
        tick.moveTo(c + QPointF(-6, 0));
        tick.lineTo(c + QPointF(-2, 4.5));
        tick.lineTo(c + QPointF(6, -5.5));
        p.drawPath(tick);
        return;
    }
    case TableViewCellAccessoryType::DisclosureIndicator: {
        QColor color = inverted ? Qt::white : (flat ? hex(0xC7C7CC) : hex(0x7F7F7F)).toQColor();
        p.setPen(QPen(color, flat ? 2.0 : 3.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        QPainterPath chevron;
        chevron.moveTo(c + QPointF(-3, -6));
        chevron.lineTo(c + QPointF(3, 0));
        chevron.lineTo(c + QPointF(-3, 6));
        p.drawPath(chevron);
        return;
    }
    case TableViewCellAccessoryType::DetailDisclosureButton: {
        // Flat look: a thin outlined circle with a dot above a bar, both filled in the tint blue.
        if (flat) {
            QRectF circle(c - QPointF(10, 10), QSizeF(20, 20));
            p.setPen(QPen(FlatTint.toQColor(), 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(circle);
            p.setBrush(FlatTint.toQColor());
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(c + QPointF(-1.2, -6), QSizeF(2.4, 2.4)));
            p.drawRect(QRectF(c + QPointF(-1, -2), QSizeF(2, 8)));
            return;
        }
        // The glossy round blue button with a white rim and a white chevron.
        QRectF circle(c - QPointF(12.5, 12.5), QSizeF(25, 25));
        QLinearGradient fill(circle.topLeft(), circle.bottomLeft());
        fill.setColorAt(0, hex(0x5D9CEC).toQColor());
        fill.setColorAt(0.5, hex(0x2F6FD6).toQColor());
        fill.setColorAt(1, hex(0x1D5BC4).toQColor());
        p.setPen(QPen(Qt::white, 2.2));
        p.setBrush(fill);
        p.drawEllipse(circle.adjusted(1, 1, -1, -1));
        p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        QPainterPath chevron;
        chevron.moveTo(c + QPointF(-2, -5));
        chevron.lineTo(c + QPointF(3, 0));
        chevron.lineTo(c + QPointF(-2, 5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(chevron);
        return;
    }
    }
}

}

// Starts at 320×44 until the table sets a frame. The order of the addSubview calls sets the
// stacking order: the selection look is lowest, then the content view, then the accessory, edit
// control and delete button, with the hairlines on top. Only the flat flag is read from the device
// here; the rest of the placement keeps its defaults until setPlacement.
TableViewCell::TableViewCell(TableViewCellStyle style, const QString& reuseIdentifier, QWidget* parent)
    : View(QRectF(0, 0, 320, 44), parent)
    , m_style(style)
    , m_reuseIdentifier(reuseIdentifier)
{
    m_placement.flat = sys::Device::flatLook();
    m_placement.separatorColor = hex(0xE0E0E0);
    m_placement.deleteConfirmationTitle = QStringLiteral("删除");
    setBackgroundColor(Color::white());

    // Reads m_placement and m_selectionStyle when it paints, which is why setPlacement and
    // updateHighlightLook call update() on it.
    m_selectionLook = addSubview(std::make_unique<PaintedView>([this](QPainter& p, const QRectF& rect) {
        QPainterPath shape = backgroundShape(rect, m_placement);
        if (m_placement.flat) {
            p.fillPath(shape, hex(0xD9D9D9).toQColor());
            return;
        }
        QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
        if (m_selectionStyle == TableViewCellSelectionStyle::Gray) {
            fill.setColorAt(0, hex(0xBCBCBC).toQColor());
            fill.setColorAt(1, hex(0x9A9A9A).toQColor());
        } else {
            fill.setColorAt(0, hex(0x058CF5).toQColor());
            fill.setColorAt(1, hex(0x015EE6).toQColor());
        }
        p.fillPath(shape, fill);
    }));
    // Hidden until showsSelectionLook turns true; updateHighlightLook decides its visibility from
    // then on.
    m_selectionLook->hide();

    // Starts covering the whole cell; layoutSubviews narrows it for the background inset, the
    // separator, the edit control and the accessory.
    m_contentView = addSubview(std::make_unique<View>(bounds()));

    m_accessory = addSubview(std::make_unique<PaintedView>([this](QPainter& p, const QRectF& rect) {
        // The accessory is drawn inverted only under the glossy highlight; the flat highlight
        // keeps its colours.
        paintAccessory(p, rect, m_accessoryType, m_placement.flat, showsSelectionLook() && !m_placement.flat, m_tintColor);
    }));
    m_accessory->hide();

    // Red round delete control; its white bar is horizontal normally and vertical while the
    // confirmation shows.
    m_editControl = addSubview(std::make_unique<PaintedView>([this](QPainter& p, const QRectF& rect) {
        QPointF c = rect.center();
        QRectF circle(c - QPointF(10, 10), QSizeF(20, 20));
        if (m_placement.flat) {
            p.setPen(Qt::NoPen);
            p.setBrush(DeleteRed.toQColor());
            p.drawEllipse(circle.adjusted(1, 1, -1, -1));
        } else {
            QLinearGradient fill(circle.topLeft(), circle.bottomLeft());
            fill.setColorAt(0, hex(0xF06A6A).toQColor());
            fill.setColorAt(1, hex(0xC81E1E).toQColor());
            p.setPen(QPen(Qt::white, 2));
            p.setBrush(fill);
            p.drawEllipse(circle);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // Turned upright while the confirmation shows, as the platform turns it.
        if (m_showingDeleteConfirmation)
            p.drawRect(QRectF(c - QPointF(1.5, 6), QSizeF(3, 12)));
        else
            p.drawRect(QRectF(c - QPointF(6, 1.5), QSizeF(12, 3)));
    }));
    m_editControl->hide();

    m_deleteButton = addSubview(std::make_unique<PaintedView>([this](QPainter& p, const QRectF& rect) {
        // The font is 17 points in the flat look and 15 in the glossy one. The title comes from
        // the placement, so setPlacement repaints this view.
        QFont font = Font::boldSystemFont(m_placement.flat ? 17 : 15).toQFont();
        if (m_placement.flat) {
            p.fillRect(rect, DeleteRed.toQColor());
        } else {
            QRectF button = rect.adjusted(0.5, 0.5, -0.5, -0.5);
            QLinearGradient fill(button.topLeft(), button.bottomLeft());
            fill.setColorAt(0, hex(0xE88080).toQColor());
            fill.setColorAt(0.5, hex(0xD52B2B).toQColor());
            fill.setColorAt(1, hex(0xB80E0E).toQColor());
            p.setPen(QPen(hex(0x7C1212).toQColor(), 1));
            p.setBrush(fill);
            p.drawRoundedRect(button, 5, 5);
        }
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(rect, Qt::AlignCenter, m_placement.deleteConfirmationTitle);
    }));
    m_deleteButton->hide();

    // The flat look's hairlines leave the content view its full height, so they are drawn over it.
    m_flatSeparators = addSubview(std::make_unique<PaintedView>([this](QPainter& p, const QRectF& rect) {
        const Placement& pl = m_placement;
        QColor color = pl.separatorColor.toQColor();
        double hairline = 0.5;
        // The last row of a grouped section gets a full-width hairline, and every other row insets
        // it by the flat padding. At width 320 that gives a line from x 15 that is 305 wide.
        double inset = pl.style == TableViewStyle::Grouped && pl.lastInSection ? 0.0 : padding(true);
        p.fillRect(QRectF(inset, rect.bottom() - hairline, rect.width() - inset, hairline), color);
        if (pl.style == TableViewStyle::Grouped && pl.firstInSection)
            p.fillRect(QRectF(0, 0, rect.width(), hairline), color);
    }));
    // It covers the whole cell, so it must let clicks through to the content and controls beneath
    // it.
    m_flatSeparators->setUserInteractionEnabled(false);
    m_flatSeparators->hide();
}

TableViewCell::~TableViewCell()
{
    // Parts the screen took out of the content view and never put back have no parent to free them.
    for (QWidget* part : { static_cast<QWidget*>(m_textLabel.data()), static_cast<QWidget*>(m_detailTextLabel.data()),
             static_cast<QWidget*>(m_imageView.data()) }) {
        // A part that still has a parent is freed by that parent under Qt's ownership of child
        // widgets, so only orphaned parts are deleted here.
        if (part && !part->parent())
            delete part;
    }
}

// Where the labels go depends on which of them hold text. (A screen may move a label elsewhere, where it can
// outlive the cell.)
void TableViewCell::relayOutWhenSizeChanges(Label* label)
{
    // The handler holds a guarded pointer, so a label that outlives the cell calls into nothing
    // once the cell is gone.
    label->setSizeMayHaveChangedHandler([cell = QPointer<TableViewCell>(this)] {
        if (cell)
            cell->setNeedsLayout();
    });
}

// The font, colour and alignment are chosen once, at creation, from the style and the look current
// at that moment; later placement changes do not restyle the label.
Label* TableViewCell::textLabel()
{
    if (!m_textLabel) {
        m_textLabel = m_contentView->addSubview(std::make_unique<Label>());
        relayOutWhenSizeChanges(m_textLabel);
        bool flat = m_placement.flat;
        switch (m_style) {
        case TableViewCellStyle::Default:
            m_textLabel->setFont(flat ? Font::systemFont(18) : Font::boldSystemFont(20));
            break;
        case TableViewCellStyle::Subtitle:
            m_textLabel->setFont(flat ? Font::systemFont(18) : Font::boldSystemFont(18));
            break;
        case TableViewCellStyle::Value1:
            m_textLabel->setFont(flat ? Font::systemFont(17) : Font::boldSystemFont(17));
            break;
        case TableViewCellStyle::Value2:
            m_textLabel->setFont(Font::boldSystemFont(12));
            m_textLabel->setTextColor(flat ? FlatTint : GlossyBlueText);
            m_textLabel->setTextAlignment(TextAlignment::Right);
            break;
        }
        // The new label has no frame until the next layout places it.
        setNeedsLayout();
    }
    return m_textLabel;
}

// Default-style cells have no detail label, so callers must handle nullptr.
Label* TableViewCell::detailTextLabel()
{
    if (m_style == TableViewCellStyle::Default)
        return nullptr;
    if (!m_detailTextLabel) {
        m_detailTextLabel = m_contentView->addSubview(std::make_unique<Label>());
        relayOutWhenSizeChanges(m_detailTextLabel);
        bool flat = m_placement.flat;
        switch (m_style) {
        case TableViewCellStyle::Default:
            break;
        case TableViewCellStyle::Subtitle:
            m_detailTextLabel->setFont(Font::systemFont(flat ? 12 : 14));
            m_detailTextLabel->setTextColor(flat ? Color::black() : Color::fromWhite(0.5));
            break;
        case TableViewCellStyle::Value1:
            m_detailTextLabel->setFont(Font::systemFont(17));
            m_detailTextLabel->setTextColor(flat ? hex(0x8E8E93) : GlossyBlueText);
            m_detailTextLabel->setTextAlignment(TextAlignment::Right);
            break;
        case TableViewCellStyle::Value2:
            m_detailTextLabel->setFont(flat ? Font::systemFont(15) : Font::boldSystemFont(15));
            break;
        }
        setNeedsLayout();
    }
    return m_detailTextLabel;
}

// Created on first request. layoutSubviews ignores it until it holds an image.
ImageView* TableViewCell::imageView()
{
    if (!m_imageView) {
        m_imageView = m_contentView->addSubview(std::make_unique<ImageView>());
        setNeedsLayout();
    }
    return m_imageView;
}

// Setting the same type does nothing. A change repaints the mark and relays out, because the
// accessory width decides the content view's right edge.
void TableViewCell::setAccessoryType(TableViewCellAccessoryType type)
{
    if (m_accessoryType == type)
        return;
    m_accessoryType = type;
    m_accessory->update();
    setNeedsLayout();
}

// Only the accessory is repainted, because the tint changes only the checkmark colour and never
// any size.
void TableViewCell::setTintColor(const std::optional<Color>& color)
{
    m_tintColor = color;
    m_accessory->update();
}

// The old view goes before the new one is added. Passing nullptr brings back the built-in
// accessory drawn from m_accessoryType.
void TableViewCell::setAccessoryView(std::unique_ptr<View> view)
{
    delete m_accessoryView.data();
    m_accessoryView = view ? addSubview(std::move(view)) : nullptr;
    setNeedsLayout();
}

// The glossy gradient depends on the style, and None turns the highlight off altogether.
void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle style)
{
    m_selectionStyle = style;
    updateHighlightLook();
}

void TableViewCell::setBackgroundView(std::unique_ptr<View> view)
{
    delete m_backgroundView.data();
    m_backgroundView = view ? addSubview(std::move(view)) : nullptr;
    // Moved beneath every sibling, including the selection look, so it never covers the highlight
    // or the content.
    if (m_backgroundView)
        m_backgroundView->lower();
    setNeedsLayout();
    update();
}

void TableViewCell::setSelectedBackgroundView(std::unique_ptr<View> view)
{
    delete m_selectedBackgroundView.data();
    m_selectedBackgroundView = view ? addSubview(std::move(view)) : nullptr;
    // Placed just below the content view, above the background view and the built-in selection
    // look.
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->stackUnder(m_contentView);
    setNeedsLayout();
    updateHighlightLook();
}

// The animation flag is ignored, so the change takes effect at once.
void TableViewCell::setHighlighted(bool highlighted, bool)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    updateHighlightLook();
}

void TableViewCell::setSelected(bool selected, bool)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    updateHighlightLook();
}

// Leaving editing also drops the delete confirmation. Layout runs immediately rather than being
// deferred, so the frames change in this call.
void TableViewCell::setEditing(bool editing, bool)
{
    if (m_editing == editing)
        return;
    m_editing = editing;
    if (!editing)
        m_showingDeleteConfirmation = false;
    layoutSubviews();
}

// The edit control repaints because the direction of its bar follows this flag.
void TableViewCell::setShowingDeleteConfirmation(bool showing)
{
    if (m_showingDeleteConfirmation == showing)
        return;
    m_showingDeleteConfirmation = showing;
    m_editControl->update();
    layoutSubviews();
}

// Clears only the four state flags and refreshes the highlight; labels, image, accessory and
// custom views keep their contents for the next use.
void TableViewCell::prepareForReuse()
{
    m_highlighted = false;
    m_selected = false;
    m_editing = false;
    m_showingDeleteConfirmation = false;
    updateHighlightLook();
}

void TableViewCell::setPlacement(const Placement& placement)
{
    // Compares field by field so that a table setting an unchanged placement on every pass causes
    // no relayout or repaint.
    bool changed = placement.flat != m_placement.flat || placement.style != m_placement.style
        || placement.firstInSection != m_placement.firstInSection || placement.lastInSection != m_placement.lastInSection
        || placement.separatorStyle != m_placement.separatorStyle || !(placement.separatorColor == m_placement.separatorColor)
        || placement.editingStyle != m_placement.editingStyle
        || placement.deleteConfirmationTitle != m_placement.deleteConfirmationTitle;
    if (!changed)
        return;
    m_placement = placement;
    // Besides relaying out, the cell and the two painted views whose lambdas read the placement
    // are repainted.
    layoutSubviews();
    update();
    m_selectionLook->update();
    m_deleteButton->update();
}

// The width argument is ignored; every width gets 10.
double TableViewCell::groupedMargin(double)
{
    // A phone's grouped table insets by 10 at any width; the wider inset belongs to tablets.
    return 10.0;
}

// Matches the width layoutSubviews gives a Default-style text label without an image. For example,
// width 320 in glossy grouped with a disclosure indicator: content = 300, minus 10 + 20 + 3 leaves
// 267, and minus 2 × 10 gives 247.
double TableViewCell::defaultTextWidth(double width, TableViewStyle style, bool flat, TableViewCellAccessoryType accessory)
{
    const double pad = padding(flat);
    double content = style == TableViewStyle::Grouped && !flat ? width - 2 * groupedMargin(width) : width;
    if (const QSizeF mark = accessorySize(accessory, flat); !mark.isEmpty())
        content -= pad + mark.width() + AccessoryGap;
    return std::max(0.0, content - 2 * pad);
}

// The glossy look reserves one point under the content for its separator line. The flat look draws
// hairlines over the content instead, so it reserves nothing.
double TableViewCell::separatorHeight() const
{
    if (m_placement.separatorStyle == TableViewCellSeparatorStyle::None || m_placement.flat)
        return 0.0;
    return 1.0;
}

// Glossy grouped rows are inset 10 on each side. The last row with an etched separator also loses
// one point at the bottom, where paintEvent draws the light etched line.
QRectF TableViewCell::backgroundRect() const
{
    QRectF rect(QPointF(), bounds().size());
    if (m_placement.style == TableViewStyle::Grouped && !m_placement.flat) {
        double margin = groupedMargin(rect.width());
        rect.adjust(margin, 0, -margin, 0);
        if (m_placement.lastInSection && m_placement.separatorStyle == TableViewCellSeparatorStyle::SingleLineEtched)
            rect.adjust(0, 0, 0, -1);
    }
    return rect;
}

// Returns empty while editing or confirming, which hides every accessory. A custom view keeps its
// own size; otherwise the built-in size is used, centred vertically. Example: a plain 320×44
// glossy row with a disclosure indicator gets right = 310 and a frame at (290, 12) of 20×20.
QRectF TableViewCell::accessoryFrame() const
{
    if (m_showingDeleteConfirmation || m_editing)
        return {};
    QRectF background = backgroundRect();
    double right = background.right() - padding(m_placement.flat);
    if (m_accessoryView)
        return QRectF(QPointF(right - m_accessoryView->frame().width(),
                          (background.height() - m_accessoryView->frame().height()) / 2),
            m_accessoryView->frame().size());
    QSizeF size = accessorySize(m_accessoryType, m_placement.flat);
    if (size.isEmpty())
        return {};
    return QRectF(QPointF(right - size.width(), (background.height() - size.height()) / 2), size);
}

// Only in Delete editing style: a 30×30 box, 4 in from the background's left edge and centred
// vertically.
QRectF TableViewCell::deleteControlFrame() const
{
    if (!m_editing || m_placement.editingStyle != TableViewCellEditingStyle::Delete)
        return {};
    QRectF background = backgroundRect();
    return QRectF(background.left() + 4, (background.height() - 30) / 2, 30, 30);
}

// Flat: an 82-wide block flush with the right edge over the full height minus the separator.
// Glossy: a 63×33 button 10 in from the right, so a 43-point height puts it at y = (43 − 33) / 2 =
// 5.
QRectF TableViewCell::deleteConfirmationFrame() const
{
    if (!m_showingDeleteConfirmation)
        return {};
    QRectF background = backgroundRect();
    double h = background.height() - separatorHeight();
    if (m_placement.flat)
        return QRectF(background.right() - 82, 0, 82, h);
    return QRectF(background.right() - 10 - 63, (h - 33) / 2, 63, 33);
}

// The steps run in this order: the background views, then the content rect trimmed by the edit
// control, the delete button and the accessory, then the mask, then the hairlines, and finally the
// labels and image in content coordinates. The label placement depends on the content width found
// before it.
void TableViewCell::layoutSubviews()
{
    QRectF background = backgroundRect();
    double sep = separatorHeight();
    // h excludes the separator line, so backgrounds and content stop just above it.
    double h = std::max(0.0, background.height() - sep);
    if (m_backgroundView)
        m_backgroundView->setFrame(QRectF(background.left(), 0, background.width(), h));
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->setFrame(QRectF(background.left(), 0, background.width(), h));
    m_selectionLook->setFrame(QRectF(background.left(), 0, background.width(), h));

    QRectF content(background.left(), 0, background.width(), h);
    QRectF editFrame = deleteControlFrame();
    m_editControl->setVisible(!editFrame.isEmpty());
    if (!editFrame.isEmpty()) {
        m_editControl->setFrame(editFrame);
        content.setLeft(content.left() + EditShift);
    }
    QRectF confirm = deleteConfirmationFrame();
    m_deleteButton->setVisible(!confirm.isEmpty());
    if (!confirm.isEmpty()) {
        m_deleteButton->setFrame(confirm);
        // Raised so the button sits above the content view it overlaps.
        m_deleteButton->raise();
        // Glossy rows leave a 4-point gap before the rounded button; the flat block butts against
        // the content.
        content.setRight(confirm.left() - (m_placement.flat ? 0 : 4));
    }
    QRectF accessory = accessoryFrame();
    // A custom accessory view takes the accessory frame and the built-in mark stays hidden; while
    // editing, both are hidden.
    bool custom = m_accessoryView;
    m_accessory->setVisible(!custom && !accessory.isEmpty());
    if (m_accessoryView)
        m_accessoryView->setVisible(!accessory.isEmpty());
    if (!accessory.isEmpty()) {
        (custom ? static_cast<View*>(m_accessoryView) : m_accessory)->setFrame(accessory);
        content.setRight(accessory.left() - AccessoryGap);
    }
    m_contentView->setFrame(content);
    // The glossy grouped outline is drawn by the cell beneath the content view: a coloured content view is
    // kept inside it, so the section's border and rounded corners stay visible.
    if (m_placement.style == TableViewStyle::Grouped && !m_placement.flat && !m_backgroundView
        && m_placement.separatorStyle != TableViewCellSeparatorStyle::None) {
        // Kept one point inside the outline, and inside the top edge only on the first row, where
        // a top edge is drawn. The shape is translated because a mask is given in the content
        // view's own coordinates.
        QRectF inside = background.adjusted(1, m_placement.firstInSection ? 1 : 0, -1, -sep);
        QPainterPath shape = backgroundShape(inside, m_placement).translated(-content.topLeft());
        // The rounded corners become a polygon on integer pixels, so the clip follows the curves
        // only approximately.
        m_contentView->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    } else {
        m_contentView->clearMask();
    }
    bool flatSeparators = m_placement.flat && m_placement.separatorStyle != TableViewCellSeparatorStyle::None;
    m_flatSeparators->setVisible(flatSeparators);
    if (flatSeparators) {
        // Covers the whole cell and sits above everything, including the delete button, so the
        // hairlines stay visible.
        m_flatSeparators->setFrame(QRectF(QPointF(), bounds().size()));
        m_flatSeparators->raise();
        m_flatSeparators->update();
    }

    // The style's own parts, in the content view; ones taken out come back when they show something.
    double w = content.width();
    double pad = padding(m_placement.flat);
    double x = pad;
    // A taller image is scaled to the row height and keeps its aspect ratio. A 60×60 image in a
    // 43-point row becomes 43×43, and the text then starts at 10 + 43 + 10 = 63 in the glossy
    // look.
    if (m_imageView && m_imageView->image()) {
        // The image view is put back in the content view if a screen moved it elsewhere.
        if (m_imageView->parentWidget() != m_contentView)
            m_contentView->addSubview(std::unique_ptr<ImageView>(m_imageView.data()));
        QSizeF size = m_imageView->image()->size();
        if (size.height() > h && size.height() > 0)
            size = QSizeF(size.width() * h / size.height(), h);
        m_imageView->setFrame(QRectF(QPointF(pad, (h - size.height()) / 2), size));
        x = pad + size.width() + pad;
    }
    // A missing or empty label is skipped and keeps its old frame. A label with text is put back
    // in the content view if it was taken out.
    auto shows = [this](Label* label) {
        if (!label || label->text().isEmpty())
            return false;
        if (label->parentWidget() != m_contentView)
            m_contentView->addSubview(std::unique_ptr<Label>(label));
        return true;
    };
    bool text = shows(m_textLabel);
    // Default style never checks the detail label, so it is neither moved back nor laid out.
    bool detail = m_style != TableViewCellStyle::Default && shows(m_detailTextLabel);
    double right = w - pad;
    switch (m_style) {
    case TableViewCellStyle::Default:
        if (text) {
            // The text ends before views placed beside it in the row (a star, a badge) instead of under them.
            double end = right;
            for (View* view : m_contentView->subviews()) {
                if (view == m_textLabel || view == m_detailTextLabel || view == m_imageView || view->isHidden())
                    continue;
                QRectF f = view->frame();
                // A view counts when it starts at least 24 past the text start, lies before the
                // current end and spans the row's vertical middle; the text then stops 4 before
                // it. With x = 10 and a badge at 200, end becomes 196 and the width 186.
                if (f.left() >= x + 24 && f.left() < end && f.top() < h / 2 && f.bottom() > h / 2)
                    end = std::max(x, f.left() - 4);
            }
            m_textLabel->setFrame(QRectF(x, 0, std::max(0.0, end - x), h));
        }
        break;
    case TableViewCellStyle::Subtitle: {
        // The two lines are stacked as one block centred in the row. With h = 43, th = 22 and dh =
        // 18, top is round(1.5) = 2 and the detail line starts at 24.
        double th = text ? std::ceil(m_textLabel->font().lineHeight()) : 0;
        double dh = detail ? std::ceil(m_detailTextLabel->font().lineHeight()) : 0;
        double top = std::round((h - th - dh) / 2);
        if (text)
            m_textLabel->setFrame(QRectF(x, top, std::max(0.0, right - x), th));
        if (detail)
            m_detailTextLabel->setFrame(QRectF(x, top + th, std::max(0.0, right - x), dh));
        break;
    }
    case TableViewCellStyle::Value1: {
        // The detail label gets its natural single-line width, capped at the space available, and
        // sits right-aligned. The text label gets what remains, less a 6-point gap.
        double dw = detail ? std::min(m_detailTextLabel->sizeThatFits(1e6).width(), std::max(0.0, right - x)) : 0;
        if (detail)
            m_detailTextLabel->setFrame(QRectF(right - dw, 0, dw, h));
        if (text)
            m_textLabel->setFrame(QRectF(x, 0, std::max(0.0, right - x - dw - (detail ? 6 : 0)), h));
        break;
    }
    case TableViewCellStyle::Value2: {
        // A fixed 67-point caption column, then a 6-point gap, then the detail over the rest of
        // the width.
        constexpr double CaptionWidth = 67;
        if (text)
            m_textLabel->setFrame(QRectF(x, 0, CaptionWidth, h));
        if (detail)
            m_detailTextLabel->setFrame(QRectF(x + CaptionWidth + 6, 0, std::max(0.0, right - x - CaptionWidth - 6), h));
        break;
    }
    }
    // Runs after the frames so labels created since the last highlight change get the current
    // colouring.
    styleLabelsForState();
}

bool TableViewCell::showsSelectionLook() const
{
    // True while the row is either highlighted or selected, unless the selection style is None.
    return (m_highlighted || m_selected) && m_selectionStyle != TableViewCellSelectionStyle::None;
}

// A custom selected background view takes the place of the built-in look. The accessory is
// repainted because its inverted colours follow this state.
void TableViewCell::updateHighlightLook()
{
    bool look = showsSelectionLook();
    if (m_selectedBackgroundView) {
        m_selectedBackgroundView->setVisible(look);
        m_selectionLook->hide();
    } else {
        m_selectionLook->setVisible(look);
        m_selectionLook->update();
    }
    if (m_imageView)
        m_imageView->setHighlighted(look);
    m_accessory->update();
    styleLabelsForState();
}

// The glossy blue and grey highlights turn the labels white; their own colours come back afterwards.
void TableViewCell::styleLabelsForState()
{
    // Only the glossy built-in highlight turns the labels white. The flag check makes the saved
    // colours be taken once, on entering; a repeated call would otherwise save white over them.
    bool white = showsSelectionLook() && !m_placement.flat && !m_selectedBackgroundView;
    if (white == m_labelsInSelectionLook)
        return;
    m_labelsInSelectionLook = white;
    if (white) {
        if (m_textLabel) {
            m_savedTextColor = m_textLabel->textColor();
            m_textLabel->setTextColor(Color::white());
        }
        if (m_detailTextLabel) {
            m_savedDetailColor = m_detailTextLabel->textColor();
            m_detailTextLabel->setTextColor(Color::white());
        }
    } else {
        if (m_textLabel)
            m_textLabel->setTextColor(m_savedTextColor);
        if (m_detailTextLabel)
            m_detailTextLabel->setTextColor(m_savedDetailColor);
    }
}

// Fills the row shape in the background colour unless a background view covers it. Glossy grouped
// rows then draw the etched line, the outline and the inner separators; plain glossy rows draw one
// full-width line at the bottom; flat rows draw nothing more, because their hairlines come from
// the overlay view.
void TableViewCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF full(QPointF(), bounds().size());
    QRectF background = backgroundRect();
    const Placement& pl = m_placement;
    bool separators = pl.separatorStyle != TableViewCellSeparatorStyle::None;
    QColor separatorColor = pl.separatorColor.toQColor();
    bool glossyGrouped = pl.style == TableViewStyle::Grouped && !pl.flat;
    QPainterPath shape = backgroundShape(background, pl);

    if (!m_backgroundView && backgroundColor().alpha() > 0)
        p.fillPath(shape, backgroundColor().toQColor());

    if (glossyGrouped) {
        if (!separators || m_backgroundView)
            return;
        if (pl.lastInSection && pl.separatorStyle == TableViewCellSeparatorStyle::SingleLineEtched) {
            // The etched edge: a light line just under the section.
            QPainterPath below = backgroundShape(background.translated(0, 1), pl);
            p.save();
            // The clip keeps only the bottom strip, the corner radius plus one point tall, so just
            // the lower curve and the edge of the shifted shape show below the section.
            p.setClipRect(QRectF(full.left(), background.bottom() - GroupedCornerRadius, full.width(), GroupedCornerRadius + 1));
            p.setPen(QPen(QColor(255, 255, 255, 200), 1));
            p.drawPath(below);
            p.restore();
        }
        // The outline: sides always, the top edge on the first row and the bottom edge on the last only.
        p.save();
        // Edges a row does not draw lie outside it, so its sides run its whole height.
        p.setClipRect(background);
        p.setPen(QPen(separatorColor, 1));
        p.setBrush(Qt::NoBrush);
        // The 0.5 insets put the 1-point pen on pixel centres. Edges that a row must not draw are
        // pushed 1.5 outside it so the clip removes them, which keeps its sides running the full
        // height.
        p.drawPath(backgroundShape(background.adjusted(0.5, pl.firstInSection ? 0.5 : -1.5, -0.5, pl.lastInSection ? -0.5 : 1.5), pl));
        p.restore();
        if (!pl.lastInSection) {
            // Antialiasing is turned off so the 1-point divider between rows lands on whole
            // pixels.
            p.setRenderHint(QPainter::Antialiasing, false);
            p.fillRect(QRectF(background.left(), background.bottom() - 1, background.width(), 1), separatorColor);
        }
        return;
    }
    // Plain glossy tables get a full-width line in the row's last pixel row, which is the point
    // layoutSubviews leaves uncovered.
    if (separators && !pl.flat)
        p.fillRect(QRectF(0, full.bottom() - 1, full.width(), 1), separatorColor);
}

}
