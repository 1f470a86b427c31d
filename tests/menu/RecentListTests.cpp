// The menu sheet's recent conversations, search and delete, driven as a user would.

#include "MenuTestSupport.h"

#include "App/iOS6Theme.h"
#include "Controllers/ConversationExportFile.h"
#include "sys/Paths.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"
#include "ui/TextField.h"
#include "Views/ComposerView.h"

#include <QApplication>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using menutest::Launched;
using menutest::storedConversation;

namespace {

class MenuRecentTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        sys::Clock::restoreForTesting();
        ConversationStore::sharedStore().waitForPendingWritesForTesting();
    }
};

QStringList rowTitles(ui::TableView* table, int section)
{
    QStringList titles;
    for (int row = 0; row < table->numberOfRowsInSection(section); ++row) {
        const ui::IndexPath path = ui::IndexPath::forRow(row, section);
        table->scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::Middle, false);
        ui::TableViewCell* cell = table->cellForRowAtIndexPath(path);
        titles.append(cell ? cell->textLabel()->text() : QStringLiteral("<none>"));
    }
    return titles;
}

QString headerTitle(ui::TableView* table, int section)
{
    return table->dataSource()->titleForHeaderInSection(table, section).value_or(QStringLiteral("<null>"));
}

// Runs three stored states on the same launch path: no conversations with messages, six, and
// seven. Collapsed, seven gives six conversation rows plus a show-more row, so the row count is 7
// in both the collapsed and the expanded state.
TEST_F(MenuRecentTest, RecentSectionWithNoneSixAndSevenConversations)
{
    struct Case {
        int nonEmpty;
        int rows;
        bool showMore;
    };
    // Each case gives the number of conversations with messages, the expected row count of section
    // 2, and whether a show-more row is expected as the seventh row.
    for (const Case& c : { Case { 0, 0, false }, Case { 6, 6, false }, Case { 7, 7, true } }) {
        SCOPED_TRACE(c.nonEmpty);
        // The shared store keeps what earlier iterations and tests stored, so it is emptied before
        // each case to make the counts exact.
        for (const ConversationPtr& conversation : ConversationStore::sharedStore().conversations())
            ConversationStore::sharedStore().deleteConversationWithID(conversation->conversationID());
        storedConversation(QStringLiteral("empty"), {}, 1); // the newest, and never listed
        // The ages 100 + i make conv 0 the newest of these; all of them are older than the "empty"
        // one, which is 1 old.
        for (int i = 0; i < c.nonEmpty; ++i)
            storedConversation(QStringLiteral("conv %1").arg(i), { QStringLiteral("hi") }, 100 + i);
        Launched app;
        DrawerViewController* drawer = app.drawer();
        drawer->openSidebar();
        app.settle();
        ui::TableView* table = app.table();
        // The sheet always has three sections, and the recent conversations are section 2.
        ASSERT_EQ(table->numberOfSections(), 3);
        EXPECT_EQ(table->numberOfRowsInSection(2), c.rows);
        // The total counts only conversations with messages, so the stored "empty" one never adds
        // to it.
        EXPECT_EQ(drawer->recentTotalCount(), c.nonEmpty);
        // With nothing listed, the header title is an empty string rather than absent, and the
        // header height drops from 26 to 8.
        EXPECT_EQ(headerTitle(table, 2), c.nonEmpty ? QStringLiteral("最近对话") : QString(""));
        EXPECT_EQ(table->delegate()->heightForHeaderInSection(table, 2).value_or(-1), c.nonEmpty ? 26.0 : 8.0);
        const QStringList titles = rowTitles(table, 2);
        // At most six conversations show before the show-more row, so with seven only the first
        // six titles are checked here.
        for (int i = 0; i < std::min(c.nonEmpty, 6); ++i)
            EXPECT_EQ(titles.value(i), QStringLiteral("conv %1").arg(i)); // newest first
        if (!c.showMore)
            continue;
        // With seven conversations, row 6 is the show-more row, and its text counts the one hidden
        // conversation.
        EXPECT_EQ(titles.value(6), QStringLiteral("显示更多…（还有 1 个对话）"));

        // Tapping show-more expands the list in place: the sheet stays open, and row 6 becomes the
        // seventh conversation, so the row count is still 7.
        ASSERT_TRUE(ui::testing::tap(app.cell(2, 6)));
        app.settle();
        EXPECT_TRUE(drawer->isOpen());
        EXPECT_EQ(table->numberOfRowsInSection(2), 7);
        EXPECT_EQ(rowTitles(table, 2).value(6), QStringLiteral("conv 6"));
        // The sheet is closed without animation and opened again to show that the expanded state
        // is kept between openings.
        drawer->closeSidebarAnimated(false);
        drawer->openSidebar();
        app.settle();
        EXPECT_EQ(table->numberOfRowsInSection(2), 7) << "stays expanded";
    }
}

