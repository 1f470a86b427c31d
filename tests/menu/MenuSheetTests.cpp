#include "menu/MenuTestSupport.h"

#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/ScrollView.h"
#include "ui/TableView.h"
#include "ui/TextView.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationItem.h"

#include <gtest/gtest.h>

namespace {

// The launched application with the sheet's slide running on a clock moved by hand.
class MenuSheetTest : public testing::Test {
protected:
    void SetUp() override
    {
        app = std::make_unique<menutest::Launched>();
        ASSERT_TRUE(app->launched);
        ui::View::setAnimationsCompleteAtOnceForTesting(false);
        sys::Clock::setManualForTesting(QDateTime::currentDateTimeUtc());
    }
    void TearDown() override
    {
        app.reset();
        sys::Clock::restoreForTesting();
    }
    // Moves the clock in small steps and lets the animation timer and the delayed calls see each.
    void advance(double seconds)
    {
        for (double left = seconds; left > 1e-9; left -= 0.05) {
            sys::Clock::advanceForTesting(std::min(left, 0.05));
            test::drainMainQueue(0.02);
        }
    }
    // A click at the centre of `button`, delivered to whatever the window shows there.
    QPointF centreInRoot(QWidget* button) const
    {
        return QPointF(button->mapTo(app->drawer()->view(), button->rect().center()));
    }
    bool click(const QPointF& point) const { return ui::testing::tap(app->drawer()->view(), point); }

    std::unique_ptr<menutest::Launched> app;
};

// A double click on 菜单 or on the sheet's 完成: the second click comes while the sheet slides, at the same
// spot, where the sheet's rows pass by.
TEST_F(MenuSheetTest, ASecondClickWhileTheSheetSlidesChoosesNoRow)
{
    DrawerViewController* drawer = app->drawer();
    ChatViewController* chat = app->chat();
    const ConversationPtr shown = chat->conversation();
    ui::NavigationBar* bar = app->nav()->navigationBar();
    QWidget* menuButton = bar->viewForItem(chat->navigationItem()->leftBarButtonItem().get());
    ASSERT_TRUE(menuButton);
    const QPointF menu = centreInRoot(menuButton);

    for (double gap : { 0.04, 0.08, 0.13 }) {
        // On 菜单: the second click reaches 菜单 again and closes the sheet from where it stands.
        ASSERT_TRUE(click(menu)) << gap;
        ASSERT_TRUE(drawer->isOpen()) << gap;
        advance(gap);
        EXPECT_TRUE(click(menu)) << gap;
        EXPECT_FALSE(drawer->isOpen()) << gap;
        advance(1.0);
        EXPECT_TRUE(drawer->sheetView()->isHidden()) << gap;
        EXPECT_EQ(app->nav()->viewControllers().size(), 1u) << gap;
        EXPECT_EQ(chat->conversation(), shown) << gap;

        // On 完成 of the open sheet: the second click passes the leaving sheet by.
        app->nav()->popToRootViewController(false);
        drawer->openSidebar();
        advance(1.0);
        ui::NavigationItem* sheetItem = drawer->sheetNavigationBar()->topItem();
        QWidget* done = drawer->sheetNavigationBar()->viewForItem(sheetItem->leftBarButtonItem().get());
        ASSERT_TRUE(done) << gap;
        const QPointF donePoint = centreInRoot(done);
        ASSERT_TRUE(click(donePoint)) << gap;
        ASSERT_FALSE(drawer->isOpen()) << gap;
        advance(gap);
        click(donePoint);
        advance(1.0);
        EXPECT_EQ(app->nav()->viewControllers().size(), 1u) << gap;
        EXPECT_EQ(chat->conversation(), shown) << gap;
        // Whatever the second click met, the sheet ends where its state says.
        EXPECT_EQ(drawer->sheetView()->frame().top(), drawer->isOpen() ? 0 : -drawer->sheetView()->frame().height()) << gap;
        drawer->closeSidebarAnimated(false);
    }
}

// A double click on a row that leaves the sheet: the second click comes while the sheet goes up, or after it
// and before the chosen screen slides in, at a spot where the chat screen below has a suggestion chip. It
// reaches neither the chip nor anything else.
TEST_F(MenuSheetTest, ASecondClickWhileTheSheetLeavesReachesNothingBelow)
{
    DrawerViewController* drawer = app->drawer();
    ChatViewController* chat = app->chat();
    const ConversationPtr shown = chat->conversation();
    ASSERT_TRUE(chat->suggestionScrollView());
    const QList<ui::Button*> chips = chat->suggestionScrollView()->findChildren<ui::Button*>();
    ASSERT_FALSE(chips.isEmpty());
    const QPointF onChip = centreInRoot(chips.first());

    for (double gap : { 0.1, 0.3 }) {
        drawer->openSidebar();
        advance(1.0);
        const QPointF inTable = app->table()->mapFrom(drawer->view(), onChip.toPoint());
        const std::optional<ui::IndexPath> row = app->table()->indexPathForRowAtPoint(inTable + app->table()->contentOffset());
        ASSERT_TRUE(row && row->section == 1) << gap;
        ASSERT_TRUE(click(onChip)) << gap;
        advance(gap);
        click(onChip);
        advance(1.0);
        EXPECT_EQ(chat->composer()->textView()->text(), QString()) << gap;
        EXPECT_EQ(app->nav()->viewControllers().size(), 2u) << gap;
        EXPECT_EQ(chat->conversation(), shown) << gap;
        app->nav()->popToRootViewController(false);
    }
}

}
