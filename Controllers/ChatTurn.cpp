/*
 * Runs one chat turn for the chat screen. sendUserMessage checks the send, appends the user
 * message and an assistant placeholder to the conversation, saves it, and starts a stream through
 * m_networkService. The service's delegate callbacks then fill in, redraw, save and finish that
 * placeholder. Image-generation sends go to the ImageGenerationTurn instead. Each callback first
 * compares its conversation ID with m_conversation and ignores any other conversation. stop sets
 * m_stopRequested, and the finish or fail callback clears it; redraws of the last row are
 * throttled by m_lastRowReloadTime.
 */
#include "Controllers/ChatTurn.h"

#include "Controllers/CharacterManagementViewController.h"
#include "Controllers/ImageGenerationTurn.h"
#include "Controllers/ModelManagementViewController.h"
#include "Controllers/SettingsViewController.h"
#include "Services/ConversationStore.h"
#include "Services/Logger.h"
#include "Services/SecretRedaction.h"
#include "sys/Clock.h"
#include "sys/Text.h"
#include "sys/UserDefaults.h"

#include <algorithm>

namespace {

// Used only when the settings hold no prompt or a null one; it is passed through sys::localized
// first.
const char* const DefaultSystemPrompt = "You are a helpful assistant.";
// %1 takes the character-composed prompt, so these format rules always follow the user's own
// prompt text.
const char* const OutputFormatInstruction
    = "%1\n\nOutput format: Use plain markdown for lists (- item, 1. item), tables (| col1 | col2 |), blockquotes "
      "(> text), and explanations. Do NOT wrap lists, tables, blockquotes, or normal prose in ``` code fences — "
      "code fences are for actual code only. Keep responses concise unless asked for detail.";
// %1 takes the whole prompt built so far, so the step-by-step sentence comes last.
const char* const DeepThinkingInstruction
    = "%1 Think step by step before answering. Reasoning goes in reasoning_content, not in the answer.";

// Cap, in UTF-16 units, on a notification body before it is cut and given an ellipsis.
constexpr qsizetype NotificationBodyLimit = 80;

QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

}

ChatTurn::ChatTurn(ChatTurnScreen& screen)
    : m_screen(screen)
    , m_imageGeneration(std::make_unique<ImageGenerationTurn>(*this, screen))
{
    // The destructor cancels the service and clears this delegate, so no callback reaches a
    // destroyed turn.
    m_networkService.setDelegate(this);
}

ChatTurn::~ChatTurn()
{
    m_networkService.cancel();
    m_networkService.setDelegate(nullptr);
}

QString ChatTurn::systemPrompt(bool deepThinking)
{
    const QVariantMap settings = SettingsViewController::loadSettings();
    const QVariant stored = settings.value(QString::fromLatin1(SettingsKeySystemPrompt));
    // A stored empty string is kept as an empty base; only a missing or null value falls back to
    // the default.
    const QString base = stored.isValid() && !stored.isNull() ? stored.toString()
                                                              : sys::localized(QString::fromLatin1(DefaultSystemPrompt));
    const QString composed = CharacterManagementViewController::effectiveSystemPromptWithBase(base);
    // Order of composition: the character store wraps the base, then the output-format rules are
    // appended, then the deep-thinking sentence if requested.
    QString prompt = utf8(OutputFormatInstruction).arg(composed);
    if (deepThinking)
        prompt = QString::fromLatin1(DeepThinkingInstruction).arg(prompt);
    return prompt;
}

RequestMessageList ChatTurn::requestMessageList(const Conversation& conversation, const QString& systemPrompt,
    const QString& preSearchResults, const MessagePtr& assistantPlaceholder)
{
    RequestMessageList list;
    // An empty prompt adds no system message; search results, when present, become a second system
    // message after it.
    if (!systemPrompt.isEmpty())
        list.emplace_back(Message::messageWithRole(Message::System, systemPrompt));
    if (!preSearchResults.isEmpty())
        list.emplace_back(Message::messageWithRole(Message::System, preSearchResults));
    for (const MessagePtr& message : conversation.messages()) {
        // The placeholder is skipped, so its pending text is never sent to the model as an earlier
        // answer.
        if (!message || message == assistantPlaceholder)
            continue;
        if (message->isAssistant() && !message->images().isEmpty()) {
            // Providers refuse image parts in an assistant turn; the pictures stay on screen only.
            MessagePtr textOnly = message->copy();
            textOnly->setImages({});
            list.emplace_back(textOnly);
            continue;
        }
        list.emplace_back(message);
    }
    return list;
}

