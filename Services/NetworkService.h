#pragma once

#include "Services/MbedTLSHTTPClient.h"
#include "Services/ServiceError.h"
#include "Services/StreamParser.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class Message;
class NetworkService;
namespace sys {
class URLRequest;
class URLResponse;
}

// One element of a request's message list: a stored message, or one of the tool-call and tool-result
// dictionaries that the tool-call loop appends (sent unchanged in the OpenAI format).
using RequestMessage = std::variant<std::shared_ptr<Message>, QJsonObject>;
using RequestMessageList = std::vector<RequestMessage>;

// The receiver of a chat stream's callbacks. Every operation is optional (empty by default), is called on
// the main thread and carries the service and the conversation ID of its stream (empty after a stop).
// Texts are the whole text so far; a receiver that keeps one keeps a copy (QString copies are cheap).
// After a finish or a failure no further callback of that stream follows.
class NetworkServiceDelegate {
public:
    virtual ~NetworkServiceDelegate() = default;

    virtual void didReceiveChunkForConversationID(NetworkService*, const QString& /*conversationID*/,
        const QString& /*fullText*/) { }
    virtual void didReceiveThinkingForConversationID(NetworkService*, const QString& /*conversationID*/,
        const QString& /*thinkingText*/) { }
    // The name of the most recent streamed tool call, possibly null.
    virtual void didReceiveToolCallForConversationID(NetworkService*, const QString& /*conversationID*/,
        const QString& /*toolName*/) { }
    virtual void didGenerateImageForConversationID(NetworkService*, const QString& /*conversationID*/,
        const QString& /*imageDataURL*/) { }
    virtual void didReceiveToolCallStartedForConversationID(NetworkService*, const QString& /*conversationID*/) { }
    virtual void didFinishForConversationID(NetworkService*, const QString& /*conversationID*/,
        const QString& /*fullText*/) { }
    virtual void didFailForConversationID(NetworkService*, const QString& /*conversationID*/,
        const ServiceError& /*error*/) { }
};

// The chat client: sends one chat request at a time to a provider in the OpenAI or Anthropic wire format over
// the own TLS client, parses the streamed answer and reports it to its delegate.
//
// Threads: everything but the side-service HTTP check runs on the main thread; the TLS client delivers its
// status, data, finish and failure there. A new start replaces the running request; a replaced or cancelled
// client's callbacks never reach the current stream. The delegate is not owned: its owner calls cancel()
// before it goes away.
class NetworkService final : public MbedTLSHTTPDelegate, private StreamParserSink {
public:
    NetworkService();
    ~NetworkService() override;
    NetworkService(const NetworkService&) = delete;
    NetworkService& operator=(const NetworkService&) = delete;

    // Starts a new request and returns true when its stream was launched; false after the failure callback
    // has been sent (invalid endpoint, body not built).
    bool streamChatWithUseTransit(bool useTransit, const QString& transitURL, const QString& baseURL,
        const QString& provider, const QString& apiKey, const QString& model, float temperature,
        const RequestMessageList& messages, const QString& conversationID, bool enableWebSearchTools,
        const QString& tavilyKey, int tavilyMaxResults);
    bool streamChatWithUseTransit(bool useTransit, const QString& transitURL, const QString& baseURL,
        const QString& provider, const QString& apiKey, const QString& model, float temperature,
        const RequestMessageList& messages, const QString& conversationID);

    // Ends the running stream or tool-call turn and delivers what was gathered as a normal finish (the
    // reasoning first when there is some). With no turn in progress it only raises the generation.
    void stopGenerating();
    // Ends the running stream silently and forgets the conversation and everything gathered.
    void cancelStream();
    // Detaches the delegate and ends everything silently (the owner is going away).
    void cancel();

    // A copy of the reasoning text so far.
    QString accumulatedThinking() const { return m_parser.thinking(); }

    NetworkServiceDelegate* delegate() const { return m_delegate; }
    void setDelegate(NetworkServiceDelegate* delegate) { m_delegate = delegate; }

