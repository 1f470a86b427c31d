/*
 * Sends one chat request at a time to an OpenAI- or Anthropic-format endpoint over the TLS client,
 * feeds the reply bytes to the stream parser, and turns the parser's findings and the transport's
 * end into delegate callbacks. A start stores the request, resets the parser and calls
 * _launchStreamWithMessages, which retires the previous client and builds the endpoint, headers
 * and body before starting a new client. The client's status, data, finish and failure callbacks
 * first pass isCurrentClient, so a replaced or cancelled client is ignored. The finish path then
 * reports an HTTP error, starts a tool-call turn or delivers the text. Every start, stop and
 * cancel raises m_streamGeneration, and code that calls the delegate compares it afterwards to
 * learn whether the callback began or ended a request.
 */
#include "Services/NetworkService.h"

#include "Controllers/SettingsViewController.h"
#include "Services/Logger.h"
#include "Services/SecretRedaction.h"
#include "sys/Clock.h"
#include "sys/Dispatch.h"
#include "sys/URLRequest.h"
#include "sys/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QStringDecoder>
#include <QUrl>

namespace {

// Used when the base URL is empty: the public API of each wire format.
const char* const OpenAIPublicBaseURL = "https://api.openai.com";
const char* const AnthropicPublicBaseURL = "https://api.anthropic.com";

// One decimal place for the timing logs, e.g. 12.06 seconds gives "12.1".
QString elapsedText(double seconds)
{
    return QString::number(seconds, 'f', 1);
}

// The URL check of the platform's URL parser: printable ASCII only, no characters that a URL may not
// carry unescaped, escapes well-formed, and a parse that succeeds.
bool isValidURLString(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Spaces, control characters, DEL and every non-ASCII character are rejected outright
        // rather than escaped.
        if (c <= 0x20 || c >= 0x7F)
            return false;
        if (c == u'"' || c == u'<' || c == u'>' || c == u'\\' || c == u'^' || c == u'`' || c == u'{'
            || c == u'|' || c == u'}')
            return false;
        if (c == u'%') {
            // A '%' needs two hex digits after it: "a%2" has size 3, and i + 2 = 3 reaches the
            // end, so it fails. The digits themselves pass the later loop steps as ordinary
            // characters.
            if (i + 2 >= text.size() || !isxdigit(text[i + 1].unicode()) || !isxdigit(text[i + 2].unicode()))
                return false;
        }
    }
    // The strict parse catches structural faults that the character scan cannot see.
    return QUrl(text, QUrl::StrictMode).isValid();
}

// The body's error detail: the JSON error text, else the text itself cut to `cut` UTF-16 units.
QString errorDetailFromBody(const QString& text, qsizetype cut)
{
    // The body is parsed as JSON first. The raw prefix is used only when that finds nothing and
    // the body has text, so an empty body gives a null detail.
    QString detail = NetworkService::_extractErrorMessageFromBody(text);
    if (detail.isEmpty() && !text.isEmpty())
        detail = NetworkService::_textPrefix(text, cut);
    return detail;
}

QString decodedUtf8OrNull(const QByteArray& bytes)
{
    // Empty bytes give a null string, which leaves errorDetailFromBody with no detail.
    if (bytes.isEmpty())
        return {};
    // A stateless decoder with an error check: a body that is not valid UTF-8 yields no detail at
    // all, instead of text full of replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    return text;
}

Logger& log()
{
    return Logger::sharedLogger();
}

}

NetworkService::NetworkService() = default;

NetworkService::~NetworkService()
{
    // Never calls the delegate. The client delivers nothing after its cancel.
    if (m_mbedtlsClient) {
        // The client is cancelled before the pointer is released, so a worker that still holds it
        // delivers nothing into a destroyed service.
        m_mbedtlsClient->cancel();
        m_mbedtlsClient.reset();
    }
    _cancelURLSessionTask();
    _cleanupCFStream();
}

