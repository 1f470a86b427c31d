#pragma once

#include "Services/HTTPResponseParser.h"
#include "sys/Error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class MbedTLSHTTPClient;

// What an MbedTLSHTTPClient hands back. Every call comes on the main thread, in the order the events happened,
// and never after the client's cancel() has returned. Per client: at most one status, then data pieces, then
// at most one of finish and failure, as the last call.
class MbedTLSHTTPDelegate {
public:
    virtual ~MbedTLSHTTPDelegate() = default;

    // One piece of the body, already decoded when the response is chunked; never empty.
    virtual void didReceiveData(MbedTLSHTTPClient* client, const QByteArray& data) = 0;
    // The response's status code; 0 when the status line holds no number.
    virtual void didReceiveStatusCode(MbedTLSHTTPClient* client, int statusCode) = 0;
    // The response has ended completely.
    virtual void httpClientDidFinish(MbedTLSHTTPClient* client) = 0;
    // The exchange failed: domain "MbedTLSHTTP", code -1, the reason as localizedDescription.
    virtual void didFailWithError(MbedTLSHTTPClient* client, const sys::Error& error) = 0;
};

inline constexpr const char* MbedTLSHTTPErrorDomain = "MbedTLSHTTP";

// One HTTP/1.1 request ("https" over TLS with mbedTLS, "http" over plain TCP), run on a thread of its own.
// Always own it through std::shared_ptr (std::make_shared): the worker and every queued delivery keep it alive,
// so the owner may drop its reference right after cancel(). One request per client; never restarted.
// TLS 1.2 or later. Trusted roots: the file named by $SSL_CERT_FILE (read at start), else the system bundle,
// parsed once and shared by all requests until the path or the file changes; so is one random generator,
// seeded once. Key exchange prefers X25519, then P-256; every curve of the library stays accepted. A host
// written as an IPv4 address is verified against the certificate's IP address entries and sent no server name.
class MbedTLSHTTPClient final : public std::enable_shared_from_this<MbedTLSHTTPClient> {
public:
    MbedTLSHTTPClient() = default;
    ~MbedTLSHTTPClient();
    MbedTLSHTTPClient(const MbedTLSHTTPClient&) = delete;
    MbedTLSHTTPClient& operator=(const MbedTLSHTTPClient&) = delete;

    // Main thread, once, after the delegate is set. An empty URL fails with "no URL"; a null method means
    // "POST"; headers whose value is not a string are left out; std::nullopt means no body (and no
    // Content-Length line). Returns at once.
    void startRequest(const QUrl& url, const QString& method, const QVariantMap& headers,
        const std::optional<QByteArray>& body);

    // Main thread. Stops the exchange: a blocked read or write returns at once, and no delegate call of this
    // client runs after this returns.
    void cancel();

    MbedTLSHTTPDelegate* delegate() const { return m_delegate; }
    void setDelegate(MbedTLSHTTPDelegate* delegate) { m_delegate = delegate; }

    bool isCancelled() const { return m_cancelled.load(); }
    // True from start until the worker has cleaned up (the handle is dropped on the main thread).
    bool hasNetworkThread() const { return m_networkThread.has_value(); }
    // The connected socket while the worker may block on it, else -1.
    int socketFd() const;

    // The certificates of the trusted root bundle, DER bytes one after another; empty (null) when the
    // bundle cannot be read. Nothing calls it; it stands where a keychain query for certificates stood.
    QByteArray _systemRootCertificates() const;

    // Path of the trusted root bundle: $SSL_CERT_FILE when set, else the system bundle.
    static QString trustedRootsPath();

    // The bytes the request goes out as (URL split and request building, pure), or a null array with the
    // failure text set when the URL is unusable.
    static QByteArray _requestBytes(const QUrl& url, const QString& method, const QVariantMap& headers,
        const std::optional<QByteArray>& body, QString* failure = nullptr);

    // Test seam: the wait per read of the response in milliseconds (default 10000; the handshake keeps
    // the default); 0 restores the default.
    static void setReadTimeoutForTesting(int milliseconds);

private:
    void _runRequest();
    void _doTLSRequest();
    void _processBodyBytes(const char* bytes, qsizetype length);
    void _failWithError(const QString& text);

    void _deliverStatusCode(int statusCode);
    void _deliverData(const QByteArray& data);
    void _deliverFinish();
    void _deliverError(const sys::Error& error);
    void _clearNetworkThread();

    template<typename Fn> void queueOnMain(Fn fn);

    // Touched only by the worker after start.
    bool m_chunked { false };
    HTTPChunkDecoder m_chunkDecoder;
    qint64 m_bodyBytes { 0 }; // raw body bytes received, for the Content-Length check

    std::atomic<bool> m_cancelled { false };
    MbedTLSHTTPDelegate* m_delegate { nullptr }; // not owned
    std::optional<std::thread> m_networkThread; // main thread only
    mutable std::mutex m_lock; // guards m_socketFd
    int m_socketFd { -1 };

    QString m_trustedRootsPath; // read at start, so the request uses the bundle named then
    QUrl m_requestURL;
    QString m_requestMethod;
    QVariantMap m_requestHeaders;
    std::optional<QByteArray> m_requestBody;
};
