// The plus menu on its own over a plain view, and inside the launched chat screen.

#include "PlusMenuTestSupport.h"

#include "Controllers/CharacterManagementViewController.h"
#include "Controllers/ChatViewController.h"
#include "Controllers/DrawerViewController.h"
#include "Controllers/ModelManagementViewController.h"
#include "App/iOS6Theme.h"
#include "Views/ComposerPlusMenuView.h"
#include "Views/ComposerView.h"
#include "support/Contrast.h"
#include "support/TestUtil.h"
#include "sys/UserDefaults.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Switch.h"
#include "ui/TableViewCell.h"
#include "ui/Testing.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

namespace {

// Every report, in order, with what was stored under "model" and "imageGenModel" at the moment of a choice.
struct Recorder final : ComposerPlusMenuDelegate {
    QStringList calls;
    // Reads the stored string at the moment a report arrives, so the log shows whether the menu
    // stored its choice before or after telling the delegate.
    QString storedAt(const char* key) { return sys::UserDefaults::standard().string(QString::fromLatin1(key)); }
    void plusMenuDeepThinkingEnabledChanged(ComposerPlusMenuView*, bool on) override { calls << QStringLiteral("deep:%1").arg(on); }
    void plusMenuWebSearchEnabledChanged(ComposerPlusMenuView*, bool on) override { calls << QStringLiteral("web:%1").arg(on); }
    void plusMenuImageGenEnabledChanged(ComposerPlusMenuView*, bool on) override { calls << QStringLiteral("image:%1").arg(on); }
    void plusMenuDidTapImageUpload(ComposerPlusMenuView*) override { calls << QStringLiteral("upload"); }
    void plusMenuDidTapMoreModels(ComposerPlusMenuView*) override { calls << QStringLiteral("moreModels"); }
    void plusMenuDidTapMoreCharacters(ComposerPlusMenuView*) override { calls << QStringLiteral("moreCharacters"); }
    void plusMenuDidSelectChatModelID(ComposerPlusMenuView*, const QString& id) override
    {
        calls << QStringLiteral("chat:%1 (stored %2)").arg(id, storedAt("model"));
    }
    void plusMenuDidSelectImageModelID(ComposerPlusMenuView*, const QString& id) override
    {
        calls << QStringLiteral("imageModel:%1 (stored %2)").arg(id, storedAt("imageGenModel"));
    }
    void plusMenuDidSelectCharacterName(ComposerPlusMenuView*, const QString& name) override
    {
        // The active name is read at report time, before or after the menu changes it.
        calls << QStringLiteral("character:%1 (active %2)").arg(name, CharacterManagementViewController::activeCharacterName());
    }
};

class PlusMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A 320x480 view, shown, for the menu to appear over. The menu starts with an empty frame
        // and gets its size when shown.
        host = std::make_unique<ui::View>(QRectF(0, 0, 320, 480));
        host->resize(320, 480);
        host->show();
        menu = std::make_unique<ComposerPlusMenuView>(QRectF());
        menu->setDelegate(&recorder);
    }
    void TearDown() override
    {
        ui::testing::finishAnimations();
        menu.reset();
        host.reset();
    }
    void show()
    {
        // Cells exist only after the table has been laid out, so show() finishes animations,
        // drains the queue and lays out the table.
        menu->showInView(host.get());
        ui::testing::finishAnimations();
        test::drainMainQueue();
        menu->tableView()->layoutIfNeeded();
    }
    void settle()
    {
        ui::testing::finishAnimations();
        test::drainMainQueue();
    }
    // Shown means both the sheet and its dim layer are children of the host.
    bool shown() const { return menu->parentWidget() == host.get() && menu->dimLayer() && menu->dimLayer()->parentWidget() == host.get(); }
    ui::TableViewCell* cell(int section, int row)
    {
        ui::TableView* table = menu->tableView();
        const ui::IndexPath path = ui::IndexPath::forRow(row, section);
        // Scrolling the row to the middle first makes sure the cell exists; rows outside the
        // visible area have none.
        table->scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::Middle, false);
        table->layoutIfNeeded();
        return table->cellForRowAtIndexPath(path);
    }
    bool tapRow(int section, int row)
    {
        ui::TableViewCell* c = cell(section, row);
        // Tapped 40 points from the left edge at mid-height, away from any switch at the row's
        // right end.
        return c && ui::testing::tap(c, QPointF(40, c->bounds().height() / 2));
    }
    // Mode rows are section 0.
    ui::Switch* switchOf(int row) { return cell(0, row)->findChild<ui::Switch*>(); }
    ui::Label* titleOf(int row)
    {
        // The first label with text in the content view is taken as the title.
        for (auto* label : cell(0, row)->contentView()->findChildren<ui::Label*>())
            if (!label->text().isEmpty())
                return label;
        return nullptr;
    }

    Recorder recorder;
    std::unique_ptr<ui::View> host;
    std::unique_ptr<ComposerPlusMenuView> menu;
};

