/*
 * Builds bar button items, either titled or from a system kind, and holds their look and action.
 * Each setter defined here stores the value and emits changed() so a bar showing the item can
 * redraw. trigger() is the single entry for a tap.
 */
#include "ui/BarButtonItem.h"

namespace ui {

BarButtonItem::BarButtonItem(const QString& title, BarButtonItemStyle style, std::function<void()> action)
    : m_title(title)
    , m_style(style)
    , m_action(std::move(action))
{
}

std::shared_ptr<BarButtonItem> BarButtonItem::titled(const QString& title, BarButtonItemStyle style, std::function<void()> action)
{
    return std::make_shared<BarButtonItem>(title, style, std::move(action));
}

std::shared_ptr<BarButtonItem> BarButtonItem::systemItem(BarButtonSystemItem item, std::function<void()> action)
{
    // System items start out Bordered with an empty title; only Done and Save switch to the Done
    // style, and Add and Refresh keep the empty title.
    QString title;
    BarButtonItemStyle style = BarButtonItemStyle::Bordered;
    switch (item) {
    case BarButtonSystemItem::Done:
        title = QStringLiteral("完成");
        style = BarButtonItemStyle::Done;
        break;
    case BarButtonSystemItem::Cancel:
        title = QStringLiteral("取消");
        break;
    case BarButtonSystemItem::Edit:
        title = QStringLiteral("编辑");
        break;
    case BarButtonSystemItem::Save:
        title = QStringLiteral("存储");
        style = BarButtonItemStyle::Done;
        break;
    case BarButtonSystemItem::Add:
    case BarButtonSystemItem::Refresh:
        break;
    }
    auto result = std::make_shared<BarButtonItem>(title, style, std::move(action));
    // Only items made here record a system kind; items built from a title have none.
    result->m_system = item;
    return result;
}

void BarButtonItem::setTitle(const QString& title)
{
    m_title = title;
    // changed() is emitted even when the new value equals the old one.
    Q_EMIT changed();
}

void BarButtonItem::setStyle(BarButtonItemStyle style)
{
    m_style = style;
    Q_EMIT changed();
}

void BarButtonItem::setEnabled(bool enabled)
{
    m_enabled = enabled;
    Q_EMIT changed();
}

void BarButtonItem::setTintColor(const std::optional<Color>& color)
{
    m_tint = color;
    Q_EMIT changed();
}

void BarButtonItem::trigger()
{
    // A disabled item, or one with no action, ignores the tap.
    if (!m_enabled || !m_action)
        return;
    auto action = m_action; // the action may replace the item's action or drop the item
    action();
}

}
