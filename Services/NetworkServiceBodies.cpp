// The JSON bodies of a chat request in the OpenAI and Anthropic wire formats, and the tool catalogue.

#include "Services/NetworkService.h"

#include "Controllers/SettingsViewController.h"
#include "Models/Message.h"
#include "Views/ComposerView.h"
#include "sys/Text.h"
#include "sys/UserDefaults.h"

#include <QJsonDocument>
#include <cmath>
#include <limits>

namespace {

// Keys only the chat client reads.
const char* const UseServerModelKey = "useServerModel";
// Read through boolSetting with a default of false, so the location tool stays out of the
// catalogue until this key is stored as true.
const char* const EnableLocationToolKey = "settings.enableLocationTool";
// Stored token budget for thinking requests; a value under AnthropicMinimumThinkingBudget is
// ignored in favour of the default.
const char* const AnthropicThinkingBudgetKey = "anthropicThinkingBudget";

// Used both as the plain max_tokens and as the room left for the answer on top of a thinking
// budget, which is why a stored budget is capped at the int maximum minus this value.
constexpr int AnthropicMaxTokens = 4096;
constexpr int AnthropicDefaultThinkingBudget = 4096;
// A stored budget of 1000 is below this and falls back to 4096; anything from 1024 up is taken as
// stored.
constexpr int AnthropicMinimumThinkingBudget = 1024;

// Returns the stored flag whenever the key exists, whatever its value, and whenAbsent only when it
// was never stored, so an explicit false overrides a default of true.
bool boolSetting(const char* key, bool whenAbsent)
{
    sys::UserDefaults& defaults = sys::UserDefaults::standard();
    const QString name = QLatin1String(key);
    return defaults.contains(name) ? defaults.boolValue(name) : whenAbsent;
}

// A 32-bit float as the JSON number of its shortest decimal text: 0.7f is written 0.7, not 0.699999988.
QJsonValue floatNumber(float value)
{
    return QJsonValue(sys::shortestFloatText(value).toDouble());
}

// Maps only a null QString to an empty non-null one; any other text, empty or not, is returned
// unchanged.
QString nonNull(const QString& text)
{
    return text.isNull() ? QString(QLatin1String("")) : text;
}

// Builds a JSON-schema string property; the default key is added only when defaultValue is a
// non-null pointer.
QJsonObject stringProperty(const char* description, const char* defaultValue = nullptr)
{
    QJsonObject property { { QStringLiteral("type"), QStringLiteral("string") },
        { QStringLiteral("description"), QString::fromUtf8(description) } };
    if (defaultValue)
        property.insert(QStringLiteral("default"), QString::fromUtf8(defaultValue));
    return property;
}

// Wraps one tool as {type: function, function: {name, description, parameters}}, where parameters
// is always an object schema; empty properties or required lists are still written as an empty
// object and an empty array rather than left out.
QJsonObject functionTool(const char* name, const char* description, const QJsonObject& properties,
    const QStringList& required)
{
    QJsonObject parameters { { QStringLiteral("type"), QStringLiteral("object") },
        { QStringLiteral("properties"), properties },
        { QStringLiteral("required"), QJsonArray::fromStringList(required) } };
    QJsonObject function { { QStringLiteral("name"), QString::fromUtf8(name) },
        { QStringLiteral("description"), QString::fromUtf8(description) },
        { QStringLiteral("parameters"), parameters } };
    return QJsonObject { { QStringLiteral("type"), QStringLiteral("function") }, { QStringLiteral("function"), function } };
}

// Compact form writes no indentation or newlines into the request body.
QByteArray serialised(const QJsonObject& body)
{
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

}

// Thinking is allowed only when the service flag is on and the model-supports-thinking setting is
// absent or stored as true.
bool NetworkService::reasoningAllowedForRequest() const
{
    return m_thinkingEnabled && boolSetting(SettingsKeyModelSupportsThinking, true);
}

// Builds the OpenAI-style body: ready-made JSON entries pass through, Message entries are mapped
// to role and content, then temperature, model, per-provider thinking fields and the tool
// catalogue are added. Returns an empty array when the temperature cannot be written as JSON.
QByteArray NetworkService::_buildOpenAIRequestBody(const RequestMessageList& messages, bool stream)
{
    QJsonArray entries;
    for (const RequestMessage& element : messages) {
        // Pre-built JSON objects are appended as they are, with no role mapping or checking.
        if (const QJsonObject* dictionary = std::get_if<QJsonObject>(&element)) {
            entries.append(*dictionary);
            continue;
        }
        const std::shared_ptr<Message>& message = std::get<std::shared_ptr<Message>>(element);
        // A null message pointer is skipped rather than sent as an empty turn.
        if (!message)
            continue;
        // Role 0 maps to user and 1 to assistant; every other value, not only 2, is sent as
        // system.
        const int role = message->role();
        QJsonObject entry { { QStringLiteral("role"),
            role == 0 ? QStringLiteral("user") : role == 1 ? QStringLiteral("assistant") : QStringLiteral("system") } };
        const QStringList images = message->images();
        // With images the content becomes an array of parts: a text part first only when the text
        // is non-empty, then one image_url part per image, each string used as the URL unchanged.
        if (!images.isEmpty()) {
            QJsonArray parts;
            if (!message->content().isEmpty())
                parts.append(QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
                    { QStringLiteral("text"), message->content() } });
            for (const QString& image : images)
                parts.append(QJsonObject { { QStringLiteral("type"), QStringLiteral("image_url") },
                    { QStringLiteral("image_url"), QJsonObject { { QStringLiteral("url"), image } } } });
            entry.insert(QStringLiteral("content"), parts);
        } else {
            // Without images the content stays a plain string.
            entry.insert(QStringLiteral("content"), nonNull(message->content()));
        }
        entries.append(entry);
    }

