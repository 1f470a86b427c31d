/*
 * Holds what a bar shows for one screen and emits changed from every setter, and also whenever a
 * watched bar button item changes, so that a bar can refresh from one signal. The item deletes its
 * title view only while that view has no parent widget.
 */
#include "ui/NavigationItem.h"

#include "ui/View.h"

namespace ui {

NavigationItem::NavigationItem(const QString& title)
    : m_title(title)
{
}

NavigationItem::~NavigationItem()
{
    // A title view that no bar took is still the item's.
    if (m_titleView && !m_titleView->parentWidget())
        delete m_titleView.data();
}

void NavigationItem::setTitle(const QString& title)
{
    m_title = title;
    Q_EMIT changed();
}

void NavigationItem::setTitleView(std::unique_ptr<View> view)
{
    // A replaced title view is deleted only if it has no parent; one already placed in a bar is
    // left to that bar.
    if (m_titleView && !m_titleView->parentWidget())
        delete m_titleView.data();
    m_titleView = view.release();
    Q_EMIT changed();
}

void NavigationItem::watch(const std::shared_ptr<BarButtonItem>& item)
{
    // The unique connection keeps a button set as both the left and the right item from being
    // forwarded twice.
    if (item)
        connect(item.get(), &BarButtonItem::changed, this, &NavigationItem::changed, Qt::UniqueConnection);
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool)
{
    if (m_left)
        disconnect(m_left.get(), nullptr, this, nullptr);
    m_left = std::move(item);
    watch(m_left);
    Q_EMIT changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool)
{
    // An old right item that is also the left item is left connected, so changes to the left item
    // still reach this item.
    if (m_right && m_right != m_left)
        disconnect(m_right.get(), nullptr, this, nullptr);
    m_right = std::move(item);
    watch(m_right);
    Q_EMIT changed();
}

void NavigationItem::setBackButtonTitle(const QString& title)
{
    m_backTitle = title;
    Q_EMIT changed();
}

void NavigationItem::setHidesBackButton(bool hides)
{
    m_hidesBackButton = hides;
    Q_EMIT changed();
}

}
