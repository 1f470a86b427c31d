#pragma once

// A scripted HTTP/1.1 server on 127.0.0.1 for tests, over TLS (test certificates) or plain TCP.
//
//   test::LoopbackServer server;                       // TLS, "localhost" certificate; trusts the test root
//   server.enqueue(test::LoopbackResponse::withBody(200, R"({"ok":true})"));
//   server.enqueue(test::LoopbackResponse::eventStream(test::events::openAI({chunk1, chunk2})));
//   client->startRequest(QUrl(server.url("/v1/chat/completions")), ...);
//   ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 1; }));
//   EXPECT_EQ(server.requests().first().raw, expectedBytes);   // exact bytes as received
//
// Each connection takes the next queued response, else the handler's (setHandler), else a 404. The server
// reads the whole request (Content-Length or chunked body) before it replies. Responses are scripts of
// steps run in order on the connection's own thread, so the test's main thread stays free to pump the
// Qt event loop (test::waitUntil):
//
//   LoopbackResponse()
//       .send(LoopbackResponse::head(200, {{"Transfer-Encoding", "chunked"}}))
//       .sendSplit(body, {1, 2, 7})  // one write per piece: over TLS each piece is one record, one read
//       .pause(0.2)
//       .hold()                      // waits for a release() (one per hold) or the server's stop
//       .reset();                    // TCP reset; also close() (with TLS close-notify) or closeWithoutNotify()
//
// A script that does not end the connection itself ends with close(). Destroying the server stops it:
// held and paused connections end, threads are joined.

#include "support/TestCertificates.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace test {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as the server read it.
struct LoopbackRequest {
    QByteArray raw; // every byte received, request line to the end of the body
    QByteArray method;
    QByteArray target;
    HeaderList headers; // in the order received
    QByteArray body; // decoded when it came chunked

    // The first header of that name (any letter case); null when absent.
    QByteArray header(const QByteArray& name) const;
};

class LoopbackResponse final {
public:
    struct Step {
        enum Kind { Send, Pause, Hold, Close, CloseWithoutNotify, Reset } kind { Send };
        QByteArray bytes;
        double seconds { 0 };
    };

    // Script building; each returns *this.
    LoopbackResponse& send(const QByteArray& bytes); // one write
    // Writes the bytes cut at the given offsets, each piece its own write, with gapSeconds between pieces so
    // that plain TCP reads see them apart too.
    LoopbackResponse& sendSplit(const QByteArray& bytes, const QList<qsizetype>& cuts, double gapSeconds = 0.002);
    LoopbackResponse& sendEveryByte(const QByteArray& bytes, double gapSeconds = 0.0005);
    LoopbackResponse& pause(double seconds);
    LoopbackResponse& hold();
    LoopbackResponse& close();
    LoopbackResponse& closeWithoutNotify();
    LoopbackResponse& reset();

    // Ready-made responses.
    // Status line and header fields, "HTTP/1.1 <status> <reason>\r\n...\r\n\r\n" (lineEnd "\n" for LF-only).
    static QByteArray head(int status, const HeaderList& headers = {}, const QByteArray& lineEnd = "\r\n");
    // "<hex size>\r\n<data>\r\n"; lastChunk() is "0\r\n\r\n".
    static QByteArray chunk(const QByteArray& data);
    static QByteArray lastChunk();
    static QByteArray chunkedBody(const QList<QByteArray>& chunks); // every chunk, then the last one

    // A Content-Length response in one write.
    static LoopbackResponse withBody(int status, const QByteArray& body,
        const QByteArray& contentType = "application/json", const HeaderList& extraHeaders = {});
    // A chunked response: the head, then each chunk as its own write, then the last chunk.
    static LoopbackResponse chunked(int status, const QList<QByteArray>& chunks,
        const QByteArray& contentType = "application/json", const HeaderList& extraHeaders = {});

    enum class Framing { Chunked, ContentLength, UntilClose };
    // A text/event-stream response, one write per event (one chunk per event when chunked), gapSeconds
    // between events. Build the events with test::events below.
    static LoopbackResponse eventStream(const QList<QByteArray>& events, Framing framing = Framing::Chunked,
        double gapSeconds = 0, int status = 200);

