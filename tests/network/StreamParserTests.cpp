/*
 * Tests StreamParser. It takes a server-sent event stream in pieces through feed, reports each
 * change to a sink, and keeps the accumulated text, thinking and tool calls. The central test runs
 * every case whole, split at every byte and byte by byte, and demands identical callbacks and
 * final state each time. This pins down buffering across any cut, including inside multi-byte
 * characters. Other tests check when events are reported, what stays buffered, how a sink stops
 * the parse, and how a complete non-streamed reply is read.
 */
#include "Services/StreamParser.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Records every callback as "kind:value" so a whole run compares as one list.
class RecordingSink final : public StreamParserSink {
public:
    QStringList events;
    // When set, every callback returns false after recording, which asks the parser to stop.
    bool stopAfterFirst { false };

    bool streamParserDidUpdateText(const QString& fullText) override { return record(QStringLiteral("text:") + fullText); }
    bool streamParserDidUpdateThinking(const QString& thinkingText) override { return record(QStringLiteral("think:") + thinkingText); }
    bool streamParserDidReceiveToolCall(const QString& toolName) override { return record(QStringLiteral("tool:") + toolName); }
    bool streamParserDidReceiveError(const QString& message) override { return record(QStringLiteral("error:") + message); }

private:
    bool record(const QString& event)
    {
        events.append(event);
        return !stopAfterFirst;
    }
};

// Builds one "data: payload" line per payload, each ended by a blank line.
QByteArray events(std::initializer_list<const char*> payloads)
{
    QByteArray out;
    for (const char* payload : payloads)
        out += QByteArray("data: ") + payload + "\n\n";
    return out;
}

// A null id or name means the accumulated value must be null, not merely empty.
struct ToolCallExpectation {
    qint64 index;
    const char* id;
    const char* name;
    const char* arguments;
};

struct ParserCase {
    const char* name;
    QByteArray body;
    bool thinkingAllowed;
    QStringList expectedEvents;
    QString expectedText;
    QString expectedThinking;
    std::vector<ToolCallExpectation> expectedToolCalls;
};

struct Outcome {
    QStringList events;
    QString text;
    QString thinking;
    std::vector<ToolCallAccumulator> toolCalls;
};

// Feeds the pieces in order, then calls finish, which reads an unterminated last event. The buffer
// must be empty afterwards.
Outcome runPieces(const ParserCase& c, const std::vector<QByteArray>& pieces)
{
    StreamParser parser;
    parser.setThinkingAllowed(c.thinkingAllowed);
    RecordingSink sink;
    for (const QByteArray& piece : pieces)
        parser.feed(piece, sink);
    parser.finish(sink);
    EXPECT_TRUE(parser.buffer().isEmpty());
    return { sink.events, parser.text(), parser.thinking(), parser.toolCalls() };
}

void expectOutcome(const ParserCase& c, const Outcome& outcome, const std::string& how)
{
    SCOPED_TRACE(std::string(c.name) + " fed " + how);
    EXPECT_EQ(outcome.events, c.expectedEvents);
    EXPECT_EQ(outcome.text, c.expectedText);
    EXPECT_EQ(outcome.thinking, c.expectedThinking);
    ASSERT_EQ(outcome.toolCalls.size(), c.expectedToolCalls.size());
    for (size_t i = 0; i < c.expectedToolCalls.size(); ++i) {
        const ToolCallExpectation& want = c.expectedToolCalls[i];
        const ToolCallAccumulator& got = outcome.toolCalls[i];
        EXPECT_EQ(got.index, want.index);
        EXPECT_EQ(got.id, want.id ? QString::fromUtf8(want.id) : QString());
        // Null and empty are told apart, beyond the value comparison above.
        EXPECT_EQ(got.id.isNull(), want.id == nullptr);
        EXPECT_EQ(got.name, want.name ? QString::fromUtf8(want.name) : QString());
        EXPECT_EQ(got.name.isNull(), want.name == nullptr);
        EXPECT_EQ(got.arguments, QString::fromUtf8(want.arguments));
    }
}