// The clock is fixed so each offset is exact. Anything under 60 s, or in the future, gives "刚刚".
// 150 s is 2.5 minutes and gives 2, while 90 s (1.5) also gives 2, so halves round to even. 3580 s
// gives 60 minutes rather than one hour, 86399 s gives 24 hours, and eight days gives a month-day
// date.
TEST_F(MenuRecentTest, RelativeDatesRoundAsPrintfDoes)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2024-05-20T12:00:00"), Qt::ISODate);
    sys::Clock::setManualForTesting(now);
    const struct {
        double ago;
        const char* text;
    } cases[] = {
        { 30, "刚刚" }, { -500, "刚刚" }, { 59.9, "刚刚" }, { 90, "2分钟前" }, { 150, "2分钟前" }, { 3580, "60分钟前" },
        { 5400, "2小时前" }, { 86399, "24小时前" }, { 2 * 86400, "2天前" }, { 8 * 86400, "05-12" },
    };
    // The age is turned into milliseconds and subtracted from now, so the negative case lies 500 s
    // in the future.
    for (const auto& c : cases)
        EXPECT_EQ(DrawerViewController::_relativeDateString(now.addMSecs(qint64(-c.ago * 1000))), QString::fromUtf8(c.text)) << c.ago;
    // An invalid date gives an empty string, not a relative text.
    EXPECT_EQ(DrawerViewController::_relativeDateString(QDateTime()), QString(""));
}

