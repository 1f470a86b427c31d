#pragma once

#include "ui/ViewController.h"

#include <memory>
#include <vector>

namespace ui {

class NavigationBar;

// A stack of screens under a navigation bar: pushing slides the new screen in from the right, popping
// slides the top one out to the right (0.35 s each when animated); the bar shows the top screen's
// navigation item, with a back button to the one below. The stacked screens are owned, as children;
// a popped screen lives until its slide has ended.
class NavigationController : public ViewController {
    Q_OBJECT
public:
    static constexpr double BarHeight = 44.0;
    static constexpr double TransitionDuration = 0.35;

    explicit NavigationController(std::unique_ptr<ViewController> root);
    ~NavigationController() override;

    NavigationBar* navigationBar();
    std::vector<ViewController*> viewControllers() const { return childViewControllers(); }
    ViewController* topViewController() const;
    // The top screen, or what it presents modally.
    ViewController* visibleViewController() const;

    void pushViewController(std::unique_ptr<ViewController> controller, bool animated);
    // Nothing happens with a single screen on the stack.
    void popViewController(bool animated);
    void popToRootViewController(bool animated);
    void popToViewController(ViewController* controller, bool animated);

    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);

protected:
    void loadView() override;
    std::vector<ViewController*> appearanceChildren() const override;

private:
    void transition(ViewController* from, ViewController* to, bool forward, bool animated,
        std::vector<std::unique_ptr<ViewController>> leaving);
    void layoutContent();
    bool onScreen() const;

    QPointer<NavigationBar> m_bar;
    QPointer<View> m_content;
    bool m_barHidden { false };
};

}
