// The older conversation list and its management hub, driven as a user would.

#include "HistorySupport.h"

#include "App/iOS6Theme.h"
#include "Controllers/CharacterManagementViewController.h"
#include "Controllers/LogViewController.h"
#include "Controllers/ModelManagementViewController.h"
#include "Controllers/SettingsViewController.h"
#include "ui/AlertView.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationItem.h"
#include "ui/SearchBar.h"
#include "ui/TextField.h"

#include <QFile>
#include <QLineEdit>
#include <gtest/gtest.h>

using historytest::Launched;
using historytest::storedConversation;

namespace {

class HistoryTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        sys::Clock::restoreForTesting();
        ConversationStore::sharedStore().waitForPendingWritesForTesting();
    }
};

QString archiveOf(const ConversationPtr& conversation)
{
    return ConversationStore::sharedStore().conversationsDirectory() + u'/' + conversation->conversationID() + QStringLiteral(".conv");
}

// Every conversation, empty ones too, newest change first, dated to the minute; the header counts them all.
TEST_F(HistoryTest, ListsEveryConversationNewestFirstWithItsLastChange)
{
    const QDateTime now = QDateTime(QDate(2024, 5, 20), QTime(9, 41, 30));
    sys::Clock::setManualForTesting(now);
    storedConversation(QStringLiteral("Older"), { QStringLiteral("one") }, 3 * 86400);
    storedConversation(QString(), {}, 3600); // empty, untitled: still listed
    storedConversation(QStringLiteral("Newer"), { QStringLiteral("two") }, 60);
    Launched app;
    // The launch's own fresh conversation is the newest of all.
    EXPECT_EQ(app.titles(), (QStringList { "New Chat", "Newer", "New Chat", "Older" }));
    EXPECT_EQ(app.header(), QStringLiteral("共 4 个会话"));
    EXPECT_EQ(app.history->title(), QStringLiteral("AI 聊天"));
    ui::TableViewCell* newer = app.cell(1);
    ASSERT_TRUE(newer);
    EXPECT_EQ(newer->detailTextLabel()->text(), now.addSecs(-60).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    EXPECT_EQ(newer->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(app.history->_conversationAtRow(4), nullptr);
    EXPECT_EQ(app.history->_conversationAtRow(-1), nullptr);

    for (const ConversationPtr& conversation : ConversationStore::sharedStore().conversations())
        ConversationStore::sharedStore().deleteConversationWithID(conversation->conversationID());
    app.table()->reloadData();
    EXPECT_EQ(app.table()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(app.header(), QStringLiteral("暂无历史会话"));
}

// Typing into the search bar filters by display title only, in any case; the header keeps the full count.
TEST_F(HistoryTest, SearchFiltersByTitleInAnyCase)
{
    storedConversation(QStringLiteral("Alpha notes"), { QStringLiteral("banana bread") }, 50);
    storedConversation(QString(), { QStringLiteral("Hello there") }, 40); // "New Chat"
    storedConversation(QStringLiteral("周末的菜谱"), { QStringLiteral("alpha in the text only") }, 30);
    Launched app;
    ui::SearchBar* bar = app.history->searchBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->placeholder(), QStringLiteral("搜索对话"));

    const struct {
        const char* typed;
        QStringList titles;
    } cases[] = {
        { "ALPHA", { "Alpha notes" } }, // not the conversation whose message says alpha
        { "chat", { "New Chat", "New Chat" } }, // the default title counts; the launch's chat is one of them
        { "菜谱", { "周末的菜谱" } },
        { "banana", {} }, // message contents are not searched
        { "", { "New Chat", "周末的菜谱", "New Chat", "Alpha notes" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(bar->becomeFirstResponder());
        bar->textField()->editor()->selectAll();
        ui::testing::pressKey(Qt::Key_Backspace, bar->textField()->editor());
        ui::testing::typeText(QString::fromUtf8(c.typed), bar->textField()->editor());
        EXPECT_EQ(app.history->searchText(), QString::fromUtf8(c.typed));
        EXPECT_EQ(app.titles(), c.titles);
        EXPECT_EQ(app.header(), QStringLiteral("共 4 个会话"));
    }
    // The keyboard's Search key puts the keyboard away.
    ui::testing::typeText(QStringLiteral("\n"), bar->textField()->editor());
    EXPECT_FALSE(bar->isFirstResponder());
}

// A swipe's delete takes the conversation shown in that row of the filtered list, with no confirmation; its
// archive is gone once the store's queue has run.
TEST_F(HistoryTest, DeleteFromAFilteredListRemovesThatConversationAndItsFile)
{
    const ConversationPtr keep = storedConversation(QStringLiteral("Keep me"), { QStringLiteral("a") }, 50);
    const ConversationPtr drop = storedConversation(QStringLiteral("Drop me"), { QStringLiteral("b") }, 60);
    ConversationStore::sharedStore().waitForPendingWritesForTesting();
    ASSERT_TRUE(QFile::exists(archiveOf(drop)));
    Launched app;
    ui::SearchBar* bar = app.history->searchBar();
    bar->becomeFirstResponder();
    ui::testing::typeText(QStringLiteral("drop"), bar->textField()->editor());
    ASSERT_EQ(app.titles(), QStringList { "Drop me" });

    ASSERT_TRUE(app.table()->showDeleteConfirmation(ui::IndexPath::forRow(0, 0)));
    ui::TableViewCell* cell = app.cell(0);
    ASSERT_TRUE(ui::testing::tap(cell, cell->deleteConfirmationFrame().center()));
    EXPECT_FALSE(ui::AlertView::shownAlert());
    EXPECT_EQ(ConversationStore::sharedStore().conversationWithID(drop->conversationID()), nullptr);
    EXPECT_NE(ConversationStore::sharedStore().conversationWithID(keep->conversationID()), nullptr);
    EXPECT_EQ(app.titles(), QStringList {});
    ConversationStore::sharedStore().waitForPendingWritesForTesting();
    EXPECT_FALSE(QFile::exists(archiveOf(drop)));
    EXPECT_TRUE(QFile::exists(archiveOf(keep)));
}

// The edit button switches the table and its own title together; deleting the conversation the chat screen
// underneath shows moves that screen to a new conversation first, so its next save cannot bring it back.
TEST_F(HistoryTest, EditModeDeletesAndTheChatScreenLetsGoOfADeletedConversation)
{
    Launched app;
    const ConversationPtr shown = storedConversation(QStringLiteral("On screen"), { QStringLiteral("hi") }, 0);
    app.chat()->loadConversation(shown);
    app.table()->reloadData();
    const std::shared_ptr<ui::BarButtonItem> edit = app.history->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->title(), QStringLiteral("编辑"));
    edit->trigger();
    EXPECT_TRUE(app.table()->isEditing());
    EXPECT_TRUE(app.history->isEditing());
    EXPECT_EQ(edit->title(), QStringLiteral("完成"));

    ASSERT_EQ(app.titles().value(0), QStringLiteral("On screen"));
    ui::TableViewCell* cell = app.cell(0);
    ASSERT_TRUE(ui::testing::tap(cell, cell->deleteControlFrame().center()));
    ASSERT_TRUE(ui::testing::tap(cell, cell->deleteConfirmationFrame().center()));
    EXPECT_EQ(ConversationStore::sharedStore().conversationWithID(shown->conversationID()), nullptr);
    ASSERT_TRUE(app.chat()->conversation());
    EXPECT_NE(app.chat()->conversation(), shown);
    EXPECT_TRUE(app.table()->isEditing()) << "the reloaded rows stay in edit mode";

    edit->trigger();
    EXPECT_FALSE(app.table()->isEditing());
    EXPECT_EQ(edit->title(), QStringLiteral("编辑"));
}

// A damaged record without an ID is listed, but a tap pushes nothing and a swipe's delete removes nothing.
TEST_F(HistoryTest, ARecordWithoutAnIDIsListedButNeitherOpenedNorDeleted)
{
    storedConversation(QStringLiteral("valid"), { QStringLiteral("a") }, 120);
    menutest::storeRecordWithoutID(QStringLiteral("lost record"), { QStringLiteral("recover me") }, 60);
    Launched app;
    ConversationStore& store = ConversationStore::sharedStore();
    store.waitForPendingWritesForTesting();
    const QMap<QString, QByteArray> files = test::folderContents(store.conversationsDirectory());
    const QStringList titles = app.titles();
    const int row = int(titles.indexOf(QStringLiteral("lost record")));
    ASSERT_GE(row, 0) << titles.join(u',').toStdString();
    ASSERT_TRUE(titles.contains(QStringLiteral("valid")));

    ASSERT_TRUE(ui::testing::tap(app.cell(row)));
    app.settle();
    EXPECT_EQ(app.nav()->viewControllers().size(), 2u);
    EXPECT_EQ(app.nav()->topViewController(), app.history);

    ASSERT_TRUE(app.table()->showDeleteConfirmation(ui::IndexPath::forRow(row, 0)));
    ui::TableViewCell* cell = app.cell(row);
    ASSERT_TRUE(ui::testing::tap(cell, cell->deleteConfirmationFrame().center()));
    EXPECT_EQ(app.titles(), titles);
    store.waitForPendingWritesForTesting();
    EXPECT_EQ(test::folderContents(store.conversationsDirectory()), files);
}

// A tap opens the row's conversation in a chat screen of its own, pushed over the list; opening leaves no
// stray empty conversation behind.
TEST_F(HistoryTest, TappingARowPushesAChatScreenWithThatConversation)
{
    storedConversation(QStringLiteral("First"), { QStringLiteral("one") }, 50);
    const ConversationPtr second = storedConversation(QStringLiteral("Second"), { QStringLiteral("two") }, 60);
    Launched app;
    ui::SearchBar* bar = app.history->searchBar();
    bar->becomeFirstResponder();
    ui::testing::typeText(QStringLiteral("second"), bar->textField()->editor());
    const qsizetype before = ConversationStore::sharedStore().numberOfConversations();

    ASSERT_TRUE(ui::testing::tap(app.cell(0)));
    app.settle();
    ASSERT_EQ(app.nav()->viewControllers().size(), 3u);
    auto* opened = dynamic_cast<ChatViewController*>(app.nav()->topViewController());
    ASSERT_TRUE(opened);
    EXPECT_NE(opened, app.chat());
    EXPECT_EQ(opened->conversation(), second);
    EXPECT_EQ(opened->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(ConversationStore::sharedStore().numberOfConversations(), before);
    EXPECT_FALSE(app.table()->indexPathForSelectedRow());
}

// The add button returns to the chat screen at the root and starts a new conversation there a moment later.
TEST_F(HistoryTest, AddButtonPopsToTheChatRootThenStartsANewConversation)
{
    Launched app;
    const ConversationPtr shown = storedConversation(QStringLiteral("Busy"), { QStringLiteral("hi") }, 0);
    app.chat()->loadConversation(shown);
    const std::shared_ptr<ui::BarButtonItem> add = app.history->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(add);
    EXPECT_EQ(add->systemItemKind(), ui::BarButtonSystemItem::Add);
    add->trigger();
    app.settle();
    EXPECT_EQ(app.nav()->viewControllers().size(), 1u);
    EXPECT_EQ(app.chat()->conversation(), shown) << "not before the delay";
    EXPECT_TRUE(test::waitUntil([&] { return app.chat()->conversation() != shown; }, historytest::WaitSeconds));
    EXPECT_TRUE(app.chat()->conversation()->messages().isEmpty());
}

TEST_F(HistoryTest, AddButtonUnderAnotherRootOnlyPops)
{
    ui::NavigationController navigation(std::make_unique<ui::ViewController>());
    auto list = std::make_unique<HistoryViewController>();
    HistoryViewController* history = list.get();
    navigation.pushViewController(std::move(list), false);
    history->view();
    history->startNewConversation();
    ui::testing::finishAnimations();
    test::drainMainQueue(HistoryViewController::NewConversationDelay + 0.2);
    EXPECT_EQ(navigation.viewControllers().size(), 1u);
}

// The 管理 button below the list opens the hub, whose four rows open the four management screens.
TEST_F(HistoryTest, ManagementButtonOpensTheHubAndItsRowsOpenTheirScreens)
{
    Launched app;
    auto* button = dynamic_cast<ui::Button*>(app.table()->tableFooterView()->subviews().value(0));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->currentTitle(), QStringLiteral("管理"));
    ASSERT_TRUE(ui::testing::tap(button));
    app.settle();
    auto* hub = dynamic_cast<ManagementViewController*>(app.nav()->topViewController());
    ASSERT_TRUE(hub);
    EXPECT_EQ(hub->title(), QStringLiteral("管理"));
    ui::TableView* table = hub->tableView();
    ASSERT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->dataSource()->titleForHeaderInSection(table, 0), QStringLiteral("配置"));
    EXPECT_EQ(table->dataSource()->titleForHeaderInSection(table, 1), QStringLiteral("工具"));

    const struct {
        int section, row;
        const char* text;
        std::function<bool(ui::ViewController*)> opens;
    } rows[] = {
        { 0, 0, "设置", [](ui::ViewController* c) { return dynamic_cast<SettingsViewController*>(c) != nullptr; } },
        { 1, 0, "模型管理", [](ui::ViewController* c) { return dynamic_cast<ModelManagementViewController*>(c) != nullptr; } },
        { 1, 1, "角色管理", [](ui::ViewController* c) { return dynamic_cast<CharacterManagementViewController*>(c) != nullptr; } },
        { 1, 2, "日志", [](ui::ViewController* c) { return dynamic_cast<LogViewController*>(c) != nullptr; } },
    };
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);
    EXPECT_EQ(table->numberOfRowsInSection(1), 3);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        ui::TableViewCell* cell = table->cellForRowAtIndexPath(ui::IndexPath::forRow(r.row, r.section));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->textLabel()->text(), QString::fromUtf8(r.text));
        ASSERT_TRUE(ui::testing::tap(cell));
        app.settle();
        EXPECT_TRUE(r.opens(app.nav()->topViewController()));
        EXPECT_FALSE(table->indexPathForSelectedRow());
        app.nav()->popViewController(false);
        app.settle();
        ASSERT_EQ(app.nav()->topViewController(), hub);
    }
}

// A theme change restyles the search bar and rebuilds the footer in the new colours.
TEST_F(HistoryTest, ThemeChangeRestylesTheSearchBar)
{
    Launched app;
    EXPECT_EQ(app.history->searchBar()->barStyle(), ui::BarStyle::Default);
    iOS6Theme::setDarkMode(true);
    app.settle();
    EXPECT_EQ(app.history->searchBar()->barStyle(), ui::BarStyle::Black);
    auto* button = dynamic_cast<ui::Button*>(app.table()->tableFooterView()->subviews().value(0));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->backgroundColor(), iOS6Theme::bubbleAssistantColor());
    iOS6Theme::setDarkMode(false);
}

}
