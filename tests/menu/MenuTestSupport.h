#pragma once

#include "App/AppDelegate.h"
#include "Controllers/ChatViewController.h"
#include "Controllers/DrawerViewController.h"
#include "Services/ConversationStore.h"
#include "support/TestUtil.h"
#include "sys/Clock.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/Testing.h"
#include "ui/Window.h"

namespace menutest {

inline constexpr double WaitSeconds = 20.0;

// The application started as main starts it, torn down at the end of the test.
class Launched {
public:
    Launched()
    {
        ui::Application::shared().setDelegate(&delegate);
        launched = ui::Application::shared().launch();
        ui::View::setAnimationsCompleteAtOnceForTesting(true);
        test::drainMainQueue();
    }
    ~Launched()
    {
        ui::View::setAnimationsCompleteAtOnceForTesting(false);
        ui::Application::shared().setDelegate(nullptr);
    }
    Launched(const Launched&) = delete;
    Launched& operator=(const Launched&) = delete;

    DrawerViewController* drawer() const { return dynamic_cast<DrawerViewController*>(delegate.window()->rootViewController()); }
    ChatViewController* chat() const
    {
        return dynamic_cast<ChatViewController*>(drawer()->mainNavigationController()->viewControllers().front());
    }
    ui::Window* window() const { return delegate.window(); }
    ui::TableView* table() const { return drawer()->menuTable(); }

    void settle(double seconds = 0.05)
    {
        ui::testing::finishAnimations();
        test::drainMainQueue(seconds);
        ui::testing::finishAnimations();
    }
    // The visible cell of the menu table at (section, row), scrolled into view first.
    ui::TableViewCell* cell(int section, int row) const
    {
        const ui::IndexPath path = ui::IndexPath::forRow(row, section);
        table()->scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::Middle, false);
        return table()->cellForRowAtIndexPath(path);
    }

    AppDelegate delegate;
    bool launched { false };
};

// A stored conversation: the title (null keeps the default "New Chat"), one user message per text, updated
// `ageSeconds` before now.
inline ConversationPtr storedConversation(const QString& title, const QStringList& messages, double ageSeconds)
{
    ConversationPtr conversation = Conversation::newConversation();
    if (!title.isNull())
        conversation->setTitle(title);
    for (const QString& text : messages)
        conversation->messages().append(Message::messageWithRole(Message::User, text));
    conversation->setUpdatedAt(sys::Clock::now().addMSecs(qint64(-ageSeconds * 1000)));
    ConversationStore::sharedStore().saveConversation(conversation);
    return conversation;
}

}