bool NetworkService::streamChatWithUseTransit(bool useTransit, const QString& transitURL, const QString& baseURL,
    const QString& provider, const QString& apiKey, const QString& model, float temperature,
    const RequestMessageList& messages, const QString& conversationID)
{
    // The short form starts a request without web-search tools, with an empty Tavily key and zero
    // results.
    return streamChatWithUseTransit(useTransit, transitURL, baseURL, provider, apiKey, model, temperature, messages,
        conversationID, false, QString(QLatin1String("")), 0);
}

bool NetworkService::streamChatWithUseTransit(bool useTransit, const QString& transitURL, const QString& baseURL,
    const QString& provider, const QString& apiKey, const QString& model, float temperature,
    const RequestMessageList& messages, const QString& conversationID, bool enableWebSearchTools,
    const QString& tavilyKey, int tavilyMaxResults)
{
    // Raising the generation first lets a tool turn or delegate code that captured the old value
    // see that it belongs to an earlier request.
    ++m_streamGeneration;

    m_useTransit = useTransit;
    // An empty transit URL falls back to the built-in relay address.
    m_transitURL = transitURL.isEmpty() ? QString::fromLatin1(SettingsBuiltInTransitURL) : transitURL;
    m_baseURL = baseURL;
    m_provider = provider;
    m_apiKey = apiKey;
    m_model = model;
    m_temperature = temperature;
    m_enableWebSearchTools = enableWebSearchTools;
    m_tavilyKey = tavilyKey;
    m_tavilyMaxResults = tavilyMaxResults;
    m_baseMessages = messages;
    m_conversationID = conversationID;

    // The tool-call loop state starts fresh. With m_toolCallRelaunch false, the launch also clears
    // the answer text.
    m_toolCallRelaunch = false;
    m_parser.clearText();
    m_parser.clearThinking();
    m_parser.clearToolCalls();
    m_toolCallPending = false;
    m_toolCallTurn = 0;
    // The request that ran before is over, whatever happens to this one.
    m_turnInProgress = false;

    return _launchStreamWithMessages(m_baseMessages);
}

QString NetworkService::chatEndpointForBaseURL(const QString& baseURL, bool anthropicFormat)
{
    QString base = baseURL.isEmpty()
        ? QString::fromLatin1(anthropicFormat ? AnthropicPublicBaseURL : OpenAIPublicBaseURL)
        : baseURL;
    qsizetype begin = 0;
    qsizetype end = base.size();
    while (begin < end && base[begin] == u'/')
        ++begin;
    while (end > begin && base[end - 1] == u'/')
        --end;
    base = base.sliced(begin, end - begin);

    // A base that already names an API version (".../v1", or Zhipu's ".../api/paas/v4") takes the path
    // directly behind it.
    const bool versioned = base.endsWith(QLatin1String("/v1")) || base.endsWith(QLatin1String("/v3"))
        || base.endsWith(QLatin1String("/v4"));
    const QString path = anthropicFormat ? QStringLiteral("messages") : QStringLiteral("chat/completions");
    const QString endpoint = base + u'/' + (versioned ? path : QStringLiteral("v1/") + path);
    // A null result is what _launchStreamWithMessages tests for its invalid-BaseURL failure.
    return isValidURLString(endpoint) ? endpoint : QString();
}