std::vector<ParserCase> parserCases()
{
    std::vector<ParserCase> cases;

    // Each content delta reports the whole text so far. A role-only chunk or an empty delta
    // reports the unchanged text. A usage chunk with empty choices and [DONE] report nothing.
    cases.push_back({ "openai content, multi-byte text, usage-only chunk and [DONE]",
        events({ R"({"id":"c1","choices":[{"index":0,"delta":{"role":"assistant"}}]})",
                 R"({"choices":[{"index":0,"delta":{"content":"Hel"}}]})",
                 R"({"choices":[{"index":0,"delta":{"content":"lo 你好 🙂"}}]})",
                 R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})",
                 R"({"choices":[],"usage":{"prompt_tokens":5,"completion_tokens":7}})",
                 "[DONE]" }),
        true,
        { "text:", "text:Hel", QString::fromUtf8("text:Hello 你好 🙂"), QString::fromUtf8("text:Hello 你好 🙂") },
        QString::fromUtf8("Hello 你好 🙂"), {}, {} });

    // CR LF and a bare CR both end lines, and comments and event or id fields are ignored. Spaces
    // around the payload are trimmed. data:[DONE] skips the rest of its own block, but the next
    // block is read again.
    cases.push_back({ "CR LF line ends, comments, event names, [DONE] without a space ends its block",
        QByteArray(": keep-alive\r\n\r\n"
                   "event: chunk\r\nid: 1\r\ndata: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\r\n\r\n"
                   "data:  {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}  \r\r"
                   "data:[DONE]\r\ndata: {\"choices\":[{\"delta\":{\"content\":\"ignored\"}}]}\r\n\r\n"
                   "data: {\"choices\":[{\"delta\":{\"content\":\"c\"}}]}\r\n\r\n"),
        true, { "text:a", "text:ab", "text:abc" }, "abc", {}, {} });

    // Each data line is parsed as its own payload, not joined with the next.
    cases.push_back({ "two data lines in one event stand alone",
        QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n"
                   "data: {\"choices\":[{\"delta\":{\"content\":\"y\"}}]}\n\n"),
        true, { "text:x", "text:xy" }, "xy", {}, {} });

    // Reasoning is read from reasoning_content, reasoning, thinking or thinking_content, and an
    // empty reasoning_content gives way to reasoning. Each reasoning delta reports the thinking so
    // far, then the unchanged text.
    cases.push_back({ "reasoning deltas by every key, empty reasoning_content falls through",
        events({ R"({"choices":[{"delta":{"reasoning_content":"think "}}]})",
                 R"({"choices":[{"delta":{"reasoning_content":"","reasoning":"more "}}]})",
                 R"({"choices":[{"delta":{"thinking":"t "}}]})",
                 R"({"choices":[{"delta":{"thinking_content":"tc"}}]})",
                 R"({"choices":[{"delta":{"content":"Answer"}}]})" }),
        true,
        { "think:think ", "text:", "think:think more ", "text:", "think:think more t ", "text:",
          "think:think more t tc", "text:", "text:Answer" },
        "Answer", "think more t tc", {} });

    // With reasoning not allowed nothing is kept, yet a text event is still reported for the
    // reasoning chunk.
    cases.push_back({ "reasoning not allowed keeps no reasoning but still reports chunks",
        events({ R"({"choices":[{"delta":{"reasoning_content":"","reasoning":"more"}}]})",
                 R"({"choices":[{"delta":{"content":"A"}}]})" }),
        false, { "text:", "text:A" }, "A", {}, {} });

    // Fragments are merged by index, and the string "1x" lands on index 1. Names are replaced and
    // arguments appended. Fragments without an index go by position, so "a" replaces the first
    // name and "b" the second. Each tool chunk reports one tool event with the latest name seen,
    // then the text. A tool_calls value that is not an array is skipped and the content is still
    // read.
    cases.push_back({ "tool-call fragments merged by index, interleaved, string index, by position",
        events({ R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"call_a","type":"function","function":{"name":"get_current_time","arguments":"{\"tz\":"}}]}}]})",
                 R"({"choices":[{"delta":{"tool_calls":[{"index":1,"id":"call_b","function":{"name":"web_search","arguments":""}}]}}]})",
                 R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"\"UTC"}}]}}]})",
                 R"({"choices":[{"delta":{"tool_calls":[{"index":"1x","function":{"arguments":"{\"query\":\"天气\"}"}}]}}]})",
                 R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"\"}"}}]}}]})",
                 R"({"choices":[{"delta":{"tool_calls":[{"function":{"name":"a"}},{"function":{"name":"b","arguments":"{}"}}]}}]})",
                 R"({"choices":[{"delta":{"tool_calls":"not an array","content":"ok"}}]})" }),
        true,
        { "tool:get_current_time", "text:", "tool:web_search", "text:", "tool:web_search", "text:",
          "tool:web_search", "text:", "tool:web_search", "text:", "tool:b", "text:", "text:ok" },
        "ok", {},
        { { 0, "call_a", "a", "{\"tz\":\"UTC\"}" }, { 1, "call_b", "b", "{\"query\":\"天气\"}{}" } } });

    // A fragment without a name reports tavily_search. The id stays null because no fragment
    // carried one.
    cases.push_back({ "a first tool-call fragment without a name reports tavily_search",
        events({ R"({"choices":[{"delta":{"tool_calls":[{"index":3,"function":{"arguments":"{"}}]}}]})",
                 R"({"choices":[{"delta":{"tool_calls":[{"index":3,"function":{"name":"tavily_search","arguments":"}"}}]}}]})" }),
        true, { "tool:tavily_search", "text:", "tool:tavily_search", "text:" }, "", {},
        { { 3, nullptr, "tavily_search", "{}" } } });

    // message_start, ping, signature_delta, content_block_stop, message_delta and message_stop
    // report nothing. Thinking and text deltas each report their own accumulated value, with no
    // paired text event.
    cases.push_back({ "anthropic stream with thinking and text deltas",
        QByteArray("event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"id\":\"m\",\"content\":[]}}\n\n"
                   "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"thinking\",\"thinking\":\"\"}}\n\n"
                   "event: ping\ndata: {\"type\": \"ping\"}\n\n"
                   "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"thinking_delta\",\"thinking\":\"想一想\"}}\n\n"
                   "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"signature_delta\",\"signature\":\"xyz\"}}\n\n"
                   "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"text_delta\",\"text\":\"Hi\"}}\n\n"
                   "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"text_delta\",\"text\":\" there\"}}\n\n"
                   "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":1}\n\n"
                   "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"},\"usage\":{\"output_tokens\":3}}\n\n"
                   "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n"),
        true, { QString::fromUtf8("think:想一想"), "text:Hi", "text:Hi there" }, "Hi there", QString::fromUtf8("想一想"), {} });

    // A thinking delta is dropped entirely, without even an unchanged text event.
    cases.push_back({ "anthropic thinking delta while reasoning is not allowed",
        events({ R"({"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"hidden"}})",
                 R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"shown"}})" }),
        false, { "text:shown" }, "shown", {}, {} });

    // An error event without a message reports the fixed fallback text.
    cases.push_back({ "anthropic error events, with and without a message",
        events({ R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"part"}})",
                 R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
                 R"({"type":"error","error":{"type":"api_error"}})" }),
        true, { "text:part", "error:Overloaded", QString::fromUtf8("error:Anthropic 流式错误") }, "part", {}, {} });

    // An error object with a message reports that message, one without reports the fallback, and a
    // string error is used as is. "error":null is no error, so that chunk's content is read.
    cases.push_back({ "an openai-format error event ends the reading, with its message or a fallback",
        events({ R"({"choices":[{"delta":{"content":"part"}}]})",
                 R"({"error":{"message":"Rate limit reached for requests","type":"requests","code":"429"}})",
                 R"({"error":{"code":500}})", R"({"error":"upstream timeout"})", R"({"error":null,"choices":[{"delta":{"content":"!"}}]})" }),
        true,
        { "text:part", "error:Rate limit reached for requests", QString::fromUtf8("error:上游流式错误"),
          "error:upstream timeout", "text:part!" },
        "part!", {}, {} });

    // A refusal is accumulated as the answer text; null content with an empty refusal reports
    // empty text.
    cases.push_back({ "a refusal is shown as the answer",
        events({ R"({"choices":[{"delta":{"role":"assistant","content":null,"refusal":""}}]})",
                 R"({"choices":[{"delta":{"refusal":"I'm sorry, "}}]})",
                 R"({"choices":[{"delta":{"refusal":"I can't help with that."}}]})" }),
        true, { "text:", "text:I'm sorry, ", "text:I'm sorry, I can't help with that." },
        "I'm sorry, I can't help with that.", {}, {} });

    cases.push_back({ "a last event without a blank line is read at the end",
        QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n"
                   "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}"),
        true, { "text:a", "text:ab" }, "ab", {}, {} });

    // After the bad byte sequence nothing more is reported, not even the valid later event, and
    // finish leaves the buffer empty.
    cases.push_back({ "invalid UTF-8 holds every later event back and is dropped at the end",
        QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}\n\n"
                   "data: {\"choices\":[{\"delta\":{\"content\":\"bad \xC3\x28\"}}]}\n\n"
                   "data: {\"choices\":[{\"delta\":{\"content\":\"later\"}}]}\n\n"),
        true, { "text:ok" }, "ok", {}, {} });

    // None of these reports content, though one of them still reports the unchanged empty text.
    cases.push_back({ "payloads of the wrong kind are skipped",
        events({ "not json", "[1,2]", R"({"choices":"x"})", R"({"choices":[1]})", R"({"choices":[{"delta":"x"}]})",
                 R"({"type":"","choices":[{"delta":{"content":7}}]})", R"({"type":"content_block_delta","delta":[]})",
                 R"({"choices":[{"delta":{"content":"fine"}}]})" }),
        true, { "text:", "text:fine" }, "fine", {}, {} });

    return cases;
}

