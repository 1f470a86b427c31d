/*
 * Turns a chat reply body, delivered in arbitrary byte pieces, into answer text, reasoning text
 * and tool calls, and reports each update to a StreamParserSink. feed normalises line ends into
 * m_buffer, then parse checks UTF-8 from m_validatedEnd onward, cuts the checked prefix at blank
 * lines and hands each block to processEventBlock. processEventBlock chooses the Anthropic or the
 * OpenAI handler for each data line. The handlers append to m_text, m_thinking and m_toolCalls and
 * return the sink's answer; false stops the current parse. m_resets lets parse notice that a
 * callback called clearBuffer, and readNonStreamReply is a separate path for one whole JSON body
 * that makes no callbacks.
 */
#include "Services/StreamParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Whole means every byte formed complete characters; Truncated means the range ends inside a
// character that more bytes could still complete; Invalid means a sequence that can never become
// valid.
enum class Utf8Scan { Whole, Truncated, Invalid };

// Checks bytes [from, end) for well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF). `validEnd` receives the end of the last whole character before the first problem.
Utf8Scan scanUtf8(const unsigned char* bytes, qsizetype from, qsizetype end, qsizetype& validEnd)
{
    qsizetype i = from;
    while (i < end) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // C0 and C1 could only start overlong two-byte forms, so two-byte leads begin at C2; stray
        // continuation bytes 80–BF and leads F5–FF reach the else branch as Invalid.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // After E0 the second byte must be at least A0, which rules out overlong forms; after
            // ED it must be at most 9F, which excludes the surrogates D800–DFFF.
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // After F0 the second byte must be at least 90, which rules out overlong forms; after
            // F4 it must be at most 8F, which keeps the value at or below U+10FFFF.
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            // validEnd is set to the start of the bad character, so every byte before it stays
            // readable.
            validEnd = i;
            return Utf8Scan::Invalid;
        }
        for (int k = 1; k < length; ++k) {
            // The end of the range is checked before each byte's value, so E2 82 at the end is
            // Truncated, while E2 41 is Invalid at once.
            if (i + k >= end) {
                validEnd = i;
                return Utf8Scan::Truncated;
            }
            const unsigned char c = bytes[i + k];
            // Only the first continuation byte uses the narrowed range; later ones accept the full
            // 80–BF.
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            if (c < lo || c > hi) {
                validEnd = i;
                return Utf8Scan::Invalid;
            }
        }
        i += length;
    }
    validEnd = end;
    return Utf8Scan::Whole;
}

// A truncated tail counts as not whole here, whereas the streaming path waits for more bytes.
bool isWholeUtf8(const QByteArray& bytes)
{
    qsizetype end = 0;
    return scanUtf8(reinterpret_cast<const unsigned char*>(bytes.constData()), 0, bytes.size(), end)
        == Utf8Scan::Whole;
}

// Only spaces and tabs are stripped: lines are already split on LF, and no CR is left after
// normalising.
QByteArrayView trimmedSpacesAndTabs(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.sliced(begin, end - begin);
}

// Non-strings give a null QString, so callers test isEmpty for both a missing value and an empty
// one.
QString nonEmptyString(const QJsonValue& value)
{
    if (!value.isString())
        return {};
    return value.toString();
}

// NaN gives 0, and values beyond ±9.2e18 saturate instead of reaching an out-of-range cast;
// anything else truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
qint64 clampedInteger(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

// The integer at the start of a text: optional blanks, an optional sign, digits; 0 when there are none.
qint64 leadingInteger(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i].unicode() - u'0';
        // Saturates instead of overflowing: "-9223372036854775808" fails this check at its last
        // digit and returns min. Other examples: " 42abc" gives 42 and "+-3" gives 0.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

const QString& anthropicStreamErrorText()
{
    static const QString text = QStringLiteral("Anthropic 流式错误");
    return text;
}

}

