// The chat screen's message actions: regenerate, copy, edit of a user message, the variant arrows and the
// generated-image viewer.

#include "Controllers/ChatViewController.h"

#include "Controllers/GenImageViewerController.h"
#include "Services/ConversationStore.h"
#include "Services/Logger.h"
#include "sys/Text.h"
#include "ui/Pasteboard.h"

#include <QFileInfo>
#include <QLineEdit>
#include <algorithm>
#include <utility>

namespace {

// Each field reads its composer switch when the struct is built, so a regenerate or an edit sends
// with the switches as they stand at that moment.
struct ModeSwitches {
    bool deepThinking { ComposerView::deepThinkingEnabled() };
    bool webSearch { ComposerView::webSearchEnabled() };
    bool imageGen { ComposerView::imageGenEnabled() };
};

}

// The count is clamped to 0 … size: with 5 messages, -1 keeps none and 7 keeps all 5. The table
// reloads because its rows may point past the shortened list.
void ChatViewController::cutConversationTo(qsizetype count)
{
    QList<MessagePtr>& messages = conversation()->messages();
    messages.resize(std::clamp<qsizetype>(count, 0, messages.size()));
    m_tableView->reloadData();
}

// ---- Regenerate ---------------------------------------------------------------------------------------------

void ChatViewController::didTapRegenerate(ChatMessageCell*, const MessagePtr& tapped)
{
    const MessagePtr answer = tapped; // the cell's own reference changes when the table reloads
    if (!answer || !answer->isAssistant())
        return;
    // Refused before anything is copied or cut, so a running turn's conversation is never changed
    // here.
    if (m_composer->isStreaming()) {
        Logger::sharedLogger().warn(QStringLiteral("ChatVC regenerate ignored — still streaming"));
        return;
    }
    // Every earlier answer, the one being replaced last.
    QList<MessageVariant> earlier = answer->variants();
    // A live answer counts only when it has text other than the pending placeholder; then its text
    // and thinking join the local copy of the variants, and the message itself is unchanged until
    // setVariants.
    const QString& content = answer->content();
    if (!content.isEmpty() && content != QString::fromUtf8(PendingReplyPlaceholder))
        earlier = Message::pushCurrentLiveSnapshotIntoVariants(earlier, content, answer->thinking());

    const ConversationPtr shown = conversation();
    // -1 when no conversation is shown or the answer is no longer in it; position 0 or -1 gives no
    // question below.
    const qsizetype position = shown ? shown->messages().indexOf(answer) : -1;
    const MessagePtr question = position > 0 ? shown->messages().at(position - 1) : nullptr;
    if (!question || !question->isUser()) {
        answer->setVariants(earlier); // nothing to ask again: the answer only keeps its snapshot
        return;
    }

    const ModeSwitches modes;
    const QString text = question->content();
    const QStringList images = question->images();
    if (!m_turn->passesSendChecks(images, modes.imageGen))
        return; // refused: the conversation stays as it was
    // The cut drops the question too, because it is sent again with its own text and images. With
    // [u0, a1, u2, a3] and a3 tapped, position is 3 and [u0, a1] is kept before u2's text goes out
    // again.
    cutConversationTo(position - 1);
    m_turn->sendUserMessage(text, images, modes.deepThinking, modes.webSearch, modes.imageGen);

    // The new answer carries the earlier ones, so the arrows page back through all of them.
    const MessagePtr fresh = shown->lastMessage();
    // Nothing to carry over, or the last message is not a new answer (still the old answer object,
    // or not an assistant one).
    if (earlier.isEmpty() || !fresh || !fresh->isAssistant() || fresh == answer)
        return;
    fresh->setVariants(earlier);
    // -1 makes the new live answer current, which the arrows treat as pager position n, after all
    // the carried variants.
    fresh->setCurrentVariantIndex(-1);
    // The variants were set after the send, so the conversation is saved again; cached heights are
    // dropped before the full reload.
    ConversationStore::sharedStore().saveConversation(shown);
    ChatMessageCell::invalidateHeightCache();
    m_tableView->reloadData();
    scrollToBottomAnimated(false);
}

// ---- Copy ---------------------------------------------------------------------------------------------------

void ChatViewController::didTapCopy(ChatMessageCell*, const MessagePtr& message)
{
    if (!message)
        return;
    // The copied text is what the row displays, which may be a chosen variant; a null result
    // becomes an empty string.
    const QString shown = Message::displayedContentForMessage(message);
    ui::Pasteboard::general().setString(shown.isNull() ? QStringLiteral("") : shown);
}

// ---- Edit ---------------------------------------------------------------------------------------------------

void ChatViewController::didTapEditUserMessage(ChatMessageCell*, const MessagePtr& tapped)
{
    const MessagePtr message = tapped;
    if (!message || !message->isUser())
        return;
    if (m_composer->isStreaming()) {
        Logger::sharedLogger().warn(QStringLiteral("ChatVC edit-user ignored — still streaming"));
        return;
    }
    // Picks the AlertViewDelegate base explicitly among the several delegate bases.
    ui::AlertViewDelegate* delegate = this;
    auto alert = std::make_unique<ui::AlertView>(sys::localized("编辑消息"), sys::localized("修改后将以新消息发送（旧消息会被覆盖）。"),
        delegate, sys::localized("取消"), QStringList { sys::localized("发送") });
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    alert->setTag(ChatEditMessageAlertTag);
    // Both are kept until a button is tapped: the text fills the field once the alert is shown,
    // and the ID finds the message again when the user confirms.
    m_pendingEditMessageID = message->messageID();
    m_pendingEditOriginalText = message->content();
    ui::AlertView::show(std::move(alert));
}

