/*
 * Tests the JSON helpers that write into caller-sized buffers: json_escape, json_build_message,
 * openai_build_request and openai_parse_chunk. Each wrapper writes into a std::string pre-filled
 * with '#', so a missing terminator or a write past the text shows up in the result. The builders
 * are expected to return the written length when text and terminator fit and 0 otherwise, leaving
 * a terminated prefix. The request builder chooses which optional fields appear from its arguments
 * and must print a decimal point under any numeric locale. The chunk parser decodes JSON string
 * escapes into UTF-8 and cuts values at a character boundary.
 */
#include "openai_api.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

// Returns the text up to the first NUL. A std::string keeps a terminator just past its size, so
// the read stops there even if nothing was written.
std::string escape(const std::string &text, size_t size, size_t *result = nullptr)
{
    std::string out(size, '#');
    size_t n = json_escape(text.c_str(), out.data(), size);
    if (result)
        *result = n;
    return std::string(out.c_str());
}

// Quotes, backslashes, tab, line feed and carriage return gain a backslash. Other control bytes
// below a space are dropped, while DEL and UTF-8 bytes are copied as they are. The returned count
// is the escaped length without the terminator.
TEST(JsonEscape, EscapesDropsAndCopies)
{
    struct {
        std::string in, out;
    } cases[] = {
        { "say \"hi\"\tnow é", "say \\\"hi\\\"\\tnow é" },
        { "a\\b\nc\rd", "a\\\\b\\nc\\rd" },
        { "bell\x07 and \x1f gone", "bell and  gone" },
        { "中文 ✓ \x7f", "中文 ✓ \x7f" },
    };
    for (const auto &c : cases) {
        size_t n = 0;
        EXPECT_EQ(c.out, escape(c.in, 256, &n));
        EXPECT_EQ(c.out.size(), n);
    }
}

TEST(JsonEscape, ReportsATextThatDidNotFitButLeavesItTerminated)
{
    size_t n = 99;
    // Two bytes of the first escape fit, the next escape would not: the text is cut and the result is 0.
    EXPECT_EQ("\\\"", escape("\"\"\"", 4, &n));
    EXPECT_EQ(0u, n);
    // "abc" in 3 bytes: "ab" plus the terminator fill the buffer and c has no room, so the result
    // is 0. With 4 bytes all three letters fit and the result is 3.
    EXPECT_EQ("ab", escape("abc", 3, &n));
    EXPECT_EQ(0u, n);
    EXPECT_EQ("abc", escape("abc", 4, &n));
    EXPECT_EQ(3u, n);

    // Null text, null output or a zero size give 0.
    char out[4] = "xyz";
    EXPECT_EQ(0u, json_escape(nullptr, out, sizeof out));
    EXPECT_EQ(0u, json_escape("a", nullptr, 4));
    EXPECT_EQ(0u, json_escape("a", out, 0));
    EXPECT_EQ('x', out[0]) << "a zero size must not be written to";
}

TEST(JsonBuildMessage, EscapesBothTextsAndFitsExactly)
{
    const std::string expected = R"({"role":"user","content":"line\n\"q\""})";
    // An exact fit needs the JSON length plus one byte for the terminator; one byte less gives 0.
    std::string out(expected.size() + 1, '#');
    EXPECT_EQ(expected.size(), json_build_message("user", "line\n\"q\"", out.data(), out.size()));
    EXPECT_EQ(expected, out.c_str());
    EXPECT_EQ(0u, json_build_message("user", "line\n\"q\"", out.data(), out.size() - 1)) << "one byte short";

    char buf[128];
    // The role is escaped as well, so a quote in it cannot end the string early.
    ASSERT_GT(json_build_message("a\"b", "x", buf, sizeof buf), 0u);
    EXPECT_STREQ(R"({"role":"a\"b","content":"x"})", buf);
    EXPECT_EQ(0u, json_build_message(nullptr, "x", buf, sizeof buf));
    EXPECT_EQ(0u, json_build_message("user", nullptr, buf, sizeof buf));
}