    // Connection settings, set before a start; the start does not touch them.
    bool thinkingEnabled() const { return m_thinkingEnabled; }
    void setThinkingEnabled(bool enabled) { m_thinkingEnabled = enabled; }
    bool autonomousWebSearch() const { return m_autonomousWebSearch; }
    void setAutonomousWebSearch(bool enabled) { m_autonomousWebSearch = enabled; }
    bool autonomousURLRead() const { return m_autonomousURLRead; }
    void setAutonomousURLRead(bool enabled) { m_autonomousURLRead = enabled; }
    const QString& autonomousSearchURL() const { return m_autonomousSearchURL; }
    void setAutonomousSearchURL(const QString& url) { m_autonomousSearchURL = url; }
    const QString& autonomousSearchKey() const { return m_autonomousSearchKey; }
    void setAutonomousSearchKey(const QString& key) { m_autonomousSearchKey = key; }
    const QString& autonomousFetchURL() const { return m_autonomousFetchURL; }
    void setAutonomousFetchURL(const QString& url) { m_autonomousFetchURL = url; }
    const QString& autonomousFetchKey() const { return m_autonomousFetchKey; }
    void setAutonomousFetchKey(const QString& key) { m_autonomousFetchKey = key; }

    // The stored request.
    bool useTransit() const { return m_useTransit; }
    const QString& transitURL() const { return m_transitURL; }
    const QString& baseURL() const { return m_baseURL; }
    const QString& provider() const { return m_provider; }
    const QString& apiKey() const { return m_apiKey; }
    const QString& model() const { return m_model; }
    float temperature() const { return m_temperature; }
    const RequestMessageList& baseMessages() const { return m_baseMessages; }
    const QString& conversationID() const { return m_conversationID; }
    bool enableWebSearchTools() const { return m_enableWebSearchTools; }
    const QString& tavilyKey() const { return m_tavilyKey; }
    int tavilyMaxResults() const { return m_tavilyMaxResults; }

    // Stream state.
    quint32 streamGeneration() const { return m_streamGeneration; }
    const QString& accumulated() const { return m_parser.text(); }
    int httpStatus() const { return m_httpStatus; }
    const std::vector<ToolCallAccumulator>& toolCallAccumulators() const { return m_parser.toolCalls(); }
    bool toolCallPending() const { return m_toolCallPending; }
    int toolCallTurn() const { return m_toolCallTurn; }
    int maxToolTurns() const { return m_maxToolTurns; }
    const MbedTLSHTTPClient* mbedtlsClient() const { return m_mbedtlsClient.get(); }

    // The endpoint of a chat request: the trimmed base (or the format's public base), then "messages" or
    // "chat/completions" behind a version segment, else behind "v1/". Null when it is not a valid URL.
    static QString chatEndpointForBaseURL(const QString& baseURL, bool anthropicFormat);

    // The first `units` UTF-16 units of a text, one fewer when the cut would split a surrogate pair.
    static QString _textPrefix(const QString& text, qsizetype units);

    // The error text of a JSON error body, or null.
    static QString _extractErrorMessageFromBody(const QString& body);
    // The HTTP check of the synchronous side services: true when the response is an HTTP response with a
    // status outside 200-299, and then `error` (when given) receives "HTTP %d: %@". A null response is not
    // an HTTP response. Any thread.
    static bool _checkHTTPError(const sys::URLResponse* response, const QByteArray& data, ServiceError* error);

    // ---- Synchronous side services (sidesvc; Services/NetworkServiceSide*.cpp) -------------------------
    // Worker threads only, never the main thread: each call blocks its caller until its exchange has ended
    // (at the latest after the request's time-out). They read no stream state, so the chat screen's own
    // service may run one while it streams. A failure is an empty result with `error` set, or with `error`
    // left null when the reply was unusable (callers word that failure themselves).

    // Sends a prepared request through the platform's URL connection and returns the body bytes (see
    // sys::URLConnection); adds nothing to the request.
    static QByteArray _syncSendRequest(const sys::URLRequest& request, std::optional<sys::URLResponse>* response,
        sys::Error* error);

    // The provider's model identifiers (connection test and model search); an empty list when the reply
    // holds none. The relay flag and URL are not used; the provider chooses the Anthropic key headers.
    std::optional<QStringList> listModelsWithUseTransit(bool useTransit, const QString& transitURL,
        const QString& baseURL, const QString& provider, const QString& apiKey, ServiceError* error) const;
    // The relay's own model list as {"enabled": bool, "models": [text]} (a TransitModelsReply).
    std::optional<QJsonObject> transitModelsAtTransitURL(const QString& transitURL, ServiceError* error) const;

    // One generated image as a data URL ("data:image/…;base64,…"), null on failure. A linked image is
    // fetched through the relay. The relay flag is not used.
    QString generateImageWithPrompt(const QString& prompt, const QString& model, const QString& size, bool useTransit,
        const QString& transitURL, const QString& baseURL, const QString& provider, const QString& apiKey,
        ServiceError* error) const;
    // The same with the provider's default image API.
    QString generateImageWithPrompt(const QString& prompt, const QString& model, const QString& size, bool useTransit,
        const QString& transitURL, const QString& provider, const QString& apiKey, ServiceError* error) const;
    // The image behind a link, fetched by the relay, as a data URL; only PNG, JPEG and GIF bytes are accepted.
    QString fetchImageURLViaTransit(const QString& imageURL, const QString& transitURL, ServiceError* error) const;

