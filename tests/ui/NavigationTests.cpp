/*
 * Drives the navigation controller, the navigation bar, modal presentation, child view controllers
 * and the application's state and badge through their public calls. Screen writes each lifecycle
 * callback and its own destruction into a QStringList owned by the fixture, so tests can compare
 * the exact order of appearance calls and deallocation. The Navigation fixture's TearDown finishes
 * animations and drains the main queue, so anything the test left pending runs while the log still
 * exists. Animated transitions call will-callbacks at once, and did-callbacks only after
 * finishAnimations.
 */
#include "support/TestUtil.h"
#include "sys/NotificationCenter.h"
#include "ui/Application.h"
#include "ui/Label.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/Testing.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

namespace {

// A screen that writes its lifecycle into a shared log.
class Screen final : public ui::ViewController {
public:
    // The log is not owned. It must outlive the screen, because the destructor writes to it.
    Screen(QString name, QStringList* log)
        : m_name(std::move(name))
        , m_log(log)
    {
        setTitle(m_name);
    }
    // The dealloc entry lets tests see exactly when a popped or dismissed controller is destroyed.
    ~Screen() override { *m_log << m_name + " dealloc"; }

protected:
    void viewDidLoad() override { *m_log << m_name + " load"; }
    void viewWillAppear(bool) override { *m_log << m_name + " willAppear"; }
    void viewDidAppear(bool) override { *m_log << m_name + " didAppear"; }
    void viewWillDisappear(bool) override { *m_log << m_name + " willDisappear"; }
    void viewDidDisappear(bool) override { *m_log << m_name + " didDisappear"; }
    void didReceiveMemoryWarning() override { *m_log << m_name + " memoryWarning"; }

private:
    QString m_name;
    QStringList* m_log;
};

class Navigation : public testing::Test {
protected:
    void TearDown() override
    {
        ui::testing::finishAnimations();
        test::drainMainQueue();
    }
    QStringList log;
};

TEST_F(Navigation, PushPopAndPopToRootWithLifecycleAndBar)
{
    auto window = std::make_unique<ui::Window>();
    auto nav = std::make_unique<ui::NavigationController>(std::make_unique<Screen>("chat", &log));
    ui::NavigationController* navigation = nav.get();
    window->setRootViewController(std::move(nav));
    window->makeKeyAndVisible();
    EXPECT_EQ(log, QStringList({ "chat load", "chat willAppear", "chat didAppear" }));
    EXPECT_EQ(navigation->navigationBar()->topItem()->title(), "chat");
    // The window is 320 by 568, and the bar takes 44 off the top, leaving 524 for the content.
    EXPECT_EQ(navigation->topViewController()->view()->frame(), QRectF(0, 0, 320, 568 - 44));

    log.clear();
    auto settings = std::make_unique<Screen>("settings", &log);
    ui::ViewController* settingsScreen = settings.get();
    navigation->pushViewController(std::move(settings), true);
    EXPECT_EQ(settingsScreen->navigationController(), navigation);
    // An animated push loads the new screen first and then calls both will-callbacks
    // synchronously. The did-callbacks wait for the animation.
    EXPECT_EQ(log, QStringList({ "settings load", "chat willDisappear", "settings willAppear" }));
    ui::testing::finishAnimations();
    EXPECT_EQ(log.mid(3), QStringList({ "chat didDisappear", "settings didAppear" }));
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    ui::NavigationBar* bar = navigation->navigationBar();
    EXPECT_EQ(bar->topItem()->title(), "settings");
    ASSERT_NE(bar->backButtonView(), nullptr);

    // This push is not animated. The log is cleared afterwards, so only the back tap's entries
    // remain.
    navigation->pushViewController(std::make_unique<Screen>("log", &log), false);
    log.clear();
    // The back button pops one screen, animated; the popped screen goes once its slide ends.
    ui::testing::tap(bar->backButtonView());
    EXPECT_EQ(log, QStringList({ "log willDisappear", "settings willAppear" }));
    ui::testing::finishAnimations();
    // The popped screen is kept alive until its slide finishes, so its dealloc comes after
    // settings didAppear.
    EXPECT_EQ(log.mid(2), QStringList({ "log didDisappear", "settings didAppear", "log dealloc" }));
    EXPECT_EQ(navigation->topViewController(), settingsScreen);

    log.clear();
    navigation->pushViewController(std::make_unique<Screen>("models", &log), false);
    log.clear();
    // A non-animated pop to root calls all four appearance callbacks at once. It then destroys the
    // removed screens in stack order, settings before models.
    navigation->popToRootViewController(false);
    EXPECT_EQ(log, QStringList({ "models willDisappear", "chat willAppear", "models didDisappear", "chat didAppear",
                       "settings dealloc", "models dealloc" }));
    EXPECT_EQ(bar->topItem()->title(), "chat");
    EXPECT_EQ(bar->backButtonView(), nullptr);
    // Popping a stack of one leaves the root in place.
    navigation->popViewController(true); // the root stays
    EXPECT_EQ(navigation->viewControllers().size(), 1u);

    log.clear();
    // Only chat is still alive, so it is the only screen to get the warning.
    ui::Application::shared().simulateMemoryWarning();
    EXPECT_EQ(log, QStringList({ "chat memoryWarning" }));
}

TEST_F(Navigation, BarButtonItemsAndTheirTaps)
{
    ui::NavigationBar bar(QRectF(0, 0, 320, 44));
    ui::NavigationItem item(QStringLiteral("菜单"));
    int done = 0, added = 0;
    item.setLeftBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Done, [&] { ++done; }));
    auto add = ui::BarButtonItem::titled(QStringLiteral("+ 新对话"), ui::BarButtonItemStyle::Bordered, [&] { ++added; });
    item.setRightBarButtonItem(add);
    bar.pushNavigationItem(&item);
    // The system Done item carries a predefined title, which the test expects to be this text.
    EXPECT_EQ(item.leftBarButtonItem()->title(), QStringLiteral("完成"));

    ui::View* left = bar.viewForItem(item.leftBarButtonItem().get());
    ui::View* right = bar.viewForItem(add.get());
    ASSERT_TRUE(left && right);
    // The left view ends before the right one starts. The right view's edge sits within 4 points
    // of 315, a margin of about 5 from the bar's 320 width.
    EXPECT_LT(left->frame().right(), right->frame().left());
    EXPECT_NEAR(right->frame().right(), 315, 4);
    ui::testing::tap(left);
    ui::testing::tap(right);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(added, 1);
    // A disabled item ignores taps. Its view is looked up again from the bar.
    add->setEnabled(false);
    ui::testing::tap(bar.viewForItem(add.get()));
    EXPECT_EQ(added, 1);

    // A change of the item shows at once: a glyph item in place of the titled one.
    int refreshed = 0;
    // Replacing the item rebuilds its view at once. The system Refresh item has an empty title.
    item.setRightBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Refresh, [&] { ++refreshed; }));
    ui::testing::tap(bar.viewForItem(item.rightBarButtonItem().get()));
    EXPECT_EQ(refreshed, 1);
    EXPECT_TRUE(item.rightBarButtonItem()->title().isEmpty());
}