// Builds a request with an empty messages array. It returns "<0>" when the builder reports 0, so a
// failure shows in the comparison.
std::string request(const char *model, float temperature, int maxTokens, int stream, const char *tools,
                    size_t size = 1024, size_t *result = nullptr)
{
    std::string out(size, '#');
    size_t n = openai_build_request(model, "[]", temperature, maxTokens, stream, tools, out.data(), size);
    if (result)
        *result = n;
    return n ? std::string(out.c_str()) : std::string("<0>");
}

// The cases show a nesting of fields. Temperature appears only when finite and not negative.
// max_tokens appears only after a temperature and only when positive. tools with tool_choice
// appear only after max_tokens, and only when neither null nor empty. Temperature is printed with
// two decimals, so 0.125f is expected as 0.12.
TEST(OpenAiBuildRequest, PicksTheTemplateFromTemperatureMaxTokensAndTools)
{
    struct {
        float temperature;
        int maxTokens;
        const char *tools;
        const char *expected;
    } cases[] = {
        { 0.7f, 512, "[1]", R"({"model":"m","messages":[],"stream":true,"temperature":0.70,"max_tokens":512,"tools":[1],"tool_choice":"auto"})" },
        { 0.7f, 0, "[1]", R"({"model":"m","messages":[],"stream":true,"temperature":0.70})" },
        { 1.0f, 100, nullptr, R"({"model":"m","messages":[],"stream":true,"temperature":1.00,"max_tokens":100})" },
        { 1.0f, 100, "", R"({"model":"m","messages":[],"stream":true,"temperature":1.00,"max_tokens":100})" },
        { 0.0f, -5, nullptr, R"({"model":"m","messages":[],"stream":true,"temperature":0.00})" },
        { -1.0f, 512, "[1]", R"({"model":"m","messages":[],"stream":true})" },
        { NAN, 512, "[1]", R"({"model":"m","messages":[],"stream":true})" },
        { INFINITY, 512, "[1]", R"({"model":"m","messages":[],"stream":true})" },
        { 0.125f, 1, nullptr, R"({"model":"m","messages":[],"stream":true,"temperature":0.12,"max_tokens":1})" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.expected, request("m", c.temperature, c.maxTokens, 1, c.tools));
    }
    // A zero stream flag writes false, and with temperature -1 no optional field follows.
    EXPECT_EQ(R"({"model":"m","messages":[],"stream":false})", request("m", -1, 0, 0, nullptr));
}

// An ordinary id with dashes, colon and slash is copied as it is. A quote in the model is escaped,
// so the value stays one string and adds no key.
TEST(OpenAiBuildRequest, EscapesTheModelAndKeepsOrdinaryIds)
{
    EXPECT_EQ(R"({"model":"gpt-4o-mini:2024/07","messages":[],"stream":true})",
              request("gpt-4o-mini:2024/07", -1, 0, 1, nullptr));
    EXPECT_EQ(R"({"model":"evil\",\"x\":\"1","messages":[],"stream":true})",
              request("evil\",\"x\":\"1", -1, 0, 1, nullptr));
}

TEST(OpenAiBuildRequest, FitsExactlyOrReportsZero)
{
    const std::string full = R"({"model":"m","messages":[],"stream":true,"temperature":0.50})";
    size_t n = 0;
    // full.size() + 1 bytes hold the body and its terminator, giving its length. full.size() bytes
    // leave no room for the terminator, giving 0.
    EXPECT_EQ(full, request("m", 0.5f, 0, 1, nullptr, full.size() + 1, &n));
    EXPECT_EQ(full.size(), n);
    request("m", 0.5f, 0, 1, nullptr, full.size(), &n);
    EXPECT_EQ(0u, n) << "one byte short";
    // The same with an escaped model: the escape is where the room runs out.
    const std::string quoted = R"({"model":"a\"b","messages":[],"stream":false})";
    EXPECT_EQ(quoted, request("a\"b", -1, 0, 0, nullptr, quoted.size() + 1, &n));
    request("a\"b", -1, 0, 0, nullptr, quoted.size(), &n);
    EXPECT_EQ(0u, n);

    char out[8];
    // A null model, null messages or a zero size give 0.
    EXPECT_EQ(0u, openai_build_request(nullptr, "[]", 0, 0, 1, nullptr, out, sizeof out));
    EXPECT_EQ(0u, openai_build_request("m", nullptr, 0, 0, 1, nullptr, out, sizeof out));
    EXPECT_EQ(0u, openai_build_request("m", "[]", 0, 0, 1, nullptr, out, 0));
}

