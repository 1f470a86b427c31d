/*
 * Runs a scripted HTTP or HTTPS server on the loopback interface for tests of networking code.
 * Tests build LoopbackResponse scripts of send, pause, hold and ending steps, with helpers for
 * chunked bodies and server-sent event streams in two streaming APIs' shapes, then enqueue them or
 * set a handler. A background thread accepts connections and starts a thread for each one, which
 * handshakes, reads one request, takes the next queued response or calls the handler, plays the
 * steps and closes. The queue, handler, recorded requests, counters and open sockets are shared
 * under m_lock. release() lets held steps go on, and stop() shuts every socket and joins every
 * thread.
 */
#include "support/LoopbackServer.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test {

// ---- requests and scripts ----

QByteArray LoopbackRequest::header(const QByteArray& name) const
{
    // Names match case-insensitively. The first matching header wins, and a missing one gives an
    // empty array.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

LoopbackResponse& LoopbackResponse::send(const QByteArray& bytes)
{
    // Steps only accumulate here; nothing is sent until a connection plays them in order.
    m_steps.push_back({ Step::Send, bytes, 0 });
    return *this;
}

LoopbackResponse& LoopbackResponse::sendSplit(const QByteArray& bytes, const QList<qsizetype>& cuts, double gapSeconds)
{
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        // Clamping to [from, size] drops backward or out-of-range cuts: "abcdef" with cuts {2, 1,
        // 9} sends "ab", skips 1, then sends "cdef" at 9 clamped to 6, leaving no tail.
        cut = std::clamp<qsizetype>(cut, from, bytes.size());
        if (cut > from) {
            send(bytes.mid(from, cut - from));
            // The gap follows each cut piece but not the tail sent at the end.
            if (gapSeconds > 0)
                pause(gapSeconds);
        }
        from = cut;
    }
    if (from < bytes.size())
        send(bytes.mid(from));
    return *this;
}

LoopbackResponse& LoopbackResponse::sendEveryByte(const QByteArray& bytes, double gapSeconds)
{
    QList<qsizetype> cuts;
    // Cuts at 1..size-1 send every byte on its own. A one-byte input becomes one send, and an
    // empty one adds no step.
    for (qsizetype i = 1; i < bytes.size(); ++i)
        cuts.append(i);
    return sendSplit(bytes, cuts, gapSeconds);
}

LoopbackResponse& LoopbackResponse::pause(double seconds)
{
    // Pauses are served by waitFor, so stop() cuts them short.
    m_steps.push_back({ Step::Pause, {}, seconds });
    return *this;
}

LoopbackResponse& LoopbackResponse::hold()
{
    // A hold lasts until release() is called or the server stops; each release frees one hold.
    m_steps.push_back({ Step::Hold, {}, 0 });
    return *this;
}

LoopbackResponse& LoopbackResponse::close()
{
    // Ending steps stop the script, so any steps added after them are never played.
    m_steps.push_back({ Step::Close, {}, 0 });
    return *this;
}

LoopbackResponse& LoopbackResponse::closeWithoutNotify()
{
    // Closes with a plain FIN and no TLS close_notify.
    m_steps.push_back({ Step::CloseWithoutNotify, {}, 0 });
    return *this;
}

LoopbackResponse& LoopbackResponse::reset()
{
    // Closes with zero linger, so the peer sees a connection reset.
    m_steps.push_back({ Step::Reset, {}, 0 });
    return *this;
}

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // Unlisted codes get a generic phrase, so every status still yields a well-formed status line.
    default: return "Status";
    }
}

}

QByteArray LoopbackResponse::head(int status, const HeaderList& headers, const QByteArray& lineEnd)
{
    // lineEnd ends every header line and also forms the blank line that closes the head.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " " + reasonPhrase(status) + lineEnd;
    for (const auto& [name, value] : headers)
        out += name + ": " + value + lineEnd;
    out += lineEnd;
    return out;
}