void StreamParser::feed(const char* data, qsizetype size, StreamParserSink& sink)
{
    // Returning here keeps appendNormalised from reading data[0] of an empty piece and leaves a
    // pending m_swallowLineFeed in place.
    if (size <= 0)
        return;
    appendNormalised(data, size);
    parse(false, sink);
}

void StreamParser::finish(StreamParserSink& sink)
{
    parse(true, sink);
    // Also runs when parse returned early, for example after a callback reset or on an empty
    // buffer whose pending m_swallowLineFeed must still be dropped.
    clearBuffer();
}

void StreamParser::clearBuffer()
{
    m_buffer.clear();
    m_validatedEnd = 0;
    m_searchFrom = 0;
    m_invalidUtf8 = false;
    m_swallowLineFeed = false;
    // Every clear bumps this counter, which parse compares against the value it saw before its
    // callbacks.
    ++m_resets;
}

void StreamParser::clearToolCalls()
{
    m_toolCalls.clear();
    // Both are cleared together because the hash stores positions into m_toolCalls.
    m_toolCallPositions.clear();
}

void StreamParser::appendNormalised(const char* data, qsizetype size)
{
    qsizetype i = 0;
    // The previous piece ended in CR, already written as LF, so one LF at the start of this piece
    // is dropped: "a\r" then "\nb" gives "a\nb", not "a\n\nb", which would falsely end an event.
    if (m_swallowLineFeed) {
        m_swallowLineFeed = false;
        if (data[0] == '\n')
            i = 1;
    }
    // Without any CR the piece is appended unchanged.
    if (!std::memchr(data + i, '\r', static_cast<size_t>(size - i))) {
        m_buffer.append(data + i, size - i);
        return;
    }
    m_buffer.reserve(m_buffer.size() + size - i);
    for (; i < size; ++i) {
        const char c = data[i];
        if (c != '\r') {
            m_buffer.append(c);
            continue;
        }
        m_buffer.append('\n');
        if (i + 1 < size) {
            // CR LF becomes a single LF; a lone CR also becomes LF.
            if (data[i + 1] == '\n')
                ++i;
        } else {
            // A CR LF pair may be split between two pieces: the LF that may follow belongs to this CR.
            m_swallowLineFeed = true;
        }
    }
}

void StreamParser::parse(bool forced, StreamParserSink& sink)
{
    if (m_buffer.isEmpty())
        return;
    // Scanning resumes at m_validatedEnd, so each byte is checked once and a truncated character
    // is rechecked when more bytes arrive. After an invalid sequence m_validatedEnd stays at its
    // start, so nothing after it is read.
    if (!m_invalidUtf8) {
        qsizetype validEnd = m_validatedEnd;
        const Utf8Scan scan = scanUtf8(reinterpret_cast<const unsigned char*>(m_buffer.constData()),
                                       m_validatedEnd, m_buffer.size(), validEnd);
        m_validatedEnd = validEnd;
        m_invalidUtf8 = scan == Utf8Scan::Invalid;
    }

    // Only events that end inside the valid text are read; a callback may reset the parser, so the loop
    // works on its own reference to the bytes and gives up once a reset happened.
    const quint64 resetsBefore = m_resets;
    const qsizetype limit = m_validatedEnd;
    qsizetype cursor = 0;
    bool stopped = false;
    {
        const QByteArray held = m_buffer;
        const QByteArrayView all(held);
        qsizetype searchFrom = m_searchFrom;
        while (!stopped) {
            // The search covers only the checked prefix and starts at searchFrom, so earlier bytes
            // are not scanned again.
            const qsizetype separator = all.first(limit).indexOf("\n\n", searchFrom);
            if (separator < 0)
                break;
            const QByteArrayView block = all.sliced(cursor, separator - cursor);
            cursor = separator + 2;
            searchFrom = cursor;
            // When the sink stops, cursor stays just past the stopping block; the later blocks
            // remain in m_buffer and are read on the next feed or finish.
            stopped = !processEventBlock(block, sink);
            if (m_resets != resetsBefore)
                return;
        }
        // The unterminated tail is read only if nothing stopped, no invalid bytes are held and the
        // whole buffer is checked; a truncated final character keeps limit below the size, so the
        // tail is then dropped.
        if (forced && !stopped && !m_invalidUtf8 && limit == held.size()) {
            processEventBlock(all.sliced(cursor), sink);
            if (m_resets != resetsBefore)
                return;
        }
    }
    if (forced) {
        clearBuffer();
        return;
    }
    if (cursor > 0) {
        m_buffer.remove(0, cursor);
        m_validatedEnd -= cursor;
    }
    // The search restarts one byte before the old limit because a "\n\n" may straddle it: limit 10
    // and cursor 4 give 5, which is old offset 9. max covers cursor equal to limit, where 10 − 1 −
    // 10 gives 0.
    m_searchFrom = std::max<qsizetype>(0, limit - 1 - cursor);
}