// Switches LC_NUMERIC to a locale whose decimal point is a comma: an installed German one, else one compiled
// into a temporary folder with localedef.
bool useCommaLocale(const std::filesystem::path &dir)
{
    // Uses the installed locale when setlocale accepts it; otherwise the locale is built from a
    // small definition file.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        return true;
    std::filesystem::create_directories(dir);
    // The definition covers only the numeric category, which is the one the request builder's
    // number formatting could follow.
    std::ofstream(dir / "comma.src") << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
                                        "grouping 3;3\nEND LC_NUMERIC\n";
    // localedef compiles the definition into dir. Its output is discarded and its exit status
    // ignored, because the setlocale call below decides success.
    std::string command = "localedef -c -f ANSI_X3.4-1968 -i '" + (dir / "comma.src").string() + "' '"
        + (dir / "xx_COMMA").string() + "' >/dev/null 2>&1";
    (void)std::system(command.c_str());
    // LOCPATH makes setlocale look for the locale name in dir. The variable is set for the whole
    // process, and the test removes it again.
    setenv("LOCPATH", dir.c_str(), 1);
    return std::setlocale(LC_NUMERIC, "xx_COMMA") != nullptr;
}

TEST(OpenAiBuildRequest, WritesAPointWhateverTheProcessLocale)
{
    // The folder is named after the process id, so separate test processes do not share it.
    auto dir = std::filesystem::temp_directory_path() / ("velmora-locale-" + std::to_string(getpid()));
    if (!useCommaLocale(dir))
        GTEST_SKIP() << "no locale with a decimal comma could be set up";
    // Confirms that printf-style formatting now writes a comma, so the check below would catch a
    // builder that formats through the locale.
    char probe[16];
    snprintf(probe, sizeof probe, "%.2f", 0.7);
    EXPECT_STREQ("0,70", probe) << "the locale should use a comma";
    std::string body = request("m", 0.7f, 10, 1, nullptr);
    // Restores the C numeric locale and removes the folder before the comparison, so later tests
    // run under the usual locale even when this one fails.
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    std::filesystem::remove_all(dir);
    EXPECT_EQ(R"({"model":"m","messages":[],"stream":true,"temperature":0.70,"max_tokens":10})", body);
}

// The return code plus the three buffers read back up to their terminators.
struct Chunk {
    int result;
    std::string content, reasoning, finish;
};

// All three buffers get the same size, and each is read back only up to its first NUL.
Chunk parse(const char *chunk, size_t size = 256)
{
    std::string content(size, '#'), reasoning(size, '#'), finish(size, '#');
    int r = openai_parse_chunk(chunk, content.data(), size, reasoning.data(), size, finish.data(), size);
    return { r, content.c_str(), reasoning.c_str(), finish.c_str() };
}

