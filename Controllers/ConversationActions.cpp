/*
 * Searches the store's conversations by case-insensitive text, finds the chat screen at the root
 * of a navigation stack and deletes conversations. Deletion goes through that screen: when it
 * shows the conversation, it switches to a new one before the store removes it.
 */
#include "Controllers/ConversationActions.h"

#include "Controllers/ChatViewController.h"
#include "Services/ConversationStore.h"
#include "Services/Logger.h"
#include "ui/NavigationController.h"

namespace ConversationActions {

QList<ConversationPtr> matching(const QString& query, SearchScope scope, int limit)
{
    QList<ConversationPtr> found;
    // Query and text are both lowercased, so matching ignores case; an empty needle matches every
    // conversation.
    const QString needle = query.toLower();
    for (const ConversationPtr& conversation : ConversationStore::sharedStore().conversations()) {
        if (!conversation)
            continue;
        QString text = conversation->displayTitle();
        if (scope == SearchScope::TitleAndLastMessage) {
            const MessagePtr last = conversation->lastMessage();
            // Without a last message only the space is added.
            text += u' ' + (last ? last->content() : QString());
        }
        if (text.toLower().contains(needle))
            found.append(conversation);
        // The limit is checked after each match: with limit 2 the loop stops at the second match.
        // 0 or less means no limit.
        if (limit > 0 && found.size() >= limit)
            break;
    }
    return found;
}

ChatViewController* rootChat(ui::NavigationController* navigation)
{
    if (!navigation)
        return nullptr;
    const std::vector<ui::ViewController*> stack = navigation->viewControllers();
    // Null when the root controller is not the chat screen.
    return stack.empty() ? nullptr : dynamic_cast<ChatViewController*>(stack.front());
}

void deleteConversation(const QString& conversationID, ui::NavigationController* navigation, const QString& activeNote)
{
    if (conversationID.isEmpty())
        return;
    ChatViewController* chat = rootChat(navigation);
    if (chat && chat->conversation() && chat->conversation()->conversationID() == conversationID) {
        Logger::sharedLogger().info(activeNote);
        chat->startNewConversation();
    }
    ConversationStore::sharedStore().deleteConversationWithID(conversationID);
}

}