// The search matches the title or only the last message, ignores case, and trims the query. The
// launch also adds an empty "New Chat" of its own, which the "new" case counts.
TEST_F(MenuRecentTest, SearchMatchesTitleAndLastMessage)
{
    storedConversation(QStringLiteral("Alpha notes"), { QStringLiteral("first"), QStringLiteral("second") }, 50);
    storedConversation(QString(), { QStringLiteral("Hello there") }, 40); // still titled "New Chat"
    storedConversation(QStringLiteral("Recipes"), { QStringLiteral("Chocolate CAKE") }, 30);
    storedConversation(QString(), {}, 20); // empty: not recent, but searchable
    Launched app;
    DrawerViewController* drawer = app.drawer();
    drawer->openSidebar();
    app.settle();
    ui::TableView* table = app.table();

    const struct {
        const char* query;
        QStringList titles;
    } cases[] = {
        { "alpha", { "Alpha notes" } },
        { "SECOND", { "Alpha notes" } },       // the last message, any case
        { "first", {} },                       // not the last message
        { "cake", { "Recipes" } },
        { "chat hello", { "New Chat" } },      // across the joining space
        { "  recipes\n", { "Recipes" } },
        { "new", { "New Chat", "New Chat", "New Chat" } }, // the launch's empty chat, the empty one, "Hello there"
        { "zzz", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // Any non-blank query replaces the three menu sections with one result section.
        drawer->_applySearchQuery(QString::fromUtf8(c.query));
        ASSERT_EQ(table->numberOfSections(), 1);
        EXPECT_EQ(headerTitle(table, 0), QStringLiteral("对话搜索结果"));
        EXPECT_EQ(rowTitles(table, 0), c.titles);
    }
    // A result row shows the matched conversation's last message as its detail text, with its
    // original case.
    drawer->_applySearchQuery(QStringLiteral("cake"));
    ui::TableViewCell* hit = app.cell(0, 0);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->detailTextLabel()->text(), QStringLiteral("Chocolate CAKE"));

    // A query of only spaces ends the search: no query is held, and the three sections return.
    drawer->_applySearchQuery(QStringLiteral("   "));
    EXPECT_FALSE(drawer->searchQuery().has_value());
    EXPECT_EQ(table->numberOfSections(), 3);

    // Typing in the field searches as the text changes; emptying it ends the search.
    ASSERT_TRUE(ui::testing::tap(drawer->searchField()));
    // "hel" matches only the last message "Hello there", whose conversation is still titled "New
    // Chat".
    ASSERT_TRUE(ui::testing::typeText(QStringLiteral("hel"), drawer->searchField()));
    EXPECT_EQ(drawer->searchQuery().value_or(QString()), QStringLiteral("hel"));
    EXPECT_EQ(rowTitles(table, 0), QStringList { QStringLiteral("New Chat") });
    // Three backspaces empty the three typed letters, and an empty field ends the search.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(ui::testing::pressKey(Qt::Key_Backspace, drawer->searchField()));
    EXPECT_FALSE(drawer->searchQuery().has_value());
    EXPECT_EQ(table->numberOfSections(), 3);

    // The field's clear button empties it and ends the search at once, while the field is still edited.
    ASSERT_TRUE(ui::testing::typeText(QStringLiteral("hel"), drawer->searchField()));
    ASSERT_EQ(table->numberOfSections(), 1);
    // The tap lands at the centre of the clear button's rectangle inside the field.
    ASSERT_TRUE(ui::testing::tap(drawer->searchField(), drawer->searchField()->clearButtonRect().center()));
    EXPECT_EQ(drawer->searchField()->text(), QString(""));
    EXPECT_TRUE(drawer->searchField()->isEditing());
    EXPECT_FALSE(drawer->searchQuery().has_value());
    EXPECT_EQ(table->numberOfSections(), 3);
}