    // The default image API base of a provider ("zhipu", "openai"), else null.
    static QString _imageAPIBaseURLForProvider(const QString& provider);
    // The image-generation endpoint under a base URL, null when the base yields none.
    static QString _imageGenTargetForBase(const QString& base);
    // ---- End of the side services ------------------------------------------------------------------------

    // Inside the subsystem: one launch of the stored request with the given list (start and tool-call loop).
    bool _launchStreamWithMessages(const RequestMessageList& messages);
    // The request bodies; a null array when no body can be built. Both record whether reasoning was asked.
    QByteArray _buildOpenAIRequestBody(const RequestMessageList& messages, bool stream);
    QByteArray _buildAnthropicRequestBody(const RequestMessageList& messages, bool stream);
    bool requestThinkingAllowed() const { return m_parser.thinkingAllowed(); }
    // The tools the model may call, by the settings and the connection's switches.
    QJsonArray _toolCatalogue() const;

    // The common finish and failure paths of a transport.
    void connectionDidFinishLoading();
    void connectionDidFailWithError(const ServiceError& error);

    // MbedTLSHTTPDelegate
    void didReceiveData(MbedTLSHTTPClient* client, const QByteArray& data) override;
    void didReceiveStatusCode(MbedTLSHTTPClient* client, int statusCode) override;
    void httpClientDidFinish(MbedTLSHTTPClient* client) override;
    void didFailWithError(MbedTLSHTTPClient* client, const ServiceError& error) override;

    // ---- Tool-call loop and tools (Services/NetworkServiceTools*.cpp) ----------------------------------
    // The connection values a tool-call turn copies when it starts; tools read nothing else of the service.
    struct ToolConnection {
        QString provider;
        QString baseURL;
        QString apiKey;
        bool useTransit { false };
        QString transitURL;
        QString searchURL;
        QString searchKey;
        QString fetchURL;
        QString fetchKey;
    };
    struct ToolTurnValues {
        quint32 generation { 0 };
        std::vector<ToolCallAccumulator> calls;
        ToolConnection connection;
        QString tavilyKey;
        int tavilyMaxResults { 0 };
        QRectF screenBounds;
        double screenScale { 1 };
    };
    // One call's result: the text for the model and, for a fetched image, the image that follows the
    // results as a user message.
    struct ToolResult {
        ToolResult(QString text = {}) : content(std::move(text)) { }
        QString content;
        QString imageDataURL;
        QString callID;
    };

    // Main thread: starts a tool-call turn for the calls the finished stream gathered.
    void _runPendingToolCalls();
    // Worker: runs one call by its name.
    static ToolResult _runTool(const QString& name, const QJsonObject& arguments, const ToolTurnValues& values,
        const std::function<void(const QString&)>& deliverImage);
    // Appends one tool message per result, the last with the final-answer request, then any fetched images.
    static void appendToolResults(RequestMessageList& list, const std::vector<ToolResult>& results);

    // The local tools (worker threads).
    static QString toolCurrentTime();
    static QString toolDeviceInfo(const QRectF& screenBounds, double screenScale);
    static QString toolLocation();
    static ToolResult toolFetchImage(const QJsonObject& arguments);
    static QString toolGenerateImage(const QJsonObject& arguments, const ToolConnection& connection,
        const std::function<void(const QString&)>& deliverImage);
    static QString toolTavilySearch(const QJsonObject& arguments, const ToolTurnValues& values);
    static QString toolWebSearch(const QJsonObject& arguments, const ToolConnection& connection);
    static QString toolFetchURL(const QJsonObject& arguments, const ToolConnection& connection);

    // Search and page reading: synchronous, off the main thread. Tavily gives its result records
    // ({"title", "url", "content"}), none on failure; the relay flag and URL are not used.
    std::optional<QList<QJsonObject>> tavilySearchWithQuery(const QString& query, const QString& apiKey, int maxResults,
        bool useTransit, const QString& transitURL, ServiceError* error) const;
    QString _autonomousWebSearchWithQuery(const QString& query, ServiceError* error) const;
    QString _autonomousFetchURLWithURL(const QString& url, ServiceError* error) const;
    static QString autonomousWebSearch(const ToolConnection& connection, const QString& query, ServiceError* error);
    static QString autonomousFetchURL(const ToolConnection& connection, const QString& url, ServiceError* error);
    ToolConnection currentToolConnection() const;

