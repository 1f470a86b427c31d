/*
 * Owns a list of child screens and shows one of them above a tab bar. `loadView` builds a root
 * view holding a content area and the bar, and hooks the bar's taps back to `setSelectedIndex`.
 * `m_selected` is the one piece of selection state. `showSelected` swaps which child view is
 * visible and brackets the swap with appearance calls. Changes made before the view loads only
 * update the index and children; `loadView` picks them up.
 */
#include "ui/TabBarController.h"

#include "ui/Screen.h"
#include "ui/TabBar.h"
#include "ui/TabBarItem.h"

namespace ui {

TabBarController::TabBarController() = default;

TabBarController::~TabBarController()
{
    // The children are destroyed here, before the base class destructor runs.
    m_children.clear();
}

void TabBarController::loadView()
{
    // The content area fills the root except the bottom 49 points, where the bar is pinned by a
    // flexible top margin.
    auto root = std::make_unique<View>(Screen::bounds());
    root->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    double w = root->bounds().width(), h = root->bounds().height();
    m_content = root->addSubview(std::make_unique<View>(QRectF(0, 0, w, h - TabBar::Height)));
    m_content->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    m_tabBar = root->addSubview(std::make_unique<TabBar>(QRectF(0, h - TabBar::Height, w, TabBar::Height)));
    m_tabBar->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    // The guarded `self` makes the bar's action do nothing once the controller is gone.
    QPointer<TabBarController> self(this);
    m_tabBar->setSelectionAction([self](TabBarItem* item) {
        if (!self)
            return;
        auto controllers = self->viewControllers();
        // Every child is compared. If two share an item, the later index is selected last.
        for (size_t i = 0; i < controllers.size(); ++i) {
            if (controllers[i]->tabBarItem() == item)
                self->setSelectedIndex(int(i));
        }
    });
    setView(std::move(root));
    QList<TabBarItem*> items;
    for (ViewController* c : viewControllers())
        items.append(c->tabBarItem());
    m_tabBar->setItems(items);
    // Passing −1 means there is no previous child to hide.
    showSelected(-1);
}

TabBar* TabBarController::tabBar()
{
    // `m_tabBar` is set only in `loadView`, so the view is asked for first.
    view();
    return m_tabBar;
}

void TabBarController::setViewControllers(std::vector<std::unique_ptr<ViewController>> controllers)
{
    bool visible = isViewVisible();
    // The outgoing child is told it disappears before it is destroyed, and only while this
    // controller is on screen.
    if (ViewController* old = selectedViewController(); old && visible) {
        old->beginAppearanceTransition(false, false);
        old->endAppearanceTransition();
    }
    m_children.clear();
    for (auto& c : controllers)
        addChildViewController(std::move(c));
    // The first child is selected, or −1 when there are none.
    m_selected = m_children.empty() ? -1 : 0;
    // Without a view, the bar and content are built later by `loadView` from these children.
    if (!isViewLoaded())
        return;
    QList<TabBarItem*> items;
    for (ViewController* c : viewControllers())
        items.append(c->tabBarItem());
    m_tabBar->setItems(items);
    showSelected(-1);
}

ViewController* TabBarController::selectedViewController() const
{
    return m_selected >= 0 && m_selected < int(m_children.size()) ? m_children[size_t(m_selected)].get() : nullptr;
}

void TabBarController::setSelectedIndex(int index)
{
    // An out-of-range index or the current index is ignored, with no appearance calls.
    if (index < 0 || index >= int(m_children.size()) || index == m_selected)
        return;
    int previous = m_selected;
    m_selected = index;
    if (isViewLoaded())
        showSelected(previous);
}

std::vector<ViewController*> TabBarController::appearanceChildren() const
{
    if (ViewController* selected = selectedViewController())
        return { selected };
    return {};
}

void TabBarController::showSelected(int previous)
{
    bool visible = isViewVisible();
    // A previous index left stale by a new child list resolves to null.
    ViewController* old = previous >= 0 && previous < int(m_children.size()) ? m_children[size_t(previous)].get() : nullptr;
    ViewController* now = selectedViewController();
    // Order: the old child begins disappearing, is hidden, the new one is shown and begins
    // appearing, then both transitions end.
    if (old && visible)
        old->beginAppearanceTransition(false, false);
    if (old && old->isViewLoaded())
        old->view()->setHidden(true);
    if (now) {
        View* shown = now->view();
        shown->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        // On first show, the child's view is moved into the content area as an owned subview.
        // After that it stays there and is only hidden or shown.
        if (shown->parentWidget() != m_content)
            m_content->addSubview(std::unique_ptr<View>(shown));
        // The frame is refitted on every show, in case the content area changed size while this
        // view was hidden.
        shown->setFrame(m_content->bounds());
        shown->setHidden(false);
        if (visible)
            now->beginAppearanceTransition(true, false);
        m_tabBar->setSelectedItem(now->tabBarItem());
    }
    if (old && visible)
        old->endAppearanceTransition();
    if (now && visible)
        now->endAppearanceTransition();
}

}