// 25 conversations match with ages 100 to 124. Only the 20 newest are returned, newest first, so
// "match 0" to "match 19" remain and "match 20" to "match 24" are dropped.
TEST_F(MenuRecentTest, SearchListsTheTwentyNewest)
{
    for (int i = 0; i < 25; ++i)
        storedConversation(QStringLiteral("match %1").arg(i), { QStringLiteral("x") }, 100 + i);
    Launched app;
    app.drawer()->_applySearchQuery(QStringLiteral("MATCH"));
    const QList<ConversationPtr>& results = app.drawer()->searchResults();
    ASSERT_EQ(results.size(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(results[i]->title(), QStringLiteral("match %1").arg(i));
}

// "tapped" (age 60) is newer than "other" (age 120), so it starts at row 0. The tap closes the
// sheet before the conversation opens.
TEST_F(MenuRecentTest, RecentRowOpensTheConversationTappedEvenWhenTheListChanges)
{
    ConversationPtr tapped = storedConversation(QStringLiteral("tapped"), { QStringLiteral("a") }, 60);
    ConversationPtr other = storedConversation(QStringLiteral("other"), { QStringLiteral("b") }, 120);
    Launched app;
    DrawerViewController* drawer = app.drawer();
    drawer->openSidebar();
    app.settle();
    ASSERT_EQ(app.cell(2, 0)->textLabel()->text(), QStringLiteral("tapped"));
    ASSERT_TRUE(ui::testing::tap(app.cell(2, 0)));
    EXPECT_FALSE(drawer->isOpen());

    // During the close another conversation becomes the newest and the list is rebuilt.
    other->messages().append(Message::messageWithRole(Message::User, QStringLiteral("c")));
    other->setUpdatedAt(sys::Clock::now());
    ConversationStore::sharedStore().saveConversation(other);
    drawer->_rebuildRecentList();
    ASSERT_EQ(drawer->recentConversations().front(), other);

    // The chat must still end on the conversation that was tapped, not on whatever row 0 holds
    // after the rebuild.
    ASSERT_TRUE(test::waitUntil([&] { return app.chat()->conversation() == tapped; }, menutest::WaitSeconds));
}

TEST_F(MenuRecentTest, SearchResultOpensItsConversation)
{
    ConversationPtr wanted = storedConversation(QStringLiteral("Needle"), { QStringLiteral("a") }, 60);
    storedConversation(QStringLiteral("Hay"), { QStringLiteral("b") }, 10);
    Launched app;
    app.drawer()->openSidebar();
    app.drawer()->_applySearchQuery(QStringLiteral("needle"));
    app.settle();
    ASSERT_TRUE(ui::testing::tap(app.cell(0, 0)));
    ASSERT_TRUE(test::waitUntil([&] { return app.chat()->conversation() == wanted; }, menutest::WaitSeconds));
}

// Long-presses the row; the action sheet and the alert take the given answers (none: left open).
void longPressDelete(Launched& app, int section, int row, int sheetAnswer, std::optional<int> alertAnswer)
{
    // The answers are queued before the long press, so the sheet and the alert find them when they
    // appear.
    ui::ActionSheet::setNextAnswerForTesting(sheetAnswer);
    if (alertAnswer)
        ui::AlertView::setNextAnswerForTesting(*alertAnswer);
    ui::TableViewCell* cell = app.cell(section, row);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(ui::testing::longPress(cell, std::nullopt, 1.0));
    // The short settle gives the sheet and the alert time to show and to take their queued
    // answers.
    app.settle(0.2);
}

TEST_F(MenuRecentTest, DeletingAsksTwiceAndCancellingKeepsTheConversation)
{
    ConversationPtr kept = storedConversation(QStringLiteral("Keep me"), { QStringLiteral("a") }, 60);
    Launched app;
    DrawerViewController* drawer = app.drawer();
    drawer->openSidebar();
    app.settle();

    // Cancel on the sheet (destructive 0, cancel 1), then on the alert (cancel 0).
    longPressDelete(app, 2, 0, 1, std::nullopt);
    // Cancelling on the sheet clears the conversation held for deletion.
    EXPECT_TRUE(drawer->pendingDeleteConversationID().isEmpty());
    // Sheet answer 0 is the destructive button; alert answer 0 cancels, so the conversation is
    // kept even after the second question.
    longPressDelete(app, 2, 0, 0, 0);
    EXPECT_TRUE(drawer->pendingDeleteConversationID().isEmpty());
    EXPECT_EQ(ConversationStore::sharedStore().conversationWithID(kept->conversationID()), kept);
    EXPECT_EQ(app.table()->numberOfRowsInSection(2), 1);

    // Left open: the sheet's title and tag, then the alert's texts.
    ASSERT_TRUE(ui::testing::longPress(app.cell(2, 0), std::nullopt, 1.0));
    app.settle();
    ui::ActionSheet* sheet = ui::ActionSheet::shownActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->tag(), DrawerViewController::DeleteActionSheetTag);
    EXPECT_EQ(sheet->title(), QStringLiteral("删除对话 \"Keep me\""));
    // While the sheet is shown, the conversation's ID is held as the pending deletion.
    EXPECT_EQ(drawer->pendingDeleteConversationID(), kept->conversationID());
    sheet->pressButtonAtIndex(sheet->destructiveButtonIndex());
    app.settle(0.2);
    ui::AlertView* alert = ui::AlertView::shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), DrawerViewController::DeleteAlertTag);
    EXPECT_EQ(alert->title(), QStringLiteral("确认删除对话?"));
    EXPECT_EQ(alert->message(), QStringLiteral("删除后无法恢复 \"Keep me\""));
    // Button 0 on the alert cancels, so the conversation stays in the store.
    alert->pressButtonAtIndex(0);
    app.settle(0.2);
    EXPECT_TRUE(ConversationStore::sharedStore().conversationWithID(kept->conversationID()));
}