TEST_F(Navigation, ALongTitleUsesTheRoomBesideTheBackButton)
{
    ui::NavigationBar bar(QRectF(0, 0, 320, 44));
    ui::NavigationItem back(QStringLiteral("模型管理模型"));
    ui::NavigationItem top(QStringLiteral("添加模型供应商"));
    bar.pushNavigationItem(&back);
    bar.pushNavigationItem(&top);
    // The cast yields null if the title view is not a Label, and the ASSERT then stops the test.
    auto* title = dynamic_cast<ui::Label*>(bar.titleViewShown());
    ASSERT_TRUE(title && bar.backButtonView());
    double needed = title->sizeThatFits(1000).width();
    QRectF backFrame = bar.backButtonView()->frame();
    // This guards the fixture: if the title cannot fit between the back button and a 5-point right
    // margin, the checks below would mean nothing.
    ASSERT_LT(needed, 320 - 5 - backFrame.right()) << "the fixture must leave room beside the back button";
    // The title must not shrink to 320 minus twice the back button's right edge, which is the
    // width that would keep it centred.
    EXPECT_GE(title->frame().width(), needed) << "shown whole, not cut to a width mirrored from the back button";
    EXPECT_GE(title->frame().left(), backFrame.right());
    EXPECT_LE(title->frame().right(), 320);

    // A short title stays centred on the bar.
    ui::NavigationItem shortTop(QStringLiteral("日志"));
    bar.pushNavigationItem(&shortTop);
    auto* shortTitle = dynamic_cast<ui::Label*>(bar.titleViewShown());
    ASSERT_TRUE(shortTitle);
    // With room on both sides, the centre is 160, half of 320.
    EXPECT_NEAR(shortTitle->frame().center().x(), 160, 1);
}