QByteArray LoopbackResponse::chunk(const QByteArray& data)
{
    // The size is hex, as HTTP/1.1 requires: 26 bytes of data give "1a\r\n", the data, then
    // "\r\n".
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

QByteArray LoopbackResponse::lastChunk()
{
    return "0\r\n\r\n";
}

QByteArray LoopbackResponse::chunkedBody(const QList<QByteArray>& chunks)
{
    QByteArray out;
    for (const QByteArray& c : chunks) {
        // An empty chunk would encode as the zero-size last chunk and end the body early, so empty
        // pieces are skipped.
        if (!c.isEmpty())
            out += chunk(c);
    }
    return out + lastChunk();
}

LoopbackResponse LoopbackResponse::withBody(
    int status, const QByteArray& body, const QByteArray& contentType, const HeaderList& extraHeaders)
{
    // Extra headers are appended after these two, so a duplicate name appears twice rather than
    // replacing one.
    HeaderList headers { { "Content-Type", contentType }, { "Content-Length", QByteArray::number(body.size()) } };
    headers += extraHeaders;
    LoopbackResponse r;
    r.send(head(status, headers) + body);
    return r;
}

LoopbackResponse LoopbackResponse::chunked(
    int status, const QList<QByteArray>& chunks, const QByteArray& contentType, const HeaderList& extraHeaders)
{
    HeaderList headers { { "Content-Type", contentType }, { "Transfer-Encoding", "chunked" } };
    headers += extraHeaders;
    LoopbackResponse r;
    // The head and each chunk go out as separate sends, so the client receives them as separate
    // writes.
    r.send(head(status, headers));
    for (const QByteArray& c : chunks) {
        if (!c.isEmpty())
            r.send(chunk(c));
    }
    r.send(lastChunk());
    return r;
}

LoopbackResponse LoopbackResponse::eventStream(
    const QList<QByteArray>& events, Framing framing, double gapSeconds, int status)
{
    HeaderList headers { { "Content-Type", "text/event-stream" }, { "Cache-Control", "no-cache" } };
    if (framing == Framing::Chunked)
        headers.append(qMakePair(QByteArray("Transfer-Encoding"), QByteArray("chunked")));
    // Chunked framing wraps each event; ContentLength declares the total of all events. Any other
    // framing sends neither, so the body ends only when the connection closes.
    if (framing == Framing::ContentLength) {
        qsizetype total = 0;
        for (const QByteArray& e : events)
            total += e.size();
        headers.append(qMakePair(QByteArray("Content-Length"), QByteArray::number(total)));
    }
    LoopbackResponse r;
    r.send(head(status, headers));
    for (const QByteArray& e : events) {
        // The gap comes before every event, the first included, so the head arrives first and the
        // events follow one gap apart.
        if (gapSeconds > 0)
            r.pause(gapSeconds);
        // An empty event still takes its gap but sends nothing.
        if (!e.isEmpty())
            r.send(framing == Framing::Chunked ? chunk(e) : e);
    }
    if (framing == Framing::Chunked)
        r.send(lastChunk());
    return r;
}

// ---- event streams ----

namespace events {

QByteArray sse(const QByteArray& data, const QByteArray& eventName)
{
    QByteArray out;
    // Without a name only the data line is written; sse("x", "ping") gives "event: ping\ndata:
    // x\n\n", and the blank line ends the event.
    if (!eventName.isEmpty())
        out += "event: " + eventName + "\n";
    return out + "data: " + data + "\n\n";
}

QList<QByteArray> openAI(const QList<QJsonObject>& chunks, bool done)
{
    QList<QByteArray> out;
    for (const QJsonObject& c : chunks)
        out.append(sse(QJsonDocument(c).toJson(QJsonDocument::Compact)));
    if (done)
        out.append(sse("[DONE]"));
    return out;
}

QJsonObject openAIChunk(const QJsonObject& delta, const QString& finishReason)
{
    // An empty finishReason becomes JSON null, as in mid-stream chunks.
    QJsonObject choice { { "index", 0 }, { "delta", delta },
        { "finish_reason", finishReason.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(finishReason) } };
    return QJsonObject { { "id", "chatcmpl-loopback" }, { "object", "chat.completion.chunk" }, { "created", 1700000000 },
        { "model", "loopback-model" }, { "choices", QJsonArray { choice } } };
}

QJsonObject openAIContent(const QString& text)
{
    return openAIChunk(QJsonObject { { "content", text } });
}

QJsonObject openAIReasoning(const QString& text)
{
    return openAIChunk(QJsonObject { { "reasoning_content", text } });
}

QList<QByteArray> anthropic(const QList<QJsonObject>& list)
{
    QList<QByteArray> out;
    for (const QJsonObject& e : list)
        out.append(sse(QJsonDocument(e).toJson(QJsonDocument::Compact), e.value("type").toString().toUtf8()));
    return out;
}

QJsonObject anthropicTextDelta(const QString& text, int index)
{
    return QJsonObject { { "type", "content_block_delta" }, { "index", index },
        { "delta", QJsonObject { { "type", "text_delta" }, { "text", text } } } };
}

QJsonObject anthropicThinkingDelta(const QString& thinking, int index)
{
    return QJsonObject { { "type", "content_block_delta" }, { "index", index },
        { "delta", QJsonObject { { "type", "thinking_delta" }, { "thinking", thinking } } } };
}

QJsonObject anthropicMessageStop()
{
    return QJsonObject { { "type", "message_stop" } };
}

}

// ---- the server ----

namespace {

// Like mbedtls_net_send, without SIGPIPE when the peer has gone.
int sendNoSignal(void* ctx, const unsigned char* buf, size_t len)
{
    const int fd = static_cast<mbedtls_net_context*>(ctx)->fd;
    const ssize_t n = ::send(fd, buf, len, MSG_NOSIGNAL);
    if (n >= 0)
        return int(n);
    // Interrupted or would-block sends map to WANT_WRITE, which write() treats as a retry.
    if (errno == EINTR || errno == EAGAIN)
        return MBEDTLS_ERR_SSL_WANT_WRITE;
    if (errno == EPIPE || errno == ECONNRESET)
        return MBEDTLS_ERR_NET_CONN_RESET;
    return MBEDTLS_ERR_NET_SEND_FAILED;
}

// One connection's transport: TLS over mbedTLS, or the bare socket.
class Connection {
public:
    Connection(int fd, bool tls, const TestIdentity* identity, int maxTlsMinor = 0)
        : m_tls(tls)
        , m_maxTlsMinor(maxTlsMinor)
    {
        // Every mbedTLS context is initialised even for plain sockets, because the destructor
        // frees them all unconditionally.
        mbedtls_net_init(&m_net);
        m_net.fd = fd;
        mbedtls_ssl_init(&m_ssl);
        mbedtls_ssl_config_init(&m_conf);
        mbedtls_entropy_init(&m_entropy);
        mbedtls_ctr_drbg_init(&m_drbg);
        mbedtls_x509_crt_init(&m_cert);
        mbedtls_pk_init(&m_key);
        // The identity is read only for TLS, so plain connections may pass null.
        if (tls)
            m_setUp = setUp(*identity);
    }

    ~Connection()
    {
        mbedtls_ssl_free(&m_ssl);
        mbedtls_ssl_config_free(&m_conf);
        mbedtls_ctr_drbg_free(&m_drbg);
        mbedtls_entropy_free(&m_entropy);
        mbedtls_x509_crt_free(&m_cert);
        mbedtls_pk_free(&m_key);
        // The socket itself is closed by the server, which tracks it.
    }

    // False when the TLS handshake fails.
    bool handshake()
    {
        if (!m_tls)
            return true;
        // A failed setup counts as a failed handshake.
        if (!m_setUp)
            return false;
        int ret;
        // The socket blocks, so WANT_READ and WANT_WRITE only mean the handshake should be called
        // again.
        while ((ret = mbedtls_ssl_handshake(&m_ssl)) != 0) {
            if (ret != MBEDTLS_ERR_SSL_WANT_READ && ret != MBEDTLS_ERR_SSL_WANT_WRITE)
                return false;
        }
        return true;
    }

    // Bytes read, 0 at the end of the stream, negative on error.
    int read(char* buf, size_t len)
    {
        for (;;) {
            if (!m_tls) {
                // Plain reads restart after a signal; 0 at end of stream and other errors are
                // returned unchanged.
                ssize_t n = ::recv(m_net.fd, buf, len, 0);
                if (n < 0 && errno == EINTR)
                    continue;
                return int(n);
            }
            int ret = mbedtls_ssl_read(&m_ssl, reinterpret_cast<unsigned char*>(buf), len);
            if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE)
                continue;
            // A TLS close_notify is reported as end of stream, like a plain EOF.
            if (ret == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY)
                return 0;
            return ret;
        }
    }

    bool write(const QByteArray& bytes)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
        size_t left = size_t(bytes.size());
        while (left > 0) {
            int ret = m_tls ? mbedtls_ssl_write(&m_ssl, p, left) : sendNoSignal(&m_net, p, left);
            if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE)
                continue;
            // A zero return also counts as failure, so the loop cannot spin without progress.
            if (ret <= 0)
                return false;
            // Partial writes advance the pointer: of 10 bytes with 4 accepted, 6 remain for the
            // next pass.
            p += ret;
            left -= size_t(ret);
        }
        return true;
    }

    // The server name the client sent; null when none.
    const QByteArray& serverName() const { return m_serverName; }

    void closeNotify()
    {
        // Only a TLS session that was set up can send close_notify; for plain sockets the close
        // alone ends the stream.
        if (m_tls && m_setUp)
            mbedtls_ssl_close_notify(&m_ssl);
    }

