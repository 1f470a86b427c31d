/*
 * Checks the JSON bodies NetworkService builds for chat requests against golden objects. Each
 * service first goes through streamChatWithUseTransit with an invalid base URL. That stores
 * provider, model, temperature, thinking and relay choice but sends nothing, and the body builders
 * are then called directly. Bodies are compared as parsed JSON objects, so key order does not
 * matter, except in the one test that checks raw bytes. User defaults switches the builders read
 * are set before each build.
 */
#include "NetworkTestSupport.h"

#include "sys/UserDefaults.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using nettest::message;

namespace {

// In OpenAI bodies these data URLs appear whole. In Anthropic bodies only the part after the comma
// appears as image data, with the media type taken from the prefix.
const QString PNG = QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
const QString JPEG = QStringLiteral("data:image/jpeg;base64,/9j/4AAQ");

// Records a test failure showing the text when it does not parse; anything other than an object
// yields an empty object.
QJsonObject parsed(const QByteArray& body)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << body.constData();
    return document.object();
}

QJsonObject golden(const char* json)
{
    return parsed(QByteArray(json));
}

// A service set up as the launch leaves it before it builds a body.
struct Request {
    // Fields are in declaration order so brace lists can fill a prefix; the provider is empty
    // unless given.
    QString provider;
    QString model { QStringLiteral("m-1") };
    float temperature { 0.7f };
    bool thinking { false };
    bool useTransit { false };
};

// The start fails on the bad host and returns, leaving the request settings stored. Thinking is
// set first so the start sees it.
std::unique_ptr<NetworkService> serviceFor(const Request& request)
{
    auto service = std::make_unique<NetworkService>();
    service->setThinkingEnabled(request.thinking);
    // An endpoint that fails validation stores the request without sending anything.
    service->streamChatWithUseTransit(request.useTransit, {}, QStringLiteral("https://bad host"), request.provider, {},
        request.model, request.temperature, {}, QStringLiteral("C"));
    return service;
}

TEST(RequestBodies, OpenAIGoldenBodies)
{
    // An empty user text drops the text part and leaves only images. An empty assistant turn
    // stays, with empty content.
    const RequestMessageList conversation {
        message(2, QStringLiteral("You are a helpful assistant.")),
        message(0, QStringLiteral("看这两张"), { PNG, JPEG }),
        message(1, QString()),
        message(0, QString(), { PNG }),
    };
    struct Case {
        const char* name;
        Request request;
        bool supportsThinking;
        const char* expected;
        bool reasoningAllowed;
    };
    const char* messages = R"([{"role":"system","content":"You are a helpful assistant."},
        {"role":"user","content":[{"type":"text","text":"看这两张"},
            {"type":"image_url","image_url":{"url":"data:image/png;base64,iVBORw0KGgo="}},
            {"type":"image_url","image_url":{"url":"data:image/jpeg;base64,/9j/4AAQ"}}]},
        {"role":"assistant","content":""},
        {"role":"user","content":[{"type":"image_url","image_url":{"url":"data:image/png;base64,iVBORw0KGgo="}}]}])";
    // deepseek, kimi and zhipu send thinking as enabled or disabled, and openai sends
    // reasoning_effort high. ollama sends neither, yet still allows reasoning. Reasoning is on
    // only when both the request switch and modelSupportsThinking are on. An empty model falls
    // back to gpt-3.5-turbo.
    const Case cases[] = {
        { "deepseek without reasoning", { "deepseek" }, true,
          R"({"model":"m-1","stream":true,"temperature":0.7,"thinking":{"type":"disabled"},"messages":MSGS})", false },
        { "kimi with reasoning", { "kimi", "m-1", 0.7f, true }, true,
          R"({"model":"m-1","stream":true,"temperature":0.7,"thinking":{"type":"enabled"},"messages":MSGS})", true },
        { "zhipu with reasoning the model cannot do", { "zhipu", "m-1", 0.7f, true }, false,
          R"({"model":"m-1","stream":true,"temperature":0.7,"thinking":{"type":"disabled"},"messages":MSGS})", false },
        { "openai with reasoning", { "openai", "m-1", 0.7f, true }, true,
          R"({"model":"m-1","stream":true,"temperature":0.7,"reasoning_effort":"high","messages":MSGS})", true },
        { "openai with reasoning the model cannot do", { "openai", "m-1", 0.7f, true }, false,
          R"({"model":"m-1","stream":true,"temperature":0.7,"messages":MSGS})", false },
        { "ollama with reasoning, no model", { "ollama", "", 1.5f, true }, true,
          R"({"model":"gpt-3.5-turbo","stream":true,"temperature":1.5,"messages":MSGS})", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sys::UserDefaults::standard().setBool(QStringLiteral("modelSupportsThinking"), c.supportsThinking);
        auto service = serviceFor(c.request);
        // The second argument asks for a streaming body, which also carries the tool catalogue
        // here.
        const QByteArray body = service->_buildOpenAIRequestBody(conversation, true);
        QByteArray expected(c.expected);
        expected.replace("MSGS", messages);
        QJsonObject sent = parsed(body);
        // tools and tool_choice are taken out and checked against the catalogue, so the golden
        // objects need not repeat it.
        EXPECT_EQ(sent.take("tools").toArray(), service->_toolCatalogue());
        EXPECT_EQ(sent.take("tool_choice").toString(), QStringLiteral("auto"));
        EXPECT_EQ(sent, golden(expected.constData()));
        // Whether the parser may keep reasoning for this request, following the same rule as the
        // body.
        EXPECT_EQ(service->requestThinkingAllowed(), c.reasoningAllowed);
    }
}

