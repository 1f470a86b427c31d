/*
 * Tests that URLConnection::sendSynchronousRequest sends a request exactly as built, follows
 * redirects, reports transport failures with URLErrorDomain codes and keeps partial bodies. Each
 * test starts a LoopbackServer (plain or TLS) or a raw socket peer and sends through
 * sendFromWorker, so the blocking call runs off the main thread. It then checks both the Outcome
 * the call filled in and the requests the server recorded. The death test is built only when
 * QT_NO_DEBUG is undefined, and checks that the call aborts when made on the main thread.
 */
#include "support/LoopbackServer.h"
#include "sys/URLConnection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace sys;
using test::LoopbackRequest;
using test::LoopbackResponse;
using test::LoopbackServer;

namespace {

// Collects the three results of one send: the returned body, plus the response and error that the
// call writes through its out-pointers. The response stays empty when no head arrived.
struct Outcome {
    QByteArray body;
    std::optional<URLResponse> response;
    Error error;
};

// The connection blocks its caller, so it is always called from a worker.
Outcome sendFromWorker(const URLRequest& request)
{
    Outcome outcome;
    // The lambda captures outcome by reference, which works only because join on the next line
    // waits before outcome is returned.
    std::thread worker([&] { outcome.body = URLConnection::sendSynchronousRequest(request, &outcome.response, &outcome.error); });
    worker.join();
    return outcome;
}

// Appends Content-Length, taken from the body's size, after the caller's headers so the client
// knows where the body ends; a 10-byte body gets Content-Length: 10.
LoopbackResponse rawReply(int status, const QByteArray& body, const test::HeaderList& headers = {})
{
    test::HeaderList all = headers;
    all.append({ "Content-Length", QByteArray::number(body.size()) });
    return LoopbackResponse().send(LoopbackResponse::head(status, all) + body);
}

// A peer that answers a TLS hello with plain text at once, then hangs up.
class PlainTextPeer final {
public:
    // Binds a zeroed address on loopback with port 0, so the kernel picks a free port, which
    // getsockname then reads back. The thread accepts only one client.
    PlainTextPeer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Replies without reading the client's hello, so a TLS client receives bytes that are not
        // a handshake record.
        m_thread = std::thread([this] {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            // The send length is sizeof text - 1, so the array's terminating NUL is not written.
            static constexpr char text[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
            ::send(client, text, sizeof text - 1, MSG_NOSIGNAL);
            ::close(client);
        });
    }
    // Shutting down the listener makes a still-blocked accept fail, so the thread returns through
    // the client < 0 branch and join does not hang when no client ever came.
    ~PlainTextPeer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    QString httpsURL() const { return QStringLiteral("https://127.0.0.1:%1/").arg(m_port); }

private:
    int m_listener { -1 };
    quint16 m_port { 0 };
    std::thread m_thread;
};

}

// A 404 is an ordinary HTTP answer, so error stays null and the body is still returned. The server
// sends "content-type" and the test reads "Content-Type", so header lookup ignores case.
TEST(URLConnection, SendsExactlyWhatTheRequestHoldsAndHandsBackAnErrorStatusWithItsBody)
{
    LoopbackServer server(LoopbackServer::Transport::Plain);
    server.enqueue(rawReply(404, R"({"error":{"message":"no such model"}})", { { "content-type", "application/json" } }));
    URLRequest request(QUrl(server.url(QStringLiteral("/v1/models?x=1"))), URLCachePolicy::ReloadIgnoringLocalCacheData, 5);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValueForHTTPHeaderField(QStringLiteral("Bearer k"), QStringLiteral("Authorization"));
    // A value holding CR LF must not turn into a second header line; the checks below confirm
    // X-Injected never reaches the server.
    request.setValueForHTTPHeaderField(QStringLiteral("a\r\nX-Injected: 1"), QStringLiteral("X-Note"));
    request.setHTTPBody(R"({"prompt":"猫"})");

    const Outcome outcome = sendFromWorker(request);

    EXPECT_TRUE(outcome.error.isNull()) << outcome.error.localizedDescription.toStdString();
    ASSERT_TRUE(outcome.response.has_value());
    EXPECT_EQ(404, outcome.response->statusCode());
    EXPECT_EQ(QStringLiteral("application/json"), outcome.response->valueForHTTPHeaderField(QStringLiteral("Content-Type")));
    EXPECT_EQ(QByteArray(R"({"error":{"message":"no such model"}})"), outcome.body);

    ASSERT_EQ(1, server.requestCount());
    const LoopbackRequest sent = server.requests().first();
    EXPECT_EQ("POST", sent.method);
    EXPECT_EQ("/v1/models?x=1", sent.target);
    EXPECT_EQ("Bearer k", sent.header("Authorization"));
    EXPECT_EQ(QByteArray(R"({"prompt":"猫"})"), sent.body);
    // Nothing the caller did not ask for, and no field smuggled in through a value.
    EXPECT_TRUE(sent.header("Content-Type").isNull());
    EXPECT_TRUE(sent.header("Expect").isNull());
    EXPECT_TRUE(sent.header("X-Injected").isNull());
}

