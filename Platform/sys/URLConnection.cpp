/*
 * Sends one HTTP or HTTPS request through curl's easy interface and blocks the calling thread.
 * sendSynchronousRequest checks the URL, configures a handle, and lets curl feed header lines to
 * onHeader and body chunks to onBody; both fill one Exchange on the stack. After the transfer, the
 * last header collected becomes the URLResponse. A curl failure is turned into a URL error by
 * mapCurlError and makeError. curl's global setup runs once per process, and the handle and header
 * list are released by unique_ptr deleters on every return path.
 */
#include "sys/URLConnection.h"

#include "sys/Dispatch.h"

#include <QtGlobal>
#include <cerrno>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace sys {

namespace {

// Holds what curl reports during one transfer. haveHeader records whether any status line arrived,
// which decides whether a response is handed back at all.
struct Exchange {
    QByteArray body;
    bool haveHeader { false };
    QList<QPair<QString, QString>> headers;
};

// Every status line starts a new response (redirects, 1xx): only the last one's header and body count.
size_t onHeader(char* data, size_t size, size_t count, void* context)
{
    auto* exchange = static_cast<Exchange*>(context);
    // curl passes size*count bytes, and returning any other count makes curl abort the transfer.
    const size_t length = size * count;
    QByteArray line(data, qsizetype(length));
    // Trailing CR and LF are stripped, so "HTTP/1.1 200 OK\r\n" matches the prefix and header
    // values carry no line break.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        exchange->haveHeader = true;
        exchange->headers.clear();
        // Clearing the body too means a redirect's body is never prefixed to the body of the
        // response that follows it.
        exchange->body.clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        exchange->headers.append({ QString::fromLatin1(line.left(colon)).trimmed(),
            QString::fromUtf8(line.mid(colon + 1)).trimmed() });
    }
    return length;
}

size_t onBody(char* data, size_t size, size_t count, void* context)
{
    auto* exchange = static_cast<Exchange*>(context);
    const size_t length = size * count;
    // Chunks accumulate in order; the reset in onHeader leaves only the final response's bytes.
    exchange->body.append(data, qsizetype(length));
    return length;
}

// Header text must not carry line breaks, or a value could add fields or requests of its own.
QByteArray headerText(const QString& text)
{
    // Each break becomes a space. "a\r\nX: b" is sent as the single line "a  X: b".
    QByteArray bytes = text.toUtf8();
    bytes.replace('\r', ' ');
    bytes.replace('\n', ' ');
    return bytes;
}

struct Mapped {
    int code;
    const char* description;
};

// Translates a curl result into a URL error code and message. A failed connect is split on the OS
// errno: ENETUNREACH or ENETDOWN means no route to any network, while others, such as a refused
// connection, mean the host could not be reached. Codes not listed give URLErrorUnknown.
Mapped mapCurlError(CURLcode result, long osErrno)
{
    switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
        return { URLErrorTimedOut, "The request timed out." };
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return { URLErrorCannotFindHost, "A server with the specified host name could not be found." };
    case CURLE_COULDNT_CONNECT:
        if (osErrno == ENETUNREACH || osErrno == ENETDOWN)
            return { URLErrorNotConnectedToInternet, "The Internet connection appears to be offline." };
        return { URLErrorCannotConnectToHost, "Could not connect to the server." };
    case CURLE_UNSUPPORTED_PROTOCOL:
        return { URLErrorUnsupportedURL, "Unsupported URL." };
    case CURLE_URL_MALFORMAT:
        return { URLErrorBadURL, "Bad URL." };
    case CURLE_PEER_FAILED_VERIFICATION:
        return { URLErrorServerCertificateUntrusted, "The certificate for this server is invalid." };
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        // The server's certificate could not be judged, so it is refused.
        return { URLErrorUserCancelledAuthentication, "The server's certificate could not be checked." };
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return { URLErrorSecureConnectionFailed,
            "An SSL error has occurred and a secure connection to the server cannot be made." };
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return { URLErrorNetworkConnectionLost, "The network connection was lost." };
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_BAD_CONTENT_ENCODING:
        return { URLErrorBadServerResponse, "The server returned a response that could not be read." };
    default:
        return { URLErrorUnknown, "An unknown error occurred." };
    }
}

// The info map always holds the request URL under "url"; "detail" is added only when there is text
// for it.
Error makeError(int code, const QString& description, const QUrl& url, const QString& detail = {})
{
    QVariantMap info { { QStringLiteral("url"), url.toString() } };
    if (!detail.isEmpty())
        info.insert(QStringLiteral("detail"), detail);
    return Error(QString::fromLatin1(URLErrorDomain), code, description, info);
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}