void ChatViewController::didPresentAlertView(ui::AlertView* alert)
{
    // Alerts with other tags are ignored, as is one shown after the pending edit was cleared.
    if (alert->tag() != ChatEditMessageAlertTag || m_pendingEditOriginalText.isNull())
        return;
    if (QLineEdit* field = alert->textFieldAtIndex(0))
        field->setText(m_pendingEditOriginalText);
}

void ChatViewController::clickedButtonAtIndex(ui::AlertView* alert, int buttonIndex)
{
    if (alert->tag() != ChatEditMessageAlertTag)
        return;
    // The pending edit is cleared for any button, so a cancel leaves nothing behind. Index 0 is
    // the cancel button and 1 the single other one.
    const QString messageID = std::exchange(m_pendingEditMessageID, QString());
    m_pendingEditOriginalText = QString();
    if (buttonIndex != 1)
        return;
    const QLineEdit* field = alert->textFieldAtIndex(0);
    const QString text = field ? field->text().trimmed() : QString();
    const ConversationPtr shown = conversation();
    // An empty or blank text, a lost ID or no shown conversation sends nothing.
    if (text.isEmpty() || messageID.isEmpty() || !shown)
        return;
    const QList<MessagePtr>& messages = shown->messages();
    const auto found = std::find_if(messages.cbegin(), messages.cend(),
        [&](const MessagePtr& message) { return message && message->messageID() == messageID; });
    if (found == messages.cend())
        return;
    // Cutting to this position drops the edited message and all after it: editing u2 in [u0, a1,
    // u2, a3] keeps [u0, a1], then sends the new text with u2's images.
    const qsizetype position = found - messages.cbegin();
    const QStringList images = (*found)->images();

    const ModeSwitches modes;
    if (!m_turn->passesSendChecks(images, modes.imageGen))
        return; // refused: the conversation stays as it was
    cutConversationTo(position);
    // The cut is saved before the new message is sent.
    ConversationStore::sharedStore().saveConversation(shown);
    m_turn->sendUserMessage(text, images, modes.deepThinking, modes.webSearch, modes.imageGen);
}

// ---- Variant arrows -----------------------------------------------------------------------------------------

void ChatViewController::didTapVariantArrow(ChatMessageCell*, const MessagePtr& tapped, int direction)
{
    const MessagePtr answer = tapped; // the cell's own reference changes when its row reloads
    if (!answer || !answer->isAssistant() || answer->variants().isEmpty())
        return;
    // Pager positions 0 … n, n being the live answer.
    const qint64 n = answer->variants().size();
    const qint64 current = answer->currentVariantIndex() < 0 ? n : answer->currentVariantIndex();
    const qint64 position = std::clamp<qint64>(current + direction, 0, n);
    answer->setCurrentVariantIndex(position == n ? -1 : int(position));
    // Cell caches are flushed so the row is drawn again with the chosen variant's text.
    ChatMessageCell::flushCaches();

    const ConversationPtr shown = conversation();
    if (!shown)
        return;
    const qsizetype row = shown->messages().indexOf(answer);
    // The row is reloaded only when it still lies within the table's rows; the choice is saved
    // either way.
    if (row >= 0 && row < m_tableView->numberOfRowsInSection(0)) {
        m_tableView->beginUpdates();
        m_tableView->reloadRowsAtIndexPaths({ ui::IndexPath { 0, int(row) } }, ui::TableViewRowAnimation::None);
        m_tableView->endUpdates();
    }
    ConversationStore::sharedStore().saveConversation(shown);
}

// ---- Generated image ----------------------------------------------------------------------------------------

void ChatViewController::chatCellDidTapGeneratedImage(ChatMessageCell*, const MessagePtr& message)
{
    if (!message || !message->isImageGenResult())
        return;
    const QString path = Message::absolutePathForGeneratedImage(message->generatedImagePath());
    // A null path means the message has no usable generated-image path.
    if (path.isNull()) {
        Logger::sharedLogger().warn(QStringLiteral("ChatVC gen-image viewer — path is nil (generatedImagePath empty?)"));
        return;
    }
    Logger::sharedLogger().info(QStringLiteral("ChatVC gen-image viewer — path=%1 exists=%2 generatedImagePath=%3")
                   .arg(path)
                   .arg(int(QFileInfo::exists(path)))
                   .arg(message->generatedImagePath()));
    // The row's own decoding is usually cached under the same key; a cold file decodes off the main thread.
    QPointer<ChatViewController> self(this);
    // The callback may run after this screen is gone, so it works only through the guarded
    // pointer.
    ChatMessageCell::decodeImageWithFile(path, message->messageID(), [self](ui::ImagePtr image) {
        if (!self)
            return;
        if (!image) {
            Logger::sharedLogger().warn(QStringLiteral("ChatVC gen-image viewer — image file missing (or undecodable)"));
            return;
        }
        if (self->presentedViewController())
            return; // a second tap while the first picture was decoding
        auto viewer = std::make_unique<GenImageViewerController>();
        viewer->setImage(std::move(image));
        self->presentViewController(std::move(viewer), true);
    });
}
