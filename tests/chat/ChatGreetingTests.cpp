// The empty chat's greeting: the line by the hour, the phrase by the date, the suggestion chips filling the
// input bar, and the greeting giving way to the conversation.

#include "ChatTestSupport.h"

#include "App/AppDelegate.h"
#include "App/iOS6Theme.h"
#include "Controllers/ChatViewController.h"
#include "Controllers/DrawerViewController.h"
#include "Controllers/SettingsViewController.h"
#include "support/LaunchedApp.h"
#include "support/TestUtil.h"
#include "sys/Clock.h"
#include "sys/UserDefaults.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/ScrollView.h"
#include "ui/Testing.h"
#include "ui/TextView.h"

#include <gtest/gtest.h>

namespace {

// Builds a local date-time from an ISO date and a clock time with seconds left at zero, so each
// case falls exactly on the minute it names.
QDateTime at(const char* date, int hour, int minute = 0)
{
    return QDateTime(QDate::fromString(QString::fromLatin1(date), Qt::ISODate), QTime(hour, minute));
}

using LaunchedChat = test::LaunchedApp;

// Checks greetingFor at both edges of every hour band. The first and last minute of a band must
// give the same pair of lines, and the next minute must switch bands. The 23:00 and 0:00 cases
// land in the same band, so that band wraps past midnight.
TEST(ChatGreeting, HourBandsAndTheDatePhrase)
{
    // The first line depends only on the hour band. The second line also depends on the date, so
    // within one band and one date it must not change from the first minute to the last.
    struct Case {
        const char* date;
        int hour;
        int minute;
        const char* line1;
        const char* line2;
    };
    // 2024-02-29 hashes past 2^31 (phrase 1 of 3 taken unsigned); 2025-01-01 picks 1 of 4 and 2 of 3.
    const Case cases[] = {
        { "2024-02-29", 4, 59, "凌晨好", "别熬了" },
        { "2024-02-29", 0, 0, "凌晨好", "别熬了" },
        { "2024-02-29", 23, 0, "凌晨好", "别熬了" },
        { "2025-01-01", 5, 0, "早上好", "又是一天，准备好了吗？" },
        { "2025-01-01", 8, 59, "早上好", "又是一天，准备好了吗？" },
        { "2025-01-01", 9, 0, "上午好", "今天顺利吗？" },
        { "2025-01-01", 10, 59, "上午好", "今天顺利吗？" },
        { "2024-02-29", 11, 0, "中午好", "饿了吗" },
        { "2024-02-29", 12, 59, "中午好", "饿了吗" },
        { "2025-01-01", 13, 0, "下午好", "喝杯茶？" },
        { "2025-01-01", 17, 59, "下午好", "喝杯茶？" },
        { "2024-02-29", 18, 0, "晚上好", "聊点什么呢？" },
        { "2024-02-29", 22, 59, "晚上好", "聊点什么呢？" },
    };
    for (const Case& c : cases) {
        // The trace puts the date and time into every failure message, since all cases run under
        // one test. QString::arg does not pad, so midnight prints as "2024-02-29 0:0".
        SCOPED_TRACE(QStringLiteral("%1 %2:%3").arg(QString::fromLatin1(c.date)).arg(c.hour).arg(c.minute).toStdString());
        const ChatViewController::Greeting greeting = ChatViewController::greetingFor(at(c.date, c.hour, c.minute));
        EXPECT_EQ(greeting.line1, QString::fromUtf8(c.line1));
        EXPECT_EQ(greeting.line2, QString::fromUtf8(c.line2));
    }
    // Pins the raw date hashes themselves. A change to the hash fails here even when the phrases
    // it happens to pick stay the same.
    EXPECT_EQ(ChatViewController::greetingDateHash(QStringLiteral("2024-02-29")), 3681655525u);
    EXPECT_EQ(ChatViewController::greetingDateHash(QStringLiteral("2025-01-01")), 274162049u);
}

// The expectations fit a width of (row − 40) / 3 with a floor of 80. A 320-point row gives 93.33,
// which is compared with a tolerance. A 279-point row would give 79.67 and so yields exactly 80,
// as does 200.
TEST(ChatGreeting, ChipWidthIsAThirdOfTheRowButNeverBelowEighty)
{
    EXPECT_NEAR(ChatViewController::suggestionChipWidth(320), 280.0 / 3, 1e-9);
    EXPECT_EQ(ChatViewController::suggestionChipWidth(279), 80);
    EXPECT_EQ(ChatViewController::suggestionChipWidth(200), 80);
}

// Launches the whole app on an empty conversation. It checks that the placeholder covers the chat
// view and greets for the current local time, then checks the chip row layout and what a chip tap
// does to the input bar.
TEST(ChatGreeting, EmptyChatShowsTheGreetingAndAChipFillsTheInputBar)
{
    LaunchedChat app;
    ASSERT_TRUE(app.launched);
    ChatViewController* chat = app.chat();
    ASSERT_TRUE(chat);
    ui::View* placeholder = chat->emptyPlaceholderView();
    ASSERT_TRUE(placeholder);
    EXPECT_FALSE(placeholder->isHidden());
    EXPECT_EQ(placeholder->frame(), chat->view()->bounds());
    const ChatViewController::Greeting expected = ChatViewController::greetingFor(sys::Clock::now().toLocalTime());
    EXPECT_EQ(chat->greetingLine1Label()->text(), expected.line1);
    EXPECT_EQ(chat->greetingLine2Label()->text(), expected.line2);
    // The input bar stays above the greeting.
    const QList<ui::View*> layers = chat->view()->subviews();
    // Subview order is drawing order, with later entries drawn on top. The composer must come
    // after the full-size placeholder, or the placeholder would cover it.
    EXPECT_GT(layers.indexOf(chat->composer()), layers.indexOf(placeholder));

    ui::ScrollView* row = chat->suggestionScrollView();
    ASSERT_TRUE(row);
    const QStringList& presets = ChatViewController::_suggestionPresets();
    // The position sums below assume exactly 14 presets, so the count is pinned before they run.
    ASSERT_EQ(presets.size(), 14);
    const double width = ChatViewController::suggestionChipWidth(row->bounds().width());
    for (int i = 0; i < presets.size(); ++i) {
        // Each chip is looked up by tag 8000 plus its preset index. A missing tag, or a view that
        // is not a Button, fails with the index in the message.
        auto* chip = dynamic_cast<ui::Button*>(row->viewWithTag(8000 + i));
        ASSERT_TRUE(chip) << i;
        EXPECT_EQ(chip->title(), presets[i]);
        // Chips start 12 points in, and each next one sits one chip width plus an 8-point gap
        // further on. With a width of 93.33, the second chip is at 12 + 101.33 = 113.33.
        EXPECT_NEAR(chip->frame().x(), 12 + i * (width + 8), 1e-6);
    }
    // The content width includes a trailing gap after the last chip. With a width of 93.33 it is
    // 12 + 14 × 101.33 = 1430.67.
    EXPECT_NEAR(row->contentSize().width(), 12 + 14 * (width + 8), 1e-6);

    // A tap replaces what was typed and opens the keyboard; the user still sends.
    ui::TextView* field = chat->composer()->textView();
    ASSERT_TRUE(ui::testing::tap(field));
    ASSERT_TRUE(ui::testing::typeText(QStringLiteral("half typed"), field));
    // The keyboard is dismissed before the chip tap, so the first-responder check afterwards shows
    // that the chip tap itself opens the keyboard again.
    field->resignFirstResponder();
    ASSERT_TRUE(ui::testing::tap(row->viewWithTag(8001)));
    // Tag 8001 is the second chip. The field must hold presets[1] alone, with "half typed"
    // replaced rather than kept in front.
    EXPECT_EQ(field->text(), presets[1]);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(chat->conversation()->messages().isEmpty());
}

// A conversation with one message hides the placeholder. Starting a new, empty conversation shows
// it again, still layered under the input bar and the search status bar.
TEST(ChatGreeting, HidesWhileTheConversationHasMessages)
{
    LaunchedChat app;
    ASSERT_TRUE(app.launched);
    ChatViewController* chat = app.chat();
    ASSERT_TRUE(chat);
    ui::View* placeholder = chat->emptyPlaceholderView();
    ASSERT_TRUE(placeholder);

    // One User message is enough to make the conversation non-empty. It is loaded straight into
    // the chat without being saved.
    ConversationPtr withMessage = ConversationStore::sharedStore().createNewConversation();
    withMessage->appendMessage(Message::messageWithRole(Message::User, QStringLiteral("hello")));
    chat->loadConversation(withMessage);
    EXPECT_TRUE(placeholder->isHidden());

    // Showing the placeholder again must not lift it above its siblings. It stays below both the
    // composer and the search status view in the subview order.
    chat->startNewConversation();
    EXPECT_FALSE(placeholder->isHidden());
    const QList<ui::View*> layers = chat->view()->subviews();
    EXPECT_GT(layers.indexOf(chat->composer()), layers.indexOf(placeholder));
    EXPECT_GT(layers.indexOf(chat->searchStatusView()), layers.indexOf(placeholder));
}

TEST(ChatGreeting, SuggestionsSwitchedOffLeaveOnlyTheTwoLines)
{
    // The setting is written before the app launches. The inner scope destroys the launched app
    // before the key is removed, so later tests start from the default.
    auto& defaults = sys::UserDefaults::standard();
    const QString key = QString::fromLatin1(SettingsKeyShowSuggestions);
    defaults.setBool(key, false);
    {
        LaunchedChat app;
        ASSERT_TRUE(app.launched);
        ChatViewController* chat = app.chat();
        ASSERT_TRUE(chat);
        // With suggestions off, the chip row is not built at all, and its accessor returns null
        // rather than a hidden view.
        EXPECT_FALSE(chat->suggestionScrollView());
        EXPECT_FALSE(chat->emptyPlaceholderView()->isHidden());
        EXPECT_FALSE(chat->greetingLine1Label()->text().isEmpty());
        EXPECT_FALSE(chat->greetingLine2Label()->text().isEmpty());
    }
    defaults.removeObject(key);
}

// Switches dark mode on after the greeting and chips already exist. Their colors must change in
// place, and switching back must restore the light text color.
TEST(ChatGreeting, FollowsADarkModeChangeMadeWhileItShows)
{
    LaunchedChat app;
    ASSERT_TRUE(app.launched);
    ChatViewController* chat = app.chat();
    ASSERT_TRUE(chat);
    ui::ScrollView* row = chat->suggestionScrollView();
    ASSERT_TRUE(row);
    // The settings screen switches dark mode on while the greeting stays built: its texts must stay readable.
    iOS6Theme::setDarkMode(true);
    EXPECT_EQ(chat->greetingLine1Label()->textColor(), iOS6Theme::textColor());
    // In dark mode, the first line's shadow is expected to be black at 40% opacity.
    EXPECT_EQ(chat->greetingLine1Label()->shadowColor(), ui::Color::fromWhite(0, 0.4));
    EXPECT_EQ(chat->greetingLine2Label()->textColor(), iOS6Theme::secondaryTextColor());
    auto* chip = dynamic_cast<ui::Button*>(row->viewWithTag(8000));
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->titleColor(), iOS6Theme::textColor());
    // In dark mode, chips are expected to have a white background at 6% opacity.
    EXPECT_EQ(chip->backgroundColor(), ui::Color::fromWhite(1, 0.06));
    const QList<ui::View*> chips = row->subviews();
    // The number of Button subviews must still equal the number of presets. The theme change
    // restyles the existing chips rather than adding a second set.
    EXPECT_EQ(std::count_if(chips.begin(), chips.end(), [](ui::View* v) { return dynamic_cast<ui::Button*>(v) != nullptr; }),
        ChatViewController::_suggestionPresets().size());
    // Dark mode is switched back off so the shared theme state does not carry into later tests.
    // The label must follow this change as well.
    iOS6Theme::setDarkMode(false);
    EXPECT_EQ(chat->greetingLine1Label()->textColor(), iOS6Theme::textColor());
}

}
