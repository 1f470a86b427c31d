// The stand-by stream transports: a streamed libcurl transfer in place of the platform's URL session, and the
// system read-stream transport, whose library this platform does not have.

#include "Services/NetworkService.h"

#include "Services/Logger.h"
#include "sys/Clock.h"
#include "sys/Dispatch.h"
#include "sys/URLRequest.h"

#include <atomic>
#include <curl/curl.h>
#include <dlfcn.h>
#include <mutex>

namespace {

// Shorthand for the shared logger used throughout this file.
Logger& log()
{
    return Logger::sharedLogger();
}

// The session's request time-out is the longest silence, its resource time-out the whole exchange.
constexpr long RequestTimeoutSeconds = 240;
// Becomes the whole-transfer limit, while RequestTimeoutSeconds becomes the low-speed window in
// _launchStreamWithURLSession.
constexpr long ResourceTimeoutSeconds = 300;

QByteArray headerText(const QString& text)
{
    // A line break in a field would end the header early.
    QByteArray bytes = text.toUtf8();
    // Both CR and LF become spaces, so a value like "a\r\nX: b" stays inside one header line.
    bytes.replace('\r', ' ');
    bytes.replace('\n', ' ');
    return bytes;
}

// Maps libcurl results to the platform's URL error codes. Send, receive, partial and empty replies
// all read as a lost connection, and any code not listed reads as unknown.
int urlErrorCode(CURLcode result)
{
    switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
        return sys::URLErrorTimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
        return sys::URLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return sys::URLErrorCannotConnectToHost;
    case CURLE_URL_MALFORMAT:
        return sys::URLErrorBadURL;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return sys::URLErrorUnsupportedURL;
    case CURLE_PEER_FAILED_VERIFICATION:
        return sys::URLErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
        return sys::URLErrorSecureConnectionFailed;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        return sys::URLErrorNetworkConnectionLost;
    default:
        return sys::URLErrorUnknown;
    }
}

}

// One transfer. The worker reads `cancelled`; everything else it hands to the main thread, where a delivery
// counts only while this task is still the service's current one.
struct NetworkService::URLSessionTask {
    // Set by the main thread in _cancelURLSessionTask. Read by the worker's callbacks and by every
    // job posted to the main thread.
    std::atomic<bool> cancelled { false };
    // Makes the response notification go out once per transfer, before the first data.
    bool responseSent { false }; // worker only
};

namespace {

// Shared between the worker lambda and the libcurl callbacks. The callbacks get a raw pointer,
// which stays valid because the lambda holds the shared_ptr until curl_easy_perform returns.
struct Transfer {
    std::shared_ptr<NetworkService::URLSessionTask> task;
    // Tied to the service's m_aliveToken, so it expires when the service is gone.
    std::weak_ptr<int> alive;
    NetworkService* service { nullptr };
    CURL* handle { nullptr };

    // Runs `job` on the main thread while the service lives and this task is still its current one.
    void post(std::function<void(NetworkService&)> job) const
    {
        sys::Dispatch::main([task = task, alive = alive, service = service, job = std::move(job)] {
            // Checked when the job runs, not when it is posted. A cancel therefore drops
            // deliveries already queued, including the completion.
            if (alive.expired() || task->cancelled.load())
                return;
            job(*service);
        });
    }

    void sendResponseOnce()
    {
        // The header and data callbacks both call this. Only the first call sends the status.
        if (task->responseSent)
            return;
        task->responseSent = true;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        post([status](NetworkService& service) { service.urlSessionDidReceiveResponse(int(status)); });
    }
};

size_t onHeader(char* data, size_t size, size_t count, void* context)
{
    auto* transfer = static_cast<Transfer*>(context);
    const size_t length = size * count;
    // Returning a count other than length makes libcurl abort the transfer.
    if (transfer->task->cancelled.load())
        return 0;
    // The blank line ends a header; an interim (1xx) one is not the response.
    if (length <= 2 && (length == 0 || data[0] == '\r' || data[0] == '\n')) {
        long status = 0;
        curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200)
            transfer->sendResponseOnce();
    }
    return length;
}

size_t onData(char* data, size_t size, size_t count, void* context)
{
    auto* transfer = static_cast<Transfer*>(context);
    const size_t length = size * count;
    if (transfer->task->cancelled.load())
        return 0;
    // Makes sure the status goes out before the first data chunk, even if the header path never
    // sent it.
    transfer->sendResponseOnce();
    // Copies the chunk, because the worker's buffer is reused after this callback returns.
    QByteArray bytes(data, qsizetype(length));
    transfer->post([bytes](NetworkService& service) { service.urlSessionDidReceiveData(bytes); });
    return length;
}

// A non-zero return aborts the transfer. Since progress calls keep coming while no data flows, a
// stalled transfer notices a cancel too.
int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Lets a cancel end a silent transfer at once.
    return static_cast<Transfer*>(context)->task->cancelled.load() ? 1 : 0;
}

}

void NetworkService::_cancelURLSessionTask()
{
    if (!m_dataTask)
        return;
    m_dataTask->cancelled.store(true);
    // Only the service's reference is dropped. The worker keeps its own and stops at its next
    // callback.
    m_dataTask.reset();
}

