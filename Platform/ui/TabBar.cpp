/*
 * Defines a tab bar's items and the bar that shows them. A `TabBarItem` holds a title, an image or
 * system item, a tag and per-state title colours, and emits `changed` from its setters. The bar
 * holds its items through guarded pointers and repaints on that signal. `itemRect` lays out the
 * slots from the live items, and both painting and hit-testing use it. A release over a slot
 * selects that item and then calls the selection action with it.
 */
#include "ui/TabBar.h"

#include "sys/Device.h"
#include "ui/Font.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace ui {

namespace {

}

TabBarItem::TabBarItem(const QString& title, ImagePtr image, int tag)
    : m_title(title)
    , m_image(std::move(image))
    , m_tag(tag)
{
}

TabBarItem::TabBarItem(TabBarSystemItem systemItem, int tag)
    : m_system(systemItem)
    , m_tag(tag)
{
}

void TabBarItem::setTitle(const QString& title)
{
    m_title = title;
    // The bar that lists this item is connected to this signal and repaints when it fires.
    Q_EMIT changed();
}

std::optional<Color> TabBarItem::titleTextColor(ControlStates state) const
{
    // The lookup needs an exact key, so a colour stored for a combined state is not found when
    // only Selected is asked for.
    auto it = m_titleColors.find(state);
    if (it == m_titleColors.end())
        return std::nullopt;
    return *it;
}

void TabBarItem::setTitleTextColor(const std::optional<Color>& color, ControlStates state)
{
    // Passing none removes the entry, so the bar's default colour applies again.
    if (color)
        m_titleColors.insert(state, *color);
    else
        m_titleColors.remove(state);
    Q_EMIT changed();
}

TabBar::TabBar(const QRectF& frame, QWidget* parent)
    : View(frame, parent)
{
}

QList<TabBarItem*> TabBar::items() const
{
    // Items destroyed elsewhere turn into null guarded pointers and are left out, so the indices
    // here (used by `itemRect` and painting) count live items only.
    QList<TabBarItem*> result;
    for (const auto& item : m_items) {
        if (item)
            result.append(item);
    }
    return result;
}

void TabBar::setItems(const QList<TabBarItem*>& items)
{
    // Only this bar's connections to the old items are removed; other receivers keep theirs.
    for (const auto& item : m_items) {
        if (item)
            disconnect(item, nullptr, this, nullptr);
    }
    m_items.clear();
    for (TabBarItem* item : items) {
        m_items.append(item);
        // `qOverload<>` selects the no-argument `update()` overload as the slot.
        connect(item, &TabBarItem::changed, this, qOverload<>(&QWidget::update));
    }
    // A selection not in the new list is cleared. A selection that is still listed is kept.
    if (m_selected && !items.contains(m_selected))
        m_selected = nullptr;
    update();
}

void TabBar::setSelectedItem(TabBarItem* item)
{
    m_selected = item;
    update();
}

void TabBar::setBackgroundImage(ImagePtr image)
{
    m_background = std::move(image);
    update();
}

void TabBar::setSelectionIndicatorImage(ImagePtr image)
{
    m_selectionIndicator = std::move(image);
    update();
}

void TabBar::setBarStyle(BarStyle style)
{
    m_barStyle = style;
    update();
}

void TabBar::setTintColor(const std::optional<Color>& color)
{
    m_tint = color;
    update();
}

QRectF TabBar::itemRect(int index) const
{
    // At least 1 so that an empty bar does not divide by zero. Slots are at most 76 wide and
    // centred as a group. At width 320, five items give 64 each starting at 0, and two items give
    // 76 each starting at (320 − 152) / 2 = 84.
    int count = std::max<int>(1, int(items().size()));
    double w = bounds().width();
    double slot = std::min(w / count, 76.0);
    double start = (w - slot * count) / 2;
    return QRectF(start + slot * index, 0, slot, bounds().height());
}

void TabBar::mousePressEvent(QMouseEvent* event)
{
    // The press is accepted so that the release is delivered to this bar.
    event->accept();
}