private:
    bool setUp(const TestIdentity& identity)
    {
        // The personalisation string only adds to the random generator's seed.
        const char* personal = "velmora-loopback-server";
        if (mbedtls_ctr_drbg_seed(&m_drbg, mbedtls_entropy_func, &m_entropy,
                reinterpret_cast<const unsigned char*>(personal), std::strlen(personal))
            != 0)
            return false;
        // PEM input is parsed with its terminating NUL.
        const QByteArray cert = identity.certificatePem;
        const QByteArray key = identity.keyPem;
        if (mbedtls_x509_crt_parse(&m_cert, reinterpret_cast<const unsigned char*>(cert.constData()),
                size_t(cert.size()) + 1)
            != 0)
            return false;
        if (mbedtls_pk_parse_key(&m_key, reinterpret_cast<const unsigned char*>(key.constData()),
                size_t(key.size()) + 1, nullptr, 0)
            != 0)
            return false;
        if (mbedtls_ssl_config_defaults(&m_conf, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_STREAM,
                MBEDTLS_SSL_PRESET_DEFAULT)
            != 0)
            return false;
        mbedtls_ssl_conf_rng(&m_conf, mbedtls_ctr_drbg_random, &m_drbg);
        // With a cap, versions from TLS 1.0 (minor 1) up to the given minor are allowed; 0 keeps
        // the library's defaults.
        if (m_maxTlsMinor > 0) {
            mbedtls_ssl_conf_min_version(&m_conf, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_1);
            mbedtls_ssl_conf_max_version(&m_conf, MBEDTLS_SSL_MAJOR_VERSION_3, m_maxTlsMinor);
        }
        // The callback records the requested name and accepts any name by returning 0, so the same
        // certificate is served whatever the client asks for.
        mbedtls_ssl_conf_sni(&m_conf, [](void* self, mbedtls_ssl_context*, const unsigned char* name, size_t length) {
            static_cast<Connection*>(self)->m_serverName = QByteArray(reinterpret_cast<const char*>(name), qsizetype(length));
            return 0;
        }, this);
        if (mbedtls_ssl_conf_own_cert(&m_conf, &m_cert, &m_key) != 0)
            return false;
        if (mbedtls_ssl_setup(&m_ssl, &m_conf) != 0)
            return false;
        // Sends go through sendNoSignal so a vanished client yields an error code, not SIGPIPE. No
        // timeout is set, so reads block until data arrives or the socket is shut down.
        mbedtls_ssl_set_bio(&m_ssl, &m_net, sendNoSignal, mbedtls_net_recv, nullptr);
        return true;
    }

    bool m_tls;
    int m_maxTlsMinor;
    // Set only by a successful setUp; handshake() and closeNotify() check it.
    bool m_setUp { false };
    // Filled by the SNI callback during the handshake.
    QByteArray m_serverName;
    mbedtls_net_context m_net;
    mbedtls_ssl_context m_ssl;
    mbedtls_ssl_config m_conf;
    mbedtls_entropy_context m_entropy;
    mbedtls_ctr_drbg_context m_drbg;
    mbedtls_x509_crt m_cert;
    mbedtls_pk_context m_key;
};