bool NetworkService::_launchStreamWithMessages(const RequestMessageList& messages)
{
    // Whatever this launch comes to, the stream it replaces is over: a launch that fails below must not
    // leave the old client delivering under the new conversation, out of reach of a stop.
    retireClient();
    // After retireClient the client pointer is null, so this only marks transports cancelled and
    // stops the stand-by ones. The mark holds until the new client is in place.
    _cancelAllTransports();

    const bool anthropic = SettingsViewController::providerUsesAnthropicFormat(m_provider);
    const QString endpoint = chatEndpointForBaseURL(m_baseURL, anthropic);
    if (endpoint.isNull()) {
        _failWith(makeServiceError(ServiceErrorInvalidRequest, QStringLiteral("无效的 BaseURL")));
        return false;
    }

    sys::UserDefaults& defaults = sys::UserDefaults::standard();
    // Streaming is on by default: only a stored false turns it off.
    const bool stream = !defaults.contains(QLatin1String(SettingsKeyStreamingOutput))
        || defaults.boolValue(QLatin1String(SettingsKeyStreamingOutput));

    const QByteArray body = anthropic ? _buildAnthropicRequestBody(messages, stream)
                                      : _buildOpenAIRequestBody(messages, stream);
    if (body.isEmpty()) {
        _failWith(makeServiceError(ServiceErrorUnusableReply, QStringLiteral("请求体序列化失败")));
        return false;
    }

    QVariantMap headers;
    headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    headers.insert(QStringLiteral("Accept"), QStringLiteral("text/event-stream"));
    // Anthropic requests carry the key twice, as a bearer token and as x-api-key, plus a fixed API
    // version header.
    if (!m_apiKey.isEmpty())
        headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + m_apiKey);
    if (anthropic) {
        if (!m_apiKey.isEmpty())
            headers.insert(QStringLiteral("x-api-key"), m_apiKey);
        headers.insert(QStringLiteral("anthropic-version"), QStringLiteral("2023-06-01"));
    }

    // A tool-call relaunch keeps the answer text of earlier turns, while a fresh launch clears it.
    // The flag is reset right after, so the next launch clears again.
    if (!m_toolCallRelaunch)
        m_parser.clearText();
    m_parser.clearToolCalls();
    m_toolCallPending = false;
    m_toolCallRelaunch = false;
    // A new response never reports an earlier one's status or bytes.
    m_httpStatus = 0;
    m_parser.clearBuffer();
    // Reasoning is never cleared between tool turns, so this records where this launch's part
    // begins. With 120 reasoning characters from turn one, it starts at 120.
    m_turnThinkingStart = m_parser.thinking().size();

    m_streamStartTs = sys::Clock::monotonicSeconds();

    // The provider is logged only for relay requests, with "?" when none is set.
    const QString providerText = m_useTransit ? (m_provider.isEmpty() ? QStringLiteral("?") : m_provider)
                                              : QStringLiteral("(direct)");
    log().info(QStringLiteral("NET → POST %1 | provider=%2 model=%3 stream=%4 format=%5 msgs=%6 bytes=%7")
                   .arg(endpoint, providerText, m_model.isEmpty() ? QStringLiteral("(server-default)") : m_model,
                       stream ? QStringLiteral("1") : QStringLiteral("0"),
                       anthropic ? QStringLiteral("anthropic") : QStringLiteral("openai"),
                       QString::number(messages.size()), QString::number(body.size())));

    // Each launch gets a new client. Clearing the cancel mark after the assignment makes
    // isCurrentClient accept this client alone.
    m_mbedtlsClient = std::make_shared<MbedTLSHTTPClient>();
    m_transportCancelled = false;
    m_mbedtlsClient->setDelegate(this);
    // The turn is marked before the request starts, so a stopGenerating from here on finds a
    // running turn.
    m_turnInProgress = true;
    m_mbedtlsClient->startRequest(QUrl(endpoint, QUrl::StrictMode), QStringLiteral("POST"), headers, std::optional<QByteArray>(body));

    log().info(QStringLiteral("NET → (mbedTLS) body=%1B").arg(body.size()));
    return true;
}

void NetworkService::retireClient()
{
    if (!m_mbedtlsClient)
        return;
    // Cancel comes before release. Other holders of the shared client keep the object alive, but
    // it no longer delivers.
    m_mbedtlsClient->cancel();
    m_mbedtlsClient.reset();
}

void NetworkService::_cancelAllTransports()
{
    if (m_mbedtlsClient)
        m_mbedtlsClient->cancel();
    // The mark is set even with no client, so every TLS callback is refused until the next launch.
    m_transportCancelled = true;
    _cancelURLSessionTask();
    _cleanupCFStream();
}

bool NetworkService::isCurrentClient(const MbedTLSHTTPClient* client) const
{
    return client && client == m_mbedtlsClient.get() && !m_transportCancelled;
}

void NetworkService::_failWith(const ServiceError& error)
{
    // The flag is cleared before the callback. If a delegate starts a new request from inside it,
    // clearing afterwards would wipe that request's flag.
    m_turnInProgress = false;
    if (m_delegate)
        m_delegate->didFailForConversationID(this, m_conversationID, error);
}