TEST(StreamParser, SameResultWholeAndSplitAtEveryByteBoundary)
{
    for (const ParserCase& c : parserCases()) {
        expectOutcome(c, runPieces(c, { c.body }), "whole");
        // Every cut from 1 to size - 1 in two pieces, then a run with one piece per byte.
        for (qsizetype cut = 1; cut < c.body.size(); ++cut)
            expectOutcome(c, runPieces(c, { c.body.left(cut), c.body.mid(cut) }), "split at " + std::to_string(cut));
        std::vector<QByteArray> bytes;
        for (char byte : c.body)
            bytes.emplace_back(1, byte);
        expectOutcome(c, runPieces(c, bytes), "byte by byte");
    }
}

// Nothing is reported until the blank line ends the event. The character whose bytes were split
// across feeds is joined before it is reported.
TEST(StreamParser, ReportsAnEventOnlyWhenItsBlankLineArrivesAndHoldsCutCharacters)
{
    StreamParser parser;
    RecordingSink sink;
    parser.feed(QByteArray("da"), sink);
    parser.feed(QByteArray("ta: {\"choices\":[{\"delta\":{\"content\":\"\xE4\xBD"), sink);
    EXPECT_TRUE(sink.events.isEmpty());
    parser.feed(QByteArray("\xA0\"}}]}\n"), sink);
    EXPECT_TRUE(sink.events.isEmpty());
    parser.feed(QByteArray("\n"), sink);
    EXPECT_EQ(sink.events, QStringList { QString::fromUtf8("text:你") });
    EXPECT_TRUE(parser.buffer().isEmpty());
}