QByteArray URLConnection::sendSynchronousRequest(const URLRequest& request, std::optional<URLResponse>* response,
    Error* error)
{
    // Q_ASSERT_X is compiled out of release builds, so there the call simply blocks whatever
    // thread makes it.
    Q_ASSERT_X(!Dispatch::isMainThread(), "URLConnection::sendSynchronousRequest",
        "a synchronous request would block the main thread");

    // Both outputs are reset first, so a caller never sees a response or error left from an
    // earlier call.
    if (response)
        response->reset();
    if (error)
        *error = Error();

    const QUrl& url = request.url();
    // A relative URL or one without a host fails here before curl is involved.
    if (!url.isValid() || url.host().isEmpty()) {
        if (error)
            *error = makeError(URLErrorBadURL, QStringLiteral("Bad URL."), url);
        return {};
    }
    const QString scheme = url.scheme().toLower();
    // Other schemes are refused up front, and the protocol options below also stop a redirect from
    // leaving http or https.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        if (error)
            *error = makeError(URLErrorUnsupportedURL, QStringLiteral("Unsupported URL."), url);
        return {};
    }

    static std::once_flag once;
    // curl_global_init must run before handles are created and not concurrently with other curl
    // calls; call_once gives one initialisation across all threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        if (error)
            *error = makeError(URLErrorUnknown, QStringLiteral("An unknown error occurred."), url,
                QStringLiteral("curl_easy_init failed"));
        return {};
    }
    CURL* handle = curl.get();
    Exchange exchange;
    // Zeroed so the check after the transfer can tell whether curl wrote a specific message.
    char curlMessage[CURL_ERROR_SIZE] = {};

    const QByteArray urlBytes = url.toEncoded();
    curl_easy_setopt(handle, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 16L);
    // Stops curl from using signals, for example for name-lookup time-outs, which would disturb
    // other threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, curlMessage);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name; together with peer
    // verification, both checks are enforced.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray certFile = qgetenv("SSL_CERT_FILE");
    if (!certFile.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, certFile.constData());
    // Compressed bodies are decoded, as the platform does.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Velmora");
    const double timeout = request.timeoutInterval() > 0 ? request.timeoutInterval() : URLRequest::DefaultTimeoutInterval;
    // A time-out of zero or below falls back to 60 seconds, giving 60000 ms. Seconds are rounded
    // to the nearest millisecond: 1.2345 s gives 1234.5 + 0.5, which becomes 1235.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(timeout * 1000.0 + 0.5));
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);

    // The method is upper-cased, so "post" is sent as "POST"; an empty method means GET.
    const QByteArray method = request.httpMethod().isEmpty() ? QByteArray("GET") : request.httpMethod().toUpper().toLatin1();
    const QByteArray& body = request.httpBody();
    // A GET without a body is a plain GET. HEAD asks for no response body, and any request body is
    // not sent. Every other case attaches the body when there is one; POST attaches it even when
    // empty, which sends Content-Length 0. A custom verb replaces the POST that curl would
    // otherwise infer from the body.
    if (method == "GET" && body.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else {
        if (!body.isEmpty() || method == "POST") {
            // The size is given explicitly so bytes after a NUL are sent. POSTFIELDS does not copy
            // the data, so the request's body must stay unchanged until curl_easy_perform returns.
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.constData());
        }
        if (method != "POST")
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.constData());
    }

    curl_slist* headerList = nullptr;
    bool callerSetContentType = false;
    for (const auto& [name, value] : request.allHTTPHeaderFields()) {
        // A caller's Content-Type, in any letter case, is sent as given and suppresses the empty
        // override added below.
        if (name.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0)
            callerSetContentType = true;
        // "Name;" is curl's form for a field with an empty value ("Name:" would remove the field).
        const QByteArray line = value.isEmpty() ? headerText(name) + ';' : headerText(name) + ": " + headerText(value);
        headerList = curl_slist_append(headerList, line.constData());
    }
    // curl would otherwise add these to a body on its own.
    headerList = curl_slist_append(headerList, "Expect:");
    if (!callerSetContentType)
        headerList = curl_slist_append(headerList, "Content-Type:");
    std::unique_ptr<curl_slist, SlistDeleter> headers(headerList);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode result = curl_easy_perform(handle);

    // A header that arrived before a failure is still returned. For example, a time-out midway
    // through the body leaves the status and fields available.
    if (exchange.haveHeader && response) {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        char* effective = nullptr;
        curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
        // The effective URL is the one after the last redirect; the request URL is used when curl
        // reports none.
        const QUrl finalURL = effective ? QUrl::fromEncoded(QByteArray(effective)) : url;
        *response = URLResponse(finalURL, int(status), exchange.headers);
    }
    if (result != CURLE_OK && error) {
        long osErrno = 0;
        curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osErrno);
        const Mapped mapped = mapCurlError(result, osErrno);
        // curl's own message for this transfer is preferred over the generic text for the result
        // code.
        const QString detail = curlMessage[0] ? QString::fromUtf8(curlMessage) : QString::fromUtf8(curl_easy_strerror(result));
        *error = makeError(mapped.code, QString::fromUtf8(mapped.description), url, detail);
    }
    // Returned even on failure, so a caller gets whatever part of the body had arrived.
    return exchange.body;
}

}