// With segmented reasoning off, neither tools nor tool_choice is sent, even with autonomous web
// search on.
TEST(RequestBodies, OpenAIBodyWithoutSegmentedReasoningOffersNoTools)
{
    sys::UserDefaults::standard().setBool(QStringLiteral("composer.segmentedReasoning"), false);
    auto service = serviceFor({ "openai", "m", 0.5f });
    service->setAutonomousWebSearch(true);
    const QJsonObject body = parsed(service->_buildOpenAIRequestBody({ message(0, QStringLiteral("hi")) }, true));
    EXPECT_FALSE(body.contains("tools"));
    EXPECT_FALSE(body.contains("tool_choice"));
}

TEST(RequestBodies, OpenAIBodyIsCompactWithShortestTemperature)
{
    auto service = serviceFor({ "custom", "m", 0.7f });
    const QByteArray body = service->_buildOpenAIRequestBody({ message(0, QStringLiteral("hi")) }, false);
    // The body must equal its compact re-encoding, so it has no whitespace between tokens.
    EXPECT_EQ(body, QJsonDocument::fromJson(body).toJson(QJsonDocument::Compact));
    EXPECT_FALSE(body.contains('\n'));
    // 0.7f must be written as 0.7, not as the longer decimal of the float. The key may also be the
    // last one in the object.
    EXPECT_TRUE(body.contains("\"temperature\":0.7,") || body.endsWith("\"temperature\":0.7}")) << body.constData();
    EXPECT_TRUE(body.contains("\"stream\":false")) << body.constData();
}

TEST(RequestBodies, OpenAIKeepsToolDictionariesAndCanLeaveTheModelToTheRelay)
{
    // Messages given as JSON objects must reach the body unchanged, tool_calls and tool_call_id
    // included.
    const QJsonObject toolCall = golden(R"({"role":"assistant","content":"","tool_calls":[{"id":"c1","type":"function","function":{"name":"get_current_time","arguments":"{}"}}]})");
    const QJsonObject toolResult = golden(R"({"role":"tool","tool_call_id":"c1","content":"12:00"})");
    sys::UserDefaults::standard().setBool(QStringLiteral("useServerModel"), true);

    auto direct = serviceFor({ "custom", "m", 0.5f, false, false });
    QJsonObject body = parsed(direct->_buildOpenAIRequestBody({ message(0, QStringLiteral("time?")), toolCall, toolResult }, true));
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("m")); // the switch only counts through the relay
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages.at(1).toObject(), toolCall);
    EXPECT_EQ(messages.at(2).toObject(), toolResult);

    auto relayed = serviceFor({ "custom", "m", 0.5f, false, true });
    body = parsed(relayed->_buildOpenAIRequestBody({ message(0, QStringLiteral("time?")) }, true));
    // Through the relay with useServerModel on, the model key is left out.
    EXPECT_FALSE(body.contains("model"));
}