void NetworkService::didReceiveStatusCode(MbedTLSHTTPClient* client, int statusCode)
{
    if (!isCurrentClient(client))
        return;
    // Clearing the buffer on the status leaves only this response's bytes there, for the error
    // detail or the non-stream reply.
    m_httpStatus = statusCode;
    m_parser.clearBuffer();
    log().info(QStringLiteral("NET ← HTTP %1 (mbedTLS)").arg(statusCode));
}

void NetworkService::didReceiveData(MbedTLSHTTPClient* client, const QByteArray& data)
{
    if (!isCurrentClient(client) || data.isEmpty())
        return;
    // The parser calls back the sink methods below, and any of them may end or replace the
    // request.
    m_parser.feed(data, *this);
}

void NetworkService::httpClientDidFinish(MbedTLSHTTPClient* client)
{
    if (!isCurrentClient(client))
        return;
    log().info(QStringLiteral("NET ✓ (mbedTLS) done in %1s").arg(elapsedText(sys::Clock::monotonicSeconds() - m_streamStartTs)));
    // Reset only when the held client is still this one: the finish path may have launched a
    // tool-call relaunch or the delegate a new request, each with its own client.
    connectionDidFinishLoading();
    if (m_mbedtlsClient.get() == client)
        m_mbedtlsClient.reset();
}

void NetworkService::didFailWithError(MbedTLSHTTPClient* client, const ServiceError& error)
{
    if (!isCurrentClient(client))
        return;
    log().error(QStringLiteral("NET ✗ (mbedTLS) failed after %1s — %2")
                    .arg(elapsedText(sys::Clock::monotonicSeconds() - m_streamStartTs),
                        error.localizedDescription.isEmpty() ? QStringLiteral("(no desc)") : error.localizedDescription));
    connectionDidFailWithError(error);
    // Same check as on finish: a request started inside the failure callback keeps its own client.
    if (m_mbedtlsClient.get() == client)
        m_mbedtlsClient.reset();
}

void NetworkService::connectionDidFinishLoading()
{
    const double elapsed = sys::Clock::monotonicSeconds() - m_streamStartTs;
    const quint32 generation = m_streamGeneration;

    // A non-2xx status such as 401 ends the request as a failure. Its body detail is cut to 200
    // units, and the keys are removed before logging and reporting.
    if (m_httpStatus != 0 && (m_httpStatus < 200 || m_httpStatus > 299)) {
        const QString text = decodedUtf8OrNull(m_parser.buffer());
        const QString detail = withoutKeys(errorDetailFromBody(text, 200));
        log().error(QStringLiteral("NET ✗ HTTP %1 after %2s — %3")
                        .arg(QString::number(m_httpStatus), elapsedText(elapsed),
                            detail.isEmpty() ? QStringLiteral("(no body detail)") : detail));
        m_parser.clearBuffer();
        _failWith(makeServiceError(m_httpStatus,
            httpErrorDescription(m_httpStatus, detail, QStringLiteral("请求失败（中转或上游返回错误）"))));
        return;
    }

    // A copy of the raw body is taken before finish, and the non-stream check and the empty-reply
    // log read it afterwards.
    const QByteArray kept = m_parser.buffer();
    m_parser.finish(*this);
    // A changed generation or a cleared turn means a delegate callback or a stream error during
    // finish already ended or replaced this request.
    if (generation != m_streamGeneration || !m_turnInProgress)
        return; // a callback of the last events ended the request

    // With no streamed text, a 2xx body is tried as a whole JSON reply. A missing status (0) skips
    // this.
    if (m_parser.text().isEmpty() && !kept.isEmpty() && m_httpStatus >= 200 && m_httpStatus <= 299) {
        switch (m_parser.readNonStreamReply(kept)) {
        case StreamParser::ReplyShape::OpenAI:
            log().info(QStringLiteral("NET ✓ non-stream JSON parsed (openai shape)"));
            break;
        case StreamParser::ReplyShape::Anthropic:
            log().info(QStringLiteral("NET ✓ non-stream JSON parsed (anthropic shape)"));
            break;
        case StreamParser::ReplyShape::None:
            break;
        }
    }

    // Tool calls start another turn only below the limit (5 by default). At the limit the gathered
    // text is delivered, possibly empty.
    if (!m_parser.toolCalls().empty() && m_toolCallTurn < m_maxToolTurns) {
        ++m_toolCallTurn;
        log().info(QStringLiteral("NET ⟳ tool-call turn %1 (%2 calls) — executing")
                       .arg(QString::number(m_toolCallTurn), QString::number(m_parser.toolCalls().size())));
        m_toolCallPending = true;
        // The turn flag stays set, because the tool-call loop continues the same turn.
        _runPendingToolCalls();
        return;
    }

    if (!m_parser.text().isEmpty()) {
        log().info(QStringLiteral("NET ✓ done in %1s — %2 chars, %3 thinking-chars, %4 tool turns")
                       .arg(elapsedText(elapsed), QString::number(m_parser.text().size()),
                           QString::number(m_parser.thinking().size()), QString::number(m_toolCallTurn)));
    } else {
        // An empty reply still ends as a normal finish with empty text, and is only logged as an
        // error.
        QString head = QStringLiteral("(zero bytes)");
        if (!kept.isEmpty()) {
            // The lenient UTF-8 conversion here keeps bad bytes as replacement characters, so the
            // log always shows the head.
            head = withoutKeys(_textPrefix(QString::fromUtf8(kept), 200));
        }
        log().error(QStringLiteral("NET ✗ EMPTY reply after %1s — body head: %2").arg(elapsedText(elapsed), head));
    }
    // Cleared before the callback for the same reason as in _failWith.
    m_turnInProgress = false;
    if (m_delegate)
        m_delegate->didFinishForConversationID(this, m_conversationID, m_parser.text());
}