    // The parser gets the same decision used for the body, so it handles reasoning output only
    // when the request asked for it; this runs even when the body is then abandoned for a
    // non-finite temperature.
    const bool reasoning = reasoningAllowedForRequest();
    m_parser.setThinkingAllowed(reasoning);
    // The model field is left out only when the transit route is active and the server-model
    // setting is stored as true.
    const bool useServerModel = m_useTransit && boolSetting(UseServerModelKey, false);

    if (!std::isfinite(m_temperature))
        return {}; // JSON has no such number
    QJsonObject body { { QStringLiteral("messages"), entries }, { QStringLiteral("stream"), stream },
        { QStringLiteral("temperature"), floatNumber(m_temperature) } };
    // An empty model name falls back to a fixed default rather than sending an empty string.
    if (!useServerModel)
        body.insert(QStringLiteral("model"), m_model.isEmpty() ? QStringLiteral("gpt-3.5-turbo") : m_model);

    // These three providers always get an explicit thinking switch, enabled or disabled; OpenAI
    // gets reasoning_effort high only while reasoning is on, and any other provider gets no
    // reasoning field.
    if (m_provider == QLatin1String(ProviderIDZhipu) || m_provider == QLatin1String(ProviderIDDeepSeek)
        || m_provider == QLatin1String(ProviderIDKimi)) {
        body.insert(QStringLiteral("thinking"),
            QJsonObject { { QStringLiteral("type"), reasoning ? QStringLiteral("enabled") : QStringLiteral("disabled") } });
    } else if (m_provider == QLatin1String(ProviderIDOpenAI) && reasoning) {
        body.insert(QStringLiteral("reasoning_effort"), QStringLiteral("high"));
    }

    // tool_choice is written only together with a non-empty tools list; an empty catalogue leaves
    // both keys out.
    const QJsonArray tools = _toolCatalogue();
    if (!tools.isEmpty()) {
        body.insert(QStringLiteral("tools"), tools);
        body.insert(QStringLiteral("tool_choice"), QStringLiteral("auto"));
    }

    return serialised(body);
}

