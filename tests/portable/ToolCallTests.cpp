/*
 * Checks the C tool-call helpers: tool_build_definitions writes a JSON array of the tools chosen
 * by a bit mask, and the start and done marker builders write ":::tool" status blocks whose
 * wording follows the tool name and whose detail is the first string argument found. Each helper
 * is called through a wrapper that fills a '#'-prefilled buffer, records the returned length and
 * keeps the text only up to the first NUL. A definitions result of 0 means the output did not fit.
 * The marker builders instead return the full needed length even when they cut the text.
 */
#include "tool_call.h"

#include <gtest/gtest.h>
#include <string>

namespace {

const char kTavily[] = R"({"type":"function","function":{"name":"tavily_search","description":"Search the web for current information using Tavily API. Use when the user asks about recent events or things you don't know."}})";
const char kTime[] = R"({"type":"function","function":{"name":"get_current_time","description":"Get the current date and time."}})";

// Prefilling with '#' makes a missing terminator visible: c_str() stops at the first NUL, so any
// unterminated write would leave '#' characters in the returned string.
std::string definitions(unsigned mask, size_t size, size_t *result)
{
    std::string out(size, '#');
    *result = tool_build_definitions(mask, out.data(), size);
    return out.c_str();
}

TEST(ToolDefinitions, WritesTheSelectedToolsInBitOrder)
{
    size_t n = 0;
    // Bit 0x80 lies outside the seven tools and adds nothing. The two chosen tools come out in bit
    // order, search before time, whatever order they are OR'd in.
    std::string two = definitions(TOOL_GET_CURRENT_TIME | TOOL_TAVILY_SEARCH | 0x80, 1024, &n);
    EXPECT_EQ(std::string("[") + kTavily + "," + kTime + "]", two);
    EXPECT_EQ(two.size(), n);

    // An empty mask gives "[]" of length 2. A 1-byte buffer cannot hold those 3 bytes with the
    // NUL, so the next call returns 0.
    EXPECT_EQ("[]", definitions(0, 16, &n));
    EXPECT_EQ(2u, n);
    definitions(0, 1, &n);
    EXPECT_EQ(0u, n);

    // 0x7F sets all seven tool bits.
    std::string all = definitions(0x7F, 4096, &n);
    ASSERT_GT(n, 0u);
    const char *names[] = { "tavily_search", "web_search", "fetch_url", "get_current_time", "get_device_info",
                            "generate_image", "get_image" };
    // Each name is searched from where the previous one was found, so the loop fails if any
    // definition comes out of this order.
    size_t at = 0;
    for (const char *name : names) {
        size_t found = all.find(std::string("\"name\":\"") + name + "\"", at);
        ASSERT_NE(std::string::npos, found) << name;
        at = found;
    }
    // Exactly fitting works, one byte less does not.
    definitions(0x7F, all.size() + 1, &n);
    // all.size() + 1 holds the text and its NUL. all.size() leaves no room for the terminator, so
    // 0 comes back.
    EXPECT_EQ(all.size(), n);
    definitions(0x7F, all.size(), &n);
    EXPECT_EQ(0u, n);
    definitions(0x7F, 300, &n);
    EXPECT_EQ(0u, n);
    // A null output buffer gives 0 whatever size is claimed.
    EXPECT_EQ(0u, tool_build_definitions(1, nullptr, 100));
}

// The same prefill-and-cut wrapper as definitions, for the start marker. The length pointer is
// optional.
std::string startBlock(const char *name, const char *args, size_t size = 512, size_t *result = nullptr)
{
    std::string out(size, '#');
    size_t n = tool_build_start_marker(name, args, out.data(), size);
    if (result)
        *result = n;
    return out.c_str();
}

std::string doneBlock(const char *name, const char *args, size_t size = 512, size_t *result = nullptr)
{
    std::string out(size, '#');
    size_t n = tool_build_done_marker(name, args, out.data(), size);
    if (result)
        *result = n;
    return out.c_str();
}

TEST(ToolStatusBlocks, ChooseWordsByNameAndShowTheFirstDisplayKey)
{
    struct {
        const char *name, *args, *start, *done;
    } cases[] = {
        { "web_search", R"({"query": "weather"})", "\n\n:::tool\n正在搜索 weather…\n:::\n\n", "\n:::tool\n已搜索 weather\n:::\n" },
        { "get_current_time", nullptr, "\n\n:::tool\n获取时间中…\n:::\n\n", "\n:::tool\n已获取时间\n:::\n" },
        { "fetch_url", R"({"url":"https://a.example/x"})", "\n\n:::tool\n正在读取 https://a.example/x…\n:::\n\n", "\n:::tool\n已读取 https://a.example/x\n:::\n" },
        { "get_device_info", "{}", "\n\n:::tool\n获取设备信息中…\n:::\n\n", "\n:::tool\n已获取设备信息\n:::\n" },
        { "generate_image", R"({"prompt":"a cat"})", "\n\n:::tool\n正在生成图片 a cat…\n:::\n\n", "\n:::tool\n已生成图片 a cat\n:::\n" },
        { "get_image", R"({"url":"u"})", "\n\n:::tool\n正在解析图片 u…\n:::\n\n", "\n:::tool\n已解析图片 u\n:::\n" },
        { "calculator", R"({"prompt":"1+1"})", "\n\n:::tool\n正在调用工具 1+1…\n:::\n\n", "\n:::tool\n已完成工具调用 1+1\n:::\n" },
        { "search_and_fetch", nullptr, "\n\n:::tool\n正在搜索…\n:::\n\n", "\n:::tool\n已搜索\n:::\n" },
        // A key with a non-string value is skipped for the next key; escapes stay as written.
        { "tavily_search", R"({"query":5,"search_query":"a\"b"})", "\n\n:::tool\n正在搜索 a\\…\n:::\n\n", "\n:::tool\n已搜索 a\\\n:::\n" },
        { "web_search", "{\"query\":\"two\nlines\x01\"}", "\n\n:::tool\n正在搜索 two lines …\n:::\n\n", "\n:::tool\n已搜索 two lines \n:::\n" },
    };
    // For names it does not know, the builder falls back to generic tool wording. Missing or empty
    // args leave the detail out. Each returned length must equal strlen of the block, so it counts
    // the bytes written without the NUL.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        size_t n = 0;
        EXPECT_EQ(c.start, startBlock(c.name, c.args, 512, &n));
        EXPECT_EQ(strlen(c.start), n);
        EXPECT_EQ(c.done, doneBlock(c.name, c.args, 512, &n));
        EXPECT_EQ(strlen(c.done), n);
    }
}

