#pragma once

#include "App/AppDelegate.h"
#include "Controllers/ChatViewController.h"
#include "Controllers/DrawerViewController.h"
#include "Services/ConversationStore.h"
#include "support/ConversationFixtures.h"
#include "support/LaunchedApp.h"
#include "support/TestUtil.h"
#include "sys/Clock.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/Testing.h"
#include "ui/Window.h"

#include <QFile>

namespace menutest {

inline constexpr double WaitSeconds = 20.0;

// The launched application with the menu table at hand.
class Launched : public test::LaunchedApp {
public:
    ui::TableView* table() const { return drawer()->menuTable(); }
    // The visible cell of the menu table at (section, row), scrolled into view first.
    ui::TableViewCell* cell(int section, int row) const
    {
        const ui::IndexPath path = ui::IndexPath::forRow(row, section);
        table()->scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::Middle, false);
        return table()->cellForRowAtIndexPath(path);
    }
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

// A damaged record without an ID, written into the store's folder as a file of its own and loaded as a new
// start would load it: the store reads its folder again.
inline void storeRecordWithoutID(const QString& title, const QStringList& messages, double ageSeconds)
{
    ConversationStore& store = ConversationStore::sharedStore();
    store.waitForPendingWritesForTesting();
    QFile file(store.conversationsDirectory() + QStringLiteral("/record-without-id.conv"));
    if (file.open(QIODevice::WriteOnly))
        file.write(test::archiveWithoutConversationID(title, messages, sys::Clock::now().addMSecs(qint64(-ageSeconds * 1000))));
    file.close();
    store.reloadForTesting();
}

}
