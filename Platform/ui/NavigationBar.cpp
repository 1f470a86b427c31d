/*
 * Draws a navigation bar for a stack of navigation items, in a flat or a glossy look chosen by the
 * device. Pushing, popping or replacing items, or changing style, tint or background, calls
 * rebuild(). It discards the buttons and makes new BarButtonViews for the top item's left and
 * right items, or a back button titled from the item below, then shows the top item's own title
 * view or a Label the bar owns. layoutSubviews() then places buttons from the edges inward and the
 * title between them. Only the top item's changed signal causes a rebuild, and a borrowed title
 * view is unparented, not deleted, when no longer shown.
 */
#include "ui/NavigationBar.h"

#include "sys/Device.h"
#include "ui/Control.h"
#include "ui/Font.h"
#include "ui/Label.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Tint of the default glossy face, also used to judge the title colour when no tint is set.
const Color DefaultGlossyTint = Color(0.43, 0.52, 0.64);
const Color BlackGlossyTint = Color(0.12, 0.12, 0.13);
// Tint of flat-look buttons on light bars.
const Color DefaultFlatTint = Color(0.0, 0.478, 1.0);

QColor shade(const Color& color, double amount)
{
    // amount > 0 lightens towards white, < 0 darkens towards black.
    auto mix = [amount](double c) { return amount >= 0 ? c + (1 - c) * amount : c * (1 + amount); };
    return Color(mix(color.red()), mix(color.green()), mix(color.blue()), color.alpha()).toQColor();
}

double brightness(const QColor& color)
{
    // Perceived brightness with the standard luma weights, from 0 for black to 1 for white; the
    // default glossy tint gives about 0.51.
    return 0.299 * color.redF() + 0.587 * color.greenF() + 0.114 * color.blueF();
}

// A bordered glossy bar button, optionally with the back button's point on the left.
QPainterPath buttonPath(const QRectF& r, bool back)
{
    QPainterPath path;
    double radius = 5;
    if (!back) {
        path.addRoundedRect(r, radius, radius);
        return path;
    }
    // The back point is 11 wide, with its tip at the vertical centre of the left edge.
    double point = 11;
    path.moveTo(r.left(), r.center().y());
    path.lineTo(r.left() + point, r.top() + 0.5);
    path.lineTo(r.right() - radius, r.top());
    // Qt arc angles run counter-clockwise from three o'clock; these two arcs round only the
    // right-hand corners.
    path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(r.right(), r.bottom() - radius);
    path.arcTo(QRectF(r.right() - 2 * radius, r.bottom() - 2 * radius, 2 * radius, 2 * radius), 0, -90);
    path.lineTo(r.left() + point, r.bottom() - 0.5);
    path.closeSubpath();
    return path;
}

