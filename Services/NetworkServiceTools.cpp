// The tool-call loop: a stream that ended with tool calls runs them on the global queue and relaunches the
// same request with their results.

#include "Services/NetworkService.h"

#include "Controllers/SettingsViewController.h"
#include "Services/Logger.h"
#include "Services/NetworkServiceToolsText.h"
#include "sys/Dispatch.h"
#include "sys/UserDefaults.h"
#include "ui/Screen.h"

#include <QJsonDocument>
#include <mutex>

namespace {

// Defaults key of the "show tool calls" preference.
const char* const ShowToolCallsKey = "showToolCalls";

bool showToolCalls()
{
    sys::UserDefaults& defaults = sys::UserDefaults::standard();
    const QString key = QLatin1String(ShowToolCallsKey);
    // A key that was never set counts as true, so tool progress is shown until the user turns it
    // off.
    return !defaults.contains(key) || defaults.boolValue(key);
}

// What the worker produced for one turn; handed back to the main queue.
struct TurnResults {
    // The request messages with the call message and the tool results appended, ready for the
    // relaunch.
    RequestMessageList extended;
    // One done block per call, filled only when tool calls are shown.
    QStringList doneBlocks;
};

}

void NetworkService::_runPendingToolCalls()
{
    // The relaunch starts from the messages of the request that just streamed, so the whole
    // conversation goes out again.
    RequestMessageList extended = m_baseMessages;

    const std::vector<ToolCallAccumulator> calls = m_parser.toolCalls();
    QJsonArray toolCalls;
    for (const ToolCallAccumulator& call : calls) {
        // Missing parts get defaults: a null id becomes "", a null name becomes "tavily_search"
        // and null arguments become "{}".
        toolCalls.append(QJsonObject {
            { QStringLiteral("id"), call.id.isNull() ? QString(QLatin1String("")) : call.id },
            { QStringLiteral("type"), QStringLiteral("function") },
            { QStringLiteral("function"),
                QJsonObject { { QStringLiteral("name"), call.name.isNull() ? QStringLiteral("tavily_search") : call.name },
                    { QStringLiteral("arguments"), call.arguments.isNull() ? QStringLiteral("{}") : call.arguments } } },
        });
    }
    const QString answerSoFar = m_parser.text();
    // Content is JSON null when the stream produced only calls and no answer text.
    QJsonObject callMessage {
        { QStringLiteral("role"), QStringLiteral("assistant") },
        { QStringLiteral("content"), answerSoFar.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(answerSoFar) },
        { QStringLiteral("tool_calls"), toolCalls },
    };
    // The templates that switch reasoning on with the "thinking" field refuse a thinking-mode relaunch whose
    // call message lacks the reasoning that led to the calls: this stream's own, not the earlier turns'.
    if (m_parser.thinkingAllowed()
        && (m_provider == QLatin1String(ProviderIDDeepSeek) || m_provider == QLatin1String(ProviderIDKimi))) {
        // Only this stream's reasoning is attached. For example, with 500 characters of thinking
        // and m_turnThinkingStart at 320, the last 180 characters go into the message.
        callMessage.insert(QStringLiteral("reasoning_content"), m_parser.thinking().mid(m_turnThinkingStart));
    }
    extended.push_back(callMessage);

    // Everything the worker needs is gathered here on the main thread, screen values included, so
    // the worker reads no members of the service.
    auto values = std::make_shared<ToolTurnValues>();
    values->generation = m_streamGeneration;
    values->calls = calls;
    values->connection = currentToolConnection();
    values->tavilyKey = m_tavilyKey;
    values->tavilyMaxResults = m_tavilyMaxResults;
    values->screenBounds = ui::Screen::bounds();
    values->screenScale = ui::Screen::scale();

    // The generation is captured before each delegate call, because a delegate may end the
    // request. A changed generation then stops this turn.
    const quint32 generation = m_streamGeneration;
    if (m_delegate)
        m_delegate->didReceiveToolCallStartedForConversationID(this, m_conversationID);
    if (generation != m_streamGeneration)
        return; // the receiver ended the request

    if (showToolCalls()) {
        // The reasoning so far is folded into the visible text as an inline block. The separator
        // marks where the next turn's reasoning begins.
        if (!m_parser.thinking().isEmpty()) {
            m_parser.appendText(toolText::inlineThinkingBlock(m_parser.thinking()));
            m_parser.appendThinking(toolText::ThinkingTurnSeparator);
        }
        for (const ToolCallAccumulator& call : calls)
            m_parser.appendText(toolText::progressBlock(call.name, toolText::parsedArguments(call.arguments)));
        if (m_delegate)
            m_delegate->didReceiveChunkForConversationID(this, m_conversationID, m_parser.text());
        if (generation != m_streamGeneration)
            return;
    }

    // The weak token lets the worker's and main-queue closures find out whether the service still
    // exists before they touch it.
    const std::weak_ptr<int> alive = m_aliveToken;
    sys::Dispatch::global([this, alive, values, extended = std::move(extended)]() mutable {
        // Only the turn values and what the tools make here are touched on this thread.
        std::mutex resultsLock;
        std::vector<ToolResult> results;
        // Tools may call this from the worker. The image is posted to the main queue and dropped
        // when the service is gone or a newer stream has started.
        const auto deliverImage = [this, alive, generation = values->generation](const QString& imageDataURL) {
            sys::Dispatch::main([this, alive, generation, imageDataURL] {
                if (alive.expired() || generation != m_streamGeneration)
                    return;
                if (m_delegate)
                    m_delegate->didGenerateImageForConversationID(this, m_conversationID, imageDataURL);
            });
        };
        // Tools run one after another in call order, so the results keep that order and the last
        // call's result is the one that gets the final-answer request.
        for (const ToolCallAccumulator& call : values->calls) {
            const QString name = call.name.isNull() ? QString(QLatin1String("")) : call.name;
            const QJsonObject arguments = toolText::parsedArguments(call.arguments.isNull() ? QStringLiteral("{}") : call.arguments);
            ToolResult result = _runTool(name, arguments, *values, deliverImage);
            // The call's id is attached after the run, with a null id mapped to "" exactly as in
            // the call message, so each tool message answers its call.
            result.callID = call.id.isNull() ? QString(QLatin1String("")) : call.id;
            const std::lock_guard<std::mutex> guard(resultsLock);
            results.push_back(std::move(result));
        }

        auto turn = std::make_shared<TurnResults>();
        turn->extended = std::move(extended);
        appendToolResults(turn->extended, results);
        if (showToolCalls()) {
            for (const ToolCallAccumulator& call : values->calls)
                turn->doneBlocks.append(toolText::doneBlock(call.name, toolText::parsedArguments(call.arguments)));
        }
        // Back on the main queue only the service's existence is checked here. The generation
        // check happens in _finishToolTurn.
        sys::Dispatch::main([this, alive, generation = values->generation, turn] {
            if (alive.expired())
                return;
            _finishToolTurn(generation, std::move(turn->extended), turn->doneBlocks);
        });
    });
}