double ChatTurn::redrawInterval()
{
    auto& defaults = sys::UserDefaults::standard();
    const QString key = QString::fromLatin1(SettingsKeyStreamingInterval);
    if (!defaults.contains(key))
        return 0.3;
    // The stored value is in milliseconds and is clamped to 160–1000; for example 50 gives 0.16 s
    // and 5000 gives 1 s. A missing key gives 0.3 s.
    return std::clamp<qint64>(defaults.integer(key), 160, 1000) / 1000.0;
}

QString ChatTurn::finishedAnswerText(const QString& fullText, const QString& reasoning, bool stoppedByUser)
{
    // Precedence: real answer text, then the stopped-by-user text, then the reasoning shown as the
    // answer, then a localized empty-reply warning.
    if (!fullText.isEmpty())
        return fullText;
    // A stop before the first word is the user's choice, not a fault of the server.
    if (stoppedByUser)
        return utf8(StoppedEmptyReplyText);
    if (!reasoning.isEmpty())
        return utf8(ReasoningOnlyReplyFormat).arg(reasoning);
    return sys::localized(utf8(EmptyReplyWarningText));
}

QString ChatTurn::failedAnswerText(const QString& description, const QString& partialAnswer)
{
    // An empty description falls back to a fixed network-error line after the error prefix.
    QString text = QStringLiteral("%1 %2").arg(utf8(ErrorReplyPrefix),
        description.isEmpty() ? QStringLiteral("网络错误") : description);
    // The error line comes first, so the answer still reads as failed; what the user was reading stays.
    if (!partialAnswer.isEmpty() && partialAnswer != utf8(PendingReplyPlaceholder))
        text += QStringLiteral("\n\n") + partialAnswer;
    return text;
}

QString ChatTurn::notificationBody(const QString& answerText)
{
    QString text = answerText;
    // Flattens the answer to one line and strips markdown emphasis, code ticks and block markers
    // for a plain-text notification.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.remove(QStringLiteral("**"));
    text.remove(QLatin1Char('`'));
    // ":::tool" is removed before ":::", or the bare "tool" word would be left behind.
    text.remove(QStringLiteral(":::tool"));
    text.remove(QStringLiteral(":::"));
    // Over 80 units, the text is cut by NetworkService::_textPrefix and "…" is appended.
    if (text.size() > NotificationBodyLimit)
        text = NetworkService::_textPrefix(text, NotificationBodyLimit) + QStringLiteral("…");
    // Text that is empty after stripping gets a fixed completion line instead.
    return text.isEmpty() ? QStringLiteral("AI 回复完成") : text;
}

// ---- Send -------------------------------------------------------------------------------------------------

bool ChatTurn::passesSendChecks(const QStringList& images, bool imageGen)
{
    // Only image-generation sends have checks; a normal send always passes.
    if (!imageGen)
        return true;
    if (!images.isEmpty()) {
        m_screen.showAlert(QStringLiteral("生图模式不支持附带图片"), QStringLiteral("请先删除附图，或关闭生图开关。"));
    } else if (ModelManagementViewController::resolvedConnectionForImageGen().value(QStringLiteral("model")).toString().isEmpty()) {
        m_screen.showAlert(QStringLiteral("未添加生图模型"),
            QStringLiteral("请到 模型管理 → 添加模型，把模型类型选为「生图模型」（如智谱 cogview-3plus）。"));
    } else {
        return true;
    }
    // A refused send takes the composer out of its streaming state before returning false.
    m_screen.setComposerStreaming(false);
    return false;
}