void storeStarredModels()
{
    // Four models, three starred: two chat and one image. The unstarred "plain" must not appear in
    // either list.
    const QVariantList models {
        QVariantMap { { "id", "chat-a" }, { "starred", true }, { "kind", "chat" }, { "displayName", "Chat A" } },
        QVariantMap { { "id", "chat-b" }, { "starred", true }, { "kind", "chat" } },
        QVariantMap { { "id", "plain" }, { "starred", false }, { "kind", "chat" } },
        QVariantMap { { "id", "paint-1" }, { "starred", true }, { "kind", "image" } },
    };
    const QVariantMap provider { { "id", ModelManagementViewController::newProviderUUID() }, { "format", "openai" },
        { "template", "openai" }, { "displayName", "Prov" }, { "baseURL", "https://example.invalid/v1" }, { "models", models } };
    ASSERT_TRUE(ModelManagementViewController::saveProviders({ provider }));
    ASSERT_EQ(ModelManagementViewController::starredChatModels().size(), 2);
    ASSERT_EQ(ModelManagementViewController::starredImageModels().size(), 1);
}

TEST_F(PlusMenuTest, SheetHeightFollowsTheViewWithinItsBounds)
{
    struct Case {
        double viewHeight;
        double sheetHeight;
    };
    // The cases show the range: 300 gives the floor of 220, 700 and 1000 both give the ceiling of
    // 380, and 480 gives 288.
    for (const Case& c : { Case { 480, 288 }, Case { 700, 380 }, Case { 300, 220 }, Case { 1000, 380 } }) {
        host->setFrame(QRectF(0, 0, 320, c.viewHeight));
        show();
        EXPECT_DOUBLE_EQ(menu->frame().height(), c.sheetHeight) << c.viewHeight;
        // The sheet sits on the bottom edge: 480 − 288 puts its top at 192.
        EXPECT_DOUBLE_EQ(menu->frame().y(), c.viewHeight - c.sheetHeight) << c.viewHeight;
        EXPECT_DOUBLE_EQ(menu->frame().width(), 320);
        EXPECT_EQ(menu->dimLayer()->frame(), host->bounds());
        EXPECT_DOUBLE_EQ(menu->dimLayer()->alpha(), 1);
        menu->dismissAnimated();
        settle();
        EXPECT_FALSE(shown());
        // After dismissal the sheet rests just below the view, at y equal to the view height.
        EXPECT_DOUBLE_EQ(menu->frame().y(), c.viewHeight);
    }
}

TEST_F(PlusMenuTest, ShowingAgainWhileClosingKeepsTheSheet)
{
    // Animations now take time, so the dismissal is still running when show is called again.
    ui::View::setAnimationsCompleteAtOnceForTesting(false);
    show();
    menu->dismissAnimated();
    // The dismissal is still under way: show again before it ends.
    EXPECT_GT(ui::View::runningAnimationCount(), 0);
    menu->showInView(host.get());
    settle();
    EXPECT_TRUE(shown());
    // Back at its shown position for the 480 view.
    EXPECT_DOUBLE_EQ(menu->frame().y(), 480 - 288);
    EXPECT_DOUBLE_EQ(menu->dimLayer()->alpha(), 1);
    // A later dismissal still removes it.
    menu->dismissAnimated();
    settle();
    EXPECT_FALSE(shown());
}