TEST(ToolStatusBlocks, DoneTextIsCutAtSixtyBytesOnACharacterBoundary)
{
    // A 20-byte prefix plus 60 'p's gives 80 bytes. That is past the done text's 60-byte limit, so
    // the text is cut to 60 bytes and an ellipsis is added.
    const std::string url80 = "https://example.com/" + std::string(60, 'p');
    ASSERT_EQ(80u, url80.size());
    EXPECT_EQ("\n:::tool\n已读取 " + url80.substr(0, 60) + "…\n:::\n",
              doneBlock("fetch_url", (R"({"url":")" + url80 + "\"}").c_str()));
    const std::string sixty(60, 's');
    // Exactly 60 bytes is kept whole, with no ellipsis.
    EXPECT_EQ("\n:::tool\n已搜索 " + sixty + "\n:::\n", doneBlock("web_search", (R"({"query":")" + sixty + "\"}").c_str()));

    // "a" and twenty Chinese characters are 61 bytes: the 20th character would be split at byte 60.
    std::string chinese = "a";
    for (int i = 0; i < 20; ++i)
        chinese += "天";
    std::string kept = "a";
    for (int i = 0; i < 19; ++i)
        kept += "天";
    EXPECT_EQ("\n:::tool\n已搜索 " + kept + "…\n:::\n", doneBlock("web_search", (R"({"query":")" + chinese + "\"}").c_str()));
}

TEST(ToolStatusBlocks, LongDisplayTextsStopAtACharacterBoundaryWithin255Bytes)
{
    // 1 + 3 × 100 bytes: the 256-byte display buffer takes "x" and 84 characters (253 bytes), not a split 85th.
    std::string text = "x";
    for (int i = 0; i < 100; ++i)
        text += "雨";
    // The 1024-byte output leaves the display buffer as the only limit.
    std::string start = startBlock("web_search", (R"({"query":")" + text + "\"}").c_str(), 1024);
    EXPECT_EQ("\n\n:::tool\n正在搜索 " + text.substr(0, 253) + "…\n:::\n\n", start);
}

TEST(ToolStatusBlocks, ReportTheNeededLengthWhenTheBufferIsSmall)
{
    const std::string full = "\n\n:::tool\n正在搜索 weather…\n:::\n\n";
    size_t n = 0;
    // Sixteen bytes: "\n\n:::tool\n" is 10 bytes and 正 makes 13. 在 would end at 16, leaving no
    // room for the NUL, so the text stops at 13 while n still reports the full length.
    std::string cut = startBlock("web_search", R"({"query":"weather"})", 16, &n);
    EXPECT_EQ(full.size(), n);
    EXPECT_EQ(full.substr(0, 13), cut) << "cut before the character that would be split";
    EXPECT_EQ(full, startBlock("web_search", R"({"query":"weather"})", full.size() + 1, &n));
    EXPECT_EQ(full.size(), n);

    char out[8];
    // A null name, a null buffer or a zero size each give 0.
    EXPECT_EQ(0u, tool_build_start_marker(nullptr, "{}", out, sizeof out));
    EXPECT_EQ(0u, tool_build_done_marker("x", "{}", nullptr, 8));
    EXPECT_EQ(0u, tool_build_done_marker("x", "{}", out, 0));
}

} // namespace
