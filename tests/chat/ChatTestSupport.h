#pragma once

#include "Controllers/CharacterManagementViewController.h"
#include "Controllers/ChatTurn.h"
#include "Controllers/SettingsViewController.h"
#include "Services/ConversationStore.h"
#include "support/LoopbackServer.h"
#include "sys/UserDefaults.h"

#include <QFile>
#include <QStringList>

namespace chattest {

// Plays the chat screen: records what the turn asks of it, in order.
class RecordingScreen final : public ChatTurnScreen {
public:
    QStringList calls;
    QStringList notifications;
    int redraws { 0 };
    bool streaming { false };
    bool active { true };
    QString status; // the search status bar's text; null while hidden

    void reloadMessages() override { calls.append(QStringLiteral("reload")); }
    void scrollToBottomAnimated(bool animated) override { calls.append(QStringLiteral("scroll:%1").arg(int(animated))); }
    void updateEmptyPlaceholder() override { calls.append(QStringLiteral("placeholder")); }
    void redrawLastRow() override { ++redraws; }
    void setComposerStreaming(bool on) override
    {
        streaming = on;
        calls.append(QStringLiteral("streaming:%1").arg(int(on)));
    }
    void showSearchStatus(const QString& text) override { status = text; }
    void hideSearchStatus() override { status = QString(); }
    void showAlert(const QString& title, const QString& message) override { calls.append(QStringLiteral("alert:") + title + u'|' + message); }
    void markMessageStreaming(const QString& id) override { calls.append(QStringLiteral("markStreaming:") + id); }
    void markMessageDone(const QString& id) override { calls.append(QStringLiteral("markDone:") + id); }
    bool applicationIsActive() const override { return active; }
    void scheduleAnswerNotification(const QString& body) override { notifications.append(body); }
};

// Sits between the chat client and the turn: hands every callback on unchanged and counts the answer-text
// ones, so a test knows when a chunk that shows nothing has been taken.
class CountingDelegate final : public NetworkServiceDelegate {
public:
    explicit CountingDelegate(NetworkServiceDelegate& inner)
        : m_inner(inner)
    {
    }
    int chunks { 0 };

    void didReceiveChunkForConversationID(NetworkService* s, const QString& id, const QString& text) override
    {
        ++chunks;
        m_inner.didReceiveChunkForConversationID(s, id, text);
    }
    void didReceiveThinkingForConversationID(NetworkService* s, const QString& id, const QString& text) override
    {
        m_inner.didReceiveThinkingForConversationID(s, id, text);
    }
    void didReceiveToolCallForConversationID(NetworkService* s, const QString& id, const QString& name) override
    {
        m_inner.didReceiveToolCallForConversationID(s, id, name);
    }
    void didGenerateImageForConversationID(NetworkService* s, const QString& id, const QString& url) override
    {
        m_inner.didGenerateImageForConversationID(s, id, url);
    }
    void didReceiveToolCallStartedForConversationID(NetworkService* s, const QString& id) override
    {
        m_inner.didReceiveToolCallStartedForConversationID(s, id);
    }
    void didFinishForConversationID(NetworkService* s, const QString& id, const QString& text) override
    {
        m_inner.didFinishForConversationID(s, id, text);
    }
    void didFailForConversationID(NetworkService* s, const QString& id, const ServiceError& error) override
    {
        m_inner.didFailForConversationID(s, id, error);
    }

private:
    NetworkServiceDelegate& m_inner;
};

// Points the global connection settings at a loopback provider (no saved providers): the template decides the
// wire format, and the user identity line stays out of the prompt so texts can be compared exactly.
inline void configureProvider(const test::LoopbackServer& server, const QString& providerTemplate,
    const QString& apiKey = QStringLiteral("sk-loopback-secret"))
{
    auto& defaults = sys::UserDefaults::standard();
    defaults.setString(QString::fromLatin1(SettingsKeyProvider), providerTemplate);
    defaults.setString(QString::fromLatin1(SettingsKeyBaseURL), server.url(QStringLiteral("/v1")));
    defaults.setString(QString::fromLatin1(SettingsKeyModel), QStringLiteral("model-x"));
    SettingsViewController::setCredentialSetting(QString::fromLatin1(SettingsKeyAPIKey), apiKey);
    CharacterManagementViewController::setInjectUserIdentity(false);
}

// A chunked event stream that sends `before`, waits for the server's release(), then sends `after` and ends.
inline test::LoopbackResponse heldEventStream(const QList<QByteArray>& before, const QList<QByteArray>& after)
{
    test::LoopbackResponse response;
    response.send(test::LoopbackResponse::head(200, { { "Content-Type", "text/event-stream" }, { "Transfer-Encoding", "chunked" } }));
    for (const QByteArray& event : before)
        response.send(test::LoopbackResponse::chunk(event));
    response.hold();
    for (const QByteArray& event : after)
        response.send(test::LoopbackResponse::chunk(event));
    response.send(test::LoopbackResponse::lastChunk());
    return response;
}

// The same in the OpenAI format, "[DONE]" at the end.
inline test::LoopbackResponse heldOpenAIStream(const QList<QJsonObject>& before, const QList<QJsonObject>& after = {})
{
    return heldEventStream(test::events::openAI(before, false), test::events::openAI(after, true));
}

// The conversation as a fresh start would read it from disk, once every queued save has been written.
inline ConversationPtr archived(const QString& conversationID)
{
    ConversationStore::sharedStore().waitForPendingWritesForTesting();
    QFile file(ConversationStore::sharedStore().conversationsDirectory() + u'/' + conversationID + QStringLiteral(".conv"));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return Conversation::fromArchivedData(file.readAll());
}

// Generous: the machine may be busy with other builds.
inline constexpr double WaitSeconds = 30.0;

}