TEST_F(Navigation, ModalPresentationAndChildren)
{
    auto window = std::make_unique<ui::Window>();
    auto root = std::make_unique<Screen>("chat", &log);
    ui::ViewController* chat = root.get();
    window->setRootViewController(std::move(root));
    window->makeKeyAndVisible();
    log.clear();

    auto viewer = std::make_unique<Screen>("viewer", &log);
    ui::ViewController* shown = viewer.get();
    bool presented = false;
    // The completion only runs once the slide-up animation has finished.
    chat->presentViewController(std::move(viewer), true, [&] { presented = true; });
    EXPECT_EQ(shown->presentingViewController(), chat);
    EXPECT_EQ(shown->view()->window(), window.get());
    EXPECT_GT(shown->view()->geometry().top(), 0); // still sliding up
    ui::testing::finishAnimations();
    EXPECT_TRUE(presented);
    EXPECT_EQ(shown->view()->geometry(), QRect(0, 0, 320, 568));
    // The presented screen's didAppear comes before the presenter's didDisappear.
    EXPECT_EQ(log, QStringList({ "viewer load", "chat willDisappear", "viewer willAppear", "viewer didAppear", "chat didDisappear" }));

    log.clear();
    bool dismissed = false;
    shown->dismissViewController(true, [&] { dismissed = true; }); // from the presented side
    ui::testing::finishAnimations();
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(chat->presentedViewController(), nullptr);
    // When dismissing from the presented side, the viewer is destroyed before chat didAppear.
    EXPECT_EQ(log, QStringList({ "viewer willDisappear", "chat willAppear", "viewer didDisappear", "viewer dealloc", "chat didAppear" }));

    // Children follow their parent's appearance.
    chat->beginAppearanceTransition(false, false);
    chat->endAppearanceTransition();
    log.clear();
    auto* child = chat->addChildViewController(std::make_unique<Screen>("child", &log));
    EXPECT_EQ(child->parentViewController(), chat);
    chat->beginAppearanceTransition(true, false);
    chat->endAppearanceTransition();
    // The child loads lazily during the parent's appearance, after chat willAppear.
    EXPECT_EQ(log, QStringList({ "chat willAppear", "child load", "child willAppear", "chat didAppear", "child didAppear" }));
    // Ownership returns to the caller. The child's dealloc is logged when removed goes out of
    // scope, while the fixture's log still exists.
    auto removed = child->removeFromParentViewController();
    EXPECT_EQ(removed.get(), child);
    EXPECT_TRUE(chat->childViewControllers().empty());
}

TEST(Application, StateBadgeAndStatusBar)
{
    // Records the order of state callbacks. On becoming active it also clears the badge.
    struct Delegate : ui::ApplicationDelegate {
        QStringList calls;
        void applicationDidBecomeActive(ui::Application* app) override
        {
            calls << "active";
            app->setIconBadgeNumber(0);
        }
        void applicationWillResignActive(ui::Application*) override { calls << "resign"; }
        void applicationDidEnterBackground(ui::Application*) override { calls << "background"; }
        void applicationWillEnterForeground(ui::Application*) override { calls << "foreground"; }
    } delegate;
    // The application is shared across tests, so the local delegate is detached again at the end,
    // before it is destroyed.
    auto& app = ui::Application::shared();
    app.setDelegate(&delegate);
    int posted = 0;
    QObject context;
    sys::NotificationCenter::defaultCenter().addObserver(ui::ApplicationDidBecomeActiveNotification, &context,
        [&](const QVariantMap&) { ++posted; });
    // The state moves to Inactive before the calls are cleared, so the sequence below starts from
    // a known state.
    app.setApplicationStateForTesting(ui::ApplicationState::Inactive);
    delegate.calls.clear();
    app.setApplicationStateForTesting(ui::ApplicationState::Active);
    app.setIconBadgeNumber(1);
    app.setApplicationStateForTesting(ui::ApplicationState::Inactive);
    app.setApplicationStateForTesting(ui::ApplicationState::Background);
    // The badge set while Active survives Inactive and Background. It only drops to 0 when the
    // delegate sees Active again.
    EXPECT_EQ(app.iconBadgeNumber(), 1);
    app.setApplicationStateForTesting(ui::ApplicationState::Active);
    EXPECT_EQ(app.iconBadgeNumber(), 0);
    EXPECT_EQ(app.applicationState(), ui::ApplicationState::Active);
    EXPECT_EQ(delegate.calls, QStringList({ "active", "resign", "background", "foreground", "active" }));
    // This counts at least the two transitions to Active made since the observer was added.
    EXPECT_GE(posted, 2);
    app.setStatusBarStyle(ui::StatusBarStyle::BlackOpaque);
    EXPECT_EQ(app.statusBarStyle(), ui::StatusBarStyle::BlackOpaque);
    app.setDelegate(nullptr);
}

}