// Builds the tool list in a fixed order, each tool gated by a setting or a service flag; the whole
// list is empty while segmented reasoning is off in the composer.
QJsonArray NetworkService::_toolCatalogue() const
{
    QJsonArray tools;
    if (!ComposerView::segmentedReasoningEnabled())
        return tools;
    // Time, device info and image generation count as on when their setting was never stored;
    // location and vision count as off.
    if (boolSetting(SettingsKeyEnableTimeTool, true))
        tools.append(functionTool("get_current_time",
            "Get the current date, time, timezone, and day of week on the user's device. Use this when the user asks "
            "about the current time, today's date, what day it is, or any time-sensitive query.",
            {}, {}));
    if (boolSetting(SettingsKeyEnableDeviceInfoTool, true))
        tools.append(functionTool("get_device_info",
            "Get information about the user's device: hardware model identifier (e.g. iPhone4,1), iOS version, battery "
            "level, screen size, language. Use this when the user asks about their device or for debugging.",
            {}, {}));
    // Only prompt is required; size is optional and advertises 1024x1024 as its default.
    if (boolSetting(SettingsKeyImageGenFeatureEnabled, true))
        tools.append(functionTool("generate_image",
            "Generate an image based on a text description. Use this when the user asks to draw, paint, create, "
            "generate, or make an image/picture/illustration. The generated image will be displayed in the chat "
            "automatically.",
            { { QStringLiteral("prompt"),
                  stringProperty("The image description. Be specific and descriptive for best results. English prompts "
                                 "usually work better.") },
                { QStringLiteral("size"),
                    stringProperty("Image size. Options: '256x256', '512x512', '1024x1024' (default). Some providers "
                                   "also support '1792x1024' or '1024x1792'.",
                        "1024x1024") } },
            { QStringLiteral("prompt") }));
    // web_search depends on the autonomous flag alone, and the key-based search tool below needs
    // that flag off, so the two search tools never appear together.
    if (m_autonomousWebSearch)
        tools.append(functionTool("web_search",
            "Search the web for current information using the model provider's built-in web search. Use this when the "
            "user asks about recent events, current prices, latest news, or anything you don't already know. Each call "
            "returns titles, URLs, and content snippets. Cite URLs in your answer.",
            { { QStringLiteral("query"),
                stringProperty("The search query (in English or Chinese as appropriate). Keep concise.") } },
            { QStringLiteral("query") }));
    if (m_autonomousURLRead)
        tools.append(functionTool("fetch_url",
            "Fetch the content of a web page URL and return it as text. Use this when the user shares a link or asks "
            "about a specific web page — you'll get the page's title and main content.",
            { { QStringLiteral("url"), stringProperty("The full URL to fetch (including https://).") } },
            { QStringLiteral("url") }));
    // Also needs the general web-search switch and a non-empty key; with no key the tool is left
    // out even when the switch is on.
    if (m_enableWebSearchTools && !m_autonomousWebSearch && !m_tavilyKey.isEmpty())
        tools.append(functionTool("tavily_search",
            "Search the web for current information. Use this when the user asks about recent events, current prices, "
            "latest news, or anything you don't already know. Each call returns up to N results with title, URL, and a "
            "content snippet. Cite URLs in your answer.",
            { { QStringLiteral("query"), stringProperty("The search query (in English or Chinese as appropriate).") } },
            { QStringLiteral("query") }));
    // Its required list is empty, so accuracy is optional and advertises high as the default.
    if (boolSetting(EnableLocationToolKey, false))
        tools.append(functionTool("get_location",
            "Get the user's current location (latitude, longitude, city, country). Use this when the user asks about "
            "weather, nearby places, local time, or anything location-related. Returns coordinates and a city name.",
            { { QStringLiteral("accuracy"),
                stringProperty("Location accuracy: 'high' for GPS (precise, may take a few seconds), 'city' for IP-based "
                               "(fast, city-level only). Default 'high'.",
                    "high") } },
            {}));
    // Left out unless the vision setting is stored as true.
    if (boolSetting(SettingsKeyEnableVisionTool, false))
        tools.append(functionTool("get_image",
            "Fetch an image from a URL and return it as base64 data URL. Use this when you need to see/analyze an image "
            "(from web search results, web pages, etc). The returned data URL can be viewed directly if you have vision "
            "capability.",
            { { QStringLiteral("url"), stringProperty("The full URL of the image to fetch (including https://).") } },
            { QStringLiteral("url") }));
    return tools;
}