void NetworkService::connectionDidFailWithError(const ServiceError& error)
{
    log().error(QStringLiteral("NET ✗ connection failed after %1s — code=%2 domain=%3 desc=%4")
                    .arg(elapsedText(sys::Clock::monotonicSeconds() - m_streamStartTs), QString::number(error.code),
                        error.domain,
                        error.localizedDescription.isEmpty() ? QStringLiteral("(no desc)") : error.localizedDescription));
    _failWith(error);
}

void NetworkService::stopGenerating()
{
    // The generation rises even with no turn running, which invalidates any queued tool-turn work.
    ++m_streamGeneration;
    if (!m_turnInProgress)
        return;

    // Copies are taken before the cancel and the clears, so the callbacks get what was gathered.
    const QString conversationID = m_conversationID;
    const QString text = m_parser.text();
    const QString thinking = m_parser.thinking();
    _cancelAllTransports();
    m_parser.clearBuffer();
    m_toolCallPending = false;
    m_parser.clearToolCalls();
    m_turnInProgress = false;

    log().info(QStringLiteral("NET ⊘ user stopped — delivering %1 chars of partial text").arg(text.size()));
    // The texts stay readable (accumulatedThinking) while the callbacks run, and are cleared afterwards,
    // unless a callback started a new request.
    const quint32 generation = m_streamGeneration;
    if (m_delegate && !thinking.isEmpty())
        m_delegate->didReceiveThinkingForConversationID(this, conversationID, thinking);
    // If the reasoning callback started a new request, the generation has moved on: the finish is
    // not sent, and the new request's state is left alone.
    if (generation == m_streamGeneration && m_delegate)
        m_delegate->didFinishForConversationID(this, conversationID, text);
    if (generation != m_streamGeneration)
        return;
    m_parser.clearText();
    m_parser.clearThinking();
    m_conversationID.clear();
}

void NetworkService::cancelStream()
{
    // No delegate callback follows: the conversation and everything gathered are dropped.
    ++m_streamGeneration;
    _cancelAllTransports();
    m_parser.clearBuffer();
    m_conversationID.clear();
    m_parser.clearText();
    m_parser.clearThinking();
    m_parser.clearToolCalls();
    m_toolCallPending = false;
    m_turnInProgress = false;
}