// "Open one" (age 60) is the newer one and sits at row 0, and it is also the conversation loaded
// in the chat.
TEST_F(MenuRecentTest, DeletingTheOpenConversationStartsANewOneFirst)
{
    ConversationPtr open = storedConversation(QStringLiteral("Open one"), { QStringLiteral("a") }, 60);
    ConversationPtr older = storedConversation(QStringLiteral("Older"), { QStringLiteral("b") }, 600);
    Launched app;
    app.chat()->loadConversation(open);
    // Waiting for the store's writes ensures the open conversation's file is on disk before it is
    // deleted.
    ConversationStore::sharedStore().waitForPendingWritesForTesting();
    // Each conversation is stored as <conversations directory>/<ID>.conv.
    const QString file = ConversationStore::sharedStore().conversationsDirectory() + u'/' + open->conversationID() + QStringLiteral(".conv");
    ASSERT_TRUE(QFile::exists(file));
    DrawerViewController* drawer = app.drawer();
    drawer->openSidebar();
    app.settle();
    ASSERT_EQ(app.cell(2, 0)->textLabel()->text(), QStringLiteral("Open one"));

    // Sheet answer 0 is the destructive button, and alert answer 1 confirms the deletion.
    longPressDelete(app, 2, 0, 0, 1);
    // The chat has moved to a new conversation with no messages, so it no longer shows the deleted
    // one.
    EXPECT_NE(app.chat()->conversation(), open);
    EXPECT_TRUE(app.chat()->conversation()->messages().isEmpty());
    // The new empty conversation is not listed, so only "older" remains in the recent list.
    EXPECT_EQ(drawer->recentConversations(), QList<ConversationPtr> { older });
    EXPECT_EQ(app.table()->numberOfRowsInSection(2), 1);
    // The file is removed by a store write, so the test waits for it before checking the disk.
    ConversationStore::sharedStore().waitForPendingWritesForTesting();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(ConversationStore::sharedStore().conversationWithID(open->conversationID()));
}

// The entry titled `title` of a JSON array of conversations.
QJsonObject entryTitled(const QJsonArray& entries, const QString& title)
{
    // The first entry with that title is returned. With no match the result is an empty object,
    // and the later ID checks then fail.
    for (const QJsonValue& entry : entries) {
        if (entry.toObject()[QStringLiteral("title")].toString() == title)
            return entry.toObject();
    }
    return {};
}

