/*
 * Shared helpers for the network tests. They provide a canned event-stream response head and a
 * delegate that turns each NetworkService callback into a "kind|conversationID|value" string in
 * one list. A shorthand builds request messages. Tests read the list directly, ask whether a
 * finish or fail has arrived, filter by kind, or hook onEvent to act during a callback.
 */
#pragma once

#include "Models/Message.h"
#include "Services/NetworkService.h"
#include "support/LoopbackServer.h"

#include <QStringList>

namespace nettest {

// The head of a chunked event-stream reply.
inline QByteArray chunkedEventStreamHead()
{
    // Only the head; a test writes the chunked body after it.
    return test::LoopbackResponse::head(200, { { "Content-Type", "text/event-stream" }, { "Transfer-Encoding", "chunked" } });
}

// Records every delegate callback as "kind|conversationID|value".
class RecordingDelegate final : public NetworkServiceDelegate {
public:
    QStringList events;
    // Each failure's full ServiceError in arrival order, next to its line in events.
    QList<ServiceError> errors;
    // Called after each callback has been recorded (a test may act inside a callback).
    std::function<void(const QString& kind)> onEvent;

    void didReceiveChunkForConversationID(NetworkService*, const QString& id, const QString& text) override { add("chunk", id, text); }
    void didReceiveThinkingForConversationID(NetworkService*, const QString& id, const QString& text) override { add("thinking", id, text); }
    void didReceiveToolCallForConversationID(NetworkService*, const QString& id, const QString& name) override { add("tool", id, name); }
    void didGenerateImageForConversationID(NetworkService*, const QString& id, const QString& url) override { add("image", id, url); }
    void didReceiveToolCallStartedForConversationID(NetworkService*, const QString& id) override { add("toolsStarted", id, {}); }
    void didFinishForConversationID(NetworkService*, const QString& id, const QString& text) override { add("finish", id, text); }
    void didFailForConversationID(NetworkService*, const QString& id, const ServiceError& error) override
    {
        errors.append(error);
        // The value is the code, a space, then the description, for example "400 " followed by the
        // text.
        add("fail", id, QString::number(error.code) + u' ' + error.localizedDescription);
    }

    // True once any finish or fail line is present, wherever it stands.
    bool ended() const
    {
        for (const QString& event : events)
            if (event.startsWith(QLatin1String("finish|")) || event.startsWith(QLatin1String("fail|")))
                return true;
        return false;
    }
    QStringList ofKind(const QString& kind) const
    {
        QStringList out;
        for (const QString& event : events)
            if (event.startsWith(kind + u'|'))
                out.append(event);
        return out;
    }

private:
    // Appends before calling onEvent, so a hook already sees its own event in events.
    void add(const char* kind, const QString& id, const QString& value)
    {
        events.append(QString::fromLatin1(kind) + u'|' + id + u'|' + value);
        if (onEvent)
            onEvent(QString::fromLatin1(kind));
    }
};

// Images are set only when given. Role 0 is built as user, 1 as assistant and 2 as system, as the
// request bodies in these tests show.
inline RequestMessage message(int role, const QString& content, const QStringList& images = {})
{
    std::shared_ptr<Message> made = Message::messageWithRole(role, content);
    if (!images.isEmpty())
        made->setImages(images);
    return made;
}

}