TEST_F(PlusMenuTest, TapOnTheDimLayerAndUpwardSwipeClose)
{
    show();
    ASSERT_TRUE(ui::testing::tap(menu->dimLayer(), QPointF(160, 40)));
    settle();
    EXPECT_FALSE(shown());

    show();
    ui::TableView* table = menu->tableView();
    ASSERT_TRUE(ui::testing::drag(table, QPointF(160, 100), QPointF(160, 200))); // downwards: stays
    settle();
    EXPECT_TRUE(shown());
    ASSERT_TRUE(ui::testing::drag(table, QPointF(160, 200), QPointF(160, 100)));
    settle();
    EXPECT_FALSE(shown());
    // Closing by tap or swipe reports nothing to the delegate.
    EXPECT_TRUE(recorder.calls.isEmpty());
}

TEST_F(PlusMenuTest, EveryShowStartsAtTheTop)
{
    storeStarredModels();
    show();
    ui::TableView* table = menu->tableView();
    // A large wheel step scrolls the table well down before the sheet is closed.
    ASSERT_TRUE(ui::testing::wheel(table, QPointF(160, 100), QPointF(0, -2000)));
    ASSERT_GT(table->contentOffset().y(), 100);
    ASSERT_TRUE(ui::testing::tap(menu->dimLayer(), QPointF(160, 40)));
    settle();

    // Shown again, the 生图模式 switch is where it was the first time, and a tap there reaches it.
    show();
    EXPECT_EQ(table->contentOffset(), table->minimumContentOffset());
    const QRectF row = table->rectForRowAtIndexPath(ui::IndexPath::forRow(3, 0));
    // The switch is taken to sit 12 + 40 points in from the right. The row's content position
    // minus the scroll offset gives the point in the table's own coordinates.
    const QPointF onSwitch(table->bounds().width() - 12 - 40, row.center().y() - table->contentOffset().y());
    ASSERT_TRUE(ui::testing::tap(table, onSwitch));
    // The tap reaches the image-mode switch in row 3, and the sheet stays open.
    EXPECT_EQ(recorder.calls, QStringList({ "image:1" }));
    EXPECT_TRUE(shown());
}

TEST_F(PlusMenuTest, ImageRowFollowsTheFeatureSetting)
{
    show();
    // Four mode rows with the image feature on and three with it off. The count is read fresh at
    // every show.
    EXPECT_EQ(menu->tableView()->numberOfRowsInSection(0), 4);
    sys::UserDefaults::standard().setBool(QStringLiteral("imageGenFeatureEnabled"), false);
    show();
    EXPECT_EQ(menu->tableView()->numberOfRowsInSection(0), 3);
    sys::UserDefaults::standard().setBool(QStringLiteral("imageGenFeatureEnabled"), true);
    show();
    EXPECT_EQ(menu->tableView()->numberOfRowsInSection(0), 4);
}

TEST_F(PlusMenuTest, SwitchesStoreAtOnceAndReport)
{
    ComposerView::setDeepThinkingEnabled(false);
    ComposerView::setWebSearchEnabled(false);
    ComposerView::setSegmentedReasoningEnabled(false);
    ComposerView::setImageGenEnabled(false);
    show();
    // Row order is deep thinking (200), segmented reasoning (203), web search (201) and image mode
    // (202).
    const int tags[] = { 200, 203, 201, 202 };
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(switchOf(row)->tag(), tags[row]);
        EXPECT_FALSE(switchOf(row)->isOn());
    }

    ASSERT_TRUE(ui::testing::tap(switchOf(0)));
    EXPECT_TRUE(ComposerView::deepThinkingEnabled());
    ASSERT_TRUE(ui::testing::tap(switchOf(1)));
    EXPECT_TRUE(ComposerView::segmentedReasoningEnabled()); // stored, not reported
    ASSERT_TRUE(ui::testing::tap(switchOf(2)));
    EXPECT_TRUE(ComposerView::webSearchEnabled());
    ASSERT_TRUE(ui::testing::tap(switchOf(0)));
    EXPECT_FALSE(ComposerView::deepThinkingEnabled());
    EXPECT_EQ(recorder.calls, QStringList({ "deep:1", "web:1", "deep:0" }));
    // Segmented reasoning is not counted on the badge.
    EXPECT_EQ(ComposerView::activeToggleCount(), 1);

    // A tap on a mode row beside its switch does nothing.
    ASSERT_TRUE(tapRow(0, 0));
    settle();
    EXPECT_FALSE(ComposerView::deepThinkingEnabled());
    EXPECT_TRUE(shown());
    EXPECT_EQ(recorder.calls.size(), 3);
}