// Each result becomes one "tool" message carrying its call's id, in the order given. Images are
// collected along the way and appended after all results.
void NetworkService::appendToolResults(RequestMessageList& list, const std::vector<ToolResult>& results)
{
    QStringList images;
    for (size_t i = 0; i < results.size(); ++i) {
        QString content = results[i].content;
        // Only the last result gets the final-answer request. With three results, only the third
        // content is wrapped by withFinalAnswerRequest.
        if (i + 1 == results.size())
            content = toolText::withFinalAnswerRequest(content);
        list.push_back(QJsonObject { { QStringLiteral("role"), QStringLiteral("tool") },
            { QStringLiteral("tool_call_id"), results[i].callID }, { QStringLiteral("content"), content } });
        if (!results[i].imageDataURL.isEmpty())
            images.append(results[i].imageDataURL);
    }
    // The provider's API refuses image parts inside a tool message: fetched images follow the results as the
    // user's own message.
    if (!images.isEmpty()) {
        QJsonArray parts;
        for (const QString& image : images)
            parts.append(QJsonObject { { QStringLiteral("type"), QStringLiteral("image_url") },
                { QStringLiteral("image_url"), QJsonObject { { QStringLiteral("url"), image } } } });
        // All images of the turn go into a single user message, one image_url part each, in result
        // order.
        list.push_back(QJsonObject { { QStringLiteral("role"), QStringLiteral("user") }, { QStringLiteral("content"), parts } });
    }
}