TEST(URLConnection, TrustsTheRootsOfSslCertFileAndFollowsRedirectsKeepingOnlyTheLastResponse)
{
    LoopbackServer server; // TLS; points SSL_CERT_FILE at the test root
    // The 302 carries a relative Location, which the client has to resolve against the original
    // URL to reach /new on the same server.
    server.setHandler([](const LoopbackRequest& request) {
        if (request.target == "/old")
            return rawReply(302, "moved away", { { "Location", "/new" }, { "X-Hop", "first" } });
        return rawReply(200, "final body");
    });
    const Outcome outcome = sendFromWorker(URLRequest(QUrl(server.url(QStringLiteral("/old")))));
    EXPECT_TRUE(outcome.error.isNull()) << outcome.error.userInfo.value(QStringLiteral("detail")).toString().toStdString();
    ASSERT_TRUE(outcome.response.has_value());
    EXPECT_EQ(200, outcome.response->statusCode());
    // Headers from the redirect hop must not leak into the response that is handed back.
    EXPECT_TRUE(outcome.response->valueForHTTPHeaderField(QStringLiteral("X-Hop")).isNull());
    EXPECT_EQ(server.url(QStringLiteral("/new")), outcome.response->url().toString());
    EXPECT_EQ(QByteArray("final body"), outcome.body);
}

// Each case aims at a peer that fails at a different stage: no answer, no listener, non-TLS bytes,
// an untrusted certificate, a name mismatch, an unsupported scheme, and a URL with no host.
TEST(URLConnection, TransportFailuresCarryThePlatformCodes)
{
    LoopbackServer silent(LoopbackServer::Transport::Plain);
    // hold() leaves the request unanswered, so only the 0.3 timeout in the first case can end it.
    silent.setHandler([](const LoopbackRequest&) { return LoopbackResponse().hold(); });
    PlainTextPeer plain;
    LoopbackServer untrusted(LoopbackServer::Transport::Tls, LoopbackServer::Identity::Untrusted);
    LoopbackServer wrongHost(LoopbackServer::Transport::Tls, LoopbackServer::Identity::WrongHost);
    quint16 closedPort = 0;
    {
        // The server is destroyed when this block ends, so the refused case dials a port that has
        // just lost its listener.
        LoopbackServer gone(LoopbackServer::Transport::Plain);
        closedPort = gone.port();
    }

    struct Case {
        const char* name;
        QString url;
        double timeout;
        int code;
    };
    const QList<Case> cases {
        { "time-out", silent.url(), 0.3, URLErrorTimedOut },
        { "refused", QStringLiteral("http://127.0.0.1:%1/").arg(closedPort), 5, URLErrorCannotConnectToHost },
        { "not tls", plain.httpsURL(), 5, URLErrorSecureConnectionFailed },
        { "untrusted root", untrusted.url(), 5, URLErrorServerCertificateUntrusted },
        { "wrong host", wrongHost.url(), 5, URLErrorServerCertificateUntrusted },
        { "scheme", QStringLiteral("ftp://127.0.0.1/file"), 5, URLErrorUnsupportedURL },
        { "no host", QStringLiteral("http:///path"), 5, URLErrorBadURL },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        URLRequest request { QUrl(c.url) };
        request.setTimeoutInterval(c.timeout);
        const Outcome outcome = sendFromWorker(request);
        EXPECT_EQ(QString::fromLatin1(URLErrorDomain), outcome.error.domain);
        EXPECT_EQ(c.code, outcome.error.code) << outcome.error.userInfo.value(QStringLiteral("detail")).toString().toStdString();
        EXPECT_FALSE(outcome.error.localizedDescription.isEmpty());
        EXPECT_FALSE(outcome.response.has_value());
        EXPECT_TRUE(outcome.body.isEmpty());
    }
    // Neither TLS server records a request, so the client gave up during the handshake, before
    // sending any HTTP bytes.
    EXPECT_EQ(0, untrusted.requestCount());
    EXPECT_EQ(0, wrongHost.requestCount());
    silent.release();
}

TEST(URLConnection, KeepsTheBytesThatArrivedBeforeTheConnectionBroke)
{
    LoopbackServer server(LoopbackServer::Transport::Plain);
    // The head promises 100 bytes but only the 9 bytes of "only part" arrive before the close. The
    // call therefore reports a lost connection, yet still returns the response and the bytes it
    // received.
    server.enqueue(LoopbackResponse().send(LoopbackResponse::head(200, { { "Content-Length", "100" } }) + "only part").close());
    const Outcome outcome = sendFromWorker(URLRequest(QUrl(server.url())));
    EXPECT_EQ(URLErrorNetworkConnectionLost, outcome.error.code);
    ASSERT_TRUE(outcome.response.has_value());
    EXPECT_EQ(200, outcome.response->statusCode());
    EXPECT_EQ(QByteArray("only part"), outcome.body);
}

#ifndef QT_NO_DEBUG
TEST(URLConnectionDeathTest, RefusesToBlockTheMainThread)
{
    // The threadsafe style re-runs the test binary in the child process, so the death check does
    // not depend on thread state copied at fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The URL is never contacted, because the call is expected to die before sending. Both
    // out-pointers are null, and the failure message must contain "main thread".
    EXPECT_DEATH(URLConnection::sendSynchronousRequest(URLRequest(QUrl(QStringLiteral("http://127.0.0.1:1/"))), nullptr, nullptr),
        "main thread");
}
#endif