void NetworkService::cancel()
{
    // The delegate is detached first, so nothing that runs afterwards reaches the departing owner.
    m_delegate = nullptr;
    ++m_streamGeneration;
    _cancelAllTransports();
    m_turnInProgress = false;
}

bool NetworkService::streamParserDidUpdateText(const QString& fullText)
{
    // The return value tells the parser whether to go on: false when the delegate's callback
    // started, stopped or cancelled a request.
    const quint32 generation = m_streamGeneration;
    if (m_delegate)
        m_delegate->didReceiveChunkForConversationID(this, m_conversationID, fullText);
    return generation == m_streamGeneration;
}

bool NetworkService::streamParserDidUpdateThinking(const QString& thinkingText)
{
    const quint32 generation = m_streamGeneration;
    if (m_delegate)
        m_delegate->didReceiveThinkingForConversationID(this, m_conversationID, thinkingText);
    return generation == m_streamGeneration;
}

bool NetworkService::streamParserDidReceiveToolCall(const QString& toolName)
{
    const quint32 generation = m_streamGeneration;
    if (m_delegate)
        m_delegate->didReceiveToolCallForConversationID(this, m_conversationID, toolName);
    return generation == m_streamGeneration;
}

bool NetworkService::streamParserDidReceiveError(const QString& received)
{
    // The provider's text is redacted before it reaches the log or the error.
    const QString message = withoutKeys(received);
    // Terminal: the provider gave up on this request, so nothing else of it is read or reported.
    if (SettingsViewController::providerUsesAnthropicFormat(m_provider))
        log().error(QStringLiteral("NET ✗ anthropic stream error — %1").arg(message));
    else
        log().error(QStringLiteral("NET ✗ stream error — %1").arg(message));
    // Transports are cancelled before the failure callback, so a request the delegate starts there
    // is not torn down.
    _cancelAllTransports();
    m_parser.clearBuffer();
    _failWith(makeServiceError(ServiceErrorUnusableReply, message));
    // Always false, so the parser stops reading this reply.
    return false;
}

QString NetworkService::withoutKeys(const QString& serverText) const
{
    return SecretRedaction::redact(serverText,
        { m_apiKey, m_tavilyKey, m_autonomousSearchKey, m_autonomousFetchKey });
}

QString NetworkService::_textPrefix(const QString& text, qsizetype units)
{
    // If the cut would split a pair, it moves back one unit. Cutting a 5-unit text to 3 where unit
    // 2 is a high surrogate gives 2 units; zero or negative counts give an empty string.
    if (text.size() <= units)
        return text;
    if (units > 0 && text[units - 1].isHighSurrogate())
        --units;
    return text.left(std::max<qsizetype>(units, 0));
}

QString NetworkService::_extractErrorMessageFromBody(const QString& body)
{
    if (body.isEmpty())
        return {};
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &parseError);
    // A body that is not JSON, or is JSON but not an object, gives null.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonObject object = document.object();
    const QJsonValue error = object.value(QLatin1String("error"));
    // Lookup order: "error" as a string, then "error.message", then top-level "message", then
    // "detail".
    if (error.isString())
        return error.toString().isNull() ? QString(QLatin1String("")) : error.toString();
    if (error.isObject()) {
        const QJsonValue message = error.toObject().value(QLatin1String("message"));
        if (message.isString())
            return message.toString();
    }
    const QJsonValue message = object.value(QLatin1String("message"));
    if (message.isString())
        return message.toString();
    const QJsonValue detail = object.value(QLatin1String("detail"));
    if (detail.isString())
        return detail.toString();
    return {};
}

bool NetworkService::_checkHTTPError(const sys::URLResponse* response, const QByteArray& data, ServiceError* error)
{
    // Without a response there is no status to check, so this is not an HTTP error.
    if (!response)
        return false;
    const int status = response->statusCode();
    if (status >= 200 && status <= 299)
        return false;
    // Side services cut the body detail at 160 units, against 200 on the chat path.
    const QString detail = errorDetailFromBody(decodedUtf8OrNull(data), 160);
    if (error)
        *error = makeServiceError(status, httpErrorDescription(status, detail, QStringLiteral("请求失败")));
    return true;
}