qsizetype findBlankLine(const QByteArray& buf, qsizetype* bodyStart)
{
    qsizetype crlf = buf.indexOf("\r\n\r\n");
    qsizetype lf = buf.indexOf("\n\n");
    // The earlier terminator wins, so heads ending in bare LF are accepted: "GET /
    // HTTP/1.1\r\n\r\n" returns 14 with the body at 18.
    if (crlf >= 0 && (lf < 0 || crlf < lf)) {
        *bodyStart = crlf + 4;
        return crlf;
    }
    if (lf >= 0) {
        *bodyStart = lf + 2;
        return lf;
    }
    return -1;
}

// Reads one request; false when the peer went away before it was complete.
bool readRequest(Connection& conn, LoopbackRequest& request, const std::function<void()>& continue100)
{
    QByteArray& raw = request.raw;
    // Every byte read, including those past the head, accumulates in request.raw.
    char buf[16384];
    auto more = [&]() {
        int n = conn.read(buf, sizeof buf);
        // Zero or a negative return means the peer closed or failed, and the request is reported
        // incomplete.
        if (n <= 0)
            return false;
        raw.append(buf, n);
        return true;
    };

    qsizetype bodyStart = 0;
    qsizetype headEnd = -1;
    while ((headEnd = findBlankLine(raw, &bodyStart)) < 0) {
        if (!more())
            return false;
    }
    // Splitting on LF handles both line endings; header lines drop their CR below, and the request
    // line is trimmed.
    const QList<QByteArray> lines = raw.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qint64 contentLength = 0;
    bool chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        qsizetype colon = line.indexOf(':');
        // Lines with no name before a colon are skipped and not recorded.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({ name, value });
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
        else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
            chunked = value.toLower().contains("chunked");
    }
    // Clients that expect 100-continue may wait for it before sending the body, so it is answered
    // before the body is read.
    if (request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0)
        continue100();

    // With neither Content-Length nor chunking, the body is empty and nothing more is read.
    if (!chunked) {
        while (raw.size() - bodyStart < contentLength) {
            if (!more())
                return false;
        }
        // Bytes beyond the declared length stay in raw but are not part of the body.
        request.body = raw.mid(bodyStart, contentLength);
        return true;
    }
    qsizetype pos = bodyStart;
    for (;;) {
        qsizetype lineEnd;
        while ((lineEnd = raw.indexOf("\r\n", pos)) < 0) {
            if (!more())
                return false;
        }
        bool ok = false;
        // Extensions after ';' are ignored and the size is hex, so "1a;x=y" gives 26. A size that
        // does not parse fails the request.
        const qint64 size = raw.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
        if (!ok)
            return false;
        pos = lineEnd + 2;
        if (size == 0) {
            while (raw.indexOf("\r\n", pos) < 0) { // trailers are not expected; the blank line ends it
                if (!more())
                    return false;
            }
            return true;
        }
        // Waits until the chunk data and its CRLF are buffered: size 26 at pos 100 needs raw to
        // reach 128 bytes.
        while (raw.size() < pos + size + 2) {
            if (!more())
                return false;
        }
        request.body += raw.mid(pos, size);
        // Skips the data and the two bytes after it without checking that they are CRLF.
        pos += size + 2;
    }
}

}

