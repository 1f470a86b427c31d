#pragma once

#include "Models/Conversation.h"

#include <QList>
#include <QString>

class ChatViewController;

namespace ui {
class NavigationController;
}

// What the conversation lists (the menu sheet's and the older list) do alike with the store's
// conversations: find them by text and delete them. Main thread only.
namespace ConversationActions {

enum class SearchScope {
    Title,
    // The display title and the last message's content, joined by one space, so a query may span both.
    TitleAndLastMessage,
};

// The store's conversations, newest first, whose text in `scope` contains `query` with upper and lower
// case alike; at most `limit` of them (0: no limit). The query is used as given: callers trim it if they
// want. An empty query matches everything.
QList<ConversationPtr> matching(const QString& query, SearchScope scope, int limit = 0);

// The chat screen at the root of the stack, or null.
ChatViewController* rootChat(ui::NavigationController* navigation);

// Deletes the conversation from the store (its file goes after every save already queued). When the chat
// screen at the root of `navigation` shows it, that screen first switches to a new conversation, after the
// info line `activeNote`: else its next save would store the deleted conversation again. An empty ID does
// nothing.
void deleteConversation(const QString& conversationID, ui::NavigationController* navigation, const QString& activeNote);

}
