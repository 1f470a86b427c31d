#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <vector>

// One tool call being gathered from a streamed reply. A null `id` or `name` means no fragment carried one
// yet; `arguments` is the concatenation of every "arguments" fragment in arrival order.
struct ToolCallAccumulator {
    qint64 index { 0 };
    QString id;
    QString name;
    QString arguments;
};

// Receives what the parser reads, at the moment it is read. Every text is the whole text so far, never the
// increment, handed by reference to the parser's own string: a receiver that keeps it takes a QString copy
// (shared, no byte copy until the parser appends again). Each operation returns false when the receiver
// wants no further reading (it stopped or cancelled the stream inside the callback).
class StreamParserSink {
public:
    virtual ~StreamParserSink() = default;
    virtual bool streamParserDidUpdateText(const QString& fullText) = 0;
    virtual bool streamParserDidUpdateThinking(const QString& thinkingText) = 0;
    virtual bool streamParserDidReceiveToolCall(const QString& toolName) = 0;
    virtual bool streamParserDidReceiveError(const QString& message) = 0;
};

// The incremental reader of a chat reply's body: server-sent events in the OpenAI chat-completion chunk
// format or the Anthropic messages event format, or one plain JSON reply read at the end.
//
// A push parser: bytes go in through feed() in whatever pieces the transport delivers, and complete
// events come out through the sink. It waits for whole UTF-8 characters and whole events, so the
// callbacks are the same however the body is split. Line ends are normalised (CR LF and lone CR become
// LF), also when a CR LF pair is split between two pieces. Bytes that are not valid UTF-8 hold every
// later event back; finish() then drops them. No socket, no log, no thread: the owner does those.
class StreamParser final {
public:
    enum class ReplyShape { None, OpenAI, Anthropic };

    // While reasoning is not allowed the parser keeps no reasoning text and reports none.
    void setThinkingAllowed(bool allowed) { m_thinkingAllowed = allowed; }
    bool thinkingAllowed() const { return m_thinkingAllowed; }

    // Appends a piece of the body and reads every event that is complete.
    void feed(const char* data, qsizetype size, StreamParserSink& sink);
    void feed(const QByteArray& bytes, StreamParserSink& sink) { feed(bytes.constData(), bytes.size(), sink); }
    // The body has ended: reads everything held, the unterminated last event included, and empties the
    // buffer. Bytes that never became valid UTF-8 are dropped.
    void finish(StreamParserSink& sink);

    // Reads a whole non-stream reply (one JSON object, possibly after stray text) into the texts. Makes no
    // callback. Tool calls in such a reply are not read.
    ReplyShape readNonStreamReply(const QByteArray& body);

    // The bytes received and not yet consumed (the unterminated tail, line ends normalised).
    const QByteArray& buffer() const { return m_buffer; }
    void clearBuffer();

    const QString& text() const { return m_text; }
    const QString& thinking() const { return m_thinking; }
    const std::vector<ToolCallAccumulator>& toolCalls() const { return m_toolCalls; }

    // The owner keeps the texts across some transitions and empties them at others.
    void clearText() { m_text.clear(); }
    void clearThinking() { m_thinking.clear(); }
    void clearToolCalls();
    // Appends to the answer text without a callback (status lines written between streams).
    void appendText(const QString& text) { m_text.append(text); }
    void appendThinking(const QString& text) { m_thinking.append(text); }

private:
    void appendNormalised(const char* data, qsizetype size);
    void parse(bool forced, StreamParserSink& sink);
    bool processEventBlock(QByteArrayView block, StreamParserSink& sink);
    bool processOpenAIChunk(const QJsonObject& chunk, StreamParserSink& sink);
    bool processAnthropicEvent(const QJsonObject& event, StreamParserSink& sink);
    ToolCallAccumulator& accumulatorForIndex(qint64 index);

    QByteArray m_buffer;
    qsizetype m_validatedEnd { 0 }; // m_buffer[0, m_validatedEnd) is whole, valid UTF-8
    qsizetype m_searchFrom { 0 };   // no "\n\n" starts before this offset of m_buffer
    bool m_invalidUtf8 { false };   // an invalid sequence is held; nothing is read until finish()
    bool m_swallowLineFeed { false }; // the previous piece ended in CR, already written as LF
    bool m_thinkingAllowed { true };
    quint64 m_resets { 0 };          // counts clearBuffer(), so a parse notices a reset made by a callback

    QString m_text;
    QString m_thinking;
    std::vector<ToolCallAccumulator> m_toolCalls;
    QHash<qint64, size_t> m_toolCallPositions;
};