bool StreamParser::processEventBlock(QByteArrayView block, StreamParserSink& sink)
{
    qsizetype lineStart = 0;
    // `<=` makes the last line count even without a trailing LF, so a block "data: a" is read.
    while (lineStart <= block.size()) {
        qsizetype lineEnd = block.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = block.size();
        const QByteArrayView line = trimmedSpacesAndTabs(block.sliced(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;

        // Any line that does not start with "data:" after trimming, such as event: or comment
        // lines, is ignored.
        if (!line.startsWith("data:"))
            continue;
        const QByteArrayView payload = trimmedSpacesAndTabs(line.sliced(5));
        // [DONE] ends only this block and returns true, so later blocks are still read.
        if (payload == QByteArrayView("[DONE]"))
            return true;
        if (payload.isEmpty())
            continue;
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(payload.toByteArray(), &error);
        // Malformed JSON and non-object payloads are skipped without a callback.
        if (error.error != QJsonParseError::NoError || !document.isObject())
            continue;
        const QJsonObject object = document.object();
        const QJsonValue type = object.value(QLatin1String("type"));
        // A non-empty string "type" selects the Anthropic handler; anything else, including a
        // missing type, goes to the OpenAI handler.
        const bool keepReading = type.isString() && !type.toString().isEmpty()
            ? processAnthropicEvent(object, sink)
            : processOpenAIChunk(object, sink);
        if (!keepReading)
            return false;
    }
    return true;
}

ToolCallAccumulator& StreamParser::accumulatorForIndex(qint64 index)
{
    // Maps a provider index to a position in m_toolCalls, so fragments of one call merge while the
    // vector keeps first-arrival order; indices 5 then 0 give positions 0 and 1.
    const auto found = m_toolCallPositions.constFind(index);
    if (found != m_toolCallPositions.constEnd())
        return m_toolCalls[*found];
    m_toolCallPositions.insert(index, m_toolCalls.size());
    ToolCallAccumulator& added = m_toolCalls.emplace_back();
    added.index = index;
    // arguments starts empty but non-null, whereas id and name stay null until a fragment carries
    // them.
    added.arguments = QString(QLatin1String(""));
    return added;
}

bool StreamParser::processOpenAIChunk(const QJsonObject& chunk, StreamParserSink& sink)
{
    // Providers report a failure mid-stream, under status 200, as an event holding only an error object.
    const QJsonValue error = chunk.value(QLatin1String("error"));
    // An empty error string does not count, and the chunk is then read as usual.
    if (error.isObject() || (error.isString() && !error.toString().isEmpty())) {
        QString message = error.isString() ? error.toString()
                                           : nonEmptyString(error.toObject().value(QLatin1String("message")));
        if (message.isEmpty())
            message = QStringLiteral("上游流式错误");
        return sink.streamParserDidReceiveError(message);
    }

    const QJsonValue choices = chunk.value(QLatin1String("choices"));
    // Chunks without choices return true without any callback, so no text update is reported for
    // them.
    if (!choices.isArray() || choices.toArray().isEmpty())
        return true;
    const QJsonValue firstChoice = choices.toArray().at(0);
    if (!firstChoice.isObject())
        return true;
    const QJsonValue deltaValue = firstChoice.toObject().value(QLatin1String("delta"));
    if (!deltaValue.isObject())
        return true;
    const QJsonObject delta = deltaValue.toObject();

    const QString content = nonEmptyString(delta.value(QLatin1String("content")));
    if (!content.isEmpty())
        m_text.append(content);
    // A refusal is the model's answer too; dropping it would show an empty reply.
    const QString refusal = nonEmptyString(delta.value(QLatin1String("refusal")));
    if (!refusal.isEmpty())
        m_text.append(refusal);

    // Only the first non-empty key in this order is used per chunk; the break runs even when
    // thinking is disallowed.
    static const char* const reasoningKeys[] = { "reasoning_content", "reasoning", "thinking", "thinking_content" };
    for (const char* key : reasoningKeys) {
        const QString reasoning = nonEmptyString(delta.value(QLatin1String(key)));
        if (reasoning.isEmpty())
            continue;
        if (m_thinkingAllowed) {
            m_thinking.append(reasoning);
            if (!sink.streamParserDidUpdateThinking(m_thinking))
                return false;
        }
        break;
    }

    const QJsonValue toolCalls = delta.value(QLatin1String("tool_calls"));
    if (toolCalls.isArray()) {
        const QJsonArray fragments = toolCalls.toArray();
        for (qsizetype position = 0; position < fragments.size(); ++position) {
            const QJsonValue fragmentValue = fragments.at(position);
            if (!fragmentValue.isObject())
                continue;
            const QJsonObject fragment = fragmentValue.toObject();
            const QJsonValue indexValue = fragment.value(QLatin1String("index"));
            // Without an index, the fragment's array position is used; a numeric index is clamped,
            // and a string index goes through leadingInteger, so "2" gives 2 and "x" gives 0.
            qint64 index = position;
            if (indexValue.isDouble())
                index = clampedInteger(indexValue.toDouble());
            else if (indexValue.isString())
                index = leadingInteger(indexValue.toString());
            ToolCallAccumulator& accumulator = accumulatorForIndex(index);
            const QJsonValue id = fragment.value(QLatin1String("id"));
            // id and name are overwritten whenever present, while arguments fragments are
            // concatenated.
            if (id.isString())
                accumulator.id = id.toString();
            const QJsonValue function = fragment.value(QLatin1String("function"));
            if (function.isObject()) {
                const QJsonObject functionObject = function.toObject();
                const QJsonValue name = functionObject.value(QLatin1String("name"));
                if (name.isString())
                    accumulator.name = name.toString();
                const QJsonValue arguments = functionObject.value(QLatin1String("arguments"));
                if (arguments.isString())
                    accumulator.arguments.append(arguments.toString());
            }
        }
        // One callback per tool_calls array, even an empty one. It names the last accumulator,
        // which may not be the one just updated, and uses "tavily_search" when that accumulator
        // has no name.
        const QString name = m_toolCalls.empty() || m_toolCalls.back().name.isNull()
            ? QStringLiteral("tavily_search")
            : m_toolCalls.back().name;
        if (!sink.streamParserDidReceiveToolCall(name))
            return false;
    }

    // Every chunk reaching here reports the whole text, even when it added nothing.
    return sink.streamParserDidUpdateText(m_text);
}

bool StreamParser::processAnthropicEvent(const QJsonObject& event, StreamParserSink& sink)
{
    const QString type = event.value(QLatin1String("type")).toString();
    // Only content_block_delta and error events act; every other type returns true without a
    // callback.
    if (type == QLatin1String("content_block_delta")) {
        const QJsonValue deltaValue = event.value(QLatin1String("delta"));
        if (!deltaValue.isObject())
            return true;
        const QJsonObject delta = deltaValue.toObject();
        const QString deltaType = delta.value(QLatin1String("type")).toString();
        if (deltaType == QLatin1String("text_delta")) {
            const QString text = nonEmptyString(delta.value(QLatin1String("text")));
            if (text.isEmpty())
                return true;
            m_text.append(text);
            return sink.streamParserDidUpdateText(m_text);
        }
        // A thinking_delta while thinking is disallowed falls through to the final return true
        // without a callback.
        if (deltaType == QLatin1String("thinking_delta") && m_thinkingAllowed) {
            const QString thinking = nonEmptyString(delta.value(QLatin1String("thinking")));
            if (thinking.isEmpty())
                return true;
            m_thinking.append(thinking);
            return sink.streamParserDidUpdateThinking(m_thinking);
        }
        return true;
    }
    if (type == QLatin1String("error")) {
        QString message;
        const QJsonValue error = event.value(QLatin1String("error"));
        if (error.isObject())
            message = nonEmptyString(error.toObject().value(QLatin1String("message")));
        if (message.isEmpty())
            message = anthropicStreamErrorText();
        return sink.streamParserDidReceiveError(message);
    }
    return true;
}

// Invalid or truncated UTF-8 rejects the body. Text before the first '{' is skipped, and the rest
// from that brace must parse as one JSON object.
StreamParser::ReplyShape StreamParser::readNonStreamReply(const QByteArray& body)
{
    if (body.isEmpty() || !isWholeUtf8(body))
        return ReplyShape::None;
    const qsizetype brace = body.indexOf('{');
    if (brace < 0)
        return ReplyShape::None;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body.sliced(brace), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return ReplyShape::None;
    const QJsonObject reply = document.object();

    const QJsonValue choices = reply.value(QLatin1String("choices"));
    // A non-empty choices array decides OpenAI even when its first element carries no message
    // object, in which case nothing is appended.
    if (choices.isArray() && !choices.toArray().isEmpty()) {
        const QJsonValue first = choices.toArray().at(0);
        const QJsonValue message = first.isObject() ? first.toObject().value(QLatin1String("message")) : QJsonValue();
        if (message.isObject()) {
            const QJsonObject messageObject = message.toObject();
            const QString content = nonEmptyString(messageObject.value(QLatin1String("content")));
            if (!content.isEmpty())
                m_text.append(content);
            const QString refusal = nonEmptyString(messageObject.value(QLatin1String("refusal")));
            if (!refusal.isEmpty())
                m_text.append(refusal);
            if (m_thinkingAllowed) {
                // Only two reasoning keys are read here, and reasoning_content is preferred when
                // it is a string.
                QJsonValue reasoning = messageObject.value(QLatin1String("reasoning_content"));
                if (!reasoning.isString())
                    reasoning = messageObject.value(QLatin1String("reasoning"));
                const QString reasoningText = nonEmptyString(reasoning);
                if (!reasoningText.isEmpty())
                    m_thinking.append(reasoningText);
            }
        }
        return ReplyShape::OpenAI;
    }

    const QJsonValue content = reply.value(QLatin1String("content"));
    // Text and thinking blocks are appended in order; Anthropic is returned even if no block
    // matched.
    if (content.isArray() && !content.toArray().isEmpty()) {
        for (const QJsonValue& blockValue : content.toArray()) {
            if (!blockValue.isObject())
                continue;
            const QJsonObject block = blockValue.toObject();
            const QString type = block.value(QLatin1String("type")).toString();
            if (type == QLatin1String("text")) {
                const QJsonValue text = block.value(QLatin1String("text"));
                if (text.isString())
                    m_text.append(text.toString());
            } else if (type == QLatin1String("thinking") && m_thinkingAllowed) {
                const QJsonValue thinking = block.value(QLatin1String("thinking"));
                if (thinking.isString())
                    m_thinking.append(thinking.toString());
            }
        }
        return ReplyShape::Anthropic;
    }
    return ReplyShape::None;
}