void ChatTurn::sendUserMessage(const QString& text, const QStringList& images, bool deepThinking, bool webSearch,
    bool imageGen)
{
    if (!passesSendChecks(images, imageGen))
        return;
    // Image generation is handed off whole, before any conversation or placeholder is created
    // here.
    if (imageGen) {
        m_imageGeneration->generateImageWithPrompt(text);
        return;
    }

    // The first send on an empty screen creates the conversation that all later callbacks match
    // against.
    if (!m_conversation)
        m_conversation = ConversationStore::sharedStore().createNewConversation();
    // Cleared on each send, so a stop from an earlier turn cannot mark this answer as stopped.
    m_stopRequested = false;

    MessagePtr userMessage = Message::messageWithRole(Message::User, text);
    if (!images.isEmpty())
        userMessage->setImages(images);
    m_conversation->appendMessage(userMessage);
    MessagePtr placeholder = Message::messageWithRole(Message::Assistant, utf8(PendingReplyPlaceholder));
    m_conversation->appendMessage(placeholder);
    // Saved before the request starts, so the user message and placeholder persist even if the
    // stream never returns.
    ConversationStore::sharedStore().saveConversation(m_conversation);

    m_screen.reloadMessages();
    m_screen.scrollToBottomAnimated(true);
    m_screen.updateEmptyPlaceholder();
    m_screen.setComposerStreaming(true);
    m_screen.markMessageStreaming(placeholder->messageID());

    const QVariantMap settings = SettingsViewController::loadSettings();
    const QVariantMap connection = ModelManagementViewController::resolvedConnectionForChat();
    // The autonomous tool settings come from the resolved chat connection and are set again before
    // every stream.
    m_networkService.setAutonomousWebSearch(connection.value(QStringLiteral("autonomousWebSearch")).toBool());
    m_networkService.setAutonomousURLRead(connection.value(QStringLiteral("autonomousURLRead")).toBool());
    m_networkService.setAutonomousSearchURL(connection.value(QStringLiteral("autonomousSearchURL")).toString());
    m_networkService.setAutonomousSearchKey(connection.value(QStringLiteral("autonomousSearchKey")).toString());
    m_networkService.setAutonomousFetchURL(connection.value(QStringLiteral("autonomousFetchURL")).toString());
    m_networkService.setAutonomousFetchKey(connection.value(QStringLiteral("autonomousFetchKey")).toString());

    const bool useTransit = settings.value(QString::fromLatin1(SettingsKeyUseTransit)).toBool();
    const QString transitURL = settings.value(QString::fromLatin1(SettingsKeyTransitURL)).toString();
    const QString baseURL = connection.value(QStringLiteral("baseURL")).toString();
    const QString provider = connection.value(QStringLiteral("template")).toString();
    const QString apiKey = connection.value(QStringLiteral("apiKey")).toString();
    const QString model = connection.value(QStringLiteral("model")).toString();
    const float temperature = settings.value(QString::fromLatin1(SettingsKeyTemperature)).toFloat();

    // Only lengths, flags, provider and model name are logged; neither the message text nor the
    // key is logged.
    Logger::sharedLogger().info(QStringLiteral("send textLen=%1 imgs=%2 think=%3 search=%4 transit=%5 provider=%6 model=%7")
                   .arg(text.size())
                   .arg(images.size())
                   .arg(int(deepThinking))
                   .arg(int(webSearch))
                   .arg(int(useTransit))
                   .arg(provider, model.isEmpty() ? QStringLiteral("(unset)") : model));

    const QString prompt = systemPrompt(deepThinking);

    QString tavilyKey;
    int tavilyMax = 0;
    if (webSearch) {
        tavilyKey = settings.value(QString::fromLatin1(SettingsKeyTavilyAPIKey)).toString();
        // The result limit is clamped to 1–8; for example a missing value (0) gives 1 and 20 gives
        // 8.
        tavilyMax = std::clamp(settings.value(QString::fromLatin1(SettingsKeyTavilyMaxResults)).toInt(), 1, 8);
    }
    // Without a search key the user sees a status line, and the stream still starts, with search
    // turned off.
    if (webSearch && tavilyKey.isEmpty()) {
        m_screen.showSearchStatus(QStringLiteral("未配置 Tavily API Key，搜索不可用"));
        launchStream(prompt, useTransit, transitURL, baseURL, provider, apiKey, model, temperature,
            m_conversation->conversationID(), placeholder, false, QString(), 0, deepThinking, QString());
        return;
    }
    launchStream(prompt, useTransit, transitURL, baseURL, provider, apiKey, model, temperature,
        m_conversation->conversationID(), placeholder, webSearch, tavilyKey, tavilyMax, deepThinking, QString());
}