void NetworkService::_launchStreamWithURLSession(const sys::URLRequest& request, qsizetype bodyBytes)
{
    // Any earlier transfer is cancelled first, so only the new task's deliveries count.
    _cancelURLSessionTask();

    static std::once_flag once;
    // libcurl's global setup runs once per process, however many streams start.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* handle = curl_easy_init();
    // Returns before any turn state is set, so no stream counts as started.
    if (!handle) {
        // The platform's stand-by connection delivers only whole replies, so there is nothing to fall back to.
        log().error(QStringLiteral("NSURLSession 创建失败，fallback 到 NSURLConnection"));
        return;
    }

    const QByteArray url = request.url().toEncoded();
    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    // Restricts the transfer to http and https.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Stops libcurl from using signals for its time-outs, since it runs on a worker thread.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // When SSL_CERT_FILE is set, it replaces the default CA bundle used to verify the peer.
    const QByteArray certFile = qgetenv("SSL_CERT_FILE");
    if (!certFile.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, certFile.constData());
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, ResourceTimeoutSeconds);
    // A transfer slower than 1 byte per second for RequestTimeoutSeconds is aborted, which
    // implements the longest-silence rule.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, RequestTimeoutSeconds);
    const QByteArray method = request.httpMethod().toUpper().toLatin1();
    if (method != "GET") {
        // The size is set before the copy so libcurl copies exactly that many bytes, even if the
        // body contains zero bytes. The copy lets the request go away during the transfer.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.httpBody().size()));
        curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, request.httpBody().constData());
        // Methods other than GET and POST, such as PUT, keep the POST body but are sent under
        // their own name.
        if (method != "POST")
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.constData());
    }
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.allHTTPHeaderFields())
        headers = curl_slist_append(headers, (headerText(name) + ": " + headerText(value)).constData());
    // An empty "Expect:" stops libcurl from adding its 100-continue header to larger bodies.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);

    auto task = std::make_shared<URLSessionTask>();
    auto transfer = std::make_shared<Transfer>(Transfer { task, m_aliveToken, this, handle });
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, transfer.get());
    // Turns on the progress callback that onProgress needs to catch cancels.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

    // The service state is set before the worker starts, so any delivery finds this task current.
    m_dataTask = task;
    m_turnInProgress = true;
    m_streamStartTs = sys::Clock::monotonicSeconds();
    log().info(QStringLiteral("NET → (NSURLSession) body=%1B").arg(bodyBytes));

    // The worker owns the handle and the header list and frees them itself after the transfer. It
    // then posts exactly one completion.
    sys::Dispatch::global([transfer, headers] {
        // The buffer lives on the worker's stack for the whole transfer, which is as long as
        // libcurl writes to it.
        char message[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(transfer->handle, CURLOPT_ERRORBUFFER, message);
        const CURLcode result = curl_easy_perform(transfer->handle);
        std::optional<ServiceError> error;
        if (result != CURLE_OK) {
            // libcurl's detailed message is preferred; the generic text for the code is used only
            // when it wrote none.
            const QString text = message[0] ? QString::fromUtf8(message) : QString::fromUtf8(curl_easy_strerror(result));
            error = ServiceError(QString::fromLatin1(sys::URLErrorDomain), urlErrorCode(result), text);
        }
        curl_easy_cleanup(transfer->handle);
        curl_slist_free_all(headers);
        transfer->post([error](NetworkService& service) { service.urlSessionDidComplete(error); });
    });
}

void NetworkService::urlSessionDidReceiveResponse(int statusCode)
{
    // Each new response starts the parser from an empty buffer.
    m_parser.clearBuffer();
    m_httpStatus = statusCode;
    log().info(QStringLiteral("NET ← HTTP %1 (NSURLSession)").arg(statusCode));
}

void NetworkService::urlSessionDidReceiveData(const QByteArray& data)
{
    if (!data.isEmpty())
        m_parser.feed(data, *this);
}

void NetworkService::urlSessionDidComplete(const std::optional<ServiceError>& error)
{
    // The task is dropped before the handlers run, so they see no transfer in flight.
    m_dataTask.reset();
    if (error)
        connectionDidFailWithError(*error);
    else
        connectionDidFinishLoading();
}

// Looks the symbol up in two system libraries and caches the first hit. A miss leaves the cache
// null, so the search runs again on the next call.
void* NetworkService::_getCFHTTPMessageSetHeaderField()
{
    static std::atomic<void*> cached { nullptr };
    if (!cached.load()) {
        for (const char* library : { "/System/Library/Frameworks/CFNetwork.framework/CFNetwork",
                 "/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation" }) {
            void* image = dlopen(library, RTLD_LAZY);
            void* function = image ? dlsym(image, "CFHTTPMessageSetHeaderField") : nullptr;
            if (function) {
                cached.store(function);
                break;
            }
        }
    }
    return cached.load();
}

// Returns false on every path, so callers always see this launch as not started.
bool NetworkService::_launchStreamWithCFNetwork(const sys::URLRequest& request, const QByteArray& bodyData)
{
    Q_UNUSED(bodyData);
    // The previous read stream is cleaned up before the checks, even on the false returns below.
    _cleanupCFStream();
    if (!request.url().isValid())
        return false;
    if (!_getCFHTTPMessageSetHeaderField()) {
        log().error(QStringLiteral("CFHTTPMessageSetHeaderField dlsym 失败，fallback 到 NSURLConnection"));
        return false;
    }
    // A library of that name would still bring none of the read-stream calls this platform lacks.
    return false;
}
