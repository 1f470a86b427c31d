/*
 * Gives a screen controller its lazily loaded view, its owned children and its single presented
 * controller, plus the appearance state that moves through Disappeared, Appearing, Appeared and
 * Disappearing and is forwarded to children. Presenting and dismissing call the begin transitions
 * on both controllers, then slide the view and run the end transitions in the animation's
 * completion. Every hook call is wrapped in a QPointer guard, because an overridden hook may
 * destroy the controller or its children while it runs.
 */
#include "ui/ViewController.h"

#include "ui/Application.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/Screen.h"
#include "ui/TabBarItem.h"

#include <algorithm>

namespace ui {

namespace {

constexpr double PresentationDuration = 0.35;

// The snapshot is guarded, so a loop over it skips children that a callback destroyed meanwhile.
std::vector<QPointer<ViewController>> guarded(const std::vector<ViewController*>& controllers)
{
    return { controllers.begin(), controllers.end() };
}

}

ViewController::ViewController() = default;

// Presented and child controllers go first. If the view was already deleted elsewhere, the
// QPointer is null and the delete does nothing.
ViewController::~ViewController()
{
    m_presented.reset();
    m_children.clear();
    delete m_view.data();
}

View* ViewController::view()
{
    // While the view is loading, a re-entrant view() call returns null instead of recursing. If
    // loadView() sets no view, a plain screen-sized one is made. viewDidLoad() runs after the flag
    // is cleared, once for each load.
    if (!m_view && !m_loading) {
        m_loading = true;
        loadView();
        if (!m_view)
            setView(std::make_unique<View>(Screen::bounds()));
        m_loading = false;
        viewDidLoad();
    }
    return m_view;
}

void ViewController::loadView()
{
    auto view = std::make_unique<View>(Screen::bounds());
    view->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    setView(std::move(view));
}

void ViewController::setView(std::unique_ptr<View> view)
{
    // Setting a new view deletes the old one. The QPointer also becomes null if the view is
    // deleted elsewhere, and the next view() then loads again.
    delete m_view.data();
    m_view = view.release();
}

void ViewController::setTitle(const QString& title)
{
    m_title = title;
    navigationItem()->setTitle(title);
}

NavigationItem* ViewController::navigationItem()
{
    // Made with the title current at first use; setTitle() keeps it in step after that.
    if (!m_navigationItem)
        m_navigationItem = std::make_unique<NavigationItem>(m_title);
    return m_navigationItem.get();
}

void ViewController::setEditing(bool editing, bool)
{
    m_editing = editing;
    refreshEditButton();
}

void ViewController::refreshEditButton()
{
    if (!m_editButtonItem)
        return;
    m_editButtonItem->setTitle(m_editing ? QStringLiteral("完成") : QStringLiteral("编辑"));
    m_editButtonItem->setStyle(m_editing ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered);
}

std::shared_ptr<BarButtonItem> ViewController::editButtonItem()
{
    if (m_editButtonItem)
        return m_editButtonItem;
    // The button is shared and may outlive the controller, so its action holds a guard and does
    // nothing once the controller is gone.
    QPointer<ViewController> self(this);
    m_editButtonItem = BarButtonItem::systemItem(BarButtonSystemItem::Edit, [self] {
        if (self)
            self->setEditing(!self->isEditing(), true);
    });
    refreshEditButton();
    return m_editButtonItem;
}

TabBarItem* ViewController::tabBarItem()
{
    if (!m_tabBarItem)
        m_tabBarItem = std::make_unique<TabBarItem>(m_title, nullptr, 0);
    return m_tabBarItem.get();
}

void ViewController::setTabBarItem(std::unique_ptr<TabBarItem> item)
{
    m_tabBarItem = std::move(item);
}

NavigationController* ViewController::navigationController() const
{
    // The walk starts at the parent and returns the first NavigationController above this
    // controller, or null at the root.
    for (ViewController* c = m_parent; c; c = c->m_parent) {
        if (auto* nav = qobject_cast<NavigationController*>(c))
            return nav;
    }
    return nullptr;
}

ViewController* ViewController::addChildViewController(std::unique_ptr<ViewController> child)
{
    if (!child)
        return nullptr;
    // The old parent also holds this child. Releasing what it hands back drops that second owner
    // without deleting, so only the caller's pointer owns the child.
    if (child->m_parent)
        child->removeFromParentViewController().release();
    child->m_parent = this;
    m_children.push_back(std::move(child));
    return m_children.back().get();
}

std::unique_ptr<ViewController> ViewController::removeFromParentViewController()
{
    // Returns null when there is no parent or the parent does not list this controller. In either
    // case the parent link is cleared.
    if (!m_parent)
        return nullptr;
    auto& siblings = m_parent->m_children;
    auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& c) { return c.get() == this; });
    std::unique_ptr<ViewController> self;
    if (it != siblings.end()) {
        self = std::move(*it);
        siblings.erase(it);
    }
    m_parent = nullptr;
    return self;
}

std::vector<ViewController*> ViewController::childViewControllers() const
{
    std::vector<ViewController*> result;
    for (const auto& child : m_children)
        result.push_back(child.get());
    return result;
}

