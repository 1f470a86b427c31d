/*
 * Checks that taps are ignored in the middle of each transition kind and work again once it ends.
 * Each kind gets a new TransitionScene, and the test's clock is set to manual so that only
 * advanceForTesting moves time. The before step runs without animation and the scene is brought to
 * rest. Then start begins the animated transition, the clock is moved halfway through, and a grid
 * of taps covers the window. TappableScreen sends both of its buttons into the scene's single
 * counter, so any tap that gets through raises it.
 */
#include "support/TestUtil.h"
#include "sys/Clock.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/Testing.h"
#include "ui/Window.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// A screen whose whole view is a button and whose bar carries a button too; both count into one tally.
class TappableScreen final : public ui::ViewController {
public:
    // taps must outlive the screen; TransitionScene declares its counter before the window, so the
    // window and its screens are destroyed first.
    explicit TappableScreen(int* taps)
        : m_taps(taps)
    {
        setTitle(QStringLiteral("屏"));
        navigationItem()->setRightBarButtonItem(
            ui::BarButtonItem::titled(QStringLiteral("+"), ui::BarButtonItemStyle::Bordered, [taps] { ++*taps; }));
    }

protected:
    void viewDidLoad() override
    {
        // The button takes the view's bounds at load time, and the mask keeps it covering the
        // view, so any tap in the screen's area below the bar hits it.
        auto* button = view()->addSubview(std::make_unique<ui::Button>(ui::ButtonType::Custom, view()->bounds()));
        button->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        button->addAction(ui::ControlEvent::TouchUpInside, [taps = m_taps] { ++*taps; });
    }

private:
    int* m_taps;
};

// Owns the counter, the window and a non-owning pointer to the navigation controller that the
// window holds.
struct TransitionScene {
    int taps = 0;
    ui::Window window;
    ui::NavigationController* navigation = nullptr;

    TransitionScene()
    {
        auto nav = std::make_unique<ui::NavigationController>(std::make_unique<TappableScreen>(&taps));
        navigation = nav.get();
        window.setRootViewController(std::move(nav));
        window.makeKeyAndVisible();
    }
    // Every extra screen counts into the same taps, so taps on a pushed or presented screen are
    // caught too.
    std::unique_ptr<TappableScreen> screen() { return std::make_unique<TappableScreen>(&taps); }
};

// before readies the scene without animation, for example by pushing a screen that a pop can then
// remove. duration is halved to place the clock mid-way through start's animation.
struct TransitionKind {
    const char* name;
    double duration;
    std::function<void(TransitionScene&)> before; // not animated
    std::function<void(TransitionScene&)> start;
};

// Mid-way through a push, a pop, a presentation, a dismissal or a closing alert or sheet, a click anywhere in
// the window (the bar's buttons, the uncovered part of the screen below, what a closing dialog lays bare)
// reaches nothing; once the transition has ended, clicks work as before.
TEST(TransitionTouches, NothingTakesAClickWhileAScreenOrDialogIsOnItsWay)
{
    // Pop and dismiss first push or present without animation, so that start has something to take
    // away. The alert and sheet kinds close their dialog through button index 1.
    const std::vector<TransitionKind> kinds {
        { "push", ui::NavigationController::TransitionDuration, [](TransitionScene&) { },
            [](TransitionScene& s) { s.navigation->pushViewController(s.screen(), true); } },
        { "pop", ui::NavigationController::TransitionDuration,
            [](TransitionScene& s) { s.navigation->pushViewController(s.screen(), false); },
            [](TransitionScene& s) { s.navigation->popViewController(true); } },
        { "present", 0.35, [](TransitionScene&) { },
            [](TransitionScene& s) { s.navigation->presentViewController(s.screen(), true); } },
        { "dismiss", 0.35, [](TransitionScene& s) { s.navigation->presentViewController(s.screen(), false); },
            [](TransitionScene& s) { s.navigation->dismissViewController(true); } },
        { "alert closing", 0.2,
            [](TransitionScene&) {
                ui::AlertView::show(std::make_unique<ui::AlertView>(QStringLiteral("删除模型?"), QString(), nullptr,
                    QStringLiteral("取消"), QStringList { QStringLiteral("删除") }));
            },
            [](TransitionScene&) { ui::AlertView::shownAlert()->pressButtonAtIndex(1); } },
        { "sheet closing", 0.2,
            [](TransitionScene& s) {
                auto sheet = std::make_unique<ui::ActionSheet>(QStringLiteral("选择模板"), nullptr, QStringLiteral("取消"),
                    QString(), QStringList { QStringLiteral("自定义") });
                ui::ActionSheet::showInView(std::move(sheet), &s.window);
            },
            [](TransitionScene&) { ui::ActionSheet::shownActionSheet()->pressButtonAtIndex(1); } },
    };
    for (const TransitionKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        sys::Clock::setManualForTesting(QDateTime::currentDateTimeUtc());
        {
            TransitionScene scene;
            kind.before(scene);
            // Finishing animations and draining the queue lets start begin from rest, so the only
            // running animation is the one under test.
            ui::testing::finishAnimations();
            test::drainMainQueue();

            kind.start(scene);
            // These are taken right after start so the checks below can show that no tap pushed,
            // popped, presented or dismissed anything.
            const size_t stacked = scene.navigation->viewControllers().size();
            const bool presenting = scene.navigation->presentedViewController() != nullptr;
            sys::Clock::advanceForTesting(kind.duration / 2);
            test::drainMainQueue(0.06);
            // If nothing were animating at this point, the tap checks would prove nothing, so the
            // test stops here.
            ASSERT_GT(ui::View::runningAnimationCount(), 0);
            EXPECT_TRUE(ui::Application::shared().isIgnoringInteractionEvents());
            // x runs 20, 60 … 300 (8 columns) and y runs 10, 46 … 550 (16 rows), giving 128 taps
            // in all.
            for (double y = 10; y < 568; y += 36) {
                for (double x = 20; x < 320; x += 40)
                    ui::testing::tap(&scene.window, QPointF(x, y));
            }
            EXPECT_EQ(scene.taps, 0);
            EXPECT_EQ(scene.navigation->viewControllers().size(), stacked);
            EXPECT_EQ(scene.navigation->presentedViewController() != nullptr, presenting);

            ui::testing::finishAnimations();
            test::drainMainQueue();
            EXPECT_FALSE(ui::Application::shared().isIgnoringInteractionEvents());
            // A tap at this point lands on the full-view button of whichever screen is now on top,
            // so the count goes from 0 to 1.
            ui::testing::tap(&scene.window, QPointF(160, 300));
            EXPECT_EQ(scene.taps, 1);
        }
        // The clock is restored only after the scene is gone, and the queue is drained so that no
        // queued work runs under the next kind's clock.
        sys::Clock::restoreForTesting();
        test::drainMainQueue();
    }
}

}
