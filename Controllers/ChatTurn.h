#pragma once

#include "Models/Conversation.h"
#include "Services/NetworkService.h"

#include <QString>
#include <QStringList>
#include <memory>

// What a chat turn asks of the screen that shows its conversation. The chat screen implements it; tests
// play it without widgets. Main thread.
class ChatTurnScreen {
public:
    virtual ~ChatTurnScreen() = default;

    // The table shows the conversation's messages again.
    virtual void reloadMessages() { }
    virtual void scrollToBottomAnimated(bool /*animated*/) { }
    virtual void updateEmptyPlaceholder() { }
    // The last row shows its message as it is now (the turn has already decided that it is time).
    virtual void redrawLastRow() { }
    // The row of an earlier message shows it as it is now, at its new height: the turn changed it.
    virtual void reloadRowOfMessage(const MessagePtr& /*message*/) { }
    // The input bar's stop look (true) or send look (false).
    virtual void setComposerStreaming(bool /*streaming*/) { }
    virtual void showSearchStatus(const QString& /*text*/) { }
    virtual void hideSearchStatus() { }
    // An alert with one "好" button, no delegate and no tag; texts not yet localised.
    virtual void showAlert(const QString& /*title*/, const QString& /*message*/) { }
    // The renderer's set of streaming messages.
    virtual void markMessageStreaming(const QString& /*messageID*/) { }
    virtual void markMessageDone(const QString& /*messageID*/) { }
    // Whether the application is active (in front and taking input).
    virtual bool applicationIsActive() const { return true; }
    // A local notification firing now, with the body, the "查看" action and the icon badge 1.
    virtual void scheduleAnswerNotification(const QString& /*body*/) { }
};

// One chat turn after another for the conversation a screen shows: the send operation with its checks, the
// system prompt and request list, the chat client's seven callbacks, the throttled redraw of the answer,
// and the end of a turn (finish, empty reply, stop, failure) with its texts, save and notification.
//
// Main thread only. Owns the chat client and is its delegate; callbacks of a stream whose conversation is
// not the one shown are dropped. The screen is borrowed and outlives the turn.
class ImageGenerationTurn;

class ChatTurn final : public NetworkServiceDelegate {
public:
    explicit ChatTurn(ChatTurnScreen& screen);
    ~ChatTurn() override;
    ChatTurn(const ChatTurn&) = delete;
    ChatTurn& operator=(const ChatTurn&) = delete;

    NetworkService& networkService() { return m_networkService; }
    const ConversationPtr& conversation() const { return m_conversation; }
    // Shows another conversation; a running stream is left alone (teardown() ends it).
    void setConversation(const ConversationPtr& conversation) { m_conversation = conversation; }
    // The image-generation turn that a send in image mode starts.
    ImageGenerationTurn& imageGeneration() { return *m_imageGeneration; }

    // The checks before a send (image mode with photos, image mode without an image model): false after
    // showing the refusal's alert and setting the input bar back to send; nothing else changes.
    bool passesSendChecks(const QStringList& images, bool imageGen);
    // The send operation: trimmed text, photos as data URLs, and the three modes as read at send time.
    void sendUserMessage(const QString& text, const QStringList& images, bool deepThinking, bool webSearch,
        bool imageGen);
    // The stop button: a running image generation is marked stopped; otherwise the chat client ends the turn
    // through its finish callback, with what it has so far.
    void stop();
    // Ends a running stream without any callback (switching or starting a conversation): the answer is
    // marked done, a running image generation is let go, the input bar returns to send, the status bar
    // hides. Nothing is saved.
    void teardown();
    // Redraws the last row at most once per interval unless forced.
    void refreshLastRow(bool force = false);
    double lastRowReloadTime() const { return m_lastRowReloadTime; }

    // ---- The turn's rules, pure but for reading the settings --------------------------------------------
    // The prompt of the next request: the stored prompt (or the default) through the character
    // composition, the output-format instructions and, with deep thinking, the step-by-step sentence.
    static QString systemPrompt(bool deepThinking);
    // System prompt first (when not empty), then the pre-search text (when not empty), then every message
    // but the placeholder (by identity). An assistant message's pictures are for display only: it goes in
    // as a copy without them.
    static RequestMessageList requestMessageList(const Conversation& conversation, const QString& systemPrompt,
        const QString& preSearchResults, const MessagePtr& assistantPlaceholder);
    // The redraw interval in seconds: "streamingInterval" (milliseconds, clamped to 160..1000), else 0.3.
    static double redrawInterval();
    // The content of a finished answer: the text; for an empty one the neutral stop text after a stop,
    // else the reasoning-only text when there is reasoning, else the empty-reply warning.
    static QString finishedAnswerText(const QString& fullText, const QString& reasoning, bool stoppedByUser);
    // The content of a failed answer: "⚠️ <description or 网络错误>", and below it what had arrived.
    static QString failedAnswerText(const QString& description, const QString& partialAnswer);
    // The body of the notification for a finished answer.
    static QString notificationBody(const QString& answerText);

    // NetworkServiceDelegate
    void didReceiveChunkForConversationID(NetworkService*, const QString& conversationID, const QString& fullText) override;
    void didReceiveThinkingForConversationID(NetworkService*, const QString& conversationID,
        const QString& thinkingText) override;
    void didReceiveToolCallForConversationID(NetworkService*, const QString& conversationID,
        const QString& toolName) override;
    void didGenerateImageForConversationID(NetworkService*, const QString& conversationID,
        const QString& imageDataURL) override;
    void didReceiveToolCallStartedForConversationID(NetworkService*, const QString& conversationID) override;
    void didFinishForConversationID(NetworkService*, const QString& conversationID, const QString& fullText) override;
    void didFailForConversationID(NetworkService*, const QString& conversationID, const ServiceError& error) override;

private:
    bool isShown(const QString& conversationID) const;
    MessagePtr lastAssistantMessage() const;
    void launchStream(const QString& systemPrompt, bool useTransit, const QString& transitURL,
        const QString& baseURL, const QString& provider, const QString& apiKey, const QString& model,
        float temperature, const QString& conversationID, const MessagePtr& assistantPlaceholder, bool webSearch,
        const QString& tavilyKey, int tavilyMaxResults, bool deepThinking, const QString& preSearchResults);
    void endTurnLook();

    ChatTurnScreen& m_screen;
    NetworkService m_networkService;
    ConversationPtr m_conversation;
    std::unique_ptr<ImageGenerationTurn> m_imageGeneration;
    double m_lastRowReloadTime { 0 };
    // The user tapped stop during the running turn; cleared by every send.
    bool m_stopRequested { false };
};

// The texts a turn writes into an assistant message besides the answer.
inline constexpr const char* EmptyReplyWarningText = "⚠️ 服务器返回了空回复（详见日志——可能为上游异常）";
inline constexpr const char* ReasoningOnlyReplyFormat = "（AI 完成了推理但未生成回复。推理内容：）\n\n%1";
inline constexpr const char* StoppedEmptyReplyText = "（已停止生成）";
