/*
 * Tests the server-sent-events parser. Bytes go in through sse_parser_feed in pieces of any size,
 * and each finished event comes out through the callback given to sse_parser_create, as its data
 * and a done flag. Each case is fed whole, split in two at many points, and one byte at a time,
 * and must deliver the same events each way. The parser therefore has to carry a partial line, the
 * event's data so far and a pending carriage return across feeds. Further tests cover line-length
 * limits, reset, null input and a parser with no callback.
 */
#include "sse.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Event {
    std::string data;
    int done;
    bool operator==(const Event &) const = default;
};

void PrintTo(const Event &event, std::ostream *os)
{
    *os << "{\"" << event.data << "\", " << event.done << "}";
}

// Callback that records each event; user is the vector the Parser wrapper passed at creation.
void collect(const char *data, size_t length, int is_done, void *user)
{
    // The data must be NUL-terminated where the length says.
    EXPECT_EQ('\0', data[length]);
    static_cast<std::vector<Event> *>(user)->push_back({ std::string(data, length), is_done });
}

// events is declared before parser, so it already exists when its address goes to
// sse_parser_create; the destructor frees the parser.
struct Parser {
    std::vector<Event> events;
    sse_parser *parser = sse_parser_create(collect, &events);
    ~Parser() { sse_parser_destroy(parser); }
    void feed(const std::string &bytes) { sse_parser_feed(parser, bytes.data(), bytes.size()); }
};

struct Case {
    const char *name;
    std::string stream;
    std::vector<Event> expected;
};

std::vector<Case> cases()
{
    // longLine is past the line limit. bigValue fits on one line, but two of them in one event are
    // dropped, as the case names say. The largest fitting line is 5 + 65531 = 65536 bytes before
    // its line feed.
    const std::string longLine(70000, 'x');
    const std::string bigValue(40000, 'y');
    // Data lines of one event join with line feeds. The spaces and tabs right after the colon are
    // skipped, but trailing ones are kept. Data starting with [DONE] sets the done flag. An event
    // whose data is empty is not delivered, and only a blank line delivers an event, so a pending
    // one at the end of the stream is lost.
    return {
        { "single line", "data: hello\n\n", { { "hello", 0 } } },
        { "two lines joined by a line feed", "data: a\ndata: b\n\n", { { "a\nb", 0 } } },
        { "done marker", "data: [DONE]\n\n", { { "[DONE]", 1 } } },
        { "done marker as a prefix", "data:[DONE] trailing\n\n", { { "[DONE] trailing", 1 } } },
        { "almost done", "data: [DONE\n\n", { { "[DONE", 0 } } },
        { "name, id and comment lines only", "event: ping\n\n: keep-alive\n\nid: 7\nretry: 10\n\n", {} },
        { "other fields around data", "event: delta\nid: 3\ndata: x\n: note\n\n", { { "x", 0 } } },
        { "every leading space and tab skipped", "data:\t\t  value \n\n", { { "value ", 0 } } },
        { "field name is case-sensitive", "Data: no\n\ndata:yes\n\n", { { "yes", 0 } } },
        { "short lines ignored", "dat\ndata:a\n\n", { { "a", 0 } } },
        { "empty data produces nothing", "data:\n\ndata: \n\n", {} },
        { "two empty data lines make a line feed", "data:\ndata:\n\n", { { "\n", 0 } } },
        { "CRLF line endings", "data: a\r\ndata: b\r\n\r\ndata: c\r\n\r\n", { { "a\nb", 0 }, { "c", 0 } } },
        { "CR line endings", "data: a\r\rdata: b\r\r", { { "a", 0 }, { "b", 0 } } },
        { "LF then CR is two line endings", "data: a\n\rdata: b\n\n", { { "a", 0 }, { "b", 0 } } },
        { "events keep coming after done", "data: [DONE]\n\ndata: more\n\n", { { "[DONE]", 1 }, { "more", 0 } } },
        { "unfinished event is not delivered", "data: a\n\ndata: pending\n", { { "a", 0 } } },
        { "over-long line drops its event", "data: " + longLine + "\ndata: b\n\ndata: c\n\n", { { "c", 0 } } },
        { "over-long comment is skipped and its event kept", "data: a\n:" + longLine + "\ndata: b\n\ndata: c\n\n",
          { { "a\nb", 0 }, { "c", 0 } } },
        { "over-long data drops its event",
          "data: " + bigValue + "\ndata: " + bigValue + "\n\ndata: c\n\n", { { "c", 0 } } },
        { "largest line that fits", "data:" + std::string(65531, 'z') + "\n\n", { { std::string(65531, 'z'), 0 } } },
    };
}

TEST(SseParser, DeliversTheSameEventsWhateverTheSplit)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        {
            Parser whole;
            whole.feed(c.stream);
            // Each block uses a fresh Parser, so no events or leftover line state carry over
            // between feeding styles.
            EXPECT_EQ(c.expected, whole.events);
        }
        // Two feeds at every split point, and one byte at a time (small streams only, to stay quick).
        const size_t step = c.stream.size() > 2000 ? 997 : 1;
        for (size_t split = 1; split < c.stream.size(); split += step) {
            Parser twice;
            twice.feed(c.stream.substr(0, split));
            twice.feed(c.stream.substr(split));
            // ASSERT ends the test at the first bad split instead of reporting every later split
            // as well.
            ASSERT_EQ(c.expected, twice.events) << "split at " << split;
        }
        if (c.stream.size() <= 2000) {
            Parser bytes;
            for (char byte : c.stream)
                sse_parser_feed(bytes.parser, &byte, 1);
            EXPECT_EQ(c.expected, bytes.events);
        }
    }
}