// Content is found with or without the choices wrapper and with whitespace around the colon.
// Reasoning comes from reasoning_content, reasoning or thinking, passing over a value that is
// empty, null or not a string, as the fourth and fifth cases show. A null finish_reason leaves its
// buffer empty.
TEST(OpenAiParseChunk, ReadsContentReasoningAndFinishReason)
{
    struct {
        const char *chunk;
        const char *content, *reasoning, *finish;
    } cases[] = {
        { R"({"choices":[{"delta":{"content":"Hi \"there\"\n"},"finish_reason":null}]})", "Hi \"there\"\n", "", "" },
        { R"({"choices":[{"delta":{"content":null,"reasoning_content":"think"}}]})", "", "think", "" },
        { R"({"delta":{"reasoning":"via reasoning"}})", "", "via reasoning", "" },
        { R"({"delta":{"reasoning_content":"","reasoning":null,"thinking":"deep"}})", "", "deep", "" },
        { R"({"delta":{"reasoning_content":7,"reasoning":"r"}})", "", "r", "" },
        { R"({"choices":[{"delta":{},"finish_reason":"stop"}]})", "", "", "stop" },
        { R"({"delta": {"content" :	 "spaced"}})", "spaced", "", "" },
        { R"({"delta":{"content":"\u4f60\u597d \ud83d\ude00 \u00e9\/\b\f"}})", "你好 😀 é/\b\f", "", "" },
        { R"({"delta":{"content":"lone \ud800 and \udc00 and \uZZ"}})", "lone \xEF\xBF\xBD and \xEF\xBF\xBD and uZZ", "", "" },
        { R"({"delta":{"content":"a\u0000b"}})", "ab", "", "" },
        { R"({"delta":{"content":"unterminated)", "unterminated", "", "" },
        { R"({"delta":{"content":"ends in \)", "ends in ", "", "" },
        { R"({"tool_calls":[{"function":{"name":"web_search","arguments":"{\"q\":1}"}}]})", "", "", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chunk);
        Chunk got = parse(c.chunk);
        EXPECT_EQ(0, got.result);
        EXPECT_EQ(c.content, got.content);
        EXPECT_EQ(c.reasoning, got.reasoning);
        EXPECT_EQ(c.finish, got.finish);
    }
}

TEST(OpenAiParseChunk, DoneNullAndMissingBuffers)
{
    char content[8] = "keep";
    // Exactly "[DONE]" returns 1 before any buffer is written.
    EXPECT_EQ(1, openai_parse_chunk("[DONE]", content, sizeof content, nullptr, 0, nullptr, 0));
    EXPECT_STREQ("keep", content) << "[DONE] touches no buffer";
    // A null chunk is the only input here that gives -1.
    EXPECT_EQ(-1, openai_parse_chunk(nullptr, content, sizeof content, nullptr, 0, nullptr, 0));
    // The trailing space makes it an ordinary chunk: the result is 0, and content is emptied
    // because the text has no content key.
    EXPECT_EQ(0, openai_parse_chunk("[DONE] ", content, sizeof content, nullptr, 0, nullptr, 0));
    // Null buffers with zero sizes are accepted, and a zero size means that buffer is not written.
    EXPECT_EQ(0, openai_parse_chunk(R"({"content":"x"})", nullptr, 0, nullptr, 0, nullptr, 0));
    EXPECT_EQ(0, openai_parse_chunk(R"({"content":"x"})", content, 0, content, 0, content, 0));
    EXPECT_STREQ("", content) << "the earlier call emptied it";
}

TEST(OpenAiParseChunk, CutsLongValuesWithinTheBufferAtACharacterBoundary)
{
    // 7 bytes of room: "ab" and one 3-byte character fit, the second would be split, so it is left out.
    Chunk got = parse(R"({"content":"ab你好"})", 8);
    EXPECT_EQ("ab你", got.content);
    // Decoded escapes are cut the same way as raw UTF-8.
    got = parse(R"({"content":"ab\u4f60\u597d"})", 8);
    EXPECT_EQ("ab你", got.content);
    // 7 bytes leave 6 of room: "abc" takes 3, and the 4-byte character would need 4 more.
    got = parse(R"({"content":"abc\ud83d\ude00"})", 7);
    EXPECT_EQ("abc", got.content) << "a 4-byte character that does not fit is left out whole";
    // Plain ASCII is cut at the size minus one: 4 bytes hold "abc" and the terminator.
    got = parse(R"({"content":"abcdefgh"})", 4);
    EXPECT_EQ("abc", got.content);
}

} // namespace