void ChatTurn::launchStream(const QString& systemPrompt, bool useTransit, const QString& transitURL,
    const QString& baseURL, const QString& provider, const QString& apiKey, const QString& model, float temperature,
    const QString& conversationID, const MessagePtr& assistantPlaceholder, bool webSearch, const QString& tavilyKey,
    int tavilyMaxResults, bool deepThinking, const QString& preSearchResults)
{
    // The request is rebuilt from the whole stored conversation on each launch.
    const RequestMessageList messages
        = requestMessageList(*m_conversation, systemPrompt, preSearchResults, assistantPlaceholder);
    m_networkService.setThinkingEnabled(deepThinking);
    if (webSearch) {
        m_screen.showSearchStatus(QStringLiteral("AI 可调用搜索工具"));
        // The true flag hands the search key and result limit to the service so the model may call
        // the search tool.
        m_networkService.streamChatWithUseTransit(useTransit, transitURL, baseURL, provider, apiKey, model,
            temperature, messages, conversationID, true, tavilyKey, tavilyMaxResults);
    } else {
        m_networkService.streamChatWithUseTransit(useTransit, transitURL, baseURL, provider, apiKey, model,
            temperature, messages, conversationID);
    }
}

void ChatTurn::stop()
{
    Logger::sharedLogger().info(QStringLiteral("CHAT ⊘ user tapped stop — calling stopGenerating"));
    // While an image generation is running, stop cancels only that generation and leaves the chat
    // stream alone.
    if (m_imageGeneration->cancelByUser())
        return; // the generation ends when its request returns
    // didFinishForConversationID reads this flag to choose the stopped-by-user text when no answer
    // text arrived.
    m_stopRequested = true;
    m_networkService.stopGenerating();
}

void ChatTurn::teardown()
{
    // After the stream is cancelled, the last assistant row is marked done, so no row is left in
    // its streaming look.
    m_networkService.cancelStream();
    if (m_conversation) {
        const MessagePtr last = m_conversation->lastMessage();
        if (last && last->isAssistant())
            m_screen.markMessageDone(last->messageID());
    }
    m_imageGeneration->teardown();
    m_screen.setComposerStreaming(false);
    m_screen.hideSearchStatus();
}

// ---- Redraw -----------------------------------------------------------------------------------------------

void ChatTurn::refreshLastRow(bool force)
{
    if (!m_conversation || m_conversation->messages().isEmpty())
        return;
    const double now = sys::Clock::monotonicSeconds();
    // Unless forced, at most one redraw happens per redrawInterval; a skipped update is picked up
    // by a later chunk or by the forced final redraw.
    if (!force && now - m_lastRowReloadTime < redrawInterval())
        return; // the message already holds the text; a later callback or the final redraw shows it
    // The timestamp moves only when a redraw actually happens.
    m_lastRowReloadTime = now;
    m_screen.redrawLastRow();
}

// ---- Callbacks --------------------------------------------------------------------------------------------

bool ChatTurn::isShown(const QString& conversationID) const
{
    // With no conversation, no ID matches, so every callback is ignored.
    return m_conversation && m_conversation->conversationID() == conversationID;
}

MessagePtr ChatTurn::lastAssistantMessage() const
{
    const MessagePtr last = m_conversation ? m_conversation->lastMessage() : MessagePtr();
    // Returns null when the conversation is empty or ends in a user message.
    return last && last->isAssistant() ? last : MessagePtr();
}

void ChatTurn::didReceiveChunkForConversationID(NetworkService*, const QString& conversationID, const QString& fullText)
{
    if (!isShown(conversationID))
        return;
    // A chunk that brings no answer text yet (the role-only first one) leaves the pending "…" on screen.
    if (fullText.isEmpty())
        return;
    // fullText is the whole answer so far and replaces the message content instead of being
    // appended to it.
    m_conversation->updateLastAssistantMessageContent(fullText);
    refreshLastRow();
}

void ChatTurn::didReceiveThinkingForConversationID(NetworkService*, const QString& conversationID,
    const QString& thinkingText)
{
    if (!isShown(conversationID))
        return;
    const MessagePtr message = lastAssistantMessage();
    if (!message)
        return;
    // The thinking text is replaced whole on each callback, like the answer text.
    message->setThinking(thinkingText);
    refreshLastRow();
}