TEST(StreamParser, KeepsOnlyTheUnterminatedTail)
{
    StreamParser parser;
    RecordingSink sink;
    parser.feed(events({ R"({"choices":[{"delta":{"content":"a"}}]})" }) + "data: {\"cho", sink);
    // Only the bytes after the last complete event stay buffered.
    EXPECT_EQ(parser.buffer(), QByteArray("data: {\"cho"));
}

TEST(StreamParser, StopsReadingWhenTheReceiverAsksAndAfterAReset)
{
    const QByteArray body = events({ R"({"choices":[{"delta":{"content":"a"}}]})", R"({"choices":[{"delta":{"content":"b"}}]})" });
    {
        StreamParser parser;
        RecordingSink sink;
        sink.stopAfterFirst = true;
        parser.feed(body, sink);
        // Returning false after the first event stops the parse; "b" is never reported.
        EXPECT_EQ(sink.events, QStringList { "text:a" });
    }
    {
        // A receiver that stops the stream inside a callback empties the parser; the parse must not go on.
        class ResettingSink final : public StreamParserSink {
        public:
            StreamParser* parser {};
            int calls { 0 };
            bool streamParserDidUpdateText(const QString&) override
            {
                ++calls;
                // Clears buffer and text from inside the callback, as a stream stop would.
                parser->clearBuffer();
                parser->clearText();
                return true;
            }
            bool streamParserDidUpdateThinking(const QString&) override { return true; }
            bool streamParserDidReceiveToolCall(const QString&) override { return true; }
            bool streamParserDidReceiveError(const QString&) override { return true; }
        } sink;
        StreamParser parser;
        sink.parser = &parser;
        parser.feed(body + "data: {\"tail", sink);
        // One call only: the second event was not parsed after the reset, and the tail was not
        // kept.
        EXPECT_EQ(sink.calls, 1);
        EXPECT_TRUE(parser.buffer().isEmpty());
        EXPECT_TRUE(parser.text().isEmpty());
    }
}

