// Writes screen-chat.png into the build folder: the chat screen in its main states, light and dark, for a
// person to look at. It checks only that every state could be drawn.

#include "ChatTestSupport.h"

#include "App/AppDelegate.h"
#include "App/iOS6Theme.h"
#include "Controllers/ChatViewController.h"
#include "Controllers/DrawerViewController.h"
#include "support/TestUtil.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/Testing.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Creates the conversation through the shared store and appends the messages in the order given;
// the test waits for the store's pending writes at its end.
ConversationPtr conversationWith(const QList<MessagePtr>& messages)
{
    ConversationPtr conversation = ConversationStore::sharedStore().createNewConversation();
    for (const MessagePtr& message : messages)
        conversation->appendMessage(message);
    return conversation;
}

// The default thinking is a null string, so no thinking is set by default; any non-null text is
// set, even an empty one.
MessagePtr message(int role, const QString& content, const QString& thinking = {})
{
    MessagePtr made = Message::messageWithRole(role, content);
    if (!thinking.isNull())
        made->setThinking(thinking);
    return made;
}

TEST(ChatScreenshot, WritesScreenChatPng)
{
    // One answer holds a heading, a bold list, a table, a code fence and a blockquote, so a single
    // shot shows each kind of markdown.
    const QString answer = QStringLiteral(
        "## Three ways\n\nHere is a short comparison:\n\n- **Quicksort**: fast on average\n- **Mergesort**: stable\n"
        "- **Heapsort**: in place\n\n| name | worst |\n|---|---|\n| quick | n² |\n| merge | n log n |\n\n"
        "```cpp\nstd::sort(v.begin(), v.end());\n```\n\n> Pick by your data.");
    const QStringList labels { "empty", "answer", "streaming", "failed", "menu" };
    QList<QImage> shots;

    // Each pass launches a fresh app in one theme and takes five shots, so shots holds the light
    // states first and then the dark ones: 2 × 5 = 10.
    for (bool dark : { false, true }) {
        // The theme is set before launch, so the window is built in it.
        iOS6Theme::setDarkMode(dark);
        AppDelegate delegate;
        ui::Application::shared().setDelegate(&delegate);
        ASSERT_TRUE(ui::Application::shared().launch());
        // Animations end at once, so no shot catches a frame mid-move; this is switched back off
        // at the end of the pass.
        ui::View::setAnimationsCompleteAtOnceForTesting(true);
        auto* drawer = dynamic_cast<DrawerViewController*>(delegate.window()->rootViewController());
        ASSERT_TRUE(drawer);
        auto* chat = dynamic_cast<ChatViewController*>(drawer->mainNavigationController()->viewControllers().front());
        ASSERT_TRUE(chat);
        // Animations are finished again after draining, because work run by the queue can start
        // new ones.
        auto shoot = [&] {
            ui::testing::finishAnimations();
            test::drainMainQueue(0.3); // pictures decode and rows settle
            ui::testing::finishAnimations();
            shots.append(ui::testing::snapshot(delegate.window(), 2.0));
        };

        shoot(); // the empty chat

        chat->loadConversation(conversationWith({ message(Message::User, QStringLiteral("Which sort should I use?")),
            message(Message::Assistant, answer, QStringLiteral("The user wants a comparison of sorting algorithms.")) }));
        shoot();

        MessagePtr streaming = message(Message::Assistant, QStringLiteral("Streaming answers grow **line by line** as"),
            QStringLiteral("Working it out."));
        chat->loadConversation(conversationWith({ message(Message::User, QStringLiteral("Tell me a story")), streaming }));
        // These marks are set after loadConversation, so reloadData redraws the rows with them.
        // The cell's streaming mark is kept on ChatMessageCell itself, not on one cell, so it is
        // cleared after the shot before the next state or pass.
        ChatMessageCell::markMessageStreaming(streaming->messageID());
        chat->setComposerStreaming(true);
        chat->showSearchStatus(QStringLiteral("正在执行搜索…"));
        chat->tableView()->reloadData();
        shoot();
        ChatMessageCell::markMessageDone(streaming->messageID());
        chat->setComposerStreaming(false);
        chat->hideSearchStatus();

        // The failed answer puts the error line above the partial text, as a failed turn stores
        // it.
        chat->loadConversation(conversationWith({ message(Message::User, QStringLiteral("Hello?")),
            message(Message::Assistant, ChatTurn::failedAnswerText(QStringLiteral("HTTP 401: Incorrect API key provided: ••••"),
                                            QStringLiteral("Half an answ"))) }));
        shoot();

        // The menu state opens the sidebar over the failed conversation; closing it without
        // animation leaves the next pass a plain start.
        drawer->openSidebar();
        shoot();
        drawer->closeSidebarAnimated(false);

        ui::View::setAnimationsCompleteAtOnceForTesting(false);
        // The delegate is detached before it goes out of scope at the end of the pass.
        ui::Application::shared().setDelegate(nullptr);
    }
    // Light mode is restored so later tests do not start dark.
    iOS6Theme::setDarkMode(false);

    ASSERT_EQ(shots.size(), 10);
    for (const QImage& shot : shots)
        ASSERT_FALSE(shot.isNull());
    // Every cell takes the first shot's size. The sheet has five columns and two rows with
    // 16-pixel gaps around and between them: for 320×568 cells that is 5·320 + 6·16 = 1696 by
    // 2·568 + 3·16 = 1184.
    const QSize cell = shots.first().size();
    const int gap = 16;
    QImage sheet(5 * cell.width() + 6 * gap, 2 * cell.height() + 3 * gap, QImage::Format_ARGB32);
    sheet.fill(QColor(128, 128, 128));
    QPainter painter(&sheet);
    for (int i = 0; i < shots.size(); ++i) {
        shots[i].setDevicePixelRatio(1); // pixel for pixel
        // Shot i goes to column i % 5 and row i / 5: i = 7 lands at column 2 of row 1, the dark
        // streaming state.
        painter.drawImage(gap + (i % 5) * (cell.width() + gap), gap + (i / 5) * (cell.height() + gap), shots[i]);
    }
    painter.end();
    // The sheet goes to VELMORA_BINARY_DIR if that is set, otherwise to the current directory.
    const QString path = qEnvironmentVariable("VELMORA_BINARY_DIR", QStringLiteral(".")) + QStringLiteral("/screen-chat.png");
    ASSERT_TRUE(sheet.save(path)) << path.toStdString();
    // The conversations created here finish saving before the test ends.
    ConversationStore::sharedStore().waitForPendingWritesForTesting();
}

}