void TabBar::mouseReleaseEvent(QMouseEvent* event)
{
    auto list = items();
    for (int i = 0; i < list.size(); ++i) {
        // The first slot under the release wins, whichever tab the press was on. A release outside
        // every slot does nothing.
        if (itemRect(i).contains(event->position())) {
            // The item is checked again after selection and before it is passed to the action, so
            // an item destroyed in between is not handed on.
            QPointer<TabBarItem> item(list.at(i));
            setSelectedItem(item);
            if (m_selectionAction && item)
                m_selectionAction(item);
            return;
        }
    }
}

void TabBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QRectF r(QPointF(0, 0), QSizeF(size()));
    bool flat = sys::Device::flatLook();
    bool black = m_barStyle == BarStyle::Black;
    // A background image is used only in the glossy look. The flat look always fills with its own
    // colours.
    if (m_background && !flat) {
        p.drawImage(r, m_background->bitmap());
    } else if (flat) {
        p.fillRect(r, black ? QColor(22, 22, 24) : QColor(248, 248, 248));
        p.fillRect(QRectF(0, 0, r.width(), 0.5), black ? QColor(0, 0, 0) : QColor(178, 178, 178));
    } else {
        QLinearGradient fill(0, 0, 0, r.height());
        fill.setColorAt(0, QColor(64, 64, 64));
        fill.setColorAt(0.5, QColor(30, 30, 30));
        // The jump from 0.5 to 0.501 makes a hard edge halfway down: a lighter upper half over a
        // darker lower one.
        fill.setColorAt(0.501, QColor(10, 10, 10));
        fill.setColorAt(1, QColor(0, 0, 0));
        p.fillRect(r, fill);
        p.fillRect(QRectF(0, 0, r.width(), 1), QColor(90, 90, 90));
    }
    Color tint = m_tint.value_or(flat ? Color(0, 0.478, 1) : Color(0.2, 0.6, 1));
    auto list = items();
    for (int i = 0; i < list.size(); ++i) {
        TabBarItem* item = list.at(i);
        QRectF slot = itemRect(i);
        bool selected = item == m_selected;
        // The flat look marks the selected item by colour only. The glossy look also draws the
        // indicator image or a faint rounded highlight behind it.
        if (selected && !flat) {
            QRectF mark = slot.adjusted(2, 2, -2, -2);
            if (m_selectionIndicator)
                p.drawImage(mark, m_selectionIndicator->bitmap());
            else {
                QPainterPath path;
                path.addRoundedRect(mark, 4, 4);
                p.fillPath(path, QColor(255, 255, 255, 36));
            }
        }
        std::optional<Color> titleColor = item->titleTextColor(selected ? ControlState::Selected : ControlState::Normal);
        // Title colour: the item's own colour for the state, then for a selected item the tint
        // (flat) or white (glossy), then grey.
        QColor text = titleColor ? titleColor->toQColor()
            : selected           ? (flat ? tint.toQColor() : QColor(Qt::white))
                                 : (flat ? QColor(146, 146, 146) : QColor(150, 150, 150));
        // The icon is a 30 × 30 square centred in its slot, 4 from the top. The title sits in a
        // 14-high band whose top is 16 above the bar's bottom.
        QRectF icon(slot.center().x() - 15, 4, 30, 30);
        if (item->image()) {
            p.drawImage(icon, item->image()->bitmap());
        } else {
            // A plain mark where a system item's picture would be.
            QPainterPath star;
            star.addEllipse(icon.adjusted(7, 5, -7, -5));
            p.fillPath(star, selected ? tint.toQColor() : QColor(120, 120, 124));
        }
        p.setPen(text);
        p.setFont((flat ? Font::systemFont(10) : Font::boldSystemFont(10)).toQFont());
        p.drawText(QRectF(slot.left(), r.height() - 16, slot.width(), 14), Qt::AlignCenter, item->title());
    }
}

}