TEST(StreamParser, ReadsNonStreamReplies)
{
    struct Case {
        const char* name;
        QByteArray body;
        bool thinkingAllowed;
        StreamParser::ReplyShape shape;
        QString text;
        QString thinking;
    };
    // The reader skips text before the first object but rejects trailing text or invalid UTF-8,
    // returning None with empty text. With empty choices, a content array marks the Anthropic
    // shape, and its non-object entries are skipped. A null reasoning_content gives way to
    // reasoning, and a refusal counts as text.
    const Case cases[] = {
        { "openai reply after stray text",
          "HTTP junk {\"choices\":[{\"message\":{\"role\":\"assistant\",\"content\":\"你好\",\"reasoning_content\":\"r\"}}]}",
          true, StreamParser::ReplyShape::OpenAI, QString::fromUtf8("你好"), "r" },
        { "openai reasoning under its second name, not allowed",
          "{\"choices\":[{\"message\":{\"content\":\"x\",\"reasoning\":\"r\"}}]}", false,
          StreamParser::ReplyShape::OpenAI, "x", "" },
        { "openai reasoning under its second name",
          "{\"choices\":[{\"message\":{\"content\":\"x\",\"reasoning_content\":null,\"reasoning\":\"r2\"}}]}", true,
          StreamParser::ReplyShape::OpenAI, "x", "r2" },
        { "empty choices with an anthropic content array",
          "{\"choices\":[],\"content\":[{\"type\":\"thinking\",\"thinking\":\"t\"},{\"type\":\"text\",\"text\":\"a\"},7,{\"type\":\"text\",\"text\":\"b\"}]}",
          true, StreamParser::ReplyShape::Anthropic, "ab", "t" },
        { "openai refusal", "{\"choices\":[{\"message\":{\"role\":\"assistant\",\"content\":null,\"refusal\":\"No.\"}}]}", true,
          StreamParser::ReplyShape::OpenAI, "No.", "" },
        { "no object", "[]", true, StreamParser::ReplyShape::None, "", "" },
        { "trailing garbage", "{\"choices\":[{\"message\":{\"content\":\"x\"}}]} trailing", true,
          StreamParser::ReplyShape::None, "", "" },
        { "not UTF-8", "{\"content\":[{\"type\":\"text\",\"text\":\"\xFF\"}]}", true, StreamParser::ReplyShape::None, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamParser parser;
        parser.setThinkingAllowed(c.thinkingAllowed);
        EXPECT_EQ(parser.readNonStreamReply(c.body), c.shape);
        EXPECT_EQ(parser.text(), c.text);
        EXPECT_EQ(parser.thinking(), c.thinking);
    }
}

}
