#pragma once

#include "ui/View.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace ui {

class BarButtonItem;
class NavigationController;
class NavigationItem;
class TabBarItem;

// A screen: owns its view, made on first use by loadView() and followed by viewDidLoad() (once), and
// told when the view will and did appear or disappear. It has a title and a navigation item for the bar
// of the navigation controller it is pushed on, may present another controller modally over the window,
// and may hold child controllers whose views it places in its own. Main thread only.
class ViewController : public QObject {
    Q_OBJECT
public:
    ViewController();
    ~ViewController() override;

    View* view();
    bool isViewLoaded() const { return m_view != nullptr; }

    QString title() const { return m_title; }
    // Also the navigation item's title.
    void setTitle(const QString& title);
    NavigationItem* navigationItem();
    // The screen's tab in a tab bar controller: made on first use with the screen's title.
    TabBarItem* tabBarItem();
    void setTabBarItem(std::unique_ptr<TabBarItem> item);

    // The screen's editing state. The standard edit button (made on first use, for a bar of the screen's
    // choosing) toggles it and reads "编辑" while not editing, "完成" in the done style while editing.
    // Screens override setEditing to carry the state into their views and call this one.
    bool isEditing() const { return m_editing; }
    virtual void setEditing(bool editing, bool animated);
    std::shared_ptr<BarButtonItem> editButtonItem();

    // The navigation controller of this controller or of its nearest parent that has one.
    NavigationController* navigationController() const;
    ViewController* parentViewController() const { return m_parent; }

    // Children: owned; the parent forwards appearance and memory warnings to them. Placing a child's view
    // is the parent's business.
    ViewController* addChildViewController(std::unique_ptr<ViewController> child);
    // Hands the controller back to the caller, who may drop it.
    std::unique_ptr<ViewController> removeFromParentViewController();
    std::vector<ViewController*> childViewControllers() const;

    // Modal presentation over the whole window: the presented controller's view covers this one's window
    // (sliding up when animated); this one's view disappears beneath it. Dismissing (from either side)
    // slides it away, destroys it and calls the completion.
    void presentViewController(std::unique_ptr<ViewController> controller, bool animated,
        std::function<void()> completion = {});
    void dismissViewController(bool animated, std::function<void()> completion = {});
    ViewController* presentedViewController() const { return m_presented.get(); }
    ViewController* presentingViewController() const { return m_presenting; }

    // Appearance as the containers drive it; forwarded to the children that are on screen.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    bool isViewVisible() const { return m_appearance == Appearance::Appeared; }

    // The screen's answer to a low-memory warning; the default does nothing. Delivered to every controller
    // on screen and to their children, presented and stacked controllers.
    virtual void didReceiveMemoryWarning() { }
    void deliverMemoryWarning();

    // Full-screen layout (under the status bar); no effect on the desktop, kept for callers.
    virtual bool wantsFullScreenLayout() const { return false; }

protected:
    // Makes the view; the default is a plain view of the main screen's size that follows its superview.
    virtual void loadView();
    void setView(std::unique_ptr<View> view);
    virtual void viewDidLoad() { }
    virtual void viewWillAppear(bool /*animated*/) { }
    virtual void viewDidAppear(bool /*animated*/) { }
    virtual void viewWillDisappear(bool /*animated*/) { }
    virtual void viewDidDisappear(bool /*animated*/) { }

    // The controllers on screen inside this one, to which appearance is forwarded: by default every child.
    virtual std::vector<ViewController*> appearanceChildren() const;

private:
    friend class NavigationController;
    friend class TabBarController;
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

    void refreshEditButton();

    QPointer<View> m_view;
    bool m_loading { false };
    QString m_title;
    std::unique_ptr<NavigationItem> m_navigationItem;
    std::unique_ptr<TabBarItem> m_tabBarItem;
    ViewController* m_parent { nullptr };
    std::vector<std::unique_ptr<ViewController>> m_children;
    std::unique_ptr<ViewController> m_presented;
    ViewController* m_presenting { nullptr };
    QPointer<View> m_presentationHost;
    Appearance m_appearance { Appearance::Disappeared };
    bool m_editing { false };
    std::shared_ptr<BarButtonItem> m_editButtonItem;
    bool m_appearanceAnimated { false };
    bool m_coveredByPresentation { false };
};

}