void ChatTurn::didReceiveToolCallForConversationID(NetworkService*, const QString& conversationID,
    const QString& toolName)
{
    if (!isShown(conversationID))
        return;
    m_screen.showSearchStatus(QStringLiteral("调用工具: %1").arg(toolName.isNull() ? QStringLiteral("unknown") : toolName));
}

void ChatTurn::didGenerateImageForConversationID(NetworkService*, const QString& conversationID,
    const QString& imageDataURL)
{
    if (!isShown(conversationID) || imageDataURL.isEmpty())
        return;
    const MessagePtr message = lastAssistantMessage();
    if (!message)
        return;
    // Each image is appended and saved at once; the forced redraw skips the throttle so the
    // picture shows immediately.
    message->setImages(message->images() + QStringList { imageDataURL });
    ConversationStore::sharedStore().saveConversation(m_conversation);
    refreshLastRow(true);
}

void ChatTurn::didReceiveToolCallStartedForConversationID(NetworkService*, const QString& conversationID)
{
    if (!isShown(conversationID))
        return;
    m_screen.showSearchStatus(QStringLiteral("正在执行搜索…"));
}

void ChatTurn::didFinishForConversationID(NetworkService* service, const QString& conversationID,
    const QString& fullText)
{
    if (!isShown(conversationID))
        return;
    // Reasoning comes from the service's accumulated thinking and is kept on the message even when
    // the answer has text.
    const QString reasoning = service ? service->accumulatedThinking() : QString();
    const QString text = finishedAnswerText(fullText, reasoning, m_stopRequested);
    // Reset here so the next turn starts with no stop pending.
    m_stopRequested = false;
    m_conversation->updateLastAssistantMessageContent(text);
    const MessagePtr message = lastAssistantMessage();
    if (message)
        message->setThinking(reasoning);
    ConversationStore::sharedStore().saveConversation(m_conversation);
    if (message) {
        m_screen.markMessageDone(message->messageID());
        // A notification is scheduled only while the application is not active.
        if (!m_screen.applicationIsActive())
            m_screen.scheduleAnswerNotification(notificationBody(text));
    }
    // The forced redraw bypasses the throttle, so the final text always reaches the screen.
    refreshLastRow(true);
    endTurnLook();
}

void ChatTurn::didFailForConversationID(NetworkService*, const QString& conversationID, const ServiceError& error)
{
    if (!isShown(conversationID))
        return;
    // A failure also consumes any pending stop, so it cannot affect the next turn.
    m_stopRequested = false;
    // A server may echo a key back in its error text; none of them is shown or logged.
    const QString description = SecretRedaction::redactConfigured(error.localizedDescription);
    const MessagePtr answer = lastAssistantMessage();
    // The partial answer received so far is kept below the error line.
    const QString text = failedAnswerText(description, answer ? answer->content() : QString());
    Logger::sharedLogger().error(QStringLiteral("networkService didFail conv=%1 code=%2 desc=%3")
                    .arg(conversationID)
                    .arg(error.code)
                    .arg(description.isEmpty() ? QStringLiteral("(no desc)") : description));

    // Photos may be what the provider refused; later turns no longer send them.
    MessagePtr withoutPhotos;
    const QList<MessagePtr>& messages = m_conversation->messages();
    // Walks from newest to oldest and clears the images of the most recent user message that has
    // any, and no other.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        const MessagePtr& message = *it;
        if (message && message->isUser() && !message->images().isEmpty()) {
            Logger::sharedLogger().info(QStringLiteral("NET ✗ clearing %1 image(s) from failed user message to prevent context poison")
                           .arg(message->images().size()));
            message->setImages({});
            withoutPhotos = message;
            break;
        }
    }

    // Written after the images are cleared, so the single save stores both changes.
    m_conversation->updateLastAssistantMessageContent(text);
    ConversationStore::sharedStore().saveConversation(m_conversation);
    if (const MessagePtr message = lastAssistantMessage())
        m_screen.markMessageDone(message->messageID());
    // That row still shows the photos, now taller than its new height: it would spill over the rows below.
    if (withoutPhotos)
        m_screen.reloadRowOfMessage(withoutPhotos);
    refreshLastRow(true);
    endTurnLook();
}

void ChatTurn::endTurnLook()
{
    // Shared ending of both finish and fail: the composer leaves its streaming state and the
    // search status is hidden.
    m_screen.setComposerStreaming(false);
    m_screen.hideSearchStatus();
}