TEST(RequestBodies, AnthropicGoldenBodies)
{
    // Unlike in the OpenAI body, this tool message and the empty assistant turn are dropped.
    const QJsonObject toolResult = golden(R"({"role":"tool","tool_call_id":"c1","content":"x"})");
    // Non-empty system messages are joined with a blank line into system. Only base64 data URLs
    // become image blocks, so the https URL and the data URL with no data are dropped.
    const RequestMessageList conversation {
        message(2, QStringLiteral("System one.")),
        message(2, QString()),
        message(2, QStringLiteral("System two.")),
        message(0, QStringLiteral("Describe"), { PNG, QStringLiteral("https://example.com/a.png"),
                                                   QStringLiteral("data:image/gif;base64,") }),
        message(1, QString()),
        message(1, QStringLiteral("Earlier answer")),
        toolResult,
        message(0, QString(), { JPEG }),
    };
    const char* messages = R"([{"role":"user","content":[{"type":"text","text":"Describe"},
            {"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBORw0KGgo="}}]},
        {"role":"assistant","content":[{"type":"text","text":"Earlier answer"}]},
        {"role":"user","content":[{"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"/9j/4AAQ"}}]}])";
    struct Case {
        const char* name;
        Request request;
        QVariant storedBudget;
        const char* expected;
    };
    // Without reasoning, max_tokens is 4096 and temperature is capped at 1. With reasoning,
    // temperature is forced to 1, the budget defaults to 4096 and max_tokens is the budget plus
    // 4096: 2048 gives 6144, 4096 gives 8192. A stored 1023 is below the minimum, so the default
    // is used.
    const Case cases[] = {
        { "no reasoning, temperature capped at 1", { "anthropic", "", 1.5f }, {},
          R"({"model":"claude-3-5-haiku-20241022","max_tokens":4096,"stream":true,"temperature":1,"system":"System one.\n\nSystem two.","messages":MSGS})" },
        { "no reasoning keeps a low temperature", { "anthropic", "claude-x", 0.3f }, {},
          R"({"model":"claude-x","max_tokens":4096,"stream":true,"temperature":0.3,"system":"System one.\n\nSystem two.","messages":MSGS})" },
        { "reasoning with the default budget", { "anthropic", "claude-x", 0.3f, true }, {},
          R"({"model":"claude-x","max_tokens":8192,"stream":true,"temperature":1,"thinking":{"type":"enabled","budget_tokens":4096},"system":"System one.\n\nSystem two.","messages":MSGS})" },
        { "reasoning with a stored budget below the minimum", { "anthropic", "claude-x", 0.3f, true }, 1023,
          R"({"model":"claude-x","max_tokens":8192,"stream":true,"temperature":1,"thinking":{"type":"enabled","budget_tokens":4096},"system":"System one.\n\nSystem two.","messages":MSGS})" },
        { "reasoning with a stored budget", { "anthropic", "claude-x", 0.3f, true }, 2048,
          R"({"model":"claude-x","max_tokens":6144,"stream":true,"temperature":1,"thinking":{"type":"enabled","budget_tokens":2048},"system":"System one.\n\nSystem two.","messages":MSGS})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The budget lives in user defaults, so each case sets or removes it before building.
        if (c.storedBudget.isValid())
            sys::UserDefaults::standard().setObject(QStringLiteral("anthropicThinkingBudget"), c.storedBudget.toLongLong());
        else
            sys::UserDefaults::standard().removeObject(QStringLiteral("anthropicThinkingBudget"));
        auto service = serviceFor(c.request);
        QByteArray expected(c.expected);
        expected.replace("MSGS", messages);
        const QJsonObject body = parsed(service->_buildAnthropicRequestBody(conversation, true));
        EXPECT_EQ(body, golden(expected.constData()));
        EXPECT_EQ(service->requestThinkingAllowed(), c.request.thinking);
        if (body.contains("thinking")) {
            // The thinking budget must stay below max_tokens.
            EXPECT_LT(body.value("thinking").toObject().value("budget_tokens").toInt(), body.value("max_tokens").toInt());
        }
    }
}

// The result is null when only system text remains. That includes the case where the other message
// is an empty assistant turn, since it is dropped.
TEST(RequestBodies, AnthropicBodyNeedsAMessageBesidesTheSystemPrompt)
{
    auto service = serviceFor({ "anthropic", "claude-x", 0.3f });
    EXPECT_TRUE(service->_buildAnthropicRequestBody({ message(2, QStringLiteral("System")) }, true).isNull());
    EXPECT_TRUE(service->_buildAnthropicRequestBody({ message(2, QStringLiteral("System")), message(1, QString()) }, true).isNull());
}

QStringList toolNames(const QJsonArray& tools)
{
    QStringList names;
    for (const QJsonValue& tool : tools)
        names.append(tool.toObject().value("function").toObject().value("name").toString());
    return names;
}

// The default catalogue has three tools, and a start with the search switch and key adds
// tavily_search. The autonomous switches add web_search and fetch_url. The location and vision
// defaults add their tools, and enableTimeTool off removes the time tool. Segmented reasoning off
// empties the catalogue.
TEST(RequestBodies, ToolCatalogueFollowsTheSwitches)
{
    sys::UserDefaults& defaults = sys::UserDefaults::standard();
    NetworkService service;
    EXPECT_EQ(toolNames(service._toolCatalogue()), (QStringList { "get_current_time", "get_device_info", "generate_image" }));

    service.streamChatWithUseTransit(false, {}, QStringLiteral("https://bad host"), QStringLiteral("custom"), {}, {}, 0.5f,
        {}, QStringLiteral("C"), true, QStringLiteral("tvly-key"), 5);
    EXPECT_EQ(toolNames(service._toolCatalogue()),
        (QStringList { "get_current_time", "get_device_info", "generate_image", "tavily_search" }));

    service.setAutonomousWebSearch(true);
    service.setAutonomousURLRead(true);
    defaults.setBool(QStringLiteral("enableTimeTool"), false);
    defaults.setBool(QStringLiteral("settings.enableLocationTool"), true);
    defaults.setBool(QStringLiteral("settings.enableVisionTool"), true);
    EXPECT_EQ(toolNames(service._toolCatalogue()),
        (QStringList { "get_device_info", "generate_image", "web_search", "fetch_url", "get_location", "get_image" }));

    defaults.setBool(QStringLiteral("composer.segmentedReasoning"), false);
    EXPECT_TRUE(service._toolCatalogue().isEmpty());
}

// Exact descriptions and parameter schemas of the first and third default entries.
TEST(RequestBodies, ToolEntriesHaveTheirExactSchema)
{
    NetworkService service;
    const QJsonArray tools = service._toolCatalogue();
    ASSERT_EQ(tools.size(), 3);
    EXPECT_EQ(tools.at(0).toObject(), golden(R"({"type":"function","function":{"name":"get_current_time",
        "description":"Get the current date, time, timezone, and day of week on the user's device. Use this when the user asks about the current time, today's date, what day it is, or any time-sensitive query.",
        "parameters":{"type":"object","properties":{},"required":[]}}})"));
    EXPECT_EQ(tools.at(2).toObject(), golden(R"({"type":"function","function":{"name":"generate_image",
        "description":"Generate an image based on a text description. Use this when the user asks to draw, paint, create, generate, or make an image/picture/illustration. The generated image will be displayed in the chat automatically.",
        "parameters":{"type":"object","properties":{
            "prompt":{"type":"string","description":"The image description. Be specific and descriptive for best results. English prompts usually work better."},
            "size":{"type":"string","description":"Image size. Options: '256x256', '512x512', '1024x1024' (default). Some providers also support '1792x1024' or '1024x1792'.","default":"1024x1024"}},
        "required":["prompt"]}}})"));
}

}