// A damaged record without an ID is listed, found and exported with "id": "" (in the readable export and in the
// settings' export), but never opened or deleted, and no file is written or removed for it.
TEST_F(MenuRecentTest, ARecordWithoutAnIDIsListedAndExportedButNeitherOpenedNorDeleted)
{
    storedConversation(QStringLiteral("valid"), { QStringLiteral("a") }, 120);
    menutest::storeRecordWithoutID(QStringLiteral("lost record"), { QStringLiteral("recover me") }, 60);
    ConversationStore& store = ConversationStore::sharedStore();
    Launched app;
    DrawerViewController* drawer = app.drawer();
    // The conversation shown after launch is kept, to prove that taps on the damaged row open
    // nothing.
    const ConversationPtr shown = app.chat()->conversation();
    store.waitForPendingWritesForTesting();
    // The folder is snapshotted after the launch's writes settle, and compared at the end to show
    // that nothing was written or removed.
    const QMap<QString, QByteArray> files = test::folderContents(store.conversationsDirectory());
    drawer->openSidebar();
    app.settle();
    // "lost record" (age 60) is newer than "valid" (age 120), so it is listed first.
    ASSERT_EQ(rowTitles(app.table(), 2), QStringList({ QStringLiteral("lost record"), QStringLiteral("valid") }));

    // As a recent row and as a search result: a long press offers no deletion, a tap opens nothing.
    for (bool searching : { false, true }) {
        SCOPED_TRACE(searching);
        drawer->openSidebar();
        // An empty query ends any search, so the recent rows show in section 2.
        drawer->_applySearchQuery(searching ? QStringLiteral("recover") : QString());
        app.settle();
        // Search results sit in section 0, and recent rows in section 2.
        const int section = searching ? 0 : 2;
        ASSERT_EQ(rowTitles(app.table(), section).value(0), QStringLiteral("lost record"));
        ASSERT_TRUE(ui::testing::longPress(app.cell(section, 0), std::nullopt, 1.0));
        app.settle(0.2);
        EXPECT_FALSE(ui::ActionSheet::shownActionSheet());
        EXPECT_TRUE(drawer->pendingDeleteConversationID().isEmpty());
        ASSERT_TRUE(ui::testing::tap(app.cell(section, 0)));
        // The longer settle gives the tap time to take effect before checking that the shown
        // conversation is unchanged.
        app.settle(0.6);
        EXPECT_EQ(app.chat()->conversation(), shown);
    }
    drawer->openSidebar();
    drawer->_applySearchQuery(QString());
    app.settle();

    // Row 4 of section 1 starts the readable export, which reports with an alert titled "导出成功".
    ASSERT_TRUE(ui::testing::tap(app.cell(1, 4)));
    ASSERT_TRUE(test::waitUntil([] { return ui::AlertView::shownAlert(); }, menutest::WaitSeconds));
    ui::AlertView* alert = ui::AlertView::shownAlert();
    ASSERT_EQ(alert->title(), QStringLiteral("导出成功"));
    // The alert message's second line is the exported file's name, and the file is read from the
    // documents folder.
    const QString fileName = alert->message().split(u'\n').value(1);
    alert->pressButtonAtIndex(0);
    QFile readable(sys::Paths::documents() + u'/' + fileName);
    ASSERT_TRUE(readable.open(QIODevice::ReadOnly));
    const QJsonObject exported = entryTitled(QJsonDocument::fromJson(readable.readAll()).array(), QStringLiteral("lost record"));
    // The ID must be present as an empty string, not left out or written as null.
    EXPECT_TRUE(exported[QStringLiteral("id")].isString());
    EXPECT_EQ(exported[QStringLiteral("id")].toString(), QStringLiteral(""));
    EXPECT_EQ(exported[QStringLiteral("messages")].toArray().at(0).toObject()[QStringLiteral("content")].toString(),
        QStringLiteral("recover me"));

    // ConversationExportFile::jsonData produces the settings' export, whose "conversations" array
    // holds an entry with a non-empty "data" value.
    const QJsonObject archived = entryTitled(QJsonDocument::fromJson(ConversationExportFile::jsonData(store.conversations()))
                                                 .object()[QStringLiteral("conversations")]
                                                 .toArray(),
        QStringLiteral("lost record"));
    EXPECT_TRUE(archived[QStringLiteral("id")].isString());
    EXPECT_EQ(archived[QStringLiteral("id")].toString(), QStringLiteral(""));
    EXPECT_FALSE(archived[QStringLiteral("data")].toString().isEmpty());

    store.waitForPendingWritesForTesting();
    // The folder must be byte-for-byte as it was after launch.
    EXPECT_EQ(test::folderContents(store.conversationsDirectory()), files);
    // The three conversations are "valid", "lost record" and the empty one the launch created.
    EXPECT_EQ(store.numberOfConversations(), 3);
}