    const std::vector<Step>& steps() const { return m_steps; }

private:
    std::vector<Step> m_steps;
};

// Server-sent events as the providers write them.
namespace events {
// "event: <name>\n" when a name is given, then "data: <data>\n\n".
QByteArray sse(const QByteArray& data, const QByteArray& eventName = {});
// OpenAI format: each object as "data: <json>\n\n", then "data: [DONE]\n\n" when done is true.
QList<QByteArray> openAI(const QList<QJsonObject>& chunks, bool done = true);
// One chat.completion.chunk with a single choice carrying the delta (and a finish reason when given).
QJsonObject openAIChunk(const QJsonObject& delta, const QString& finishReason = {});
QJsonObject openAIContent(const QString& text); // openAIChunk({"content": text})
QJsonObject openAIReasoning(const QString& text); // openAIChunk({"reasoning_content": text})
// Anthropic format: each event as "event: <its "type">\ndata: <json>\n\n".
QList<QByteArray> anthropic(const QList<QJsonObject>& events);
QJsonObject anthropicTextDelta(const QString& text, int index = 0);
QJsonObject anthropicThinkingDelta(const QString& thinking, int index = 0);
QJsonObject anthropicMessageStop();
}

// A TCP socket listening on 127.0.0.1 at a free port (stored in *port); ends the program when it cannot.
int listenOnLoopback(quint16* port);
// The next connection on a listening socket, with TCP_NODELAY set; -1 when none came within 20 ms.
int acceptConnection(int listenFd);

class LoopbackServer final {
public:
    enum class Transport { Tls, Plain };
    enum class Identity { Localhost, WrongHost, Untrusted, Expired, NotYetValid, IncompleteChain };

    // Listens on 127.0.0.1 at a free port. A TLS server also points SSL_CERT_FILE at the test root, so the
    // TLS client trusts it (use TestCertificates::shared().caFile with libcurl).
    explicit LoopbackServer(Transport transport = Transport::Tls, Identity identity = Identity::Localhost);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    quint16 port() const { return m_port; }
    // "https://localhost:<port><path>" (or http://); path starts with "/".
    QString url(const QString& path = QStringLiteral("/")) const;

    void enqueue(LoopbackResponse response);
    void setHandler(std::function<LoopbackResponse(const LoopbackRequest&)> handler);

    // Thread-safe views of what arrived.
    QList<LoopbackRequest> requests() const;
    int requestCount() const;
    int connectionCount() const; // accepted connections
    int handshakeFailures() const; // TLS handshakes that failed (e.g. the client refused the certificate)
    // The server name each TLS client sent (SNI), in order of the handshakes; null when it sent none.
    QList<QByteArray> serverNames() const;
    // Caps the TLS version the server speaks (minor version: 1 for TLS 1.0, 2 for 1.1, 3 for 1.2); set it
    // before the first connection.
    void setMaximumTlsMinorVersion(int minor) { m_maxTlsMinor = minor; }
    int finishedConnections() const; // connections whose script has ended

    // Lets one hold() step go on: the one waiting now, else the next one reached.
    void release();
    // Stops accepting, ends every connection and joins the threads. Idempotent.
    void stop();

private:
    void acceptLoop();
    void serve(int fd);
    bool waitFor(double seconds, bool untilRelease); // false when the server is stopping

    Transport m_transport;
    Identity m_identity;
    int m_listenFd { -1 };
    quint16 m_port { 0 };

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<LoopbackResponse> m_queue;
    std::function<LoopbackResponse(const LoopbackRequest&)> m_handler;
    QList<LoopbackRequest> m_requests;
    std::vector<int> m_openFds;
    std::vector<std::thread> m_connections;
    int m_accepted { 0 };
    int m_handshakeFailures { 0 };
    QList<QByteArray> m_serverNames;
    std::atomic<int> m_maxTlsMinor { 0 };
    int m_finished { 0 };
    int m_releases { 0 }; // release() calls not yet taken by a hold()
    std::atomic<bool> m_stopping { false };
    std::thread m_acceptThread;
};

}