TEST_F(PlusMenuTest, ImageModeGreysTheOtherThreeRowsAtOnce)
{
    ComposerView::setImageGenEnabled(false);
    show();
    const ui::Color normal = iOS6Theme::textColor();
    const ui::Color grey = iOS6Theme::secondaryTextColor();
    ASSERT_NE(normal, grey);
    for (int row = 0; row < 3; ++row) {
        EXPECT_TRUE(switchOf(row)->isEnabled());
        EXPECT_EQ(titleOf(row)->textColor(), normal);
    }

    ASSERT_TRUE(ui::testing::tap(switchOf(3)));
    EXPECT_TRUE(ComposerView::imageGenEnabled());
    EXPECT_EQ(recorder.calls, QStringList({ "image:1" }));
    // The greying must already show right after the tap, without settling first.
    menu->tableView()->layoutIfNeeded(); // no wait for the reload
    for (int row = 0; row < 3; ++row) {
        EXPECT_FALSE(switchOf(row)->isEnabled()) << row;
        EXPECT_EQ(titleOf(row)->textColor(), grey) << row;
        EXPECT_EQ(cell(0, row)->selectionStyle(), ui::TableViewCellSelectionStyle::None);
        EXPECT_EQ(cell(0, row)->findChildren<ui::Switch*>().size(), 1); // old switches do not pile up
    }
    EXPECT_TRUE(switchOf(3)->isEnabled());
    EXPECT_TRUE(switchOf(3)->isOn());

    // Any reload from the first tap finishes before the switch is tapped again.
    settle();
    ASSERT_TRUE(ui::testing::tap(switchOf(3)));
    EXPECT_FALSE(ComposerView::imageGenEnabled());
    menu->tableView()->layoutIfNeeded();
    for (int row = 0; row < 3; ++row) {
        EXPECT_TRUE(switchOf(row)->isEnabled());
        EXPECT_EQ(titleOf(row)->textColor(), normal);
    }
    EXPECT_EQ(recorder.calls, QStringList({ "image:1", "image:0" }));
}