LoopbackServer::LoopbackServer(Transport transport, Identity identity)
    : m_transport(transport)
    , m_identity(identity)
{
    // The setting is process-wide and stays after the server is gone.
    std::signal(SIGPIPE, SIG_IGN); // a client that goes away must not end the test program
    if (transport == Transport::Tls)
        TestCertificates::trustTestRoot();

    // The port is known before the accept thread starts, so url() is usable as soon as
    // construction ends.
    m_listenFd = listenOnLoopback(&m_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    stop();
}

QString LoopbackServer::url(const QString& path) const
{
    // path is appended as given, so it should begin with "/".
    return QStringLiteral("%1://localhost:%2%3")
        .arg(m_transport == Transport::Tls ? QStringLiteral("https") : QStringLiteral("http"), QString::number(m_port), path);
}

void LoopbackServer::enqueue(LoopbackResponse response)
{
    std::lock_guard guard(m_lock);
    // Queued responses go, in order, to successive complete requests, ahead of the handler.
    m_queue.push_back(std::move(response));
}

void LoopbackServer::setHandler(std::function<LoopbackResponse(const LoopbackRequest&)> handler)
{
    std::lock_guard guard(m_lock);
    m_handler = std::move(handler);
}

QList<LoopbackRequest> LoopbackServer::requests() const
{
    std::lock_guard guard(m_lock);
    // A copy, so a test can inspect it while connection threads keep appending.
    return m_requests;
}

int LoopbackServer::requestCount() const
{
    std::lock_guard guard(m_lock);
    return int(m_requests.size());
}

int LoopbackServer::connectionCount() const
{
    std::lock_guard guard(m_lock);
    return m_accepted;
}

int LoopbackServer::handshakeFailures() const
{
    std::lock_guard guard(m_lock);
    return m_handshakeFailures;
}

QList<QByteArray> LoopbackServer::serverNames() const
{
    std::lock_guard guard(m_lock);
    return m_serverNames;
}

int LoopbackServer::finishedConnections() const
{
    std::lock_guard guard(m_lock);
    return m_finished;
}

void LoopbackServer::release()
{
    {
        std::lock_guard guard(m_lock);
        // A release counts even before any hold; a later hold then uses it up at once.
        ++m_releases;
    }
    m_wake.notify_all();
}

void LoopbackServer::stop()
{
    // exchange makes stop run once; the destructor's second call returns here.
    if (m_stopping.exchange(true))
        return;
    {
        std::lock_guard guard(m_lock);
        // shutdown, not close: it wakes threads blocked in reads or writes, while each thread
        // keeps its descriptor and closes it itself.
        for (int fd : m_openFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    m_wake.notify_all();
    // The accept loop polls in 20 ms steps, so it sees m_stopping promptly and ends.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    ::close(m_listenFd);
    // No new connection threads start once the accept loop has ended.
    for (auto& t : m_connections)
        t.join();
    m_connections.clear();
}

bool LoopbackServer::waitFor(double seconds, bool untilRelease)
{
    std::unique_lock guard(m_lock);
    // Stopping ends any wait; a release ends only holds.
    auto done = [&] { return m_stopping.load() || (untilRelease && m_releases > 0); };
    if (untilRelease) {
        // A hold has no timeout: only release() or stop() ends it.
        m_wake.wait(guard, done);
        if (m_releases > 0)
            --m_releases;
    } else
        m_wake.wait_for(guard, std::chrono::duration<double>(seconds), done);
    // True means play on; false means the server is stopping.
    return !m_stopping.load();
}

int listenOnLoopback(quint16* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back.
    addr.sin_port = 0;
    // Failure is fatal and ends the test program.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0)
        qFatal("loopback server: cannot listen: %s", std::strerror(errno));
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

int acceptConnection(int listenFd)
{
    pollfd p { listenFd, POLLIN, 0 };
    // A 20 ms poll lets the loop recheck m_stopping; a timeout or error returns -1 and the loop
    // tries again.
    if (::poll(&p, 1, 20) <= 0)
        return -1;
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return -1;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void LoopbackServer::acceptLoop()
{
    while (!m_stopping) {
        const int fd = acceptConnection(m_listenFd);
        if (fd < 0)
            continue;
        // stop() sets m_stopping before taking this lock to shut sockets, so a socket accepted in
        // that window is either closed here or already listed when stop() shuts them.
        std::lock_guard guard(m_lock);
        if (m_stopping) {
            ::close(fd);
            break;
        }
        ++m_accepted;
        m_openFds.push_back(fd);
        // The thread starts at once. m_connections grows only here, and stop() joins it only after
        // this loop has ended.
        m_connections.emplace_back([this, fd] { serve(fd); });
    }
}

void LoopbackServer::serve(int fd)
{
    // For plain transport the identity is chosen but never read.
    const auto& certs = TestCertificates::shared();
    const TestIdentity* identity = &certs.localhost;
    switch (m_identity) {
    case Identity::Localhost:
        break;
    case Identity::WrongHost:
        identity = &certs.wrongHost;
        break;
    case Identity::Untrusted:
        identity = &certs.untrusted;
        break;
    case Identity::Expired:
        identity = &certs.expired;
        break;
    case Identity::NotYetValid:
        identity = &certs.notYetValid;
        break;
    case Identity::IncompleteChain:
        identity = &certs.incompleteChain;
        break;
    }
    // Defaults to Close, so a script that runs out of steps still closes with close_notify.
    LoopbackResponse::Step::Kind ending = LoopbackResponse::Step::Close;
    {
        // The inner scope frees the TLS state before the socket is closed below.
        Connection conn(fd, m_transport == Transport::Tls, identity, m_maxTlsMinor.load());
        const bool shaken = conn.handshake();
        if (m_transport == Transport::Tls) {
            std::lock_guard guard(m_lock);
            // The server name is recorded for every TLS connection, failed handshakes included,
            // and is empty when none was sent.
            m_serverNames.append(conn.serverName());
        }
        if (!shaken) {
            std::lock_guard guard(m_lock);
            ++m_handshakeFailures;
            // After a failed handshake no request is read and no close_notify is sent.
            ending = LoopbackResponse::Step::CloseWithoutNotify;
        } else {
            LoopbackRequest request;
            const bool complete
                = readRequest(conn, request, [&] { conn.write("HTTP/1.1 100 Continue\r\n\r\n"); });
            LoopbackResponse response;
            std::function<LoopbackResponse(const LoopbackRequest&)> handler;
            bool fromQueue = false;
            {
                std::lock_guard guard(m_lock);
                // Any bytes received are recorded, even for an incomplete request, so tests can
                // see partial requests.
                if (!request.raw.isEmpty())
                    m_requests.append(request);
                // An incomplete request takes no queued response and does not call the handler, so
                // nothing is played.
                if (complete && !m_queue.empty()) {
                    response = std::move(m_queue.front());
                    m_queue.pop_front();
                    fromQueue = true;
                } else {
                    // The handler is copied under the lock and called outside it, so a slow
                    // handler does not block other connections and setHandler may replace it
                    // meanwhile.
                    handler = m_handler;
                }
            }
            if (complete && !fromQueue)
                response = handler ? handler(request) : LoopbackResponse::withBody(404, "no scripted response\n", "text/plain");

            bool ended = !complete;
            for (const auto& step : response.steps()) {
                // Once the server is stopping, the rest of the script is dropped.
                if (ended || m_stopping)
                    break;
                switch (step.kind) {
                case LoopbackResponse::Step::Send:
                    if (!conn.write(step.bytes))
                        ended = true;
                    break;
                case LoopbackResponse::Step::Pause:
                    // A pause ends early only when the server stops, which also ends the script.
                    ended = !waitFor(step.seconds, false);
                    break;
                case LoopbackResponse::Step::Hold:
                    ended = !waitFor(0, true);
                    break;
                default:
                    // Close, CloseWithoutNotify and Reset record how to end and stop the script.
                    ending = step.kind;
                    ended = true;
                    break;
                }
            }
            // Skipped while stopping, because the socket is already shut down.
            if (ending == LoopbackResponse::Step::Close && !m_stopping)
                conn.closeNotify();
        }
    }

    std::lock_guard guard(m_lock);
    if (ending == LoopbackResponse::Step::Reset) {
        // Linger on with zero time makes close() send a reset and discard unsent data.
        linger hard { 1, 0 }; // close with a reset instead of a FIN
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    // The descriptor leaves m_openFds under the lock before closing, so stop() never shuts a
    // number that was closed and reused.
    m_openFds.erase(std::remove(m_openFds.begin(), m_openFds.end(), fd), m_openFds.end());
    ::close(fd);
    // Counts every connection that closed, including failed handshakes.
    ++m_finished;
}

}