// "topic one" (age 60) is the newer one and is result row 0. Deleting it leaves only "topic two"
// in both the results and the table.
TEST_F(MenuRecentTest, DeletingWhileSearchingRemovesTheResult)
{
    storedConversation(QStringLiteral("topic one"), { QStringLiteral("a") }, 60);
    ConversationPtr second = storedConversation(QStringLiteral("topic two"), { QStringLiteral("b") }, 120);
    Launched app;
    DrawerViewController* drawer = app.drawer();
    drawer->openSidebar();
    drawer->_applySearchQuery(QStringLiteral("topic"));
    app.settle();
    longPressDelete(app, 0, 0, 0, 1);
    EXPECT_EQ(drawer->searchResults(), QList<ConversationPtr> { second });
    EXPECT_EQ(rowTitles(app.table(), 0), QStringList { QStringLiteral("topic two") });
}

}

// The glossy card behind a row follows the row when the window is made wider or narrower.
TEST_F(MenuRecentTest, RowCardsFollowTheWindowWidth)
{
    // The flat look draws no card, so there is nothing to check there.
    if (IsIOS7OrLater())
        GTEST_SKIP() << "the flat look draws no card";
    storedConversation(QStringLiteral("一个对话"), { QStringLiteral("hi") }, 100);
    Launched app;
    // The window starts at 320 wide, and is then made wider, narrower and 320 again.
    app.window()->resize(320, 568);
    app.drawer()->openSidebar();
    app.settle();
    for (int width : { 480, 260, 320 }) {
        SCOPED_TRACE(width);
        app.window()->resize(width, 568);
        app.settle();
        // Row 0 of section 1 and row 0 of section 2 are each checked.
        for (const ui::IndexPath& path : { ui::IndexPath::forRow(0, 1), ui::IndexPath::forRow(0, 2) }) {
            ui::TableViewCell* cell = app.cell(path.section, path.row);
            ASSERT_TRUE(cell && cell->backgroundView());
            // The card is found in the row's background view by tag 777.
            ui::View* card = cell->backgroundView()->viewWithTag(777);
            ASSERT_TRUE(card);
            // Its layout pass is queued behind the resize; a loaded machine may not have reached it yet.
            cell->backgroundView()->layoutIfNeeded();
            // The background is 20 narrower than the window. At 480 it is 460 wide, and the card
            // fills it with a top of 1.5 and a height of 39.
            EXPECT_EQ(cell->backgroundView()->frame().width(), width - 20);
            EXPECT_EQ(card->frame(), QRectF(0, 1.5, width - 20, 39));
        }
    }
}

// The open sheet covers the whole chat screen: Tab must not carry typing into the chat's input behind it.
TEST_F(MenuRecentTest, TabWhileTheSheetIsOpenStaysOnTheSheet)
{
    Launched app;
    // The window is activated and the queued events handled, so that key presses and focus changes
    // reach it.
    app.window()->activateWindow();
    QCoreApplication::processEvents();
    app.drawer()->openSidebar();
    app.settle();
    ui::View* chatView = app.nav()->view();
    // Six Tab presses are sent to whatever holds focus. After each one, focus must not be inside
    // the chat's view.
    for (int i = 0; i < 6; ++i) {
        QWidget* focused = QApplication::focusWidget();
        ui::testing::pressKey(Qt::Key_Tab, focused ? focused : app.window());
        focused = QApplication::focusWidget();
        EXPECT_FALSE(focused && chatView->isAncestorOf(focused)) << i;
    }
    // The typing goes to the focused widget, so the chat's input must stay empty.
    ui::testing::typeText(QStringLiteral("abc"));
    EXPECT_EQ(app.chat()->composer()->textView()->text(), QString());

    // Closed again, the chat's input takes the keyboard as before.
    app.drawer()->closeSidebarAnimated(false);
    app.settle();
    // The tap gives the input the focus before typing.
    ui::testing::tap(app.chat()->composer()->textView());
    ui::testing::typeText(QStringLiteral("hi"));
    EXPECT_EQ(app.chat()->composer()->textView()->text(), QStringLiteral("hi"));
}