TEST_F(PlusMenuTest, EmptyListsLeaveOnlyTheMoreRows)
{
    show();
    // With nothing stored, sections 1 to 3 each hold one row: upload, more models and more
    // characters.
    EXPECT_EQ(menu->tableView()->numberOfRowsInSection(1), 1);
    EXPECT_EQ(menu->tableView()->numberOfRowsInSection(2), 1);
    EXPECT_EQ(menu->tableView()->numberOfRowsInSection(3), 1);
    EXPECT_EQ(cell(2, 0)->textLabel()->text(), QStringLiteral("更多模型…"));
    EXPECT_EQ(cell(2, 0)->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(cell(2, 0)->textLabel()->textColor(), iOS6Theme::tintColor());
    EXPECT_EQ(cell(3, 0)->textLabel()->text(), QStringLiteral("更多角色…"));

    ASSERT_TRUE(tapRow(2, 0));
    settle();
    EXPECT_FALSE(shown());
    show();
    ASSERT_TRUE(tapRow(3, 0));
    settle();
    show();
    ASSERT_TRUE(tapRow(1, 0));
    settle();
    EXPECT_FALSE(shown());
    // Each of the three rows closes the sheet and reports once, in tap order.
    EXPECT_EQ(recorder.calls, QStringList({ "moreModels", "moreCharacters", "upload" }));
}

TEST_F(PlusMenuTest, StarredModelsSwitchTheStoredDefaults)
{
    storeStarredModels();
    // The stored default is unstarred, so no starred row starts with the checkmark.
    sys::UserDefaults::standard().setString(QStringLiteral("model"), QStringLiteral("plain"));
    show();
    // Two starred chat models, one image model, and the more row make four rows.
    ASSERT_EQ(menu->tableView()->numberOfRowsInSection(2), 4);
    EXPECT_EQ(cell(2, 0)->textLabel()->text(), QStringLiteral("Chat A · Prov"));
    EXPECT_TRUE(cell(2, 2)->textLabel()->text().endsWith(QStringLiteral(" · Prov (生图)")));
    EXPECT_EQ(cell(2, 3)->textLabel()->text(), QStringLiteral("更多模型…"));

    ASSERT_TRUE(tapRow(2, 2));
    settle();
    EXPECT_FALSE(shown());
    EXPECT_EQ(sys::UserDefaults::standard().string(QStringLiteral("imageGenModel")), QStringLiteral("paint-1"));

    show();
    ASSERT_TRUE(tapRow(2, 1));
    settle();
    EXPECT_EQ(sys::UserDefaults::standard().string(QStringLiteral("model")), QStringLiteral("chat-b"));
    // Each report shows the value stored before the choice, yet the new value is stored after
    // settling. The menu therefore tells the delegate first and stores the choice afterwards.
    EXPECT_EQ(recorder.calls, QStringList({ "imageModel:paint-1 (stored )", "chat:chat-b (stored plain)" }));

    // The new default carries the checkmark at the next show.
    show();
    EXPECT_EQ(cell(2, 1)->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(cell(2, 0)->accessoryType(), ui::TableViewCellAccessoryType::None);
}

// A double click on a model row: the first click chooses it and closes the sheet, and the second, while the
// sheet goes down, reaches nothing of the screen it uncovers. Once the sheet has gone, that screen takes
// clicks again.
TEST_F(PlusMenuTest, ASecondClickWhileTheSheetGoesDownReachesNothingBelow)
{
    storeStarredModels();
    int below = 0;
    // A button covering the whole host counts every tap that reaches the screen under the sheet.
    auto* screen = host->addSubview(std::make_unique<ui::Button>(ui::ButtonType::Custom, host->bounds()));
    screen->addAction(ui::ControlEvent::TouchUpInside, [&] { ++below; });
    ui::View::setAnimationsCompleteAtOnceForTesting(false);
    show();
    ui::TableViewCell* row = cell(2, 1);
    ASSERT_TRUE(row);
    const QPointF point = row->mapTo(host.get(), QPointF(40, row->bounds().height() / 2));
    ASSERT_TRUE(ui::testing::tap(host.get(), point));
    // The first tap chose the row and started the sheet's dismissal, which is still running.
    ASSERT_GT(ui::View::runningAnimationCount(), 0);
    // The result is ignored, because the tap may land on nothing at all.
    ui::testing::tap(host.get(), point);
    EXPECT_EQ(below, 0);
    // One report only, and the stored default was still empty when it was made.
    EXPECT_EQ(recorder.calls, QStringList({ "chat:chat-b (stored )" }));
    settle();
    EXPECT_FALSE(shown());
    ASSERT_TRUE(ui::testing::tap(host.get(), point));
    // Once the sheet is gone, the same point reaches the button.
    EXPECT_EQ(below, 1);
}

// The platform's checkmark is made for white rows; on the dark palette's rows the active character's
// checkmark still stands out at 3 : 1 or better, in both looks and with every accent.
TEST_F(PlusMenuTest, CheckmarkStandsOutOnDarkRows)
{
    CharacterManagementViewController::saveCharacters({ QVariantMap { { "name", "Ada" }, { "prompt", "a" } } });
    CharacterManagementViewController::setActiveCharacterName(QStringLiteral("Ada"));
    test::forEachDarkLookAndAccent([this] {
        // A fresh menu for each look and accent, so each is drawn in that palette. It has no
        // delegate, which this check does not need.
        menu = std::make_unique<ComposerPlusMenuView>(QRectF());
        show();
        ASSERT_EQ(cell(3, 0)->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
        const test::DrawnContrast mark = test::drawnCheckmark(cell(3, 0));
        // The drawn checkmark's contrast against its row must reach 3 : 1.
        EXPECT_GE(mark.ratio, 3.0) << mark.describe().toStdString();
    });
}

TEST_F(PlusMenuTest, CharactersActivateByName)
{
    CharacterManagementViewController::saveCharacters({ QVariantMap { { "name", "Ada" }, { "prompt", "a" } },
        QVariantMap { { "name", "Bo" }, { "prompt", "b" } } });
    CharacterManagementViewController::setActiveCharacterName(QStringLiteral("Ada"));
    show();
    // Two characters plus the more row.
    ASSERT_EQ(menu->tableView()->numberOfRowsInSection(3), 3);
    EXPECT_EQ(cell(3, 0)->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(cell(3, 1)->textLabel()->text(), QStringLiteral("Bo"));
    ASSERT_TRUE(tapRow(3, 1));
    settle();
    EXPECT_FALSE(shown());
    EXPECT_EQ(CharacterManagementViewController::activeCharacterName(), QStringLiteral("Bo"));
    show();
    ASSERT_TRUE(tapRow(3, 1)); // again: stays active
    settle();
    EXPECT_EQ(CharacterManagementViewController::activeCharacterName(), QStringLiteral("Bo"));
    // The first report still sees Ada as active, so the delegate is told before the active name
    // changes. A second tap on Bo reports again and leaves Bo active.
    EXPECT_EQ(recorder.calls, QStringList({ "character:Bo (active Ada)", "character:Bo (active Bo)" }));
}

TEST(PlusMenuInChat, PlusButtonOpensTheMenuAndTheMoreRowsPushTheirScreens)
{
    plusmenutest::LaunchedChat app;
    ASSERT_TRUE(app.chat);
    ChatViewController* chat = app.chat;
    ui::NavigationController* nav = app.nav;
    ComposerView::setDeepThinkingEnabled(false);
    // With deep thinking off, the badge starts empty before the switch test below.
    chat->composer()->refreshPlusButtonVisuals();

    
    // Section 2 ends with the more-models row and section 3 with the more-characters row.
    for (int section : { 2, 3 }) {
        ASSERT_TRUE(ui::testing::tap(chat->composer()->plusButton()));
        ui::testing::finishAnimations();
        test::drainMainQueue();
        ComposerPlusMenuView* menu = chat->plusMenu();
        ASSERT_TRUE(menu);
        // The menu is shown over the chat's own view.
        EXPECT_EQ(menu->parentWidget(), chat->view());
        if (section == 2) {
            // A switch in the menu reaches the input bar's badge at once.
            ui::Switch* deep = nullptr;
            for (auto* s : menu->findChildren<ui::Switch*>())
                if (s->tag() == 200 && s->parentWidget())
                    deep = s;
            ASSERT_TRUE(deep);
            ASSERT_TRUE(ui::testing::tap(deep));
            EXPECT_FALSE(chat->composer()->plusBadge()->isHidden());
            // Turning deep thinking on gives a badge count of 1.
            EXPECT_EQ(chat->composer()->plusBadge()->text(), QStringLiteral("1"));
        }
        ui::TableView* table = menu->tableView();
        // The last row of the section, at index count − 1.
        const ui::IndexPath path = ui::IndexPath::forRow(table->numberOfRowsInSection(section) - 1, section);
        table->scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::Middle, false);
        table->layoutIfNeeded();
        ASSERT_TRUE(ui::testing::tap(table->cellForRowAtIndexPath(path), QPointF(40, 22)));
        // The pushed screen makes two controllers on the stack.
        ASSERT_TRUE(test::waitUntil([&] { return nav->viewControllers().size() == 2; }, 10));
        ui::testing::finishAnimations();
        if (section == 2)
            EXPECT_TRUE(dynamic_cast<ModelManagementViewController*>(nav->topViewController()));
        else
            EXPECT_TRUE(dynamic_cast<CharacterManagementViewController*>(nav->topViewController()));
        // Pushing the screen also removed the sheet.
        EXPECT_EQ(menu->parentWidget(), nullptr);
        // The pushed screen is popped without animation, so the next round starts on the chat.
        nav->popViewController(false);
        test::drainMainQueue();
    }
    // The switch above stored deep thinking on, so it is stored off again before the test ends.
    ComposerView::setDeepThinkingEnabled(false);
}

}