    // Test seams: the Tavily endpoint and the IP location service (empty restores the built-in address).
    static void setTavilyEndpointForTesting(const QString& url);
    static void setLocationServiceURLForTesting(const QString& url);
    // ---- End of the tool-call loop -------------------------------------------------------------------------

    // ---- Stand-by stream transports (Services/NetworkServiceTransports.cpp) ------------------------------
    // Two further ways to send a prepared chat request into the same parser and finish and failure paths.
    // Nothing starts them: every stream goes through the TLS client. Main thread.

    // Sends the request over libcurl on a thread of its own; its status, bytes and end reach the main thread
    // as the URL session's callbacks below. A launch starts a turn and replaces a running task.
    void _launchStreamWithURLSession(const sys::URLRequest& request, qsizetype bodyBytes);
    void urlSessionDidReceiveResponse(int statusCode);
    void urlSessionDidReceiveData(const QByteArray& data);
    void urlSessionDidComplete(const std::optional<ServiceError>& error);
    // The system read-stream transport: its library does not exist on this platform, so the launch logs the
    // failure and gives false, and no read stream is ever held.
    bool _launchStreamWithCFNetwork(const sys::URLRequest& request, const QByteArray& bodyData);
    // The read stream's header-setting function, looked up once; null here.
    static void* _getCFHTTPMessageSetHeaderField();
    // Nothing to release: no read stream is ever held.
    void _cleanupCFStream() { }
    // Stops the running URL-session task; nothing of it is delivered afterwards.
    void _cancelURLSessionTask();
    struct URLSessionTask;
    // ---- End of the stand-by stream transports -------------------------------------------------------------

private:
    // StreamParserSink: the parser's findings become delegate callbacks.
    bool streamParserDidUpdateText(const QString& fullText) override;
    bool streamParserDidUpdateThinking(const QString& thinkingText) override;
    bool streamParserDidReceiveToolCall(const QString& toolName) override;
    bool streamParserDidReceiveError(const QString& message) override;

    void _cancelAllTransports();
    // Cancels the held TLS client and lets it go (its worker and deliveries hold it while they need it).
    void retireClient();
    void _failWith(const ServiceError& error);
    // A server's text with the keys this service sends cut out: servers may echo a key back.
    QString withoutKeys(const QString& serverText) const;
    bool isCurrentClient(const MbedTLSHTTPClient* client) const;
    void _finishToolTurn(quint32 generation, RequestMessageList extended, const QStringList& doneBlocks);
    bool reasoningAllowedForRequest() const;

    // Request parameters.
    bool m_useTransit { false };
    QString m_transitURL;
    QString m_baseURL;
    QString m_provider;
    QString m_apiKey;
    QString m_model;
    float m_temperature { 0 };
    RequestMessageList m_baseMessages;
    QString m_conversationID;
    bool m_enableWebSearchTools { false };
    QString m_tavilyKey;
    int m_tavilyMaxResults { 0 };

    // Connection settings.
    bool m_thinkingEnabled { false };
    bool m_autonomousWebSearch { false };
    bool m_autonomousURLRead { false };
    QString m_autonomousSearchURL;
    QString m_autonomousSearchKey;
    QString m_autonomousFetchURL;
    QString m_autonomousFetchKey;

    // Stream state. The parser holds the received bytes, the answer, the reasoning and the tool calls.
    quint32 m_streamGeneration { 0 };
    StreamParser m_parser;
    int m_httpStatus { 0 };
    // A stream runs, or the tool-call loop runs between two streams: what stopGenerating ends.
    bool m_turnInProgress { false };
    bool m_toolCallPending { false };
    bool m_toolCallRelaunch { false };
    int m_toolCallTurn { 0 };
    // Where the current stream's reasoning begins in the request's reasoning text.
    qsizetype m_turnThinkingStart { 0 };
    int m_maxToolTurns { 5 };
    double m_streamStartTs { 0 };
    std::shared_ptr<MbedTLSHTTPClient> m_mbedtlsClient;
    std::shared_ptr<URLSessionTask> m_dataTask;
    bool m_transportCancelled { false };
    NetworkServiceDelegate* m_delegate { nullptr };
    // Work queued for later (tool turns, image deliveries) checks this before it touches the service.
    std::shared_ptr<int> m_aliveToken { std::make_shared<int>(0) };
};