// A comment past the line limit in the middle of an event: the comment is skipped to its end, the event is
// delivered whole, however the bytes arrive; an over-long data line still drops its event.
TEST(SseParser, OverLongCommentLeavesItsEventWhole)
{
    const std::string comment = ": " + std::string(70000, 'k');
    const std::string stream = "data: a\n" + comment + "\n\ndata: next\n\n";
    const std::vector<Event> expected { { "a", 0 }, { "next", 0 } };
    // 8 is the length of "data: a" plus its line feed, where the comment line begins; commentEnd
    // is the offset of the comment's line feed.
    const size_t commentStart = 8;
    const size_t commentEnd = commentStart + comment.size();

    Parser whole;
    whole.feed(stream);
    EXPECT_EQ(expected, whole.events);

    Parser bytes;
    for (char byte : stream)
        sse_parser_feed(bytes.parser, &byte, 1);
    EXPECT_EQ(expected, bytes.events) << "one byte at a time";

    // Splits where the comment starts (its colon alone, or nothing of it yet), inside it, at the line limit
    // and right before its line ending.
    const size_t splits[] = { commentStart, commentStart + 1, commentStart + 2, commentStart + 100,
        commentStart + 65535, commentStart + 65536, commentStart + 65537, commentEnd - 1, commentEnd };
    // Each split gets a new parser, so one split's leftover state cannot hide a problem in
    // another.
    for (size_t split : splits) {
        Parser twice;
        twice.feed(stream.substr(0, split));
        twice.feed(stream.substr(split));
        EXPECT_EQ(expected, twice.events) << "split at " << split;
    }

    // A comment that alone outgrows the buffer in one feed, the event's data then coming after it.
    Parser after;
    after.feed(comment + "\ndata: late\n\n");
    EXPECT_EQ((std::vector<Event> { { "late", 0 } }), after.events);

    // An over-long data line in the same place still costs its event, whatever the pieces.
    const std::string dataStream = "data: a\ndata: " + std::string(70000, 'd') + "\n\ndata: next\n\n";
    Parser dataWhole;
    dataWhole.feed(dataStream);
    EXPECT_EQ((std::vector<Event> { { "next", 0 } }), dataWhole.events);
    Parser dataBytes;
    for (char byte : dataStream)
        sse_parser_feed(dataBytes.parser, &byte, 1);
    EXPECT_EQ((std::vector<Event> { { "next", 0 } }), dataBytes.events);
}

TEST(SseParser, CarriageReturnEndingOneFeedSwallowsLineFeedStartingTheNext)
{
    Parser p;
    // Trace: the carriage return ending this feed must stay pending, so the line feed opening the
    // next feed completes the same line ending instead of making a blank line that would deliver
    // "a" at once.
    p.feed("data: a\r");
    p.feed("\ndata: b\r");
    p.feed("\n");
    EXPECT_TRUE(p.events.empty()) << "the line feed after a split CRLF must not end the event";
    // This carriage return alone ends the blank line that delivers "a\nb". The line feed at the
    // start of the next feed belongs to that same ending.
    p.feed("\r");
    p.feed("\ndata: c\n\n");
    EXPECT_EQ((std::vector<Event> { { "a\nb", 0 }, { "c", 0 } }), p.events);
}

TEST(SseParser, ResetForgetsThePartialLineTheEventAndAPendingCarriageReturn)
{
    Parser p;
    p.feed("data: old\ndata: par");
    // Reset drops both the finished data line "old" and the partial "par", so only "new" is
    // delivered.
    sse_parser_reset(p.parser);
    p.feed("data: new\n\n");
    EXPECT_EQ((std::vector<Event> { { "new", 0 } }), p.events);

    p.events.clear();
    p.feed("data: x\r");
    sse_parser_reset(p.parser);
    // After a reset a leading line feed is a line ending of its own again: it ends the (empty) event.
    p.feed("\ndata: y\n\n");
    EXPECT_EQ((std::vector<Event> { { "y", 0 } }), p.events);

    p.events.clear();
    // The line is already past the limit when the reset comes, so the reset must clear the
    // overflow state as well as the text.
    p.feed("data: " + std::string(70000, 'x'));
    sse_parser_reset(p.parser);
    p.feed("data: after\n\n");
    EXPECT_EQ((std::vector<Event> { { "after", 0 } }), p.events) << "reset must also clear an overflow";
}

TEST(SseParser, IgnoresEmptyAndNullInputAndWorksWithoutCallback)
{
    Parser p;
    // Zero length, null data and a null parser are all ignored, and reset and destroy accept null.
    sse_parser_feed(p.parser, "data: a\n\n", 0);
    sse_parser_feed(p.parser, nullptr, 5);
    sse_parser_feed(nullptr, "data: a\n\n", 9);
    sse_parser_reset(nullptr);
    sse_parser_destroy(nullptr);
    EXPECT_TRUE(p.events.empty());

    // A parser with no callback still has to take a whole stream, including a done event, without
    // failing; 23 is that stream's length.
    sse_parser *silent = sse_parser_create(nullptr, nullptr);
    ASSERT_NE(nullptr, silent);
    sse_parser_feed(silent, "data: a\n\ndata: [DONE]\n\n", 23);
    sse_parser_destroy(silent);
}

TEST(SseParser, LargeEventsGrowTheBuffersAndStayWhole)
{
    Parser p;
    const std::string a(20000, 'a'), b(30000, 'b');
    // Each data line fits, and joined with a line feed they make 50001 bytes, which are expected
    // to arrive as one event.
    p.feed("data: " + a + "\ndata: " + b + "\n\n");
    ASSERT_EQ(1u, p.events.size());
    EXPECT_EQ(a + "\n" + b, p.events[0].data);
}

} // namespace