void NetworkService::_finishToolTurn(quint32 generation, RequestMessageList extended, const QStringList& doneBlocks)
{
    // A stale turn is dropped: the request it belongs to was ended or replaced while the tools
    // ran.
    if (generation != m_streamGeneration) {
        Logger::sharedLogger().info(QString::fromUtf8("NET ⊘ tool-call relaunch 被取消（流代次已变）"));
        return;
    }
    // Done blocks are shown first, and the generation is checked again because the delegate may
    // end the request.
    if (!doneBlocks.isEmpty()) {
        for (const QString& block : doneBlocks)
            m_parser.appendText(block);
        if (m_delegate)
            m_delegate->didReceiveChunkForConversationID(this, m_conversationID, m_parser.text());
        if (generation != m_streamGeneration)
            return;
    }
    // The extended list becomes the base, so a later tool turn extends it further.
    m_baseMessages = std::move(extended);
    m_parser.clearToolCalls();
    m_toolCallPending = false;
    m_toolCallRelaunch = true;
    // The pending tool calls are cleared and the flags set before the launch, so the new stream
    // starts without the old calls.
    _launchStreamWithMessages(m_baseMessages);
}

// Chooses the tool by name. An unknown name is not a failure: its error text goes back to the
// model as the tool's result.
NetworkService::ToolResult NetworkService::_runTool(const QString& name, const QJsonObject& arguments,
    const ToolTurnValues& values, const std::function<void(const QString&)>& deliverImage)
{
    if (name == QLatin1String("get_current_time"))
        return { toolCurrentTime() };
    if (name == QLatin1String("get_device_info"))
        return { toolDeviceInfo(values.screenBounds, values.screenScale) };
    if (name == QLatin1String("get_location"))
        return { toolLocation() };
    // get_image returns a whole ToolResult, which can carry an image data URL. The other tools
    // give only content text.
    if (name == QLatin1String("get_image"))
        return toolFetchImage(arguments);
    if (name == QLatin1String("generate_image"))
        return { toolGenerateImage(arguments, values.connection, deliverImage) };
    if (name == QLatin1String("web_search"))
        return { toolWebSearch(arguments, values.connection) };
    if (name == QLatin1String("fetch_url"))
        return { toolFetchURL(arguments, values.connection) };
    if (name == QLatin1String("tavily_search"))
        return { toolTavilySearch(arguments, values) };
    return { QStringLiteral("Error: unknown tool %1").arg(name) };
}

// Copies the service's connection and search settings into a value the worker thread can use
// without touching members.
NetworkService::ToolConnection NetworkService::currentToolConnection() const
{
    ToolConnection connection;
    connection.provider = m_provider;
    connection.baseURL = m_baseURL;
    connection.apiKey = m_apiKey;
    connection.useTransit = m_useTransit;
    connection.transitURL = m_transitURL;
    connection.searchURL = m_autonomousSearchURL;
    connection.searchKey = m_autonomousSearchKey;
    connection.fetchURL = m_autonomousFetchURL;
    connection.fetchKey = m_autonomousFetchKey;
    return connection;
}