std::vector<ViewController*> ViewController::appearanceChildren() const
{
    return childViewControllers();
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    Appearance target = appearing ? Appearance::Appearing : Appearance::Disappearing;
    // A repeated call is ignored: appearing while Appearing or Appeared, or disappearing while
    // Disappearing or Disappeared. The view is loaded first so the will hooks can use it.
    if (m_appearance == target || (appearing && m_appearance == Appearance::Appeared)
        || (!appearing && m_appearance == Appearance::Disappeared))
        return;
    view();
    m_appearance = target;
    m_appearanceAnimated = animated;
    // A screen may go away from inside its own appearance calls.
    QPointer<ViewController> self(this);
    if (appearing)
        viewWillAppear(animated);
    else
        viewWillDisappear(animated);
    if (!self)
        return;
    for (const QPointer<ViewController>& child : guarded(appearanceChildren())) {
        if (child)
            child->beginAppearanceTransition(appearing, animated);
    }
}

void ViewController::endAppearanceTransition()
{
    // Only a transition in progress is completed, and it uses the animated flag stored when it
    // began.
    if (m_appearance != Appearance::Appearing && m_appearance != Appearance::Disappearing)
        return;
    bool appearing = m_appearance == Appearance::Appearing;
    m_appearance = appearing ? Appearance::Appeared : Appearance::Disappeared;
    QPointer<ViewController> self(this);
    if (appearing)
        viewDidAppear(m_appearanceAnimated);
    else
        viewDidDisappear(m_appearanceAnimated);
    if (!self)
        return;
    for (const QPointer<ViewController>& child : guarded(appearanceChildren())) {
        if (child)
            child->endAppearanceTransition();
    }
}

void ViewController::deliverMemoryWarning()
{
    QPointer<ViewController> self(this);
    didReceiveMemoryWarning();
    if (!self)
        return;
    for (const QPointer<ViewController>& child : guarded(childViewControllers())) {
        if (child)
            child->deliverMemoryWarning();
    }
    // After the children, the presented controller gets the warning and passes it on in turn; the
    // guard is checked again because the children's handlers may destroy this controller.
    if (self && m_presented)
        m_presented->deliverMemoryWarning();
}

void ViewController::presentViewController(std::unique_ptr<ViewController> controller, bool animated,
    std::function<void()> completion)
{
    if (!controller)
        return;
    // The completion goes along with the forwarded presentation.
    if (m_presented) {
        // One presentation at a time per controller: the new one goes over the one shown.
        m_presented->presentViewController(std::move(controller), animated, std::move(completion));
        return;
    }
    QWidget* host = view()->window();
    ViewController* presented = controller.get();
    m_presented = std::move(controller);
    presented->m_presenting = this;
    View* shown = presented->view();
    QRectF bounds(QPointF(0, 0), QSizeF(host->size()));
    shown->setParent(host);
    shown->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // An animated presentation starts one window height below and slides up to fill the window.
    shown->setFrame(bounds.translated(0, animated ? bounds.height() : 0));
    shown->show();
    shown->raise();
    // The host is null when the window is not a View.
    presented->m_presentationHost = qobject_cast<View*>(host);

    bool onScreen = isViewVisible();
    // The presenter gets disappear calls only when it is visible; the flag tells dismissal to send
    // appear calls back.
    m_coveredByPresentation = onScreen;
    if (onScreen)
        beginAppearanceTransition(false, animated);
    presented->beginAppearanceTransition(true, animated);
    QPointer<ViewController> self(this);
    QPointer<ViewController> guard(presented);
    auto hold = animated ? std::make_shared<InteractionHold>() : nullptr;
    // The presented controller's did-appear runs first, then the presenter's did-disappear, then
    // the completion. Either controller may be gone by then.
    auto finish = [self, guard, onScreen, hold, completion = std::move(completion)](bool) {
        if (hold)
            hold->end();
        if (guard)
            guard->endAppearanceTransition();
        if (self && onScreen)
            self->endAppearanceTransition();
        if (completion)
            completion();
    };
    if (animated)
        View::animate(PresentationDuration, 0, AnimationOptionCurveEaseInOut, [&] { shown->setFrame(bounds); }, finish);
    else
        finish(true);
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion)
{
    if (!m_presented) {
        // From the presented side, the request goes to the presenter, which does the dismissing.
        if (m_presenting)
            m_presenting->dismissViewController(animated, std::move(completion));
        return;
    }
    // What the presented one presents goes with it.
    std::unique_ptr<ViewController> leaving = std::move(m_presented);
    leaving->m_presenting = nullptr;
    leaving->beginAppearanceTransition(false, animated);
    bool uncovered = m_coveredByPresentation;
    m_coveredByPresentation = false;
    if (uncovered)
        beginAppearanceTransition(true, animated);
    View* shown = leaving->view();
    // The view slides down by its own height.
    QRectF target = shown->frame().translated(0, shown->frame().height());
    QPointer<ViewController> self(this);
    auto hold = animated ? std::make_shared<InteractionHold>() : nullptr;
    // The controller is moved into a shared_ptr so the lambda can be copied. This keeps it alive
    // until the slide ends; it is destroyed after its did-disappear and before the presenter's
    // did-appear.
    auto finish = [self, uncovered, hold, leaving = std::shared_ptr<ViewController>(std::move(leaving)),
                      completion = std::move(completion)](bool) mutable {
        if (hold)
            hold->end();
        leaving->endAppearanceTransition();
        leaving.reset();
        if (self && uncovered)
            self->endAppearanceTransition();
        if (completion)
            completion();
    };
    // Without animation, finish runs at once, before this call returns.
    if (animated)
        View::animate(PresentationDuration, 0, AnimationOptionCurveEaseInOut, [&] { shown->setFrame(target); }, std::move(finish));
    else
        finish(true);
}

}