// Builds the Anthropic Messages body: system-role texts are lifted into one top-level system
// string, other turns become content-block arrays, and allowed thinking adds a budget, raises
// max_tokens and forces temperature to 1. Returns an empty array when no turn survives or the
// temperature is not finite.
QByteArray NetworkService::_buildAnthropicRequestBody(const RequestMessageList& messages, bool stream)
{
    QStringList systemTexts;
    QJsonArray entries;
    for (const RequestMessage& element : messages) {
        const std::shared_ptr<Message>* held = std::get_if<std::shared_ptr<Message>>(&element);
        if (!held || !*held)
            continue; // tool turns are not carried in this format
        const Message& message = **held;
        // Role 2 is lifted out; empty system texts are dropped so the join adds no blank
        // paragraphs.
        if (message.role() == 2) {
            if (!message.content().isEmpty())
                systemTexts.append(message.content());
            continue;
        }
        QJsonArray blocks;
        if (!message.content().isEmpty())
            blocks.append(QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
                { QStringLiteral("text"), message.content() } });
        // Only base64 data URLs with an image media type become image blocks; plain links and
        // other strings are dropped.
        for (const QString& image : message.images()) {
            static const QString marker = QStringLiteral(";base64,");
            const qsizetype at = image.indexOf(marker);
            if (at < 0 || !image.startsWith(QLatin1String("data:image/")))
                continue;
            // For "data:image/png;base64,AAAA" the marker sits at 14, so media_type is mid(5, 9) =
            // "image/png" and data is "AAAA"; an empty payload after the marker drops the image.
            const QString data = image.mid(at + marker.size());
            if (data.isEmpty())
                continue;
            blocks.append(QJsonObject { { QStringLiteral("type"), QStringLiteral("image") },
                { QStringLiteral("source"),
                    QJsonObject { { QStringLiteral("type"), QStringLiteral("base64") },
                        { QStringLiteral("media_type"), image.mid(5, at - 5) }, { QStringLiteral("data"), data } } } });
        }
        // A turn with neither text nor a usable image is skipped; roles other than 0 and 2 are
        // sent as assistant.
        if (blocks.isEmpty())
            continue;
        entries.append(QJsonObject { { QStringLiteral("role"), message.role() == 0 ? QStringLiteral("user") : QStringLiteral("assistant") },
            { QStringLiteral("content"), blocks } });
    }
    // With every turn skipped there is nothing to send, and this returns before the parser's
    // thinking flag is touched.
    if (entries.isEmpty())
        return {};

    // max_tokens starts at 4096 and is replaced below when thinking is on.
    QJsonObject body { { QStringLiteral("model"), m_model.isEmpty() ? QStringLiteral("claude-3-5-haiku-20241022") : m_model },
        { QStringLiteral("max_tokens"), AnthropicMaxTokens }, { QStringLiteral("stream"), stream },
        { QStringLiteral("messages"), entries } };

    const bool reasoning = reasoningAllowedForRequest();
    m_parser.setThinkingAllowed(reasoning);

    // Reasoning forces temperature to 1 whatever the stored value is.
    float temperature = m_temperature;
    if (reasoning) {
        temperature = 1;
        // A stored budget of 20000 gives budget_tokens 20000 and max_tokens 24096; a stored 500 or
        // no key gives 4096 and 8192.
        int budget = AnthropicDefaultThinkingBudget;
        sys::UserDefaults& defaults = sys::UserDefaults::standard();
        if (defaults.contains(QLatin1String(AnthropicThinkingBudgetKey))) {
            const qint64 stored = defaults.integer(QLatin1String(AnthropicThinkingBudgetKey));
            // The cap keeps budget plus AnthropicMaxTokens within int range for the max_tokens sum
            // below.
            if (stored >= AnthropicMinimumThinkingBudget)
                budget = static_cast<int>(std::min<qint64>(stored, std::numeric_limits<int>::max() - AnthropicMaxTokens));
        }
        body.insert(QStringLiteral("thinking"),
            QJsonObject { { QStringLiteral("type"), QStringLiteral("enabled") }, { QStringLiteral("budget_tokens"), budget } });
        // The provider refuses a budget that is not below max_tokens: the answer gets its own 4096 on top.
        body.insert(QStringLiteral("max_tokens"), budget + AnthropicMaxTokens);
    }
    // Checked after the reasoning override, so a non-finite stored temperature fails the request
    // only when thinking is off.
    if (!std::isfinite(temperature))
        return {};
    // Only the upper end is clamped: a stored 1.5 is sent as 1.
    if (temperature > 1)
        temperature = 1;
    body.insert(QStringLiteral("temperature"), floatNumber(temperature));
    // Several system messages become one string separated by blank lines; with none the key is
    // omitted.
    if (!systemTexts.isEmpty())
        body.insert(QStringLiteral("system"), systemTexts.join(QStringLiteral("\n\n")));

    return serialised(body);
}