void drawGlyph(QPainter& p, BarButtonSystemItem kind, const QRectF& r, const QColor& color, double weight)
{
    p.save();
    QPen pen(color, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPointF c = r.center();
    if (kind == BarButtonSystemItem::Add) {
        // Plus sign whose arms reach 0.32 of the shorter side from the centre.
        double h = std::min(r.width(), r.height()) * 0.32;
        p.drawLine(QPointF(c.x() - h, c.y()), QPointF(c.x() + h, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - h), QPointF(c.x(), c.y() + h));
    } else if (kind == BarButtonSystemItem::Refresh) {
        double radius = std::min(r.width(), r.height()) * 0.26;
        QRectF circle(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
        // Qt takes angles in sixteenths of a degree: the arc starts at 100° and sweeps 300°,
        // leaving a 60° gap.
        p.drawArc(circle, 100 * 16, 300 * 16);
        // The arrow head at the open end, pointing along the turn.
        double a = qDegreesToRadians(100.0);
        // y is subtracted because screen y grows downwards while the angle turns
        // counter-clockwise.
        QPointF tip(c.x() + radius * std::cos(a), c.y() - radius * std::sin(a));
        QPainterPath head;
        head.moveTo(tip + QPointF(-radius * 0.15, -radius * 0.55));
        head.lineTo(tip + QPointF(radius * 0.55, 0));
        head.lineTo(tip + QPointF(-radius * 0.15, radius * 0.55));
        head.closeSubpath();
        p.setBrush(color);
        p.drawPath(head);
    }
    // Restoring undoes the pen and brush, leaving the caller's painter as it was.
    p.restore();
}

// One button of the bar: an item's button or the back button.
class BarButtonView final : public Control {
public:
    // A null item makes this the back button, titled by backTitle; otherwise the item supplies
    // title, style, tint and enabled state.
    BarButtonView(NavigationBar* bar, std::shared_ptr<BarButtonItem> item, QString backTitle)
        : Control(QRectF(), bar)
        , m_bar(bar)
        , m_item(std::move(item))
        , m_backTitle(std::move(backTitle))
    {
        // The enabled state is copied once, when the button is made.
        if (m_item)
            setEnabled(m_item->isEnabled());
    }

    bool isBack() const { return !m_item; }

    QString title() const { return m_item ? m_item->title() : m_backTitle; }

    QFont font() const
    {
        if (usesFlatLook()) {
            bool bold = m_item && m_item->style() == BarButtonItemStyle::Done;
            // Flat titles are 17 pt, bold only for Done items; glossy titles are always bold 12
            // pt.
            return (bold ? Font::boldSystemFont(17) : Font::systemFont(17)).toQFont();
        }
        return Font::boldSystemFont(12).toQFont();
    }

    double preferredWidth() const
    {
        // Add and Refresh get a fixed width for their glyph; other system items are sized by their
        // title.
        bool glyph = m_item && m_item->systemItemKind()
            && (*m_item->systemItemKind() == BarButtonSystemItem::Add || *m_item->systemItemKind() == BarButtonSystemItem::Refresh);
        if (glyph)
            return usesFlatLook() ? 30 : 34;
        double text = QFontMetricsF(font()).horizontalAdvance(title());
        // Flat buttons are their text plus 20 for the back chevron or 4 otherwise; glossy ones add
        // 24 or 20 and stay within 40 to 140, e.g. a 57.3-wide title gives 58 + 20 = 78.
        if (usesFlatLook())
            return std::ceil(text) + (isBack() ? 20 : 4);
        return std::clamp(std::ceil(text) + (isBack() ? 24 : 20), 40.0, 140.0);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        QRectF r(QPointF(0, 0), QSizeF(size()));
        bool flat = usesFlatLook();
        bool dark = m_bar->barStyle() == BarStyle::Black;
        std::optional<Color> itemTint = m_item ? m_item->tintColor() : std::nullopt;
        // Disabled buttons draw at 40% opacity in both looks.
        double fade = isEnabled() ? 1.0 : 0.4;
        p.setOpacity(fade);
        if (flat) {
            // Tint precedence: the item's, then the bar's, then white on a black bar or the
            // default flat tint.
            Color tint = itemTint ? *itemTint : m_bar->tintColor().value_or(dark ? Color::white() : DefaultFlatTint);
            QColor color = tint.toQColor();
            // A pressed flat button keeps its colour at 30% of its alpha.
            if (isHighlighted())
                color.setAlphaF(color.alphaF() * 0.3);
            // A system item with an empty title draws its glyph instead of text.
            if (m_item && m_item->systemItemKind() && title().isEmpty()) {
                drawGlyph(p, *m_item->systemItemKind(), r, color, 2.0);
                return;
            }
            p.setPen(color);
            p.setFont(font());
            QRectF textRect = r;
            if (isBack()) {
                QPen pen(color, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
                p.setPen(pen);
                double cy = r.center().y();
                // The chevron spans x 3 to 10 and 8 points above and below the centre; the title
                // starts at 16 to clear it.
                p.drawPolyline(QPolygonF({ QPointF(10, cy - 8), QPointF(3, cy), QPointF(10, cy + 8) }));
                p.setPen(color);
                textRect.setLeft(16);
            }
            p.drawText(textRect, Qt::AlignVCenter | (isBack() ? Qt::AlignLeft : Qt::AlignHCenter), title());
            return;
        }

        bool done = m_item && m_item->style() == BarButtonItemStyle::Done;
        Color base = itemTint ? *itemTint : m_bar->tintColor().value_or(dark ? BlackGlossyTint : DefaultGlossyTint);
        // Done items without their own tint get a fixed blue base instead of the bar tint.
        if (done && !itemTint)
            base = Color(0.16, 0.39, 0.85);
        // Half-point insets put 1-point strokes on pixel centres; the button leaves 7.5 above and
        // 6.5 below within the bar height.
        QRectF body = r.adjusted(0.5, 7.5, -0.5, -6.5);
        QPainterPath path = buttonPath(body, isBack());
        QLinearGradient fill(body.topLeft(), body.bottomLeft());
        // Pressing darkens every stop by 0.25.
        double down = isHighlighted() ? -0.25 : 0.0;
        fill.setColorAt(0, shade(base, 0.25 + down));
        // The stops at 0.5 and 0.51 make a sharp step halfway down.
        fill.setColorAt(0.5, shade(base, -0.05 + down));
        fill.setColorAt(0.51, shade(base, -0.15 + down));
        fill.setColorAt(1, shade(base, -0.05 + down));
        // The light edge below the button, then the button, its dark outline and the inner top highlight.
        p.setPen(QPen(QColor(255, 255, 255, 70), 1));
        // The outline one point lower is drawn first, so only its lower edge shows below the
        // button.
        p.drawPath(path.translated(0, 1));
        p.setBrush(fill);
        p.setPen(QPen(shade(base, -0.55), 1));
        p.drawPath(path);
        p.save();
        // The highlight line is clipped to the button shape.
        p.setClipPath(path);
        p.setPen(QPen(QColor(255, 255, 255, 60), 1));
        p.drawLine(QPointF(body.left() + 5, body.top() + 1), QPointF(body.right() - 5, body.top() + 1));
        p.restore();
        // White embossed titles; on a light tint dark ones with a light edge below, so they stay legible.
        bool lightTint = brightness(shade(base, isHighlighted() ? -0.25 : 0.0)) > 0.7;
        // Tints brighter than 0.7 get dark ink with a light emboss one point below; the rest get
        // white ink with a dark emboss one point above.
        QColor ink = lightTint ? QColor(40, 40, 44) : QColor(Qt::white);
        QColor emboss = lightTint ? QColor(255, 255, 255, 150) : QColor(0, 0, 0, 120);
        double embossOffset = lightTint ? 1 : -1;
        if (m_item && m_item->systemItemKind() && title().isEmpty()) {
            // The emboss copy is drawn first so the ink lies on top of it.
            drawGlyph(p, *m_item->systemItemKind(), body.translated(0, embossOffset), emboss, 3.0);
            drawGlyph(p, *m_item->systemItemKind(), body, ink, 3.0);
            return;
        }
        // The back button's text starts 12 in, clear of the point.
        QRectF textRect = body.adjusted(isBack() ? 12 : 6, 0, -6, 0);
        p.setFont(font());
        p.setPen(emboss);
        p.drawText(textRect.translated(0, embossOffset), Qt::AlignCenter, title());
        p.setPen(ink);
        p.drawText(textRect, Qt::AlignCenter, title());
    }

private:
    // The bar is also the button's parent, so it outlives the button.
    NavigationBar* m_bar;
    // Shared with the navigation item; the button's action holds only a weak reference.
    std::shared_ptr<BarButtonItem> m_item;
    QString m_backTitle;
};

}

NavigationBar::NavigationBar(const QRectF& frame, QWidget* parent)
    : View(frame, parent)
{
}

// Qt deletes children with their parent, so a title view taken from an item is hidden and
// unparented first and survives the bar.
NavigationBar::~NavigationBar()
{
    // Title views belong to their items: hand the one shown back.
    if (m_titleShown && m_titleShown != m_ownTitleLabel) {
        m_titleShown->hide();
        m_titleShown->setParent(nullptr);
    }
}

// Entries that have become null are skipped, so a destroyed item drops out of the stack.
QList<NavigationItem*> NavigationBar::items() const
{
    QList<NavigationItem*> result;
    for (const auto& item : m_items) {
        if (item)
            result.append(item);
    }
    return result;
}

NavigationItem* NavigationBar::topItem() const
{
    auto list = items();
    return list.isEmpty() ? nullptr : list.last();
}

NavigationItem* NavigationBar::backItem() const
{
    auto list = items();
    // The item below the top, which supplies the back button.
    return list.size() < 2 ? nullptr : list.at(list.size() - 2);
}

// The animated flag is not used: the bar changes at once. A null item is ignored.
void NavigationBar::pushNavigationItem(NavigationItem* item, bool)
{
    if (!item)
        return;
    // Only the old top's changed signal is cut; its destroyed signal stays connected, so its
    // removal still rebuilds the bar.
    if (NavigationItem* top = topItem())
        disconnect(top, &NavigationItem::changed, this, nullptr);
    m_items.append(item);
    connect(item, &NavigationItem::changed, this, [this] { rebuild(); });
    connect(item, &QObject::destroyed, this, [this] { rebuild(); });
    rebuild();
}

void NavigationBar::popNavigationItem(bool)
{
    if (NavigationItem* top = topItem())
        disconnect(top, nullptr, this, nullptr);
    // Rebuilt from the live items minus the last, which also drops entries that became null.
    auto list = items();
    if (!list.isEmpty()) {
        m_items.clear();
        for (int i = 0; i + 1 < list.size(); ++i)
            m_items.append(list.at(i));
    }
    if (NavigationItem* top = topItem()) {
        // The new top's changed signal was cut when an item was pushed above it, or never
        // connected by setItems, so it is connected here.
        connect(top, &NavigationItem::changed, this, [this] { rebuild(); }, Qt::UniqueConnection);
        connect(top, &QObject::destroyed, this, [this] { rebuild(); }, Qt::UniqueConnection);
    }
    rebuild();
}

void NavigationBar::setItems(const QList<NavigationItem*>& items, bool animated)
{
    // Every old item is fully disconnected before the stack is replaced.
    for (const auto& item : m_items) {
        if (item)
            disconnect(item, nullptr, this, nullptr);
    }
    m_items.clear();
    if (items.isEmpty()) {
        rebuild();
        return;
    }
    // All but the last are added without connections; pushing the last connects it and rebuilds.
    for (int i = 0; i + 1 < items.size(); ++i)
        m_items.append(items.at(i));
    pushNavigationItem(items.last(), animated);
}

void NavigationBar::setBarStyle(BarStyle style)
{
    m_barStyle = style;
    rebuild();
}

void NavigationBar::setTintColor(const std::optional<Color>& color)
{
    m_tint = color;
    rebuild();
}

void NavigationBar::setTranslucent(bool translucent)
{
    m_translucent = translucent;
    update();
}

ImagePtr NavigationBar::backgroundImage(BarMetrics metrics) const
{
    // Any metrics other than Default use the landscape image.
    return metrics == BarMetrics::Default ? m_background : m_landscapeBackground;
}

void NavigationBar::setBackgroundImage(ImagePtr image, BarMetrics metrics)
{
    (metrics == BarMetrics::Default ? m_background : m_landscapeBackground) = std::move(image);
    // A rebuild rather than a repaint, because the glossy title colour depends on the background
    // image.
    rebuild();
}

View* NavigationBar::viewForItem(const BarButtonItem* item) const
{
    // Matches by pointer against the top item's current left and right items; any other item,
    // including the back button's, gives null.
    NavigationItem* top = topItem();
    if (!top || !item)
        return nullptr;
    if (top->leftBarButtonItem().get() == item)
        return m_left;
    if (top->rightBarButtonItem().get() == item)
        return m_right;
    return nullptr;
}

View* NavigationBar::backButtonView() const
{
    return m_back;
}

void NavigationBar::rebuild()
{
    // Buttons are made anew on every rebuild; the QPointer slots become null once their button is
    // deleted.
    for (QPointer<View>* slot : { &m_left, &m_right, &m_back }) {
        if (*slot)
            delete slot->data();
    }
    // The same hand-back of a borrowed title view as in the destructor.
    if (m_titleShown && m_titleShown != m_ownTitleLabel) {
        m_titleShown->hide();
        m_titleShown->setParent(nullptr);
    }
    m_titleShown = nullptr;
    if (m_ownTitleLabel)
        m_ownTitleLabel->hide();

    NavigationItem* top = topItem();
    if (!top) {
        update();
        return;
    }
    bool flat = sys::Device::flatLook();
    auto makeButton = [this](std::shared_ptr<BarButtonItem> item, const QString& backTitle) {
        auto* button = new BarButtonView(this, item, backTitle);
        if (item) {
            // A weak pointer keeps the button from holding its item alive; once the item is
            // released the button does nothing.
            std::weak_ptr<BarButtonItem> weak = item;
            button->addAction(ControlEvent::TouchUpInside, [weak] {
                if (auto strong = weak.lock())
                    strong->trigger();
            });
        } else {
            // The back button runs the custom back action when one is set, otherwise pops the top
            // item.
            button->addAction(ControlEvent::TouchUpInside, [this] {
                if (m_backAction)
                    m_backAction();
                else
                    popNavigationItem(true);
            });
        }
        button->show();
        return button;
    };
    if (top->leftBarButtonItem())
        m_left = makeButton(top->leftBarButtonItem(), {});
    else if (NavigationItem* back = backItem(); back && !top->hidesBackButton()) {
        // A null back title means the item's own title is used; an empty title, or one wider than
        // 100 at bold 12 pt, becomes a fixed short title.
        QString title = back->backButtonTitle().isNull() ? back->title() : back->backButtonTitle();
        if (title.isEmpty() || QFontMetricsF(Font::boldSystemFont(12).toQFont()).horizontalAdvance(title) > 100)
            title = QStringLiteral("返回");
        m_back = makeButton(nullptr, title);
    }
    if (top->rightBarButtonItem())
        m_right = makeButton(top->rightBarButtonItem(), {});

    // A custom title view is reparented into the bar and shown as it is.
    if (View* custom = top->titleView()) {
        custom->setParent(this);
        custom->show();
        m_titleShown = custom;
    } else {
        // The bar's own title label is made once and kept across rebuilds.
        if (!m_ownTitleLabel)
            m_ownTitleLabel = new Label(QRectF(), this);
        auto* label = static_cast<Label*>(m_ownTitleLabel.data());
        label->setText(top->title());
        label->setTextAlignment(TextAlignment::Center);
        bool darkBar = m_barStyle == BarStyle::Black;
        // Glossy bars judge darkness from the background image's centre pixel, else from the tint:
        // the default tint's 0.51 is below 0.8, so its title is white. Flat bars go by the bar
        // style.
        if (!flat && m_background && !m_background->bitmap().isNull()) {
            const QImage& bitmap = m_background->bitmap();
            darkBar = brightness(bitmap.pixelColor(bitmap.width() / 2, bitmap.height() / 2)) < 0.55;
        } else if (!flat) {
            darkBar = brightness(m_tint.value_or(DefaultGlossyTint).toQColor()) < 0.8;
        }
        if (flat) {
            label->setFont(Font::boldSystemFont(17));
            label->setTextColor(darkBar ? Color::white() : Color::black());
            label->setShadowColor(std::nullopt);
        } else {
            // The glossy bar's embossed title: white with a dark shadow above on dark bars, dark grey with a
            // white one below on light bars.
            label->setFont(Font::boldSystemFont(20));
            label->setTextColor(darkBar ? Color::white() : Color::fromWhite(0.28));
            label->setShadowColor(darkBar ? Color::fromWhite(0, 0.5) : Color::fromWhite(1, 0.8));
            // The shadow lies above the text on dark bars and below it on light bars.
            label->setShadowOffset(darkBar ? QSizeF(0, -1) : QSizeF(0, 1));
        }
        label->show();
        m_titleShown = label;
    }
    // Laid out at once so the new buttons and title have frames before the repaint.
    layoutSubviews();
    update();
}

void NavigationBar::layoutSubviews()
{
    double w = bounds().width();
    double h = bounds().height();
    // Buttons sit 8 points from the edges in the flat look and 5 in the glossy one.
    double margin = sys::Device::flatLook() ? 8 : 5;
    double leftEdge = margin, rightEdge = w - margin;
    // Each placement moves its side's edge inward past the button, so leftEdge and rightEdge end
    // as the free room for the title.
    auto place = [&](View* view, bool left) {
        auto* button = static_cast<BarButtonView*>(view);
        double width = button->preferredWidth();
        double x = left ? leftEdge : rightEdge - width;
        button->setFrame(QRectF(x, 0, width, h));
        if (left)
            leftEdge = x + width;
        else
            rightEdge = x;
    };
    // The left slot holds the left item's button or, without one, the back button.
    if (m_left)
        place(m_left, true);
    else if (m_back)
        place(m_back, true);
    if (m_right)
        place(m_right, false);
    if (m_titleShown) {
        // Centred on the bar when it fits between the buttons, else centred in the room between them.
        double side = std::max(leftEdge, w - rightEdge) + 6;
        // Width symmetric about the bar's centre, 6 clear of the wider side: bar 320 with leftEdge
        // 73 and rightEdge 275 gives side max(73, 45) + 6 = 79 and width 162.
        double width = std::max(0.0, w - 2 * side);
        if (m_titleShown != m_ownTitleLabel) {
            QSizeF size = m_titleShown->frame().size();
            // A custom title view keeps its own size when it has one, narrowed to the room between
            // the buttons less 8 and to the bar height, and centred on the bar.
            double tw = std::min(size.width() > 0 ? size.width() : width, rightEdge - leftEdge - 8);
            double th = size.height() > 0 ? std::min(size.height(), h) : h;
            m_titleShown->setFrame(QRectF(std::round((w - tw) / 2), std::round((h - th) / 2), tw, th));
        } else {
            // Measured as the label draws it, as one uncut line.
            double needed = static_cast<Label*>(m_titleShown.data())->sizeThatFits(w).width();
            if (needed <= width) {
                // Fits: the label spans the symmetric area, so its centred text is centred on the
                // bar.
                m_titleShown->setFrame(QRectF(side, 0, width, h));
            } else {
                // Too wide, e.g. 180 against 162 in the example: room 275 − 73 − 12 = 190, width
                // 180, x = round(73 + 6 + 5) = 84, centred between the buttons.
                double room = std::max(0.0, rightEdge - leftEdge - 12);
                double tw = std::min(std::ceil(needed), room);
                m_titleShown->setFrame(QRectF(std::round(leftEdge + 6 + (room - tw) / 2), 0, tw, h));
            }
        }
    }
}

void NavigationBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRectF r(QPointF(0, 0), QSizeF(size()));
    bool dark = m_barStyle == BarStyle::Black;
    if (sys::Device::flatLook()) {
        // Flat bars are a solid fill with a half-point line along the bottom; translucency only
        // lowers the alpha to 0.96.
        QColor fill = dark ? QColor(24, 24, 26) : QColor(248, 248, 248);
        if (m_translucent)
            fill.setAlphaF(0.96);
        p.fillRect(r, fill);
        p.fillRect(QRectF(0, r.height() - 0.5, r.width(), 0.5), dark ? QColor(0, 0, 0) : QColor(178, 178, 178));
        return;
    }
    if (m_background) {
        // A one-point-wide bar image is stretched across the bar.
        QImage bitmap = m_background->bitmap();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The background image is stretched to fill the whole bar.
        p.drawImage(r, bitmap);
        return;
    }
    // An explicit tint overrides the style's tint.
    paintGlossyFace(p, r, m_tint.value_or(glossyTint(m_barStyle)));
}

Color NavigationBar::glossyTint(BarStyle style)
{
    return style == BarStyle::Black ? BlackGlossyTint : DefaultGlossyTint;
}

void NavigationBar::paintGlossyFace(QPainter& p, const QRectF& r, const Color& base)
{
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, shade(base, 0.35));
    fill.setColorAt(0.5, shade(base, 0.05));
    // Stops at 0.5 and 0.5001 make a hard step halfway down the face.
    fill.setColorAt(0.5001, shade(base, -0.04));
    fill.setColorAt(1, shade(base, -0.2));
    p.fillRect(r, fill);
    // A 1-point light line along the top and a dark one along the bottom.
    p.fillRect(QRectF(r.left(), r.top(), r.width(), 1), shade(base, 0.55));
    p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), shade(base, -0.6));
}

}
