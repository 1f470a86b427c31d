/*
 * Keeps an owned stack of child screens and shows only the top one inside a content view that sits
 * under a NavigationBar. Push and pop change the child list first. If the view is loaded, they
 * then hand the bar its new items and call transition, which places the incoming view, slides both
 * views when animated and runs the appearance callbacks. Before the view loads only the stack
 * changes, and loadView later builds the bar and the content view and shows whatever is then on
 * top. Popped screens are moved into a vector that the transition's finish callback holds, so they
 * are destroyed only after the slide ends.
 */
#include "ui/NavigationController.h"

#include "ui/Application.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationItem.h"
#include "ui/Screen.h"

namespace ui {

// With a null root the stack starts empty, and topViewController returns null until a push.
NavigationController::NavigationController(std::unique_ptr<ViewController> root)
{
    if (root)
        addChildViewController(std::move(root));
}

NavigationController::~NavigationController()
{
    // The stacked screens' views live inside this one's view; the screens go first, then the view.
    if (m_bar)
        m_bar->setItems({});
    m_children.clear();
}

void NavigationController::loadView()
{
    // The layout is a full-screen root, a content area below the bar and the bar across the top;
    // on a 320 by 480 screen the content frame is (0, 44, 320, 436).
    auto root = std::make_unique<View>(Screen::bounds());
    root->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    root->setBackgroundColor(Color::white());
    double w = root->bounds().width();
    m_content = root->addSubview(std::make_unique<View>(QRectF(0, BarHeight, w, root->bounds().height() - BarHeight)));
    m_content->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    m_bar = root->addSubview(std::make_unique<NavigationBar>(QRectF(0, 0, w, BarHeight)));
    m_bar->setAutoresizingMask(FlexibleWidth);
    // The bar keeps the back action, so it captures a guarded pointer and does nothing once this
    // controller is gone.
    QPointer<NavigationController> self(this);
    m_bar->setBackAction([self] {
        if (self)
            self->popViewController(true);
    });
    setView(std::move(root));

    // Pushes made before loading only added children, so here the bar gets an item for every
    // screen on the stack at once.
    QList<NavigationItem*> items;
    for (ViewController* controller : viewControllers())
        items.append(controller->navigationItem());
    m_bar->setItems(items);
    // Only the top screen's view is placed now; a lower screen's view goes into the content view
    // when a transition reaches it.
    if (ViewController* top = topViewController()) {
        View* shown = top->view();
        shown->setFrame(m_content->bounds());
        shown->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        m_content->addSubview(std::unique_ptr<View>(shown));
    }
}

NavigationBar* NavigationController::navigationBar()
{
    // Called for its side effect of loading the view, so that m_bar exists before it is returned.
    view();
    return m_bar;
}

ViewController* NavigationController::topViewController() const
{
    return m_children.empty() ? nullptr : m_children.back().get();
}

ViewController* NavigationController::visibleViewController() const
{
    ViewController* top = topViewController();
    // A screen this controller presents comes first; otherwise the chain of presentations is
    // followed up from the top screen to its last link.
    if (presentedViewController())
        return presentedViewController();
    while (top && top->presentedViewController())
        top = top->presentedViewController();
    return top;
}

std::vector<ViewController*> NavigationController::appearanceChildren() const
{
    // Only the top screen is reported for appearance forwarding, because the screens below it stay
    // in the stack off screen.
    if (ViewController* top = topViewController())
        return { top };
    return {};
}

bool NavigationController::onScreen() const
{
    return isViewVisible();
}

void NavigationController::pushViewController(std::unique_ptr<ViewController> controller, bool animated)
{
    if (!controller)
        return;
    ViewController* from = topViewController();
    ViewController* to = addChildViewController(std::move(controller));
    // Without a view the screen is only added; loadView later shows it and builds the bar's items.
    if (!isViewLoaded())
        return; // placed when the view loads
    m_bar->pushNavigationItem(to->navigationItem(), animated);
    transition(from, to, true, animated, {});
}

void NavigationController::popViewController(bool animated)
{
    if (m_children.size() < 2)
        return;
    // This targets the screen just below the top: with [A, B, C] it pops to B.
    popToViewController(m_children[m_children.size() - 2].get(), animated);
}

void NavigationController::popToRootViewController(bool animated)
{
    if (!m_children.empty())
        popToViewController(m_children.front().get(), animated);
}

void NavigationController::popToViewController(ViewController* controller, bool animated)
{
    auto it = std::find_if(m_children.begin(), m_children.end(), [controller](const auto& c) { return c.get() == controller; });
    // Nothing happens when the target is not on the stack or is already on top.
    if (it == m_children.end() || it + 1 == m_children.end())
        return;
    ViewController* from = topViewController();
    std::vector<std::unique_ptr<ViewController>> leaving;
    // Every screen above the target is detached and moved out; with [A, B, C, D] and target B, C
    // and D leave, and D is the `from` screen.
    for (auto rest = it + 1; rest != m_children.end(); ++rest) {
        (*rest)->m_parent = nullptr;
        leaving.push_back(std::move(*rest));
    }
    m_children.erase(it + 1, m_children.end());
    // With no view loaded there is no transition, so the leaving screens are destroyed when this
    // function returns.
    if (!isViewLoaded())
        return;
    // The bar's items are rebuilt from what remains instead of being popped one at a time, so a
    // pop of several levels updates the bar in one step.
    QList<NavigationItem*> items;
    for (ViewController* c : viewControllers())
        items.append(c->navigationItem());
    m_bar->setItems(items, animated);
    transition(from, controller, false, animated, std::move(leaving));
}

void NavigationController::transition(ViewController* from, ViewController* to, bool forward, bool animated,
    std::vector<std::unique_ptr<ViewController>> leaving)
{
    // Visibility is read once and captured, so that each begin call gets its matching end call
    // even if visibility changes during the slide.
    bool visible = onScreen();
    QRectF bounds = m_content->bounds();
    double w = bounds.width();
    View* toView = to->view();
    toView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    if (toView->parentWidget() != m_content)
        m_content->addSubview(std::unique_ptr<View>(toView));
    toView->setHidden(false);
    // When animated, a push starts the new view one width to the right and a pop starts it one
    // width to the left; with a width of 320 that is x = 320 or x = -320.
    toView->setFrame(bounds.translated(animated ? (forward ? w : -w) : 0, 0));
    // On a pop the revealed view is not raised, so the leaving view stays above it while it slides
    // out.
    if (forward)
        toView->raise();
    // An outgoing screen whose view never loaded is not made to load one here.
    View* fromView = from && from->isViewLoaded() ? from->view() : nullptr;
    if (visible) {
        if (from)
            from->beginAppearanceTransition(false, animated);
        to->beginAppearanceTransition(true, animated);
    }
    // An animated finish runs later, so the guards let it skip any screen or view destroyed in the
    // meantime.
    QPointer<ViewController> fromGuard(from);
    QPointer<ViewController> toGuard(to);
    QPointer<View> fromViewGuard(fromView);
    auto leavingShared = std::make_shared<std::vector<std::unique_ptr<ViewController>>>(std::move(leaving));
    // Neither screen takes a touch while they slide.
    auto hold = animated ? std::make_shared<InteractionHold>() : nullptr;
    auto finish = [fromGuard, toGuard, fromViewGuard, visible, forward, leavingShared, hold](bool) {
        if (hold)
            hold->end();
        // Only a push hides the old view, because on a pop the old screen is among those destroyed
        // below.
        if (fromViewGuard && forward)
            fromViewGuard->setHidden(true); // stays in the stack, off screen
        if (visible) {
            if (fromGuard)
                fromGuard->endAppearanceTransition();
            if (toGuard)
                toGuard->endAppearanceTransition();
        }
        // The popped screens are destroyed here, after the outgoing screen has had its
        // end-of-appearance call.
        leavingShared->clear();
    };
    if (!animated) {
        toView->setFrame(bounds);
        finish(true);
        return;
    }
    // The incoming view slides to the content bounds while the outgoing one slides one width the
    // other way, and finish runs on completion.
    View::animate(TransitionDuration, 0, AnimationOptionCurveEaseInOut, [&] {
        toView->setFrame(bounds);
        if (fromView)
            fromView->setFrame(bounds.translated(forward ? -w : w, 0));
    }, finish);
}

// The animated flag is ignored: the bar shows or hides at once and the content view is laid out
// again.
void NavigationController::setNavigationBarHidden(bool hidden, bool)
{
    view();
    m_barHidden = hidden;
    m_bar->setHidden(hidden);
    layoutContent();
}

void NavigationController::layoutContent()
{
    QRectF b = view()->bounds();
    // The content starts at the top of the view when the bar is hidden, and otherwise 44 points
    // down.
    double top = m_barHidden ? 0 : BarHeight;
    m_content->setFrame(QRectF(0, top, b.width(), b.height() - top));
}

}
